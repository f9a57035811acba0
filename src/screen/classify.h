#pragma once
// Which game screen a capture shows, found by known captions in fixed parts
// of the client area, and which shard type the summon portal has selected.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_recognizer.h"
#include "src/screen/frames.h"

namespace qz::app::screen {

struct ScreenRule {
  std::string_view name;
  std::vector<std::string_view> phrases;
  Region region;
  int min = 1;  // different phrases that must be found
};

// The rules in the order they are tried.
const std::vector<ScreenRule>& screen_rules();

inline constexpr Region TITLE_REGION = {0.0f, 0.0f, 0.42f, 0.09f};
inline constexpr Region RESULTS_REGION = {0.25f, 0.06f, 0.75f, 0.19f};
inline constexpr Region SHARD_REGION = {0.0f, 0.08f, 1.0f, 0.97f};
const std::vector<std::string_view>& results_phrases();

// The normalised words of a phrase; a phrase without words matches nothing.
std::vector<std::string> phrase_words(std::string_view phrase);

// How many different phrases are found on some line of the words (a line:
// consecutive words with exactly the same line text).
int count_phrase_hits(const std::vector<platform::OcrWord>& words, const std::vector<std::string_view>& phrases);

// One recognition per distinct region within one classification, and none
// for a region whose crop lies within one already recognised: its words are
// that recognition's words that lie wholly within it (each pixel is read
// once; the shop's menu lies within the left column of the shard list).
class RegionCache {
 public:
  explicit RegionCache(platform::TextRecognizer& ocr) : ocr_(ocr) {}
  // The crop recognised at capture size (boxes in crop pixels); a crop or
  // recognition that fails gives an empty list, which is kept too.
  const std::vector<platform::OcrWord>& words(const CapturedFrame& frame, const Region& region);
  int recognitions() const { return recognitions_; }

 private:
  struct Read {
    std::optional<CropBox> box;  // none: nothing was cut
    bool recognised = false;     // the engine answered for this very crop
    std::vector<platform::OcrWord> words;
  };
  platform::TextRecognizer& ocr_;
  std::map<Region, Read> cache_;
  int recognitions_ = 0;
};

// "summon", "tag_arena", "arena", "shop", "battle", "city" or "other".
std::string classify_screen(platform::TextRecognizer& ocr, const CapturedFrame& frame);

struct ShardCandidate {
  std::string name;  // a shard type, or "?" for a label of no known type
  float height = 0;
};

// The labels of the shard region, in order of first appearance, each name
// once with its tallest word.
std::vector<ShardCandidate> shard_candidates(const std::vector<platform::OcrWord>& words);
// The clearly tallest candidate's type; none when unclear or unknown.
std::optional<std::string> select_shard(std::vector<ShardCandidate> candidates);

// Rows of a frame that hold sharp edges (text, or anything drawn as
// sharply), top to bottom: [top, bottom) in frame rows. A row holds them
// when at least two neighbouring pixels in it differ clearly in luminance;
// rows with such edges at most two rows apart form one band.
struct RowBand {
  std::int32_t top = 0;
  std::int32_t bottom = 0;
  std::int32_t height() const { return bottom - top; }
};
std::vector<RowBand> edge_bands(const CapturedFrame& frame);

// The shard labels' words of the shard region's crop, with boxes in the
// crop's pixels. Only the words that can decide the choice are read: the
// crop's bands of edges are recognised one at a time, the tallest first,
// until no band left could hold a word that changes the choice (the
// clearly tallest label, or two labels too close to tell apart). A crop
// that does not split into a few bands is recognised whole.
std::vector<platform::OcrWord> read_shard_words(platform::TextRecognizer& ocr, const CapturedFrame& crop);

// What the summon portal shows besides its name: the results caption, or
// (only without it) the selected shard type.
struct SummonReading {
  bool results = false;
  std::optional<std::string> shard;
};
SummonReading read_summon(platform::TextRecognizer& ocr, const CapturedFrame& frame);

}  // namespace qz::app::screen

#pragma once
// Finding captions in recognised screen text: the text primitives, the rule
// by which a caption matches recognised words, the finders (with the guard
// against real-money prices and against buttons that spend, fight or leave
// the game), the wait for a caption, and the readers of numbers on screen.
// Everything is a pure function of its input except `wait_for_label`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/automation/input_device.h"

namespace qz::app::automation {

// One place where a caption was recognised: the text of the recognised line
// of its first word, the caption as written, and the box holding the matched
// words (client pixels). Recognised text is data: it is only ever shown as text.
struct LabelMatch {
  std::string line;
  std::string caption;
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  Box box() const { return Box{x, y, w, h}; }
  bool operator==(const LabelMatch&) const = default;
};

// A caption's match within one recognised line.
struct WindowMatch {
  LabelMatch match;
  std::size_t start = 0;  // index of its first word in the line
  std::size_t words = 0;
  bool exact = false;  // every word equal, no containment used
};

// The captions of buttons that must never be tapped by a caption search
// (buy, sell, summon, fight, pay, leave ...) and currency words; 46 texts.
const std::vector<std::string>& blocked_captions();

std::vector<std::string> split_words(std::string_view text);
// The normalised text split at white space.
std::vector<std::string> caption_words(std::string_view text);
// Only the letters (any alphabet) of a text.
std::string keep_letters(std::string_view text);
// Only the ASCII digits of a text.
std::string keep_digits(std::string_view text);
// The text shows a price in real money.
bool is_money_price(std::string_view text);
// Edit distance over characters (insert, delete, substitute: 1 each).
std::size_t levenshtein(std::string_view a, std::string_view b);

using Line = std::vector<const OcrWord*>;

std::vector<WindowMatch> match_label(const Line& line, const std::vector<std::string>& norms,
                                     std::span<const std::string> captions);
LabelMatch label_match_of(std::span<const OcrWord* const> words, std::string_view caption);

// Matches of the captions in reading order, blocked neighbours and money
// lines left out; `allow` lets exact matches of its phrases through.
std::vector<LabelMatch> find_label(const Words& words, std::span<const std::string> captions,
                                   std::span<const std::string> allow);
// As `find_label` without the blocked captions and the allow list.
std::vector<LabelMatch> find_caption_matches(const Words& words, std::span<const std::string> captions);
// `find_label`'s first match, else the first match that tolerates misread letters.
std::optional<LabelMatch> find_label_fuzzy(const Words& words, std::span<const std::string> captions,
                                           std::span<const std::string> allow);
// Some line holds a caption (no money or blocked-caption checks).
bool find_label_lines(const Words& words, std::span<const std::string> captions);
bool screen_has_money_price(const Words& words);

// Looks until a caption is found or the time is up (none); the device's
// error ends the wait. The screen is read at least once.
std::expected<std::optional<LabelMatch>, std::string> wait_for_label(InputDevice& device,
                                                                     std::span<const std::string> captions,
                                                                     std::span<const std::string> allow,
                                                                     std::uint64_t timeout_ms);

struct PriceValue {
  std::uint32_t value = 0;
  float x = 0;
  float y = 0;
  bool operator==(const PriceValue&) const = default;
};
// Numbers on screen (gem prices), with thousands split over close words joined.
std::vector<PriceValue> read_gem_price(const Words& words);

struct CaptionNumbers {
  bool found = false;                  // some caption ends in a number
  std::uint32_t first = 0;             // that number of the first such caption
  std::vector<std::uint32_t> numbers;  // numbers on screen after such captions, ascending, unique
};
CaptionNumbers read_caption_numbers(const Words& words, std::span<const std::string> captions);

// The normalised texts of the words left of a tapped caption on its row
// (vertical centre within [top, bottom]), timers left out.
std::vector<std::string> row_context_words(const Words& words, float top, float bottom, const Box& reference);

struct NormalizedWord {
  std::string text;
  const OcrWord* word = nullptr;
};
// Each word's normalised text, for words whose text has at least two characters.
std::vector<NormalizedWord> normalized_word_texts(const Words& words);

// Characters (code points) of a UTF-8 text.
std::size_t char_count(std::string_view text);

}  // namespace qz::app::automation

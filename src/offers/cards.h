#pragma once
// Offer cards on the shop screen: one capture of the game's client area, the
// text of its card area and of the shop's left menu, the price buttons found
// in it, each card's rectangle derived from them, each card matched to a
// valued offer of the account, and the open shop section named by its
// brighter menu button. Read-only: it never taps or buys.
//
// One recognition runs at a time; a call while one runs answers the last
// answer, and an answer younger than 1.1 s is reused.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "platform/capture.h"
#include "platform/text_recognizer.h"
#include "src/live/live_clock.h"
#include "src/offers/card_texts.h"
#include "src/screen/frames.h"
#include "src/screen/ports.h"

namespace qz::app::offers {

class OffersLive;

inline constexpr screen::Region CARDS_REGION = {0.17f, 0.07f, 1.0f, 1.0f};
inline constexpr screen::Region SECTION_REGION = {0.0f, 0.07f, 0.2f, 0.78f};
inline constexpr std::chrono::milliseconds CARDS_REUSE{1100};

struct PriceBox {
  double value = 0;
  float x = 0, y = 0, w = 0, h = 0;
  std::uint8_t usd = 0;
};

// The price of one line's text (already without its bonus words, lower
// case): the last token run that reads as digits, a separator and two
// decimals, with thousands groups joined ("1 299,00").
std::optional<double> read_price_text(std::string_view text);

// One recognised line as a price button, or none.
std::optional<PriceBox> read_price_line(const std::vector<const platform::OcrWord*>& line);

// The card rectangles of the price boxes found on a capture of w x h.
std::vector<CardBox> card_boxes(const std::vector<PriceBox>& prices, std::int32_t w, std::int32_t h);

// The offers a card may be: the available, priced offers of a shop read,
// priced steps of stepped offers each on its own ("<key>#<step>").
std::vector<Json> card_candidates(const Json& probe, std::string_view mode, std::int64_t now);

// The open section by the menu words (in capture pixels) and the frame's brightness.
std::optional<std::string> open_section(const platform::CapturedFrame& frame,
                                        const std::vector<platform::OcrWord>& words);

// The words of one region at the last look, kept with the frame's size and
// the region's pixels: a region that shows the same pixels again is not
// read again (the shop's menu stays as it is while the cards change, and
// a shop left open shows the same cards poll after poll).
struct RegionMemo {
  std::int32_t frame_width = 0, frame_height = 0;
  platform::CapturedFrame crop;
  std::vector<platform::OcrWord> words;
  bool read = false;
};
struct CardsMemo {
  RegionMemo cards, menu;
};

// The "ok" answer for one frame: cards matched to the candidates and the
// section. With a memo, regions unchanged since the last look are not read
// again.
Json recognize_frame(const platform::CapturedFrame& frame, platform::TextRecognizer& ocr,
                     const std::vector<Json>& candidates, CardsMemo* memo = nullptr);

// The command's work on the game window.
class CardReader {
 public:
  CardReader(screen::ScreenPorts ports, OffersLive& live, live::LiveClock* clock = nullptr);

  // The run lock and the reuse of recent answers around recognize_offer_cards.
  Json offers_cards_task();
  // One full recognition: gates, candidates, capture, cards, section.
  Json recognize_offer_cards();

 private:
  screen::ScreenPorts ports_;
  OffersLive* live_;
  live::LiveClock* clock_;
  std::mutex run_;
  std::mutex last_mutex_;
  std::optional<live::MonoTime> last_at_;
  std::optional<Json> last_;
  std::mutex memo_mutex_;
  CardsMemo memo_;
};

// The program's card reader: the real desktop and the program's offers.
CardReader& card_reader();

}  // namespace qz::app::offers

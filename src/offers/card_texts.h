#pragma once
// What one offer card on the shop screen says, read from the recognised
// words of the card area (its title, its purchase limit, the counts it
// shows and its other words; timer lines left out), and how well one valued
// offer fits those texts. Pure functions; Russian and English shop texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "platform/text_recognizer.h"

namespace qz::app::offers {

using core::Json;
using platform::OcrWord;

struct BoxF {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const BoxF&) const = default;
};

// One card on the capture, in capture pixels.
struct CardBox {
  float x = 0, y = 0, w = 0, h = 0;
  double value = 0;      // the price as read on its button
  BoxF price;            // the price text's box
  std::uint8_t usd = 0;  // 1: the price names US dollars
  float top_band = 0;    // header words above this line are not the card's
};

enum class LimitKind { None, Single, Fraction };

struct CardTexts {
  LimitKind limit_kind = LimitKind::None;
  std::int64_t limit_done = 0;  // bought, of a fraction
  std::int64_t limit = 0;
  std::vector<std::string> words;  // normalised words holding a letter
  std::vector<double> numbers;     // counts, multipliers applied
  std::optional<std::string> title;
};

// The words of the card's text area, in input order.
std::vector<OcrWord> card_words_of(const std::vector<OcrWord>& words, const CardBox& card);

// Never fails: a card with nothing readable gives nothing.
CardTexts parse_card_texts(const std::vector<OcrWord>& words, const CardBox& card);

// None when the offer cannot be this card, else (k, score).
std::optional<std::pair<std::size_t, std::int32_t>> score_card_match(const CardTexts& texts, std::size_t k,
                                                                     const Json& candidate);

// Whether two title words match: equal, or both of 4 characters or more
// with a common beginning of at least max(4, shorter length - 2) characters
// ("l" read as "i" in both, as the recogniser confuses them).
bool title_words_match(std::string_view a, std::string_view b);

// An ASCII letter or a Unicode alphabetic character from U+00AA up.
bool is_letter(char32_t c);

}  // namespace qz::app::offers

#include "src/offers/card_texts.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/text.h"
#include "src/offers/json_util.h"
#include "src/screen/ocr.h"
#include "src/screen/ocr_text.h"

namespace qz::app::offers {

using screen::lower_case;
using screen::normalize_ocr_text;

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return c >= 0xAA && u_isUAlphabetic(static_cast<UChar32>(c));
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t letter_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();)
    if (is_letter(core::next_code_point(text, pos))) ++n;
  return n;
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(core::next_code_point(text, pos));
  return out;
}

std::string strip_trailing_dots(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

float cy_of(const OcrWord& w) { return w.y + 0.5f * w.h; }

std::optional<std::int64_t> parse_i64(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// The limit of a line holding "лимит" or "limit": the fraction around the
// first "/" after it, else the first number after it.
bool read_limit(const std::string& text, CardTexts& out) {
  std::size_t p = text.find("лимит");
  if (p == std::string::npos) p = text.find("limit");
  if (p == std::string::npos) return false;
  std::size_t slash = text.find('/', p);
  if (slash != std::string::npos) {
    std::size_t a = slash;
    while (a > 0 && is_digit(text[a - 1])) --a;
    std::size_t b = slash + 1;
    while (b < text.size() && is_digit(text[b])) ++b;
    auto done = parse_i64(std::string_view(text).substr(a, slash - a));
    auto limit = parse_i64(std::string_view(text).substr(slash + 1, b - slash - 1));
    if (done && limit) {
      out.limit_kind = LimitKind::Fraction;
      out.limit_done = *done;
      out.limit = *limit;
      return true;
    }
  }
  std::size_t d = p;
  while (d < text.size() && !is_digit(text[d])) ++d;
  std::size_t e = d;
  while (e < text.size() && is_digit(text[e])) ++e;
  if (auto single = parse_i64(std::string_view(text).substr(d, e - d))) {
    out.limit_kind = LimitKind::Single;
    out.limit_done = 0;
    out.limit = *single;
    return true;
  }
  return false;
}

bool is_timer_word(const std::string& word) {
  static const std::string_view WORDS[] = {"ч", "д", "мин", "left", "ends", "осталось"};
  for (auto w : WORDS)
    if (word == w) return true;
  if (word.find(':') != std::string::npos && std::any_of(word.begin(), word.end(), is_digit)) return true;
  std::size_t d = 0;
  while (d < word.size() && is_digit(word[d])) ++d;
  if (d == 0) return false;
  static const std::string_view UNITS[] = {"d", "h", "m", "s", "д", "ч", "м", "с", "дн", "мин"};
  std::string_view unit = std::string_view(word).substr(d);
  for (auto u : UNITS)
    if (unit == u) return true;
  return false;
}

bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// The signs a count is written after ("×10", "+5"), as the recogniser reads
// the multiplication sign: itself, the Latin or Cyrillic letter x in either
// case, or any other mark that is neither a letter nor a digit ("*", "«",
// ">", a quotation mark).
constexpr std::string_view COUNT_SIGN_LETTERS[] = {"x", "X", "х", "Х"};

// The text after the count signs it begins with.
std::string_view after_count_signs(std::string_view text) {
  for (bool again = true; again && !text.empty();) {
    again = false;
    for (std::string_view sign : COUNT_SIGN_LETTERS) {
      if (text.starts_with(sign)) {
        text.remove_prefix(sign.size());
        again = true;
      }
    }
    if (again || text.empty()) continue;
    std::size_t pos = 0;
    const char32_t c = core::next_code_point(text, pos);
    if (!is_letter(c) && !(c >= '0' && c <= '9') && c != ' ') {
      text.remove_prefix(pos);
      again = true;
    }
  }
  return text;
}

// "х10" read with a letter for the sign is a count, not a word.
bool is_signed_count(std::string_view text) {
  std::string_view rest = after_count_signs(text);
  return rest.size() < text.size() && !rest.empty() && is_digit(rest[0]);
}

// A count shown on the card: "×500", "1,5м", "700K", "2" with the unit word
// "тыс"; none for anything else.
std::optional<double> read_count(std::string_view raw, const std::optional<std::string>& unit_word) {
  std::string text = lower_case(after_count_signs(raw));
  std::size_t n = 0;
  while (n < text.size() && (is_digit(text[n]) || text[n] == ',' || text[n] == '.')) ++n;
  if (n == 0 || !is_digit(text[0])) return std::nullopt;
  std::string head = text.substr(0, n);
  std::replace(head.begin(), head.end(), ',', '.');
  head = strip_trailing_dots(std::move(head));
  double value = 0;
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), value);
  if (ec != std::errc() || end != head.data() + head.size()) return std::nullopt;

  std::string_view after = std::string_view(text).substr(n);
  std::string unit;
  std::size_t last_letter_end = 0;
  for (std::size_t pos = 0; pos < after.size();) {
    char32_t c = core::next_code_point(after, pos);
    if (is_letter(c)) last_letter_end = pos;
  }
  if (last_letter_end > 0) {
    unit = std::string(after.substr(0, last_letter_end));
  } else if (unit_word) {
    unit = *unit_word;
  } else {
    return value;
  }
  if (unit == "k" || unit == "к" || unit == "тыс") return value * 1000.0;
  if (unit == "m" || unit == "м" || unit == "kk" || unit == "млн") return value * 1'000'000.0;
  return std::nullopt;
}

void read_words_and_numbers(const std::vector<const OcrWord*>& line, CardTexts& out) {
  for (std::size_t i = 0; i < line.size();) {
    const OcrWord& word = *line[i];
    std::string n = normalize_ocr_text(word.text);
    bool has_letter = letter_count(n) > 0;
    if (has_letter && !is_digit(n[0]) && !is_signed_count(word.text)) {
      for (auto& piece : screen::split_words(n)) out.words.push_back(std::move(piece));
      ++i;
      continue;
    }
    std::string raw = word.text;
    std::size_t last = i;
    if (raw.size() <= 3 && all_digits(raw) && i + 1 < line.size()) {
      const OcrWord& next = *line[i + 1];
      if (next.text.size() == 3 && all_digits(next.text) &&
          next.x - (word.x + word.w) < 0.7f * std::max(word.h, next.h)) {
        raw += next.text;
        last = i + 1;
      }
    }
    std::optional<std::string> unit_word;
    if (last + 1 < line.size()) {
      std::string u = strip_trailing_dots(lower_case(line[last + 1]->text));
      if (u == "k" || u == "m" || u == "тыс" || u == "млн") unit_word = std::move(u);
    }
    if (auto value = read_count(raw, unit_word)) out.numbers.push_back(*value);
    i = last + 1 + (unit_word ? 1 : 0);
  }
}

}  // namespace

std::vector<OcrWord> card_words_of(const std::vector<OcrWord>& words, const CardBox& card) {
  std::vector<OcrWord> out;
  for (const auto& w : words) {
    const float cx = w.x + 0.5f * w.w, cy = cy_of(w);
    if (!(cx >= card.x && cx <= card.x + card.w)) continue;
    if (!(cy >= card.y && cy < card.price.y - 0.2f * card.price.h)) continue;
    if (cy < card.top_band && w.h < 0.9f * card.price.h) continue;
    out.push_back(w);
  }
  return out;
}

CardTexts parse_card_texts(const std::vector<OcrWord>& all_words, const CardBox& card) {
  CardTexts out;
  const std::vector<OcrWord> words = card_words_of(all_words, card);
  const auto lines = screen::group_ocr_lines(words);
  float threshold = 1.1f * card.price.h;
  const float text_h = card.price.y - card.y;
  for (const auto& line : lines) {
    // Title: a tall line near the top of the card.
    const OcrWord& first = *line.front();
    float maxh = 0;
    bool long_word = false;
    for (const OcrWord* w : line) {
      maxh = std::max(maxh, w->h);
      if (letter_count(w->text) >= 4) long_word = true;
    }
    if (maxh > threshold && maxh < 2.5f * card.price.h && first.y < card.y + 0.35f * text_h && long_word) {
      const float centre = cy_of(first);
      std::vector<const OcrWord*> parts;
      for (const auto& w : words) {
        if (w.h >= 0.7f * maxh && std::fabs(cy_of(w) - centre) < 0.5f * maxh) parts.push_back(&w);
      }
      std::stable_sort(parts.begin(), parts.end(), [](const OcrWord* a, const OcrWord* b) { return a->x < b->x; });
      std::string title;
      for (const OcrWord* w : parts) {
        if (!title.empty()) title += ' ';
        title += w->text;
      }
      out.title = std::move(title);
      threshold = maxh;
    }

    std::string text;
    for (const OcrWord* w : line) {
      if (!text.empty()) text += ' ';
      text += w->text;
    }
    if (read_limit(lower_case(text), out)) continue;

    bool timer = false, ends = false;
    for (const OcrWord* w : line) {
      if (is_timer_word(strip_trailing_dots(lower_case(w->text)))) timer = true;
      std::string n = normalize_ocr_text(w->text);
      if (n == "left" || n == "осталось") ends = true;
    }
    if (timer) {
      // The offer's own end timer low on the card: what was read above it
      // belongs to the banner, not to this card's contents.
      if (ends && first.y > card.y + 0.4f * text_h) {
        out.limit_kind = LimitKind::None;
        out.limit_done = 0;
        out.limit = 0;
        out.words.clear();
        out.numbers.clear();
      }
      continue;
    }
    read_words_and_numbers(line, out);
  }
  return out;
}

bool title_words_match(std::string_view a_text, std::string_view b_text) {
  std::string a(a_text), b(b_text);
  std::replace(a.begin(), a.end(), 'l', 'i');
  std::replace(b.begin(), b.end(), 'l', 'i');
  if (a == b) return true;
  auto ca = code_points(a), cb = code_points(b);
  if (ca.size() < 4 || cb.size() < 4) return false;
  std::size_t common = 0;
  while (common < ca.size() && common < cb.size() && ca[common] == cb[common]) ++common;
  const std::size_t shorter = std::min(ca.size(), cb.size());
  const std::size_t need = std::max<std::size_t>(4, shorter >= 2 ? shorter - 2 : 0);
  return common >= need;
}

std::optional<std::pair<std::size_t, std::int32_t>> score_card_match(const CardTexts& texts, std::size_t k,
                                                                     const Json& candidate) {
  std::int32_t score = 0;
  if (texts.limit_kind != LimitKind::None) {
    auto limit = read_integer(member(candidate, "limit"));
    if (!limit) {
      score -= 1;
    } else if (*limit != texts.limit) {
      return std::nullopt;
    } else {
      score += 2;
    }
  }

  if (const Json* title = member(candidate, "title"); title && title->is_string()) {
    std::vector<std::string> kept;
    bool long_piece = false;
    for (auto& piece : screen::split_words(normalize_ocr_text(title->get<std::string>()))) {
      const std::size_t n = code_points(piece).size();
      if (n <= 2) continue;
      if (n > 3) long_piece = true;
      kept.push_back(std::move(piece));
    }
    if (long_piece) {
      std::size_t matched = 0;
      for (const auto& piece : kept) {
        if (std::any_of(texts.words.begin(), texts.words.end(),
                        [&](const std::string& w) { return title_words_match(piece, w); }))
          ++matched;
      }
      const float ratio = static_cast<float>(matched) / static_cast<float>(kept.size());
      if (ratio >= 0.66f) {
        score += 3;
      } else if (ratio < 0.34f && texts.title) {
        score -= 2;
      }
    }
  }

  if (const Json* lines = member(candidate, "lines"); lines && lines->is_array()) {
    std::int32_t found = 0;
    bool any = false;
    for (const Json& line : *lines) {
      const Json* n = member(line, "n");
      if (!n || !n->is_number()) continue;
      any = true;
      const double want = *core::get_f64(*n);
      const double tolerance = std::max(0.5, 0.01 * std::fabs(want));
      if (std::any_of(texts.numbers.begin(), texts.numbers.end(),
                      [&](double c) { return std::fabs(c - want) <= tolerance; }))
        ++found;
    }
    if (found > 0) {
      score += std::min(found, 4);
    } else if (any && texts.numbers.size() > 1) {
      score -= 2;
    }
  }
  return std::pair{k, score};
}

}  // namespace qz::app::offers

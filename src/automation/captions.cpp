#include "src/automation/captions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/text.h"
#include "src/screen/ocr.h"
#include "src/screen/ocr_text.h"

namespace qz::app::automation {

namespace {

constexpr std::string_view CURRENCY_SIGNS[] = {"₽", "$", "€", "£", "₴", "₸", "¥", "₺", "₹"};
constexpr std::string_view CURRENCY_WORDS[] = {"руб", "rub", "usd", "eur", "грн", "uah", "kzt", "тенге", "byn"};

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(core::next_code_point(s, pos));
  return out;
}

// The UTF-8 pieces of a text, one per character.
std::vector<std::string_view> chars_of(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    core::next_code_point(s, pos);
    if (pos <= start) pos = start + 1;
    out.push_back(s.substr(start, pos - start));
  }
  return out;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool all_ascii_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_ascii_digit); }

// A letter or a number of any kind: what the normaliser keeps besides the space.
bool is_alnum_char(std::string_view ch) {
  const std::string n = screen::normalize_ocr_text(ch);
  return !n.empty() && n != " ";
}

bool word_matches(const std::string& caption_word, const std::string& word) {
  if (caption_word == word) return true;
  return char_count(caption_word) >= 5 && word.find(caption_word) != std::string::npos;
}

std::vector<std::string> normalized(const Line& line) {
  std::vector<std::string> out;
  out.reserve(line.size());
  for (const auto* w : line) out.push_back(screen::normalize_ocr_text(w->text));
  return out;
}

void sort_reading_order(std::vector<LabelMatch>& matches) {
  auto key = [](const LabelMatch& m) {
    return std::pair<double, float>(std::round(static_cast<double>(m.y) / std::max(m.h, 1.0f)), m.x);
  };
  std::stable_sort(matches.begin(), matches.end(),
                   [&](const LabelMatch& a, const LabelMatch& b) { return key(a) < key(b); });
}

bool same_place(const std::vector<LabelMatch>& kept, const LabelMatch& m) {
  return std::any_of(kept.begin(), kept.end(), [&](const LabelMatch& k) { return k.x == m.x && k.y == m.y; });
}

std::vector<LabelMatch> find_matches(const Words& words, std::span<const std::string> captions,
                                     std::span<const std::string> allow, bool guarded) {
  std::vector<std::vector<std::string>> allowed;
  for (const auto& a : allow) {
    auto w = caption_words(a);
    if (!w.empty()) allowed.push_back(std::move(w));
  }
  std::vector<LabelMatch> kept;
  for (const auto& line : screen::group_ocr_lines(words)) {
    if (line.empty() || is_money_price(line.front()->line)) continue;
    const auto norms = normalized(line);
    std::vector<WindowMatch> blocked;
    if (guarded) blocked = match_label(line, norms, blocked_captions());
    for (auto& c : match_label(line, norms, captions)) {
      if (guarded) {
        bool is_allowed = false;
        if (c.exact)
          for (const auto& phrase : allowed)
            if (phrase.size() == c.words &&
                std::equal(phrase.begin(), phrase.end(), norms.begin() + static_cast<std::ptrdiff_t>(c.start)))
              is_allowed = true;
        const auto& m = c.match;
        bool dropped = false;
        for (const auto& b : blocked) {
          if (is_allowed && b.start >= c.start && b.start + b.words <= c.start + c.words) continue;
          const auto& bm = b.match;
          if (m.x + m.w + 4 * m.h > bm.x && bm.x + bm.w + 4 * m.h > m.x) {
            dropped = true;
            break;
          }
        }
        if (dropped) continue;
      }
      if (same_place(kept, c.match)) continue;
      kept.push_back(std::move(c.match));
    }
  }
  sort_reading_order(kept);
  return kept;
}

}  // namespace

const std::vector<std::string>& blocked_captions() {
  static const std::vector<std::string> list = {
      "купить",     "buy",       "продать", "sell",      "призвать", "summon",     "улучшить", "upgrade",
      "прокачать",  "бой",       "в бой",   "battle",    "начать",   "start",      "старт",    "повтор",
      "replay",     "самоцвет",  "gems",    "отправить", "send",     "удалить",    "delete",   "настройки",
      "settings",   "магазин",   "shop",    "оплат",     "pay",      "открыть за", "обменять", "exchange",
      "перековать", "купить за", "руб",     "рублей",    "rub",      "usd",        "eur",      "грн",
      "uah",        "тенге",     "выйти",   "выход",     "exit",     "quit"};
  return list;
}

std::size_t char_count(std::string_view text) { return chars_of(text).size(); }

std::vector<std::string> split_words(std::string_view text) { return screen::split_words(text); }

std::vector<std::string> caption_words(std::string_view text) {
  return screen::split_words(screen::normalize_ocr_text(text));
}

std::string keep_letters(std::string_view text) {
  std::string out;
  for (auto ch : chars_of(text))
    if (screen::all_letters(ch)) out += ch;
  return out;
}

std::string keep_digits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (is_ascii_digit(c)) out += c;
  return out;
}

bool is_money_price(std::string_view text) {
  const bool has_digit = std::any_of(text.begin(), text.end(), is_ascii_digit);
  if (has_digit)
    for (auto sign : CURRENCY_SIGNS)
      if (text.find(sign) != std::string_view::npos) return true;
  // Runs of letters and digits of the lower-case text.
  const std::string lower = screen::lower_case(text);
  std::vector<std::string> runs;
  std::string run;
  for (auto ch : chars_of(lower)) {
    if (is_alnum_char(ch)) {
      run += ch;
    } else if (!run.empty()) {
      runs.push_back(std::move(run));
      run.clear();
    }
  }
  if (!run.empty()) runs.push_back(std::move(run));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& r = runs[i];
    for (auto w : CURRENCY_WORDS)
      if (r.starts_with(w)) return true;
    if (r == "р" && i > 0 && all_ascii_digits(runs[i - 1])) return true;
    if (r.size() > 2 && r.ends_with("р") && all_ascii_digits(std::string_view(r).substr(0, r.size() - 2))) return true;
  }
  return false;
}

std::size_t levenshtein(std::string_view a, std::string_view b) {
  const auto x = code_points(a), y = code_points(b);
  std::vector<std::size_t> prev(y.size() + 1), cur(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[y.size()];
}

LabelMatch label_match_of(std::span<const OcrWord* const> words, std::string_view caption) {
  LabelMatch m;
  m.caption = std::string(caption);
  if (words.empty()) return m;
  m.line = words.front()->line;
  float x0 = std::numeric_limits<float>::max(), y0 = x0;
  float x1 = std::numeric_limits<float>::lowest(), y1 = x1;
  for (const auto* w : words) {
    x0 = std::min(x0, w->x);
    y0 = std::min(y0, w->y);
    x1 = std::max(x1, w->x + w->w);
    y1 = std::max(y1, w->y + w->h);
  }
  m.x = x0;
  m.y = y0;
  m.w = x1 - x0;
  m.h = y1 - y0;
  return m;
}

std::vector<WindowMatch> match_label(const Line& line, const std::vector<std::string>& norms,
                                     std::span<const std::string> captions) {
  std::vector<WindowMatch> out;
  for (const auto& caption : captions) {
    const auto cw = caption_words(caption);
    const std::size_t n = cw.size();
    if (n == 0 || n > line.size()) continue;
    for (std::size_t i = 0; i + n <= line.size(); ++i) {
      bool ok = true, exact = true;
      for (std::size_t k = 0; k < n && ok; ++k) {
        if (cw[k] == norms[i + k]) continue;
        exact = false;
        ok = word_matches(cw[k], norms[i + k]);
      }
      if (!ok) continue;
      out.push_back(WindowMatch{label_match_of(std::span(line).subspan(i, n), caption), i, n, exact});
    }
  }
  return out;
}

std::vector<LabelMatch> find_label(const Words& words, std::span<const std::string> captions,
                                   std::span<const std::string> allow) {
  return find_matches(words, captions, allow, true);
}

std::vector<LabelMatch> find_caption_matches(const Words& words, std::span<const std::string> captions) {
  return find_matches(words, captions, {}, false);
}

std::optional<LabelMatch> find_label_fuzzy(const Words& words, std::span<const std::string> captions,
                                           std::span<const std::string> allow) {
  auto exact = find_label(words, captions, allow);
  if (!exact.empty()) return exact.front();
  if (captions.empty()) return std::nullopt;
  std::vector<LabelMatch> found;
  for (const auto& line : screen::group_ocr_lines(words)) {
    if (line.empty() || is_money_price(line.front()->line)) continue;
    const auto norms = normalized(line);
    if (!match_label(line, norms, blocked_captions()).empty()) continue;
    std::vector<std::string> letters, digits;
    for (std::size_t i = 0; i < line.size(); ++i) {
      letters.push_back(keep_letters(norms[i]));
      digits.push_back(keep_digits(line[i]->text));
    }
    bool done = false;
    for (const auto& caption : captions) {
      if (done) break;
      const std::string L = keep_letters(screen::normalize_ocr_text(caption));
      const std::size_t len = char_count(L);
      if (len < 5) continue;
      const std::string D = keep_digits(caption);
      const std::size_t m = std::max<std::size_t>(split_words(caption).size(), 1);
      for (std::size_t s = std::max<std::size_t>(m - 1, 1); s <= m + 1 && !done; ++s) {
        if (s > line.size()) break;
        for (std::size_t i = 0; i + s <= line.size(); ++i) {
          std::string wl, wd;
          for (std::size_t k = i; k < i + s; ++k) {
            wl += letters[k];
            wd += digits[k];
          }
          if (wd != D || levenshtein(L, wl) > len / 5) continue;
          found.push_back(label_match_of(std::span(line).subspan(i, s), caption));
          done = true;
          break;
        }
      }
    }
  }
  if (found.empty()) return std::nullopt;
  sort_reading_order(found);
  return found.front();
}

bool find_label_lines(const Words& words, std::span<const std::string> captions) {
  for (const auto& line : screen::group_ocr_lines(words))
    if (!match_label(line, normalized(line), captions).empty()) return true;
  return false;
}

bool screen_has_money_price(const Words& words) {
  for (const auto& line : screen::group_ocr_lines(words))
    if (!line.empty() && is_money_price(line.front()->line)) return true;
  return false;
}

std::expected<std::optional<LabelMatch>, std::string> wait_for_label(InputDevice& device,
                                                                     std::span<const std::string> captions,
                                                                     std::span<const std::string> allow,
                                                                     std::uint64_t timeout_ms) {
  const std::uint64_t start = device.now_ms();
  if (auto g = device.guard(); !g) return std::unexpected(g.error());
  for (;;) {
    auto words = device.read_screen();
    if (!words) return std::unexpected(words.error());
    auto found = find_label(*words, captions, allow);
    if (!found.empty()) return std::optional<LabelMatch>(std::move(found.front()));
    if (device.now_ms() >= start + timeout_ms) return std::optional<LabelMatch>();
    device.sleep_ms(350);
    if (auto g = device.guard(); !g) return std::unexpected(g.error());
  }
}

namespace {

// A word's text as a number: all digits, or groups of three after "," or ".".
std::optional<std::uint64_t> price_number(std::string_view s, bool& digits_only) {
  digits_only = all_ascii_digits(s);
  std::string digits;
  if (digits_only) {
    digits = std::string(s);
  } else {
    if (s.size() < 4) return std::nullopt;
    std::size_t group = 0, groups = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
      if (i == s.size() || s[i] == ',' || s[i] == '.') {
        if (groups == 0 ? (group < 1 || group > 3) : group != 3) return std::nullopt;
        ++groups;
        group = 0;
        continue;
      }
      if (!is_ascii_digit(s[i])) return std::nullopt;
      digits += s[i];
      ++group;
    }
    if (groups < 2) return std::nullopt;
  }
  std::uint64_t v = 0;
  for (char c : digits) {
    if (v > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

std::uint32_t cap_u32(std::uint64_t v) { return v > 4294967295ull ? 4294967295u : static_cast<std::uint32_t>(v); }

std::optional<std::uint32_t> decimal_u32(std::string_view s) {
  if (!all_ascii_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 4294967295ull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// A countdown or clock time: holds a digit and ends in a unit letter.
bool is_timer(std::string_view t) {
  if (std::none_of(t.begin(), t.end(), is_ascii_digit)) return false;
  for (std::string_view end : {"ч", "м", "д", "с", "h", "m", "d", "s"})
    if (t.ends_with(end)) return true;
  return false;
}

}  // namespace

std::vector<PriceValue> read_gem_price(const Words& words) {
  std::vector<PriceValue> out;
  bool prev_number = false;
  float prev_right = 0, prev_h = 0;
  for (const auto& w : words) {
    std::string s;
    for (char c : w.text)
      if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r')) s += c;
    // Non-breaking and thin spaces inside grouped numbers count as white space too.
    for (std::string_view sp : {"\u00a0", "\u202f", "\u2009"})
      for (auto pos = s.find(sp); pos != std::string::npos; pos = s.find(sp)) s.erase(pos, sp.size());
    bool digits_only = false;
    auto value = s.empty() ? std::nullopt : price_number(s, digits_only);
    if (value) {
      const std::uint32_t v = cap_u32(*value);
      if (digits_only && s.size() == 3 && prev_number && !out.empty() && out.back().value <= 999 &&
          w.x - prev_right < 0.9f * prev_h) {
        out.back().value = cap_u32(static_cast<std::uint64_t>(out.back().value) * 1000 + v);
      } else {
        out.push_back(PriceValue{v, w.x, w.y});
      }
    }
    prev_number = value.has_value();
    prev_right = w.x + w.w;
    prev_h = w.h;
  }
  return out;
}

CaptionNumbers read_caption_numbers(const Words& words, std::span<const std::string> captions) {
  struct Pattern {
    std::vector<std::string> prefix;
    std::uint32_t number;
  };
  std::vector<Pattern> patterns;
  for (const auto& c : captions) {
    auto pieces = split_words(c);
    if (pieces.empty()) continue;
    std::vector<std::string> norm;
    for (const auto& p : pieces) norm.push_back(screen::normalize_ocr_text(p));
    auto n = decimal_u32(norm.back());
    if (!n) continue;
    norm.pop_back();
    patterns.push_back(Pattern{std::move(norm), *n});
  }
  CaptionNumbers out;
  if (patterns.empty()) return out;
  out.found = true;
  out.first = patterns.front().number;
  for (const auto& line : screen::group_ocr_lines(words)) {
    const auto norms = normalized(line);
    for (const auto& p : patterns) {
      const std::size_t k = p.prefix.size();
      if (norms.size() <= k) continue;
      // Joined by single spaces: a word that normalised to nothing still takes its place.
      std::string have, want;
      for (std::size_t i = 0; i < k; ++i) {
        if (i) have += ' ', want += ' ';
        have += norms[i];
        want += p.prefix[i];
      }
      if (have != want) continue;
      std::string next = norms[k];
      const auto last = next.find_last_of("0123456789");
      if (last == std::string::npos) continue;
      next.resize(last + 1);
      if (auto n = decimal_u32(next)) out.numbers.push_back(*n);
    }
  }
  std::sort(out.numbers.begin(), out.numbers.end());
  out.numbers.erase(std::unique(out.numbers.begin(), out.numbers.end()), out.numbers.end());
  return out;
}

std::vector<std::string> row_context_words(const Words& words, float top, float bottom, const Box& reference) {
  std::vector<std::string> out;
  for (const auto& w : words) {
    const float cy = w.y + w.h / 2;
    if (cy < top || cy > bottom || w.x + w.w > reference.x + 4) continue;
    auto t = screen::normalize_ocr_text(w.text);
    if (char_count(t) < 2 || is_timer(t)) continue;
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<NormalizedWord> normalized_word_texts(const Words& words) {
  std::vector<NormalizedWord> out;
  for (const auto& w : words) {
    auto t = screen::normalize_ocr_text(w.text);
    if (char_count(t) >= 2) out.push_back(NormalizedWord{std::move(t), &w});
  }
  return out;
}

}  // namespace qz::app::automation

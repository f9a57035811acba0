#include "src/offers/cards.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

#include "core/calendar.h"
#include "core/text.h"
#include "core/ui_log.h"
#include "platform/ocr_image.h"
#include "src/offers/catalog.h"
#include "src/offers/json_util.h"
#include "src/offers/live_source.h"
#include "src/screen/classify.h"
#include "src/screen/game_window.h"
#include "src/screen/ocr.h"
#include "src/screen/ocr_text.h"

namespace qz::app::offers {

using platform::CapturedFrame;
using platform::OcrWord;

namespace {

constexpr std::string_view CURRENCY_MARKERS[] = {"₽", "руб", "rub", "eur", "€",   "£", "грн",
                                                 "uah", "₸",   "kzt", "byn", "pln", "zł"};

struct Caption {
  std::string_view word;
  std::string_view section;
};
constexpr Caption SECTION_CAPTIONS[] = {
    {"наборы", "packs"},     {"packs", "packs"},          {"банк", "bank"},
    {"bank", "bank"},        {"рубины", "gems"},          {"gems", "gems"},
    {"ежедневные", "daily"}, {"прогресс", "daily"},       {"daily", "daily"},
    {"progress", "daily"},   {"ограниченные", "limited"}, {"предложения", "limited"},
    {"limited", "limited"},  {"offers", "limited"},
};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// True for an empty text too.
bool no_non_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_ascii_digit); }

// Tesseract does not know the rouble sign "₽": it reads it as one or two
// letters that look like it ("р", "p", "в", "b", "pb"), alone or glued to the
// amount, or as a digit "2" glued to the amount's decimals ("299,002"). Such
// readings still mark a rouble line; the line is a price only when it also
// shows an amount with two decimals, so a lone letter elsewhere never makes one.
bool is_rouble_sign_letters(std::string_view text) {
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = core::next_code_point(text, pos);
    if (c != U'р' && c != U'p' && c != U'в' && c != U'b') return false;
    ++count;
  }
  return count >= 1 && count <= 2;
}

bool is_rouble_letter_token(std::string_view token) {
  std::size_t digits = 0;
  while (digits < token.size() && (is_ascii_digit(token[digits]) || token[digits] == ',' || token[digits] == '.'))
    ++digits;
  return is_rouble_sign_letters(token.substr(digits));
}

// "1 299,002": every token a number and the last one's decimals three digits
// ending in "2": the line as it was meant, "1 299,00 ₽". The sign read as a
// token of its own, "2" or "?", or as a "?" glued to the decimals, is taken
// the same way ("1 299,00 2", "1 299,00?").
std::optional<std::string> rouble_sign_read_as_digit(const std::string& text) {
  std::vector<std::string> tokens = screen::split_words(text);
  if (tokens.size() >= 2 && (tokens.back() == "2" || tokens.back() == "?")) {
    tokens.pop_back();
    tokens.back() += "2";
  } else if (!tokens.empty() && tokens.back().size() > 1 && tokens.back().back() == '?') {
    tokens.back().back() = '2';
  }
  if (tokens.empty()) return std::nullopt;
  for (const auto& t : tokens)
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return is_ascii_digit(c) || c == ',' || c == '.'; }))
      return std::nullopt;
  const std::string& last = tokens.back();
  const std::size_t n = last.size();
  if (n < 5 || last[n - 1] != '2' || (last[n - 4] != ',' && last[n - 4] != '.')) return std::nullopt;
  std::string fixed;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) fixed += tokens[i] + " ";
  fixed += last.substr(0, n - 1) + " ₽";
  return fixed;
}

std::optional<double> price_of(const std::string& cur) {
  const std::size_t n = cur.size();
  if (n < 4) return std::nullopt;
  const char sep = cur[n - 3];
  if (sep != ',' && sep != '.') return std::nullopt;
  if (!no_non_digits(std::string_view(cur).substr(0, n - 3))) return std::nullopt;
  if (!is_ascii_digit(cur[n - 2]) || !is_ascii_digit(cur[n - 1])) return std::nullopt;
  std::string text = cur.substr(0, n - 3) + "." + cur.substr(n - 2);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc()) return std::nullopt;
  return v;
}

Json normalised(float v, std::int32_t size) {
  const float f = v / static_cast<float>(size);
  const double d = static_cast<double>(f) * 10000.0;
  if (!std::isfinite(d)) return nullptr;
  return json_number(std::round(d) / 10000.0);
}

Json box_json(float x, float y, float w, float h, std::int32_t W, std::int32_t H) {
  Json o = Json::object();
  append_member(o, "x", normalised(x, W));
  append_member(o, "y", normalised(y, H));
  append_member(o, "w", normalised(w, W));
  append_member(o, "h", normalised(h, H));
  return o;
}

Json refusal(std::string_view reason) {
  Json out = Json::object();
  append_member(out, "ok", false);
  append_member(out, "reason", std::string(reason));
  return out;
}

float floor_of(float fraction, std::int32_t size) { return std::floor(fraction * static_cast<float>(size)); }

// The memo holds the words of this crop of a frame of this size.
bool memo_holds(const RegionMemo* memo, const CapturedFrame& frame, const CapturedFrame& crop) {
  return memo && memo->read && memo->frame_width == frame.width && memo->frame_height == frame.height &&
         memo->crop.width == crop.width && memo->crop.height == crop.height && memo->crop.pixels == crop.pixels;
}

// Words of one region of the frame in frame pixels; empty when the crop is
// refused or the recognition fails. Only the parts of the region that hold
// text are read (most of the shop's card area is art and ground). With
// `small_text` the small text of a crop that the engine takes at twice its
// size is read so (the item counts of a 1280x720 client are a few pixels
// high). With a memo, the words of the last look are answered
// when the region shows the same pixels on a frame of the same size; a
// failed recognition is not kept, so the next look tries again.
std::optional<std::vector<OcrWord>> region_words(const CapturedFrame& frame, platform::TextRecognizer& ocr,
                                                 const screen::Region& region, float dx, float dy, RegionMemo* memo,
                                                 bool small_text = false) {
  auto crop = screen::crop_region(frame, region);
  if (!crop) return std::nullopt;
  if (memo_holds(memo, frame, *crop)) return memo->words;
  const int largest = ocr.max_image_dimension() > 0 ? ocr.max_image_dimension() : 2600;
  const bool larger = small_text && 2 * std::max(crop->width, crop->height) <= largest;
  auto words = larger || std::max(crop->width, crop->height) <= largest ? ocr.recognize_text_areas(*crop, larger)
                                                                        : screen::ocr_frame(ocr, *crop);
  if (!words) return std::nullopt;
  for (auto& w : *words) {
    w.x += dx;
    w.y += dy;
  }
  if (memo) *memo = RegionMemo{frame.width, frame.height, std::move(*crop), *words, true};
  return std::move(*words);
}

}  // namespace

std::optional<double> read_price_text(std::string_view text) {
  const std::vector<std::string> tokens = screen::split_words(text);
  std::optional<double> price;
  for (std::size_t i = 0; i < tokens.size();) {
    std::string cur = screen::numeric_part(tokens[i]);
    std::size_t j = i;
    while (j + 1 < tokens.size() && cur.find_first_of(".,") == std::string::npos && no_non_digits(cur)) {
      std::string next = screen::numeric_part(tokens[j + 1]);
      std::string_view head = std::string_view(next).substr(0, next.find_first_of(".,"));
      if (head.size() != 3 || !no_non_digits(head)) break;
      cur += next;
      ++j;
    }
    if (auto p = price_of(cur)) price = p;
    i = j + 1;
  }
  return price;
}

std::optional<PriceBox> read_price_line(const std::vector<const OcrWord*>& line) {
  if (line.empty() || line.size() > 4) return std::nullopt;
  std::vector<const OcrWord*> kept;
  std::string text;
  for (const OcrWord* w : line) {
    if (w->text.starts_with("+")) continue;
    kept.push_back(w);
    if (!text.empty()) text += ' ';
    text += w->text;
  }
  if (kept.empty()) return std::nullopt;
  text = screen::lower_case(text);
  const bool dollars = text.find("usd") != std::string::npos || text.find('$') != std::string::npos;
  bool priced = dollars;
  for (auto marker : CURRENCY_MARKERS)
    if (!priced && text.find(marker) != std::string::npos) priced = true;
  if (!priced) {
    for (const auto& token : screen::split_words(text))
      if (is_rouble_letter_token(token)) priced = true;
  }
  if (!priced) {
    auto fixed = rouble_sign_read_as_digit(text);
    if (!fixed) return std::nullopt;
    text = std::move(*fixed);
  }
  auto value = read_price_text(text);
  if (!value || !(*value > 0)) return std::nullopt;
  PriceBox box;
  box.value = *value;
  box.usd = dollars ? 1 : 0;
  float x0 = kept[0]->x, y0 = kept[0]->y, x1 = kept[0]->x + kept[0]->w, y1 = kept[0]->y + kept[0]->h;
  for (const OcrWord* w : kept) {
    x0 = std::min(x0, w->x);
    y0 = std::min(y0, w->y);
    x1 = std::max(x1, w->x + w->w);
    y1 = std::max(y1, w->y + w->h);
  }
  box.x = x0;
  box.y = y0;
  box.w = x1 - x0;
  box.h = y1 - y0;
  return box;
}

std::vector<CardBox> card_boxes(const std::vector<PriceBox>& prices, std::int32_t W, std::int32_t H) {
  std::vector<CardBox> cards;
  const std::size_t n = prices.size();
  auto cx = [](const PriceBox& b) { return b.x + 0.5f * b.w; };
  auto cy = [](const PriceBox& b) { return b.y + 0.5f * b.h; };
  for (std::size_t i = 0; i < n; ++i) {
    const PriceBox& s = prices[i];
    float half = 2.0f * s.w;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const PriceBox& o = prices[j];
      if (std::fabs(cy(o) - cy(s)) < 1.5f * std::max(o.h, s.h)) half = std::min(half, 0.5f * std::fabs(cx(o) - cx(s)));
    }
    float top = floor_of(0.07f, H);
    for (std::size_t j = 0; j < n; ++j) {
      const PriceBox& o = prices[j];
      if (o.y + o.h < s.y && std::fabs(cx(o) - cx(s)) < half) top = std::max(top, o.y + o.h);
    }
    float left = n == 1 ? floor_of(0.17f, W) : cx(s) - half;
    float right = n == 1 ? static_cast<float>(W) : cx(s) + half;
    CardBox c;
    c.x = left;
    c.y = top;
    c.w = right - left;
    c.h = s.y + s.h + 0.3f * s.h - top;
    c.value = s.value;
    c.price = {s.x, s.y, s.w, s.h};
    c.usd = s.usd;
    c.top_band = n < 3 ? 0.17f * static_cast<float>(H) : 0.0f;
    cards.push_back(c);
  }
  return cards;
}

std::vector<Json> card_candidates(const Json& probe, std::string_view mode, std::int64_t now) {
  const Json* catalog = probe.is_object() ? member(probe, "catalog") : nullptr;
  ValueContext ctx = build_value_context(mode, catalog ? *catalog : Json(nullptr), now);
  std::vector<Json> out;
  for (Json& entry : evaluate_catalog(probe, ctx)) {
    const Json* available = member(entry, "available");
    if (!available || !available->is_boolean() || !available->get<bool>()) continue;
    const Json* stepped = member(entry, "steps_priced");
    if (stepped && stepped->is_boolean() && stepped->get<bool>()) {
      const Json* steps = member(entry, "steps");
      if (!steps || !steps->is_array()) continue;
      const Json* key = member(entry, "key");
      const std::string base = key && key->is_string() ? key->get<std::string>() : std::string();
      for (const Json& step : *steps) {
        if (!step.is_object()) continue;
        const Json* price = member(step, "price");
        if (!price || price->is_null()) continue;
        Json copy = entry;
        for (const auto& [name, value] : step.items()) {
          if (name == "i" || name == "meta") continue;
          copy[name] = value;
        }
        const Json* i = member(step, "i");
        copy["key"] = base + "#" + (i ? core::write_compact(*i) : std::string("null"));
        copy["step"] = i ? *i : Json(nullptr);
        out.push_back(std::move(copy));
      }
      continue;
    }
    out.push_back(std::move(entry));
  }
  std::erase_if(out, [](const Json& c) {
    const Json* price = member(c, "price");
    return !price || price->is_null();
  });
  return out;
}

namespace {

// The brightness of a menu button around the row `cy`: the mean blue byte of
// every third row within 0.03 of the height above and below it, every fourth
// column from 0.02 to 0.17 of the width; 0 when nothing was sampled.
double button_brightness(const CapturedFrame& frame, float cy) {
  const std::int32_t W = frame.width, H = frame.height;
  auto clamp_row = [H](float v) {
    std::int64_t r = std::isnan(v) ? 0 : static_cast<std::int64_t>(std::trunc(v));
    return std::clamp<std::int64_t>(r, 0, H - 1);
  };
  const std::int64_t r0 = clamp_row(cy - 0.03f * static_cast<float>(H));
  const std::int64_t r1 = clamp_row(cy + 0.03f * static_cast<float>(H));
  const std::int64_t c0 = static_cast<std::int64_t>(0.02f * static_cast<float>(W));
  const std::int64_t c1 = static_cast<std::int64_t>(0.17f * static_cast<float>(W));
  double sum = 0;
  std::int64_t count = 0;
  for (std::int64_t r = r0; r <= r1; r += 3) {
    for (std::int64_t c = c0; c < c1; c += 4) {
      sum += frame.pixels[static_cast<std::size_t>((r * W + c) * 4)];
      ++count;
    }
  }
  return count ? sum / static_cast<double>(count) : 0.0;
}

using SectionLight = std::pair<std::string_view, double>;  // section, its brightest caption's button

// The sections whose captions are among the words, brightest first (equal
// ones in order of first appearance).
std::vector<SectionLight> lit_sections(const CapturedFrame& frame, const std::vector<OcrWord>& words) {
  std::vector<SectionLight> found;
  for (const auto& w : words) {
    const std::string n = screen::normalize_ocr_text(w.text);
    const Caption* caption = nullptr;
    for (const auto& c : SECTION_CAPTIONS)
      if (n == c.word) {
        caption = &c;
        break;
      }
    if (!caption) continue;
    const double brightness = button_brightness(frame, w.y + 0.5f * w.h);
    auto it = std::find_if(found.begin(), found.end(), [&](const auto& f) { return f.first == caption->section; });
    if (it == found.end()) {
      found.emplace_back(caption->section, brightness);
    } else {
      it->second = std::max(it->second, brightness);
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return float_order_key(a.second) > float_order_key(b.second); });
  return found;
}

// More bands than this, or bands over most of the menu's rows, are not a
// column of buttons.
constexpr std::size_t MENU_BANDS_MOST = 16;
// How much brighter than it looks at its band's middle a button may be
// judged at its caption's middle.
constexpr double BAND_LIGHT_SLACK = 1.1;
constexpr double BAND_LIGHT_SLACK_ADD = 2.0;
constexpr std::int32_t MENU_BAND_MARGIN = 6;

// The words of the shop's menu that decide the open section, in frame
// pixels; none when the crop is refused or a recognition fails. The menu's
// buttons are the bands of rows with sharp edges; they are read one at a
// time, the brightest (at the band's middle) first, until two captions
// are known and settle the answer whatever the buttons left say: the
// brightest more than 1.3 times the second and every button left is
// brighter than 1.3 times any mean of the others, and one not 1.2 times the
// second, with no button left as bright as it, is no answer. A menu that
// does not split into a few bands (or is larger than the engine takes) is
// read whole. Each button is prepared for the engine as the whole menu
// would be. The memo as for the card area.
std::optional<std::vector<OcrWord>> menu_words(const CapturedFrame& frame, platform::TextRecognizer& ocr,
                                               RegionMemo* memo) {
  auto crop = screen::crop_region(frame, SECTION_REGION);
  if (!crop) return std::nullopt;
  if (memo_holds(memo, frame, *crop)) return memo->words;
  const auto dy = static_cast<std::int32_t>(0.07f * static_cast<float>(frame.height));
  auto read_rows = [&](std::int32_t top, std::int32_t bottom) -> std::optional<std::vector<OcrWord>> {
    CapturedFrame part{crop->width, bottom - top, {}};
    const std::size_t stride = static_cast<std::size_t>(crop->width) * 4;
    part.pixels.assign(crop->pixels.begin() + static_cast<std::ptrdiff_t>(top * stride),
                       crop->pixels.begin() + static_cast<std::ptrdiff_t>(bottom * stride));
    auto words = ocr.recognize_part(part, crop->height);
    if (!words) return std::nullopt;
    for (auto& w : *words) w.y += static_cast<float>(dy + top);
    return std::move(*words);
  };

  std::vector<screen::RowBand> bands = screen::edge_bands(*crop);
  std::int32_t rows = 0;
  for (const auto& b : bands) rows += b.height();
  std::vector<OcrWord> words;
  const int largest = ocr.max_image_dimension() > 0 ? ocr.max_image_dimension() : 2600;
  if (bands.empty() || bands.size() > MENU_BANDS_MOST || 4 * rows > 3 * crop->height ||
      std::max(crop->width, crop->height) > largest) {
    auto read = screen::ocr_frame(ocr, *crop);
    if (!read) return std::nullopt;
    words = std::move(*read);
    for (auto& w : words) w.y += static_cast<float>(dy);
  } else {
    std::vector<std::pair<screen::RowBand, double>> order;
    for (const auto& b : bands) {
      order.emplace_back(
          b, button_brightness(frame, static_cast<float>(dy) + 0.5f * static_cast<float>(b.top + b.bottom)));
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (std::size_t i = 0; i < order.size(); ++i) {
      const screen::RowBand& band = order[i].first;
      auto read =
          read_rows(std::max(0, band.top - MENU_BAND_MARGIN), std::min(crop->height, band.bottom + MENU_BAND_MARGIN));
      if (!read) return std::nullopt;
      words.insert(words.end(), read->begin(), read->end());
      if (i + 1 == order.size()) break;
      const double rest = order[i + 1].second * BAND_LIGHT_SLACK + BAND_LIGHT_SLACK_ADD;
      const auto found = lit_sections(frame, words);
      if (found.size() >= 2) {
        const double first = found[0].second, second = found[1].second;
        if (first > 1.3 * std::max(second, rest) || (rest < first && !(first > 1.2 * second))) break;
      }
    }
  }
  if (memo) *memo = RegionMemo{frame.width, frame.height, std::move(*crop), words, true};
  return words;
}

}  // namespace

std::optional<std::string> open_section(const CapturedFrame& frame, const std::vector<OcrWord>& words) {
  const auto found = lit_sections(frame, words);
  if (found.size() < 2) return std::nullopt;
  double others = 0;
  for (std::size_t i = 1; i < found.size(); ++i) others += found[i].second;
  const double mean = others / static_cast<double>(found.size() - 1);
  if (found[0].second > 1.2 * found[1].second && found[0].second > 1.3 * mean) return std::string(found[0].first);
  return std::nullopt;
}

Json recognize_frame(const CapturedFrame& frame, platform::TextRecognizer& ocr, const std::vector<Json>& candidates,
                     CardsMemo* memo) {
  const std::int32_t W = frame.width, H = frame.height;
  std::vector<OcrWord> words = region_words(frame, ocr, CARDS_REGION, floor_of(0.17f, W), floor_of(0.07f, H),
                                            memo ? &memo->cards : nullptr, true)
                                   .value_or(std::vector<OcrWord>{});
  std::vector<PriceBox> prices;
  for (const auto& line : screen::group_ocr_lines(words))
    if (auto p = read_price_line(line)) prices.push_back(*p);
  const std::vector<CardBox> cards = card_boxes(prices, W, H);

  struct Match {
    std::size_t card;
    std::size_t index;
    std::int32_t score;
    std::optional<std::string> title;
  };
  std::vector<Match> matches;
  for (std::size_t ci = 0; ci < cards.size(); ++ci) {
    const CardBox& card = cards[ci];
    CardTexts texts = parse_card_texts(words, card);
    std::vector<std::pair<std::size_t, std::int32_t>> pairs;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const Json* price = member(candidates[k], "price");
      auto p = price ? read_number(member(*price, "usd")) : std::nullopt;
      if (!p) continue;
      if (card.usd == 1 && !(std::fabs(*p - card.value) < 0.006)) continue;
      if (auto scored = score_card_match(texts, k, candidates[k])) pairs.push_back(*scored);
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const std::int32_t need = card.usd == 1 ? (pairs.size() == 1 ? 0 : 2) : 4;
    bool matched = false;
    if (pairs.size() == 1) {
      matched = pairs[0].second >= need;
    } else if (pairs.size() >= 2) {
      matched = pairs[0].second >= need && pairs[0].second - pairs[1].second >= 2;
    }
    if (matched) matches.push_back({ci, pairs[0].first, pairs[0].second, texts.title});
  }

  Json list = Json::array();
  for (const Match& m : matches) {
    bool beaten = std::any_of(matches.begin(), matches.end(),
                              [&](const Match& o) { return &o != &m && o.index == m.index && o.score >= m.score; });
    if (beaten) continue;
    const CardBox& c = cards[m.card];
    const Json& candidate = candidates[m.index];
    Json o = Json::object();
    append_member(o, "x", normalised(c.x, W));
    append_member(o, "y", normalised(c.y, H));
    append_member(o, "w", normalised(c.w, W));
    append_member(o, "h", normalised(c.h, H));
    append_member(o, "btn", box_json(c.price.x, c.price.y, c.price.w, c.price.h, W, H));
    append_member(o, "score", m.score);
    append_member(o, "seen_title", m.title ? Json(*m.title) : Json(nullptr));
    for (const char* name :
         {"key", "promo", "cat", "title", "free", "known", "partial", "ratio", "verdict", "x_base", "band", "step"}) {
      const Json* v = member(candidate, name);
      append_member(o, name, v ? *v : Json(nullptr));
    }
    list.push_back(std::move(o));
  }

  std::optional<std::string> section;
  if (auto menu = menu_words(frame, ocr, memo ? &memo->menu : nullptr)) {
    section = open_section(frame, *menu);
  }

  Json out = Json::object();
  append_member(out, "ok", true);
  append_member(out, "w", W);
  append_member(out, "h", H);
  append_member(out, "section", section ? Json(*section) : Json(nullptr));
  append_member(out, "cards", std::move(list));
  return out;
}

CardReader::CardReader(screen::ScreenPorts ports, OffersLive& live, live::LiveClock* clock)
    : ports_(std::move(ports)), live_(&live), clock_(clock ? clock : &live.clock()) {}

Json CardReader::recognize_offer_cards() {
  if (!live_->settings().cards) return refusal("off");
  const screen::GameWindow window = ports_.find_game();
  if (window.hwnd == 0 || window.minimized) return refusal("no_game");

  const OffersSettings settings = live_->settings();
  live_->refresh_offers(false);
  std::vector<Json> candidates;
  {
    auto cache = live_->lock_offers_cache();
    if (!cache->probe) return refusal("no_data");
    candidates = card_candidates(*cache->probe, settings.mode, live_->now_seconds());
  }

  auto frame = screen::capture_window(*ports_.windows, *ports_.capture, window.hwnd, ports_.capture_problems_record(),
                                      ports_.now());
  if (!frame) return refusal("no_frame");
  std::lock_guard memo(memo_mutex_);
  return recognize_frame(*frame, *ports_.ocr, candidates, &memo_);
}

Json CardReader::offers_cards_task() {
  std::unique_lock run(run_, std::try_to_lock);
  if (!run.owns_lock()) {
    std::lock_guard last(last_mutex_);
    return last_ ? *last_ : refusal("busy");
  }
  {
    std::lock_guard last(last_mutex_);
    if (last_ && last_at_ && clock_->mono() - *last_at_ < CARDS_REUSE) return *last_;
  }
  Json answer;
  try {
    answer = recognize_offer_cards();
  } catch (const std::exception& e) {
    core::log_diag(std::string("offer cards failed: ") + e.what());
    answer = refusal("error");
  }
  const live::MonoTime at = clock_->mono();
  std::lock_guard last(last_mutex_);
  last_at_ = at;
  last_ = answer;
  return answer;
}

CardReader& card_reader() {
  // The shop draws white text on bright buttons and art: its engine is given
  // the text dark on white (platform/ocr_image.h).
  screen::ScreenPorts ports = screen::system_screen_ports();
  ports.ocr = platform::tesseract_recognizer({.text_image = true});
  static CardReader* reader = new CardReader(std::move(ports), offers_live());
  return *reader;
}

}  // namespace qz::app::offers

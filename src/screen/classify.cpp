#include "src/screen/classify.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "src/screen/ocr.h"
#include "src/screen/ocr_text.h"

namespace qz::app::screen {

namespace {

const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& shard_stems() {
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> stems = {
      {"mystery", {"загадочн", "таинствен", "mystery", "mysterious"}},
      {"ancient", {"древн", "ancient"}},
      {"void", {"темн", "void"}},
      {"sacred", {"сакральн", "sacred"}},
      {"primal", {"первозданн", "primal"}},
      {"rainbow", {"радужн", "rainbow", "prism", "призматическ"}},
  };
  return stems;
}

// Characters (code points) of UTF-8 text.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// `s` without its first character.
std::string_view drop_first(std::string_view s) {
  std::size_t i = 1;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return s.size() ? s.substr(i) : s;
}

// A clear edge between two neighbouring pixels (luminance 0..255), and how
// many a row needs to hold text: a smooth gradient or a single dot has none.
constexpr int EDGE_STEP = 32;
constexpr int EDGES_IN_A_ROW = 2;
// Rows without edges inside one line of text (between a letter's dots and
// its body, say).
constexpr std::int32_t BAND_GAP = 2;
// More bands than this is art rather than a few labels.
constexpr std::size_t MOST_BANDS = 32;
// The ground left around a band when it is read alone.
constexpr std::int32_t MIN_BAND_MARGIN = 6;

bool word_matches(std::string_view ocr_word, std::string_view phrase_word) {
  if (ocr_word == phrase_word) return true;
  return char_count(phrase_word) >= 5 && ocr_word.find(phrase_word) != std::string_view::npos;
}

}  // namespace

const std::vector<ScreenRule>& screen_rules() {
  static const std::vector<ScreenRule> rules = {
      {"summon", {"Портал призыва", "призыва", "Summon Portal"}, TITLE_REGION, 1},
      {"summon",
       {"Загадочный осколок", "Древний осколок", "Темный осколок", "Сакральный осколок", "Mystery Shard",
        "Ancient Shard", "Void Shard", "Sacred Shard"},
       {0.0f, 0.07f, 0.3f, 0.92f},
       2},
      {"summon",
       {"Призванные герои", "Призванные чемпионы", "Summoned Champions", "Summoned Heroes", "Summon Results"},
       RESULTS_REGION,
       1},
      {"tag_arena",
       {"Арена 3 на 3", "Арена 3х3", "Арена 3x3", "Командная арена", "Tag Team Arena", "Tag Arena"},
       TITLE_REGION,
       1},
      {"arena", {"Классическая арена", "Classic Arena"}, TITLE_REGION, 1},
      // The same captions with their first letter lost.
      {"arena", {"лассическая арена", "lassic Arena"}, TITLE_REGION, 1},
      {"shop",
       {"Наборы", "Банк", "Рубины", "Ежедневные", "Прогресс", "Ограниченные", "Packs", "Bank", "Gems", "Daily",
        "Progress", "Limited"},
       {0.0f, 0.07f, 0.2f, 0.78f},
       2},
      {"battle", {"Раунд", "Round"}, {0.78f, 0.2f, 1.0f, 0.36f}, 1},
      {"city",
       {"Чемпионы", "Champions", "Битва", "Battle", "Все герои", "Коллекция", "Испытания", "Бой"},
       {0.35f, 0.86f, 1.0f, 1.0f},
       1},
  };
  return rules;
}

const std::vector<std::string_view>& results_phrases() {
  static const std::vector<std::string_view> phrases = {"Призванные герои", "Призванные чемпионы", "Summoned Champions",
                                                        "Summoned Heroes", "Summon Results"};
  return phrases;
}

std::vector<std::string> phrase_words(std::string_view phrase) { return split_words(normalize_ocr_text(phrase)); }

int count_phrase_hits(const std::vector<platform::OcrWord>& words, const std::vector<std::string_view>& phrases) {
  // Each word normalised once; lines are runs of the same line text.
  std::vector<std::string> norm;
  norm.reserve(words.size());
  for (const auto& w : words) norm.push_back(normalize_ocr_text(w.text));
  std::vector<std::pair<std::size_t, std::size_t>> lines;  // [begin, end)
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i == 0 || words[i].line != words[i - 1].line)
      lines.emplace_back(i, i + 1);
    else
      lines.back().second = i + 1;
  }
  int hits = 0;
  for (auto phrase : phrases) {
    auto pw = phrase_words(phrase);
    if (pw.empty()) continue;
    bool found = false;
    for (auto [begin, end] : lines) {
      std::size_t m = end - begin, n = pw.size();
      for (std::size_t start = 0; !found && start + n <= m; ++start) {
        bool all = true;
        for (std::size_t k = 0; all && k < n; ++k) all = word_matches(norm[begin + start + k], pw[k]);
        found = all;
      }
      if (found) break;
    }
    hits += found;
  }
  return hits;
}

const std::vector<platform::OcrWord>& RegionCache::words(const CapturedFrame& frame, const Region& region) {
  auto it = cache_.find(region);
  if (it != cache_.end()) return it->second.words;
  Read read{crop_box(frame, region), false, {}};
  const Read* outer = nullptr;
  if (read.box) {
    for (const auto& [r, earlier] : cache_)
      if (earlier.recognised && earlier.box && earlier.box->holds(*read.box)) outer = &earlier;
  }
  if (outer) {
    const auto dx = static_cast<float>(read.box->x - outer->box->x);
    const auto dy = static_cast<float>(read.box->y - outer->box->y);
    const auto w = static_cast<float>(read.box->w), h = static_cast<float>(read.box->h);
    for (platform::OcrWord word : outer->words) {
      word.x -= dx;
      word.y -= dy;
      if (word.x >= 0 && word.y >= 0 && word.x + word.w <= w && word.y + word.h <= h)
        read.words.push_back(std::move(word));
    }
  } else if (auto crop = crop_region(frame, region)) {
    ++recognitions_;
    if (auto words = ocr_frame(ocr_, *crop)) {
      read.words = std::move(*words);
      read.recognised = true;
    }
  }
  return cache_.emplace(region, std::move(read)).first->second.words;
}

std::string classify_screen(platform::TextRecognizer& ocr, const CapturedFrame& frame) {
  RegionCache cache(ocr);
  for (const auto& rule : screen_rules()) {
    const auto& words = cache.words(frame, rule.region);
    if (count_phrase_hits(words, rule.phrases) >= rule.min) return std::string(rule.name);
    if (rule.name == "shop") {
      // The shop's title, when its menu shows too few sections.
      for (const auto& w : cache.words(frame, TITLE_REGION)) {
        auto line = normalize_ocr_text(w.line);
        if (line == "магазин" || line == "shop") return "shop";
      }
    }
  }
  return "other";
}

std::vector<ShardCandidate> shard_candidates(const std::vector<platform::OcrWord>& words) {
  std::vector<ShardCandidate> out;
  for (const auto& word : words) {
    auto line = normalize_ocr_text(word.line);
    if (line.find("оскол") == std::string::npos && line.find("shard") == std::string::npos) continue;
    auto w = normalize_ocr_text(word.text);
    std::size_t digits = 0;
    while (digits < w.size() && w[digits] >= '0' && w[digits] <= '9') ++digits;
    std::string_view r = std::string_view(w).substr(digits);
    std::string name;
    for (const auto& [type, stems] : shard_stems()) {
      for (auto s : stems)
        if (r.starts_with(s) || (char_count(s) >= 6 && r.starts_with(drop_first(s)))) {
          name = type;
          break;
        }
      if (!name.empty()) break;
    }
    if (name.empty()) {
      bool label = split_words(line).size() <= 3 && char_count(w) >= 4 && all_letters(w) &&
                   !std::string_view(w).starts_with("оскол") && !std::string_view(w).starts_with("shard");
      if (!label) continue;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      // GCC 12 takes this string's assignment from a literal for a copy that may
      // overlap itself (a false -Wrestrict).
      name = "?";
#pragma GCC diagnostic pop
    }
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& c) { return c.name == name; });
    if (it != out.end())
      it->height = std::max(it->height, word.h);
    else
      out.push_back({name, word.h});
  }
  return out;
}

std::optional<std::string> select_shard(std::vector<ShardCandidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.height > b.height; });
  if (candidates.empty()) return std::nullopt;
  bool clear = candidates.size() == 1 || candidates[0].height > 1.15f * candidates[1].height;
  if (!clear || candidates[0].name == "?") return std::nullopt;
  return candidates[0].name;
}

SummonReading read_summon(platform::TextRecognizer& ocr, const CapturedFrame& frame) {
  SummonReading reading;
  std::vector<platform::OcrWord> words;
  if (auto crop = crop_region(frame, RESULTS_REGION))
    if (auto read = ocr_frame(ocr, *crop)) words = std::move(*read);
  if (count_phrase_hits(words, results_phrases()) > 0) {
    reading.results = true;
    return reading;
  }
  words.clear();
  if (auto crop = crop_region(frame, SHARD_REGION)) words = read_shard_words(ocr, *crop);
  reading.shard = select_shard(shard_candidates(words));
  return reading;
}

std::vector<RowBand> edge_bands(const CapturedFrame& frame) {
  std::vector<RowBand> bands;
  const auto w = static_cast<std::size_t>(std::max(frame.width, 0));
  const auto h = static_cast<std::size_t>(std::max(frame.height, 0));
  if (w < 2 || frame.pixels.size() != w * h * 4) return bands;
  std::vector<int> luma(w);
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = &frame.pixels[y * w * 4];
    for (std::size_t x = 0; x < w; ++x) luma[x] = (29 * row[4 * x] + 150 * row[4 * x + 1] + 77 * row[4 * x + 2]) >> 8;
    int edges = 0;
    for (std::size_t x = 1; x < w && edges < EDGES_IN_A_ROW; ++x) edges += std::abs(luma[x] - luma[x - 1]) >= EDGE_STEP;
    if (edges < EDGES_IN_A_ROW) continue;
    const auto row_index = static_cast<std::int32_t>(y);
    if (!bands.empty() && row_index - bands.back().bottom <= BAND_GAP)
      bands.back().bottom = row_index + 1;
    else
      bands.push_back({row_index, row_index + 1});
  }
  return bands;
}

std::vector<platform::OcrWord> read_shard_words(platform::TextRecognizer& ocr, const CapturedFrame& crop) {
  auto whole = [&] {
    auto read = ocr_frame(ocr, crop);
    return read ? std::move(*read) : std::vector<platform::OcrWord>{};
  };
  std::vector<RowBand> bands = edge_bands(crop);
  std::int32_t rows = 0;
  for (const auto& b : bands) rows += b.height();
  // Nothing to split, or art everywhere: the region as one.
  if (bands.empty() || bands.size() > MOST_BANDS || 2 * rows > crop.height) return whole();
  std::stable_sort(bands.begin(), bands.end(), [](const auto& a, const auto& b) { return a.height() > b.height(); });

  std::vector<platform::OcrWord> words;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const RowBand& band = bands[i];
    const std::int32_t margin = std::max(MIN_BAND_MARGIN, band.height() / 3);
    const std::int32_t top = std::max(0, band.top - margin);
    const std::int32_t bottom = std::min(crop.height, band.bottom + margin);
    CapturedFrame part{crop.width, bottom - top, {}};
    const std::size_t stride = static_cast<std::size_t>(crop.width) * 4;
    part.pixels.assign(crop.pixels.begin() + static_cast<std::ptrdiff_t>(top * stride),
                       crop.pixels.begin() + static_cast<std::ptrdiff_t>(bottom * stride));
    if (auto read = ocr_frame(ocr, part)) {
      for (auto& word : *read) {
        word.y += static_cast<float>(top);
        words.push_back(std::move(word));
      }
    }
    if (i + 1 == bands.size()) break;
    // The tallest word the bands not read yet could hold: their tallest
    // band's rows, with some room for a box drawn a little larger.
    const auto next = static_cast<float>(bands[i + 1].height());
    const float rest = next + next / 8 + 4;
    auto found = shard_candidates(words);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.height > b.height; });
    // The two tallest candidates can no longer change...
    if (found.size() >= 2 && rest < found[1].height) break;
    // ... or the tallest stays clearly the tallest whatever comes.
    if (!found.empty() && found[0].height > 1.15f * std::max(rest, found.size() >= 2 ? found[1].height : 0.0f)) break;
  }
  return words;
}

}  // namespace qz::app::screen

#include "src/automation/stage_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "src/automation/interpreter.h"

namespace qz::app::automation {

namespace {

constexpr std::uint32_t MAX_ATTEMPTS = 10;

std::string whole(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(v));
  return buf;
}

std::string not_seen(const PveStep& step) {
  return "не вижу на экране «" + first_of(step.pick) + "» — откройте список так, чтобы этап был виден, остановлено";
}

std::expected<Words, std::string> look(InputDevice& dev, std::uint64_t after_ms) {
  dev.sleep_ms(after_ms);
  return dev.read_screen();
}

// Taps a difficulty tab and reads the screen after it has settled.
std::expected<Words, std::string> tap_tab(RunContext& ctx, const LabelMatch& tab, std::string text,
                                          std::uint64_t settle_ms) {
  report_step(ctx, "tap", text);
  if (auto t = tap_match(ctx, tab); !t) return std::unexpected(t.error());
  return look(ctx.device, settle_ms);
}

std::expected<Words, std::string> choose_difficulty(RunContext& ctx, const PveStep& step, Words words) {
  const auto wanted = find_label(words, step.tab, {});
  const std::size_t shown = step.tabs_all.empty() ? wanted.size() : find_label(words, step.tabs_all, {}).size();
  if (shown > 1 && !wanted.empty())
    return tap_tab(ctx, wanted.front(), "сложность «" + wanted.front().line + "»", 1200);
  if (shown <= 1 && !wanted.empty()) return words;
  // Open the tab list through the tab shown now, then take the wanted one.
  const auto any_tab = find_label(words, step.tabs_all, {});
  if (any_tab.empty()) return words;
  auto opened = tap_tab(ctx, any_tab.front(), "сложность «" + any_tab.front().line + "» — открываю список", 900);
  if (!opened) return opened;
  const auto choice = find_label(*opened, step.tab, {});
  if (choice.empty()) return std::unexpected("не вижу сложность «" + first_of(step.tab) + "» — остановлено");
  return tap_tab(ctx, choice.front(), "сложность «" + choice.front().line + "»", 1200);
}

}  // namespace

std::optional<StageRow> find_stage_row(const Words& words, const PveStep& step) {
  const auto labels = find_caption_matches(words, step.pick);
  if (labels.empty()) return std::nullopt;
  const LabelMatch& p = labels.front();
  const float h = std::max(p.h, 1.0f);
  const float cy = p.y + 0.5f * p.h;
  std::optional<LabelMatch> best;
  float best_score = 0;
  for (const auto& f : find_label(words, step.fight, step.fight)) {
    const float d = f.y + 0.5f * f.h - cy;
    if (d < -1.2f * std::max(h, f.h) || d > 2.8f * h) continue;
    if (f.x == p.x && f.y == p.y) continue;  // the label's own words
    const float score = 0.05f * std::abs(f.x - p.x) + std::abs(d);
    if (!best || score < best_score) {
      best = f;
      best_score = score;
    }
  }
  return StageRow{p, best ? *best : p};
}

ScrollDirection scroll_direction(const Words& words, const Captions& pick) {
  const auto n = read_caption_numbers(words, pick);
  if (!n.found || n.numbers.empty()) return ScrollDirection::None;
  if (n.first > n.numbers.back()) return ScrollDirection::Down;
  if (n.first < n.numbers.front()) return ScrollDirection::Up;
  return ScrollDirection::None;
}

Status choose_stage(RunContext& ctx, const PveStep& step, Words words) {
  auto& dev = ctx.device;
  if (!step.tab.empty()) {
    auto chosen = choose_difficulty(ctx, step, std::move(words));
    if (!chosen) return std::unexpected(chosen.error());
    words = std::move(*chosen);
  }
  if (step.pick.empty()) return std::unexpected(std::string("на списке этапов, а этап не задан — остановлено"));
  const std::string stage = first_of(step.pick);
  for (std::uint32_t attempts = 0;; ++attempts) {
    if (auto row = find_stage_row(words, step)) {
      report_step(ctx, "tap", "этап «" + row->label.line + "»: нажимаю «" + row->button.line + "»");
      if (auto t = tap_match(ctx, row->button); !t) return t;
      dev.sleep_ms(1500);
      return {};
    }
    const ScrollDirection dir = scroll_direction(words, step.pick);
    if (dir == ScrollDirection::None) {
      // Nothing readable yet, or the stage should be in view and is not.
      if (attempts >= MAX_ATTEMPTS || !read_caption_numbers(words, step.pick).numbers.empty())
        return std::unexpected(not_seen(step));
      auto again = look(dev, 700);
      if (!again) return std::unexpected(again.error());
      words = std::move(*again);
      continue;
    }
    if (attempts >= MAX_ATTEMPTS) return std::unexpected(not_seen(step));
    const bool down = dir == ScrollDirection::Down;
    report_step(ctx, "info", "«" + stage + "» не виден — прокручиваю список " + (down ? "вниз" : "вверх"));
    const auto before = read_caption_numbers(words, step.pick).numbers;
    auto dragged = down ? dev.drag(0.45f, 0.75f, 0.45f, 0.40f) : dev.drag(0.45f, 0.40f, 0.45f, 0.75f);
    if (!dragged) {
      // A device that cannot drag turns the wheel instead.
      if (auto wheel = dev.scroll(0.62f, 0.55f, down ? 6 : -6); !wheel) return wheel;
    }
    auto next = look(dev, 900);
    if (!next) return std::unexpected(next.error());
    words = std::move(*next);
    if (read_caption_numbers(words, step.pick).numbers == before && !find_stage_row(words, step))
      return std::unexpected("«" + stage + "» нет в списке (список дальше не прокручивается) — остановлено");
  }
}

std::optional<std::string> describe_difficulty(const Words& words, const PveStep& step) {
  if (step.tab.empty()) return std::nullopt;
  const auto wanted = find_label(words, step.tab, {});
  const auto all = find_label(words, step.tabs_all, {});
  const std::size_t shown = step.tabs_all.empty() ? wanted.size() : all.size();
  if (!wanted.empty() && shown > 1) return "нажал бы сложность «" + wanted.front().line + "»";
  if (!wanted.empty()) return "сложность «" + wanted.front().line + "» уже выбрана — ничего не нажал бы";
  if (!all.empty())
    return "сейчас сложность «" + all.front().line + "» — открыл бы список и выбрал «" + first_of(step.tab) + "»";
  return std::string("сложность на экране не видна");
}

std::string describe_stage(const Words& words, const PveStep& step) {
  if (step.pick.empty()) return "экран: список этапов, а этап не задан — остановился бы";
  const std::string stage = first_of(step.pick);
  if (auto row = find_stage_row(words, step))
    return "экран: список этапов; «" + row->label.line + "» — нажал бы «" + row->button.line + "» (" +
           whole(row->button.x) + ", " + whole(row->button.y) + ")";
  switch (scroll_direction(words, step.pick)) {
    case ScrollDirection::Down: return "экран: список этапов; «" + stage + "» не виден — прокрутил бы список вниз";
    case ScrollDirection::Up: return "экран: список этапов; «" + stage + "» не виден — прокрутил бы список вверх";
    case ScrollDirection::None: break;
  }
  return "экран: список этапов; «" + stage + "» не виден и номеров этапов не прочитать — остановился бы";
}

}  // namespace qz::app::automation

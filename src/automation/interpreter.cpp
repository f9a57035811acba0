#include "src/automation/interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "src/automation/arena.h"
#include "src/automation/purchase.h"
#include "src/automation/stage_run.h"

namespace qz::app::automation {

namespace {

std::string guillemets(std::string_view s) { return "«" + std::string(s) + "»"; }

std::string first_caption(const Captions& any) { return any.empty() ? std::string() : any.front(); }

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string note_or_icon(const std::string& note) { return note.empty() ? "значок" : note; }

bool near_any(const std::vector<std::pair<float, float>>& places, const LabelMatch& m) {
  return std::any_of(places.begin(), places.end(),
                     [&](const auto& p) { return std::abs(m.x - p.first) < 12 && std::abs(m.y - p.second) < 12; });
}

std::vector<std::string> sorted_unique(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// --- real branches -----------------------------------------------------------

Status real_tap_text(RunContext& ctx, const TapText& s) {
  auto& dev = ctx.device;
  const std::uint64_t wait = s.area ? std::min<std::uint64_t>(s.timeout, 2500) : s.timeout;
  auto found = wait_for_label(dev, s.any, s.allow, wait);
  if (!found) return std::unexpected(found.error());
  std::optional<LabelMatch> match = std::move(*found);
  if (!match && s.area) {
    auto words = dev.read_region(*s.area);
    if (!words) return std::unexpected(words.error());
    auto in_area = find_label(*words, s.any, s.allow);
    if (!in_area.empty()) match = in_area.front();
  }
  if (!match) {
    if (s.optional) {
      report_step(ctx, "skip", "нет " + guillemets(first_caption(s.any)) + " — пропускаю");
      return {};
    }
    return std::unexpected("не нашёл на экране " + guillemets(first_caption(s.any)));
  }
  report_step(ctx, "tap", "нажимаю " + guillemets(match->line));
  match->y += s.dy * match->h;
  return tap_match(ctx, *match);
}

Status real_wait_text(RunContext& ctx, const WaitText& s) {
  auto& dev = ctx.device;
  const std::uint64_t deadline = dev.now_ms() + s.timeout;
  if (auto g = dev.guard(); !g) return g;
  for (;;) {
    auto words = dev.read_screen();
    if (!words) return std::unexpected(words.error());
    if (find_label_lines(*words, s.any)) return {};
    if (dev.now_ms() >= deadline) break;
    dev.sleep_ms(350);
    if (auto g = dev.guard(); !g) return g;
  }
  if (s.optional) return {};
  return std::unexpected("не дождался " + guillemets(first_caption(s.any)));
}

Status real_tap_all(RunContext& ctx, const TapAll& s) {
  auto& dev = ctx.device;
  std::uint32_t tapped = 0;
  std::vector<std::pair<float, float>> skip;
  std::optional<LabelMatch> previous;
  std::vector<std::string> previous_row;
  auto usable = [&](const Words& words) {
    std::vector<LabelMatch> out;
    for (auto& m : find_label(words, s.any, s.allow))
      if (!near_any(skip, m)) out.push_back(std::move(m));
    return out;
  };
  while (tapped < s.max) {
    if (auto g = dev.guard(); !g) return g;
    auto seen = poll_screen_until(dev, 1200, [&](const Words& w) { return !usable(w).empty(); });
    if (!seen) return std::unexpected(seen.error());
    if (!*seen) break;
    auto matches = usable(**seen);
    if (matches.empty()) break;
    const LabelMatch m = matches.front();
    auto row = sorted_unique(row_context_words(**seen, m.y - m.h, m.y + 2 * m.h, m.box()));
    if (previous && std::abs(m.x - previous->x) < 12 && std::abs(m.y - previous->y) < 12 &&
        texts_alike(previous_row, row)) {
      report_step(ctx, "info", guillemets(m.line) + " не нажимается — пропускаю");
      skip.emplace_back(m.x, m.y);
      previous.reset();
      continue;
    }
    report_step(ctx, "tap", "нажимаю " + guillemets(m.line));
    if (auto t = tap_match(ctx, m); !t) return t;
    previous = m;
    previous_row = std::move(row);
    ++tapped;
    dev.pause(700, 1400);
  }
  report_step(ctx, "info", "нажато: " + std::to_string(tapped));
  return {};
}

Status real_seek(RunContext& ctx, const Seek& s) {
  auto& dev = ctx.device;
  const auto W = dev.game_rect();
  std::uint32_t swipes = 0, recentres = 0;
  bool forward = true, reversed = false;
  std::optional<std::vector<std::string>> previous;
  const std::string first = guillemets(first_caption(s.any));
  for (;;) {
    if (auto g = dev.guard(); !g) return g;
    const std::uint64_t look = swipes == 0 ? 2500 : 1200;
    auto seen =
        poll_screen_until(dev, look, [&](const Words& w) { return find_label_fuzzy(w, s.any, s.allow).has_value(); });
    if (!seen) return std::unexpected(seen.error());
    if (*seen) {
      auto m = *find_label_fuzzy(**seen, s.any, s.allow);
      const double offset = W ? (m.x + m.w / 2.0) / *W - 0.5 : 0.0;
      if (std::abs(offset) > 0.32 && recentres < 2) {
        report_step(ctx, "info", guillemets(m.line) + " у края — сдвигаю к середине");
        const double c = std::clamp(offset, -0.4, 0.4);
        if (auto d = dev.drag(static_cast<float>(0.5 + c / 2), s.drag[1], static_cast<float>(0.5 - c / 2), s.drag[3]);
            !d)
          return d;
        ++recentres;
        dev.pause(500, 900);
        if (auto g = dev.guard(); !g) return g;
        continue;
      }
      report_step(ctx, "tap", "нажимаю " + guillemets(m.line));
      m.y += s.dy * m.h;
      return tap_match(ctx, m);
    }
    if (swipes == s.max) return std::unexpected("не нашёл на карте " + first);
    auto words = dev.read_screen();
    if (!words) return std::unexpected(words.error());
    auto signature = screen_signature(*words);
    if (previous && texts_alike(*previous, signature)) {
      if (reversed) return std::unexpected("не нашёл на карте " + first);
      reversed = true;
      forward = !forward;
    }
    previous = std::move(signature);
    report_step(ctx, "info", first + " не видно — сдвигаю карту");
    const auto& d = s.drag;
    auto moved = forward ? dev.drag(d[0], d[1], d[2], d[3]) : dev.drag(d[2], d[3], d[0], d[1]);
    if (!moved) return moved;
    dev.pause(500, 900);
    ++swipes;
  }
}

// Reads until some text shows or 1500 ms pass (then an empty screen).
std::expected<Words, std::string> read_some_text(InputDevice& dev) {
  if (auto g = dev.guard(); !g) return std::unexpected(g.error());
  const std::uint64_t deadline = dev.now_ms() + 1500;
  for (;;) {
    auto words = dev.read_screen();
    if (!words) return words;
    if (!words->empty()) return words;
    if (dev.now_ms() >= deadline) return Words{};
    dev.sleep_ms(350);
    if (auto g = dev.guard(); !g) return std::unexpected(g.error());
  }
}

Status real_home(RunContext& ctx, const HomeStep& s) {
  auto& dev = ctx.device;
  std::uint32_t escs = 0, exits = 0;
  for (;;) {
    auto words = read_some_text(dev);
    if (!words) return std::unexpected(words.error());
    std::string state = home_screen_state(*words, s);
    if (state == "other" && dev.screen_kind() == std::optional<std::string>("city")) state = "home";
    if (state == "home") {
      if (escs + exits > 0) report_step(ctx, "info", "главный экран");
      return {};
    }
    if (state == "other") {
      if (escs >= s.max) return std::unexpected("не удалось вернуться на главный экран — остановлено");
      report_step(ctx, "key", "Esc — к главному экрану");
      if (auto e = dev.press_esc(); !e) return e;
      ++escs;
    } else {
      if (exits >= 2) return std::unexpected("окно выхода из игры не закрывается — остановлено");
      auto cancel = find_label(*words, s.cancel, {});
      if (!cancel.empty()) {
        report_step(ctx, "tap", "окно выхода из игры — нажимаю " + guillemets(cancel.front().line));
        if (auto t = tap_match(ctx, cancel.front()); !t) return t;
      } else {
        report_step(ctx, "key", "окно выхода из игры — Esc");
        if (auto e = dev.press_esc(); !e) return e;
      }
      ++exits;
    }
    dev.sleep_ms(1100);
    if (auto g = dev.guard(); !g) return g;
  }
}

Status real_step(RunContext& ctx, const Step& step) {
  return std::visit(
      [&](const auto& s) -> Status {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, TapText>) {
          return real_tap_text(ctx, s);
        } else if constexpr (std::is_same_v<T, WaitText>) {
          return real_wait_text(ctx, s);
        } else if constexpr (std::is_same_v<T, TapAll>) {
          if (s.max == 0) {
            report_step(ctx, "info", "нажато: 0");
            return {};
          }
          return real_tap_all(ctx, s);
        } else if constexpr (std::is_same_v<T, TapAt>) {
          report_step(ctx, "tap", "нажимаю " + note_or_icon(s.note));
          if (auto t = ctx.device.tap_at(s.x, s.y); !t) return t;
          ++ctx.taps;
          return {};
        } else if constexpr (std::is_same_v<T, Seek>) {
          return real_seek(ctx, s);
        } else if constexpr (std::is_same_v<T, Back>) {
          report_step(ctx, "key", "Esc");
          return ctx.device.press_esc();
        } else if constexpr (std::is_same_v<T, Sleep>) {
          ctx.device.sleep_ms(s.ms);
          return {};
        } else if constexpr (std::is_same_v<T, HomeStep>) {
          return real_home(ctx, s);
        } else if constexpr (std::is_same_v<T, SpendStep>) {
          auto bought = buy_with_gems(ctx, s);
          if (!bought) return std::unexpected(bought.error());
          if (bought->kind == PurchaseOutcome::Kind::NotEnabled)
            report_step(ctx, "skip", "покупка за самоцветы выключена — пропускаю");
          return {};
        } else if constexpr (std::is_same_v<T, ArenaStep>) {
          return run_arena(ctx, s);
        } else {
          static_assert(std::is_same_v<T, PveStep>);
          return run_pve_stages(ctx, s);
        }
      },
      step);
}

// --- dry branches --------------------------------------------------------------

std::string at_pixels(const LabelMatch& m) { return " (" + fixed(m.x, 0) + ", " + fixed(m.y, 0) + ")"; }

Status dry_step(RunContext& ctx, const Step& step) {
  auto& dev = ctx.device;
  if (std::holds_alternative<Sleep>(step)) return {};
  // The large steps take their own look.
  if (const auto* spend = std::get_if<SpendStep>(&step)) {
    auto bought = buy_with_gems(ctx, *spend);
    if (!bought) return std::unexpected(bought.error());
    if (bought->kind == PurchaseOutcome::Kind::NotEnabled)
      report_step(ctx, "dry", "покупка за самоцветы выключена — пропустил бы");
    return {};
  }
  if (const auto* arena = std::get_if<ArenaStep>(&step)) return describe_arena_screen(ctx, *arena);
  if (const auto* pve = std::get_if<PveStep>(&step)) return describe_pve_screen(ctx, *pve);
  auto screen = dev.read_screen();
  if (!screen) return std::unexpected(screen.error());
  const Words& words = *screen;
  auto say = [&](const std::string& text) {
    report_step(ctx, "dry", text);
    return Status{};
  };
  return std::visit(
      [&](const auto& s) -> Status {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, TapText>) {
          auto found = find_label(words, s.any, s.allow);
          Words area_words;
          if (found.empty() && s.area) {
            auto region = dev.read_region(*s.area);
            if (!region) return std::unexpected(region.error());
            area_words = std::move(*region);
            found = find_label(area_words, s.any, s.allow);
          }
          const std::string first = guillemets(first_caption(s.any));
          if (!found.empty()) return say("нажал бы " + guillemets(found.front().line) + at_pixels(found.front()));
          if (find_label_lines(words, s.any) || find_label_lines(area_words, s.any))
            return say(first + " есть, но нажимать нельзя (запрещённое слово или цена)");
          return say("нет " + first + (s.optional ? " — пропустил бы" : " — остановился бы здесь"));
        } else if constexpr (std::is_same_v<T, WaitText>) {
          const std::string first = guillemets(first_caption(s.any));
          if (find_label_lines(words, s.any)) return say("на экране есть " + first);
          return say("нет " + first + (s.optional ? " (необязательно)" : " — остановился бы здесь"));
        } else if constexpr (std::is_same_v<T, TapAll>) {
          auto found = find_label(words, s.any, s.allow);
          const std::size_t n = std::min<std::size_t>(s.max, found.size());
          if (n == 0) return say("нет " + guillemets(first_caption(s.any)));
          std::string labels;
          for (std::size_t i = 0; i < n; ++i) labels += (i ? ", " : "") + guillemets(found[i].line);
          return say("нажал бы: " + labels);
        } else if constexpr (std::is_same_v<T, TapAt>) {
          return say("нажал бы " + note_or_icon(s.note) + " (" + fixed(s.x, 3) + ", " + fixed(s.y, 3) + ")");
        } else if constexpr (std::is_same_v<T, Seek>) {
          auto found = find_label(words, s.any, s.allow);
          if (!found.empty()) return say("нажал бы " + guillemets(found.front().line) + at_pixels(found.front()));
          return say(guillemets(first_caption(s.any)) + " не видно — сдвигал бы карту, пока не появится");
        } else if constexpr (std::is_same_v<T, Back>) {
          return say("нажал бы Esc");
        } else if constexpr (std::is_same_v<T, HomeStep>) {
          std::string state = home_screen_state(words, s);
          if (state == "other" && dev.screen_kind() == std::optional<std::string>("city")) state = "home";
          if (state == "home") return say("главный экран — ничего не нажимал бы");
          if (state == "exit") {
            auto cancel = find_label(words, s.cancel, {});
            if (!cancel.empty()) return say("окно выхода из игры — нажал бы " + guillemets(cancel.front().line));
            return say("окно выхода из игры — нажал бы Esc");
          }
          if (screen_has_money_price(words))
            return say("окно с ценой в деньгах — нажал бы Esc, ничего в нём не трогая");
          return say("не главный экран — нажал бы Esc (не больше " + std::to_string(s.max) +
                     " раз, пока не увижу город)");
        } else {
          return Status{};  // the large steps are described above
        }
      },
      step);
}

}  // namespace

Status run_steps(RunContext& ctx) {
  const auto& steps = ctx.program.steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    ctx.step_index = i;
    if (auto g = ctx.device.guard(); !g) return g;
    if (ctx.device.is_dry()) {
      if (auto d = dry_step(ctx, steps[i]); !d) return d;
      continue;
    }
    if (auto r = real_step(ctx, steps[i]); !r) return r;
    ctx.device.pause(380, 900);
  }
  return {};
}

std::expected<std::optional<Words>, std::string> poll_screen_until(InputDevice& device, std::uint64_t timeout_ms,
                                                                   const ScreenTest& test) {
  const std::uint64_t start = device.now_ms();
  if (auto g = device.guard(); !g) return std::unexpected(g.error());
  for (;;) {
    auto words = device.read_screen();
    if (!words) return std::unexpected(words.error());
    if (test(*words)) return std::optional<Words>(std::move(*words));
    if (device.now_ms() >= start + timeout_ms) return std::optional<Words>();
    device.sleep_ms(350);
    if (auto g = device.guard(); !g) return std::unexpected(g.error());
  }
}

Status tap_match(RunContext& ctx, const LabelMatch& match) {
  if (ctx.device.is_dry()) return std::unexpected("internal: tap in dry run");
  if (auto t = ctx.device.tap(match.box()); !t) return t;
  ++ctx.taps;
  return {};
}

std::string home_screen_state(const Words& words, const HomeStep& home) {
  if (find_label_lines(words, home.exit)) return "exit";
  const std::uint64_t need = std::max<std::uint64_t>(home.min, 1);
  std::uint64_t seen = 0;
  for (const auto& marker : home.markers)
    if (find_label_lines(words, std::span<const std::string>(&marker, 1))) ++seen;
  return seen >= need ? "home" : "other";
}

std::vector<std::string> screen_signature(const Words& words) {
  std::vector<std::string> out;
  for (const auto& n : normalized_word_texts(words))
    out.push_back(n.text + "@" + std::to_string(static_cast<long long>(std::llround(n.word->x / 40.0))));
  return sorted_unique(std::move(out));
}

bool texts_alike(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) return false;
  auto missing = [](const std::vector<std::string>& from, const std::vector<std::string>& in) {
    std::size_t n = 0;
    for (const auto& x : from)
      if (std::find(in.begin(), in.end(), x) == in.end()) ++n;
    return n;
  };
  const std::size_t differ = std::max(missing(a, b), missing(b, a));
  return 4 * differ < std::max(a.size(), b.size());
}

}  // namespace qz::app::automation

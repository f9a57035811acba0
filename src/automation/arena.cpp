#include "src/automation/arena.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "src/automation/interpreter.h"
#include "src/automation/options.h"
#include "src/automation/purchase.h"

namespace qz::app::automation {

namespace {

using Kind = ArenaScreen::Kind;

const std::string MONEY = "на экране цена в реальных деньгах — остановлено";
const std::string DURING = "неожиданный экран во время боя — остановлено";
const std::string SPEND_OFF = "internal: spend off in gems mode";

std::string whole(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(v));
  return buf;
}

std::uint32_t plus_one(std::uint32_t v) { return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1; }

bool json_true(const core::Json& options, std::string_view key) {
  const core::Json* v = core::find_member(options, key);
  return v && v->is_boolean() && v->get<bool>();
}

// A paid refresh: gem purchases on and "refresh_free_only" not true.
bool paid_refresh_allowed(const core::Json& options) {
  return gems_mode_on(options) && !json_true(options, "refresh_free_only");
}

std::string unexpected_screen(const Words& words) {
  return "неожиданный экран — остановлено (" + screen_summary(words, 6) + ")";
}

class ArenaRun {
 public:
  ArenaRun(RunContext& ctx, const ArenaStep& step) : ctx_(ctx), dev_(ctx.device), step_(step) {
    const std::int64_t battles = option_u64(ctx.options, "max_battles");
    max_battles_ = battles < 2 ? 1 : static_cast<std::uint32_t>(std::min<std::int64_t>(battles, UINT32_MAX));
    const std::int64_t losses = option_u64(ctx.options, "max_losses");
    max_losses_ = losses <= 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(losses, UINT32_MAX));
  }

  Status run();

 private:
  // What a branch of the loop leads to: on around the loop, or the step done.
  enum class Next { Loop, Done };
  using Step = std::expected<Next, std::string>;

  Status guard() { return dev_.guard(); }
  Step on_list(const Words& words);
  Step refresh(const Words& words);
  Step buy(const SpendStep& what, const std::string& when_off);
  Step fight(const LabelMatch& start);
  std::expected<std::optional<Outcome>, std::string> fight_to_result(std::uint64_t t0, std::uint64_t t_screen);
  void count(Outcome outcome);

  RunContext& ctx_;
  InputDevice& dev_;
  const ArenaStep& step_;
  std::uint32_t max_battles_ = 1;
  std::uint32_t max_losses_ = 0;
  std::uint32_t result_screens_ = 0;
  std::uint32_t refreshes_ = 0;
  std::uint32_t fight_taps_ = 0;
  std::optional<std::uint64_t> odd_screen_since_;
};

Status ArenaRun::run() {
  std::string suffix;
  if (gems_mode_on(ctx_.options)) suffix = ", жетоны за самоцветы — не больше " + std::to_string(ctx_.gem_budget);
  report_step(ctx_, "info", "арена: до " + std::to_string(max_battles_) + " боёв" + suffix);
  auto list = poll_screen_until(dev_, step_.screen_ms, [&](const Words& w) {
    return classify_arena_screen(w, core::Json(nullptr), step_).kind == Kind::List;
  });
  if (!list) return std::unexpected(list.error());
  if (!*list) return std::unexpected(std::string("откройте список соперников арены и запустите снова"));
  if (auto g = guard(); !g) return g;

  for (;;) {
    auto words = dev_.read_screen();
    if (!words) return std::unexpected(words.error());
    const core::Json memory = dev_.battle();
    const ArenaScreen screen = classify_arena_screen(*words, memory, step_);
    if (screen.kind == Kind::Money || screen.kind == Kind::Unrecognised) {
      if (!odd_screen_since_) odd_screen_since_ = dev_.now_ms();
      if (dev_.now_ms() - *odd_screen_since_ > step_.screen_ms)
        return std::unexpected(screen.kind == Kind::Money ? MONEY : unexpected_screen(*words));
      dev_.sleep_ms(700);
      if (auto g = guard(); !g) return g;
      continue;
    }
    odd_screen_since_.reset();
    Step next = Next::Loop;
    switch (screen.kind) {
      case Kind::Result:
        result_screens_ = plus_one(result_screens_);
        if (result_screens_ > 3) return std::unexpected(std::string("экран итогов не закрывается — остановлено"));
        if (screen.match) {
          report_step(ctx_, "tap", "закрываю итоги: «" + screen.match->line + "»");
          if (auto t = tap_match(ctx_, *screen.match); !t) return t;
          dev_.sleep_ms(1500);
        }
        break;
      case Kind::NoTokens:
        report_step(ctx_, "info", "жетоны арены закончились");
        next = buy(step_.buy_tokens, "жетоны арены закончились — остановлено (покупка за самоцветы выключена)");
        break;
      case Kind::InBattle: return std::unexpected(std::string("идёт бой, который программа не начинала — остановлено"));
      case Kind::List: next = on_list(*words); break;
      case Kind::Prep: next = fight(*screen.match); break;
      case Kind::Money:
      case Kind::Unrecognised: break;
    }
    if (!next) return std::unexpected(next.error());
    if (*next == Next::Done) return {};
    if (auto g = guard(); !g) return g;
  }
}

ArenaRun::Step ArenaRun::buy(const SpendStep& what, const std::string& when_off) {
  auto bought = buy_with_gems(ctx_, what);
  if (!bought) return std::unexpected(bought.error());
  if (bought->kind == PurchaseOutcome::Kind::NotEnabled) return std::unexpected(when_off);
  return Next::Loop;
}

ArenaRun::Step ArenaRun::on_list(const Words& words) {
  const auto& c = ctx_.counters;
  const std::string tally = "боёв " + std::to_string(c.battles) + ", побед " + std::to_string(c.wins) + ", поражений " +
                            std::to_string(c.losses);
  if (c.battles >= max_battles_) {
    report_step(ctx_, "done", "готово: " + tally);
    return Next::Done;
  }
  if (max_losses_ > 0 && c.losses >= max_losses_) {
    report_step(ctx_, "done", "стоп по поражениям (" + std::to_string(max_losses_) + "): " + tally);
    return Next::Done;
  }
  const auto fights = find_label(words, step_.fight, step_.fight);
  if (fights.empty()) return refresh(words);
  if (fight_taps_ > 2) return std::unexpected(std::string("«Бой» не открывает подготовку к бою — остановлено"));
  report_step(
      ctx_, "tap",
      "бой " + std::to_string(std::uint64_t{c.battles} + 1) + ": соперник сверху — «" + fights.front().line + "»");
  if (auto t = tap_match(ctx_, fights.front()); !t) return std::unexpected(t.error());
  fight_taps_ = plus_one(fight_taps_);
  dev_.sleep_ms(1800);
  refreshes_ = 0;
  return Next::Loop;
}

ArenaRun::Step ArenaRun::refresh(const Words& words) {
  if (refreshes_ >= step_.max_refresh)
    return std::unexpected(std::string("после обновления нет соперников с кнопкой «Бой» — остановлено"));
  const RefreshButton button = find_refresh_button(words, step_.refresh);
  switch (button.kind) {
    case RefreshButton::Kind::None:
      return std::unexpected(std::string("нет соперников с «Бой» и не вижу кнопки «Обновить» — остановлено"));
    case RefreshButton::Kind::Free: {
      report_step(ctx_, "tap", "обновляю список соперников (бесплатно): «" + button.match->line + "»");
      if (auto t = tap_match(ctx_, *button.match); !t) return std::unexpected(t.error());
      dev_.sleep_ms(1500);
      auto after = dev_.read_screen();
      if (!after) return std::unexpected(after.error());
      // The refresh opened a purchase window after all.
      if (find_label_lines(*after, step_.buy_refresh.context)) {
        if (paid_refresh_allowed(ctx_.options)) {
          if (auto b = buy(step_.buy_refresh, SPEND_OFF); !b) return b;
        } else {
          report_step(ctx_, "key", "Esc");
          if (auto e = dev_.press_esc(); !e) return std::unexpected(e.error());
          return std::unexpected(std::string("обновление оказалось платным — остановлено"));
        }
      }
      break;
    }
    case RefreshButton::Kind::Priced:
      if (!paid_refresh_allowed(ctx_.options))
        return std::unexpected(
            std::string("соперники закончились, а бесплатное обновление ещё не готово — остановлено"));
      if (auto b = check_gem_budget(ctx_.gem_budget, ctx_.budget_spent, 1); !b) return std::unexpected(b.error());
      report_step(ctx_, "tap", "обновляю список за самоцветы: «" + button.match->line + "»");
      if (auto t = tap_match(ctx_, *button.match); !t) return std::unexpected(t.error());
      dev_.sleep_ms(1200);
      if (auto b = buy(step_.buy_refresh, SPEND_OFF); !b) return b;
      break;
  }
  refreshes_ = plus_one(refreshes_);
  return Next::Loop;
}

ArenaRun::Step ArenaRun::fight(const LabelMatch& start) {
  report_step(ctx_, "tap", "начинаю бой: «" + start.line + "»");
  if (auto t = tap_match(ctx_, start); !t) return std::unexpected(t.error());
  dev_.sleep_ms(1500);
  const std::uint64_t t0 = dev_.now_ms();
  if (auto g = guard(); !g) return std::unexpected(g.error());

  bool by_memory = false;
  for (;;) {
    if (dev_.now_ms() - t0 > step_.start_ms) return std::unexpected(std::string("бой не начался — остановлено"));
    const core::Json memory = dev_.battle();
    if (battle_unfinished(memory)) {
      by_memory = true;
      break;
    }
    auto words = dev_.read_screen();
    if (!words) return std::unexpected(words.error());
    const Kind kind = classify_arena_screen(*words, memory, step_).kind;
    if (kind == Kind::Money) return std::unexpected(MONEY);
    if (kind == Kind::NoTokens) {
      // No fight took place: the loop buys tokens or stops.
      fight_taps_ = 0;
      return Next::Loop;
    }
    if (kind == Kind::InBattle) break;
    dev_.sleep_ms(700);
    if (auto g = guard(); !g) return std::unexpected(g.error());
  }
  report_step(ctx_, "battle", by_memory ? "бой начался" : "бой начался (по экрану: память боя не читается)");
  if (auto a = ensure_auto_battle(ctx_, step_.auto_, dev_.battle()); !a) return std::unexpected(a.error());
  const std::uint64_t t_screen = dev_.now_ms();
  if (auto g = guard(); !g) return std::unexpected(g.error());
  auto outcome = fight_to_result(t0, t_screen);
  if (!outcome) return std::unexpected(outcome.error());
  count(outcome->value_or(Outcome::Undecided));
  return Next::Loop;
}

// From the fight's start to the list: the fight's outcome.
std::expected<std::optional<Outcome>, std::string> ArenaRun::fight_to_result(std::uint64_t t0, std::uint64_t t_screen) {
  std::uint32_t next_taps = 0;
  const std::uint64_t max_next = std::uint64_t{step_.rounds} * 2 + 2;
  for (;;) {
    // The fight, until a result screen (or the list after a finish seen in memory).
    Outcome from_memory = Outcome::Undecided;
    bool finish_seen = false;
    Outcome outcome = Outcome::Undecided;
    bool on_result = false;
    while (!on_result) {
      if (dev_.now_ms() - t0 > step_.battle_ms)
        return std::unexpected("бой идёт дольше " + std::to_string(step_.battle_ms / 60000) +
                               " мин — остановлено (включено ли «Авто»?)");
      const core::Json memory = dev_.battle();
      if (battle_unfinished(memory)) {
        if (finish_seen) {
          report_step(ctx_, "battle", "следующий раунд");
          if (auto a = ensure_auto_battle(ctx_, step_.auto_, memory); !a) return std::unexpected(a.error());
          finish_seen = false;
        }
        if (dev_.now_ms() - t_screen < 10000) {
          dev_.sleep_ms(1500);
          if (auto g = guard(); !g) return std::unexpected(g.error());
          continue;
        }
      } else if (battle_finished(memory) && !finish_seen) {
        if (const Outcome o = battle_outcome(memory); o != Outcome::Undecided) from_memory = o;
        const core::Json* cause = core::find_member(memory, "finish_cause");
        report_step(
            ctx_, "battle",
            "бой окончен (" + (cause && cause->is_string() ? cause->get<std::string>() : std::string("?")) + ")");
        finish_seen = true;
      }
      auto words = dev_.read_screen();
      if (!words) return std::unexpected(words.error());
      t_screen = dev_.now_ms();
      const ArenaScreen screen = classify_arena_screen(*words, memory, step_);
      switch (screen.kind) {
        case Kind::Money: return std::unexpected(MONEY);
        case Kind::NoTokens:
        case Kind::Prep: return std::unexpected(DURING);
        case Kind::List:
          if (!finish_seen) return std::unexpected(DURING);
          return from_memory;
        case Kind::Result:
          outcome = screen.outcome != Outcome::Undecided ? screen.outcome : from_memory;
          on_result = true;
          break;
        case Kind::InBattle:
        case Kind::Unrecognised:
          dev_.sleep_ms(memory.is_null() ? 3000 : 1500);
          if (auto g = guard(); !g) return std::unexpected(g.error());
          break;
      }
    }

    // The result screen: its next buttons until the list (or another round).
    bool next_round = false;
    while (!next_round) {
      if (next_taps >= max_next)
        return std::unexpected(std::string("не получается уйти с экрана итогов — остановлено"));
      auto found = wait_for_label(dev_, step_.next, step_.next, 3000);
      if (!found) return std::unexpected(found.error());
      if (!*found) return std::unexpected(std::string("на экране итогов нет кнопки «Продолжить» — остановлено"));
      report_step(ctx_, "tap", "нажимаю «" + (*found)->line + "»");
      if (auto t = tap_match(ctx_, **found); !t) return std::unexpected(t.error());
      dev_.sleep_ms(1500);
      const std::uint64_t t1 = dev_.now_ms();
      if (auto g = guard(); !g) return std::unexpected(g.error());
      ++next_taps;
      for (bool known = false; !known;) {
        auto words = dev_.read_screen();
        if (!words) return std::unexpected(words.error());
        const core::Json memory = dev_.battle();
        const ArenaScreen screen = classify_arena_screen(*words, memory, step_);
        switch (screen.kind) {
          case Kind::Unrecognised:
            if (dev_.now_ms() >= t1 + step_.screen_ms) return std::unexpected(unexpected_screen(*words));
            dev_.sleep_ms(600);
            if (auto g = guard(); !g) return std::unexpected(g.error());
            break;
          case Kind::Money: return std::unexpected(MONEY);
          case Kind::Result:
            if (screen.outcome != Outcome::Undecided) outcome = screen.outcome;
            known = true;
            break;
          case Kind::List: return outcome;
          case Kind::InBattle:
            if (auto a = ensure_auto_battle(ctx_, step_.auto_, memory); !a) return std::unexpected(a.error());
            t_screen = dev_.now_ms();
            if (auto g = guard(); !g) return std::unexpected(g.error());
            known = true;
            next_round = true;
            break;
          case Kind::NoTokens:
          case Kind::Prep: return std::unexpected(std::string("неожиданный экран после итогов боя — остановлено"));
        }
      }
    }
  }
}

void ArenaRun::count(Outcome outcome) {
  auto& c = ctx_.counters;
  c.battles = plus_one(c.battles);
  std::string text = "итог не распознан";
  if (outcome == Outcome::Win) {
    c.wins = plus_one(c.wins);
    text = "победа";
  } else if (outcome == Outcome::Loss) {
    c.losses = plus_one(c.losses);
    text = "поражение";
  }
  report_step(ctx_, "result", "бой " + std::to_string(c.battles) + ": " + text);
  fight_taps_ = 0;
}

}  // namespace

ArenaScreen classify_arena_screen(const Words& words, const core::Json& memory, const ArenaStep& step) {
  ArenaScreen out;
  if (screen_has_money_price(words)) {
    out.kind = Kind::Money;
    return out;
  }
  if (find_label_lines(words, step.no_tokens)) {
    out.kind = Kind::NoTokens;
    return out;
  }
  const bool win = find_label_lines(words, step.win);
  const bool loss = find_label_lines(words, step.loss);
  if (win || loss) {
    if (auto next = find_label(words, step.next, step.next); !next.empty()) {
      out.kind = Kind::Result;
      out.outcome = win && !loss ? Outcome::Win : loss && !win ? Outcome::Loss : Outcome::Undecided;
      out.match = next.front();
      return out;
    }
  }
  if (auto start = find_label(words, step.start, step.start); !start.empty()) {
    out.kind = Kind::Prep;
    out.match = start.front();
    return out;
  }
  if (find_label_lines(words, step.list)) {
    out.kind = Kind::List;
    return out;
  }
  if (battle_unfinished(memory) || find_label_lines(words, step.battle)) {
    out.kind = Kind::InBattle;
    return out;
  }
  return out;
}

RefreshButton find_refresh_button(const Words& words, const Captions& refresh) {
  const auto matches = find_label(words, refresh, {});
  if (matches.empty()) return {};
  const LabelMatch& b = matches.front();
  const float bcx = b.x + 0.5f * b.w, bcy = b.y + 0.5f * b.h;
  bool priced = false;
  for (const auto& w : words) {
    const bool inside = w.x >= b.x - 1 && w.x + w.w <= b.x + b.w + 1 && std::abs(w.y - b.y) < 0.5f * b.h;
    if (inside) continue;
    const bool same_line = w.line == b.line && std::abs(w.y - b.y) < b.h;
    const bool near = std::abs(w.x + 0.5f * w.w - bcx) <= 1.2f * b.w && std::abs(w.y + 0.5f * w.h - bcy) <= 2.5f * b.h;
    if ((same_line || near) && std::any_of(w.text.begin(), w.text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      priced = true;
      break;
    }
  }
  return RefreshButton{priced ? RefreshButton::Kind::Priced : RefreshButton::Kind::Free, b};
}

Status run_arena(RunContext& ctx, const ArenaStep& step) { return ArenaRun(ctx, step).run(); }

Status describe_arena_screen(RunContext& ctx, const ArenaStep& step) {
  auto& dev = ctx.device;
  auto words = dev.read_screen();
  if (!words) return std::unexpected(words.error());
  const core::Json memory = dev.battle();
  auto say = [&](const std::string& text) { report_step(ctx, "dry", text); };

  if (memory.is_null()) {
    say("память боя: боя нет или он не читается (без чтения «Авто» не проверить)");
  } else {
    const core::Json* kind = memory.is_object() ? core::find_member(memory, "kind") : nullptr;
    const core::Json* on = memory.is_object() ? core::find_member(memory, "auto") : nullptr;
    say(std::string("память боя: ") + (battle_unfinished(memory) ? "идёт бой" : "бой окончен") + " (" +
        (kind && kind->is_string() ? kind->get<std::string>() : std::string("?")) + "), авто " +
        (on ? core::write_compact(*on) : std::string("?")));
  }

  const ArenaScreen screen = classify_arena_screen(*words, memory, step);
  switch (screen.kind) {
    case Kind::Money: say("на экране цена в реальных деньгах — остановился бы, ничего не нажимая"); break;
    case Kind::NoTokens: {
      say("экран: жетоны закончились");
      auto bought = buy_with_gems(ctx, step.buy_tokens);
      if (!bought)
        say("остановился бы: " + bought.error());
      else if (bought->kind == PurchaseOutcome::Kind::NotEnabled)
        say("остановился бы: покупка за самоцветы выключена");
      break;
    }
    case Kind::Result: {
      const char* outcome = screen.outcome == Outcome::Win    ? "победа"
                            : screen.outcome == Outcome::Loss ? "поражение"
                                                              : "не распознано";
      say(std::string("экран: итоги боя (") + outcome + "); нажал бы «" + screen.match->line + "»");
      break;
    }
    case Kind::Prep: say("экран: подготовка к бою; нажал бы «" + screen.match->line + "»"); break;
    case Kind::List: {
      const auto fights = find_label(*words, step.fight, step.fight);
      say("экран: список соперников; кнопок «" + first_of(step.fight) + "»: " + std::to_string(fights.size()));
      if (!fights.empty()) {
        say("выбрал бы верхнего соперника: «" + fights.front().line + "» (" + whole(fights.front().x) + ", " +
            whole(fights.front().y) + ")");
        break;
      }
      const RefreshButton button = find_refresh_button(*words, step.refresh);
      switch (button.kind) {
        case RefreshButton::Kind::None: say("остановился бы: нет ни «Бой», ни «Обновить»"); break;
        case RefreshButton::Kind::Free: say("нажал бы «" + button.match->line + "» (бесплатное обновление)"); break;
        case RefreshButton::Kind::Priced:
          if (paid_refresh_allowed(ctx.options))
            say("обновил бы за самоцветы «" + button.match->line + "» (цену покажет окно)");
          else
            say("остановился бы: «" + button.match->line + "» с таймером или ценой — не бесплатно");
          break;
      }
      break;
    }
    case Kind::InBattle: {
      std::string state = "не проверить (нет памяти боя)";
      const core::Json* on = memory.is_object() ? core::find_member(memory, "auto") : nullptr;
      if (battle_unfinished(memory) && on && on->is_boolean() && on->get<bool>()) {
        state = "включено";
      } else if (on && on->is_boolean() && !on->get<bool>()) {
        const auto button = find_label(*words, step.auto_, step.auto_);
        state = button.empty() ? "выключено, кнопку не вижу — остановился бы"
                               : "выключено — нажал бы «" + button.front().line + "»";
      }
      say("экран: идёт бой; «Авто»: " + state);
      break;
    }
    case Kind::Unrecognised: say("экран не узнан — остановился бы. На экране: " + screen_summary(*words, 14)); break;
  }
  return {};
}

}  // namespace qz::app::automation

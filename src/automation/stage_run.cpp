#include "src/automation/stage_run.h"

#include <algorithm>
#include <limits>

#include "src/automation/interpreter.h"
#include "src/automation/stage_list.h"
#include "src/screen/ocr.h"

namespace qz::app::automation {

namespace {

const std::string MONEY = "на экране цена в реальных деньгах — остановлено";
const std::string DURING = "неожиданный экран во время боя — остановлено";

using Kind = PveScreen::Kind;

const core::Json* member(const core::Json& object, std::string_view key) {
  return object.is_object() ? core::find_member(object, key) : nullptr;
}

std::string ascii_lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The stage id of the memory: a whole number from 0 up; none otherwise.
std::optional<std::uint64_t> memory_stage(const core::Json& memory) {
  const core::Json* v = member(memory, "stage");
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

std::uint32_t plus_one(std::uint32_t v) { return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1; }

// The state of one pve step between its phases.
class StageRun {
 public:
  StageRun(RunContext& ctx, const PveStep& step) : ctx_(ctx), dev_(ctx.device), step_(step) {}

  Status run();

 private:
  // A finished line: the step ends without error.
  struct Ended {};
  using Phase = std::expected<std::optional<Ended>, std::string>;

  void end(std::string reason, const std::string& text) {
    ctx_.finish_reason = std::move(reason);
    report_step(ctx_, "done", text);
  }
  Phase end_no_resource() {
    end("no_resource", "не хватает энергии или ключей — строка закончена");
    return Ended{};
  }
  // The gate of the resource's reserve on an amount read now.
  bool gate_holds(std::optional<std::int64_t> amount) {
    if (!step_.resource || !amount) return false;
    bool stop = *amount <= step_.reserve;
    if (!stop && cost_) {
      std::int64_t left = 0;
      // An amount so far off that the difference overflows is no reading.
      if (!__builtin_sub_overflow(*amount, *cost_, &left)) stop = left < step_.reserve;
    }
    if (stop)
      end("resource", "по памяти осталось " + std::to_string(*amount) + ", запас " + std::to_string(step_.reserve) +
                          " — строка закончена");
    return stop;
  }
  std::optional<std::int64_t> amount() {
    if (!step_.resource) return std::nullopt;
    return read_resource_amount(dev_, *step_.resource);
  }

  Phase start();
  Phase prepare();
  Phase wait_for_start();
  std::expected<Outcome, std::string> wait_for_result();
  Phase after_battle(Outcome outcome, std::optional<std::int64_t> before);
  Phase replay();

  RunContext& ctx_;
  InputDevice& dev_;
  const PveStep& step_;
  std::uint32_t limit_ = 1;
  bool expect_prep_ = true;
  std::optional<std::uint64_t> stage_id_;
  std::uint64_t start_wait_at_ = 0;
  std::optional<std::int64_t> cost_;
  std::uint32_t wins_row_ = 0;
  std::uint32_t losses_row_ = 0;
};

#define QZ_PHASE(expr)                                   \
  do {                                                   \
    auto phase_ = (expr);                                \
    if (!phase_) return std::unexpected(phase_.error()); \
    if (*phase_) return {};                              \
  } while (0)

Status StageRun::run() {
  limit_ = step_.max_battles == 0 ? 1 : step_.max_battles;
  const std::string label = step_.pick.empty() ? "открытый этап" : step_.pick.front();
  report_step(ctx_, "info", "бои: «" + label + "», до " + std::to_string(limit_));
  QZ_PHASE(start());
  for (;;) {
    const auto before = amount();
    if (gate_holds(before)) return {};
    if (expect_prep_) QZ_PHASE(prepare());
    QZ_PHASE(wait_for_start());
    if (auto a = ensure_auto_battle(ctx_, step_.auto_, dev_.battle()); !a) return a;
    auto outcome = wait_for_result();
    if (!outcome) return std::unexpected(outcome.error());
    QZ_PHASE(after_battle(*outcome, before));
    QZ_PHASE(replay());
  }
}

StageRun::Phase StageRun::start() {
  const std::uint64_t t = dev_.now_ms();
  if (auto g = dev_.guard(); !g) return std::unexpected(g.error());
  for (;;) {
    auto words = dev_.read_screen();
    if (!words) return std::unexpected(words.error());
    const auto screen = classify_pve_screen(*words, dev_.battle(), step_);
    switch (screen.kind) {
      case Kind::Unrecognised:
        if (dev_.now_ms() >= t + step_.screen_ms)
          return std::unexpected("неожиданный экран — остановлено (" + screen_summary(*words, 6) + ")");
        dev_.sleep_ms(600);
        if (auto g = dev_.guard(); !g) return std::unexpected(g.error());
        continue;
      case Kind::Money: return std::unexpected(MONEY);
      case Kind::NoResource: return end_no_resource();
      case Kind::Result:
        return std::unexpected(
            std::string("открыт экран итогов чужого боя — откройте список этапов и запустите снова"));
      case Kind::InBattle: return std::unexpected(std::string("идёт бой, который программа не начинала — остановлено"));
      case Kind::StageList:
        if (auto c = choose_stage(ctx_, step_, std::move(*words)); !c) return std::unexpected(c.error());
        return std::nullopt;
      case Kind::Prep: return std::nullopt;
    }
  }
}

StageRun::Phase StageRun::prepare() {
  const std::uint64_t t = dev_.now_ms();
  if (auto g = dev_.guard(); !g) return std::unexpected(g.error());
  for (;;) {
    auto words = dev_.read_screen();
    if (!words) return std::unexpected(words.error());
    const auto screen = classify_pve_screen(*words, dev_.battle(), step_);
    if (screen.kind == Kind::Money) return std::unexpected(MONEY);
    if (screen.kind == Kind::NoResource) return end_no_resource();
    if (screen.kind == Kind::Prep) {
      report_step(ctx_, "tap",
                  "начинаю бой " + std::to_string(std::uint64_t{ctx_.counters.battles} + 1) + ": «" +
                      screen.button->line + "»");
      if (auto tap = tap_match(ctx_, *screen.button); !tap) return std::unexpected(tap.error());
      dev_.sleep_ms(1500);
      return std::nullopt;
    }
    if (dev_.now_ms() >= t + step_.screen_ms)
      return std::unexpected("не дождался экрана подготовки к бою (" + screen_summary(*words, 6) + ") — остановлено");
    dev_.sleep_ms(700);
    if (auto g = dev_.guard(); !g) return std::unexpected(g.error());
  }
}

StageRun::Phase StageRun::wait_for_start() {
  stage_id_.reset();
  start_wait_at_ = dev_.now_ms();
  if (auto g = dev_.guard(); !g) return std::unexpected(g.error());
  for (;;) {
    if (dev_.now_ms() - start_wait_at_ > step_.start_ms)
      return std::unexpected(std::string("бой не начался — остановлено"));
    const core::Json memory = dev_.battle();
    if (battle_unfinished(memory)) {
      stage_id_ = memory_stage(memory);
      return std::nullopt;
    }
    auto words = dev_.read_screen();
    if (!words) return std::unexpected(words.error());
    const auto screen = classify_pve_screen(*words, memory, step_);
    if (screen.kind == Kind::Money) return std::unexpected(MONEY);
    if (screen.kind == Kind::NoResource) return end_no_resource();
    if (screen.kind == Kind::InBattle) return std::nullopt;
    dev_.sleep_ms(700);
    if (auto g = dev_.guard(); !g) return std::unexpected(g.error());
  }
}

std::expected<Outcome, std::string> StageRun::wait_for_result() {
  Outcome from_memory = Outcome::Undecided;
  std::optional<std::uint64_t> screen_read_at;
  if (auto g = dev_.guard(); !g) return std::unexpected(g.error());
  for (;;) {
    if (dev_.now_ms() - start_wait_at_ > step_.battle_ms)
      return std::unexpected("бой идёт дольше " + std::to_string(step_.battle_ms / 60000) +
                             " мин — остановлено (включено ли «Авто»?)");
    const core::Json memory = dev_.battle();
    if (!stage_id_) stage_id_ = memory_stage(memory);
    if (battle_finished(memory)) {
      if (const Outcome o = battle_outcome(memory); o != Outcome::Undecided) from_memory = o;
    }
    if (battle_unfinished(memory) && screen_read_at && dev_.now_ms() - *screen_read_at < 10000) {
      dev_.sleep_ms(1500);
      if (auto g = dev_.guard(); !g) return std::unexpected(g.error());
      continue;
    }
    auto words = dev_.read_screen();
    if (!words) return std::unexpected(words.error());
    screen_read_at = dev_.now_ms();
    const auto screen = classify_pve_screen(*words, memory, step_);
    switch (screen.kind) {
      case Kind::Money: return std::unexpected(MONEY);
      case Kind::NoResource:
      case Kind::Prep:
      case Kind::StageList: return std::unexpected(DURING);
      case Kind::Result: return screen.outcome != Outcome::Undecided ? screen.outcome : from_memory;
      case Kind::InBattle:
      case Kind::Unrecognised:
        dev_.sleep_ms(memory.is_null() ? 3000 : 1500);
        if (auto g = dev_.guard(); !g) return std::unexpected(g.error());
        continue;
    }
  }
}

StageRun::Phase StageRun::after_battle(Outcome outcome, std::optional<std::int64_t> before) {
  auto& c = ctx_.counters;
  c.battles = plus_one(c.battles);
  ctx_.battle_stages.push_back(stage_id_.value_or(0));
  std::string text;
  switch (outcome) {
    case Outcome::Win:
      ctx_.battle_outcomes.push_back(1);
      c.wins = plus_one(c.wins);
      wins_row_ = plus_one(wins_row_);
      losses_row_ = 0;
      text = "победа";
      break;
    case Outcome::Loss:
      ctx_.battle_outcomes.push_back(0);
      c.losses = plus_one(c.losses);
      losses_row_ = plus_one(losses_row_);
      wins_row_ = 0;
      text = "поражение";
      break;
    case Outcome::Undecided:
      ctx_.battle_outcomes.push_back(255);
      text = "итог без победы/поражения";
      break;
  }
  report_step(ctx_, "result", "бой " + std::to_string(c.battles) + ": " + text);

  if (stage_id_ && *stage_id_ >= 10000 && !step_.regions.empty()) {
    const std::uint64_t id = *stage_id_;
    const auto region = static_cast<std::int64_t>(std::min<std::uint64_t>(id / 10000, INT64_MAX));
    const auto difficulty = static_cast<std::int64_t>((id / 1000) % 10);
    const auto number = id % 1000;
    const bool ok = std::find(step_.regions.begin(), step_.regions.end(), region) != step_.regions.end() &&
                    (!step_.code || *step_.code == difficulty) && (step_.floor == 0 || step_.floor == number);
    if (!ok) {
      end("stage", "в памяти другой этап (" + std::to_string(id) + ") — остановлено после первого боя");
      return Ended{};
    }
  }

  const auto after = amount();
  if (before && after && *after < *before) {
    std::int64_t fall = 0;
    if (!__builtin_sub_overflow(*before, *after, &fall)) cost_ = std::max(cost_.value_or(0), fall);
  }

  if (c.battles >= limit_) {
    end("max", "готово: боёв " + std::to_string(c.battles) + ", побед " + std::to_string(c.wins) + ", поражений " +
                   std::to_string(c.losses));
    return Ended{};
  }
  if (step_.stop_losses != 0 && losses_row_ >= step_.stop_losses) {
    end("losses", "поражений подряд: " + std::to_string(losses_row_));
    return Ended{};
  }
  if (step_.stop_wins != 0 && wins_row_ >= step_.stop_wins) {
    end("wins", "побед подряд: " + std::to_string(wins_row_));
    return Ended{};
  }
  if (gate_holds(after)) return Ended{};
  return std::nullopt;
}

StageRun::Phase StageRun::replay() {
  auto found = wait_for_label(dev_, step_.replay, step_.replay, 4000);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(std::string("на экране итогов нет кнопки «Повтор» — остановлено"));
  report_step(ctx_, "tap", "повтор: «" + (*found)->line + "»");
  if (auto t = tap_match(ctx_, **found); !t) return std::unexpected(t.error());
  dev_.sleep_ms(1500);
  const std::uint64_t t = dev_.now_ms();
  if (auto g = dev_.guard(); !g) return std::unexpected(g.error());
  for (;;) {
    const core::Json memory = dev_.battle();
    if (battle_unfinished(memory)) {
      expect_prep_ = false;
      return std::nullopt;
    }
    auto words = dev_.read_screen();
    if (!words) return std::unexpected(words.error());
    const auto screen = classify_pve_screen(*words, memory, step_);
    if (screen.kind == Kind::Money) return std::unexpected(MONEY);
    if (screen.kind == Kind::NoResource) return end_no_resource();
    if (screen.kind == Kind::Prep || screen.kind == Kind::InBattle) {
      expect_prep_ = screen.kind == Kind::Prep;
      return std::nullopt;
    }
    if (dev_.now_ms() - t > step_.start_ms)
      return std::unexpected(std::string("после «Повтор» бой не начался — остановлено"));
    dev_.sleep_ms(700);
    if (auto g = dev_.guard(); !g) return std::unexpected(g.error());
  }
}

#undef QZ_PHASE

std::string outcome_words(Outcome o) {
  switch (o) {
    case Outcome::Win: return "победа";
    case Outcome::Loss: return "поражение";
    case Outcome::Undecided: break;
  }
  return "без победы/поражения";
}

}  // namespace

bool battle_finished(const core::Json& memory) {
  const core::Json* f = member(memory, "finished");
  return f && f->is_boolean() && f->get<bool>();
}

bool battle_unfinished(const core::Json& memory) {
  const core::Json* f = member(memory, "finished");
  return f && f->is_boolean() && !f->get<bool>();
}

Outcome battle_outcome(const core::Json& memory) {
  if (!memory.is_object()) return Outcome::Undecided;
  if (const core::Json* r = member(memory, "result"); r && r->is_string()) {
    if (r->get<std::string>() == "win") return Outcome::Win;
    if (r->get<std::string>() == "loss") return Outcome::Loss;
  }
  const core::Json* cause = member(memory, "finish_cause");
  if (!cause || !cause->is_string()) return Outcome::Undecided;
  const std::string c = ascii_lower(cause->get<std::string>());
  if (c == "team_defeated") return Outcome::Undecided;
  auto has = [&](std::string_view w) { return c.find(w) != std::string::npos; };
  if (has("win") || has("victory")) return Outcome::Win;
  if (has("lose") || has("loss") || has("defeat")) return Outcome::Loss;
  return Outcome::Undecided;
}

std::string screen_summary(const Words& words, std::size_t lines) {
  std::string out;
  std::size_t n = 0;
  for (const auto& line : screen::group_ocr_lines(words)) {
    if (n == lines) break;
    if (line.empty()) continue;
    if (n++) out += " | ";
    out += line.front()->line;
  }
  return out;
}

std::optional<std::int64_t> read_resource_amount(InputDevice& device, const std::string& resource) {
  const core::Json state = device.game_state();
  const core::Json* resources = member(state, "resources");
  if (!resources || !resources->is_object() || core::find_member(*resources, "error")) return std::nullopt;
  const core::Json* v = core::find_member(*resources, resource);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

Status ensure_auto_battle(RunContext& ctx, const Captions& auto_captions, const core::Json& memory) {
  auto& dev = ctx.device;
  const core::Json* on = member(memory, "auto");
  if (!battle_unfinished(memory) || !on || !on->is_boolean()) {
    report_step(ctx, "info", "не могу проверить «Авто» — оно должно быть включено заранее");
    return {};
  }
  if (on->get<bool>()) return {};
  auto found = wait_for_label(dev, auto_captions, auto_captions, 3000);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(std::string("«Авто» выключено, а кнопку не нашёл — остановлено"));
  report_step(ctx, "tap", "включаю «" + (*found)->line + "»");
  if (auto t = tap_match(ctx, **found); !t) return t;
  const std::uint64_t tapped = dev.now_ms();
  dev.sleep_ms(600);
  if (auto g = dev.guard(); !g) return g;
  for (;;) {
    const core::Json now = dev.battle();
    const core::Json* a = member(now, "auto");
    if (battle_finished(now) || (battle_unfinished(now) && a && a->is_boolean() && a->get<bool>())) return {};
    if (dev.now_ms() - tapped > 5000) return std::unexpected(std::string("«Авто» не включилось — остановлено"));
    dev.sleep_ms(600);
    if (auto g = dev.guard(); !g) return g;
  }
}

PveScreen classify_pve_screen(const Words& words, const core::Json& memory, const PveStep& step) {
  PveScreen out;
  if (screen_has_money_price(words)) {
    out.kind = Kind::Money;
    return out;
  }
  if (find_label_lines(words, step.no_resource)) {
    out.kind = Kind::NoResource;
    return out;
  }
  if (!find_label(words, step.replay, step.replay).empty()) {
    const bool win = find_label_lines(words, step.win);
    const bool loss = find_label_lines(words, step.loss);
    if (win || loss || find_label_lines(words, step.done) || battle_finished(memory)) {
      out.kind = Kind::Result;
      out.outcome = win && !loss ? Outcome::Win : loss && !win ? Outcome::Loss : Outcome::Undecided;
      return out;
    }
  }
  if (find_label_lines(words, step.list_strong)) {
    out.kind = Kind::StageList;
    return out;
  }
  if (auto start = find_label(words, step.start, step.start); !start.empty()) {
    out.kind = Kind::Prep;
    out.button = start.front();
    return out;
  }
  if (find_label_lines(words, step.list)) {
    out.kind = Kind::StageList;
    return out;
  }
  if (battle_unfinished(memory) || find_label_lines(words, step.battle)) {
    out.kind = Kind::InBattle;
    return out;
  }
  return out;
}

Status run_pve_stages(RunContext& ctx, const PveStep& step) { return StageRun(ctx, step).run(); }

Status describe_pve_screen(RunContext& ctx, const PveStep& step) {
  auto& dev = ctx.device;
  auto words = dev.read_screen();
  if (!words) return std::unexpected(words.error());
  const core::Json memory = dev.battle();
  auto say = [&](const std::string& text) { report_step(ctx, "dry", text); };
  if (step.resource) {
    if (const auto amount = read_resource_amount(dev, *step.resource))
      say("по памяти " + *step.resource + " = " + std::to_string(*amount) + ", запас " + std::to_string(step.reserve) +
          " — боёв хватит: " + (*amount > step.reserve ? "да" : "нет"));
    else
      say(*step.resource + ": память не читается — остановился бы по окну игры «не хватает»");
  }
  const auto screen = classify_pve_screen(*words, memory, step);
  switch (screen.kind) {
    case Kind::Money: say("на экране цена в реальных деньгах — остановился бы, ничего не нажимая"); break;
    case Kind::NoResource: say("экран: не хватает энергии или ключей — закончил бы строку, ничего не нажимая"); break;
    case Kind::Result: {
      const auto replay = find_label(*words, step.replay, step.replay);
      say("экран: итоги боя (" + outcome_words(screen.outcome) + "); для следующего боя нажал бы «" +
          (replay.empty() ? std::string() : replay.front().line) + "»");
      break;
    }
    case Kind::Prep:
      say("экран: подготовка к бою; нажал бы «" + screen.button->line + "», после боя — «" + first_of(step.replay) +
          "»");
      break;
    case Kind::InBattle: say("экран: идёт бой — ждал бы итогов"); break;
    case Kind::Unrecognised: say("экран не узнан — остановился бы. На экране: " + screen_summary(*words, 14)); break;
    case Kind::StageList:
      if (auto tab = describe_difficulty(*words, step)) say(*tab);
      say(describe_stage(*words, step));
      break;
  }
  return {};
}

}  // namespace qz::app::automation

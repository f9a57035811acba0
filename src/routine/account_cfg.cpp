#include "src/routine/account_cfg.h"

#include <array>

#include "src/routine/files.h"

namespace qz::app::routine {

using detail::Fault;
using detail::Field;
using detail::Shape;

namespace {

constexpr std::uint64_t WINDOWS_DONE_KEEP_MS = 259'200'000;
using detail::read_mode;

std::optional<Fault> read_line(const Json& v, LineCfg& l) {
  l = LineCfg{};
  const Field fields[] = {
      {"id", false, detail::text(l.id)},
      {"kind", false, detail::text(l.kind)},
      {"target", false, detail::opt_text(l.target)},
      {"difficulty", false, detail::opt_text(l.difficulty)},
      {"on", false, detail::boolean(l.on)},
      {"mode", false, [&l](const Json& x) { return read_mode(x, l.mode); }},
      {"stage", false, detail::u32(l.stage)},
      {"max_battles", false, detail::u32(l.max_battles)},
      {"max_defeats", false, detail::u32(l.max_defeats)},
      {"down_after", false, detail::u32(l.down_after)},
      {"up_after", false, detail::u32(l.up_after)},
      {"reserve", false, detail::u32(l.reserve)},
      {"gems", false, detail::u32(l.gems)},
      {"start_h", false, detail::u8_opt(l.start_h)},
  };
  return detail::read_record(v, fields, "struct LineCfg");
}

std::optional<Fault> read_task_cfg(const Json& v, TaskCfg& t) {
  t = TaskCfg{};
  const Field fields[] = {
      {"on", false, detail::opt_boolean(t.on)},
      {"opts", false,
       [&t](const Json& x) -> std::optional<Fault> {
         if (!x.is_object()) return Fault{detail::invalid_type(x, "a map"), {}};
         t.opts = x;
         return std::nullopt;
       }},
  };
  return detail::read_record(v, fields, "struct TaskCfg");
}

std::optional<Fault> read_task_day(const Json& v, TaskDay& d) {
  d = TaskDay{};
  const Field fields[] = {
      {"runs", false, detail::u32(d.runs)},         {"count", false, detail::i64(d.count)},
      {"verified", false, detail::u32(d.verified)}, {"unverified", false, detail::u32(d.unverified)},
      {"fails", false, detail::u32(d.fails)},       {"off", false, detail::boolean(d.off)},
      {"battles", false, detail::u32(d.battles)},   {"wins", false, detail::u32(d.wins)},
      {"losses", false, detail::u32(d.losses)},     {"last_t", false, detail::u64(d.last_t)},
      {"note", false, detail::text(d.note)},
  };
  return detail::read_record(v, fields, "struct TaskDay");
}

std::optional<Fault> read_line_day(const Json& v, LineDay& d) {
  d = LineDay{};
  const Field fields[] = {
      {"battles", false, detail::u32(d.battles)},
      {"wins", false, detail::u32(d.wins)},
      {"losses", false, detail::u32(d.losses)},
      {"loss_row", false, detail::u32(d.loss_row)},
      {"down_row", false, detail::u32(d.down_row)},
      {"win_row", false, detail::u32(d.win_row)},
      {"stage", false, detail::u32(d.stage)},
      {"top", false, detail::u32(d.top)},
      {"done", false, detail::boolean(d.done)},
      {"why", false, detail::text(d.why)},
      {"spent", false, detail::i64(d.spent)},
      {"gems", false, detail::u32(d.gems)},
      {"runs", false, detail::u32(d.runs)},
      {"fails", false, detail::u32(d.fails)},
      {"ms", false, detail::u64(d.ms)},
      {"last_t", false, detail::u64(d.last_t)},
      {"note", false, detail::text(d.note)},
  };
  return detail::read_record(v, fields, "struct LineDay");
}

std::optional<Fault> read_day(const Json& v, DayState& d) {
  d = DayState{};
  const Field fields[] = {
      {"key", false, detail::text(d.key)},
      {"runs", false, detail::u32(d.runs)},
      {"ms", false, detail::u64(d.ms)},
      {"battles", false, detail::u32(d.battles)},
      {"tasks", false, detail::map_of<TaskDay>(d.tasks, read_task_day)},
      {"lines", false, detail::map_of<LineDay>(d.lines, read_line_day)},
  };
  return detail::read_record(v, fields, "struct DayState");
}

std::optional<Fault> read_time(const Json& v, std::uint64_t& out) { return detail::read_u64(v, out); }

std::optional<Fault> read_cfg(const Json& v, AccountCfg& c) {
  c = AccountCfg{};
  const Field fields[] = {
      {"tasks", false, detail::map_of<TaskCfg>(c.tasks, read_task_cfg)},
      {"skip_list", false, detail::text_list(c.skip_list)},
      {"day", false, [&c](const Json& x) { return read_day(x, c.day); }},
      {"windows_done", false, detail::map_of<std::uint64_t>(c.windows_done, read_time)},
      {"last_idle_run", false, detail::u64(c.last_idle_run)},
      {"paused", false, detail::boolean(c.paused)},
      {"lines", false,
       [&c](const Json& x) -> std::optional<Fault> {
         if (x.is_null()) {
           c.lines.reset();
           return std::nullopt;
         }
         std::vector<LineCfg> list;
         if (auto f = detail::list_of<LineCfg>(list, read_line)(x)) return f;
         c.lines = std::move(list);
         return std::nullopt;
       }},
      {"interrupted", false, detail::u64(c.interrupted)},
  };
  return detail::read_record(v, fields, "struct AccountCfg");
}

// The document's shape for the parser's duplicate rule: maps keep the later
// of two equal keys, records refuse them.
const Shape& account_shape() {
  static const Shape opaque{.kind = Shape::Kind::Opaque};
  static const Shape task_cfg{.members = {{"opts", &opaque}, {"1", &opaque}}};
  static const Shape tasks{.kind = Shape::Kind::Map, .element = &task_cfg};
  static const Shape record{};
  static const Shape day_tasks{.kind = Shape::Kind::Map, .element = &record};
  static const Shape day{
      .members = {{"tasks", &day_tasks}, {"4", &day_tasks}, {"lines", &day_tasks}, {"5", &day_tasks}}};
  static const Shape windows_done{.kind = Shape::Kind::Map};
  static const Shape lines{.kind = Shape::Kind::List, .element = &record};
  static const Shape root{.members = {{"tasks", &tasks},
                                      {"0", &tasks},
                                      {"day", &day},
                                      {"2", &day},
                                      {"windows_done", &windows_done},
                                      {"3", &windows_done},
                                      {"lines", &lines},
                                      {"6", &lines}}};
  return root;
}

}  // namespace

Json line_json(const LineCfg& l) {
  Json o = Json::object();
  o["id"] = l.id;
  o["kind"] = l.kind;
  if (l.target) o["target"] = *l.target;
  if (l.difficulty) o["difficulty"] = *l.difficulty;
  o["on"] = l.on;
  o["mode"] = std::string(line_mode_name(l.mode));
  o["stage"] = l.stage;
  o["max_battles"] = l.max_battles;
  o["max_defeats"] = l.max_defeats;
  o["down_after"] = l.down_after;
  o["up_after"] = l.up_after;
  o["reserve"] = l.reserve;
  o["gems"] = l.gems;
  if (l.start_h) o["start_h"] = *l.start_h;
  return o;
}

Json task_day_json(const TaskDay& d) {
  Json o = Json::object();
  o["runs"] = d.runs;
  o["count"] = d.count;
  o["verified"] = d.verified;
  o["unverified"] = d.unverified;
  o["fails"] = d.fails;
  o["off"] = d.off;
  o["battles"] = d.battles;
  o["wins"] = d.wins;
  o["losses"] = d.losses;
  o["last_t"] = d.last_t;
  o["note"] = d.note;
  return o;
}

Json line_day_json(const LineDay& d) {
  Json o = Json::object();
  o["battles"] = d.battles;
  o["wins"] = d.wins;
  o["losses"] = d.losses;
  o["loss_row"] = d.loss_row;
  o["down_row"] = d.down_row;
  o["win_row"] = d.win_row;
  o["stage"] = d.stage;
  o["top"] = d.top;
  o["done"] = d.done;
  o["why"] = d.why;
  o["spent"] = d.spent;
  o["gems"] = d.gems;
  o["runs"] = d.runs;
  o["fails"] = d.fails;
  o["ms"] = d.ms;
  o["last_t"] = d.last_t;
  o["note"] = d.note;
  return o;
}

namespace {

template <typename T, typename F>
Json map_json(const std::map<std::string, T>& m, F&& each) {
  Json o = Json::object();
  for (const auto& [k, v] : m) o[k] = each(v);  // std::map: ascending byte order
  return o;
}

Json cfg_json(const AccountCfg& c) {
  Json o = Json::object();
  o["tasks"] = map_json(c.tasks, [](const TaskCfg& t) {
    Json e = Json::object();
    if (t.on) e["on"] = *t.on;
    e["opts"] = t.opts.is_object() ? t.opts : Json::object();
    return e;
  });
  Json skip = Json::array();
  for (const auto& s : c.skip_list) skip.push_back(s);
  o["skip_list"] = std::move(skip);
  Json day = Json::object();
  day["key"] = c.day.key;
  day["runs"] = c.day.runs;
  day["ms"] = c.day.ms;
  day["battles"] = c.day.battles;
  day["tasks"] = map_json(c.day.tasks, task_day_json);
  day["lines"] = map_json(c.day.lines, line_day_json);
  o["day"] = std::move(day);
  o["windows_done"] = map_json(c.windows_done, [](std::uint64_t t) { return Json(t); });
  o["last_idle_run"] = c.last_idle_run;
  o["paused"] = c.paused;
  if (c.lines) {
    Json lines = Json::array();
    for (const auto& l : *c.lines) lines.push_back(line_json(l));
    o["lines"] = std::move(lines);
  }
  o["interrupted"] = c.interrupted;
  return o;
}

std::expected<AccountCfg, std::string> read_cfg_value(const Json& value) { return read_account_cfg_json(value); }

}  // namespace

std::expected<LineCfg, std::string> read_line_cfg(const Json& value) {
  LineCfg l;
  if (auto f = read_line(value, l)) return std::unexpected(f->message);
  return l;
}

std::expected<AccountCfg, std::string> read_account_cfg_json(const Json& value) {
  AccountCfg c;
  if (auto f = read_cfg(value, c)) return std::unexpected(f->message);
  return c;
}

std::string write_account_cfg(const AccountCfg& cfg) { return detail::write_pretty(cfg_json(cfg)); }

AccountCfg read_account_cfg(const std::filesystem::path& dir, std::string_view ak) {
  auto key = routine_account_key(ak);
  if (!key) return {};
  auto loaded = detail::load_record_file<AccountCfg>(dir / account_file_name(*key), account_shape(), read_cfg_value);
  return loaded.state == detail::FileState::Ok ? std::move(loaded.value) : AccountCfg{};
}

std::expected<void, std::string> save_account_cfg(const std::filesystem::path& dir, std::string_view ak,
                                                  const AccountCfg& cfg) {
  return update_account_cfg(dir, ak, [&cfg](AccountCfg& c) -> std::expected<void, std::string> {
    c = cfg;
    return {};
  });
}

std::expected<void, std::string> update_account_cfg(const std::filesystem::path& dir, std::string_view ak,
                                                    const AccountChange& change) {
  auto key = routine_account_key(ak);
  if (!key) return std::unexpected("неизвестный аккаунт");
  return detail::update_record_file<AccountCfg>(dir / account_file_name(*key), account_shape(), read_cfg_value,
                                                write_account_cfg, change);
}

bool task_is_on(const CatalogTask& task, const AccountCfg& cfg) {
  if (task.planned) return false;
  if (auto it = cfg.tasks.find(task.id); it != cfg.tasks.end() && it->second.on) return *it->second.on;
  return task.group == "collect" && !task.live_check;
}

void reset_day_if_new(DayState& day, std::string_view today) {
  if (day.key == today) return;
  day = DayState{};
  day.key = std::string(today);
}

void prune_windows_done(AccountCfg& cfg, std::uint64_t now_ms) {
  // Used occurrences are kept for 72 hours.
  if (now_ms < WINDOWS_DONE_KEEP_MS) return;
  const std::uint64_t oldest = now_ms - WINDOWS_DONE_KEEP_MS;
  std::erase_if(cfg.windows_done, [oldest](const auto& e) { return e.second <= oldest; });
}

}  // namespace qz::app::routine

#include "src/routine/stats.h"

#include <limits>

#include "core/calendar.h"
#include "src/routine/day_log.h"
#include "src/routine/files.h"

namespace qz::app::routine {

using detail::Fault;
using detail::Field;
using detail::Shape;

namespace {

std::optional<Fault> read_line(const Json& v, StatLine& l) {
  l = StatLine{};
  const Field fields[] = {
      {"runs", false, detail::u32(l.runs)}, {"battles", false, detail::u32(l.battles)},
      {"wins", false, detail::u32(l.wins)}, {"losses", false, detail::u32(l.losses)},
      {"ms", false, detail::u64(l.ms)},     {"spent", false, detail::i64(l.spent)},
      {"gems", false, detail::u32(l.gems)},
  };
  return detail::read_record(v, fields, "struct StatLine");
}

std::optional<Fault> read_task(const Json& v, StatTask& t) {
  t = StatTask{};
  const Field fields[] = {
      {"runs", false, detail::u32(t.runs)},
      {"count", false, detail::i64(t.count)},
      {"verified", false, detail::u32(t.verified)},
  };
  return detail::read_record(v, fields, "struct StatTask");
}

std::optional<Fault> read_pair(const Json& v, std::array<std::int64_t, 2>& out) {
  if (!v.is_array()) return Fault{detail::invalid_type(v, "a tuple of size 2"), {}};
  if (v.size() != 2) return Fault{"invalid length " + std::to_string(v.size()) + ", expected a tuple of size 2", {}};
  for (std::size_t i = 0; i < 2; ++i)
    if (auto f = detail::read_i64(v[i], out[i])) {
      f->path.insert(f->path.begin(), std::to_string(i));
      return f;
    }
  return std::nullopt;
}

std::optional<Fault> read_day(const Json& v, StatDay& d) {
  d = StatDay{};
  const Field fields[] = {
      {"runs", false, detail::u32(d.runs)},
      {"ms", false, detail::u64(d.ms)},
      {"taps", false, detail::u32(d.taps)},
      {"lines", false, detail::map_of<StatLine>(d.lines, read_line)},
      {"tasks", false, detail::map_of<StatTask>(d.tasks, read_task)},
      {"res", false, detail::map_of<std::array<std::int64_t, 2>>(d.res, read_pair)},
  };
  return detail::read_record(v, fields, "struct StatDay");
}

const Shape& stats_shape() {
  static const Shape record{};
  static const Shape map_of_records{.kind = Shape::Kind::Map, .element = &record};
  static const Shape day{.members = {{"lines", &map_of_records},
                                     {"3", &map_of_records},
                                     {"tasks", &map_of_records},
                                     {"4", &map_of_records},
                                     {"res", &map_of_records},  // its pairs are arrays, never objects
                                     {"5", &map_of_records}}};
  static const Shape days{.kind = Shape::Kind::Map, .element = &day};
  static const Shape root{.members = {{"days", &days}, {"0", &days}}};
  return root;
}

template <typename T>
void add_to(T& total, T value) {
  if constexpr (std::is_signed_v<T>) {
    if (__builtin_add_overflow(total, value, &total))
      total = value > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
  } else {
    if (__builtin_add_overflow(total, value, &total)) total = std::numeric_limits<T>::max();
  }
}

void add_day(StatDay& total, const StatDay& d) {
  add_to(total.runs, d.runs);
  add_to(total.ms, d.ms);
  add_to(total.taps, d.taps);
  for (const auto& [id, l] : d.lines) {
    auto& t = total.lines[id];
    add_to(t.runs, l.runs);
    add_to(t.battles, l.battles);
    add_to(t.wins, l.wins);
    add_to(t.losses, l.losses);
    add_to(t.ms, l.ms);
    add_to(t.spent, l.spent);
    add_to(t.gems, l.gems);
  }
  for (const auto& [id, k] : d.tasks) {
    auto& t = total.tasks[id];
    add_to(t.runs, k.runs);
    add_to(t.count, k.count);
    add_to(t.verified, k.verified);
  }
  for (const auto& [name, pair] : d.res) {
    auto& t = total.res[name];
    add_to(t[0], pair[0]);
    add_to(t[1], pair[1]);
  }
}

std::string first_kept_day(std::uint64_t now_ms, std::uint64_t back_days) {
  const std::uint64_t back = back_days * DAY_MS;
  return core::format_day(now_ms >= back ? now_ms - back : 0);
}

}  // namespace

std::expected<Stats, std::string> read_stats_json(const Json& value) {
  Stats s;
  const Field fields[] = {{"days", false, detail::map_of<StatDay>(s.days, read_day)}};
  if (auto f = detail::read_record(value, fields, "struct Stats")) return std::unexpected(f->message);
  return s;
}

Json stat_day_json(const StatDay& d) {
  Json o = Json::object();
  o["runs"] = d.runs;
  o["ms"] = d.ms;
  o["taps"] = d.taps;
  Json lines = Json::object();
  for (const auto& [id, l] : d.lines) {
    Json e = Json::object();
    e["runs"] = l.runs;
    e["battles"] = l.battles;
    e["wins"] = l.wins;
    e["losses"] = l.losses;
    e["ms"] = l.ms;
    e["spent"] = l.spent;
    e["gems"] = l.gems;
    lines[id] = std::move(e);
  }
  o["lines"] = std::move(lines);
  Json tasks = Json::object();
  for (const auto& [id, t] : d.tasks) {
    Json e = Json::object();
    e["runs"] = t.runs;
    e["count"] = t.count;
    e["verified"] = t.verified;
    tasks[id] = std::move(e);
  }
  o["tasks"] = std::move(tasks);
  Json res = Json::object();
  for (const auto& [name, pair] : d.res) res[name] = Json::array({pair[0], pair[1]});
  o["res"] = std::move(res);
  return o;
}

std::string write_stats(const Stats& stats) {
  Json days = Json::object();
  for (const auto& [key, d] : stats.days) days[key] = stat_day_json(d);
  Json doc = Json::object();
  doc["days"] = std::move(days);
  return detail::write_pretty(doc);
}

Stats read_stats_file(const std::filesystem::path& dir, std::string_view ak) {
  auto key = routine_account_key(ak);
  if (!key) return {};
  auto loaded = detail::load_record_file<Stats>(dir / stats_file_name(*key), stats_shape(), read_stats_json);
  return loaded.state == detail::FileState::Ok ? std::move(loaded.value) : Stats{};
}

void prune_stats(Stats& stats, std::uint64_t now_ms) {
  const std::string first = first_kept_day(now_ms, STATS_KEPT_DAYS - 1);
  std::erase_if(stats.days, [&first](const auto& e) { return e.first < first; });
}

std::expected<void, std::string> update_stats_file(const std::filesystem::path& dir, std::string_view ak,
                                                   std::uint64_t now_ms, const StatsChange& change) {
  auto key = routine_account_key(ak);
  if (!key) return std::unexpected("неизвестный аккаунт");
  if (*key == NOMEM_KEY) return std::unexpected("без аккаунта статистика не ведётся");
  return detail::update_record_file<Stats>(dir / stats_file_name(*key), stats_shape(), read_stats_json, write_stats,
                                           [&](Stats& s) -> std::expected<void, std::string> {
                                             change(s);
                                             prune_stats(s, now_ms);
                                             return {};
                                           });
}

Json build_stats_view(const Stats& stats, std::uint64_t now_ms, std::optional<std::uint64_t> days) {
  std::uint64_t n = days.value_or(7);
  if (n == 0) n = 1;
  if (n > STATS_KEPT_DAYS) n = STATS_KEPT_DAYS;
  const std::string first = first_kept_day(now_ms, n - 1);
  Json list = Json::array();
  StatDay total;
  for (auto it = stats.days.rbegin(); it != stats.days.rend(); ++it) {
    if (it->first < first) break;  // keys descend from here on
    Json item = stat_day_json(it->second);
    item["key"] = it->first;
    list.push_back(std::move(item));
    add_day(total, it->second);
  }
  Json view = Json::object();
  view["days"] = n;
  view["list"] = std::move(list);
  view["total"] = stat_day_json(total);
  view["kept_days"] = STATS_KEPT_DAYS;
  return view;
}

std::optional<Json> read_routine_stats(const std::optional<std::filesystem::path>& dir, std::string_view ak,
                                       std::optional<std::uint64_t> days, std::uint64_t now_ms) {
  if (!dir) return std::nullopt;
  auto key = routine_account_key(ak);
  if (!key || *key == NOMEM_KEY) return std::nullopt;
  return build_stats_view(read_stats_file(*dir, *key), now_ms, days);
}

}  // namespace qz::app::routine

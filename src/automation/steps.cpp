#include "src/automation/steps.h"

#include <functional>
#include <limits>

#include "core/json.h"
#include "core/text.h"

namespace qz::app::automation {

namespace {

// A setter fills one field of the record from a value, or says why not.
using Setter = std::function<std::optional<std::string>(const Json&)>;

struct Field {
  const char* name;
  bool required;
  Setter set;
};

// Fills the fields from an object (members by name, others skipped) or from
// an array (members by position, starting at `skip`); then the absent
// required fields refuse the record, the first in declaration order.
std::optional<ReadError> read_record(const Json& v, const std::vector<Field>& fields, std::string_view expect,
                                     std::size_t skip = 0) {
  std::vector<bool> given(fields.size(), false);
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (it.key() != fields[i].name) continue;
        if (given[i]) return ReadError{"duplicate field `" + it.key() + "`", {it.key()}};
        given[i] = true;
        if (auto e = fields[i].set(it.value())) return ReadError{*e, {it.key()}};
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !given[i]) return ReadError{std::string("missing field `") + fields[i].name + "`", {}};
    return std::nullopt;
  }
  if (v.is_array()) {
    const std::size_t n = v.size() - std::min(skip, v.size());
    if (n > fields.size())
      return ReadError{"invalid length " + std::to_string(n) + ", expected fewer elements in sequence", {}};
    for (std::size_t i = 0; i < n; ++i) {
      given[i] = true;
      if (auto e = fields[i].set(v[skip + i])) return ReadError{*e, {std::to_string(skip + i)}};
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !given[i])
        return ReadError{"invalid length " + std::to_string(n) + ", expected " + std::string(expect), {}};
    return std::nullopt;
  }
  return ReadError{invalid_type(v, expect), {}};
}

Setter captions(Captions& out) {
  return [&out](const Json& v) -> std::optional<std::string> {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    Captions list;
    for (const auto& e : v) {
      if (!e.is_string()) return invalid_type(e, "a string");
      list.push_back(e.get<std::string>());
    }
    out = std::move(list);
    return std::nullopt;
  };
}

template <typename Int>
std::optional<std::string> read_uint(const Json& v, Int& out, std::string_view name) {
  if (v.is_number_float()) return invalid_type(v, name);
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > std::numeric_limits<Int>::max()) return invalid_value(v, name);
    out = static_cast<Int>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) return invalid_value(v, name);  // negative
  return invalid_type(v, name);
}

Setter u64(std::uint64_t& out) {
  return [&out](const Json& v) { return read_uint(v, out, "u64"); };
}
Setter u32(std::uint32_t& out) {
  return [&out](const Json& v) { return read_uint(v, out, "u32"); };
}

std::optional<std::string> read_i64(const Json& v, std::int64_t& out) {
  if (v.is_number_float()) return invalid_type(v, "i64");
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return invalid_value(v, "i64");
    out = static_cast<std::int64_t>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
    return std::nullopt;
  }
  return invalid_type(v, "i64");
}

Setter i64(std::int64_t& out) {
  return [&out](const Json& v) { return read_i64(v, out); };
}

Setter opt_i64(std::optional<std::int64_t>& out) {
  return [&out](const Json& v) -> std::optional<std::string> {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    std::int64_t x = 0;
    if (auto e = read_i64(v, x)) return e;
    out = x;
    return std::nullopt;
  };
}

Setter i64_list(std::vector<std::int64_t>& out) {
  return [&out](const Json& v) -> std::optional<std::string> {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<std::int64_t> list;
    for (const auto& e : v) {
      std::int64_t x = 0;
      if (auto err = read_i64(e, x)) return err;
      list.push_back(x);
    }
    out = std::move(list);
    return std::nullopt;
  };
}

std::optional<std::string> read_f32(const Json& v, float& out) {
  if (!v.is_number()) return invalid_type(v, "f32");
  out = static_cast<float>(v.get<double>());
  return std::nullopt;
}

Setter f32(float& out) {
  return [&out](const Json& v) { return read_f32(v, out); };
}

Setter boolean(bool& out) {
  return [&out](const Json& v) -> std::optional<std::string> {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    out = v.get<bool>();
    return std::nullopt;
  };
}

Setter text(std::string& out) {
  return [&out](const Json& v) -> std::optional<std::string> {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
  };
}

Setter opt_text(std::optional<std::string>& out) {
  return [&out](const Json& v) -> std::optional<std::string> {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get<std::string>();
    return std::nullopt;
  };
}

std::optional<std::string> read_rect4(const Json& v, Rect4& out) {
  constexpr std::string_view expect = "an array of length 4";
  if (!v.is_array()) return invalid_type(v, expect);
  if (v.size() != 4) return "invalid length " + std::to_string(v.size()) + ", expected " + std::string(expect);
  Rect4 r{};
  for (std::size_t i = 0; i < 4; ++i)
    if (auto e = read_f32(v[i], r[i])) return e;
  out = r;
  return std::nullopt;
}

Setter rect4(Rect4& out) {
  return [&out](const Json& v) { return read_rect4(v, out); };
}

Setter opt_rect4(std::optional<Rect4>& out) {
  return [&out](const Json& v) -> std::optional<std::string> {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    Rect4 r{};
    if (auto e = read_rect4(v, r)) return e;
    out = r;
    return std::nullopt;
  };
}

std::expected<SpendStep, ReadError> read_spend_at(const Json& v, std::size_t skip) {
  SpendStep s;
  std::vector<Field> fields = {
      {"what", true, text(s.what)},           {"any", true, captions(s.any)},
      {"context", true, captions(s.context)}, {"confirm", false, captions(s.confirm)},
      {"timeout", false, u64(s.timeout)},     {"optional", false, boolean(s.optional)},
  };
  if (auto e = read_record(v, fields, "struct SpendStep with 6 elements", skip)) return std::unexpected(*e);
  return s;
}

Setter spend(SpendStep& out) {
  // A nested spend step's own path is prefixed by the caller's member name.
  return [&out](const Json& v) -> std::optional<std::string> {
    auto s = read_spend_at(v, 0);
    if (!s) return s.error().message;
    out = std::move(*s);
    return std::nullopt;
  };
}

std::vector<Field> pve_fields(PveStep& p) {
  return {
      {"list", false, captions(p.list)},
      {"list_strong", false, captions(p.list_strong)},
      {"tab", false, captions(p.tab)},
      {"tabs_all", false, captions(p.tabs_all)},
      {"pick", false, captions(p.pick)},
      {"fight", false, captions(p.fight)},
      {"start", true, captions(p.start)},
      {"battle", false, captions(p.battle)},
      {"auto", false, captions(p.auto_)},
      {"win", false, captions(p.win)},
      {"loss", false, captions(p.loss)},
      {"replay", true, captions(p.replay)},
      {"done", false, captions(p.done)},
      {"no_resource", false, captions(p.no_resource)},
      {"screen_ms", false, u64(p.screen_ms)},
      {"start_ms", false, u64(p.start_ms)},
      {"battle_ms", false, u64(p.battle_ms)},
      {"max_battles", false, u32(p.max_battles)},
      {"stop_losses", false, u32(p.stop_losses)},
      {"stop_wins", false, u32(p.stop_wins)},
      {"resource", false, opt_text(p.resource)},
      {"reserve", false, i64(p.reserve)},
      {"regions", false, i64_list(p.regions)},
      {"code", false, opt_i64(p.code)},
      {"floor", false, u32(p.floor)},
  };
}

std::expected<PveStep, ReadError> read_pve_at(const Json& v, std::size_t skip) {
  PveStep p;
  auto fields = pve_fields(p);
  if (auto e = read_record(v, fields, "struct PveStep with 25 elements", skip)) return std::unexpected(*e);
  return p;
}

// Reads one step whose tag is known; `skip` is 1 for the array form.
std::expected<Step, ReadError> read_tagged(std::size_t tag, const Json& v, std::size_t skip) {
  auto done = [](auto record, std::optional<ReadError> e) -> std::expected<Step, ReadError> {
    if (e) return std::unexpected(*e);
    return Step{std::move(record)};
  };
  switch (tag) {
    case 0: {
      TapText r;
      std::vector<Field> f = {{"any", true, captions(r.any)},
                              {"timeout", false, u64(r.timeout)},
                              {"optional", false, boolean(r.optional)},
                              {"allow", false, captions(r.allow)},
                              {"dy", false, f32(r.dy)},
                              {"area", false, opt_rect4(r.area)}};
      auto e = read_record(v, f, "struct variant Step::TapText with 6 elements", skip);
      return done(std::move(r), e);
    }
    case 1: {
      Seek r;
      std::vector<Field> f = {{"any", true, captions(r.any)},
                              {"allow", false, captions(r.allow)},
                              {"drag", false, rect4(r.drag)},
                              {"max", false, u32(r.max)},
                              {"dy", false, f32(r.dy)}};
      auto e = read_record(v, f, "struct variant Step::Seek with 5 elements", skip);
      return done(std::move(r), e);
    }
    case 2: {
      TapAll r;
      std::vector<Field> f = {
          {"any", true, captions(r.any)}, {"max", false, u32(r.max)}, {"allow", false, captions(r.allow)}};
      auto e = read_record(v, f, "struct variant Step::TapAll with 3 elements", skip);
      return done(std::move(r), e);
    }
    case 3: {
      TapAt r;
      std::vector<Field> f = {{"x", true, f32(r.x)}, {"y", true, f32(r.y)}, {"note", false, text(r.note)}};
      auto e = read_record(v, f, "struct variant Step::TapAt with 3 elements", skip);
      return done(std::move(r), e);
    }
    case 4: {
      WaitText r;
      std::vector<Field> f = {
          {"any", true, captions(r.any)}, {"timeout", false, u64(r.timeout)}, {"optional", false, boolean(r.optional)}};
      auto e = read_record(v, f, "struct variant Step::WaitText with 3 elements", skip);
      return done(std::move(r), e);
    }
    case 5: {
      std::vector<Field> f;
      auto e = read_record(v, f, "struct variant Step::Back with 0 elements", skip);
      return done(Back{}, e);
    }
    case 6: {
      Sleep r;
      std::vector<Field> f = {{"ms", true, u64(r.ms)}};
      auto e = read_record(v, f, "struct variant Step::Sleep with 1 element", skip);
      return done(std::move(r), e);
    }
    case 7: {
      auto s = read_spend_at(v, skip);
      if (!s) return std::unexpected(s.error());
      return Step{std::move(*s)};
    }
    case 8: {
      ArenaStep r;
      std::vector<Field> f = {
          {"list", true, captions(r.list)},          {"fight", true, captions(r.fight)},
          {"start", true, captions(r.start)},        {"battle", true, captions(r.battle)},
          {"auto", true, captions(r.auto_)},         {"win", true, captions(r.win)},
          {"loss", true, captions(r.loss)},          {"next", true, captions(r.next)},
          {"refresh", true, captions(r.refresh)},    {"no_tokens", true, captions(r.no_tokens)},
          {"buy_tokens", true, spend(r.buy_tokens)}, {"buy_refresh", true, spend(r.buy_refresh)},
          {"rounds", false, u32(r.rounds)},          {"max_refresh", false, u32(r.max_refresh)},
          {"screen_ms", false, u64(r.screen_ms)},    {"start_ms", false, u64(r.start_ms)},
          {"battle_ms", false, u64(r.battle_ms)},
      };
      auto e = read_record(v, f, "struct ArenaStep with 17 elements", skip);
      return done(std::move(r), e);
    }
    case 9: {
      auto p = read_pve_at(v, skip);
      if (!p) return std::unexpected(p.error());
      return Step{std::move(*p)};
    }
    default: {
      HomeStep r;
      std::vector<Field> f = {{"markers", false, captions(r.markers)},
                              {"min", false, u64(r.min)},
                              {"exit", false, captions(r.exit)},
                              {"cancel", false, captions(r.cancel)},
                              {"max", false, u32(r.max)}};
      auto e = read_record(v, f, "struct HomeStep with 5 elements", skip);
      return done(std::move(r), e);
    }
  }
}

std::expected<std::size_t, ReadError> tag_index(const Json& tag, std::string path) {
  std::vector<std::string> at;
  if (!path.empty()) at.push_back(std::move(path));
  if (!tag.is_string()) return std::unexpected(ReadError{invalid_type(tag, "variant identifier"), at});
  const auto& name = tag.get_ref<const std::string&>();
  for (std::size_t i = 0; i < STEP_TAGS.size(); ++i)
    if (STEP_TAGS[i] == name) return i;
  std::string msg = "unknown variant `" + name + "`, expected one of ";
  for (std::size_t i = 0; i < STEP_TAGS.size(); ++i) {
    if (i) msg += ", ";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    // GCC 12 takes the insert at the front of this string concatenation for a copy
    // that may overlap itself (a false -Wrestrict: the two strings are distinct).
    msg += "`" + std::string(STEP_TAGS[i]) + "`";
#pragma GCC diagnostic pop
  }
  return std::unexpected(ReadError{msg, at});
}

std::expected<Step, ReadError> read_step(const Json& v) {
  if (v.is_object()) {
    auto it = v.find("do");
    if (it == v.end()) return std::unexpected(ReadError{"missing field `do`", {}});
    auto tag = tag_index(*it, "do");
    if (!tag) return std::unexpected(tag.error());
    return read_tagged(*tag, v, 0);
  }
  if (v.is_array()) {
    if (v.empty()) return std::unexpected(ReadError{"missing field `do`", {}});
    auto tag = tag_index(v[0], "0");
    if (!tag) return std::unexpected(tag.error());
    return read_tagged(*tag, v, 1);
  }
  return std::unexpected(ReadError{invalid_type(v, "internally tagged enum Step"), {}});
}

}  // namespace

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + core::describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + core::describe_json_value(value) + ", expected " + std::string(expected);
}

std::string_view step_tag(const Step& step) { return STEP_TAGS[step.index()]; }

std::expected<std::vector<Step>, ReadError> read_steps(const Json& list) {
  if (!list.is_array()) return std::unexpected(ReadError{invalid_type(list, "a sequence"), {}});
  std::vector<Step> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto step = read_step(list[i]);
    if (!step) {
      auto e = std::move(step.error());
      e.path.insert(e.path.begin(), std::to_string(i));
      return std::unexpected(std::move(e));
    }
    out.push_back(std::move(*step));
  }
  return out;
}

std::expected<SpendStep, ReadError> read_spend_step(const Json& value) { return read_spend_at(value, 0); }

std::expected<PveStep, ReadError> read_pve_step(const Json& value) { return read_pve_at(value, 0); }

std::optional<int> pve_step_field(std::string_view key) {
  static const char* const NAMES[] = {"list",     "list_strong", "tab",         "tabs_all",    "pick",
                                      "fight",    "start",       "battle",      "auto",        "win",
                                      "loss",     "replay",      "done",        "no_resource", "screen_ms",
                                      "start_ms", "battle_ms",   "max_battles", "stop_losses", "stop_wins",
                                      "resource", "reserve",     "regions",     "code",        "floor"};
  for (int i = 0; i < 25; ++i)
    if (key == NAMES[i]) return i;
  return std::nullopt;
}

}  // namespace qz::app::automation

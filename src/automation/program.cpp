#include "src/automation/program.h"

#include <cstdio>
#include <map>

namespace qz::app::automation {

namespace {

std::string path_key(std::span<const std::string> path) {
  std::string key;
  for (const auto& p : path) {
    key += '/';
    key += p;
  }
  return key;
}

std::optional<std::string> read_text(const Json& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> read_opt_text(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::string s;
  if (auto e = read_text(v, s)) return e;
  out = std::move(s);
  return std::nullopt;
}

std::optional<std::string> read_opt_i64(const Json& v, std::optional<std::int64_t>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  if (v.is_number_float()) return invalid_type(v, "i64");
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return invalid_value(v, "i64");
    out = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
    return std::nullopt;
  }
  return invalid_type(v, "i64");
}

// Members of a record by name (object) or position (array of at most `names`
// values); the other members of an object are skipped. Absent required
// members refuse the record, the first in declaration order.
struct Slots {
  std::vector<const Json*> at;
  std::vector<std::string> keys;  // the path element of each given member
};

std::expected<Slots, ReadError> slots_of(const Json& v, std::span<const char* const> names,
                                         std::span<const bool> required, std::string_view expect) {
  Slots s{std::vector<const Json*>(names.size(), nullptr), std::vector<std::string>(names.size())};
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it)
      for (std::size_t i = 0; i < names.size(); ++i)
        if (it.key() == names[i]) {
          s.at[i] = &it.value();
          s.keys[i] = it.key();
        }
    for (std::size_t i = 0; i < names.size(); ++i)
      if (required[i] && !s.at[i])
        return std::unexpected(ReadError{std::string("missing field `") + names[i] + "`", {}});
    return s;
  }
  if (v.is_array()) {
    if (v.size() > names.size())
      return std::unexpected(
          ReadError{"invalid length " + std::to_string(v.size()) + ", expected fewer elements in sequence", {}});
    for (std::size_t i = 0; i < v.size(); ++i) {
      s.at[i] = &v[i];
      s.keys[i] = std::to_string(i);
    }
    for (std::size_t i = 0; i < names.size(); ++i)
      if (required[i] && !s.at[i])
        return std::unexpected(
            ReadError{"invalid length " + std::to_string(v.size()) + ", expected " + std::string(expect), {}});
    return s;
  }
  return std::unexpected(ReadError{invalid_type(v, expect), {}});
}

ReadError at_member(const Slots& s, std::size_t i, std::string message) {
  return ReadError{std::move(message), {s.keys[i]}};
}

std::expected<Program, ReadError> read_program_record(const Json& v) {
  static const char* const NAMES[] = {"id",           "title",   "title_en", "about", "group",
                                      "experimental", "warning", "options",  "steps"};
  static const bool REQUIRED[] = {true, true, true, true, false, false, false, false, true};
  auto slots = slots_of(v, NAMES, REQUIRED, "struct Program with 9 elements");
  if (!slots) return std::unexpected(slots.error());
  const auto& s = *slots;
  Program p;
  std::string* texts[] = {&p.id, &p.title, &p.title_en, &p.about, &p.group};
  for (std::size_t i = 0; i < 5; ++i)
    if (s.at[i])
      if (auto e = read_text(*s.at[i], *texts[i])) return std::unexpected(at_member(s, i, *e));
  if (s.at[5]) {
    if (!s.at[5]->is_boolean()) return std::unexpected(at_member(s, 5, invalid_type(*s.at[5], "a boolean")));
    p.experimental = s.at[5]->get<bool>();
  }
  if (s.at[6])
    if (auto e = read_opt_text(*s.at[6], p.warning)) return std::unexpected(at_member(s, 6, *e));
  if (s.at[7]) {
    const Json& list = *s.at[7];
    if (!list.is_array()) return std::unexpected(at_member(s, 7, invalid_type(list, "a sequence")));
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto o = read_option_decl(list[i]);
      if (!o) {
        auto e = std::move(o.error());
        e.path.insert(e.path.begin(), {s.keys[7], std::to_string(i)});
        return std::unexpected(std::move(e));
      }
      p.options.push_back(std::move(*o));
    }
  }
  auto steps = read_steps(*s.at[8]);
  if (!steps) {
    auto e = std::move(steps.error());
    e.path.insert(e.path.begin(), s.keys[8]);
    return std::unexpected(std::move(e));
  }
  p.steps = std::move(*steps);
  return p;
}

bool declares(const Program& p, std::string_view key) {
  for (const auto& o : p.options)
    if (o.key == key) return true;
  return false;
}

std::optional<std::string> validate(Program& p) {
  if (!declares(p, "dry_run")) p.options.push_back(dry_run_option());
  if (p.group != "arena" && p.group != "collect") return p.id + ": unknown group " + p.group;
  if (p.steps.empty()) return p.id + ": no steps";
  for (std::size_t i = 0; i < p.options.size(); ++i) {
    const auto& o = p.options[i];
    for (std::size_t j = 0; j < i; ++j)
      if (p.options[j].key == o.key) return p.id + ": option " + o.key + " twice";
    auto d = normalize_option_value(o, o.default_value);
    if (!d) return p.id + ": default of " + o.key + ": " + d.error();
  }
  for (const auto& o : p.options)
    if (o.key == "dry_run") {
      if (o.kind != OptKind::Bool) return p.id + ": dry_run must be bool";
      break;
    }
  static const std::vector<std::string_view> SPEND = {"gems_mode", "gems_max"};
  static const std::vector<std::string_view> ARENA = {"max_battles", "gems_mode", "gems_max", "refresh_free_only"};
  for (const auto& step : p.steps) {
    const std::vector<std::string_view>* needs = nullptr;
    if (std::holds_alternative<SpendStep>(step)) needs = &SPEND;
    if (std::holds_alternative<ArenaStep>(step)) needs = &ARENA;
    if (!needs) continue;
    for (auto key : *needs)
      if (!declares(p, key)) return p.id + ": step needs option " + std::string(key);
  }
  return std::nullopt;
}

}  // namespace

OptionDecl dry_run_option() {
  return OptionDecl{.key = "dry_run",
                    .label = "Проверка без нажатий",
                    .label_en = "Dry run (no taps)",
                    .kind = OptKind::Bool,
                    .default_value = false,
                    .min = std::nullopt,
                    .max = std::nullopt,
                    .hint = "Только распознаёт экран и пишет, что нажал бы"};
}

std::expected<OptionDecl, ReadError> read_option_decl(const Json& v) {
  static const char* const NAMES[] = {"key", "label", "label_en", "kind", "default", "min", "max", "hint"};
  static const bool REQUIRED[] = {true, true, false, true, true, false, false, false};
  auto slots = slots_of(v, NAMES, REQUIRED, "struct OptionDecl with 8 elements");
  if (!slots) return std::unexpected(slots.error());
  const auto& s = *slots;
  OptionDecl o;
  if (auto e = read_text(*s.at[0], o.key)) return std::unexpected(at_member(s, 0, *e));
  if (auto e = read_text(*s.at[1], o.label)) return std::unexpected(at_member(s, 1, *e));
  if (s.at[2])
    if (auto e = read_opt_text(*s.at[2], o.label_en)) return std::unexpected(at_member(s, 2, *e));
  const Json& kind = *s.at[3];
  if (!kind.is_string()) return std::unexpected(at_member(s, 3, invalid_type(kind, "variant identifier")));
  const auto& k = kind.get_ref<const std::string&>();
  if (k == "int")
    o.kind = OptKind::Int;
  else if (k == "bool")
    o.kind = OptKind::Bool;
  else
    return std::unexpected(at_member(s, 3, "unknown variant `" + k + "`, expected `int` or `bool`"));
  o.default_value = *s.at[4];
  if (s.at[5])
    if (auto e = read_opt_i64(*s.at[5], o.min)) return std::unexpected(at_member(s, 5, *e));
  if (s.at[6])
    if (auto e = read_opt_i64(*s.at[6], o.max)) return std::unexpected(at_member(s, 6, *e));
  if (s.at[7])
    if (auto e = read_opt_text(*s.at[7], o.hint)) return std::unexpected(at_member(s, 7, *e));
  return o;
}

std::expected<Program, std::string> parse_program(std::string_view text) {
  // Where each value starts, so that a refusal can point into the text.
  std::map<std::string, std::size_t> offsets;
  core::ParseOptions options;
  options.on_value = [&](std::span<const std::string> path, std::size_t offset) {
    offsets.emplace(path_key(path), offset);
  };
  auto doc = core::parse_json(text, options);
  if (!doc) {
    auto e = doc.error();
    constexpr std::string_view DUP = "duplicate key \"";
    if (e.message.starts_with(DUP) && e.message.ends_with('"'))
      e.message = "duplicate field `" + e.message.substr(DUP.size(), e.message.size() - DUP.size() - 1) + "`";
    return std::unexpected(e.text());
  }
  auto program = read_program_record(*doc);
  if (!program) {
    // The deepest value of the path that was read.
    std::vector<std::string> path = program.error().path;
    for (;;) {
      auto it = offsets.find(path_key(path));
      if (it != offsets.end())
        return std::unexpected(core::json_error_at(text, it->second, program.error().message).text());
      if (path.empty()) return std::unexpected(program.error().message);
      path.pop_back();
    }
  }
  if (auto e = validate(*program)) return std::unexpected(*e);
  return std::move(*program);
}

std::optional<Program> read_program(std::string_view name, std::string_view text, const ProblemReport& report) {
  auto p = parse_program(text);
  if (p) return std::move(*p);
  const std::string line = "program " + std::string(name) + ": " + p.error();
  if (report)
    report(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
  return std::nullopt;
}

Json programs_list_json(const std::vector<Program>& programs) {
  Json out = Json::array();
  for (const auto& p : programs) {
    Json o = Json::object();
    o["id"] = p.id;
    o["title"] = p.title;
    o["title_en"] = p.title_en;
    o["about"] = p.about;
    o["group"] = p.group;
    o["experimental"] = p.experimental;
    if (p.warning) o["warning"] = *p.warning;
    Json opts = Json::array();
    for (const auto& s : p.options) opts.push_back(write_option_decl(s));
    o["options"] = std::move(opts);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace qz::app::automation

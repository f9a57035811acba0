#include "src/routine/catalog.h"

#include <array>
#include <limits>

#include "src/automation/builtin_programs.h"
#include "src/routine/record_reader.h"

namespace qz::app::routine {

using detail::Fault;
using detail::Field;
using detail::Shape;

namespace {

constexpr std::array<std::string_view, 7> NEEDS_NAMES = {"mail",       "quests",   "playtime", "arena_tokens",
                                                         "tag_tokens", "advanced", "pass"};
constexpr std::array<std::string_view, 2> MODE_NAMES = {"replay", "next"};

std::optional<Fault> from_read_error(const automation::ReadError& e) { return Fault{e.message, e.path}; }

std::optional<Fault> read_needs(const Json& v, std::optional<Needs>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  if (!v.is_string()) return Fault{detail::invalid_type(v, "variant identifier"), {}};
  const auto& name = v.get_ref<const std::string&>();
  auto n = needs_from_name(name);
  if (!n) return Fault{detail::unknown_variant(name, NEEDS_NAMES), {}};
  out = n;
  return std::nullopt;
}

}  // namespace

std::optional<Fault> detail::read_mode(const Json& v, LineMode& out) {
  if (!v.is_string()) return Fault{detail::invalid_type(v, "variant identifier"), {}};
  const auto& name = v.get_ref<const std::string&>();
  auto m = line_mode_from_name(name);
  if (!m) return Fault{detail::unknown_variant(name, MODE_NAMES), {}};
  out = *m;
  return std::nullopt;
}

namespace {

using detail::read_mode;

detail::Setter modes(std::vector<LineMode>& out) { return detail::list_of<LineMode>(out, read_mode); }

detail::Setter opt_modes(std::optional<std::vector<LineMode>>& out) {
  return [&out](const Json& v) -> std::optional<Fault> {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    std::vector<LineMode> list;
    if (auto f = modes(list)(v)) return f;
    out = std::move(list);
    return std::nullopt;
  };
}

std::optional<Fault> read_option(const Json& v, OptionDecl& out) {
  auto o = automation::read_option_decl(v);
  if (!o) return from_read_error(o.error());
  out = std::move(*o);
  return std::nullopt;
}

std::optional<Fault> read_task(const Json& v, CatalogTask& t) {
  const Field fields[] = {
      {"id", true, detail::text(t.id)},
      {"title", true, detail::text(t.title)},
      {"title_en", true, detail::text(t.title_en)},
      {"about", false, detail::text(t.about)},
      {"about_en", false, detail::text(t.about_en)},
      {"group", true, detail::text(t.group)},
      {"nav", false, detail::opt_text(t.nav)},
      {"program", false, detail::opt_text(t.program)},
      {"needs", false, [&t](const Json& x) { return read_needs(x, t.needs); }},
      {"planned", false, detail::boolean(t.planned)},
      {"live_check", false, detail::boolean(t.live_check)},
      {"companion", false, detail::boolean(t.companion)},
      {"why", false, detail::opt_text(t.why)},
      {"why_en", false, detail::opt_text(t.why_en)},
      {"options", false, detail::list_of<OptionDecl>(t.options, read_option)},
  };
  return detail::read_record(v, fields, "struct CatalogTask");
}

std::optional<Fault> read_choice(const Json& v, Choice& c) {
  const Field fields[] = {
      {"id", true, detail::text(c.id)},
      {"title", true, detail::text(c.title)},
      {"title_en", true, detail::text(c.title_en)},
      {"any", false, detail::text_list(c.any)},
      {"code", false, detail::opt_i64(c.code)},
  };
  return detail::read_record(v, fields, "struct Choice");
}

std::optional<Fault> read_target(const Json& v, Target& t) {
  const Field fields[] = {
      {"id", true, detail::text(t.id)},
      {"title", true, detail::text(t.title)},
      {"title_en", true, detail::text(t.title_en)},
      {"region", false, detail::i64_list(t.region)},
      {"any", false, detail::text_list(t.any)},
      {"stages", false, detail::opt_u32(t.stages)},
      {"hard_stages", false, detail::opt_u32(t.hard_stages)},
      {"step", false, detail::opt_u32(t.step)},
      {"resource", false, detail::opt_text(t.resource)},
      {"modes", false, opt_modes(t.modes)},
  };
  return detail::read_record(v, fields, "struct Target");
}

std::optional<Fault> read_battle(const Json& v, std::optional<PveStep>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  auto p = automation::read_pve_step(v);
  if (!p) return from_read_error(p.error());
  out = std::move(*p);
  return std::nullopt;
}

std::optional<Fault> read_kind_record(const Json& v, Kind& k) {
  const Field fields[] = {
      {"id", true, detail::text(k.id)},
      {"title", true, detail::text(k.title)},
      {"title_en", true, detail::text(k.title_en)},
      {"about", false, detail::text(k.about)},
      {"about_en", false, detail::text(k.about_en)},
      {"planned", false, detail::boolean(k.planned)},
      {"why", false, detail::opt_text(k.why)},
      {"why_en", false, detail::opt_text(k.why_en)},
      {"live_check", false, detail::boolean(k.live_check)},
      {"task", false, detail::opt_text(k.task)},
      {"resource", false, detail::opt_text(k.resource)},
      {"region", false, detail::i64_list(k.region)},
      {"pick", false, detail::text(k.pick)},
      {"tab", false, detail::boolean(k.tab)},
      {"targets", false, detail::list_of<Target>(k.targets, read_target)},
      {"difficulties", false, detail::list_of<Choice>(k.difficulties, read_choice)},
      {"modes", false, modes(k.modes)},
      {"stages", false, detail::u32(k.stages)},
      {"stage_any", false, detail::text_list(k.stage_any)},
      {"down_up", false, detail::boolean(k.down_up)},
      {"gems", false, detail::boolean(k.gems)},
      {"nav", false, detail::opt_text(k.nav)},
      {"battle", false, [&k](const Json& x) { return read_battle(x, k.battle); }},
      {"max_defeats", false, detail::u32(k.max_defeats)},
  };
  return detail::read_record(v, fields, "struct Kind");
}

std::optional<Fault> read_nav(const Json& v, std::map<std::string, std::vector<Step>>& out) {
  if (!v.is_object()) return Fault{detail::invalid_type(v, "a map"), {}};
  for (auto it = v.begin(); it != v.end(); ++it) {
    auto steps = automation::read_steps(it.value());
    if (!steps) {
      auto f = from_read_error(steps.error());
      f->path.insert(f->path.begin(), it.key());
      return f;
    }
    out.insert_or_assign(it.key(), std::move(*steps));
  }
  return std::nullopt;
}

std::optional<Fault> read_catalog_record(const Json& v, Catalog& c) {
  const Field fields[] = {
      {"tasks", true, detail::list_of<CatalogTask>(c.tasks, read_task)},
      {"nav", true, [&c](const Json& x) { return read_nav(x, c.nav); }},
      {"kinds", false, detail::list_of<Kind>(c.kinds, read_kind_record)},
  };
  return detail::read_record(v, fields, "struct Catalog");
}

// Records refuse a key given twice; the nav map keeps the later list.
const Shape& catalog_shape() {
  static const Shape nav{.kind = Shape::Kind::Map, .element = &detail::all_records()};
  static const Shape root{.members = {{"nav", &nav}, {"1", &nav}}, .other = &detail::all_records()};
  return root;
}

core::ParseOptions catalog_parse_options() {
  core::ParseOptions options;
  options.duplicates_at = [](std::span<const std::string> path) {
    return detail::duplicates_at(catalog_shape(), path);
  };
  return options;
}

std::string path_key(std::span<const std::string> path) {
  std::string key;
  for (const auto& p : path) {
    key += '/';
    key += p;
  }
  return key;
}

// The message with the position of the deepest value of its path; the text
// is parsed again only on this (faulty) path, so a good read pays nothing.
std::string positioned(std::string_view text, const Fault& fault) {
  std::map<std::string, std::size_t> offsets;
  auto options = catalog_parse_options();
  options.on_value = [&](std::span<const std::string> path, std::size_t offset) {
    offsets.emplace(path_key(path), offset);
  };
  (void)core::parse_json(text, options);
  std::vector<std::string> path = fault.path;
  for (;;) {
    if (auto it = offsets.find(path_key(path)); it != offsets.end())
      return core::json_error_at(text, it->second, fault.message).text();
    if (path.empty()) return fault.message;
    path.pop_back();
  }
}

bool has_program(const std::vector<Program>& programs, std::string_view id) {
  return find_program(programs, id) != nullptr;
}

std::optional<std::string> check_kind(const Catalog& catalog, const Kind& k) {
  if (k.planned) return std::nullopt;
  if (k.task) {
    const auto* t = find_task(catalog, *k.task);
    if (!t || t->group != "battle") return "unknown battle task";
    return std::nullopt;
  }
  if (!k.nav) return "no nav";
  if (!catalog.nav.contains(*k.nav)) return "unknown nav";
  if (!k.battle) return "no battle captions";
  for (const auto& t : k.targets)
    if (t.any.empty()) return "a target without captions";
  if (!k.resource) {
    if (k.targets.empty()) return "no resource counter";
    for (const auto& t : k.targets)
      if (!t.resource) return "no resource counter";
  }
  if (k.pick.empty()) return std::nullopt;
  if (k.pick == "stage") {
    if (k.stage_any.empty()) return "stage captions need {n}";
    for (const auto& c : k.stage_any)
      if (c.find("{n}") == std::string::npos) return "stage captions need {n}";
    const std::uint32_t count = k.targets.empty() ? k.stages : k.targets.front().stages.value_or(k.stages);
    if (count == 0) return "no stages";
    return std::nullopt;
  }
  if (k.pick == "difficulty") {
    if (k.difficulties.empty()) return "no difficulties";
    return std::nullopt;
  }
  return "unknown pick";
}

void replace_all(std::string& s, std::string_view what, std::string_view with) {
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

Captions fill_captions(const Captions& any, const Target* target, const Choice* difficulty) {
  Captions out;
  out.reserve(any.size());
  for (const auto& c : any) {
    if (c == "{target}") {
      if (target) out.insert(out.end(), target->any.begin(), target->any.end());
    } else if (c == "{difficulty}") {
      if (difficulty) out.insert(out.end(), difficulty->any.begin(), difficulty->any.end());
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A part of the counters document: absent, not an object or carrying an
// "error" member counts as missing.
const Json* counters_part(const Json& doc, std::string_view name) {
  if (!doc.is_object()) return nullptr;
  const Json* p = core::find_member(doc, name);
  if (!p || !p->is_object() || p->contains("error")) return nullptr;
  return p;
}

const Json* path_of(const Json* v, std::initializer_list<std::string_view> keys) {
  for (auto k : keys) {
    if (!v || !v->is_object()) return nullptr;
    v = core::find_member(*v, k);
  }
  return v;
}

std::optional<std::int64_t> int_at(const Json* v) { return v ? core::get_i64(*v) : std::nullopt; }

std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

Json text_list_json(const Captions& list) {
  Json a = Json::array();
  for (const auto& s : list) a.push_back(s);
  return a;
}

Json modes_json(const std::vector<LineMode>& list) {
  Json a = Json::array();
  for (auto m : list) a.push_back(std::string(line_mode_name(m)));
  return a;
}

Json i64_list_json(const std::vector<std::int64_t>& list) {
  Json a = Json::array();
  for (auto v : list) a.push_back(v);
  return a;
}

}  // namespace

std::string_view needs_name(Needs needs) { return NEEDS_NAMES[static_cast<std::size_t>(needs)]; }

std::optional<Needs> needs_from_name(std::string_view name) {
  for (std::size_t i = 0; i < NEEDS_NAMES.size(); ++i)
    if (NEEDS_NAMES[i] == name) return static_cast<Needs>(i);
  return std::nullopt;
}

std::string_view line_mode_name(LineMode mode) { return MODE_NAMES[static_cast<std::size_t>(mode)]; }

std::optional<LineMode> line_mode_from_name(std::string_view name) {
  if (name == "replay") return LineMode::Replay;
  if (name == "next") return LineMode::Next;
  return std::nullopt;
}

std::expected<Catalog, std::string> read_catalog(std::string_view text) {
  auto doc = core::parse_json(text, catalog_parse_options());
  if (!doc) {
    auto e = doc.error();
    constexpr std::string_view DUP = "duplicate key \"";
    if (e.message.starts_with(DUP) && e.message.ends_with('"'))
      e.message = "duplicate field `" + e.message.substr(DUP.size(), e.message.size() - DUP.size() - 1) + "`";
    return std::unexpected(e.text());
  }
  Catalog c;
  if (auto f = read_catalog_record(*doc, c)) return std::unexpected(positioned(text, *f));
  return c;
}

std::expected<void, std::string> check_catalog(const Catalog& catalog, const std::vector<Program>& programs) {
  if (!catalog.nav.contains("home")) return std::unexpected("routine: no nav.home");
  for (std::size_t i = 0; i < catalog.tasks.size(); ++i) {
    const auto& t = catalog.tasks[i];
    for (std::size_t j = 0; j < i; ++j)
      if (catalog.tasks[j].id == t.id) return std::unexpected("routine: task " + t.id + " twice");
    if (t.group != "collect" && t.group != "battle")
      return std::unexpected("routine: " + t.id + ": unknown group " + t.group);
    if (t.planned) continue;
    if (!t.program) return std::unexpected("routine: " + t.id + ": no program");
    if (!has_program(programs, *t.program))
      return std::unexpected("routine: " + t.id + ": unknown program " + *t.program);
    if (t.nav && !catalog.nav.contains(*t.nav)) return std::unexpected("routine: " + t.id + ": unknown nav " + *t.nav);
    if (t.group == "battle" && t.needs != Needs::ArenaTokens && t.needs != Needs::TagTokens)
      return std::unexpected("routine: " + t.id + ": a battle line needs a token counter");
    for (const auto& o : t.options)
      if (auto v = automation::normalize_option_value(o, o.default_value); !v)
        return std::unexpected("routine: " + t.id + ": " + v.error());
  }
  for (std::size_t i = 0; i < catalog.kinds.size(); ++i) {
    const auto& k = catalog.kinds[i];
    for (std::size_t j = 0; j < i; ++j)
      if (catalog.kinds[j].id == k.id) return std::unexpected("routine: kind " + k.id + ": twice");
    if (auto e = check_kind(catalog, k)) return std::unexpected("routine: kind " + k.id + ": " + *e);
  }
  return {};
}

std::expected<RoutineCatalog, std::string> load_routine_catalog(std::string_view text) {
  auto catalog = read_catalog(text);
  if (!catalog) return std::unexpected(catalog.error());
  RoutineCatalog out{std::move(*catalog), automation::builtin_programs()};
  if (auto c = check_catalog(out.catalog, out.programs); !c) return std::unexpected(c.error());
  return out;
}

const std::expected<RoutineCatalog, std::string>& routine_catalog() {
  static const std::expected<RoutineCatalog, std::string> catalog = load_routine_catalog(catalog_text());
  return catalog;
}

std::expected<RoutineCatalog, std::string> load_routine_catalog() { return routine_catalog(); }

const CatalogTask* find_task(const Catalog& catalog, std::string_view id) {
  for (const auto& t : catalog.tasks)
    if (t.id == id) return &t;
  return nullptr;
}

const Kind* find_kind(const Catalog& catalog, std::string_view id) {
  for (const auto& k : catalog.kinds)
    if (k.id == id) return &k;
  return nullptr;
}

const Target* find_target(const Kind& kind, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const auto& t : kind.targets)
    if (t.id == *id) return &t;
  return nullptr;
}

const Choice* find_difficulty(const Kind& kind, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const auto& c : kind.difficulties)
    if (c.id == *id) return &c;
  return nullptr;
}

const Program* find_program(const std::vector<Program>& programs, std::string_view id) {
  for (const auto& p : programs)
    if (p.id == id) return &p;
  return nullptr;
}

std::uint32_t line_stage_count(const Kind& kind, const Target* target, const std::optional<std::string>& difficulty) {
  if (!target) return kind.stages;
  if (target->hard_stages && difficulty == "hard") return *target->hard_stages;
  return target->stages.value_or(kind.stages);
}

std::uint32_t line_stage_step(const Target* target) {
  return target && target->step && *target->step != 0 ? *target->step : 1;
}

std::vector<LineMode> allowed_line_modes(const std::vector<LineMode>& kind_modes, const Target* target) {
  if (target && target->modes && !target->modes->empty()) return *target->modes;
  if (!kind_modes.empty()) return kind_modes;
  return {LineMode::Replay};
}

std::optional<std::string> line_fuel_counter(const Kind& kind, const Target* target) {
  if (target && target->resource) return target->resource;
  return kind.resource;
}

const std::vector<std::int64_t>& line_regions(const Kind& kind, const Target* target) {
  return target && !target->region.empty() ? target->region : kind.region;
}

std::optional<PveStep> line_pve_step(const Kind& kind, const Target* target, const Choice* difficulty,
                                     std::uint32_t current_stage) {
  if (!kind.battle) return std::nullopt;
  const PveStep& b = *kind.battle;
  PveStep p;
  p.list = b.list;
  p.list_strong = b.list_strong;
  p.fight = b.fight;
  p.start = b.start;
  p.battle = b.battle;
  p.auto_ = b.auto_;
  p.win = b.win;
  p.loss = b.loss;
  p.replay = b.replay;
  p.done = b.done;
  p.no_resource = b.no_resource;
  p.screen_ms = b.screen_ms;
  p.start_ms = b.start_ms;
  p.battle_ms = b.battle_ms;
  p.code = difficulty ? difficulty->code : std::nullopt;
  if (kind.tab) {
    if (difficulty) p.tab = difficulty->any;
    for (const auto& d : kind.difficulties) p.tabs_all.insert(p.tabs_all.end(), d.any.begin(), d.any.end());
  }
  if (kind.pick == "difficulty") {
    if (difficulty) p.pick = difficulty->any;
  } else if (kind.pick == "stage") {
    const std::string n = std::to_string(current_stage);
    for (auto c : kind.stage_any) {
      replace_all(c, "{n}", n);
      p.pick.push_back(std::move(c));
    }
    p.floor = current_stage;
  }
  p.regions = line_regions(kind, target);
  p.resource = line_fuel_counter(kind, target);
  return p;
}

std::vector<Step> fill_nav_placeholders(const std::vector<Step>& entry, const Target* target,
                                        const Choice* difficulty) {
  std::vector<Step> out;
  out.reserve(entry.size());
  for (const auto& step : entry) {
    if (std::holds_alternative<automation::HomeStep>(step)) continue;
    Step s = step;
    Captions* any = nullptr;
    if (auto* t = std::get_if<automation::TapText>(&s)) any = &t->any;
    if (auto* t = std::get_if<automation::Seek>(&s)) any = &t->any;
    if (auto* t = std::get_if<automation::WaitText>(&s)) any = &t->any;
    if (any) {
      *any = fill_captions(*any, target, difficulty);
      if (any->empty()) continue;
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<std::int64_t> needs_count(Needs needs, const Json& counters) {
  switch (needs) {
    case Needs::Mail: return int_at(path_of(counters_part(counters, "mail"), {"with_prize"}));
    case Needs::Playtime: return int_at(path_of(counters_part(counters, "playtime"), {"ready"}));
    case Needs::ArenaTokens: return int_at(path_of(counters_part(counters, "resources"), {"arena_tokens"}));
    case Needs::TagTokens: return int_at(path_of(counters_part(counters, "resources"), {"tag_tokens"}));
    case Needs::Quests: {
      const Json* periodic = path_of(counters_part(counters, "quests"), {"periodic"});
      if (!periodic || !periodic->is_object()) return std::nullopt;
      std::int64_t sum = 0;
      for (auto period : {"daily", "weekly", "monthly"})
        sum = add_saturating(sum, int_at(path_of(periodic, {period, "claimable"})).value_or(0));
      return sum;
    }
    case Needs::Advanced:
    case Needs::Pass: {
      const Json* quests = counters_part(counters, "quests");
      if (!quests) return std::nullopt;
      const char* which = needs == Needs::Advanced ? "advanced_daily" : "battle_pass";
      return int_at(path_of(quests, {"opened", which, "claimable"})).value_or(0);
    }
  }
  return std::nullopt;
}

Json task_json(const CatalogTask& t) {
  Json o = Json::object();
  o["id"] = t.id;
  o["title"] = t.title;
  o["title_en"] = t.title_en;
  o["about"] = t.about;
  o["about_en"] = t.about_en;
  o["group"] = t.group;
  if (t.nav) o["nav"] = *t.nav;
  if (t.program) o["program"] = *t.program;
  if (t.needs) o["needs"] = std::string(needs_name(*t.needs));
  o["planned"] = t.planned;
  o["live_check"] = t.live_check;
  o["companion"] = t.companion;
  if (t.why) o["why"] = *t.why;
  if (t.why_en) o["why_en"] = *t.why_en;
  Json opts = Json::array();
  for (const auto& d : t.options) opts.push_back(automation::write_option_decl(d));
  o["options"] = std::move(opts);
  return o;
}

Json kind_json(const Kind& k) {
  Json o = Json::object();
  o["id"] = k.id;
  o["title"] = k.title;
  o["title_en"] = k.title_en;
  o["about"] = k.about;
  o["about_en"] = k.about_en;
  o["planned"] = k.planned;
  if (k.why) o["why"] = *k.why;
  if (k.why_en) o["why_en"] = *k.why_en;
  o["live_check"] = k.live_check;
  if (k.task) o["task"] = *k.task;
  if (k.resource) o["resource"] = *k.resource;
  o["region"] = i64_list_json(k.region);
  o["pick"] = k.pick;
  o["tab"] = k.tab;
  Json targets = Json::array();
  for (const auto& t : k.targets) {
    Json e = Json::object();
    e["id"] = t.id;
    e["title"] = t.title;
    e["title_en"] = t.title_en;
    e["region"] = i64_list_json(t.region);
    e["any"] = text_list_json(t.any);
    if (t.stages) e["stages"] = *t.stages;
    if (t.hard_stages) e["hard_stages"] = *t.hard_stages;
    if (t.step) e["step"] = *t.step;
    if (t.resource) e["resource"] = *t.resource;
    if (t.modes) e["modes"] = modes_json(*t.modes);
    targets.push_back(std::move(e));
  }
  o["targets"] = std::move(targets);
  Json diffs = Json::array();
  for (const auto& d : k.difficulties) {
    Json e = Json::object();
    e["id"] = d.id;
    e["title"] = d.title;
    e["title_en"] = d.title_en;
    e["any"] = text_list_json(d.any);
    if (d.code) e["code"] = *d.code;
    diffs.push_back(std::move(e));
  }
  o["difficulties"] = std::move(diffs);
  o["modes"] = modes_json(k.modes);
  o["stages"] = k.stages;
  o["stage_any"] = text_list_json(k.stage_any);
  o["down_up"] = k.down_up;
  o["gems"] = k.gems;
  if (k.nav) o["nav"] = *k.nav;
  o["max_defeats"] = k.max_defeats;
  return o;
}

}  // namespace qz::app::routine

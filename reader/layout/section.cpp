#include "reader/layout/section.h"

#include "core/saturate.h"
#include "reader/layout/doc_shape.h"

namespace qz::reader {

using core::Json;
using detail::DocShape;

namespace {

// Records refuse a repeated key; maps and ignored extras keep the later value
// (in counters.resources the first place and the later value).
bool section_object_is_map(std::span<const std::string> path) {
  static const std::vector<std::vector<std::string_view>> records = {
      {},
      {"runtime"},
      {"runtime", "class"},
      {"runtime", "field_info"},
      {"runtime", "datetime"},
      {"battle"},
      {"battle", "root"},
      {"counters"},
      {"counters", "session_chest_static"},
  };
  for (const auto& r : records) {
    if (path.size() != r.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < r.size(); ++i) same = same && path[i] == r[i];
    if (same) return false;
  }
  return true;
}

bool read_named_class(DocShape& d, const Json& parent, std::string_view key, ClassName& out) {
  const Json* rec = d.member(parent, key);
  if (!rec) return false;
  DocShape::Scope s(d, std::string(key));
  return detail::read_class_name(d, *rec, out.namespace_, out.class_name);
}

// A field record must hold the name and type addresses and the offset it is
// read for; a record size from garbage could otherwise make the table read
// run past each record or ask for huge buffers.
std::optional<std::string> check_field_info(const FieldInfoLayout& fi) {
  auto fits = [&](std::uint64_t at, std::uint64_t width) {
    auto end = core::checked_add(at, width);
    return end && *end <= fi.size;
  };
  if (fi.size == 0 || fi.size > MAX_FIELD_INFO_SIZE) {
    return "runtime.field_info.size " + std::to_string(fi.size) + " is not between 1 and " +
           std::to_string(MAX_FIELD_INFO_SIZE);
  }
  if (!fits(fi.name, 8) || !fits(fi.type, 8) || !fits(fi.offset, 4)) {
    return "runtime.field_info.size " + std::to_string(fi.size) + " does not hold the name, type and offset";
  }
  return std::nullopt;
}

}  // namespace

std::expected<Section, std::string> parse_layout_section(std::string_view text) {
  auto parsed = DocShape::parse(text, section_object_is_map);
  if (!parsed) return std::unexpected("layout section: " + parsed.error());
  DocShape& d = *parsed;
  const Json& top = d.root();
  Section out;
  auto done = [&]() -> std::expected<Section, std::string> { return std::unexpected("layout section: " + d.error()); };
  if (!d.object(top)) return done();

  if (!detail::read_texts(d, top,
                          {{"format", &out.format}, {"extends", &out.extends}, {"game_version", &out.game_version}})) {
    return done();
  }
  const Json* builds = d.member(top, "builds");
  if (!builds) return done();
  {
    DocShape::Scope s(d, "builds");
    auto t = d.texts(*builds);
    if (!t) return done();
    out.builds = std::move(*t);
  }

  const Json* runtime = d.member(top, "runtime");
  if (!runtime) return done();
  {
    DocShape::Scope s(d, "runtime");
    if (!d.object(*runtime)) return done();
    auto& rt = out.runtime;
    if (!detail::read_offsets(
            d, *runtime, "class",
            {{"parent", &rt.class_.parent}, {"fields", &rt.class_.fields}, {"field_count", &rt.class_.field_count}}) ||
        !detail::read_offsets(d, *runtime, "field_info",
                              {{"size", &rt.field_info.size},
                               {"name", &rt.field_info.name},
                               {"type", &rt.field_info.type},
                               {"parent", &rt.field_info.parent},
                               {"offset", &rt.field_info.offset}}) ||
        !detail::read_offsets(
            d, *runtime, "datetime",
            {{"ticks_mask", &rt.datetime.ticks_mask}, {"unix_epoch_ticks", &rt.datetime.unix_epoch_ticks}})) {
      return done();
    }
  }

  const Json* battle = d.member(top, "battle");
  if (!battle) return done();
  {
    DocShape::Scope s(d, "battle");
    if (!d.object(*battle) || !read_named_class(d, *battle, "root", out.battle_root)) return done();
  }

  const Json* resources = nullptr;
  const Json* counters = d.member(top, "counters");
  if (!counters) return done();
  {
    DocShape::Scope s(d, "counters");
    if (!d.object(*counters) || !read_named_class(d, *counters, "session_chest_static", out.session_chest_static)) {
      return done();
    }
    resources = d.member(*counters, "resources");
    if (!resources) return done();
    DocShape::Scope s2(d, "resources");
    if (!d.object(*resources)) return done();
  }

  const Json* types = d.member(top, "types");
  if (!types) return done();
  {
    DocShape::Scope s(d, "types");
    if (!detail::read_type_offsets(d, *types, out.types)) return done();
  }
  if (const Json* names = d.optional_member(top, "field_names")) {
    DocShape::Scope s(d, "field_names");
    if (!detail::read_text_map(d, *names, out.field_names)) return done();
  }
  const Json* class_of = d.member(top, "class_of");
  if (!class_of) return done();
  {
    DocShape::Scope s(d, "class_of");
    if (!detail::read_text_map(d, *class_of, out.class_of)) return done();
  }
  if (const Json* enums = d.optional_member(top, "enums")) {
    DocShape::Scope s(d, "enums");
    if (!d.object(*enums)) return done();
    for (const auto& [name, table] : enums->items()) {
      DocShape::Scope s2(d, name);
      TextMap<std::string> values;
      if (!detail::read_text_map(d, table, values)) return done();
      out.enums[name] = std::move(values);
    }
  }

  if (out.format != SECTION_FORMAT) return std::unexpected("layout section: unsupported format " + out.format);
  for (const auto& [name, id] : resources->items()) {
    auto v = core::get_i64(id);
    if (!v) return std::unexpected("layout section: counters.resources." + name + " is not an id");
    out.resources.emplace_back(name, *v);
  }
  if (auto bad = check_field_info(out.runtime.field_info)) return std::unexpected("layout section: " + *bad);
  return out;
}

std::span<const Section> load_layout_sections() {
  static const std::vector<Section> sections =
      detail::parse_embedded<Section>(embedded_layout_section_texts(), parse_layout_section, "embedded layout section");
  return sections;
}

bool section_fits(const Section& section, const Layout& pack, std::string_view fingerprint) {
  auto has = [](const std::vector<std::string>& list, std::string_view b) {
    for (const auto& x : list) {
      if (x == b) return true;
    }
    return false;
  };
  if (!has(section.builds, fingerprint)) return false;
  if (section.extends != "layout-" + pack.game_version + ".json") return false;
  if (section.game_version != pack.game_version) return false;
  for (const auto& b : section.builds) {
    if (!has(pack.builds, b)) return false;
  }
  return true;
}

const Section* section_for_build(const Layout& pack, std::string_view fingerprint, std::span<const Section> sections) {
  for (const auto& s : sections) {
    if (section_fits(s, pack, fingerprint)) return &s;
  }
  return nullptr;
}

double unix_seconds_from_datetime(std::uint64_t raw, const DateTimeLayout& layout) {
  const std::uint64_t ticks = raw & layout.ticks_mask;
  // Unsigned difference read as signed: dates before 1970 come out negative.
  const auto delta = static_cast<std::int64_t>(ticks - layout.unix_epoch_ticks);
  return static_cast<double>(delta) / 10'000'000.0;
}

TypeOffsets merge_types(const Layout& pack, const Section& section) {
  TypeOffsets merged = pack.types;
  for (const auto& [type, fields] : section.types) {
    auto& into = merged[type];
    for (const auto& [field, offset] : fields) into[field] = offset;
  }
  return merged;
}

const Section* section_for_build(const Layout& pack, std::string_view fingerprint) {
  return section_for_build(pack, fingerprint, load_layout_sections());
}

}  // namespace qz::reader

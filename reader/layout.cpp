#include "reader/layout.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "reader/doc_shape.h"

namespace qz::reader {

using core::Json;
using detail::DocShape;

namespace {

bool path_is(std::span<const std::string> path, std::initializer_list<std::string_view> want) {
  if (path.size() != want.size()) return false;
  std::size_t i = 0;
  for (auto w : want) {
    if (path[i++] != w) return false;
  }
  return true;
}

// Records refuse a repeated key; maps and ignored extras keep the later value.
bool pack_object_is_map(std::span<const std::string> path) {
  if (path.empty() || path_is(path, {"runtime"}) || path_is(path, {"root"}) || path_is(path, {"root", "check"}) ||
      path_is(path, {"artifact_storage"})) {
    return false;
  }
  if (path.size() == 2 && path[0] == "runtime") {
    for (auto r : {"class", "string", "array", "list", "dict"}) {
      if (path[1] == r) return false;
    }
  }
  return true;
}

// Reads two required offsets of a runtime record.
bool read_pair(DocShape& d, const Json& parent, std::string_view key, std::string_view a, std::string_view b,
               std::uint64_t& out_a, std::uint64_t& out_b) {
  const Json* rec = d.member(parent, key);
  if (!rec) return false;
  DocShape::Scope s(d, std::string(key));
  if (!d.object(*rec)) return false;
  const Json* va = d.member(*rec, a);
  const Json* vb = va ? d.member(*rec, b) : nullptr;
  if (!vb) return false;
  std::optional<std::uint64_t> ua, ub;
  {
    DocShape::Scope sa(d, std::string(a));
    ua = d.u64(*va);
  }
  if (!ua) return false;
  {
    DocShape::Scope sb(d, std::string(b));
    ub = d.u64(*vb);
  }
  if (!ub) return false;
  out_a = *ua;
  out_b = *ub;
  return true;
}

}  // namespace

namespace detail {

// Reads a map of type name -> (field name -> offset); shared with sections.
bool read_type_offsets(DocShape& d, const Json& v, TypeOffsets& out) {
  if (!d.object(v)) return false;
  for (const auto& [type, fields] : v.items()) {
    DocShape::Scope st(d, type);
    if (!d.object(fields)) return false;
    FieldOffsets map;
    for (const auto& [field, offset] : fields.items()) {
      DocShape::Scope sf(d, field);
      auto u = d.u64(offset);
      if (!u) return false;
      map[field] = *u;
    }
    out[type] = std::move(map);
  }
  return true;
}

bool read_text_map(DocShape& d, const Json& v, TextMap<std::string>& out) {
  if (!d.object(v)) return false;
  for (const auto& [key, value] : v.items()) {
    DocShape::Scope s(d, key);
    auto t = d.text(value);
    if (!t) return false;
    out[key] = std::move(*t);
  }
  return true;
}

// Reads {namespace, class} of the record `rec` (the caller's scope names it).
bool read_class_name(DocShape& d, const Json& rec, std::string& ns, std::string& cls) {
  if (!d.object(rec)) return false;
  const Json* jn = d.member(rec, "namespace");
  const Json* jc = jn ? d.member(rec, "class") : nullptr;
  if (!jc) return false;
  std::optional<std::string> n, c;
  {
    DocShape::Scope s1(d, "namespace");
    n = d.text(*jn);
  }
  if (!n) return false;
  {
    DocShape::Scope s2(d, "class");
    c = d.text(*jc);
  }
  if (!c) return false;
  ns = std::move(*n);
  cls = std::move(*c);
  return true;
}

}  // namespace detail

std::expected<Layout, std::string> parse_layout_pack(std::string_view text) {
  auto parsed = DocShape::parse(text, pack_object_is_map);
  if (!parsed) return std::unexpected("layout pack: " + parsed.error());
  DocShape& d = *parsed;
  const Json& top = d.root();
  Layout out;
  auto done = [&]() -> std::expected<Layout, std::string> { return std::unexpected("layout pack: " + d.error()); };
  if (!d.object(top)) return done();

  const Json* format = d.member(top, "format");
  if (!format) return done();
  {
    DocShape::Scope s(d, "format");
    auto f = d.text(*format);
    if (!f) return done();
    out.format = std::move(*f);
  }

  const Json* version = d.member(top, "game_version");
  if (!version) return done();
  {
    DocShape::Scope s(d, "game_version");
    auto t = d.text(*version);
    if (!t) return done();
    out.game_version = std::move(*t);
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
    const Json* frac = d.member(*runtime, "fixed_frac_bits");
    if (!frac) return done();
    {
      DocShape::Scope s2(d, "fixed_frac_bits");
      auto u = d.u32(*frac);
      if (!u) return done();
      rt.fixed_frac_bits = *u;
    }
    const Json* cls = d.member(*runtime, "class");
    if (!cls) return done();
    {
      DocShape::Scope s2(d, "class");
      if (!d.object(*cls)) return done();
      for (auto [key, slot] : {std::pair{"name", &rt.class_.name}, std::pair{"namespace", &rt.class_.namespace_},
                               std::pair{"self", &rt.class_.self}}) {
        const Json* v = d.member(*cls, key);
        if (!v) return done();
        DocShape::Scope s3(d, key);
        auto u = d.u64(*v);
        if (!u) return done();
        *slot = *u;
      }
      if (const Json* g = d.optional_member(*cls, "generic_self_optional")) {
        DocShape::Scope s3(d, "generic_self_optional");
        auto b = d.boolean(*g);
        if (!b) return done();
        rt.class_.generic_self_optional = *b;
      }
    }
    if (!read_pair(d, *runtime, "string", "length", "chars", rt.string.length, rt.string.chars) ||
        !read_pair(d, *runtime, "array", "length", "data", rt.array.length, rt.array.data) ||
        !read_pair(d, *runtime, "list", "items", "size", rt.list.items, rt.list.size) ||
        !read_pair(d, *runtime, "dict", "entries", "count", rt.dict.entries, rt.dict.count)) {
      return done();
    }
  }

  const Json* root = d.member(top, "root");
  if (!root) return done();
  {
    DocShape::Scope s(d, "root");
    if (!detail::read_class_name(d, *root, out.root.namespace_, out.root.class_name)) return done();
    const Json* check = d.member(*root, "check");
    if (!check) return done();
    DocShape::Scope s2(d, "check");
    if (!d.object(*check)) return done();
    const Json* field = d.member(*check, "field");
    const Json* cls = field ? d.member(*check, "class") : nullptr;
    if (!cls) return done();
    std::optional<std::string> f, c;
    {
      DocShape::Scope s3(d, "field");
      f = d.text(*field);
    }
    if (!f) return done();
    {
      DocShape::Scope s3(d, "class");
      c = d.text(*cls);
    }
    if (!c) return done();
    out.root.check = RootCheck{std::move(*f), std::move(*c)};
  }

  if (const Json* storage = d.optional_member(top, "artifact_storage"); storage && !storage->is_null()) {
    ClassRef ref;
    DocShape::Scope s(d, "artifact_storage");
    if (!detail::read_class_name(d, *storage, ref.namespace_, ref.class_name)) return done();
    out.artifact_storage = std::move(ref);
  }

  const Json* types = d.member(top, "types");
  if (!types) return done();
  {
    DocShape::Scope s(d, "types");
    if (!detail::read_type_offsets(d, *types, out.types)) return done();
  }
  if (const Json* expect = d.optional_member(top, "expect_class")) {
    DocShape::Scope s(d, "expect_class");
    if (!detail::read_text_map(d, *expect, out.expect_class)) return done();
  }
  if (out.format != LAYOUT_FORMAT) return std::unexpected("layout pack: unsupported format " + out.format);
  return out;
}

std::span<const Layout> load_layout_packs() {
  static const std::vector<Layout> packs = [] {
    std::vector<Layout> out;
    for (auto text : embedded_layout_pack_texts()) {
      auto pack = parse_layout_pack(text);
      if (!pack) {
        // Only a program built with a broken pack can get here.
        std::fprintf(stderr, "embedded layout pack: \"%s\"\n", pack.error().c_str());
        std::abort();
      }
      out.push_back(std::move(*pack));
    }
    return out;
  }();
  return packs;
}

const Layout* layout_for_build(std::string_view fingerprint, std::span<const Layout> packs) {
  for (const auto& pack : packs) {
    for (const auto& build : pack.builds) {
      if (build == fingerprint) return &pack;
    }
  }
  return nullptr;
}

const Layout* layout_for_build(std::string_view fingerprint) {
  return layout_for_build(fingerprint, load_layout_packs());
}

}  // namespace qz::reader

#include "reader/layout/layout.h"

#include "reader/layout/doc_shape.h"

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

}  // namespace

std::expected<Layout, std::string> parse_layout_pack(std::string_view text) {
  auto parsed = DocShape::parse(text, pack_object_is_map);
  if (!parsed) return std::unexpected("layout pack: " + parsed.error());
  DocShape& d = *parsed;
  const Json& top = d.root();
  Layout out;
  auto done = [&]() -> std::expected<Layout, std::string> { return std::unexpected("layout pack: " + d.error()); };
  if (!d.object(top)) return done();

  if (!detail::read_texts(d, top, {{"format", &out.format}, {"game_version", &out.game_version}})) return done();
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
    if (!detail::read_offsets(
            d, *runtime, "class",
            {{"name", &rt.class_.name}, {"namespace", &rt.class_.namespace_}, {"self", &rt.class_.self}})) {
      return done();
    }
    {
      DocShape::Scope s2(d, "class");
      if (const Json* g = d.optional_member(runtime->at("class"), "generic_self_optional")) {
        DocShape::Scope s3(d, "generic_self_optional");
        auto b = d.boolean(*g);
        if (!b) return done();
        rt.class_.generic_self_optional = *b;
      }
    }
    if (!detail::read_offsets(d, *runtime, "string", {{"length", &rt.string.length}, {"chars", &rt.string.chars}}) ||
        !detail::read_offsets(d, *runtime, "array", {{"length", &rt.array.length}, {"data", &rt.array.data}}) ||
        !detail::read_offsets(d, *runtime, "list", {{"items", &rt.list.items}, {"size", &rt.list.size}}) ||
        !detail::read_offsets(d, *runtime, "dict", {{"entries", &rt.dict.entries}, {"count", &rt.dict.count}})) {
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
    if (!detail::read_texts(d, *check, {{"field", &out.root.check.field}, {"class", &out.root.check.class_name}})) {
      return done();
    }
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
  static const std::vector<Layout> packs =
      detail::parse_embedded<Layout>(embedded_layout_pack_texts(), parse_layout_pack, "embedded layout pack");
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

#include "reader/fields.h"

#include <algorithm>
#include <cstring>

#include "core/saturate.h"

namespace qz::reader {

namespace {

// Calibration takes a client offset only within this bound: a larger one is
// garbage and would make later record reads huge.
constexpr std::int32_t MAX_CALIBRATED_OFFSET = 0xFFFF;

std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  // Wrapping is harmless here: the read at the wrapped address fails and
  // names it; no arithmetic on it is trusted.
  return a + b;
}

std::string key_of(std::string_view type, std::string_view field) {
  std::string k(type);
  k.push_back('.');
  k += field;
  return k;
}

}  // namespace

std::optional<std::uint64_t> layout_field_offset(const Layout& pack, std::string_view type, std::string_view field) {
  auto t = pack.types.find(type);
  if (t == pack.types.end()) return std::nullopt;
  auto f = t->second.find(field);
  if (f == t->second.end()) return std::nullopt;
  return f->second;
}

ReadResult<std::uint64_t> field_offset(const SessionLayout& s, std::string_view type, std::string_view field) {
  auto t = s.types.find(type);
  if (t != s.types.end()) {
    auto f = t->second.find(field);
    if (f != t->second.end()) return f->second;
  }
  return std::unexpected("layout section has no " + key_of(type, field));
}

ReadResult<std::uint64_t> read_field_u64(const SessionLayout& s, const View& v, std::uint64_t object,
                                         std::string_view type, std::string_view field) {
  auto off = field_offset(s, type, field);
  if (!off) return std::unexpected(off.error());
  return v.read_u64(add(object, *off));
}

ReadResult<std::uint64_t> read_field_object(const SessionLayout& s, const View& v, std::uint64_t object,
                                            std::string_view type, std::string_view field) {
  return read_field_u64(s, v, object, type, field);
}

ReadResult<std::int32_t> read_field_i32(const SessionLayout& s, const View& v, std::uint64_t object,
                                        std::string_view type, std::string_view field) {
  auto off = field_offset(s, type, field);
  if (!off) return std::unexpected(off.error());
  return v.read_i32(add(object, *off));
}

ReadResult<bool> read_field_bool(const SessionLayout& s, const View& v, std::uint64_t object, std::string_view type,
                                 std::string_view field) {
  auto off = field_offset(s, type, field);
  if (!off) return std::unexpected(off.error());
  auto b = v.read_u8(add(object, *off));
  if (!b) return std::unexpected(b.error());
  return *b != 0;
}

ReadResult<double> read_field_fixed(const SessionLayout& s, const View& v, std::uint64_t object, std::string_view type,
                                    std::string_view field) {
  auto off = field_offset(s, type, field);
  if (!off) return std::unexpected(off.error());
  return v.read_fixed(add(object, *off));
}

ReadResult<std::uint64_t> read_object_field_checked(SessionLayout& s, const View& v, std::uint64_t object,
                                                    std::string_view type, std::string_view field,
                                                    std::optional<std::string_view> expected_type) {
  if (object == 0) return 0;
  auto ref = read_field_u64(s, v, object, type, field);
  if (!ref) return ref;
  if (*ref == 0) return 0;
  if (expected_type) {
    auto ok = check_object_class(s, v, *ref, *expected_type);
    if (!ok) return std::unexpected(ok.error());
  }
  return *ref;
}

ReadResult<void> check_object_class(SessionLayout& s, const View& v, std::uint64_t object, std::string_view type) {
  auto cls = v.read_u64(object);
  if (!cls) return std::unexpected(cls.error());
  if (auto a = s.accepted_classes.find(type); a != s.accepted_classes.end() && a->second == *cls) return {};
  auto expected = s.class_of.find(type);
  if (expected == s.class_of.end()) return std::unexpected("layout section has no class for " + std::string(type));
  auto actual = v.class_name(*cls);
  if (!actual || *actual != expected->second) {
    return std::unexpected(std::string(type) + ": expected " + expected->second + ", got " + actual.value_or("None") +
                           " (layout does not match this build)");
  }
  if (!s.accepted_classes.contains(type)) s.accepted_classes.emplace(std::string(type), *cls);
  calibrate(s, v, type, *cls);
  return {};
}

ReadResult<double> read_long_fixed(SessionLayout& s, const View& v, std::uint64_t object) {
  if (object == 0) return 0.0;
  auto ok = check_object_class(s, v, object, "LongFixed");
  if (!ok) return std::unexpected(ok.error());
  auto converted = read_field_u64(s, v, object, "LongFixed", "ConvertedValue");
  if (!converted) return std::unexpected(converted.error());
  auto buffer = field_offset(s, "LongFixed", "Buffer");
  if (!buffer) return std::unexpected(buffer.error());
  auto has = v.read_u8(add(object, *buffer));
  if (!has) return std::unexpected(has.error());
  double value = static_cast<double>(static_cast<std::int64_t>(*converted));
  if (*has != 0) {
    auto frac = v.read_fixed(add(add(object, *buffer), 8));
    if (!frac) return std::unexpected(frac.error());
    value += *frac;
  }
  return value;
}

ReadResult<std::optional<FieldTable>> build_field_table(const View& v, const SectionRuntime& rt,
                                                        std::uint64_t class_address) {
  const auto& fi = rt.field_info;
  if (fi.size == 0 || fi.size > MAX_FIELD_INFO_SIZE || fi.name > fi.size || fi.size - fi.name < 8 ||
      fi.offset > fi.size || fi.size - fi.offset < 4) {
    return std::unexpected("layout section: runtime.field_info.size " + std::to_string(fi.size) +
                           " does not hold the name and offset");
  }
  FieldTable table;
  bool any_table = false;
  std::uint64_t current = class_address;
  for (int visited = 0; visited < MAX_CLASS_CHAIN && current != 0; ++visited) {
    auto array = v.read_u64(add(current, rt.class_.fields));
    if (!array) return std::unexpected(array.error());
    std::array<std::byte, 2> count_bytes{};
    if (!v.read_cached(add(current, rt.class_.field_count), count_bytes)) {
      return std::unexpected("u16 @ " + hex_address(add(current, rt.class_.field_count)));
    }
    std::uint16_t count = 0;
    std::memcpy(&count, count_bytes.data(), 2);
    if (*array != 0 && count >= 1 && count <= MAX_FIELD_INFO_COUNT) {
      // The record size is at most 4096 (checked above), so this stays small.
      const std::uint64_t stride = rt.field_info.size;
      auto records = v.read_bytes(*array, count * stride);
      if (!records) return std::unexpected(records.error());
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::byte* r = records->data() + i * stride;
        std::uint64_t name_at = 0;
        std::int32_t offset = 0;
        std::memcpy(&name_at, r + rt.field_info.name, 8);
        std::memcpy(&offset, r + rt.field_info.offset, 4);
        auto name = v.read_cstring(name_at);
        if (!name || name->empty()) continue;
        table.try_emplace(std::move(*name), offset);  // the most derived declaration wins
      }
      any_table = true;
    } else if (count != 0 && current == class_address) {
      return std::optional<FieldTable>{};  // the client has not set this class up yet
    }
    auto parent = v.read_u64(add(current, rt.class_.parent));
    if (!parent) return std::unexpected(parent.error());
    current = *parent;
  }
  if (!any_table) return std::optional<FieldTable>{};
  return std::optional<FieldTable>(std::move(table));
}

void calibrate(SessionLayout& s, const View& v, std::string_view type, std::uint64_t class_address) {
  if (s.calibrated.contains(type)) return;
  auto table = build_field_table(v, s.runtime, class_address);
  if (!table || !*table) return;  // tried again on the next class check
  s.calibrated.emplace(type);
  auto t = s.types.find(type);
  if (t == s.types.end()) return;
  std::vector<std::string> fields;
  for (const auto& [f, off] : t->second) fields.push_back(f);
  std::sort(fields.begin(), fields.end());  // byte order of the names
  for (const auto& f : fields) {
    std::string key = key_of(type, f);
    auto mapped = s.field_names.find(key);
    const std::string& client_name = mapped != s.field_names.end() ? mapped->second : f;
    std::uint64_t& current = t->second.at(f);
    auto found = (*table)->find(client_name);
    if (found == (*table)->end()) {
      s.layout_drift.push_back(key + ": no field '" + client_name + "' in the client");
      s.missing_fields.insert(key);
      continue;
    }
    const std::int32_t client = found->second;
    if (client < 0 || client > MAX_CALIBRATED_OFFSET) continue;
    if (static_cast<std::uint64_t>(client) == current) continue;
    s.layout_drift.push_back(key + ": layout " + hex_address(current) + " -> client " +
                             hex_address(static_cast<std::uint64_t>(client)));
    current = static_cast<std::uint64_t>(client);
  }
}

bool field_confirmed(const SessionLayout& s, std::string_view type, std::string_view field) {
  if (!s.calibrated.contains(type)) return false;
  auto t = s.types.find(type);
  if (t == s.types.end() || !t->second.contains(field)) return false;
  return !s.missing_fields.contains(key_of(type, field));
}

ReadResult<std::uint64_t> read_field_by_name(FieldTableCache& cache, const View& v, std::uint64_t object,
                                             std::string_view name) {
  if (object == 0) return std::unexpected("null object (field " + std::string(name) + ")");
  auto cls = v.read_u64(object);
  if (!cls) return std::unexpected(cls.error());
  auto class_text = [&] { return v.class_name(*cls).value_or("?"); };
  auto it = cache.tables.find(*cls);
  if (it == cache.tables.end()) {
    auto table = build_field_table(v, cache.runtime, *cls);
    if (!table) return std::unexpected(table.error());
    if (!*table) return std::unexpected(class_text() + ": field table not set up yet");
    it = cache.tables.emplace(*cls, std::move(**table)).first;
  }
  auto f = it->second.find(name);
  if (f == it->second.end() || f->second < 0) return std::unexpected(class_text() + ": no field " + std::string(name));
  return add(object, static_cast<std::uint64_t>(f->second));
}

ReadResult<std::int32_t> read_i32_field_by_name(FieldTableCache& cache, const View& v, std::uint64_t object,
                                                std::string_view name) {
  auto at = read_field_by_name(cache, v, object, name);
  if (!at) return std::unexpected(at.error());
  return v.read_i32(*at);
}

ReadResult<ItemSpan> read_list_field_by_name(FieldTableCache& cache, const View& v, std::uint64_t object,
                                             std::string_view name) {
  auto at = read_field_by_name(cache, v, object, name);
  if (!at) return std::unexpected(at.error());
  auto list = v.read_u64(*at);
  if (!list) return std::unexpected(list.error());
  return v.read_list_header(*list);
}

std::optional<std::uint64_t> user_wrapper_user(std::uint64_t root_class, const View& v, const Layout& pack,
                                               std::uint64_t candidate) {
  auto off = layout_field_offset(pack, "UserWrapper", pack.root.check.field);
  if (!off) return std::nullopt;
  auto user = v.read_u64(add(candidate, *off));
  if (!user) return std::nullopt;
  auto cls = v.read_u64(candidate);
  if (!cls || *cls != root_class) return std::nullopt;
  auto name = v.object_class_name(*user);
  if (!name || *name != pack.root.check.class_name) return std::nullopt;
  return *user;
}

bool is_user_wrapper(std::uint64_t root_class, const View& v, const Layout& pack, std::uint64_t candidate) {
  return user_wrapper_user(root_class, v, pack, candidate).has_value();
}

std::optional<UserWrapperMatch> next_user_wrapper(CandidateCursor& it, std::uint64_t root_class, const View& v,
                                                  const Layout& pack) {
  while (!it.done()) {
    std::uint64_t o = it.take();
    if (auto user = user_wrapper_user(root_class, v, pack, o)) return UserWrapperMatch{o, *user};
  }
  return std::nullopt;
}

std::optional<std::uint64_t> next_instance_with_field_class(CandidateCursor& it, const View& v,
                                                            std::uint64_t field_offset, std::string_view class_name) {
  while (!it.done()) {
    std::uint64_t o = it.take();
    auto ref = v.read_u64(add(o, field_offset));
    if (!ref) continue;
    auto name = v.object_class_name(*ref);
    if (name && *name == class_name) return o;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> next_instance_with_field_value(CandidateCursor& it, const View& v,
                                                            std::uint64_t field_offset, std::uint64_t value) {
  while (!it.done()) {
    std::uint64_t o = it.take();
    auto word = v.read_u64(add(o, field_offset));
    if (word && *word == value) return o;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> next_candidate_in_set(CandidateCursor& it,
                                                   const std::unordered_map<std::uint64_t, std::uint64_t>& mapped,
                                                   std::span<const std::uint64_t> wanted) {
  while (!it.done()) {
    std::uint64_t c = it.take();
    auto m = mapped.find(c);
    if (m == mapped.end()) continue;
    if (std::find(wanted.begin(), wanted.end(), m->second) != wanted.end()) return c;
  }
  return std::nullopt;
}

}  // namespace qz::reader

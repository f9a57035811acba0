#include "reader/memory/field_access.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/try.h"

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

const std::uint64_t* find_offset(const TypeOffsets& types, std::string_view type, std::string_view field) {
  auto t = types.find(type);
  if (t == types.end()) return nullptr;
  auto f = t->second.find(field);
  return f == t->second.end() ? nullptr : &f->second;
}

template <typename M>
const typename M::mapped_type* find_in(const M& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

void calibrate(SessionLayout& s, const View& v, std::string_view type, std::uint64_t class_address);

}  // namespace

SessionLayout make_session_layout(const Layout& pack, const Section& section) {
  SessionLayout out;
  out.types = merge_types(pack, section);
  out.field_names = section.field_names;
  out.class_of = section.class_of;
  out.runtime = section.runtime;
  return out;
}

// ---- Field ----

ReadResult<std::uint64_t> Field::at(std::uint64_t object) const {
  if (offset_ == nullptr) return std::unexpected(missing_);
  return add(object, *offset_);
}

ReadResult<std::uint8_t> Field::u8(const View& v, std::uint64_t object) const {
  QZ_TRY(address, at(object));
  return v.read_u8(address);
}

ReadResult<bool> Field::boolean(const View& v, std::uint64_t object) const {
  QZ_TRY(byte, u8(v, object));
  return byte != 0;
}

ReadResult<std::int32_t> Field::i32(const View& v, std::uint64_t object) const {
  QZ_TRY(address, at(object));
  return v.read_i32(address);
}

ReadResult<std::int64_t> Field::i64(const View& v, std::uint64_t object) const {
  QZ_TRY(raw, u64(v, object));
  return static_cast<std::int64_t>(raw);
}

ReadResult<std::uint64_t> Field::u64(const View& v, std::uint64_t object) const {
  QZ_TRY(address, at(object));
  return v.read_u64(address);
}

ReadResult<double> Field::f64(const View& v, std::uint64_t object) const {
  QZ_TRY(raw, u64(v, object));
  return std::bit_cast<double>(raw);
}

ReadResult<double> Field::fixed(const View& v, std::uint64_t object) const {
  QZ_TRY(address, at(object));
  return v.read_fixed(address);
}

ReadResult<std::optional<std::int32_t>> Field::nullable_i32(const View& v, std::uint64_t object) const {
  QZ_TRY(address, at(object));
  return read_nullable_i32(v, address);
}

ReadResult<std::optional<double>> Field::nullable_fixed(const View& v, std::uint64_t object) const {
  QZ_TRY(address, at(object));
  return read_nullable_fixed(v, address);
}

ReadResult<std::optional<double>> Field::nullable_f64(const View& v, std::uint64_t object) const {
  QZ_TRY(address, at(object));
  return read_nullable_f64(v, address);
}

ReadResult<std::uint64_t> Field::object(const View& v, std::uint64_t object, GameClass* check_as) const {
  if (object == 0) return 0;
  QZ_TRY(ref, u64(v, object));
  if (ref == 0) return 0;
  if (expect_ref_ != nullptr) {
    auto actual = v.object_class_name(ref);
    if (!actual || *actual != *expect_ref_) {
      return std::unexpected(key_of(type_, name_) + ": expected " + *expect_ref_ + ", got " + actual.value_or("None") +
                             " (layout does not match this build)");
    }
  }
  if (check_as != nullptr) QZ_CHECK(check_as->check(v, ref));
  return ref;
}

// ---- GameClass ----

GameClass::GameClass(GameFields& owner, std::string name) : owner_(&owner), name_(std::move(name)) {
  if (owner.session_) {
    expected_ = find_in(owner.session_->class_of, name_);
  } else {
    expected_ = find_in(owner.pack_->expect_class, name_);
  }
}

const Field& GameClass::field(std::string_view name) {
  if (auto it = fields_.find(name); it != fields_.end()) return it->second;
  auto [it, added] = fields_.try_emplace(std::string(name), name_, std::string(name));
  Field& f = it->second;
  if (owner_->session_) {
    f.offset_ = find_offset(owner_->session_->types, name_, name);
    if (!f.offset_) f.missing_ = "layout section has no " + key_of(name_, name);
  } else {
    const Layout& pack = *owner_->pack_;
    f.offset_ = find_offset(pack.types, name_, name);
    if (!f.offset_) f.missing_ = "layout pack has no " + key_of(name_, name);
    f.expect_ref_ = find_in(pack.expect_class, key_of(name_, name));
  }
  return f;
}

ReadResult<void> GameClass::check(const View& v, std::uint64_t object) {
  if (!owner_->session_) {
    // The pack checks only the types it lists, by name every time.
    if (expected_ == nullptr) return {};
    // The class name as object_class_name answers it, read from the view's cache without a copy.
    static const std::optional<std::string> none;
    const std::optional<std::string>* actual = &none;
    if (object != 0) {
      if (auto cls = v.read_u64(object)) actual = &v.cached_class_name(*cls);
    }
    if (!*actual || **actual != *expected_) {
      return std::unexpected(name_ + ": expected " + *expected_ + ", got " + actual->value_or("None"));
    }
    return {};
  }
  SessionLayout& s = *owner_->session_;
  QZ_TRY(cls, v.read_u64(object));
  // Looked up by name until the session has one; then compared directly (checked once per object read).
  if (accepted_ == nullptr) {
    if (auto a = s.accepted_classes.find(name_); a != s.accepted_classes.end()) accepted_ = &a->second;
  }
  if (accepted_ != nullptr && *accepted_ == cls) return {};
  if (expected_ == nullptr) return std::unexpected("layout section has no class for " + name_);
  auto actual = v.class_name(cls);
  if (!actual || *actual != *expected_) {
    return std::unexpected(name_ + ": expected " + *expected_ + ", got " + actual.value_or("None") +
                           " (layout does not match this build)");
  }
  // Only the first class structure is remembered: objects of another
  // structure with the same name are compared by name every time.
  accepted_ = &s.accepted_classes.try_emplace(name_, cls).first->second;
  calibrate(s, v, name_, cls);
  return {};
}

// ---- GameFields ----

GameFields::GameFields(const Layout& pack) : pack_(&pack) {}

GameFields::GameFields(const Layout& pack, const Section& section)
    : pack_(&pack), session_(make_session_layout(pack, section)) {}

GameClass& GameFields::type(std::string_view name) {
  if (auto it = types_.find(name); it != types_.end()) return it->second;
  return types_.try_emplace(std::string(name), *this, std::string(name)).first->second;
}

bool GameFields::field_confirmed(std::string_view type, std::string_view field) const {
  if (!session_) return false;
  const SessionLayout& s = *session_;
  if (!s.calibrated.contains(type)) return false;
  if (find_offset(s.types, type, field) == nullptr) return false;
  if (s.missing_fields.empty()) return true;
  // "Type.Field" put together on the stack: this is asked on every poll.
  std::array<char, 128> key;
  if (type.size() + 1 + field.size() > key.size()) return !s.missing_fields.contains(key_of(type, field));
  std::copy(type.begin(), type.end(), key.begin());
  key[type.size()] = '.';
  std::copy(field.begin(), field.end(), key.begin() + static_cast<std::ptrdiff_t>(type.size()) + 1);
  return !s.missing_fields.contains(std::string_view(key.data(), type.size() + 1 + field.size()));
}

const std::vector<std::string>& GameFields::layout_drift() const {
  static const std::vector<std::string> none;
  return session_ ? session_->layout_drift : none;
}

void GameFields::calibrate(const View& v, std::string_view type, std::uint64_t class_address) {
  if (session_) reader::calibrate(*session_, v, type, class_address);
}

ReadResult<double> read_long_fixed(GameFields& fields, const View& v, std::uint64_t object) {
  if (object == 0) return 0.0;
  GameClass& long_fixed = fields.type("LongFixed");
  QZ_CHECK(long_fixed.check(v, object));
  QZ_TRY(converted, long_fixed.field("ConvertedValue").i64(v, object));
  QZ_TRY(buffer, long_fixed.field("Buffer").at(object));
  QZ_TRY(has, v.read_u8(buffer));
  double value = static_cast<double>(converted);
  if (has != 0) {
    QZ_TRY(frac, v.read_fixed(add(buffer, 8)));
    value += frac;
  }
  return value;
}

// ---- Values at a known address ----

ReadResult<std::optional<std::int32_t>> read_nullable_i32(const View& v, std::uint64_t address) {
  QZ_TRY(has, v.read_u8(address));
  if (has == 0) return std::optional<std::int32_t>{};
  QZ_TRY(value, v.read_i32(add(address, 4)));
  return std::optional<std::int32_t>(value);
}

ReadResult<std::optional<double>> read_nullable_fixed(const View& v, std::uint64_t address) {
  QZ_TRY(has, v.read_u8(address));
  if (has == 0) return std::optional<double>{};
  QZ_TRY(value, v.read_fixed(add(address, 8)));
  return std::optional<double>(value);
}

ReadResult<std::optional<double>> read_nullable_f64(const View& v, std::uint64_t address) {
  QZ_TRY(has, v.read_u8(address));
  if (has == 0) return std::optional<double>{};
  QZ_TRY(raw, v.read_u64(add(address, 8)));
  return std::optional<double>(std::bit_cast<double>(raw));
}

namespace {

ReadResult<std::vector<std::int32_t>> read_i32_items(const View& v, const ItemSpan& span) {
  std::vector<std::int32_t> out;
  if (span.count == 0) return out;
  QZ_TRY(bytes, v.read_bytes(span.data, span.count * 4));
  out.resize(span.count);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

}  // namespace

ReadResult<std::optional<std::vector<std::int32_t>>> read_int_list(const View& v, std::uint64_t list_object) {
  if (list_object == 0) return std::optional<std::vector<std::int32_t>>{};
  QZ_TRY(header, v.read_list_header(list_object));
  QZ_TRY(items, read_i32_items(v, header));
  return std::optional<std::vector<std::int32_t>>(std::move(items));
}

ReadResult<std::vector<std::int32_t>> read_int_array(const View& v, std::uint64_t array_object) {
  QZ_TRY(header, v.read_array_header(array_object));
  return read_i32_items(v, header);
}

std::optional<std::uint64_t> layout_field_offset(const Layout& pack, std::string_view type, std::string_view field) {
  if (const std::uint64_t* at = find_offset(pack.types, type, field)) return *at;
  return std::nullopt;
}

// ---- Client field tables ----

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
    QZ_TRY(array, v.read_u64(add(current, rt.class_.fields)));
    std::array<std::byte, 2> count_bytes{};
    if (!v.read_cached(add(current, rt.class_.field_count), count_bytes)) {
      return std::unexpected("u16 @ " + hex_address(add(current, rt.class_.field_count)));
    }
    std::uint16_t count = 0;
    std::memcpy(&count, count_bytes.data(), 2);
    if (array != 0 && count >= 1 && count <= MAX_FIELD_INFO_COUNT) {
      // The record size is at most 4096 (checked above), so this stays small.
      const std::uint64_t stride = rt.field_info.size;
      QZ_TRY(records, v.read_bytes(array, count * stride));
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::byte* r = records.data() + i * stride;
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
    QZ_TRY(parent, v.read_u64(add(current, rt.class_.parent)));
    current = parent;
  }
  if (!any_table) return std::optional<FieldTable>{};
  return std::optional<FieldTable>(std::move(table));
}

namespace {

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

}  // namespace

ReadResult<const FieldTable*> class_field_table(FieldTableCache& cache, const View& v, std::uint64_t class_address) {
  if (auto it = cache.tables.find(class_address); it != cache.tables.end()) return &it->second;
  QZ_TRY(table, build_field_table(v, cache.runtime, class_address));
  if (!table) return nullptr;
  return &cache.tables.emplace(class_address, std::move(*table)).first->second;
}

ReadResult<std::uint64_t> read_field_by_name(FieldTableCache& cache, const View& v, std::uint64_t object,
                                             std::string_view name) {
  if (object == 0) return std::unexpected("null object (field " + std::string(name) + ")");
  QZ_TRY(cls, v.read_u64(object));
  auto class_text = [&] { return v.class_name(cls).value_or("?"); };
  QZ_TRY(table, class_field_table(cache, v, cls));
  if (table == nullptr) return std::unexpected(class_text() + ": field table not set up yet");
  auto f = table->find(name);
  if (f == table->end() || f->second < 0) return std::unexpected(class_text() + ": no field " + std::string(name));
  return add(object, static_cast<std::uint64_t>(f->second));
}

ReadResult<std::int32_t> read_i32_field_by_name(FieldTableCache& cache, const View& v, std::uint64_t object,
                                                std::string_view name) {
  QZ_TRY(at, read_field_by_name(cache, v, object, name));
  return v.read_i32(at);
}

ReadResult<ItemSpan> read_list_field_by_name(FieldTableCache& cache, const View& v, std::uint64_t object,
                                             std::string_view name) {
  QZ_TRY(at, read_field_by_name(cache, v, object, name));
  QZ_TRY(list, v.read_u64(at));
  return v.read_list_header(list);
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

std::vector<std::uint64_t> collect_instances(std::span<const std::uint64_t> candidates, const View& v,
                                             std::uint64_t field_offset, std::uint64_t wanted) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t c : candidates) {
    auto word = v.read_u64(add(c, field_offset));
    if (word && *word == wanted) out.push_back(c);
  }
  return out;
}

}  // namespace qz::reader

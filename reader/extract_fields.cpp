#include "reader/extract_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/saturate.h"

namespace qz::reader {

namespace {

std::string key_of(std::string_view type, std::string_view field) {
  std::string k(type);
  k.push_back('.');
  k += field;
  return k;
}

}  // namespace

ReadResult<std::uint64_t> require_field_offset(const Layout& pack, std::uint64_t object, std::string_view type,
                                               std::string_view field) {
  auto t = pack.types.find(type);
  if (t != pack.types.end()) {
    auto f = t->second.find(field);
    if (f != t->second.end()) return object + f->second;
  }
  return std::unexpected("layout pack has no " + key_of(type, field));
}

ReadResult<std::uint64_t> read_object_field(const View& v, const Layout& pack, std::uint64_t object,
                                            std::string_view type, std::string_view field) {
  if (object == 0) return 0;
  auto at = require_field_offset(pack, object, type, field);
  if (!at) return at;
  auto ref = v.read_u64(*at);
  if (!ref || *ref == 0) return ref;
  auto expect = pack.expect_class.find(key_of(type, field));
  if (expect == pack.expect_class.end()) return ref;
  auto actual = v.object_class_name(*ref);
  if (!actual || *actual != expect->second) {
    return std::unexpected(key_of(type, field) + ": expected " + expect->second + ", got " + actual.value_or("None") +
                           " (layout does not match this build)");
  }
  return ref;
}

ReadResult<void> check_object_class(const View& v, const Layout& pack, std::uint64_t object, std::string_view type) {
  auto expect = pack.expect_class.find(type);
  if (expect == pack.expect_class.end()) return {};
  auto actual = v.object_class_name(object);
  if (!actual || *actual != expect->second) {
    return std::unexpected(std::string(type) + ": expected " + expect->second + ", got " + actual.value_or("None"));
  }
  return {};
}

ReadResult<std::int32_t> read_i32_field(const View& v, const Layout& pack, std::uint64_t object, std::string_view type,
                                        std::string_view field) {
  auto at = require_field_offset(pack, object, type, field);
  if (!at) return std::unexpected(at.error());
  return v.read_i32(*at);
}

ReadResult<bool> read_bool_field(const View& v, const Layout& pack, std::uint64_t object, std::string_view type,
                                 std::string_view field) {
  auto at = require_field_offset(pack, object, type, field);
  if (!at) return std::unexpected(at.error());
  auto b = v.read_u8(*at);
  if (!b) return std::unexpected(b.error());
  return *b != 0;
}

ReadResult<std::optional<std::int32_t>> read_nullable_i32(const View& v, std::uint64_t address) {
  auto has = v.read_u8(address);
  if (!has) return std::unexpected(has.error());
  if (*has == 0) return std::optional<std::int32_t>{};
  auto value = v.read_i32(address + 4);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::int32_t>(*value);
}

ReadResult<std::optional<double>> read_nullable_fixed(const View& v, std::uint64_t address) {
  auto has = v.read_u8(address);
  if (!has) return std::unexpected(has.error());
  if (*has == 0) return std::optional<double>{};
  auto value = v.read_fixed(address + 8);
  if (!value) return std::unexpected(value.error());
  return std::optional<double>(*value);
}

ReadResult<std::optional<double>> read_nullable_f64(const View& v, std::uint64_t address) {
  auto has = v.read_u8(address);
  if (!has) return std::unexpected(has.error());
  if (*has == 0) return std::optional<double>{};
  auto raw = v.read_u64(address + 8);
  if (!raw) return std::unexpected(raw.error());
  double d;
  std::memcpy(&d, &*raw, 8);
  return std::optional<double>(d);
}

namespace {

ReadResult<std::vector<std::int32_t>> read_i32_items(const View& v, const ItemSpan& span) {
  std::vector<std::int32_t> out;
  if (span.count == 0) return out;
  auto bytes = v.read_bytes(span.data, span.count * 4);
  if (!bytes) return std::unexpected(bytes.error());
  out.resize(span.count);
  std::memcpy(out.data(), bytes->data(), bytes->size());
  return out;
}

}  // namespace

ReadResult<std::optional<std::vector<std::int32_t>>> read_int_list(const View& v, std::uint64_t list_object) {
  if (list_object == 0) return std::optional<std::vector<std::int32_t>>{};
  auto header = v.read_list_header(list_object);
  if (!header) return std::unexpected(header.error());
  auto items = read_i32_items(v, *header);
  if (!items) return std::unexpected(items.error());
  return std::optional<std::vector<std::int32_t>>(std::move(*items));
}

ReadResult<std::vector<std::int32_t>> read_int_array(const View& v, std::uint64_t array_object) {
  auto header = v.read_array_header(array_object);
  if (!header) return std::unexpected(header.error());
  return read_i32_items(v, *header);
}

double round_to(double x, int places) {
  if (!std::isfinite(x)) return x;
  char buf[512];
  // Fixed notation rounds the exact binary value; the largest doubles need
  // about 310 digits before the point.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, std::clamp(places, 0, 100));
  if (ec != std::errc()) return x;
  double back = 0;
  auto [p, ec2] = std::from_chars(buf, end, back);
  if (ec2 != std::errc() || p != end) return x;
  return back;
}

std::int64_t round_to_i64(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::nearbyint(x);  // the default rounding mode: ties to even
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

core::Json json_double(double x) {
  if (!std::isfinite(x)) return nullptr;
  return x;
}

std::string shard_type_name(std::int32_t id) {
  switch (id) {
    case 1: return "mystery";
    case 3: return "ancient";
    case 5: return "sacred";
    case 6: return "void";
    case 7: return "primal";
    default: return std::to_string(id);
  }
}

std::vector<std::uint64_t> collect_instances(std::span<const std::uint64_t> candidates, const View& v,
                                             std::uint64_t field_offset, std::uint64_t wanted) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t c : candidates) {
    auto word = v.read_u64(c + field_offset);
    if (word && *word == wanted) out.push_back(c);
  }
  return out;
}

void sort_by_id(std::vector<std::pair<std::int32_t, core::Json>>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace qz::reader

#include "reader/offers/fields.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "core/try.h"
#include "reader/offers/json.h"

namespace qz::reader {

using core::Json;
using offers_json::append_member;

std::string_view short_class_name(std::string_view full_name) {
  const auto dot = full_name.rfind('.');
  return dot == std::string_view::npos ? full_name : full_name.substr(dot + 1);
}

bool is_generic_list_name(std::string_view short_name) { return short_name.starts_with(GENERIC_LIST_NAME); }
bool is_dictionary_name(std::string_view short_name) { return short_name.starts_with(DICTIONARY_NAME); }

std::optional<std::int64_t> ticks_to_unix(std::uint64_t raw, const DateTimeLayout& datetime) {
  const std::uint64_t masked = raw & datetime.ticks_mask;
  if (masked == 0) return std::nullopt;
  const __int128 diff = static_cast<__int128>(masked) - static_cast<__int128>(datetime.unix_epoch_ticks);
  // Division of signed integers truncates toward zero; the quotient of two
  // values below 2^64 by 10^7 fits 64 bits.
  return static_cast<std::int64_t>(diff / 10'000'000);
}

std::optional<std::string> short_object_class(const View& v, std::uint64_t object) {
  if (object == 0) return std::nullopt;
  auto full = v.object_class_name(object);
  if (!full) return std::nullopt;
  return std::string(short_class_name(*full));
}

ReadResult<std::uint64_t> read_object_field_by_name(OfferReader& r, std::uint64_t object, std::string_view field,
                                                    std::initializer_list<std::string_view> classes) {
  QZ_TRY(at, read_field_by_name(r.tables, r.v, object, field));
  QZ_TRY(value, r.v.read_u64(at));
  if (classes.size() == 0 || value == 0) return value;
  const std::string name = r.v.object_class_name(value).value_or("");
  const std::string_view short_name = short_class_name(name);
  std::string wanted;
  for (std::string_view c : classes) {
    if (short_name == c) return value;
    if (!wanted.empty()) wanted += '|';
    wanted += c;
  }
  return std::unexpected(std::string(field) + ": expected " + wanted + ", got " + name);
}

ReadResult<std::vector<std::uint64_t>> read_capped_object_list(const View& v, std::uint64_t list,
                                                               std::string_view what) {
  QZ_TRY(header, v.read_list_header(list));
  if (header.count > MAX_OFFER_LIST_ITEMS) {
    return std::unexpected(std::string(what) + ": " + std::to_string(header.count) + " items");
  }
  return v.read_object_list(list);
}

ReadResult<ListHead> read_list_head(const View& v, std::uint64_t list, std::size_t keep) {
  // Items are read in pieces, so a long list costs only what is kept.
  constexpr std::uint64_t PIECE = 1024;
  QZ_TRY(header, v.read_list_header(list));
  ListHead out{header.count, {}};
  for (std::uint64_t at = 0; at < header.count && out.items.size() < keep; at += PIECE) {
    const std::uint64_t n = std::min(PIECE, header.count - at);
    QZ_TRY(bytes, v.read_bytes(header.data + at * 8, n * 8));
    for (std::uint64_t i = 0; i < n && out.items.size() < keep; ++i) {
      std::uint64_t item = 0;
      std::memcpy(&item, bytes.data() + i * 8, 8);
      if (item != 0) out.items.push_back(item);
    }
  }
  return out;
}

ReadResult<std::vector<std::uint64_t>> read_object_list_field_by_name(OfferReader& r, std::uint64_t object,
                                                                      std::string_view field) {
  QZ_TRY(at, read_field_by_name(r.tables, r.v, object, field));
  QZ_TRY(list, r.v.read_u64(at));
  QZ_TRY(items, read_capped_object_list(r.v, list, field));
  std::erase(items, std::uint64_t{0});
  return items;
}

ReadResult<bool> read_bool_field_by_name(OfferReader& r, std::uint64_t object, std::string_view field) {
  QZ_TRY(at, read_field_by_name(r.tables, r.v, object, field));
  QZ_TRY(byte, r.v.read_u8(at));
  return byte != 0;
}

ReadResult<double> read_f64_field_by_name(OfferReader& r, std::uint64_t object, std::string_view field) {
  QZ_TRY(at, read_field_by_name(r.tables, r.v, object, field));
  QZ_TRY(bits, r.v.read_u64(at));
  return std::bit_cast<double>(bits);
}

ReadResult<std::optional<std::string>> read_string_field_by_name(OfferReader& r, std::uint64_t object,
                                                                 std::string_view field) {
  QZ_TRY(at, read_field_by_name(r.tables, r.v, object, field));
  QZ_TRY(s, r.v.read_u64(at));
  return r.v.read_string(s);
}

ReadResult<std::optional<std::int64_t>> read_time_field_by_name(OfferReader& r, std::uint64_t object,
                                                                std::string_view field) {
  QZ_TRY(at, read_field_by_name(r.tables, r.v, object, field));
  QZ_TRY(raw, r.v.read_u64(at));
  return ticks_to_unix(raw, r.tables.runtime.datetime);
}

ReadResult<std::optional<std::int64_t>> read_nullable_time_field_by_name(OfferReader& r, std::uint64_t object,
                                                                         std::string_view field) {
  QZ_TRY(at, read_field_by_name(r.tables, r.v, object, field));
  QZ_TRY(has, r.v.read_u8(at));
  if (has == 0) return std::optional<std::int64_t>{};
  QZ_TRY(raw, r.v.read_u64(at + 8));
  return ticks_to_unix(raw, r.tables.runtime.datetime);
}

ReadResult<std::optional<std::int32_t>> read_nullable_i32_field_by_name(OfferReader& r, std::uint64_t object,
                                                                        std::string_view field) {
  QZ_TRY(at, read_field_by_name(r.tables, r.v, object, field));
  return read_nullable_i32(r.v, at);
}

ReadResult<std::optional<double>> read_nullable_f64_field_by_name(OfferReader& r, std::uint64_t object,
                                                                  std::string_view field) {
  QZ_TRY(at, read_field_by_name(r.tables, r.v, object, field));
  return read_nullable_f64(r.v, at);
}

ReadResult<std::optional<bool>> read_alt_payment(OfferReader& r, std::uint64_t object) {
  QZ_TRY(at, read_field_by_name(r.tables, r.v, object, "IsAlternativePayment"));
  QZ_TRY(has, r.v.read_u8(at));
  if (has == 0) return std::optional<bool>{};
  QZ_TRY(value, r.v.read_u8(at + 1));
  return std::optional<bool>(value != 0);
}

bool has_field(OfferReader& r, std::uint64_t object, std::string_view field) {
  return read_field_by_name(r.tables, r.v, object, field).has_value();
}

Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

namespace {

// Sorted ids are distinct, so their members append without a key search.
template <typename Map>
Json object_of_ids(const Map& by_id) {
  Json out = Json::object();
  for (const auto& [id, value] : by_id) append_member(out, std::to_string(id), Json(value));
  return out;
}

}  // namespace

ReadResult<Json> read_resources(OfferReader& r, std::uint64_t resources) {
  if (resources == 0) return Json::object();
  QZ_TRY(raw, read_object_field_by_name(r, resources, "RawValues"));
  QZ_TRY(pairs, r.v.read_dict_i32_u64(raw));
  std::map<std::int32_t, double> kept;
  for (const auto& [id, bits] : pairs) {
    const double amount = std::bit_cast<double>(bits);
    if (std::isfinite(amount) && amount != 0.0) kept.insert_or_assign(id, amount);
  }
  return object_of_ids(kept);
}

ReadResult<Json> read_id_count_map(OfferReader& r, std::uint64_t object, std::string_view field) {
  QZ_TRY(dict, read_object_field_by_name(r, object, field));
  QZ_TRY(pairs, r.v.read_dict_i32_i32(dict));
  std::map<std::int32_t, std::int32_t> kept;
  for (const auto& [id, count] : pairs) {
    if (count != 0) kept.insert_or_assign(id, count);
  }
  return object_of_ids(kept);
}

ReadResult<Json> read_prize(OfferReader& r, std::uint64_t prize) {
  if (prize == 0) return Json(nullptr);
  QZ_TRY(primary, read_object_field_by_name(r, prize, "PrimaryPrize", {"UserPrize"}));
  QZ_TRY(secondary, read_object_field_by_name(r, prize, "SecondaryPrize", {"UserPrize"}));
  QZ_TRY(primary_part, read_prize_part(r, primary));
  QZ_TRY(secondary_part, read_prize_part(r, secondary));
  Json out = Json::object();
  append_member(out, "primary", std::move(primary_part));
  append_member(out, "secondary", std::move(secondary_part));
  return out;
}

ReadResult<Json> read_prize_part(OfferReader& r, std::uint64_t part) {
  if (part == 0) return Json(nullptr);
  QZ_TRY(res, read_object_field_by_name(r, part, "Resources", {"Resources"}));
  QZ_TRY(resources, read_resources(r, res));
  QZ_TRY(items, read_id_count_map(r, part, "BlackMarketItems"));
  QZ_TRY(hero_parts, read_id_count_map(r, part, "HeroParts"));
  QZ_TRY(hero_objects, read_object_list_field_by_name(r, part, "Heroes"));
  Json heroes = Json::array();
  for (std::uint64_t h : hero_objects) {
    QZ_TRY(type, read_i32_field_by_name(r.tables, r.v, h, "HeroTypeId"));
    QZ_TRY(count, read_i32_field_by_name(r.tables, r.v, h, "Count"));
    Json hero = Json::object();
    append_member(hero, "type", type);
    append_member(hero, "count", count);
    heroes.push_back(std::move(hero));
  }
  Json out = Json::object();
  append_member(out, "resources", std::move(resources));
  append_member(out, "items", std::move(items));
  append_member(out, "hero_parts", std::move(hero_parts));
  append_member(out, "heroes", std::move(heroes));
  static constexpr std::pair<std::string_view, std::string_view> OPTIONAL_LISTS[] = {
      {"SelectableHeroes", "selectable_heroes"},
      {"Artifacts", "artifacts"},
      {"HeroSkins", "skins"},
      {"HeroSouls", "souls"},
      {"Relics", "relics"},
      {"RelicStones", "relic_stones"},
      {"Effects", "effects"},
      {"Avatars", "avatars"},
      {"Frames", "frames"},
  };
  for (const auto& [field, key] : OPTIONAL_LISTS) {
    auto list = read_list_field_by_name(r.tables, r.v, part, field);
    if (list && list->count != 0) append_member(out, std::string(key), list->count);
  }
  return out;
}

ReadResult<Json> read_any_prize(OfferReader& r, std::uint64_t object) {
  const auto name = short_object_class(r.v, object);
  if ((name && *name == "UnitedPrize") || has_field(r, object, "PrimaryPrize")) return read_prize(r, object);
  return read_prize_part(r, object);
}

}  // namespace qz::reader

// Item kinds for the game's runtime shapes, laid out as the shipped layout
// pack and section describe them (class structure: name 16, namespace 24,
// parent 88, self 120, fields 128, field count 292; field record of 32 bytes:
// name 0, type 8, parent 16, offset 24; string: length 16, chars 20; array:
// length 24, data 32; list: items 16, size 24; dictionary: entries 24,
// count 32; fixed-point numbers with 32 fraction bits).
//
//   {"in": "heap", "label": "UW", "class": {"name": "UserWrapper", "namespace": "Client.Model.Guard",
//     "names_in": "meta", "parent": "Base", "fields": [["User", 16], ["<Id>k__BackingField", 24]]}}
//       "namespace": null leaves the namespace address 0; "name_at": an address
//       written instead of the name text's; "self": an address
//       expression written instead of the structure's own address; "fields":
//       null with "field_count": N gives a table that is not set up yet.
//   {"in": "heap", "label": "S", "string": {"text": "Ёлка"}}  or {"units": [55357, 56832]}
//       "class" (address, default 0) and "length" (written instead of the count).
//   {"in": "heap", "array": {"of": "u64" | "i32", "items": [...], "length": N, "class": ...}}
//   {"in": "heap", "list": {"of": "u64" | "i32", "items": [...], "capacity": N, "size": N, "items_array": null}}
//   {"in": "heap", "dict": {"width": 4 | 8, "entries": [[key, value], {"key": k, "value": v, "next": -2}],
//     "count": N, "class": ...}}
//   {"in": "heap", "object": {"class": "UW", "size": 64, "fields": [{"at": 16, "u64": "User"},
//     {"at": 24, "i32": -5}, {"at": 28, "u8": 1}, {"at": 32, "fixed": 1.5}, {"at": 40, "f64": 2.5},
//     {"at": 48, "datetime": 1700000000.5, "kind": 1}, {"at": 56, "nullable_i32": 7}]}}
//
// Values in "items" and "u64" fields are numbers or address expressions.
// Helper memory (names, field tables, backing arrays) is allocated in the
// item's "names_in" or "in" block when the item is placed.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fakegame/scenario.h"

namespace fakegame {
namespace {

constexpr std::uint64_t CLASS_SIZE = 304;
constexpr std::uint64_t FIELD_RECORD = 32;
constexpr std::uint64_t STRING_HEADER = 20;
constexpr std::uint64_t ARRAY_HEADER = 32;
constexpr std::uint64_t LIST_SIZE = 32;
constexpr std::uint64_t DICT_SIZE = 48;
constexpr std::int64_t UNIX_EPOCH_TICKS = 621355968000000000;

const Json& shape_of(const Json& item, const char* kind) {
  const Json& s = item.at(kind);
  if (!s.is_object()) fail(std::string(kind) + ": want an object");
  return s;
}

std::string helper_block(const Json& item, const Json& shape) {
  if (shape.contains("names_in")) return shape.at("names_in").get<std::string>();
  if (item.contains("in")) return item.at("in").get<std::string>();
  fail("an item placed with \"at\" needs \"names_in\" for its helper memory");
}

// Helper allocations are kept per item address in labels named after it, so
// that `write` finds what `place` reserved.
std::string helper_label(std::uint64_t address, const std::string& what) {
  return "." + std::to_string(address) + "." + what;
}

std::uint64_t allocate_text(Context& ctx, const std::string& block, const std::string& text) {
  std::uint64_t at = ctx.allocate(block, text.size() + 2, 1);
  // A NUL before the text too, as the game's metadata has between names.
  ctx.write(at, "", 1);
  ctx.write(at + 1, text.c_str(), text.size() + 1);
  return at + 1;
}

std::uint64_t value_of(const Json& v, Context& ctx) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return ctx.resolve(v);
}

std::uint64_t elem_width(const Json& shape) {
  std::string of = shape.value("of", std::string("u64"));
  if (of == "u64") return 8;
  if (of == "i32") return 4;
  fail("of: want u64 or i32");
}

// An array object with `items` of `width` bytes at `at` (length may be overridden).
void write_array(Context& ctx, std::uint64_t at, const Json& shape, const Json& items, std::uint64_t width,
                 std::uint64_t capacity) {
  ctx.write_u64(at, shape.contains("array_class") ? value_of(shape.at("array_class"), ctx) : 0);
  ctx.write_u64(at + 24, shape.contains("length") ? get_u64(shape.at("length"), "length") : capacity);
  std::uint64_t i = 0;
  for (const auto& v : items) {
    std::uint64_t value = value_of(v, ctx);
    ctx.write(at + ARRAY_HEADER + i * width, &value, width);
    ++i;
  }
}

RegisterKind class_kind(
    "class", ItemKind{
                 [](const Json&, Context&) -> std::uint64_t { return CLASS_SIZE; },
                 [](const Json& item, std::uint64_t address, Context& ctx) {
                   const Json& shape = shape_of(item, "class");
                   std::string block = helper_block(item, shape);
                   ctx.define(helper_label(address, "name"),
                              allocate_text(ctx, block, shape.at("name").get<std::string>()));
                   if (shape.contains("namespace") && !shape.at("namespace").is_null()) {
                     ctx.define(helper_label(address, "ns"),
                                allocate_text(ctx, block, shape.at("namespace").get<std::string>()));
                   }
                   if (shape.contains("fields") && shape.at("fields").is_array()) {
                     const Json& fields = shape.at("fields");
                     std::uint64_t table = ctx.allocate(block, FIELD_RECORD * fields.size(), 8);
                     ctx.define(helper_label(address, "fields"), table);
                     for (std::size_t i = 0; i < fields.size(); ++i) {
                       ctx.define(helper_label(address, "f" + std::to_string(i)),
                                  allocate_text(ctx, block, fields[i].at(0).get<std::string>()));
                     }
                   }
                 },
                 [](const Json& item, std::uint64_t address, Context& ctx) {
                   const Json& shape = shape_of(item, "class");
                   auto label = [&](const std::string& what) {
                     auto it = ctx.labels.find(helper_label(address, what));
                     return it == ctx.labels.end() ? std::uint64_t{0} : it->second;
                   };
                   ctx.write_u64(address + 16, label("name"));
                   ctx.write_u64(address + 24, label("ns"));
                   ctx.write_u64(address + 88, shape.contains("parent") ? value_of(shape.at("parent"), ctx) : 0);
                   ctx.write_u64(address + 120, shape.contains("self") ? value_of(shape.at("self"), ctx) : address);
                   std::uint16_t count = 0;
                   if (shape.contains("fields") && shape.at("fields").is_array()) {
                     const Json& fields = shape.at("fields");
                     std::uint64_t table = label("fields");
                     ctx.write_u64(address + 128, table);
                     for (std::size_t i = 0; i < fields.size(); ++i) {
                       std::uint64_t rec = table + i * FIELD_RECORD;
                       ctx.write_u64(rec, label("f" + std::to_string(i)));
                       ctx.write_u64(rec + 16, address);
                       ctx.write_u32(rec + 24, static_cast<std::uint32_t>(fields[i].at(1).get<std::int64_t>()));
                     }
                     count = static_cast<std::uint16_t>(fields.size());
                   }
                   if (shape.contains("field_count"))
                     count = static_cast<std::uint16_t>(shape.at("field_count").get<int>());
                   ctx.write(address + 292, &count, 2);
                 },
             });

std::vector<std::uint16_t> units_of(const Json& shape) {
  std::vector<std::uint16_t> units;
  if (shape.contains("units")) {
    for (const auto& u : shape.at("units")) units.push_back(static_cast<std::uint16_t>(u.get<int>()));
    return units;
  }
  std::string text = shape.at("text").get<std::string>();
  // UTF-8 to UTF-16 (the scenario's texts are valid UTF-8).
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = 0;
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  return units;
}

RegisterKind string_kind("string",
                         ItemKind{
                             [](const Json& item, Context&) -> std::uint64_t {
                               return STRING_HEADER + 2 * units_of(shape_of(item, "string")).size() + 2;
                             },
                             nullptr,
                             [](const Json& item, std::uint64_t address, Context& ctx) {
                               const Json& shape = shape_of(item, "string");
                               auto units = units_of(shape);
                               ctx.write_u64(address, shape.contains("class") ? value_of(shape.at("class"), ctx) : 0);
                               auto length = static_cast<std::uint32_t>(shape.contains("length")
                                                                            ? shape.at("length").get<std::int64_t>()
                                                                            : std::int64_t(units.size()));
                               ctx.write_u32(address + 16, length);
                               if (!units.empty()) ctx.write(address + STRING_HEADER, units.data(), units.size() * 2);
                             },
                         });

RegisterKind array_kind("array", ItemKind{
                                     [](const Json& item, Context&) -> std::uint64_t {
                                       const Json& shape = shape_of(item, "array");
                                       return ARRAY_HEADER + elem_width(shape) * shape.at("items").size();
                                     },
                                     nullptr,
                                     [](const Json& item, std::uint64_t address, Context& ctx) {
                                       const Json& shape = shape_of(item, "array");
                                       Json s = shape;
                                       if (shape.contains("class")) s["array_class"] = shape.at("class");
                                       write_array(ctx, address, s, shape.at("items"), elem_width(shape),
                                                   shape.at("items").size());
                                     },
                                 });

RegisterKind list_kind("list",
                       ItemKind{
                           [](const Json&, Context&) -> std::uint64_t { return LIST_SIZE; },
                           [](const Json& item, std::uint64_t address, Context& ctx) {
                             const Json& shape = shape_of(item, "list");
                             if (shape.contains("items_array")) return;  // given (or null)
                             std::uint64_t capacity = shape.value("capacity", shape.at("items").size());
                             std::uint64_t at = ctx.allocate(helper_block(item, shape),
                                                             ARRAY_HEADER + elem_width(shape) * capacity, 8);
                             ctx.define(helper_label(address, "items"), at);
                           },
                           [](const Json& item, std::uint64_t address, Context& ctx) {
                             const Json& shape = shape_of(item, "list");
                             ctx.write_u64(address, shape.contains("class") ? value_of(shape.at("class"), ctx) : 0);
                             std::uint64_t items = 0;
                             if (shape.contains("items_array")) {
                               items = shape.at("items_array").is_null() ? 0 : value_of(shape.at("items_array"), ctx);
                             } else {
                               items = ctx.labels.at(helper_label(address, "items"));
                               std::uint64_t capacity = shape.value("capacity", shape.at("items").size());
                               write_array(ctx, items, Json::object(), shape.at("items"), elem_width(shape), capacity);
                             }
                             ctx.write_u64(address + 16, items);
                             auto size = static_cast<std::uint32_t>(
                                 shape.value("size", std::int64_t(shape.at("items").size())));
                             ctx.write_u32(address + 24, size);
                           },
                       });

RegisterKind dict_kind("dict",
                       ItemKind{
                           [](const Json&, Context&) -> std::uint64_t { return DICT_SIZE; },
                           [](const Json& item, std::uint64_t address, Context& ctx) {
                             const Json& shape = shape_of(item, "dict");
                             std::uint64_t stride = shape.value("width", 8) == 8 ? 24 : 16;
                             std::uint64_t at = ctx.allocate(helper_block(item, shape),
                                                             ARRAY_HEADER + stride * shape.at("entries").size(), 8);
                             ctx.define(helper_label(address, "entries"), at);
                           },
                           [](const Json& item, std::uint64_t address, Context& ctx) {
                             const Json& shape = shape_of(item, "dict");
                             const int width = shape.value("width", 8);
                             const std::uint64_t stride = width == 8 ? 24 : 16;
                             const Json& entries = shape.at("entries");
                             std::uint64_t array = ctx.labels.at(helper_label(address, "entries"));
                             ctx.write_u64(address, shape.contains("class") ? value_of(shape.at("class"), ctx) : 0);
                             ctx.write_u64(address + 24, array);
                             ctx.write_u32(address + 32, static_cast<std::uint32_t>(
                                                             shape.value("count", std::int64_t(entries.size()))));
                             ctx.write_u64(array + 24, entries.size());
                             for (std::size_t i = 0; i < entries.size(); ++i) {
                               const Json& e = entries[i];
                               const bool pair = e.is_array();
                               std::uint64_t rec = array + ARRAY_HEADER + i * stride;
                               std::int32_t next = pair ? -1 : e.value("next", -1);
                               auto key = static_cast<std::int32_t>((pair ? e.at(0) : e.at("key")).get<std::int64_t>());
                               std::uint64_t value = value_of(pair ? e.at(1) : e.at("value"), ctx);
                               ctx.write(rec + 4, &next, 4);
                               ctx.write(rec + 8, &key, 4);
                               ctx.write(rec + (width == 8 ? 16 : 12), &value, width == 8 ? 8 : 4);
                             }
                           },
                       });

RegisterKind object_kind(
    "object", ItemKind{
                  [](const Json& item, Context&) -> std::uint64_t {
                    return get_u64(shape_of(item, "object").value("size", Json(16)), "size");
                  },
                  nullptr,
                  [](const Json& item, std::uint64_t address, Context& ctx) {
                    const Json& shape = shape_of(item, "object");
                    if (shape.contains("class")) ctx.write_u64(address, value_of(shape.at("class"), ctx));
                    for (const auto& f : shape.value("fields", Json::array())) {
                      std::uint64_t at = address + get_u64(f.at("at"), "at");
                      if (f.contains("u64")) {
                        ctx.write_u64(at, value_of(f.at("u64"), ctx));
                      } else if (f.contains("i32")) {
                        auto v = static_cast<std::int32_t>(f.at("i32").get<std::int64_t>());
                        ctx.write(at, &v, 4);
                      } else if (f.contains("u8")) {
                        auto v = static_cast<std::uint8_t>(f.at("u8").get<int>());
                        ctx.write(at, &v, 1);
                      } else if (f.contains("fixed")) {
                        auto raw = static_cast<std::int64_t>(std::llround(std::ldexp(f.at("fixed").get<double>(), 32)));
                        ctx.write(at, &raw, 8);
                      } else if (f.contains("f64")) {
                        double d = f.at("f64").get<double>();
                        ctx.write(at, &d, 8);
                      } else if (f.contains("datetime")) {
                        // Ticks of 100 ns since 0001-01-01, the kind in the top two bits.
                        auto ticks = static_cast<std::int64_t>(std::llround(f.at("datetime").get<double>() * 1e7)) +
                                     UNIX_EPOCH_TICKS;
                        std::uint64_t raw =
                            static_cast<std::uint64_t>(ticks) | (f.value("kind", std::uint64_t{0}) << 62);
                        ctx.write_u64(at, raw);
                      } else if (f.contains("nullable_i32")) {
                        std::uint8_t has = f.at("nullable_i32").is_null() ? 0 : 1;
                        std::int32_t v = has ? static_cast<std::int32_t>(f.at("nullable_i32").get<std::int64_t>())
                                             : f.value("raw", 0);
                        ctx.write(at, &has, 1);
                        ctx.write(at + 4, &v, 4);
                      } else {
                        fail("object field without a value kind");
                      }
                    }
                  },
              });

}  // namespace
}  // namespace fakegame

// Raw item kinds: bytes in hex, C strings, little-endian integers (which take
// address expressions, so they also serve as pointers).

#include <cstring>
#include <vector>

#include "tests/fakegame/scenario.h"

namespace fakegame {
namespace {

std::vector<unsigned char> parse_hex(const Json& item) {
  if (!item.at("bytes").is_string()) fail("bytes: want a hex text");
  std::vector<unsigned char> out;
  int high = -1;
  for (char c : item.at("bytes").get<std::string>()) {
    if (c == ' ') continue;
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) fail("bytes: not hex");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<unsigned char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) fail("bytes: odd number of hex digits");
  return out;
}

std::string text_of(const Json& item, const char* key) {
  if (!item.at(key).is_string()) fail(std::string(key) + ": want a text");
  return item.at(key).get<std::string>();
}

template <typename Int>
ItemKind integer_kind(const char* key) {
  return ItemKind{
      [](const Json&, Context&) -> std::uint64_t { return sizeof(Int); },
      nullptr,
      [key](const Json& item, std::uint64_t address, Context& ctx) {
        const Json& v = item.at(key);
        Int value = v.is_number_integer() && v.is_number_unsigned() == false ? static_cast<Int>(v.get<std::int64_t>())
                                                                             : static_cast<Int>(ctx.resolve(v));
        ctx.write(address, &value, sizeof value);
      },
  };
}

RegisterKind bytes_kind("bytes", ItemKind{
                                     [](const Json& item, Context&) -> std::uint64_t { return parse_hex(item).size(); },
                                     nullptr,
                                     [](const Json& item, std::uint64_t address, Context& ctx) {
                                       auto bytes = parse_hex(item);
                                       ctx.write(address, bytes.data(), bytes.size());
                                     },
                                 });

// The text's UTF-8 bytes and a NUL.
RegisterKind cstring_kind("cstring", ItemKind{
                                         [](const Json& item, Context&) -> std::uint64_t {
                                           return text_of(item, "cstring").size() + 1;
                                         },
                                         nullptr,
                                         [](const Json& item, std::uint64_t address, Context& ctx) {
                                           std::string text = text_of(item, "cstring");
                                           ctx.write(address, text.c_str(), text.size() + 1);
                                         },
                                     });

RegisterKind u8_kind("u8", integer_kind<std::uint8_t>("u8"));
RegisterKind i32_kind("i32", integer_kind<std::int32_t>("i32"));
RegisterKind u32_kind("u32", integer_kind<std::uint32_t>("u32"));
RegisterKind u64_kind("u64", integer_kind<std::uint64_t>("u64"));

}  // namespace
}  // namespace fakegame

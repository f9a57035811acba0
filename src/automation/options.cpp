#include "src/automation/options.h"

#include <cmath>
#include <limits>

namespace qz::app::automation {

namespace {

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

std::string_view trim_blanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::int64_t> parse_decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulated as a negative number so that the smallest value fits.
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    if (v < (I64_MIN + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (negative) return v;
  if (v == I64_MIN) return std::nullopt;
  return -v;
}

std::optional<bool> bool_value(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  // The integers 0 and 1 only: a float such as 1.0 is no yes or no.
  if (value.is_number_integer()) {
    if (value == 0) return false;
    if (value == 1) return true;
    return std::nullopt;
  }
  if (value.is_string()) {
    const auto t = trim_blanks(value.get_ref<const std::string&>());
    if (t == "true" || t == "1") return true;
    if (t == "false" || t == "0") return false;
  }
  return std::nullopt;
}

std::optional<std::int64_t> int_value(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(I64_MAX) ? I64_MAX : static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    if (d >= 9223372036854775807.0) return I64_MAX;
    if (d <= -9223372036854775808.0) return I64_MIN;
    return static_cast<std::int64_t>(d);
  }
  if (value.is_string()) return parse_decimal(trim_blanks(value.get_ref<const std::string&>()));
  return std::nullopt;
}

std::string bound_text(const std::optional<std::int64_t>& b) { return b ? std::to_string(*b) : "…"; }

}  // namespace

Json write_option_decl(const OptionDecl& decl) {
  Json out = Json::object();
  out["key"] = decl.key;
  out["label"] = decl.label;
  if (decl.label_en) out["label_en"] = *decl.label_en;
  out["kind"] = decl.kind == OptKind::Int ? "int" : "bool";
  out["default"] = decl.default_value;
  if (decl.min) out["min"] = *decl.min;
  if (decl.max) out["max"] = *decl.max;
  if (decl.hint) out["hint"] = *decl.hint;
  return out;
}

std::expected<Json, std::string> normalize_option_value(const OptionDecl& decl, const Json& value) {
  const std::string name = "«" + decl.label + "»: ";
  if (decl.kind == OptKind::Bool) {
    auto b = bool_value(value);
    if (!b) return std::unexpected(name + "нужно да/нет");
    return Json(*b);
  }
  auto i = int_value(value);
  if (!i) return std::unexpected(name + "нужно целое число");
  if ((decl.min && *i < *decl.min) || (decl.max && *i > *decl.max))
    return std::unexpected(name + "допустимо от " + bound_text(decl.min) + " до " + bound_text(decl.max));
  return Json(*i);
}

std::expected<Json, std::string> resolve_program_options(const std::vector<OptionDecl>& decls,
                                                         const std::optional<Json>& given) {
  Json out = Json::object();
  for (const auto& decl : decls) out[decl.key] = decl.default_value;
  if (!given || !given->is_object()) return out;
  for (auto it = given->begin(); it != given->end(); ++it) {
    const OptionDecl* decl = nullptr;
    for (const auto& s : decls)
      if (s.key == it.key()) {
        decl = &s;
        break;
      }
    if (!decl) return std::unexpected("неизвестный параметр «" + it.key() + "»");
    if (it.value().is_null()) continue;
    auto v = normalize_option_value(*decl, it.value());
    if (!v) return std::unexpected(v.error());
    out[decl->key] = std::move(*v);
  }
  return out;
}

std::int64_t option_u64(const Json& options, std::string_view key) {
  const Json* v = core::find_member(options, key);
  if (!v) return 0;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(I64_MAX) ? 0 : static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return 0;
}

}  // namespace qz::app::automation

#include "src/shell/site_status.h"

#include <cmath>

#include "core/saturate.h"
#include "core/text.h"

namespace qz::app::shell {

std::optional<std::uint64_t> json_u64(const core::Json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  // A whole number is taken exactly (a double holds integers only up to 2^53);
  // a fraction is cut to its whole part.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto i = value->get<std::int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
  }
  double d = value->get<double>();
  if (!std::isfinite(d) || d < 0.0) return std::nullopt;
  return core::saturate_cast<std::uint64_t>(d);
}

core::Json site_status_from_report(const core::Json& report, std::uint64_t now_ms) {
  core::Json out = core::Json::object();
  bool signed_in = false;
  if (const auto* v = core::find_member(report, "signed_in"); v && v->is_boolean()) signed_in = v->get<bool>();
  out["signed_in"] = signed_in;

  core::Json name = nullptr;
  if (const auto* v = core::find_member(report, "name"); v && v->is_string()) {
    const auto& raw = v->get_ref<const std::string&>();
    std::string clean;
    std::size_t kept = 0;
    std::size_t pos = 0;
    while (pos < raw.size() && kept < 64) {
      char32_t cp = core::next_code_point(raw, pos);
      if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) continue;
      core::append_utf8(clean, cp);
      ++kept;
    }
    name = std::move(clean);
  }
  out["name"] = std::move(name);

  auto u64_or_null = [](std::optional<std::uint64_t> v) { return v ? core::Json(*v) : core::Json(nullptr); };
  out["synced_t"] = u64_or_null(json_u64(core::find_member(report, "synced_t")));
  out["box_t"] = u64_or_null(json_u64(core::find_member(report, "box_t")));
  out["t"] = now_ms;
  return out;
}

core::Json SiteStatusStore::get() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void SiteStatusStore::set(core::Json status) {
  std::lock_guard lock(mutex_);
  status_ = std::move(status);
}

}  // namespace qz::app::shell

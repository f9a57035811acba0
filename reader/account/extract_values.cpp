#include "reader/account/extract_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace qz::reader {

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

void sort_by_id(std::vector<std::pair<std::int32_t, core::Json>>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

core::Json ArrayById::finish(core::PyjsonItems& texts) {
  std::vector<std::uint32_t> order(items_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return items_[a].first < items_[b].first; });
  core::Json out = core::Json::array();
  auto& array = out.get_ref<core::Json::array_t&>();
  array.reserve(items_.size());
  for (std::uint32_t i : order) array.push_back(std::move(items_[i].second));
  items_.clear();
  texts_.set_order(std::move(order));
  texts = std::move(texts_);
  return out;
}

}  // namespace qz::reader

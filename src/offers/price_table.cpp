#include "src/offers/price_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/json.h"
#include "src/offers/json_util.h"

namespace qz::app::offers {

namespace {

std::optional<std::pair<std::string, ModeWeights>> read_mode_row(const std::string& name, const Json& value) {
  if (!value.is_array() || value.size() < 2) return std::nullopt;
  auto w_ideal = core::get_f64(value[0]);
  auto w_ok = core::get_f64(value[1]);
  if (!w_ideal || !w_ok) return std::nullopt;
  return std::pair{name, ModeWeights{*w_ideal, *w_ok}};
}

std::optional<Verdict> read_verdict_row(const Json& value) {
  if (!value.is_array() || value.size() < 2) return std::nullopt;
  auto min = core::get_f64(value[0]);
  auto word = core::get_string(value[1]);
  if (!min || !word) return std::nullopt;
  return Verdict{*min, std::string(*word)};
}

std::unordered_map<std::int64_t, UnitPrice> read_price_map(const Json* value) {
  std::unordered_map<std::int64_t, UnitPrice> out;
  if (!value || !value->is_object()) return out;
  for (const auto& [key, row] : value->items()) {
    auto id = parse_id_key(key);
    if (!id || !row.is_array() || row.size() < 2) continue;
    auto ideal = core::get_f64(row[0]);
    auto ok = core::get_f64(row[1]);
    if (!ideal || !ok) continue;
    out[*id] = UnitPrice{*ideal, *ok};
  }
  return out;
}

}  // namespace

std::optional<ModeWeights> PriceTable::mode(std::string_view name) const {
  auto it = modes.find(std::string(name));
  if (it == modes.end()) return std::nullopt;
  return it->second;
}

std::optional<double> PriceTable::resource_unit_usd(std::int64_t id, double w_ideal, double w_ok) const {
  auto it = resources.find(id);
  if (it == resources.end()) return std::nullopt;
  return w_ideal * it->second.ideal + w_ok * it->second.ok;
}

std::optional<double> PriceTable::item_unit_usd(std::int64_t id, double w_ideal, double w_ok) const {
  auto it = items.find(id);
  if (it == items.end()) return std::nullopt;
  return w_ideal * it->second.ideal + w_ok * it->second.ok;
}

std::expected<PriceTable, std::string> load_price_table(std::string_view text) {
  // A map document: a repeated key keeps its later value.
  auto parsed = core::parse_json(text, core::ParseOptions{.duplicates = core::DuplicateKeys::KeepLast});
  if (!parsed) return std::unexpected(parsed.error().text());
  const Json& doc = *parsed;
  const Json* format = member(doc, "format");
  if (!format || !format->is_string() || format->get_ref<const std::string&>() != PRICE_TABLE_FORMAT)
    return std::unexpected(std::string("unknown price table format"));

  PriceTable table;
  if (const Json* modes = member(doc, "modes"); modes && modes->is_object()) {
    // Later rows of the same name win, as a map insert in document order does.
    for (const auto& [name, value] : modes->items()) {
      if (auto row = read_mode_row(name, value)) table.modes[row->first] = row->second;
    }
  }
  if (const Json* verdicts = member(doc, "verdicts"); verdicts && verdicts->is_array()) {
    for (const auto& value : *verdicts) {
      if (auto row = read_verdict_row(value)) table.verdicts.push_back(std::move(*row));
    }
    std::stable_sort(table.verdicts.begin(), table.verdicts.end(), [](const Verdict& a, const Verdict& b) {
      return float_order_key(a.min) > float_order_key(b.min);
    });
  }
  table.items = read_price_map(member(doc, "items"));
  for (const auto& row : PRICE_OVERRIDES) {
    table.items[static_cast<std::int64_t>(row.item)] = UnitPrice{row.ideal, row.ok};
  }
  table.items.erase(REMOVED_ITEM);
  table.usd_rub = read_number(member(doc, "usd_rub")).value_or(0.0);
  table.resources = read_price_map(member(doc, "resources"));
  return table;
}

// embedded_price_document() is generated with the data (see CMakeLists.txt).

const PriceTable& price_table() {
  static const PriceTable table = [] {
    auto loaded = load_price_table(embedded_price_document());
    if (!loaded) {
      std::fprintf(stderr, "embedded price table: %s\n", loaded.error().c_str());
      std::abort();
    }
    return std::move(*loaded);
  }();
  return table;
}

}  // namespace qz::app::offers

#include "src/drops/boss_rewards.h"

#include <optional>

#include "core/json.h"
#include "core/saturate.h"

namespace qz::app::drops {

std::string_view embedded_boss_rewards_document();  // generated from ui/drops/boss-loot.js

namespace {

using core::Json;

std::vector<std::string> string_list(const Json* value) {
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const Json& item : *value) {
    if (!item.is_string()) return {};
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<Json> parse_document(std::string_view document) {
  auto parsed = core::parse_json(document);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::string_view boss_rewards_document() {
  // The pages' module holds the document as one object literal: from its
  // first opening brace to its last closing one.
  const std::string_view module = embedded_boss_rewards_document();
  const auto first = module.find('{');
  const auto last = module.rfind('}');
  if (first == std::string_view::npos || last == std::string_view::npos || last < first) return {};
  return module.substr(first, last - first + 1);
}

BossTable build_boss_rewards_table(std::string_view document) {
  BossTable table;
  auto doc = parse_document(document);
  if (!doc) return table;
  const Json* bosses = core::find_member(*doc, "bosses");
  if (!bosses || !bosses->is_object()) return table;
  for (const char* name : BOSS_NAMES) {
    const Json* row = core::find_member(*bosses, name);
    if (!row || !row->is_object()) continue;
    BossRewards boss;
    boss.diffs = string_list(core::find_member(*row, "diffs"));
    boss.keys = string_list(core::find_member(*row, "keys"));
    if (const Json* base = core::find_member(*row, "base")) boss.base = core::get_i64(*base).value_or(0);
    table.emplace(name, std::move(boss));
  }
  return table;
}

RewardGroups build_reward_keys_table(std::string_view document) {
  RewardGroups table;
  auto doc = parse_document(document);
  if (!doc) return table;
  const Json* keys = core::find_member(*doc, "keys");
  if (!keys || !keys->is_object()) return table;
  for (const auto& [key, row] : keys->items()) {
    if (!row.is_object()) continue;
    const Json* group = core::find_member(row, "g");
    if (group && group->is_string()) table.insert_or_assign(key, group->get<std::string>());
  }
  return table;
}

const BossTable& boss_rewards_table() {
  static const BossTable table = build_boss_rewards_table(boss_rewards_document());
  return table;
}

const RewardGroups& reward_keys_table() {
  static const RewardGroups table = build_reward_keys_table(boss_rewards_document());
  return table;
}

const BossRewards* find_boss_rewards(std::string_view boss) {
  const auto& table = boss_rewards_table();
  auto it = table.find(boss);
  return it == table.end() ? nullptr : &it->second;
}

const std::vector<std::string>& boss_reward_keys(std::string_view boss) {
  static const std::vector<std::string> none;
  const BossRewards* row = find_boss_rewards(boss);
  return row ? row->keys : none;
}

bool boss_gives(std::string_view key, std::string_view boss) {
  for (const auto& k : boss_reward_keys(boss))
    if (k == key) return true;
  return false;
}

std::map<std::string, std::int64_t> classify_loot(const std::map<std::string, std::int64_t>& loot) {
  const auto& groups = reward_keys_table();
  std::map<std::string, std::int64_t> out;
  for (const auto& [key, n] : loot) {
    auto it = groups.find(key);
    const std::string group = it == groups.end() ? "other" : it->second;
    std::string display = (group == "tome" || group == "shard" || group == "parts") ? key : "@" + group;
    auto& sum = out[display];
    sum = core::saturating_add(sum, n);
  }
  return out;
}

}  // namespace qz::app::drops

#pragma once
// The parts of the counters document, each built from the account's game
// data through one View; read_counters puts them together. Each answers its
// value or its failure text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json.h"
#include "reader/counters/fields.h"
#include "reader/memory/field_access.h"
#include "reader/memory/view.h"
#include "reader/session/session.h"

namespace qz::reader {

using PartResult = std::expected<core::Json, std::string>;

// The session's handles on the fields the counters read by layout name,
// taken once per read (each part's loops use them as they are).
struct CountersFields {
  explicit CountersFields(GameFields& f);

  GameFields& all;
  // Classes checked before their fields are read.
  GameClass& game_data_type;
  GameClass& account_type;
  GameClass& social_type;
  GameClass& inbox_type;
  GameClass& inbox_item_type;
  GameClass& message_type;
  GameClass& quest_data_type;
  GameClass& periodic_type;
  GameClass& group_type;
  GameClass& group_state_type;
  GameClass& quest_state_type;
  GameClass& advanced_type;
  GameClass& session_chest_type;

  const Field& user_id;
  const Field& user_social;
  const Field& user_game_data;
  const Field& social_name;

  const Field& gd_account;
  const Field& gd_shards;
  const Field& gd_stats;
  const Field& gd_heroes;
  const Field& gd_inbox;
  const Field& gd_quests;
  const Field& gd_session_chest;

  const Field& account_level;
  const Field& account_resources;
  const Field& resources_raw;
  const Field& shard_list;
  const Field& shard_type;
  const Field& shard_count;
  const Field& stats_summons;
  const Field& hero_by_id;

  const Field& inbox_items;
  const Field& inbox_messages;
  const Field& item_is_read;
  const Field& item_prize;
  const Field& item_valid_till;
  const Field& item_type;
  const Field& message_is_read;
  const Field& message_reward_taken;

  const Field& quests_periodic;
  const Field& quests_opened;
  const Field& quests_advanced;
  const Field& periodic_groups;
  const Field& group_id;
  const Field& group_states;
  const Field& group_deadline;
  const Field& group_state_id;
  const Field& state_daily;
  const Field& state_group;
  const Field& state_pass;
  const Field& state_id;
  const Field& state_prize_given;
  const Field& advanced_done;

  const Field& chest_received;
  const Field& chest_total_ms;
  const Field& chest_last_update;
  const Field& chest_level;
  const Field& chest_infos;
  const Field& info_min_level;
  const Field& info_max_level;
  const Field& info_prizes;
};

// What every part reads from.
struct PartInput {
  const MemorySource& game;
  const View& view;
  ReaderSession& session;
  CountersFields& fields;
  std::uint64_t user = 0;
  std::uint64_t game_data = 0;
  double now = 0;
  // Step three of the read: the account object's presence and its level.
  bool has_account = false;
  std::int32_t level = 0;
};

PartResult counters_account(const PartInput& in);
PartResult counters_resources(const PartInput& in);
PartResult counters_mail(const PartInput& in);
PartResult counters_quests(const PartInput& in);
PartResult counters_playtime(const PartInput& in);
PartResult counters_shards(const PartInput& in);
PartResult counters_summoned(const PartInput& in);
PartResult counters_heroes(const PartInput& in);
PartResult counters_stats(const PartInput& in);
PartResult counters_souls(const PartInput& in);
PartResult counters_loot(const PartInput& in);

// Builds the session's soul-type table from the double-ascend candidates
// when it has none; failures leave it none (tried again on the next read).
void build_soul_types(const View& view, ReaderSession& session);

// The section's name for an enum id, else the id in decimal.
std::string enum_name(const Section& section, std::string_view enum_type, std::int64_t id);

// A display name as the account part shows it: trimmed of white space, at
// most 40 characters, no "@" and no control characters; none otherwise.
std::optional<std::string> accepted_display_name(std::string_view text);

// The session's table cache for the fields read by the client's names,
// created on first use.
FieldTableCache& counters_field_cache(ReaderSession& session);

}  // namespace qz::reader

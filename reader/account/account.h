#pragma once
// The "account" section of the account document: identity hash, level and
// power, resources, hall and observatory, arena, shards and their summon
// counters, academy guardians, battle presets.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "reader/account/account_id.h"
#include "reader/account/extract_values.h"

namespace qz::reader {

// Appended when the client holds no shard pity counters (outside a summon session).
inline constexpr std::string_view MERCY_WARNING =
    "mercy: UserShardData.SummonResults is empty; the client keeps no shard pity counters outside a summon "
    "session (see docs/site/OVERLAY-AND-READER.md)";

// The name of a resource id in "resources" ("energy", "silver", ...; other ids in decimal).
std::string resource_name(std::int32_t id);

// The "account" object from the account's User and UserGameData objects.
ReadResult<core::Json> extract_account_section(ExtractContext& ctx, std::uint64_t user, std::uint64_t game_data);

}  // namespace qz::reader

#pragma once
// The parts of the counters document, each built from the account's game
// data through one View; read_counters puts them together. Each answers its
// value or its failure text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json.h"
#include "reader/counters_fields.h"
#include "reader/session.h"
#include "reader/view.h"

namespace qz::reader {

using PartResult = std::expected<core::Json, std::string>;

// What every part reads from.
struct PartInput {
  const MemorySource& game;
  const View& view;
  ReaderSession& session;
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

// The session's counters field cache, created on first use.
CountersFieldCache& counters_field_cache(ReaderSession& session);

}  // namespace qz::reader

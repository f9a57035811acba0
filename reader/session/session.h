#pragma once
// The reader session: what is found once per game process (the classes the
// frequent reads start from, the merged field offsets of the chosen pack and
// section) and the state that field resolution, calibration and the later
// readers build up while it lives. Used by one thread at a time, under the
// reader bridge's lock.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reader/layout/layout.h"
#include "reader/layout/section.h"
#include "reader/memory/field_access.h"
#include "reader/memory/memory_source.h"
#include "reader/session/battle_state.h"
#include "reader/session/counters_state.h"
#include "reader/session/reader_error.h"

namespace qz::reader {

inline constexpr std::string_view DOUBLE_ASCEND_NAMESPACE = "SharedModel.Meta.DoubleAscend.Static";
inline constexpr std::string_view DOUBLE_ASCEND_CLASS = "StaticDoubleAscendData";

// The offers probe's part of the session: the shop's classes once found and
// the payment manager object found last.
struct OffersProbeState {
  bool looked_up = false;
  std::optional<std::uint64_t> payment_manager_class;
  std::optional<std::uint64_t> bank_overlay_class;
  std::uint64_t payment_manager = 0;  // 0 while none is known
  // While the payment manager class is missing: when the classes were last searched.
  std::optional<std::chrono::steady_clock::time_point> lookup_time;
};

// The counters reader's slots, empty (or off) at attach.
struct CountersSlots {
  std::optional<std::uint64_t> root_instance;
  std::vector<std::uint64_t> double_ascend_candidates;
  std::optional<std::uint64_t> session_chest_object;
  std::optional<SoulTypeTable> soul_types;  // once built; cleared when the root is found anew
  std::optional<std::pair<std::uint64_t, std::string>> id_hash_cache;  // (User.Id, its hash)
  // The counters' field tables by class, made on their first read.
  std::optional<FieldTableCache> counters_fields;
  bool read_display_name = false;
};

struct ReaderSession {
  const Layout* layout = nullptr;
  const Section* section = nullptr;

  std::uint64_t root_class = 0;
  std::optional<std::uint64_t> session_chest_class;
  std::optional<std::uint64_t> double_ascend_class;

  // The session's field handles over the pack and section merged, corrected
  // by calibration as the reads go. Behind a pointer: handles taken from it
  // stay valid when the session moves.
  std::unique_ptr<GameFields> fields;

  // Slots of the later readers.
  FieldTableCache field_tables;  // the offers probe's, by the client's field names
  OffersProbeState offers;
  BattleReadState battle;  // the battle reader's and the battle tracker's
  CountersSlots counters;

  std::chrono::steady_clock::time_point attach_time;
  std::int64_t attach_unix_s = 0;
};

// Finds the pack's root class, the section's session-chest and battle context
// classes and the double-ascend class in one class scan and builds the
// session; fails only when the root class is missing.
std::expected<ReaderSession, ReaderError> attach_session(const MemorySource& source, const Layout& pack,
                                                         const Section& section);

}  // namespace qz::reader

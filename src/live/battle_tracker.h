#pragma once
// The battle tracker: which fight is on in the game and how it goes. Each
// call (`tick`) keeps following the live battle context (or finds one, its
// scans rationed), reads its snapshot and wraps it into the battle report:
// the snapshot plus the fight's identity key, the seconds since the tracker
// first saw it (frozen once it ends), a "stale" mark on a re-sent last good
// snapshot, a finished note and the layout's drift notes. A finished fight
// is recorded once into the account's statistics and boss content.
//
// It has no thread of its own: its callers (the battle_state command, later
// the live loop, the automation and the routine) call `tick` on theirs, one
// at a time under the reader bridge's lock.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "reader/memory/view.h"
#include "reader/session/battle_state.h"
#include "src/live/battle_game.h"

namespace qz::app::live {

using core::Json;
using MonoTime = reader::MonoTime;

// A finished fight handed to the statistics and the boss content store.
struct FinishedFight {
  std::string account_key;
  Json report;
  std::string fight_key;
  bool counted_before = false;  // a fight was recorded since the program started
  std::int64_t now_ms = 0;
};
class FightRecorder {
 public:
  virtual ~FightRecorder() = default;
  // Counts the fight in the account's meter (unless it is the history's last
  // fight and none was counted since start) and records a boss fight.
  virtual void record_fight(const FinishedFight& fight) = 0;
};
// Records nothing.
FightRecorder& no_fight_recorder();
// The program's recorder: hands each fight to the one installed (the
// statistics install theirs when their worker starts); nothing before that.
FightRecorder& program_fight_recorder();
void install_program_fight_recorder(FightRecorder* recorder);

// One battle report: the snapshot document, shared with the reader's memo
// of its last snapshot and never changed, and the members the tracker adds
// after the snapshot's own ("note", "layout_drift", "stale", "elapsed_s",
// "battle_key", in that order). A poll hands it on without copying the
// document; it becomes one document or one JSON text only where it is used.
struct BattleReport {
  std::shared_ptr<const Json> snapshot;  // an object
  Json tail = Json::object();            // the added members

  // The member `key` of the report (an added member first); null when absent.
  const Json* member(std::string_view key) const;
  bool finished() const;
  // The whole report as one document of the caller's own.
  Json json() const;
};

// "{kind}:{stage}:{total_dealt}:{round}:{turn}" of a report, the values as
// JSON texts (a kind that is no text is empty, a missing value null).
std::string fight_key(const Json& report);
std::string fight_key(const BattleReport& report);

// Seconds to one decimal, halves away from zero; null when not finite.
Json elapsed_json(double seconds);

inline constexpr std::chrono::seconds CLASS_SCAN_INTERVAL{30};
inline constexpr std::chrono::seconds CONTEXT_SEARCH_INTERVAL{5};
inline constexpr std::uint32_t MAX_FAILED_READS = 5;
inline constexpr std::size_t RECENT_FIGHTS = 64;

class BattleTracker {
 public:
  BattleTracker(BattleLink& link, FightRecorder& recorder, ReaderLog& log, core::Clock& clock = core::system_clock())
      : link_(&link), recorder_(&recorder), log_(&log), clock_(&clock) {}

  // One call: the battle report, or none when no fight can be shown. Never throws.
  std::optional<BattleReport> poll();
  // One call, as one document: null when no fight can be shown.
  Json tick();
  // One call as the battle_state command answers it: the report's JSON text
  // ("null" when no fight can be shown), byte for byte what writing tick()'s
  // document gives. The snapshot's text is written once per snapshot
  // document and kept while the document stays the same. Fails only on a
  // text of the game that is not valid UTF-8.
  std::expected<std::string, std::string> reply();

  BattleDiag diag() const;

 private:
  std::optional<BattleReport> read_report();
  void read_with(BattleGame& game, std::optional<BattleReport>& report);
  void record(const BattleReport& report);

  BattleLink* link_;
  FightRecorder* recorder_;
  ReaderLog* log_;
  core::Clock* clock_;

  mutable std::mutex diag_mutex_;  // the bridge's fields, read by the diagnostics
  BattleDiag diag_;

  // The last snapshot written by reply() and its text.
  std::mutex text_mutex_;
  std::shared_ptr<const Json> written_snapshot_;
  std::expected<std::string, std::string> written_text_;

  std::mutex recorded_mutex_;  // kept with the statistics
  std::deque<std::string> recent_keys_;
  bool recorded_since_start_ = false;
};

// The program's battle tracker over the program's reader bridge, made on
// first use. Until the statistics and content stores exist it records nothing.
BattleTracker& program_battle_tracker();

}  // namespace qz::app::live

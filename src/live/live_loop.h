#pragma once
// The live loop: keeps the box fresh while the game runs. Every 4 s it takes
// six values of the shared counters poll (account id hash, hero count,
// silver, gems, shards, summons); when the account, the hero count, the
// summons or the shards changed it runs a full account read at most once per
// 8 s, when only silver or gems changed once per 45 s, and never while a
// fight is going on. A successful read replaces the box, goes to every window
// as "box-updated" with a "live" object telling what changed, and is handed
// to the site view; a failed one goes out as "live-error". The same loop
// hands the drop records to the site view whenever the poll recorded
// something new.
//
// It runs on a periodic worker, stopped on an orderly exit.
//
// Locks: the loop holds none while it sleeps. The poll and the battle
// tracker take the reader bridge's lock themselves; the full read takes no
// lock; the box store's lock is taken only to look at the store and to
// store a document, never during a game read.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "core/exit_list.h"
#include "core/json.h"
#include "core/periodic_worker.h"
#include "src/live/battle_tracker.h"
#include "src/live/box_store.h"
#include "src/live/live_clock.h"
#include "src/shell/events.h"

namespace qz::app::live {

// The six values of a counters document the loop compares, each a copy or
// null when missing: account.id_hash, /heroes/count, resources.silver,
// resources.gems, shards, summoned.
struct LiveSnapshot {
  std::array<Json, 6> values;
  static LiveSnapshot of(const Json& counters);
};

// Equal as JSON values: same kind and value (an integer never equals a
// floating-point number), objects by their members in any order.
bool same_json(const Json& a, const Json& b);
bool operator==(const LiveSnapshot& a, const LiveSnapshot& b);

// The "live" object of a read that followed a change from `before` to `after`:
// account, heroes (signed difference), summons, resources; only the keys that apply.
Json live_flags(const LiveSnapshot& before, const LiveSnapshot& after);

struct LivePeriods {
  std::chrono::milliseconds tick{4000};
  std::chrono::seconds change_wait{8};         // account, heroes, summons or shards changed
  std::chrono::seconds resources_wait{45};     // only silver or gems changed
  std::chrono::seconds failed_retry_wait{45};  // no box yet and the last read failed
  // A failed full read that took time (a garbage game, a read stopped at its
  // budget) is not run again at once: the next attempt waits this many times
  // as long as the failed read took, doubled for each further failure in a
  // row, at most `failed_backoff_max`. A read that fails at once (the game
  // still loading) keeps the waits above.
  int failed_cost_factor = 10;
  std::chrono::seconds failed_backoff_max{900};
};

struct LiveLoopDeps {
  LiveClock* clock = nullptr;
  std::function<bool()> live_enabled = {};                   // the app setting "live"
  std::function<std::optional<Json>()> poll = {};            // the shared counters poll
  std::function<std::optional<BattleReport>()> battle = {};  // the battle tracker's report, none without a fight
  std::function<std::expected<Json, std::string>()> read_account = {};  // the full read, without progress texts
  BoxStore* box = nullptr;
  shell::Events* events = nullptr;
  std::function<void()> send_box_to_optimizer = {};  // the site view's box hand-over
  std::function<void()> inject_drops = {};           // the site view's drops hand-over
  std::atomic<bool>* drops_changed = nullptr;        // set by the counters poll, taken here
  std::function<void(std::string_view)> log = {};    // zeveru.log unless given
};

class LiveLoop {
 public:
  explicit LiveLoop(LiveLoopDeps deps, LivePeriods periods = {});

  // One pass after the sleep: drops hand-over, setting, poll, decision, read.
  void tick();
  // The tick, a failure logged; answers the wait before the next round.
  std::chrono::milliseconds round();
  // One period as the worker runs it, on the calling thread: the sleep (on
  // the clock), then the round.
  void step();

  // Runs the rounds on a periodic worker, the first after one period, until
  // stop() or an orderly exit.
  void start();
  void stop();
  bool running() const { return worker_.running(); }

  const std::optional<LiveSnapshot>& reference() const { return reference_; }

 private:
  bool read_due(const LiveSnapshot& cur, bool have_box);

  LiveLoopDeps deps_;
  LivePeriods periods_;
  std::optional<LiveSnapshot> reference_;
  MonoTime last_attempt_;
  bool last_read_failed_ = false;
  int failures_in_row_ = 0;
  std::int64_t backoff_s_ = 0;  // since the last attempt, after failed reads
  core::PeriodicWorker worker_;
  core::ExitList::Registration on_exit_;
};

// Starts the program's live loop on its own thread, once; it runs until an
// orderly exit. `events` and `live_enabled` must live as long.
void start_live_loop(shell::Events& events, std::function<bool()> live_enabled);

}  // namespace qz::app::live

#pragma once
// The process-wide statistics state: the history of the account being
// recorded, behind one mutex (`lock_stats`).
//
// Lock order: the statistics lock is taken before the boss content store's
// lock, and never while the reader-bridge or drops lock is held (the counters
// poll runs before it is taken; the battle tracker lets the bridge go first).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "src/stats/history.h"

namespace qz::app::stats {

using MonoTime = std::chrono::steady_clock::time_point;

struct StatsEnv {
  // The stats folder; none when the data root is not known (recording then
  // goes on in memory and nothing is read or written). Default: `stats_dir`.
  std::function<std::optional<std::filesystem::path>()> folder = {};
};

struct StatsState {
  std::optional<std::string> account;  // meaningful only while a history is held
  std::optional<History> history;
  bool dirty = false;                // the held history has changes not yet written
  std::optional<MonoTime> saved_at;  // last successful save
  // Histories of accounts switched away from whose save failed: kept until a
  // save succeeds, and taken back when their account is selected again.
  std::map<std::string, History> unsaved;
  std::optional<std::string> last_save_error;  // logged once per distinct text
  std::optional<std::string> last_load_error;
};

class Stats {
 public:
  explicit Stats(StatsEnv env = {});
  Stats(const Stats&) = delete;
  Stats& operator=(const Stats&) = delete;

  class Guard {
   public:
    StatsState& state() { return *state_; }
    StatsState* operator->() { return state_; }
    Stats& stats() { return *owner_; }

   private:
    friend class Stats;
    explicit Guard(Stats& owner) : lock_(owner.mutex_), owner_(&owner), state_(&owner.state_) {}
    std::unique_lock<std::mutex> lock_;
    Stats* owner_;
    StatsState* state_;
  };
  Guard lock() { return Guard(*this); }

  std::optional<std::filesystem::path> folder() const { return env_.folder(); }

 private:
  StatsEnv env_;
  std::mutex mutex_;
  StatsState state_;
};

// The program's statistics state, with the data root's stats folder.
Stats& process_stats();
inline Stats::Guard lock_stats() { return process_stats().lock(); }

// Writes the held history when it has changes, and any history kept from an
// earlier failed switch. Nothing happens without a stats folder. On success
// dirty is cleared and saved_at set to `now`; a failure keeps everything in
// memory for a later save and is logged once per distinct text.
std::expected<void, std::string> save_stats_history(Stats::Guard& locked, MonoTime now);

// Makes `account_key` the held account: the same key changes nothing;
// otherwise the held history is saved (kept in memory when that fails) and
// the account's history loaded. A file that cannot be read leaves no account
// held and answers the failure: the caller tries again later, and never
// records into an empty history that a save would put over the file.
std::expected<void, std::string> select_account_stats(Stats::Guard& locked, const std::string& account_key,
                                                      MonoTime now);

}  // namespace qz::app::stats

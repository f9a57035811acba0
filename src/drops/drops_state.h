#pragma once
// The process-wide drop state: the store of the account currently being
// recorded, behind one mutex.
//
// Lock order: the reader-bridge lock is taken before the drops lock, and both
// are held through one counters poll; no path takes the reader-bridge lock
// while holding the drops lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/exit_list.h"
#include "src/drops/store.h"

namespace qz::app::drops {

using MonoClock = std::chrono::steady_clock;

// Everything the drop state takes from outside, so tests can hand in fakes.
struct DropsEnv {
  // The drops folder; none when the data root is not known (recording then
  // goes on in memory). Default: `drops_dir`.
  std::function<std::optional<std::filesystem::path>()> folder = {};
  // The poll's time stamp, Unix ms. Default: the system clock.
  std::function<std::uint64_t()> wall_ms = {};
  // The clock of the save cadence. Default: the steady clock.
  std::function<MonoClock::time_point()> monotonic = {};
  // One diagnostic line (without its line break). Default: standard error.
  std::function<void(std::string_view)> error_line = {};
  // Read once per poll before the drops lock; default ROUTINE_RUNNING.
  const std::atomic<bool>* routine_running = nullptr;
  // Raised after an immediate save; default DROPS_CHANGED.
  std::atomic<bool>* drops_changed = nullptr;
};

struct DropsState {
  std::optional<std::string> account;  // meaningful only while a store is held
  std::optional<Store> store;
  bool dirty = false;                              // the held store has changes that must reach the file
  std::optional<MonoClock::time_point> last_save;  // last successful save
  std::optional<std::string> last_save_error;
  std::optional<std::string> last_read_error;
};

// What drops_get lists of one store: its level and its number of events.
struct DropSummary {
  std::optional<std::int64_t> level;
  std::size_t events = 0;
};

// The summaries of the drops folder's files as last read, each with the
// identity of the file it was read from (device, inode, size, last-write
// time, change time). A store is written whole to a new file that is renamed
// over the old one, so a store written since is a file of another identity
// and is read again; a file that did not change is not parsed again to be
// listed. The change time, which no tool can set back, tells an edit in
// place of the same size with its last-write time set back, and a file made
// anew on a reused inode. Only summaries of files that were read are kept: a
// file that could not be read is read again at the next look.
class DropSummaryCache {
 public:
  struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const Identity&) const = default;
  };
  // The summary of a file of this identity when one was kept.
  std::optional<DropSummary> find(const std::string& key, const Identity& identity);
  void keep(const std::string& key, const Identity& identity, const DropSummary& summary);
  // Forgets every file not named in `listed` (the folder's files of one listing).
  void keep_only(const std::vector<std::string>& listed);

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<Identity, DropSummary>> kept_;
};

class Drops {
 public:
  explicit Drops(DropsEnv env = {});
  Drops(const Drops&) = delete;
  Drops& operator=(const Drops&) = delete;

  // The state under its mutex (`lock_drops`).
  class Guard {
   public:
    DropsState& state() { return *state_; }
    DropsState* operator->() { return state_; }
    Drops& drops() { return *owner_; }

   private:
    friend class Drops;
    Guard(Drops& owner) : lock_(owner.mutex_), owner_(&owner), state_(&owner.state_) {}
    std::unique_lock<std::mutex> lock_;
    Drops* owner_;
    DropsState* state_;
  };
  Guard lock() { return Guard(*this); }

  const DropsEnv& env() const { return env_; }
  std::optional<std::filesystem::path> folder() const { return env_.folder(); }
  DropSummaryCache& summaries() { return summaries_; }

 private:
  DropsEnv env_;
  std::mutex mutex_;
  DropsState state_;
  DropSummaryCache summaries_;  // its own lock, never taken with the drops lock held
  core::ExitList::Registration save_on_exit_;
};

// The program's one drop state, created on first use with the real clocks
// and the data root's drops folder.
Drops& process_drops();
inline Drops::Guard lock_drops() { return process_drops().lock(); }

// Writes the held store when it is dirty and there is a drops folder. On
// success dirty is cleared and the last save time set; a failure prints
// "drops: save failed: <text>" once per distinct text, keeps everything in
// memory and leaves dirty set for the next due save.
void save_drop_store(Drops::Guard& locked);

// Every store of the drops folder that has at least one event, by account
// key ascending; the held store stands in for its own file. Files that cannot
// be read or are damaged count as empty stores and are left as they are; the
// player is told of each once (a damaged one is set aside when its account
// is recorded or shown).
std::vector<std::pair<std::string, Store>> load_drop_stores(Drops& drops);

// The summaries of the same stores, in the same order, by the same rules: a
// file is parsed only when it changed since it was last summarised.
std::vector<std::pair<std::string, DropSummary>> load_drop_summaries(Drops& drops);

}  // namespace qz::app::drops

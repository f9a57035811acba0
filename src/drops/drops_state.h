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

 private:
  DropsEnv env_;
  std::mutex mutex_;
  DropsState state_;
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
// be read or are damaged count as empty stores.
std::vector<std::pair<std::string, Store>> load_drop_stores(Drops& drops);

}  // namespace qz::app::drops

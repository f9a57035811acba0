#pragma once
// The process-wide souls state: the store of the account being recorded,
// behind one mutex. The recording holds the lock for a whole round (file work
// included); the souls view holds it only to copy the held store. No other
// lock is taken while it is held.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "src/souls/store.h"

namespace qz::app::souls {

// Everything the souls state takes from outside, so tests can hand in fakes.
struct SoulsEnv {
  // The souls folder; none when the data root is not known (nothing is then
  // loaded or saved). Default: `souls_dir`.
  std::function<std::optional<std::filesystem::path>()> folder = {};
  // Wall time of the readings and the monotonic time of the save cadence.
  // Default: the system clock.
  core::Clock* clock = nullptr;
  // One diagnostic line (without its line break). Default: the diagnostics log.
  std::function<void(std::string_view)> error_line = {};
};

struct SoulsState {
  std::optional<std::string> account;  // meaningful only while a store is held
  std::optional<SoulsStore> store;
  std::optional<core::MonoTime> last_save;  // last successful save
  bool dirty = false;                       // the held store has changes that must reach the file

  // The store file is known to parse (loaded from it, or written by the last
  // save), so a byte copy of it makes a good backup without reading it again.
  bool file_good = false;
  // The held store was loaded with damaged events or totals left out: the
  // backup, which may still hold them, is not refreshed while it is held
  // (the original file is also kept as "<file>.lossy").
  bool keep_backup = false;
  std::optional<std::string> last_save_error;
  std::optional<std::string> last_load_error;
};

class Souls {
 public:
  explicit Souls(SoulsEnv env = {});
  Souls(const Souls&) = delete;
  Souls& operator=(const Souls&) = delete;

  class Guard {
   public:
    SoulsState& state() { return *state_; }
    SoulsState* operator->() { return state_; }
    Souls& souls() { return *owner_; }

   private:
    friend class Souls;
    explicit Guard(Souls& owner) : lock_(owner.mutex_), owner_(&owner), state_(&owner.state_) {}
    std::unique_lock<std::mutex> lock_;
    Souls* owner_;
    SoulsState* state_;
  };
  Guard lock() { return Guard(*this); }

  const SoulsEnv& env() const { return env_; }
  std::optional<std::filesystem::path> folder() const { return env_.folder(); }
  core::Clock& clock() const { return *env_.clock; }

 private:
  SoulsEnv env_;
  std::mutex mutex_;
  SoulsState state_;
};

// The program's one souls state, created on first use with the system clock
// and the data root's souls folder.
Souls& process_souls();
inline Souls::Guard lock_souls() { return process_souls().lock(); }

// Writes the held store when it is dirty and there is a folder: first the
// backup (a byte copy of the current store file when that parses, unless the
// held store came from a lossy load), then the store through its temporary
// file and a rename. On success dirty is cleared and the last save time set;
// a failure is logged once per distinct text and leaves dirty set.
void save_souls_store(Souls::Guard& locked);

// Makes `account_key` the held account: saves the previous store when dirty,
// then loads the new one. A damaged store file whose backup was loaded is
// moved aside (never overwritten); a load that left damaged events or totals
// out keeps the loaded file as "<file>.lossy". False when nothing could be
// loaded (no folder, an unreadable or a damaged file with no readable
// backup): nothing is held and the load is tried again next time. Also false
// while the previous store has changes that could not be written: it stays
// held until they are.
bool hold_souls_account(Souls::Guard& locked, std::string_view account_key);

}  // namespace qz::app::souls

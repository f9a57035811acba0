#pragma once
// The content store: per game account, what the content tracker learns (the
// daily key counts of the game's content, the boss fights the battle tracker
// saw finish with the best damage per boss stage, the clan boss values and
// the level), kept in "<account key>.json" in the content folder as compact
// JSON with a fixed member order.
//
// One process-wide `ContentStore` holds the state of the account currently
// being recorded behind one mutex (`lock_content`). Lock order: the
// statistics lock comes before the content lock; nothing else is taken while
// the content lock is held.

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json.h"
#include "core/store.h"

namespace qz::app::content {

using core::Json;
using core::MonoTime;

// Days kept per account; older dates are dropped first.
inline constexpr std::size_t CONTENT_DAYS_MAX = 400;
// Damages remembered per stage and fight keys per account.
inline constexpr std::size_t STAGE_RECENT_MAX = 8;
inline constexpr std::size_t FIGHTS_MAX = 16;
// The largest store file read: 400 days of 19 keys and a few dozen stages
// stay far below a megabyte; anything larger is not this format.
inline constexpr std::uint64_t CONTENT_STORE_MAX_BYTES = 16ull * 1024 * 1024;

// The damage record of one boss stage.
struct Stage {
  std::string kind = {};                           // "clan_boss", "hydra" or "chimera"
  std::optional<std::string> diff = std::nullopt;  // difficulty id, when the stage id decodes
  std::int64_t best = 0;
  std::int64_t last = 0;
  std::uint32_t hits = 0;
  std::uint64_t last_at = 0;             // Unix ms of the last fight
  std::deque<std::int64_t> recent = {};  // the last damages, oldest first
  std::uint64_t cyc_start = 0;           // start of the boss cycle of cyc_best, Unix ms
  std::int64_t cyc_best = 0;
  bool operator==(const Stage&) const = default;
};

// Key id -> [first count of the day, spent, gained].
using KeyDay = std::array<std::int64_t, 3>;

struct ContentDay {
  std::map<std::string, KeyDay> keys;
  std::map<std::string, std::uint32_t> hits;  // boss kind -> fights recorded that day
  bool operator==(const ContentDay&) const = default;
};

struct ContentState {
  std::uint32_t v = 0;
  std::uint64_t t0 = 0;                    // Unix ms of the first recording; 0 = none yet
  std::map<std::string, Stage> stages;     // stage id text -> record
  std::map<std::string, ContentDay> days;  // "YYYY-MM-DD" -> day, ascending
  std::uint64_t last_t = 0;                // Unix ms of the last read with a key count
  std::map<std::string, std::int64_t> last_keys;
  Json clan = nullptr;  // null, or {"cb"|"hydra"|"chimera": {"max", "current"}}
  std::optional<std::int64_t> level;
  std::deque<std::string> fights;  // fight keys of the last recorded boss fights, oldest first
  bool operator==(const ContentState&) const = default;
};

// The file's text: compact JSON, members in the format's order.
std::string write_content_state(const ContentState& state);

// A state from the file's text. Members may come in any order; missing ones
// keep a fresh state's values; unknown ones are ignored. Anything but one
// strict JSON object of this format (a repeated member, a wrong type, a
// number out of its range) is an error.
std::expected<ContentState, std::string> parse_content_state(std::string_view text);

// The two readers behind parse_content_state, held to each other by the
// tests. The direct one reads the program's own files straight into the
// records and answers none for anything it is not sure of (members of other
// names, escaped strings, malformed text); the tree one reads every form and
// names the error. parse_content_state takes the direct answer when there is
// one, else the tree's.
namespace detail {
std::optional<ContentState> parse_content_state_direct(std::string_view text);
std::expected<ContentState, std::string> parse_content_state_tree(std::string_view text);
}  // namespace detail

std::filesystem::path content_store_path(const std::filesystem::path& folder, std::string_view account_key);

// How a store file is read. The program's recording sets a damaged file
// aside (so the next save cannot overwrite it); a view only looks.
enum class OnDamage { SetAside, Ignore };

// The account's state as stored: a missing file is a fresh state, and so is
// a damaged one (set aside first when asked, its copy's path then in
// `set_aside`). A file that exists but cannot be read, or is larger than any
// store, is an error (Io, TooLarge), told once: the caller retries later and
// never writes a fresh state over it.
std::expected<ContentState, core::FileError> read_content_store(const std::filesystem::path& folder,
                                                                std::string_view account_key,
                                                                OnDamage on_damage = OnDamage::SetAside,
                                                                std::filesystem::path* set_aside = nullptr);

// Writes the state through "<account key>.tmp" and a rename; creates the
// folder with its parents. On failure the old file is untouched.
std::expected<void, std::string> write_content_store(const std::filesystem::path& folder, std::string_view account_key,
                                                     const ContentState& state);

// The data root's "content" folder; none when the data root is not known.
std::optional<std::filesystem::path> content_dir();

// Keeps at most CONTENT_DAYS_MAX days, dropping the smallest dates.
void trim_content_history(ContentState& state);

// The day's entry, inserted empty when missing.
ContentDay& content_today(ContentState& state, const std::string& day_key);

struct ContentEnv {
  // The content folder; none when the data root is not known (recording then
  // goes on in memory). Default: `content_dir`.
  std::function<std::optional<std::filesystem::path>()> folder = {};
  // The clock of the save cadence. Default: the system clock.
  core::Clock* clock = nullptr;
  // One diagnostic line. Default: the program's log.
  std::function<void(std::string_view)> error_line = {};
};

struct ContentStoreState {
  std::optional<std::string> ak;  // meaningful only while a state is held
  std::optional<ContentState> state;
  // States of accounts switched away from whose save failed: kept until a
  // save succeeds, and taken back when their account is selected again.
  std::map<std::string, ContentState> unsaved;
  bool dirty = false;  // the held state has changes not yet written
  std::optional<std::string> last_error;
  std::optional<MonoTime> last_save;
  std::optional<MonoTime> last_fail;
  std::optional<std::string> last_load_error;
};

class ContentStore {
 public:
  explicit ContentStore(ContentEnv env = {});
  ContentStore(const ContentStore&) = delete;
  ContentStore& operator=(const ContentStore&) = delete;

  class Guard {
   public:
    ContentStoreState& state() { return *state_; }
    ContentStoreState* operator->() { return state_; }
    ContentStore& store() { return *owner_; }

   private:
    friend class ContentStore;
    explicit Guard(ContentStore& owner) : lock_(owner.mutex_), owner_(&owner), state_(&owner.state_) {}
    std::unique_lock<std::mutex> lock_;
    ContentStore* owner_;
    ContentStoreState* state_;
  };
  Guard lock() { return Guard(*this); }

  std::optional<std::filesystem::path> folder() const { return env_.folder(); }
  core::Clock& clock() const { return *env_.clock; }
  void error_line(std::string_view line) const { env_.error_line(line); }

 private:
  ContentEnv env_;
  std::mutex mutex_;
  ContentStoreState state_;
};

// The program's content store, with the data root's content folder.
ContentStore& process_content();
inline ContentStore::Guard lock_content() { return process_content().lock(); }

// Makes `account_key` the held account: the same key changes nothing;
// otherwise the held state is saved (kept in `unsaved` when that fails) and
// the account's state taken from `unsaved` or read from its file. A file
// that cannot be read leaves no account held and answers the failure: the
// caller records nothing, and an empty state never replaces the file.
std::expected<void, std::string> select_account_content(ContentStore::Guard& locked, const std::string& account_key);

// Writes every waiting state of `unsaved` and the held state when dirty.
// Without a content folder: the error "no data directory", nothing touched
// and no back-off started. A failure keeps everything for a later save and
// is logged once per distinct text ("content: save failed: <text>").
std::expected<void, std::string> save_content(ContentStore::Guard& locked);

struct LoadedContent {
  std::string ak;
  ContentState state;
};

// A copy of an account's state for the views: the held one when no key is
// given (or the held key is asked for), else that account's (waiting or
// stored) state; with no key and nothing held, the file written last. A key
// that is not an account key counts as none. None when nothing is known; an
// error when the chosen file exists but cannot be read, or is damaged (it is
// then set aside at this read, so a later read shows the fresh state).
std::expected<std::optional<LoadedContent>, std::string> load_content_store(ContentStore& store,
                                                                            const std::optional<std::string>& ak);

}  // namespace qz::app::content

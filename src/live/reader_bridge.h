#pragma once
// The reader bridge: the program's one holder of the game reader. One
// process-wide bridge behind one mutex keeps at most one open reader session
// on the game process, opens a new one at most once per 10 s, checks before
// every counters read that the session still points at a live game, keeps
// the last errors and timings for the diagnostics, and writes reader.log.
// Every frequent game read (the counters poll, the battle tracker, the
// offers refresh) holds the bridge's lock from the open through the read and
// its error handling, so they run one at a time. The full account read opens
// the game on its own and never takes this lock.
//
// Lock order: the bridge's lock comes first. The counters poll takes the
// drops lock only while holding it; the battle tracker releases it before it
// takes the statistics and content locks. No path takes the bridge's lock
// while holding the drops lock, and the box store's lock is never held while
// this one is taken.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "platform/process.h"
#include "reader/memory/memory_source.h"
#include "reader/session/reader_error.h"
#include "reader/session/session.h"
#include "src/live/live_clock.h"
#include "src/live/reader_log.h"

namespace qz::app::live {

using core::Json;

inline constexpr std::chrono::seconds SESSION_OPEN_INTERVAL{10};

// A game opened and attached: what an open attempt hands the bridge.
struct OpenedGame {
  std::unique_ptr<reader::MemorySource> process;  // every read of the session goes through it
  reader::ReaderSession session;
  std::string build;         // the fingerprint the layouts were chosen for
  std::string game_version;  // the chosen pack's
};

// One open attempt: process, module, fingerprint, pack, section, attach.
class GameOpener {
 public:
  virtual ~GameOpener() = default;
  virtual std::expected<OpenedGame, reader::ReaderError> open() = 0;
};

// The running game through the machine's processes (or `processes`).
// `as_build` reads with the compiled-in layouts of that known build whatever
// the module's own fingerprint (the fake game in the program's tests).
std::unique_ptr<GameOpener> system_game_opener(std::optional<std::string> as_build = std::nullopt,
                                               platform::ProcessSystem* processes = nullptr);

using CountersReader = std::function<std::expected<Json, reader::ReaderError>(const reader::MemorySource&,
                                                                              reader::ReaderSession&, double)>;

// The session the bridge keeps, with what the diagnostics show of it.
struct OpenSession {
  std::unique_ptr<reader::MemorySource> process;
  std::unique_ptr<reader::ReaderSession> session;  // behind a pointer: its field handles stay put
  std::string build;
  std::string game_version;
  double open_s = 0;       // from the start of the open attempt until attached
  double counters_ms = 0;  // the last counters read, failed or not
  double battle_read_ms = 0;
  double battle_scan_ms = 0;
};

// Every field is read and written only under the bridge's lock.
struct BridgeState {
  std::optional<OpenSession> session;
  std::optional<MonoTime> last_attempt;  // start of the last open attempt
  std::uint32_t opens = 0;
  std::optional<std::string> last_open_error;
  std::optional<std::string> last_open_kind;  // session_error_kind of last_open_error
  std::optional<std::string> counters_error;
  std::optional<std::string> counters_kind;
  std::optional<std::string> battle_error;
  std::optional<std::uint64_t> last_ok_ms;
  std::optional<double> poll_ms;
  std::optional<double> scan_ms;
  bool battle_seen = false;
  std::optional<std::pair<std::string, bool>> battle_logged;
  std::optional<std::pair<std::string, std::optional<std::string>>> battle_account;
  RepeatFilter log_times;
};

// The bridge's short English text of a reader error (reader.log and the diagnostics).
std::string session_error_text(const reader::ReaderError& error);

// A stable name of the error's kind for the pages, which tell it in their own
// language: "not-running", "loading", "access", "unknown-build",
// "no-account", "layout", "read" or "closed".
std::string session_error_kind(const reader::ReaderError& error);

class ReaderBridge {
 public:
  struct Deps {
    std::unique_ptr<GameOpener> opener;
    CountersReader read_counters;  // reader::read_counters unless given
    LiveClock* clock = nullptr;    // the system's unless given
    std::optional<std::filesystem::path> logs_dir;
  };
  explicit ReaderBridge(Deps deps);

  // The bridge held: every operation on the session goes through it.
  class Guard {
   public:
    // The open session, or a newly opened one, or none (at most one attempt per 10 s).
    OpenSession* open_session();
    // One counters read through the session, after the liveness test; none
    // when there is no session or the read failed (the reason is in
    // counters_error and reader.log).
    std::optional<Json> read_counters_section();
    // Logs a failed section read ("error: {section}: {text}") and closes the
    // session when the error says the game is gone; answers "{section}: {text}".
    std::string report_read_error(std::string_view section, const reader::ReaderError& error);
    // reader.log with the repeat rule.
    void log(const std::string& text);
    // reader.log unconditionally.
    void append_log(std::string_view text);
    // Whether the session's root class still reads back as itself.
    bool alive();
    BridgeState& state() { return bridge_->state_; }
    LiveClock& clock() { return *bridge_->clock_; }

   private:
    friend class ReaderBridge;
    explicit Guard(ReaderBridge& bridge) : bridge_(&bridge), lock_(bridge.mutex_) {}
    ReaderBridge* bridge_;
    std::unique_lock<std::mutex> lock_;
  };

  Guard lock() { return Guard(*this); }

  // The reader_diag answer: the bridge's state, no open attempt, no game read.
  Json diag();

  std::optional<std::filesystem::path> log_path() const { return log_.path(); }

 private:
  std::mutex mutex_;
  std::unique_ptr<GameOpener> opener_;
  CountersReader read_counters_;
  LiveClock* clock_;
  ReaderLogFile log_;
  BridgeState state_;
};

// How the program reaches the game: the machine's processes and the game
// module's own build, unless the program's tests on the fake game say
// otherwise (their own fake game only, read with the layouts of a known build).
struct GameAccess {
  std::optional<std::string> as_build;
  platform::ProcessSystem* processes = nullptr;  // the machine's when none
};
// Before the program's first game read only.
void configure_game_access(GameAccess access);
const GameAccess& game_access();

// The process-wide bridge, made on first use with the program's folders and
// the game access above.
ReaderBridge& reader_bridge();

}  // namespace qz::app::live

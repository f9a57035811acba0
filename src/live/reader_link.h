#pragma once
// The tracker's access to the real game: a reader session over the game's
// process, and the program's holder of that session (one open attempt per
// 10 s, the session kept while the game answers).

#include <memory>
#include <mutex>
#include <optional>

#include "live/battle_tracker.h"
#include "platform/process.h"
#include "reader/game_process.h"
#include "reader/session.h"

namespace qz::app::live {

// The battle reads of one reader session over one memory source.
class SessionBattleGame final : public BattleGame {
 public:
  // `on_lost` closes the session and answers the failure's text.
  SessionBattleGame(reader::ReaderSession& session, const reader::MemorySource& memory,
                    std::function<std::string()> on_lost)
      : session_(&session), memory_(&memory), on_lost_(std::move(on_lost)) {}

  reader::BattleReadState& state() override { return session_->battle; }
  std::int64_t attach_unix_s() override { return session_->attach_unix_s; }
  bool alive() override;
  std::string lost() override { return on_lost_(); }
  std::optional<std::uint64_t> find_battle_class() override;
  ContextCheck check_context(std::uint64_t context) override;
  std::uint64_t select_live_battle() override;
  reader::ReadResult<Json> snapshot() override;
  std::vector<std::string> layout_drift() override { return session_->fields->layout_drift(); }
  // The counters read that names the account is not built yet: unknown.
  std::optional<std::string> account_key() override { return std::nullopt; }

 private:
  reader::ReaderSession* session_;
  const reader::MemorySource* memory_;
  std::function<std::string()> on_lost_;
};

inline constexpr std::chrono::seconds SESSION_OPEN_INTERVAL{10};

// Opens the reader session for the tracker: the game's process by name, its
// module's build, the compiled-in pack and section, then the session.
// `as_build` reads with the layouts of that build whatever the module's own.
class ReaderLink final : public BattleLink {
 public:
  explicit ReaderLink(platform::ProcessSystem& processes, TrackerClock& clock = system_tracker_clock(),
                      std::optional<std::string> as_build = std::nullopt)
      : processes_(&processes), clock_(&clock), as_build_(std::move(as_build)) {}

  void with_game(const std::function<void(BattleGame*)>& fn) override;
  // Why the last open attempt failed; none when the session is open.
  std::optional<std::string> open_error() const;

 private:
  void open();

  platform::ProcessSystem* processes_;
  TrackerClock* clock_;
  std::optional<std::string> as_build_;
  mutable std::mutex mutex_;  // the reader bridge's lock
  std::unique_ptr<reader::GameProcess> process_;
  std::unique_ptr<reader::ReaderSession> session_;
  std::optional<MonoTime> last_attempt_;
  std::optional<std::string> open_error_;
};

// The program's battle tracker over the program's reader link (the game
// found by name), made on first use. Until the statistics and content stores
// exist it records nothing.
BattleTracker& program_battle_tracker();

}  // namespace qz::app::live

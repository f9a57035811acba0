#pragma once
// What the battle tracker needs of the game and of the reader session's
// holder: the game's battle reads during one call (BattleGame), the way to
// them through the reader bridge's lock (BattleLink), reader.log and the
// diagnostics it fills. The live link implements them over the reader
// bridge (reader_link.h); the tests implement them with fakes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "reader/memory/view.h"
#include "reader/session/battle_state.h"

namespace qz::app::live {

using core::Json;

// reader.log as the tracker writes it.
class ReaderLog {
 public:
  virtual ~ReaderLog() = default;
  virtual void line(const std::string& text) = 0;
  // "error: " and the text; the same text at most once per 60 s.
  virtual void error(const std::string& text) = 0;
};
ReaderLog& no_reader_log();

// What the tracker tells the reader diagnostics.
struct BattleDiag {
  std::optional<std::string> battle_error;
  std::optional<std::int64_t> last_ok_ms;
  double poll_ms = 0;
  double scan_ms = 0;
  bool battle_seen = false;
  std::optional<std::pair<std::string, bool>> battle_logged;                         // key, finished
  std::optional<std::pair<std::string, std::optional<std::string>>> battle_account;  // key, account key
};

// One tracker call's access to the game and its reader session; used only
// while the reader bridge's lock is held.
class BattleGame {
 public:
  virtual ~BattleGame() = default;
  virtual reader::BattleReadState& state() = 0;
  // The reader session's attach time, Unix seconds.
  virtual std::int64_t attach_unix_s() = 0;
  // The session's root class still reads back as itself.
  virtual bool alive() = 0;
  // The game went away: the session is closed; answers the failure's text.
  virtual std::string lost() = 0;
  // The class scan for the battle context class; none when not found.
  virtual std::optional<std::uint64_t> find_battle_class() = 0;
  struct ContextCheck {
    bool alive = false;            // still a battle context with a state of its class
    std::optional<bool> finished;  // its state's finished flag, when readable
  };
  virtual ContextCheck check_context(std::uint64_t context) = 0;
  // Searches the contexts and picks the live fight (0 for none).
  virtual std::uint64_t select_live_battle() = 0;
  // The snapshot of state().current_context, read afresh (the document may
  // be shared with the reader's memo of its last snapshot: never changed).
  virtual reader::ReadResult<std::shared_ptr<const Json>> snapshot() = 0;
  virtual std::vector<std::string> layout_drift() = 0;
  // The account of the game now (a counters read); none when unknown.
  virtual std::optional<std::string> account_key() = 0;
  // reader.log of the session's holder; none: the tracker's own.
  virtual ReaderLog* reader_log() { return nullptr; }
  // Hands the call's diagnostics to the session's holder, at the end of each call.
  virtual void publish(const BattleDiag&) {}
};

// The reader bridge as the tracker needs it.
class BattleLink {
 public:
  virtual ~BattleLink() = default;
  // Takes the bridge's lock, opens the reader session when it may, runs `fn`
  // with the game (nullptr when no session is open) and releases the lock.
  virtual void with_game(const std::function<void(BattleGame*)>& fn) = 0;
};

}  // namespace qz::app::live

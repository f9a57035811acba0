#pragma once
// The tracker's access to the real game: the battle reads of a reader
// session, and the way to the program's one session through the reader bridge.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "reader/memory/game_process.h"
#include "reader/memory/view.h"
#include "reader/session/session.h"
#include "src/live/battle_game.h"
#include "src/live/reader_bridge.h"

namespace qz::app::live {

// The battle reads of one reader session over one memory source.
class SessionBattleGame : public BattleGame {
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
  reader::ReadResult<std::shared_ptr<const Json>> snapshot() override;
  std::vector<std::string> layout_drift() override { return session_->fields->layout_drift(); }
  // Unknown on a bare session; the bridge's game asks the counters read.
  std::optional<std::string> account_key() override { return std::nullopt; }

 protected:
  const reader::ReaderSession* session_ptr() const { return session_; }

 private:
  // The view shared by the call's reads of the fight it follows.
  reader::View& call_view();

  reader::ReaderSession* session_;
  const reader::MemorySource* memory_;
  std::function<std::string()> on_lost_;
  std::optional<reader::View> view_;
  bool snapshot_read_ = false;  // the call read a snapshot through view_
};

// The tracker's way to the game through the reader bridge: the bridge's one
// session, its lock held for the whole call, its reader.log and diagnostics.
class BridgeLink final : public BattleLink {
 public:
  explicit BridgeLink(ReaderBridge& bridge) : bridge_(&bridge) {}
  void with_game(const std::function<void(BattleGame*)>& fn) override;
  // Why the last open attempt failed; none when the session is open.
  std::optional<std::string> open_error();

 private:
  ReaderBridge* bridge_;
};

}  // namespace qz::app::live

#include "src/live/reader_link.h"

#include <array>
#include <exception>

#include "core/account_key.h"
#include "reader/battle/battle.h"
#include "reader/memory/il2cpp.h"
#include "reader/session/fingerprint.h"
#include "reader/session/reader_error.h"

namespace qz::app::live {

// A tracker call reads the session's root class, the followed fight's
// context and the fight's snapshot one after the other: one view serves
// them all, and the pages the last snapshot read asked for come into it in
// one batch as the call begins instead of a system call per read.
reader::View& SessionBattleGame::call_view() {
  if (view_) return *view_;
  const reader::RuntimeLayout& runtime = session_->layout->runtime;
  view_.emplace(*memory_, runtime);
  const std::vector<std::uint64_t>& hint = session_->battle.page_hint;
  std::vector<reader::View::ByteRange> ranges;
  ranges.reserve(hint.size() + 1);
  ranges.push_back({session_->root_class + runtime.class_.self, 8});
  for (std::uint64_t page : hint) ranges.push_back({page, reader::VIEW_PAGE_SIZE});
  view_->prefetch_ranges(ranges);
  return *view_;
}

bool SessionBattleGame::alive() {
  const std::uint64_t root = session_->root_class;
  auto self = call_view().read_u64(root + session_->layout->runtime.class_.self);
  return self && *self == root;
}

std::optional<std::uint64_t> SessionBattleGame::find_battle_class() {
  const auto& root = session_->section->battle_root;
  const std::array<reader::ClassRequest, 1> request = {reader::ClassRequest{root.namespace_, root.class_name}};
  auto found = reader::find_classes(*memory_, reader::class_offsets(session_->layout->runtime), request);
  if (!found || found->empty()) return std::nullopt;
  return found->front();
}

BattleGame::ContextCheck SessionBattleGame::check_context(std::uint64_t context) {
  ContextCheck out;
  reader::View& v = call_view();
  auto cls = v.read_u64(context);
  if (!cls || *cls != session_->battle.context_class) return out;
  reader::GameFields& fields = *session_->fields;
  auto state = fields.field("BattleContext", "State").object(v, context, &fields.type("BattleState"));
  if (!state || *state == 0) return out;
  out.alive = true;
  auto finished = fields.field("BattleState", "BattleFinished").boolean(v, *state);
  if (finished) out.finished = *finished;
  return out;
}

std::uint64_t SessionBattleGame::select_live_battle() {
  const auto& runtime = session_->layout->runtime;
  auto contexts = reader::find_battle_contexts(*memory_, session_->battle.context_class, runtime, *session_->fields);
  return reader::read_live_battle(session_->battle, *memory_, runtime, *session_->section, *session_->fields,
                                  contexts.accepted);
}

reader::ReadResult<std::shared_ptr<const Json>> SessionBattleGame::snapshot() {
  try {
    if (!snapshot_read_) {
      snapshot_read_ = true;
      return reader::battle_snapshot_shared(session_->battle, call_view(), *session_->section, *session_->fields);
    }
    // A read again in the same call (the first one failed) reads the game afresh.
    reader::View v(*memory_, session_->layout->runtime);
    return reader::battle_snapshot_shared(session_->battle, v, *session_->section, *session_->fields);
  } catch (const std::exception& e) {
    // Garbage in the game's memory may ask for absurd allocations.
    return std::unexpected(std::string("unexpected failure: ") + e.what());
  }
}

namespace {

// reader.log through the held bridge: lines as they are, errors with the
// bridge's repeat rule.
class BridgeLog final : public ReaderLog {
 public:
  explicit BridgeLog(ReaderBridge::Guard& guard) : guard_(&guard) {}
  void line(const std::string& text) override { guard_->append_log(text); }
  void error(const std::string& text) override { guard_->log("error: " + text); }

 private:
  ReaderBridge::Guard* guard_;
};

// The battle reads of the bridge's session, with the bridge's log, account
// lookup and diagnostics.
class BridgeBattleGame final : public SessionBattleGame {
 public:
  BridgeBattleGame(ReaderBridge::Guard& guard, OpenSession& open)
      : SessionBattleGame(
            *open.session, *open.process,
            [&guard] {
              // The session (if still held) tells whether the game exited.
              const BridgeState& s = guard.state();
              const bool closed = s.session && s.session->process->ended();
              const reader::ReaderError gone{closed ? reader::ReaderError::Value{reader::ReaderError::Closed{}}
                                                    : reader::ReaderError::Value{reader::ReaderError::NotRunning{}}};
              guard.report_read_error("battle", gone);
              return session_error_text(gone);
            }),
        guard_(&guard),
        log_(guard) {}

  std::optional<std::string> account_key() override {
    auto counters = guard_->read_counters_section();
    return counters ? core::account_key_of(*counters) : std::nullopt;
  }
  ReaderLog* reader_log() override { return &log_; }
  void publish(const BattleDiag& diag) override {
    BridgeState& s = guard_->state();
    s.battle_error = diag.battle_error;
    if (diag.last_ok_ms && *diag.last_ok_ms >= 0) s.last_ok_ms = static_cast<std::uint64_t>(*diag.last_ok_ms);
    s.poll_ms = diag.poll_ms;
    s.scan_ms = diag.scan_ms;
    s.battle_seen = s.battle_seen || diag.battle_seen;
    s.battle_logged = diag.battle_logged;
    s.battle_account = diag.battle_account;
    // The session may have closed during the call (the game went away).
    if (s.session && s.session->session.get() == session_ptr()) {
      s.session->battle_read_ms = diag.poll_ms;
      s.session->battle_scan_ms = diag.scan_ms;
    }
  }

 private:
  ReaderBridge::Guard* guard_;
  BridgeLog log_;
};

}  // namespace

void BridgeLink::with_game(const std::function<void(BattleGame*)>& fn) {
  ReaderBridge::Guard guard = bridge_->lock();
  OpenSession* open = guard.open_session();
  if (open == nullptr) {
    fn(nullptr);
    return;
  }
  BridgeBattleGame game(guard, *open);
  fn(&game);
}

std::optional<std::string> BridgeLink::open_error() {
  ReaderBridge::Guard guard = bridge_->lock();
  return guard.state().last_open_error;
}

}  // namespace qz::app::live

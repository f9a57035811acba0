#include "live/reader_link.h"

#include <array>
#include <cstring>
#include <exception>

#include "reader/battle.h"
#include "reader/fingerprint.h"
#include "reader/il2cpp.h"
#include "reader/reader_error.h"

namespace qz::app::live {

bool SessionBattleGame::alive() {
  const std::uint64_t root = session_->root_class;
  std::array<std::byte, 8> word{};
  if (!memory_->read_memory(root + session_->layout->runtime.class_.self, word)) return false;
  std::uint64_t value = 0;
  std::memcpy(&value, word.data(), 8);
  return value == root;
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
  reader::View v(*memory_, session_->layout->runtime);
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

reader::ReadResult<Json> SessionBattleGame::snapshot() {
  try {
    reader::View v(*memory_, session_->layout->runtime);
    return reader::battle_snapshot(session_->battle, v, *session_->section, *session_->fields);
  } catch (const std::exception& e) {
    // Garbage in the game's memory may ask for absurd allocations.
    return std::unexpected(std::string("unexpected failure: ") + e.what());
  }
}

void ReaderLink::open() {
  const MonoTime now = clock_->now();
  if (last_attempt_ && now >= *last_attempt_ && now - *last_attempt_ < SESSION_OPEN_INTERVAL) return;
  last_attempt_ = now;
  auto fail = [&](std::string text) { open_error_ = std::move(text); };
  auto pid = reader::find_game_process(*processes_);
  if (!pid) return fail(reader::format_reader_error({reader::ReaderError::NotRunning{}}));
  auto opened = reader::open_game_process(*pid, *processes_);
  if (!opened) return fail(opened.error());
  auto process = std::make_unique<reader::GameProcess>(std::move(*opened));
  auto module = reader::find_game_module(*process);
  if (!module) return fail(reader::format_reader_error({reader::ReaderError::NotLoaded{}}));
  auto build = reader::build_fingerprint(module->path);
  if (!build) return fail(reader::format_reader_error(build.error()));
  const std::string wanted = as_build_ ? *as_build_ : build->text;
  const reader::Layout* pack = reader::layout_for_build(wanted);
  if (!pack) {
    return fail(reader::format_reader_error({reader::ReaderError::UnknownBuild{reader::BuildFingerprint{wanted}}}));
  }
  const reader::Section* section = reader::section_for_build(*pack, wanted);
  if (!section) return fail("no layout section for build " + wanted);
  auto session = reader::attach_session(*process, *pack, *section);
  if (!session) return fail(reader::format_reader_error(session.error()));
  process_ = std::move(process);
  session_ = std::make_unique<reader::ReaderSession>(std::move(*session));
  open_error_.reset();
}

void ReaderLink::with_game(const std::function<void(BattleGame*)>& fn) {
  std::lock_guard lock(mutex_);
  if (!session_) {
    try {
      open();
    } catch (const std::exception& e) {
      open_error_ = std::string("unexpected failure: ") + e.what();
    }
  }
  if (!session_) {
    fn(nullptr);
    return;
  }
  SessionBattleGame game(*session_, *process_, [this] {
    session_.reset();
    process_.reset();
    open_error_ = reader::format_reader_error({reader::ReaderError::NotRunning{}});
    return *open_error_;
  });
  fn(&game);
}

std::optional<std::string> ReaderLink::open_error() const {
  std::lock_guard lock(mutex_);
  return open_error_;
}

BattleTracker& program_battle_tracker() {
  static ReaderLink link(platform::system_processes());
  static BattleTracker tracker(link, no_fight_recorder(), no_reader_log(), system_tracker_clock());
  return tracker;
}

}  // namespace qz::app::live

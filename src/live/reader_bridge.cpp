#include "src/live/reader_bridge.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/folders.h"
#include "core/json_builder.h"
#include "core/saturate.h"
#include "reader/counters/counters.h"
#include "reader/session/attach.h"

namespace qz::app::live {

using reader::ReaderError;

namespace {

class SystemGameOpener final : public GameOpener {
 public:
  SystemGameOpener(std::optional<std::string> as_build, platform::ProcessSystem* processes)
      : as_build_(std::move(as_build)), processes_(processes) {}

  std::expected<OpenedGame, ReaderError> open() override {
    auto attached = reader::attach_game({.as_build = as_build_, .processes = processes_});
    if (!attached) return std::unexpected(std::move(attached.error()));
    return OpenedGame{std::move(attached->process), std::move(attached->session), std::move(attached->build),
                      std::move(attached->game_version)};
  }

 private:
  std::optional<std::string> as_build_;
  platform::ProcessSystem* processes_;
};

ReaderError unexpected_failure(const std::exception& e) {
  return ReaderError{ReaderError::Read{std::string("unexpected failure: ") + e.what()}};
}

double ms_since(MonoTime start, MonoTime end) { return std::chrono::duration<double, std::milli>(end - start).count(); }

// Ten times the value rounded half away from zero, divided by ten; null when not finite.
Json one_decimal(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return std::round(*v * 10.0) / 10.0;
}

Json whole(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return core::saturate_round<std::int64_t>(*v);
}

Json text_or_null(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }

}  // namespace

std::unique_ptr<GameOpener> system_game_opener(std::optional<std::string> as_build,
                                               platform::ProcessSystem* processes) {
  return std::make_unique<SystemGameOpener>(std::move(as_build), processes);
}

std::string session_error_text(const ReaderError& error) {
  struct Text {
    std::string operator()(const ReaderError::NotRunning&) const { return "game not running"; }
    std::string operator()(const ReaderError::NotLoaded&) const { return "game loading"; }
    // The system's own text stays out of the log.
    std::string operator()(const ReaderError::Access&) const { return "cannot open the game process"; }
    std::string operator()(const ReaderError::UnknownBuild& e) const {
      return "unknown game build " + e.fingerprint.text;
    }
    std::string operator()(const ReaderError::UserWrapperCount& e) const {
      return "account root: " + std::to_string(e.count) + " candidates (not logged in?)";
    }
    std::string operator()(const ReaderError::Layout& e) const { return e.text; }
    std::string operator()(const ReaderError::Read& e) const { return e.text; }
    std::string operator()(const ReaderError::Closed&) const { return "game closed"; }
  };
  return std::visit(Text{}, error.value);
}

std::string session_error_kind(const ReaderError& error) {
  struct Kind {
    const char* operator()(const ReaderError::NotRunning&) const { return "not-running"; }
    const char* operator()(const ReaderError::NotLoaded&) const { return "loading"; }
    const char* operator()(const ReaderError::Access&) const { return "access"; }
    const char* operator()(const ReaderError::UnknownBuild&) const { return "unknown-build"; }
    const char* operator()(const ReaderError::UserWrapperCount&) const { return "no-account"; }
    const char* operator()(const ReaderError::Layout&) const { return "layout"; }
    const char* operator()(const ReaderError::Read&) const { return "read"; }
    const char* operator()(const ReaderError::Closed&) const { return "closed"; }
  };
  return std::visit(Kind{}, error.value);
}

ReaderBridge::ReaderBridge(Deps deps)
    : opener_(std::move(deps.opener)),
      read_counters_(std::move(deps.read_counters)),
      clock_(deps.clock ? deps.clock : &system_live_clock()),
      log_(std::move(deps.logs_dir), *clock_) {
  if (!opener_) opener_ = system_game_opener();
  if (!read_counters_) read_counters_ = reader::read_counters;
}

OpenSession* ReaderBridge::Guard::open_session() {
  BridgeState& s = state();
  if (s.session) return &*s.session;
  const MonoTime start = clock().mono();
  if (s.last_attempt && whole_seconds_between(*s.last_attempt, start) < SESSION_OPEN_INTERVAL.count()) {
    return nullptr;
  }
  s.last_attempt = start;

  std::expected<OpenedGame, ReaderError> opened = std::unexpected(ReaderError{ReaderError::NotRunning{}});
  try {
    opened = bridge_->opener_->open();
  } catch (const std::exception& e) {
    opened = std::unexpected(unexpected_failure(e));
  }
  if (!opened) {
    std::string text = "session open: " + session_error_text(opened.error());
    log("error: " + text);
    s.last_open_error = std::move(text);
    s.last_open_kind = session_error_kind(opened.error());
    return nullptr;
  }

  OpenSession open;
  open.process = std::move(opened->process);
  open.session = std::make_unique<reader::ReaderSession>(std::move(opened->session));
  open.session->counters.read_display_name = true;
  open.build = std::move(opened->build);
  open.game_version = std::move(opened->game_version);
  open.open_s = ms_since(start, clock().mono()) / 1000.0;
  ++s.opens;
  char line[512];
  std::snprintf(line, sizeof line, "session open: game %s, build %s, %.1f s", open.game_version.c_str(),
                open.build.c_str(), open.open_s);
  append_log(line);
  s.last_open_error.reset();
  s.last_open_kind.reset();
  s.session = std::move(open);
  return &*s.session;
}

bool ReaderBridge::Guard::alive() {
  BridgeState& s = state();
  if (!s.session) return false;
  const reader::ReaderSession& session = *s.session->session;
  if (session.layout == nullptr) return false;
  const std::uint64_t root = session.root_class;
  const auto at = core::checked_add<std::uint64_t>(root, session.layout->runtime.class_.self);
  if (!at) return false;
  std::array<std::byte, 8> word{};
  if (!s.session->process->read_memory(*at, word)) return false;
  std::uint64_t value = 0;
  std::memcpy(&value, word.data(), sizeof value);
  return value == root;
}

std::optional<Json> ReaderBridge::Guard::read_counters_section() {
  OpenSession* open = open_session();
  if (open == nullptr) return std::nullopt;
  if (!alive()) {
    report_read_error("counters", open->process->ended() ? ReaderError{ReaderError::Closed{}}
                                                         : ReaderError{ReaderError::NotRunning{}});
    return std::nullopt;
  }
  const double now = clock().wall_seconds();
  const MonoTime start = clock().mono();
  std::expected<Json, ReaderError> doc = std::unexpected(ReaderError{ReaderError::NotRunning{}});
  try {
    doc = bridge_->read_counters_(*open->process, *open->session, now > 0 ? now : 0.0);
  } catch (const std::exception& e) {
    doc = std::unexpected(unexpected_failure(e));
  }
  open->counters_ms = ms_since(start, clock().mono());
  BridgeState& s = state();
  // A read that failed because the game went away says so.
  if (!doc && open->process->ended()) doc = std::unexpected(ReaderError{ReaderError::Closed{}});
  if (!doc) {
    s.counters_error = report_read_error("counters", doc.error());
    s.counters_kind = session_error_kind(doc.error());
    return std::nullopt;
  }
  s.last_ok_ms = clock().wall_ms();
  s.counters_error.reset();
  s.counters_kind.reset();
  return std::move(*doc);
}

std::string ReaderBridge::Guard::report_read_error(std::string_view section, const ReaderError& error) {
  std::string text = std::string(section) + ": " + session_error_text(error);
  log("error: " + text);
  if (error.is<ReaderError::NotRunning>() || error.is<ReaderError::Access>() || error.is<ReaderError::Closed>()) {
    BridgeState& s = state();
    s.session.reset();
    s.battle_logged.reset();
    append_log("session closed: " + session_error_text(error));
    s.last_open_error = text;
    s.last_open_kind = session_error_kind(error);
  }
  return text;
}

void ReaderBridge::Guard::log(const std::string& text) {
  if (!state().log_times.admit(text, clock().mono())) return;
  append_log(text);
}

void ReaderBridge::Guard::append_log(std::string_view text) { bridge_->log_.append(text); }

Json ReaderBridge::diag() {
  Guard guard = lock();
  const BridgeState& s = state_;
  const OpenSession* open = s.session ? &*s.session : nullptr;
  const std::optional<std::string>& last_error = s.last_open_error ? s.last_open_error
                                                 : s.battle_error  ? s.battle_error
                                                                   : s.counters_error;
  // The battle reader's own problems have many causes; the pages tell them
  // as a failed read with the text beside.
  const std::optional<std::string> last_kind = s.last_open_error ? s.last_open_kind
                                               : s.battle_error  ? std::optional<std::string>("read")
                                                                 : s.counters_kind;
  Json out = Json::object();
  core::append_member(out, "session", open != nullptr);
  core::append_member(out, "last_error", text_or_null(last_error));
  core::append_member(out, "battle_error", text_or_null(s.battle_error));
  core::append_member(out, "counters_error", text_or_null(s.counters_error));
  core::append_member(out, "last_ok_ms", s.last_ok_ms ? Json(*s.last_ok_ms) : Json(nullptr));
  core::append_member(out, "battle_seen", s.battle_seen);
  core::append_member(out, "poll_ms", one_decimal(s.poll_ms));
  core::append_member(out, "scan_ms", whole(s.scan_ms));
  core::append_member(out, "open_s", open ? one_decimal(open->open_s) : Json(nullptr));
  core::append_member(out, "counters_ms", open ? whole(open->counters_ms) : Json(nullptr));
  core::append_member(out, "opens", s.opens);
  core::append_member(out, "game_version", open ? Json(open->game_version) : Json(nullptr));
  auto path = log_.path();
  core::append_member(out, "log", path ? Json(path->string()) : Json(nullptr));
  core::append_member(out, "last_error_kind", last_error ? text_or_null(last_kind) : Json(nullptr));
  return out;
}

namespace {

GameAccess& configured_access() {
  static GameAccess access;
  return access;
}

}  // namespace

void configure_game_access(GameAccess access) { configured_access() = std::move(access); }

const GameAccess& game_access() { return configured_access(); }

ReaderBridge& reader_bridge() {
  static ReaderBridge* bridge = [] {
    ReaderBridge::Deps deps;
    deps.opener = system_game_opener(game_access().as_build, game_access().processes);
    deps.logs_dir = core::app_folders().logs();
    return new ReaderBridge(std::move(deps));  // never destroyed: threads may use it until the process ends
  }();
  return *bridge;
}

}  // namespace qz::app::live

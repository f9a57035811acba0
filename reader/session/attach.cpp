#include "reader/session/attach.h"

#include <utility>

#include "reader/session/fingerprint.h"

namespace qz::reader {

std::expected<OpenedGameBuild, OpenFailure> open_game(const OpenOptions& options) {
  using Step = OpenFailure::Step;
  platform::ProcessSystem& processes = options.processes ? *options.processes : platform::system_processes();
  OpenFailure failure;
  auto pid = options.pid ? options.pid : find_game_process(processes);
  if (!pid) {
    failure.error = ReaderError{ReaderError::NotRunning{}};
    return std::unexpected(std::move(failure));
  }
  failure.pid = *pid;
  failure.step = Step::OpenProcess;
  auto opened = open_game_process(*pid, processes);
  if (!opened) {
    failure.error = ReaderError{ReaderError::Access{opened.error()}};
    return std::unexpected(std::move(failure));
  }
  // Owned from here on: every way out closes the handle.
  OpenedGameBuild out;
  out.process = std::make_unique<GameProcess>(std::move(*opened));
  failure.step = Step::FindModule;
  auto module = find_game_module(*out.process);
  if (!module) {
    failure.error = ReaderError{ReaderError::NotLoaded{}};
    return std::unexpected(std::move(failure));
  }
  out.module = std::move(*module);
  failure.step = Step::Fingerprint;
  failure.module_path = out.module.path;
  auto fingerprint = build_fingerprint(out.module.path);
  if (!fingerprint) {
    failure.error = std::move(fingerprint.error());
    return std::unexpected(std::move(failure));
  }
  out.fingerprint = std::move(fingerprint->text);
  out.build = options.as_build ? *options.as_build : out.fingerprint;
  failure.step = Step::ChooseLayout;
  failure.fingerprint = out.fingerprint;
  out.pack = options.packs.empty() ? layout_for_build(out.build) : layout_for_build(out.build, options.packs);
  if (out.pack == nullptr) {
    failure.error = ReaderError{ReaderError::UnknownBuild{BuildFingerprint{out.build}}};
    return std::unexpected(std::move(failure));
  }
  return out;
}

std::expected<AttachedGame, ReaderError> attach_game(const OpenOptions& options) {
  auto opened = open_game(options);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  // GCC 12 loses track of the alternative the moved error's variant holds and
  // takes its string for uninitialized (a false -Wmaybe-uninitialized).
  if (!opened) return std::unexpected(std::move(opened.error().error));
#pragma GCC diagnostic pop
  const Layout& pack = *opened->pack;
  const Section* section = options.sections.empty() ? section_for_build(pack, opened->build)
                                                    : section_for_build(pack, opened->build, options.sections);
  if (section == nullptr) {
    return std::unexpected(ReaderError{ReaderError::UnknownBuild{BuildFingerprint{opened->build}}});
  }
  auto session = attach_session(*opened->process, pack, *section);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  // GCC 12 loses track of the alternative the moved error's variant holds and
  // takes its string for uninitialized (a false -Wmaybe-uninitialized).
  if (!session) return std::unexpected(std::move(session.error()));
#pragma GCC diagnostic pop
  return AttachedGame{std::move(opened->process), std::move(*session), std::move(opened->build), pack.game_version};
}

}  // namespace qz::reader

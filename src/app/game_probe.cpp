#include "src/app/game_probe.h"

#include <variant>

#include "reader/session/attach.h"
#include "reader/session/reader_error.h"

namespace qz::app::program {

namespace {

class ReaderGameProbe final : public shell::GameProbe {
 public:
  ReaderGameProbe(platform::ProcessSystem& system, std::span<const reader::Layout> packs,
                  std::optional<std::string> as_build)
      : system_(system), packs_(packs), as_build_(std::move(as_build)) {}

  shell::GameStatus probe() override {
    // The handle is closed when the opened game goes, on every way out.
    auto opened = reader::open_game({.as_build = as_build_, .processes = &system_, .packs = packs_});
    if (opened) return shell::GameReady{opened->process->pid(), opened->build, opened->pack->game_version};
    const reader::OpenFailure& failure = opened.error();
    using Step = reader::OpenFailure::Step;
    switch (failure.step) {
      case Step::FindProcess: return shell::GameNotRunning{};
      case Step::OpenProcess: {
        const auto* access = std::get_if<reader::ReaderError::Access>(&failure.error.value);
        return shell::GameUnavailable{failure.pid, access ? access->text : reader::format_reader_error(failure.error)};
      }
      case Step::FindModule: return shell::GameLoading{failure.pid};
      case Step::Fingerprint: return shell::GameUnavailable{failure.pid, reader::format_reader_error(failure.error)};
      case Step::ChooseLayout: break;
    }
    return shell::GameUnknownBuild{failure.pid, failure.fingerprint,
                                   reader::game_version_from_path(failure.module_path)};
  }

 private:
  platform::ProcessSystem& system_;
  std::span<const reader::Layout> packs_;
  std::optional<std::string> as_build_;
};

}  // namespace

std::shared_ptr<shell::GameProbe> reader_game_probe(platform::ProcessSystem& system,
                                                    std::span<const reader::Layout> packs,
                                                    std::optional<std::string> as_build) {
  return std::make_shared<ReaderGameProbe>(system, packs, std::move(as_build));
}

}  // namespace qz::app::program

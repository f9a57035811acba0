#include "src/app/game_probe.h"

#include "reader/fingerprint.h"
#include "reader/game_process.h"
#include "reader/reader_error.h"

namespace qz::app::program {

namespace {

class ReaderGameProbe final : public shell::GameProbe {
 public:
  ReaderGameProbe(platform::ProcessSystem& system, std::span<const reader::Layout> packs)
      : system_(system), packs_(packs) {}

  shell::GameStatus probe() override {
    auto pid = reader::find_game_process(system_);
    if (!pid) return shell::GameNotRunning{};
    auto process = reader::open_game_process(*pid, system_);
    if (!process) return shell::GameUnavailable{*pid, process.error()};
    // The handle is closed when `process` goes, on every way out.
    auto module = reader::find_game_module(*process);
    if (!module) return shell::GameLoading{*pid};
    auto fingerprint = reader::build_fingerprint(module->path);
    if (!fingerprint) return shell::GameUnavailable{*pid, reader::format_reader_error(fingerprint.error())};
    const reader::Layout* pack = packs_.empty() ? reader::layout_for_build(fingerprint->text)
                                                : reader::layout_for_build(fingerprint->text, packs_);
    if (pack) return shell::GameReady{*pid, fingerprint->text, pack->game_version};
    return shell::GameUnknownBuild{*pid, fingerprint->text, reader::game_version_from_path(module->path)};
  }

 private:
  platform::ProcessSystem& system_;
  std::span<const reader::Layout> packs_;
};

}  // namespace

std::shared_ptr<shell::GameProbe> reader_game_probe(platform::ProcessSystem& system,
                                                    std::span<const reader::Layout> packs) {
  return std::make_shared<ReaderGameProbe>(system, packs);
}

}  // namespace qz::app::program

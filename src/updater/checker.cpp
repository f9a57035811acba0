#include "src/updater/checker.h"

namespace qz::app::updater {

UpdateChecker::UpdateChecker(std::shared_ptr<Updater> updater, core::ExitList& exits, core::Clock& clock)
    : updater_(std::move(updater)),
      worker_(
          "update checker", [this] { return updater_->checker_tick(worker_.stop_token()); }, clock),
      stop_(exits.add_worker("update checker", [this] { worker_.stop(); })) {}

}  // namespace qz::app::updater

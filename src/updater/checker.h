#pragma once
// The background update check: one round 10 s after start, then one six
// hours after each round ends, on a periodic worker of its own. The orderly
// exit stops it first; its stop ends a check's transfer at once, so a server
// that trickles or never answers never holds the exit.

#include <chrono>
#include <memory>

#include "core/clock.h"
#include "core/exit_list.h"
#include "core/periodic_worker.h"
#include "src/updater/updater.h"

namespace qz::app::updater {

class UpdateChecker {
 public:
  // Registers its stop with `exits`.
  UpdateChecker(std::shared_ptr<Updater> updater, core::ExitList& exits, core::Clock& clock = core::system_clock());
  void start(std::chrono::milliseconds first_delay = FIRST_CHECK_DELAY) { worker_.start(first_delay); }
  core::PeriodicWorker& thread() { return worker_; }

 private:
  std::shared_ptr<Updater> updater_;
  core::PeriodicWorker worker_;
  core::ExitList::Registration stop_;
};

}  // namespace qz::app::updater

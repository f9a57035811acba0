#pragma once
// The souls worker: one round of souls recording every 5 s for the life of
// the program. The orderly exit stops it, then writes the held store when it
// has unsaved changes.

#include <functional>
#include <optional>

#include "core/clock.h"
#include "core/exit_list.h"
#include "core/json.h"
#include "core/periodic_worker.h"
#include "src/souls/souls_state.h"

namespace qz::app::souls {

class SoulsWorker {
 public:
  using Poll = std::function<std::optional<core::Json>()>;
  // Registers its stop and the store's flush with `exits`.
  SoulsWorker(Souls& souls, Poll poll, core::Clock& clock, core::ExitList& exits);
  // Starts the rounds; the first, like every later one, after one period.
  void start();
  core::PeriodicWorker& thread() { return worker_; }

 private:
  Souls& souls_;
  Poll poll_;
  core::PeriodicWorker worker_;
  core::ExitList::Registration stop_;
  core::ExitList::Registration flush_;
};

// Starts the program's souls worker over the shared counters poll, once
// (later calls do nothing).
void start_souls_worker();

}  // namespace qz::app::souls

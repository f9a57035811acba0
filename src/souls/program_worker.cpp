#include <mutex>

#include "src/live/counters_poll.h"
#include "src/souls/worker.h"

// Apart from the worker itself, so that a test of the worker links without
// the live game link.
namespace qz::app::souls {

void start_souls_worker() {
  static std::once_flag once;
  std::call_once(once, [] {
    static SoulsWorker worker(
        process_souls(), [] { return live::poll_counters(); }, core::system_clock(), core::exit_list());
    worker.start();
  });
}

}  // namespace qz::app::souls

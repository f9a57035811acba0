#include "src/souls/worker.h"

#include "src/souls/recording.h"

namespace qz::app::souls {

SoulsWorker::SoulsWorker(Souls& souls, Poll poll, core::Clock& clock, core::ExitList& exits)
    : souls_(souls),
      poll_(std::move(poll)),
      worker_(
          "souls", [this] { return souls_round(souls_, poll_); }, clock),
      // Workers stop before stores are flushed, so no round changes the
      // store after its last write.
      stop_(exits.add_worker("souls", [this] { worker_.stop(); })),
      flush_(exits.add_store("souls", [this] {
        auto locked = souls_.lock();
        save_souls_store(locked);
      })) {}

void SoulsWorker::start() { worker_.start(SOULS_PERIOD); }

}  // namespace qz::app::souls

#pragma once
// The screen the player is looking at, kept fresh by a background thread
// while some page asks for it and the overlay is shown.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/exit_list.h"
#include "core/json.h"
#include "core/periodic_worker.h"
#include "src/screen/frames.h"
#include "src/screen/ports.h"

namespace qz::app::screen {

struct ScreenState {
  std::string screen = "other";
  std::uint64_t t = 0;  // Unix ms of the last stored reading
  std::optional<std::string> shard;
  bool results = false;
  bool operator==(const ScreenState&) const = default;
};

// {"screen", "t", "shard" (text or null), "results"}
core::Json serialize_screen_state(const ScreenState& state);

// The process-wide record, behind its own lock (held only to copy or store).
class ScreenStateStore {
 public:
  ScreenState get();
  template <class Fn>
  auto with_lock(Fn&& fn) {
    std::lock_guard lock(mu_);
    return fn(state_);
  }

 private:
  std::mutex mu_;
  ScreenState state_;
};
ScreenStateStore& screen_state_store();

// Unix ms of the last screen_state call.
inline std::atomic<std::uint64_t> SCREEN_WANTED_AT{0};

// The screen_state command: marks the screen as wanted now and answers the
// last reading.
core::Json screen_state_answer(ScreenStateStore& store, std::atomic<std::uint64_t>& wanted, std::uint64_t now_ms);

class ScreenWatcher {
 public:
  static constexpr std::chrono::milliseconds PERIOD{1500};
  static constexpr std::uint64_t WANTED_FOR_MS = 6000;

  ScreenWatcher(ScreenPorts ports, std::function<bool()> overlay_visible,
                ScreenStateStore& store = screen_state_store(), std::atomic<std::uint64_t>& wanted = SCREEN_WANTED_AT);
  ~ScreenWatcher();

  // One reading: nothing while nobody asked within 6 s, the overlay is
  // hidden, or the game has no window to capture; else classify the capture
  // and store the result (a lone "other" does not replace a known screen).
  // A capture with exactly the pixels of the last one read is not read
  // again, and a window the capture can tell nothing was drawn on since it
  // was last captured is not even captured: its reading is the last one's,
  // stored as a new reading.
  void tick();

  // Runs tick() every PERIOD on a periodic worker until the watcher is
  // dropped or an orderly exit stops it; a failing tick is reported as a
  // capture problem.
  void start();
  void stop() { worker_.stop(); }
  // One round: tick(), its failure reported; answers the period.
  std::chrono::milliseconds round();

 private:
  ScreenPorts ports_;
  std::function<bool()> overlay_visible_;
  ScreenStateStore& store_;
  std::atomic<std::uint64_t>& wanted_;
  bool pending_other_ = false;

  // The last capture that was read and what it showed; dropped while the
  // watcher idles.
  struct Reading {
    std::string screen;
    std::optional<std::string> shard;
    bool results = false;
  };
  std::optional<CapturedFrame> last_frame_;
  std::optional<std::uint64_t> last_mark_;  // the capture's mark of last_frame_'s window
  Reading last_reading_;

  core::PeriodicWorker worker_;
  core::ExitList::Registration on_exit_;
};

}  // namespace qz::app::screen

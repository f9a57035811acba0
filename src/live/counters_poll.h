#pragma once
// The shared counters poll (`poll_counters`): the program's one frequent read
// of the game. Whoever needs the counters document calls it (the counters
// command, the live loop, the statistics and souls threads, the routine, the
// content store, the offers refresh) and gets the document or none; the
// bridge's lock makes these reads take turns. On the way every document read
// goes to the drop recording, which records new boss chests into the drop
// store of the account the document names.
//
// Lock order: the bridge's lock is held through the whole poll; the drop
// recording takes the drops lock inside it and releases it (and raises
// DROPS_CHANGED after an immediate save) before the bridge's lock is
// released. Nothing takes the bridge's lock while holding the drops lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "core/clock.h"
#include "core/json.h"
#include "src/live/reader_bridge.h"

namespace qz::app::live {

// Records one poll's document into the drop store; called with the bridge held.
using DropRecording = std::function<void(const Json& document)>;

// A reader that follows another one at once (the overlay asks the counters,
// then the content view) takes the document of a poll this young instead of
// reading the game again.
inline constexpr std::chrono::milliseconds COUNTERS_REUSE_AGE{5000};

class CountersPoll {
 public:
  CountersPoll(ReaderBridge& bridge, DropRecording record, core::Clock& clock = core::system_clock())
      : bridge_(&bridge), record_(std::move(record)), clock_(&clock) {}

  // The counters document, or none when the game cannot be read now (the
  // reason is in reader.log and the diagnostics). Never throws.
  std::optional<Json> poll();

  // The last document read when it is at most `max_age` old, else a new poll.
  std::optional<Json> recent(std::chrono::milliseconds max_age);

  // Documents read from the game so far.
  std::uint64_t reads() const;

 private:
  ReaderBridge* bridge_;
  DropRecording record_;
  core::Clock* clock_;
  mutable std::mutex last_mutex_;
  std::optional<Json> last_;
  core::MonoTime last_at_{};
  std::uint64_t reads_ = 0;
};

// The program's poll: the process-wide bridge and the program's drop store.
std::optional<Json> poll_counters();
// The program's poll, reusing a document read within COUNTERS_REUSE_AGE.
std::optional<Json> recent_counters();

}  // namespace qz::app::live

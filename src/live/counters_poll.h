#pragma once
// The shared counters poll (`update_drops`): the program's one frequent read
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

#include <functional>
#include <optional>

#include "core/json.h"
#include "src/live/reader_bridge.h"

namespace qz::app::live {

// Records one poll's document into the drop store; called with the bridge held.
using DropRecording = std::function<void(const Json& document)>;

class CountersPoll {
 public:
  CountersPoll(ReaderBridge& bridge, DropRecording record) : bridge_(&bridge), record_(std::move(record)) {}

  // The counters document, or none when the game cannot be read now (the
  // reason is in reader.log and the diagnostics). Never throws.
  std::optional<Json> update_drops();

 private:
  ReaderBridge* bridge_;
  DropRecording record_;
};

// The program's poll: the process-wide bridge and the program's drop store.
std::optional<Json> update_drops();

}  // namespace qz::app::live

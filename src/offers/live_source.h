#pragma once
// The offers refresh on the live game link: the shared counters poll and the
// shop read through the reader bridge's session.

#include <functional>
#include <memory>
#include <optional>

#include "core/folders.h"
#include "core/json.h"
#include "src/live/reader_bridge.h"
#include "src/offers/refresh.h"

namespace qz::app::offers {

// The program's game link: the process-wide reader bridge and counters poll.
std::shared_ptr<OffersSource> live_offers_source();
// The shop read through `bridge`'s session and the counters from `poll`.
std::shared_ptr<OffersSource> live_offers_source(live::ReaderBridge& bridge, std::function<std::optional<Json>()> poll);

// The program's one instance, on the live game link and the offers folder of
// `folders` (those of the first call).
OffersLive& offers_live(const core::Folders& folders = core::app_folders());

}  // namespace qz::app::offers

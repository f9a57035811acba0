// The box hand-over's look at the live game link's box store.

#include "src/live/box_store.h"
#include "src/site/site_state.h"

namespace qz::app::site {

std::function<void(const std::function<void(const StoredDocument&)>&)> stored_box_of(live::BoxStore& store) {
  return [&store](const std::function<void(const StoredDocument&)>& use) {
    auto stored = store.lock();
    use(StoredDocument{.doc = stored->doc ? &*stored->doc : nullptr,
                       .t = stored->t,
                       .generation = stored->generation,
                       .compact = stored->compact});
  };
}

}  // namespace qz::app::site

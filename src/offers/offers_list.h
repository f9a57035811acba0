#pragma once
// The offers list: a refresh (throttled), then the cached shop's offers
// valued, filtered by the settings and ranked by class and value.

#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "src/offers/refresh.h"

namespace qz::app::offers {

// The offers_list command's work; never fails.
Json offers_list(OffersLive& live, bool force);

// The ranking key of the offers list: class, then value.
struct RankKey {
  std::uint8_t klass = 0;
  double value = 0;
};
RankKey offers_rank_key(std::string_view scale, const Json& entry);
// The list filter of one entry.
bool is_listed_offer(const Json& entry, bool show_all);

}  // namespace qz::app::offers

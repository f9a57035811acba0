#pragma once
// The purchase history summary: the offers_history command's work (a
// refresh, then the summary of the chosen account's book) and the summary of
// one book.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "src/offers/history.h"
#include "src/offers/refresh.h"
#include "src/offers/value.h"

namespace qz::app::offers {

// The book of `ak` when it is a checked key, else the account of the last
// refresh, else the book written last; never fails.
Json offers_history(OffersLive& live, const std::optional<std::string>& ak, std::optional<std::int64_t> tz_min);

// The summary of one book (without "ok", "ak", "empty", "settings").
Json summarize_offer_history(const Book& book, const ValueContext& ctx, std::int64_t tz);
std::optional<OfferContents> read_history_record(const Json* value);
void add_money_field(Json& object, std::string_view key, double amount);

}  // namespace qz::app::offers

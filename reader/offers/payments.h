#pragma once
// The account's payment log as the game keeps it: totals, one object per
// payment (time, kind, prices, refund, store platform, the offer it bought),
// the purchase counters of the game's three lists, subscriptions and purchase
// bonuses. Read by field name, read only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "reader/offers/fields.h"

namespace qz::reader {

// Store platform id -> (platform text, device group text); ids without a name
// give ("p" and the id in signed decimal, "other").
std::pair<std::string, std::string> payment_platform_name(std::int32_t id);
// The (platform text, device group text) of a store platform id with a name.
std::optional<std::pair<std::string_view, std::string_view>> known_payment_platform(std::int64_t id);

// The "payments" part: the object, null when the account has no PaymentData,
// or the failure that fails the whole part. `root` is the account's root
// object (its payment wrapper), `user_game_data` the account's UserGameData.
ReadResult<core::Json> read_payments(OfferReader& r, std::uint64_t root, std::uint64_t user_game_data);

// One payment object, or the failure that makes it {"error": text}.
ReadResult<core::Json> read_payment(OfferReader& r, std::uint64_t payment);

inline constexpr std::size_t MAX_INBOX_ITEMS = 64;

}  // namespace qz::reader

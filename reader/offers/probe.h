#pragma once
// The offers probe: the reader's one look at the game's shop. One document,
// "quorvane-offers-probe/v1", from the account's payment log, its personal
// offers, the catalog held by the game's payment manager and the bank
// overlay screens that exist at the moment. Every part that cannot be read
// is written as {"error": text} and the others are still read.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string_view>

#include "core/json.h"
#include "reader/memory/memory_source.h"
#include "reader/offers/fields.h"
#include "reader/session/reader_error.h"
#include "reader/session/session.h"

namespace qz::reader {

inline constexpr std::string_view OFFERS_PROBE_FORMAT = "quorvane-offers-probe/v1";
inline constexpr std::string_view PAYMENT_MANAGER_NAMESPACE = "Client.Model.Payments";
inline constexpr std::string_view PAYMENT_MANAGER_CLASS = "PaymentManager";
inline constexpr std::string_view BANK_OVERLAY_NAMESPACE = "Client.ViewModel.Contextes.Bank";
inline constexpr std::string_view BANK_OVERLAY_CLASS = "BankOverlayContext";
inline constexpr std::size_t MAX_CATALOG_OFFERS = 20'000;
// While the payment manager class is missing (the game still loading), the
// classes are searched again at most this often.
inline constexpr std::chrono::seconds PAYMENT_CLASS_RETRY{30};

// `root` is the account's root object, `user_game_data` its UserGameData;
// `now` the wall-clock time in Unix seconds, `clock_now` the monotonic time
// that rations the class search. Fails only when a class scan cannot run.
std::expected<core::Json, ReaderError> probe_offers(
    const MemorySource& source, ReaderSession& session, std::uint64_t root, std::uint64_t user_game_data, double now,
    std::chrono::steady_clock::time_point clock_now = std::chrono::steady_clock::now());

// The parts on their own, for the probe and its tests.
ReadResult<core::Json> read_personal_offers(OfferReader& r, std::uint64_t user_game_data);
ReadResult<core::Json> read_personal_offer(OfferReader& r, std::uint64_t offer);
ReadResult<core::Json> read_catalog_offer(OfferReader& r, std::uint64_t offer);

}  // namespace qz::reader

#pragma once
// The spending limit: a budget for real-money purchases per day, week or
// calendar month (in the player's local time), in roubles or dollars. The
// purchases are the payments the offers refresh recorded into each account's
// history book in the offers folder; this file holds the limit's settings
// record and its file, the period window, the walk over the books with its
// cache, and the state the limit commands answer and the pages show. Nothing
// here blocks or buys anything: the state only drives what the pages display.
//
// Amounts are the player's private data: nothing here writes one to a log.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qz::app::limit {

using core::Json;

inline constexpr std::string_view SPEND_LIMIT_FILE = "spend_limit.json";
inline constexpr std::string_view SPEND_LIMIT_TMP = "spend_limit.tmp";
inline constexpr std::string_view SPEND_LIMIT_EVENT = "spend-limit";

// The offset range of a page's clock (getTimezoneOffset), in minutes.
inline constexpr std::int64_t TZ_MIN_LOWEST = -900;
inline constexpr std::int64_t TZ_MIN_HIGHEST = 900;
inline constexpr double DEFAULT_AMOUNT = 100.0;

// The settings record, in its file's member order.
struct Limit {
  bool on = false;
  double amount = DEFAULT_AMOUNT;            // in `currency`, kept to cents
  std::string currency = "usd";              // "rub" or "usd"
  std::string period = "month";              // "day", "week" or "month"
  std::uint32_t near_pct = 80;               // share of amount from which the state is "near"
  bool always = false;                       // the shop window shows even while "ok"
  std::optional<std::int64_t> hidden_until;  // Unix seconds
  std::optional<std::string> hidden_state;   // the state word when it was hidden
  std::int64_t tz_min = 0;                   // local time = UTC - tz_min minutes
  bool operator==(const Limit&) const = default;
};

Limit default_spend_limit();

// The file's text: one compact object, the nine members in order.
std::string spend_limit_text(const Limit& limit);
// Any member order, unknown members ignored, missing ones default; a member
// of the wrong type (or a text that is not one JSON object) gives none.
std::optional<Limit> parse_spend_limit(std::string_view text);

// What a load saw of the file.
struct LoadedLimit {
  Limit limit;
  // The file is there but could not be used (unreadable, not a limit): it is
  // set aside before the first save over it.
  bool damaged = false;
};

// Never fails: a missing or damaged file gives the defaults.
LoadedLimit load_spend_limit(const std::filesystem::path& folder);
// Creates the folder when missing, sets a damaged file aside (`damaged`),
// then writes spend_limit.tmp and renames it over spend_limit.json. The
// error text of a failed step; the old file then stays.
std::expected<void, std::string> save_spend_limit(const std::filesystem::path& folder, const Limit& limit,
                                                  bool damaged = false);

// The one lock around load, change and save of the limit file; never held
// while the books are walked.
std::mutex& spend_limit_lock();

struct PeriodWindow {
  std::int64_t start = 0;  // Unix seconds, inclusive
  std::int64_t end = 0;    // Unix seconds, exclusive: the next period's start
  bool operator==(const PeriodWindow&) const = default;
};

// The period holding `now` on the player's clock: "day", "week" (from
// Monday) or, for any other text, the calendar month. Saturates at the ends
// of the 64-bit range instead of overflowing.
PeriodWindow spend_period_window(std::int64_t now, std::string_view period, std::int64_t tz_min);

// One purchase that was not refunded.
struct SpendPair {
  std::int64_t t = 0;  // Unix seconds of the payment
  double usd = 0;
  bool operator==(const SpendPair&) const = default;
};
using SpendPairs = std::vector<SpendPair>;

// The purchases of one history book as the limit reads them: of the book
// only "spend" (a list, empty when missing), of each entry t (integer), usd
// (number) and refunded (bool, false when missing). Anything else in the book
// is passed over; a missing t or usd, or a wrong type, gives none.
std::optional<SpendPairs> parse_book_spend(std::string_view text);

// Path of a book -> (its last-write time and size, its purchases). A book is
// read again only when its time or size changed; entries of books no longer
// in the folder are dropped at the next walk.
class HistoryBookCache {
 public:
  // The purchases of every account's book in `folder` (files named by a
  // lower-case account key with ".json"), in folder-listing order. An
  // unreadable folder gives none; an unreadable or damaged book contributes
  // nothing until it changes. Takes the cache's own lock for the whole walk.
  SpendPairs sum_period_spend(const std::filesystem::path& folder);
  // How many books were read (not taken from the cache) so far.
  std::uint64_t reads() const;

 private:
  struct Entry {
    std::filesystem::file_time_type mtime;
    std::uintmax_t size = 0;
    SpendPairs pairs;
  };
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, Entry> entries_;
  std::uint64_t reads_ = 0;
};

// The program's one cache.
HistoryBookCache& history_book_cache();

// The amount the sums are measured against: the limit's, or the default when
// a file gave one that is not finite or below zero (the file is left as it is).
double effective_amount(const Limit& limit);
// The offset used for the periods: the limit's, kept within -900 ... 900.
std::int64_t effective_tz_min(const Limit& limit);

// The state answered by the limit commands and sent with "spend-limit".
Json spend_status(const Limit& limit, const SpendPairs& pairs, double usd_rub, std::int64_t now);

// The answer of spend_limit_get without an offers folder.
Json spend_status_off();

}  // namespace qz::app::limit

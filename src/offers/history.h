#pragma once
// The offers history book: one JSON file per account in the offers folder
// ("<account key>.json") remembering the shop offers seen for the account,
// the payments read from the game's payment log, one snapshot of a few
// resources per UTC day, and the last gem base of the catalog. The offers
// refresh is its one writer (load, record, trim, save, all under
// `offers_history_lock()`); it is never held in memory between refreshes.
//
// File: compact JSON, members in the order of the structs below, the maps
// ("seen", "daily" and each day) in byte order of their keys. The reader is
// strict: a member given twice, a required member missing or a value of the
// wrong type anywhere makes the whole file unreadable. Such a book answers as
// empty so the features go on, but the damaged file is first moved aside
// ("<file>.bad", the newest kept) so nothing recorded is lost to one bad
// member.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/folders.h"
#include "core/json.h"
#include "src/offers/offers_log.h"

namespace qz::app::offers {

using core::Json;

// One offer seen in the shop, under "p:<promo>" or "c:<offer id>".
struct Seen {
  std::string src;  // "personal" or "shop"
  std::int64_t promo = 0;
  std::string kind;  // the entry's type name
  std::optional<std::string> title;
  std::optional<double> usd;
  Json c = nullptr;  // the contents as last seen (any JSON value), null for none
  std::int64_t first_t = 0;
  std::int64_t last_t = 0;
  std::optional<std::int64_t> ends_t;
  bool open = false;
  bool operator==(const Seen&) const = default;
};

// One payment of the game's payment log.
struct Spend {
  std::int64_t t = 0;
  double usd = 0;
  std::string kind;  // "offer", "static_offer", ..., "other"
  std::optional<std::int64_t> promo;
  std::optional<std::int64_t> typ;
  bool refunded = false;
  Json c = nullptr;
  std::optional<std::string> m;  // key of the Seen it was matched to
  std::optional<std::int64_t> plat;
  bool operator==(const Spend&) const = default;
};

using DaySnapshot = std::map<std::string, double>;  // "r:1", "i:1001", ...

struct Book {
  std::uint32_t v = 0;
  std::map<std::string, Seen> seen;
  std::vector<Spend> spend;  // by t ascending
  std::map<std::string, DaySnapshot> daily;
  std::optional<double> base_gpd;
  // Not part of the file: the book on disk exists but could not be read (or
  // could not be moved aside), so saving over it would lose it.
  bool keep_file = false;
  bool operator==(const Book&) const = default;
};

inline constexpr std::size_t MAX_SEEN = 600;
inline constexpr std::size_t MAX_DAYS = 400;
inline constexpr std::size_t MAX_SPEND = 5000;
// The largest book file read: 600 offers of a few kilobytes, 5000 payments
// and 400 days of a few hundred bytes stay well under it. A larger file was
// not written at these caps; it is refused unread and kept.
inline constexpr std::uint64_t BOOK_MAX_BYTES = 32ull * 1024 * 1024;

// The one lock around every book file operation of the offers commands and
// the refresh; nothing else is taken inside it but the box store's lock for
// one summary.
std::mutex& offers_history_lock();

// Removes the book of a checked key under the history lock; false when the
// key is not checked or there was no book to remove.
bool forget_history_book(const std::filesystem::path& dir, std::string_view ak);

// The offers folder of the data root, or "no LOCALAPPDATA" when there is none.
// Neither checks nor creates it.
std::expected<std::filesystem::path, std::string> offers_dir(const core::Folders& folders = core::app_folders());

// The book a reader document belongs to: its account.id_hash must be 64
// ASCII hexadecimal digits of either case; the key is the first 16, lower-cased.
std::optional<std::string> offers_account_key(const Json* document);

// The book of an account. Never fails: a key that is not checked answers an
// empty book with v 0 and touches nothing; a missing or unreadable file an
// empty book with v 1; a damaged file is set aside first.
Book load_history_book(const std::filesystem::path& folder, std::string_view key, const OffersLog& log);

// Today's snapshot of energy, silver, gems and the five shards, from the box
// summary (only when it is of this account) and then the counters document,
// whose values win. Replaces the day's earlier snapshot; an empty one
// changes nothing.
void record_daily_snapshot(Book& book, std::string_view key, const Json* box_summary, const Json* counters,
                           std::int64_t now);

// Keeps at most 600 offers (dropping those not seen available for longest),
// 400 days (the oldest go) and 5000 payments (the oldest go).
void trim_history_book(Book& book);

// Writes the book whole through "<file>.tmp" and a rename. A failure is
// logged and answered; the old book then stays as it was. Nothing is written
// for an unchecked key or over a book that could not be read.
std::expected<void, std::string> save_history_book(const std::filesystem::path& folder, std::string_view key,
                                                   const Book& book, const OffersLog& log);

// The file's text and its strict reader (the reader's error names the
// member, never a value).
std::string book_text(const Book& book);
std::expected<Book, std::string> parse_book(std::string_view text);

}  // namespace qz::app::offers

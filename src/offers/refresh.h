#pragma once
// The live offers: the refresh that brings the program's picture of the game
// shop up to date (the counters poll, one read of the shop through the
// reader bridge, and the recording of what was seen and paid into the
// account's history book) and the cache that keeps the last shop read. The
// offers list (offers_list.h) and the purchase history summary (summary.h)
// work on top of them.
//
// There is no loop: a refresh runs when a caller asks for one, and one that
// comes within 4 s (forced) or 25 s of the last one does nothing at all.
//
// Lock order of a refresh, each released before the next is taken: the
// cache lock (throttle), the reader bridge's lock (shop read, inside the
// shop source), the history lock (book work; the box store's lock briefly
// inside it), the cache lock again (cache update). The book's failure texts
// are collected during the book work and logged after the history lock is
// released, so the reader log's lock is never taken inside it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/folders.h"
#include "core/json.h"
#include "src/live/live_clock.h"
#include "src/offers/history.h"
#include "src/offers/offers_log.h"
#include "src/offers/settings.h"
#include "src/offers/value.h"

namespace qz::app::offers {

inline constexpr std::int64_t REFRESH_FORCED_SECONDS = 4;
inline constexpr std::int64_t REFRESH_SECONDS = 25;

// One read of the shop and the account it belongs to, both from the same
// session read: an account switched between the counters poll and the shop
// read can never file one account's shop under another's book.
struct ShopRead {
  Json probe;                              // the offers probe document
  std::optional<std::string> account_key;  // none when the account id could not be read
};

// What the refresh needs of the game link.
class OffersSource {
 public:
  virtual ~OffersSource() = default;
  // The shared counters poll; none when the game cannot be read now.
  virtual std::optional<Json> poll_counters() = 0;
  // The shop, read under the reader bridge's lock; none when it cannot be
  // read (the failure is in the reader log under "offers").
  virtual std::optional<ShopRead> read_shop(double now) = 0;
  // The box summary of the box store, read under its lock; none while there is none.
  virtual std::optional<Json> box_summary() = 0;
};

struct OffersCache {
  std::optional<std::string> account_key;
  std::optional<Json> probe;
  std::optional<live::MonoTime> last_refresh;
  std::int64_t read_at = 0;  // Unix seconds
};

using FolderSource = std::function<std::expected<std::filesystem::path, std::string>()>;

struct OffersLiveDeps {
  std::shared_ptr<OffersSource> source;
  live::LiveClock* clock = nullptr;  // the system's when none
  FolderSource folder;               // the data root's offers folder when none
  OffersLog log;                     // the reader log's "offers" section when none
};

class OffersLive {
 public:
  explicit OffersLive(OffersLiveDeps deps);

  // Never fails; see the top of this file.
  void refresh_offers(bool force);

  struct CacheGuard {
    std::unique_lock<std::mutex> lock;
    OffersCache* cache;
    OffersCache* operator->() const { return cache; }
  };
  CacheGuard lock_offers_cache() { return {std::unique_lock(cache_mutex_), &cache_}; }
  std::optional<CacheGuard> try_lock_offers_cache() {
    std::unique_lock lock(cache_mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return CacheGuard{std::move(lock), &cache_};
  }

  OffersSettings settings();
  // A line to the offers log.
  void log(std::string_view text) { log_(text); }
  std::expected<std::filesystem::path, std::string> folder() const { return folder_(); }
  live::LiveClock& clock() { return *clock_; }
  // Unix seconds, whole (truncated, saturating, NaN as 0).
  std::int64_t now_seconds();

 private:
  std::shared_ptr<OffersSource> source_;
  live::LiveClock* clock_;
  FolderSource folder_;
  OffersLog log_;
  std::mutex cache_mutex_;
  OffersCache cache_;
};

// The recording steps of a refresh, on one loaded book.
void record_seen_offers(Book& book, const Json& probe, const ValueContext& ctx, std::int64_t now);
void record_payments(Book& book, const Json& probe);
void link_payments(Book& book);

// Whole seconds of a float time: truncated, saturating, NaN as 0.
std::int64_t whole_seconds(double t);

}  // namespace qz::app::offers

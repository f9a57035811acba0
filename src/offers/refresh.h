#pragma once
// The live offers: the refresh that brings the program's picture of the game
// shop up to date (the counters poll, one read of the shop through the
// reader bridge, and the recording of what was seen and paid into the
// account's history book), the cache that keeps the last shop read, and the
// offers commands' work on top of them: the offers list, the purchase
// history summary and forgetting an account's book.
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

#include <algorithm>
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

namespace qz::app::live {
class ReaderBridge;
}  // namespace qz::app::live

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

// The program's game link: the process-wide reader bridge and counters poll.
std::shared_ptr<OffersSource> live_offers_source();
// The shop read through `bridge`'s session and the counters from `poll`.
std::shared_ptr<OffersSource> live_offers_source(live::ReaderBridge& bridge, std::function<std::optional<Json>()> poll);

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

  // The command's work; never fail.
  Json offers_list_task(bool force);
  Json offers_history_task(const std::optional<std::string>& ak, std::optional<std::int64_t> tz_min);
  bool offers_forget(std::string_view ak);

  OffersSettings settings();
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

// The program's one instance, on the live game link and the offers folder of
// `folders` (those of the first call).
OffersLive& offers_live(const core::Folders& folders = core::app_folders());

// The recording steps of a refresh, on one loaded book.
void record_seen_offers(Book& book, const Json& probe, const ValueContext& ctx, std::int64_t now);
void record_payments(Book& book, const Json& probe);
void link_payments(Book& book);

// Whole seconds of a float time: truncated, saturating, NaN as 0.
std::int64_t whole_seconds(double t);

// The ranking key of the offers list: class, then value.
struct RankKey {
  std::uint8_t klass = 0;
  double value = 0;
};
RankKey offers_rank_key(std::string_view scale, const Json& entry);
// The list filter of one entry.
bool is_listed_offer(const Json& entry, bool show_all);

// The summary of one book (without "ok", "ak", "empty", "settings").
Json summarize_offer_history(const Book& book, const ValueContext& ctx, std::int64_t tz);
std::optional<OfferContents> read_history_record(const Json* value);
void add_money_field(Json& object, std::string_view key, double amount);
std::pair<std::string, std::string> payment_platform_name(std::uint32_t id);

// Sorts stably by a key: insertion up to 20 entries, a stable merge above.
template <typename T, typename Less>
void stable_rank(std::vector<T>& items, Less less) {
  if (items.size() <= 20) {
    for (std::size_t i = 1; i < items.size(); ++i) {
      for (std::size_t j = i; j > 0 && less(items[j], items[j - 1]); --j) std::swap(items[j], items[j - 1]);
    }
  } else {
    std::stable_sort(items.begin(), items.end(), less);
  }
}

}  // namespace qz::app::offers

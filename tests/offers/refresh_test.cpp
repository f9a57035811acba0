// The offers refresh with a fake shop source and a fake clock: its throttle,
// its lock order, which account's book it files a shop under, and what it
// records of offers seen and payments.

#include "src/offers/refresh.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/json.h"
#include "reader/account/account_id.h"
#include "tests/support/fake_clock.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::offers {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double T0 = 1714521600.0;  // 2024-05-01 00:00 UTC

// Account keys and the counters documents that name them.
std::string hash_of(std::int64_t id) { return reader::hash_account_id(id); }
std::string key_of(std::int64_t id) { return hash_of(id).substr(0, 16); }
Json counters_of(std::int64_t id, double gems = 100) {
  return Json::parse(R"({"account":{"id_hash":")" + hash_of(id) + R"("},"resources":{"gems":)" + std::to_string(gems) +
                     "}}");
}

// Probe pieces: a personal offer sold for $4.99, a catalog pack, a payment.
Json personal(std::int64_t promo, bool available, Json given_t = nullptr) {
  Json o = Json::parse(R"({"id":1,"type":12,"state":1,"price_id":11,"cost":{},"limit":0,"valid_till":null,)"
                       R"("purchases":0,"prize":{"primary":{"resources":{"4":1200},"items":{},"hero_parts":{},)"
                       R"("heroes":[]},"secondary":null}})");
  o["promo_offer_id"] = promo;
  o["given_t"] = std::move(given_t);
  if (!available) o["state"] = 10;
  return o;
}
Json pack(std::int64_t id, Json price_id, Json cost = Json::object(), const char* title = "Pack") {
  Json o = Json::parse(R"({"type":1,"limit":null,"start_t":null,"end_t":null,"duration_min":null,)"
                       R"("prize":{"primary":{"resources":{},"items":{"1001":10},"hero_parts":{},"heroes":[]},)"
                       R"("secondary":null}})");
  o["offer_id"] = id;
  o["price_id"] = std::move(price_id);
  o["cost"] = std::move(cost);
  o["title"] = title;
  return o;
}
Json probe_of(std::vector<Json> personal_offers, std::vector<Json> packs, Json payments = Json::array()) {
  Json p = Json::object();
  p["format"] = "quorvane-offers-probe/v1";
  p["payments"] = payments.is_array() ? Json{{"list", std::move(payments)}} : std::move(payments);
  p["offers"] = {{"open", std::move(personal_offers)}, {"give", Json::array()}, {"static", Json::array()}};
  p["catalog"] = Json::parse(R"({"prices":[{"id":11,"amount":4.99,"currency":"USD","native":"$4.99",)"
                             R"("promoted":false}],"prices_usd":[],"current_kind":"List`1"})");
  p["catalog"]["offers"] = std::move(packs);
  return p;
}
Json payment(std::int64_t t, double usd, Json promo = nullptr, const char* kind = "offer", bool refunded = false) {
  Json p = Json::object();
  p["t"] = t;
  p["usd"] = usd;
  p["kind"] = kind;
  p["promo_offer_id"] = std::move(promo);
  p["refunded"] = refunded;
  return p;
}

// The game as the refresh sees it, with a record of every call.
class RefreshShop final : public OffersSource {
 public:
  std::optional<Json> counters;
  std::optional<ShopRead> shop;
  std::optional<Json> box;
  int polls = 0, reads = 0, boxes = 0;
  std::function<void(const char* step)> on_step;  // called inside each step

  std::optional<Json> poll_counters() override {
    ++polls;
    if (on_step) on_step("poll");
    return counters;
  }
  std::optional<ShopRead> read_shop(double) override {
    ++reads;
    if (on_step) on_step("shop");
    return shop;
  }
  std::optional<Json> box_summary() override {
    ++boxes;
    if (on_step) on_step("box");
    return box;
  }
};

struct RefreshRig {
  test::TempDir dir;
  test::FakeClock clock{T0};
  std::shared_ptr<RefreshShop> shop = std::make_shared<RefreshShop>();
  std::vector<std::string> logged;
  std::function<void()> on_log;
  OffersLive live{{
      .source = shop,
      .clock = &clock,
      .folder = [this] { return std::expected<fs::path, std::string>(dir.path() / "offers"); },
      .log =
          [this](std::string_view text) {
            if (on_log) on_log();
            logged.emplace_back(text);
          },
  }};
  fs::path book_path(const std::string& key) { return dir.path() / "offers" / (key + ".json"); }
  Book book(const std::string& key) {
    return load_history_book(dir.path() / "offers", key, [](std::string_view) {});
  }
};

TEST(OffersRefresh, ThrottleCountsWholeSecondsAndSkipsEvenThePoll) {
  struct Case {
    bool force;
    std::chrono::milliseconds after;
    bool refreshes;
  } cases[] = {
      {false, 10s, false},  {true, 10s, true},       {true, 3900ms, false},
      {true, 4000ms, true}, {false, 24900ms, false}, {false, 25000ms, true},
  };
  for (const auto& c : cases) {
    RefreshRig rig;
    rig.live.refresh_offers(false);
    ASSERT_EQ(rig.shop->polls, 1);
    rig.clock.advance(c.after);
    rig.live.refresh_offers(c.force);
    EXPECT_EQ(rig.shop->polls, c.refreshes ? 2 : 1) << c.force << " " << c.after.count();
    EXPECT_EQ(rig.shop->reads, c.refreshes ? 2 : 1);
    EXPECT_EQ(rig.live.lock_offers_cache()->read_at,
              static_cast<std::int64_t>(T0) + (c.refreshes ? c.after.count() / 1000 : 0));
  }
}

TEST(OffersRefresh, NoGameLeavesNoProbeMovesTheTimesAndTouchesNoBook) {
  RefreshRig rig;
  rig.shop->counters = counters_of(7);
  rig.shop->shop = ShopRead{probe_of({personal(17, true)}, {}), key_of(7)};
  rig.live.refresh_offers(false);
  ASSERT_TRUE(fs::exists(rig.book_path(key_of(7))));
  const std::string before = test::read_file(rig.book_path(key_of(7)));

  rig.shop->shop.reset();  // the game went away
  rig.shop->counters.reset();
  rig.clock.advance(30s);
  rig.live.refresh_offers(false);
  auto cache = rig.live.lock_offers_cache();
  EXPECT_FALSE(cache->probe);
  EXPECT_EQ(cache->read_at, static_cast<std::int64_t>(T0) + 30);
  EXPECT_EQ(cache->account_key, key_of(7));  // kept from the refresh that could tell it
  EXPECT_EQ(test::read_file(rig.book_path(key_of(7))), before);
}

TEST(OffersRefresh, ShopIsFiledUnderTheAccountOfItsOwnSessionRead) {
  // The counters poll still saw account 7; the shop read already sees 8.
  RefreshRig rig;
  rig.shop->counters = counters_of(7, 555);
  rig.shop->shop = ShopRead{probe_of({personal(17, true)}, {}), key_of(8)};
  rig.live.refresh_offers(false);
  EXPECT_FALSE(fs::exists(rig.book_path(key_of(7))));
  Book b = rig.book(key_of(8));
  EXPECT_TRUE(b.seen.contains("p:17"));
  EXPECT_TRUE(b.daily.empty());  // account 7's stock is not account 8's
  EXPECT_EQ(rig.live.lock_offers_cache()->account_key, key_of(8));

  // The same account in both: the day's snapshot is recorded.
  rig.shop->counters = counters_of(8, 555);
  rig.clock.advance(30s);
  rig.live.refresh_offers(false);
  b = rig.book(key_of(8));
  ASSERT_EQ(b.daily.size(), 1u);
  EXPECT_EQ(b.daily.begin()->second.at("r:4"), 555);

  // A shop read that cannot name its account files nothing.
  rig.shop->shop = ShopRead{probe_of({personal(18, true)}, {}), std::nullopt};
  rig.clock.advance(30s);
  rig.live.refresh_offers(false);
  EXPECT_FALSE(rig.book(key_of(8)).seen.contains("p:18"));
  EXPECT_TRUE(rig.live.lock_offers_cache()->probe);
}

TEST(OffersRefresh, LocksAreTakenOneAfterTheOther) {
  RefreshRig rig;
  rig.shop->counters = counters_of(7);
  rig.shop->shop = ShopRead{probe_of({personal(17, true)}, {}), key_of(7)};
  // A book that cannot be read (a folder in its place) gives the book work
  // something to log.
  fs::create_directories(rig.book_path(key_of(7)));

  // Which locks are free, seen from another thread (a mutex held by this
  // thread cannot be tried from it).
  std::vector<std::string> seen;
  auto probe_locks = [&](const std::string& step) {
    auto result = std::async(std::launch::async, [&] {
      std::string state = step + ":";
      if (!rig.live.try_lock_offers_cache()) state += " cache";
      if (offers_history_lock().try_lock()) {
        offers_history_lock().unlock();
      } else {
        state += " history";
      }
      return state;
    });
    seen.push_back(result.get());
  };
  rig.shop->on_step = [&](const char* step) { probe_locks(step); };
  rig.on_log = [&] { probe_locks("log"); };
  rig.live.refresh_offers(false);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(std::vector(seen.begin(), seen.begin() + 3), (std::vector<std::string>{"poll:", "shop:", "box: history"}));
  for (std::size_t i = 3; i < seen.size(); ++i) EXPECT_EQ(seen[i], "log:");
  ASSERT_FALSE(rig.logged.empty());
  EXPECT_NE(rig.logged[0].find("could not be read"), std::string::npos) << rig.logged[0];
}

TEST(OffersRefresh, OffersSeenOpenCloseAndTheirFirstSighting) {
  RefreshRig rig;
  const std::int64_t now = static_cast<std::int64_t>(T0);
  rig.shop->counters = counters_of(7);
  rig.shop->shop = ShopRead{
      probe_of(
          {personal(17, true, now - 500), personal(18, false, 0), personal(19, true, -5), personal(20, true, now + 10)},
          {pack(301, 11, Json::object(), "Shards"), pack(308, nullptr, Json::parse(R"({"4":100.0})"), "For gems")}),
      key_of(7)};
  rig.live.refresh_offers(false);
  Book b = rig.book(key_of(7));
  // A shop pack without a dollar price is not remembered; an unavailable
  // personal offer is, closed, with last_t = first_t.
  EXPECT_FALSE(b.seen.contains("c:308"));
  ASSERT_TRUE(b.seen.contains("c:301"));
  EXPECT_EQ(b.seen["c:301"].title, "Shards");
  EXPECT_EQ(b.seen["c:301"].usd, 4.99);
  EXPECT_EQ(b.seen["p:17"].first_t, now - 500);
  EXPECT_EQ(b.seen["p:17"].last_t, now);
  EXPECT_TRUE(b.seen["p:17"].open);
  EXPECT_FALSE(b.seen["p:18"].open);
  EXPECT_EQ(b.seen["p:18"].first_t, now);  // given_t 0 is ignored
  EXPECT_EQ(b.seen["p:18"].last_t, now);
  EXPECT_EQ(b.seen["p:19"].first_t, now);  // negative
  EXPECT_EQ(b.seen["p:20"].first_t, now);  // after now

  // Next refresh: p:17 is gone, p:19 is seen with an earlier given_t.
  rig.shop->shop = ShopRead{probe_of({personal(19, true, now - 1000)}, {}), key_of(7)};
  rig.clock.advance(30s);
  rig.live.refresh_offers(false);
  b = rig.book(key_of(7));
  EXPECT_FALSE(b.seen["p:17"].open);
  EXPECT_EQ(b.seen["p:17"].last_t, now);
  EXPECT_TRUE(b.seen["p:19"].open);
  EXPECT_EQ(b.seen["p:19"].first_t, now - 1000);
  EXPECT_EQ(b.seen["p:19"].last_t, now + 30);
  EXPECT_FALSE(b.seen["c:301"].open);

  // A catalog part with an error leaves the open flags as they were.
  Json broken = probe_of({}, {});
  broken["catalog"] = Json{{"error", "no payment manager"}};
  rig.shop->shop = ShopRead{broken, key_of(7)};
  rig.clock.advance(30s);
  rig.live.refresh_offers(false);
  EXPECT_TRUE(rig.book(key_of(7)).seen["p:19"].open);
}

TEST(OffersRefresh, PaymentsAreRecordedOnceUpdatedAndLinked) {
  Book book;
  const std::int64_t t = 1714500000;
  auto record = [&](std::vector<Json> list) {
    record_payments(book, probe_of({}, {}, std::move(list)));
    link_payments(book);
  };
  record({payment(t, 9.99, 17), payment(t, 9.994, 17), payment(t, 9.996, 17), payment(t + 1, 1.0), payment(t, 2.0, 0),
          Json{{"t", t}}, Json{{"usd", 1.0}}, Json{{"t", 1.5}, {"usd", 1.0}}});
  // 9.99 and 9.994 are one payment, 9.996 another; missing t or usd is skipped;
  // promo 0 is none.
  ASSERT_EQ(book.spend.size(), 4u);
  EXPECT_EQ(book.spend[0].usd, 9.99);
  EXPECT_EQ(book.spend[1].usd, 9.996);
  EXPECT_EQ(book.spend[2].promo, std::nullopt);  // the 2.0 one, sorted by t, stable
  EXPECT_EQ(book.spend[3].t, t + 1);
  EXPECT_EQ(book.spend[3].kind, "offer");
  EXPECT_FALSE(book.spend[0].m);  // no offer p:17 seen yet

  record({payment(t, 9.99, 17, "offer", true)});
  ASSERT_EQ(book.spend.size(), 4u);
  EXPECT_TRUE(book.spend[0].refunded);

  // Linked once the offer is seen; the payment takes its contents.
  book.seen["p:17"].c = Json::parse(R"({"r":{"4":1200}})");
  book.seen["c:18"] = Seen{};
  book.seen["p:19"] = Seen{};
  book.seen["c:19"] = Seen{};
  record({payment(t + 5, 3.0, 18, "other"), payment(t + 6, 3.0, 19, "other"), payment(t + 7, 3.0, 18, "offer"),
          payment(t + 8, 3.0, 19, "static_offer")});
  EXPECT_EQ(book.spend[0].m, "p:17");
  EXPECT_EQ(book.spend[0].c, Json::parse(R"({"r":{"4":1200}})"));
  std::vector<std::optional<std::string>> links;
  for (std::size_t i = 4; i < book.spend.size(); ++i) links.push_back(book.spend[i].m);
  EXPECT_EQ(links, (std::vector<std::optional<std::string>>{"c:18", "p:19", std::nullopt, "c:19"}));
}

TEST(OffersRefresh, PaymentContentsFromThePrizeOrTheInboxItems) {
  Book book;
  Json direct = payment(10, 1.0, 5);
  direct["prize"] = Json::parse(R"({"resources":{"4":100},"items":{},"hero_parts":{},"heroes":[]})");
  Json inbox = payment(11, 1.0, 6);
  inbox["prize"] = Json::parse(R"({"resources":{},"items":{},"hero_parts":{},"heroes":[]})");
  inbox["inbox"] =
      Json::parse(R"([{"type":4,"prize":{"resources":{"4":50}}},{"type":4,"prize":{"resources":{"4":25}}},)"
                  R"({"type":3,"prize":{"resources":{"4":1000}}}])");
  Json none = payment(12, 1.0, 7);
  none["platform"] = 25;
  record_payments(book, probe_of({}, {}, {direct, inbox, none}));
  ASSERT_EQ(book.spend.size(), 3u);
  EXPECT_EQ(book.spend[0].c["r"]["4"], 100);
  EXPECT_EQ(book.spend[1].c["r"]["4"], 75);
  EXPECT_TRUE(book.spend[2].c.is_null());
  EXPECT_EQ(book.spend[2].plat, 25);
}

}  // namespace
}  // namespace qz::app::offers

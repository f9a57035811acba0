// The offers probe against the fake game's shop: the whole document of a
// small shop, the payment kinds, each part's failure granularity, the
// catalog's payment manager search, the bank overlay contexts, the step
// search and its tie rules, the list cap and the rationed class search.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "reader/layout/layout.h"
#include "reader/layout/section.h"
#include "reader/memory/game_process.h"
#include "reader/offers/fields.h"
#include "reader/offers/payments.h"
#include "reader/offers/probe.h"
#include "reader/offers/steps.h"
#include "reader/session/session.h"
#include "tests/fakegame/fake_game.h"
#include "tests/reader/opened_game.h"
#include "tests/reader/shop_scenario.h"
#include "tests/support/files.h"

namespace qz::reader {
namespace {

using core::Json;
using test::ShopGraph;
using namespace test;  // the field value helpers
using Clock = std::chrono::steady_clock;

const Layout& pack() { return load_layout_packs()[0]; }
const Section& section() { return load_layout_sections()[0]; }

struct Running : OpenedGame {
  ReaderSession session;

  Json probe(double now = 1700001234.9, Clock::time_point clock = Clock::time_point{}) {
    auto doc = probe_offers(*process, session, label("Root"), label("Ugd"), now, clock);
    EXPECT_TRUE(doc) << (doc ? "" : format_reader_error(doc.error()));
    return doc ? *doc : Json();
  }
};

ReaderSession shop_session() {
  ReaderSession s;
  s.layout = &pack();
  s.section = &section();
  s.field_tables.runtime = section().runtime;
  return s;
}

std::unique_ptr<Running> run(const ShopGraph& g) {
  auto r = std::make_unique<Running>();
  r->folder.write("global-metadata.dat", std::string(1024 * 1024, '\0'));
  r->folder.write("GameAssembly.dll", "not the real module");
  if (!r->start(g.scenario())) return nullptr;
  r->session = shop_session();
  return r;
}

ShopGraph small_shop() {
  ShopGraph g;
  add_shop_classes(g);
  add_small_shop(g);
  return g;
}

// The account's objects with empty payment and offer data ("PD", "OD",
// "Ugd"; each left out when asked, for the test to make its own) and no
// payment manager object.
struct Bare {
  bool pd = true, od = true, ugd = true, runtime_classes = true;
};
ShopGraph bare_account(Bare b = {}) {
  ShopGraph g;
  add_shop_classes(g, b.runtime_classes);
  g.list("Empty", {});
  if (b.pd) g.object("PD", "PayDataCls", {{"Payments", ref("Empty")}, {"Subscriptions", ref("Empty")}});
  if (b.od) {
    g.object("OD", "OfferDataCls",
             {{"OpenOffers", ref("Empty")}, {"GiveOffers", ref("Empty")}, {"StaticOffers", ref("Empty")}});
  }
  if (b.ugd) g.object("Ugd", "UgdCls", {{"OfferData", ref("OD")}, {"PaymentData", ref("PD")}});
  g.object("Root", "RootCls", {});
  return g;
}

std::string dump(const Json& j) { return j.dump(2); }

TEST(OffersProbe, SmallShopDocumentInFull) {
  auto r = run(small_shop());
  ASSERT_TRUE(r);
  const Json expected = test::read_json_file(std::string(QZ_SOURCE_DIR) + "/tests/reader/data/offers_probe_small.json");
  const Json doc = r->probe();
  EXPECT_EQ(doc, expected) << dump(doc);
  // Member order is part of the document.
  EXPECT_EQ(doc.dump(), expected.dump());
  EXPECT_EQ(r->session.offers.payment_manager, r->label("PM"));

  // A second probe reuses the classes and the payment manager: same document.
  const std::uint64_t pm_class = *r->session.offers.payment_manager_class;
  EXPECT_EQ(r->probe(), expected);
  EXPECT_EQ(*r->session.offers.payment_manager_class, pm_class);
}

TEST(OffersProbe, PaymentKindsByTheirReferenceFields) {
  ShopGraph g = bare_account({.pd = false});
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"OfferInfo", "offer"},
      {"StaticOfferInfo", "static_offer"},
      {"BattlePassInfo", "battle_pass"},
      {"RevivalPathInfo", "revival_path"},
      {"SubscriptionInfo", "subscription"},
      {"ConquestEventInfo", "conquest_event"},
      {"GooglePointsInfo", "google_points"},
  };
  add_resource_part(g, "Part", {{4, 1.0}});
  g.object("Kind", "OfferInfoCls", {{"PromoOfferId", i32(5)}, {"TypeId", i32(6)}, {"Prize", ref("Part")}});
  g.object("Instant", "InstantInfoCls", {{"TypeId", i32(8)}, {"InstantPrize", ref("Part")}, {"Prize", raw(0)}});
  std::vector<Json> payments;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::string label = "P" + std::to_string(i);
    // The battle pass carries an instant prize (read before Prize); every other kind an offer info.
    g.object(label, "PaymentCls", {{kinds[i].first, ref(i == 2 ? "Instant" : "Kind")}, {"PriceId", i32(int(i))}});
    payments.push_back(label);
  }
  // Offer and static offer both set: the first in the order wins.
  g.object("Both", "PaymentCls", {{"StaticOfferInfo", ref("Kind")}, {"OfferInfo", ref("Instant")}});
  g.object("None", "PaymentCls", {});
  payments.push_back("Both");
  payments.push_back("None");
  g.list("Pays", payments);
  g.object("PD", "PayDataCls", {{"Payments", ref("Pays")}, {"Subscriptions", ref("Empty")}});
  auto r = run(g);
  ASSERT_TRUE(r);
  const Json list = r->probe().at("payments").at("list");
  ASSERT_EQ(list.size(), kinds.size() + 2) << dump(list);
  const Json part = Json::parse(R"({"resources":{"4":1.0},"items":{},"hero_parts":{},"heroes":[]})");
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(kinds[i].first);
    EXPECT_EQ(list[i].at("kind"), kinds[i].second);
    if (i == 2) {
      EXPECT_FALSE(list[i].contains("promo_offer_id"));
      EXPECT_EQ(list[i].at("type"), 8);
    } else {
      EXPECT_EQ(list[i].at("promo_offer_id"), 5);
      EXPECT_EQ(list[i].at("type"), 6);
    }
    EXPECT_EQ(list[i].at("prize"), part);
  }
  EXPECT_EQ(list[7].at("kind"), "offer");
  EXPECT_EQ(list[7].at("type"), 8);  // the offer info's object, not the static one's
  EXPECT_EQ(list[8].at("kind"), "other");
  for (const char* key : {"promo_offer_id", "type", "prize", "inbox_items", "inbox", "platform", "tier"}) {
    EXPECT_FALSE(list[8].contains(key)) << key;
  }
}

TEST(OffersProbe, FailureGranularity) {
  ShopGraph g = bare_account({.pd = false, .od = false});
  // Open offers: the first has a Price of another class, the second is fine.
  g.klass("OddCls", "Client.X", "Stuff", {"Any"});
  g.object("Odd", "OddCls", {});
  g.object("BadOffer", "OfferCls", {{"Id", i32(1)}, {"Price", ref("Odd")}, {"PurchaseDates", ref("Empty")}});
  g.object("GoodOffer", "OfferCls",
           {{"Id", i32(2)}, {"PurchaseDates", ref("Empty")}, {"GivenTime", no_value()}, {"ValidTill", no_value()}});
  g.list("Open", {"BadOffer", "GoodOffer"});
  // Payments: one whose currency string is damaged, one whose store country is.
  g.add({{"in", "heap"}, {"label", "Broken"}, {"string", {{"text", "x"}, {"length", 100000}}}});
  g.object("PayBadCurrency", "PaymentCls", {{"OriginalCurrency", ref("Broken")}, {"PriceId", i32(1)}});
  g.object("PayBadCountry", "PaymentCls", {{"StoreCountry", ref("Broken")}, {"PriceId", i32(2)}});
  g.list("Pays", {"PayBadCurrency", "PayBadCountry"});
  g.object("PD", "PayDataCls", {{"Payments", ref("Pays")}, {"Subscriptions", ref("Empty")}});
  g.object("OD", "OfferDataCls",
           {{"OpenOffers", ref("Open")}, {"GiveOffers", ref("Empty")}, {"StaticOffers", ref("Empty")}});
  auto r = run(g);
  ASSERT_TRUE(r);
  Json doc = r->probe();
  const Json& open = doc.at("offers").at("open");
  ASSERT_EQ(open.size(), 2u) << dump(doc);
  EXPECT_EQ(open[0], (Json{{"error", "Price: expected Resources, got Client.X.Stuff"}}));
  EXPECT_EQ(open[1].at("id"), 2);
  const Json& pays = doc.at("payments").at("list");
  ASSERT_EQ(pays.size(), 2u) << dump(doc);
  EXPECT_EQ(pays[0], (Json{{"error", "string length 100000"}}));
  EXPECT_EQ(pays[1].at("price_id"), 2);
  EXPECT_FALSE(pays[1].contains("store_country"));  // an optional key only drops out
  EXPECT_EQ(doc.at("catalog"), (Json{{"error", "PaymentManager not found"}}));
  EXPECT_EQ(doc.at("bank_contexts"), (Json{{"class", true}, {"candidates", 0}, {"flagged", 0}}));

  // A static offer that cannot be read fails the whole offers part; payments stay.
  ShopGraph h = bare_account({.od = false});
  h.object("St", "StaticCls", {{"PurchaseDates", raw(8)}});  // a list reference to unreadable memory
  h.list("Statics", {"St"});
  h.object("OD", "OfferDataCls",
           {{"OpenOffers", ref("Empty")}, {"GiveOffers", ref("Empty")}, {"StaticOffers", ref("Statics")}});
  auto s = run(h);
  ASSERT_TRUE(s);
  doc = s->probe();
  ASSERT_TRUE(doc.at("offers").contains("error")) << dump(doc);
  EXPECT_EQ(doc.at("offers").size(), 1u);
  EXPECT_EQ(doc.at("payments").at("source"), "payment_data");
  // Without a payment wrapper: no all-payments or storage counts.
  EXPECT_EQ(doc.at("payments").at("counts"), (Json{{"local", 0}, {"all", nullptr}, {"storage", nullptr}}));

  // PaymentData of another class fails the payments part; no OfferData makes "offers" null.
  ShopGraph k = bare_account({.ugd = false});
  k.object("Ugd", "UgdCls", {{"OfferData", raw(0)}, {"PaymentData", ref("OD")}});
  auto t = run(k);
  ASSERT_TRUE(t);
  doc = t->probe();
  EXPECT_EQ(doc.at("payments"), (Json{{"error",
                                       "PaymentData: expected UpdatableUserPaymentData|UserPaymentData, got "
                                       "Client.Model.Offers.UserOfferData"}}));
  EXPECT_EQ(doc.at("offers"), nullptr);
  std::vector<std::string> keys;
  for (const auto& [k2, v] : doc.items()) keys.push_back(k2);
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "read_at", "payments", "offers", "catalog", "bank_contexts"}));
}

TEST(OffersProbe, CatalogPaymentManagerSearch) {
  // Two managers with Prices set: none is chosen. One without: the other is.
  for (int with_prices : {2, 1}) {
    SCOPED_TRACE(with_prices);
    ShopGraph g = bare_account();
    g.list("CP.all", {});
    g.object("CP", "ClientPricesCls", {{"_all", ref("CP.all")}, {"_allInUsd", raw(8)}});  // the dollar list fails
    g.dict("Current", 8, {});
    g.object("SO", "StaticOffersCls", {{"<Current>k__BackingField", ref("Current")}});
    g.object("PM1", "PmCls", {{"Prices", ref("CP")}, {"Offers", ref("SO")}});
    g.object("PM2", "PmCls", {{"Prices", with_prices == 2 ? ref("CP") : raw(0)}, {"Offers", ref("SO")}});
    auto r = run(g);
    ASSERT_TRUE(r);
    const Json catalog = r->probe().at("catalog");
    if (with_prices == 2) {
      EXPECT_EQ(catalog, (Json{{"error", "PaymentManager not found"}}));
      EXPECT_EQ(r->session.offers.payment_manager, 0u);
    } else {
      // A dictionary as the current collection: its kind, no offers; the failed dollar list is empty.
      EXPECT_EQ(catalog, Json::parse(R"({"prices":[],"prices_usd":[],"current_kind":"Dictionary`2","offers":[]})"))
          << dump(catalog);
      EXPECT_EQ(r->session.offers.payment_manager, r->label("PM1"));
    }
  }
}

TEST(OffersProbe, ClassSearchIsRationedWhilePaymentManagerIsMissing) {
  auto r = run(bare_account({.runtime_classes = false}));
  ASSERT_TRUE(r);
  const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
  const Json doc = r->probe(1.0, t0);
  EXPECT_EQ(doc.at("catalog"), (Json{{"error", "PaymentManager not found"}}));
  EXPECT_EQ(doc.at("bank_contexts"), (Json{{"class", false}}));
  ASSERT_TRUE(r->session.offers.looked_up);
  EXPECT_FALSE(r->session.offers.payment_manager_class);
  EXPECT_EQ(r->session.offers.lookup_time, t0);
  r->probe(1.0, t0 + std::chrono::seconds(29));
  EXPECT_EQ(r->session.offers.lookup_time, t0);  // not searched again yet
  r->probe(1.0, t0 + std::chrono::seconds(30));
  EXPECT_EQ(r->session.offers.lookup_time, t0 + std::chrono::seconds(30));

  // Once found, the classes are never searched again.
  auto s = run(small_shop());
  ASSERT_TRUE(s);
  s->probe(1.0, t0);
  ASSERT_TRUE(s->session.offers.payment_manager_class);
  s->probe(1.0, t0 + std::chrono::hours(5));
  EXPECT_EQ(s->session.offers.lookup_time, t0);
}

TEST(OffersProbe, ReadAtIsTruncatedAndSaturated) {
  auto r = run(bare_account());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->probe(1700000000.9).at("read_at"), 1700000000);
  EXPECT_EQ(r->probe(-2.5).at("read_at"), -2);
  EXPECT_EQ(r->probe(std::nan("")).at("read_at"), 0);
  EXPECT_EQ(r->probe(1e300).at("read_at"), std::numeric_limits<std::int64_t>::max());
}

TEST(OffersProbe, ListCapAndFieldReaders) {
  ShopGraph g;
  add_shop_classes(g);
  g.sized_list("L20000", 20000);
  g.sized_list("L20001", 20001);
  g.object("Cap", "OfferDataCls", {{"OpenOffers", ref("L20000")}, {"GiveOffers", ref("L20001")}});
  add_resources(g, "Res", {{4, 15.0}, {2, 0.0}, {1, std::nan("")}, {-3, 2.5}, {5, -0.0}});
  g.dict("Bmi", 4, {{1002, 3}, {1001, 0}});
  g.object("Holder", "UserPrizeCls", {{"BlackMarketItems", ref("Bmi")}});
  g.klass("LikeCls", "Client.Model.X", "UserOfferData", {"Any"});
  g.klass("ExtraCls", "Client.Model.X", "UserOfferDataExtra", {"Any"});
  g.object("Like", "LikeCls", {});
  g.object("Extra", "ExtraCls", {});
  g.object("RefLike", "UgdCls", {{"OfferData", ref("Like")}});
  g.object("RefExtra", "UgdCls", {{"OfferData", ref("Extra")}});
  auto r = run(g);
  ASSERT_TRUE(r);
  View v(*r->process, pack().runtime);
  FieldTableCache tables{section().runtime, {}};
  OfferReader reader{tables, v};
  auto ok = read_object_list_field_by_name(reader, r->label("Cap"), "OpenOffers");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->empty());  // 20,000 null items
  auto refused = read_object_list_field_by_name(reader, r->label("Cap"), "GiveOffers");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "GiveOffers: 20001 items");

  auto res = read_resources(reader, r->label("Res"));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->dump(), R"({"-3":2.5,"4":15.0})");
  EXPECT_EQ(read_resources(reader, 0)->dump(), "{}");
  EXPECT_EQ(read_id_count_map(reader, r->label("Holder"), "BlackMarketItems")->dump(), R"({"1002":3})");

  EXPECT_TRUE(
      read_object_field_by_name(reader, r->label("RefLike"), "OfferData", {"UpdatableUserOfferData", "UserOfferData"}));
  auto extra =
      read_object_field_by_name(reader, r->label("RefExtra"), "OfferData", {"UpdatableUserOfferData", "UserOfferData"});
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error(),
            "OfferData: expected UpdatableUserOfferData|UserOfferData, got Client.Model.X.UserOfferDataExtra");
}

// Offers whose steps lie in collections of different kinds, names and sizes.
TEST(OffersProbe, StepSearchTieRulesOnTheGame) {
  ShopGraph g;
  add_shop_classes(g);
  add_united(g, "NoPrize", "", "");
  for (int i = 0; i < 4; ++i) add_resource_part(g, "Part" + std::to_string(i), {{4, double(i + 1)}});
  for (int i = 0; i < 4; ++i)
    g.object("Day" + std::to_string(i), "DayRewardCls", {{"Prize", ref("Part" + std::to_string(i))}});
  g.klass("NoPrizeStepCls", "Client.Model.Offers", "Empty", {"Count"});
  g.object("Dud", "NoPrizeStepCls", {{"Count", i32(1)}});
  g.list("Three", {"Day0", "Day1", "Day2"});
  g.list("ThreeOther", {"Day1", "Day2", "Day3"});
  g.list("Two", {"Day0", "Day1"});
  g.list("WithDud", {"Day0", "Dud", "Day1"});
  g.dict("Stages", 8, {{20, "Day1"}, {10, "Day0"}});
  g.dict("StagesWithNull", 8, {{1, "Day0"}, {2, "Day1"}, {3, "Day2"}, {4, "Day3"}, {5, 0}});
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> fields;  // field name -> collection label
    std::string steps_from;                                   // "" for none
    std::size_t steps;
  };
  const std::vector<Case> cases = {
      {"dictionary named for steps beats a longer list", {{"Rewards", "Three"}, {"Stages", "Stages"}}, "Stages", 2},
      {"equal priority: more steps", {{"RewardsA", "Two"}, {"RewardsB", "Three"}}, "RewardsB", 3},
      {"equal priority and count: first found stays",
       {{"RewardsA", "Three"}, {"RewardsB", "ThreeOther"}},
       "RewardsA",
       3},
      {"a list with an item without a step is none", {{"Rewards", "WithDud"}}, "", 0},
      {"a dictionary with a null value is none", {{"Stages", "StagesWithNull"}}, "", 0},
      {"an unnamed list still counts", {{"Things", "Two"}}, "Things", 2},
      {"a named list beats an unnamed one", {{"Things", "Three"}, {"Levels", "Two"}}, "Levels", 2},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    std::vector<std::string> names{"Prize"};
    std::vector<std::pair<std::string, ShopValue>> values{{"Prize", ref("NoPrize")}};
    for (const auto& [field, label] : cases[c].fields) {
      names.push_back(field);
      values.emplace_back(field, ref(label));
    }
    g.klass("Case" + std::to_string(c) + "Cls", "Client.Model.Offers", "CaseOffer", names);
    g.object("Case" + std::to_string(c), "Case" + std::to_string(c) + "Cls", values);
  }
  auto r = run(g);
  ASSERT_TRUE(r);
  View v(*r->process, pack().runtime);
  FieldTableCache tables{section().runtime, {}};
  OfferReader reader{tables, v};
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(cases[c].name);
    Json element = {{"prize", {{"primary", nullptr}, {"secondary", nullptr}}}};
    Json out = find_offer_steps(reader, r->label("Case" + std::to_string(c)), element);
    if (cases[c].steps_from.empty()) {
      EXPECT_FALSE(out.contains("steps_from")) << dump(out);
    } else {
      ASSERT_TRUE(out.contains("steps")) << dump(out);
      EXPECT_EQ(out.at("steps_from"), cases[c].steps_from);
      EXPECT_EQ(out.at("steps").size(), cases[c].steps);
    }
    EXPECT_TRUE(out.contains("shape"));
  }
  // The dictionary's steps are by key, ascending, each with "n".
  Json out = find_offer_steps(reader, r->label("Case0"), Json{{"prize", nullptr}});
  EXPECT_EQ(out.at("steps")[0].at("i"), 10);
  EXPECT_EQ(out.at("steps")[0].at("n"), 10);
  EXPECT_EQ(out.at("steps")[1].at("i"), 20);
  // An offer whose prize has contents gets nothing added.
  Json full = {{"prize", {{"primary", {{"resources", {{"4", 1.0}}}}}, {"secondary", nullptr}}}};
  EXPECT_EQ(find_offer_steps(reader, r->label("Case0"), full), full);
}

}  // namespace
}  // namespace qz::reader

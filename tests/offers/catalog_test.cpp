#include "src/offers/catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "tests/offers/test_values.h"
#include "tests/support/files.h"

namespace qz::app::offers {
namespace {

using test_values::NOW;

using core::Json;

Json fixture(const char* name) {
  return test::read_json_file(std::string(QZ_SOURCE_DIR) + "/tests/offers/data/" + name);
}

const Json* find_entry(const std::vector<Json>& entries, const std::string& key) {
  for (const auto& e : entries) {
    if (e["key"] == key) return &e;
  }
  return nullptr;
}

class ShopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    probe = fixture("probe_shop.json");
    ctx = build_value_context("ok", probe["catalog"], NOW);
    entries = evaluate_catalog(probe, ctx);
  }
  const Json& entry(const std::string& key) {
    const Json* e = find_entry(entries, key);
    if (!e) throw std::runtime_error("no entry " + key);
    return *e;
  }
  Json probe;
  ValueContext ctx;
  std::vector<Json> entries;
};

TEST_F(ShopFixture, PersonalOffersFirstInTheirListOrderThenCatalogPacks) {
  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(e["key"].get<std::string>());
  std::vector<std::string> expected = {"p:101", "p:102", "p:103", "p:104", "p:105", "p:201", "p:202", "p:203",
                                       "p:204", "p:205", "p:206", "c:301", "c:302", "c:303", "c:304", "c:305",
                                       "c:306", "c:307", "c:308", "c:309", "c:310", "c:311", "c:312", "c:313"};
  EXPECT_EQ(keys, expected);
  // The gem packs of the catalog at 100.2 (one) and 50.05 (three) gems per dollar.
  EXPECT_TRUE(ctx.from_catalog);
  EXPECT_NEAR(ctx.gems_per_usd, 9.99 > 0 ? 500 / 9.99 : 0, 1e-9);
}

TEST_F(ShopFixture, SectionsKindsLimitsAndAvailability) {
  struct Row {
    const char* key;
    const char* cat;
    const char* type;
    bool available;
    Json limit;
    std::int64_t bought;
  } rows[] = {
      {"p:101", "daily", "progress_pack", true, nullptr, 5000},  // limit 1000: no limit
      {"p:102", "limited", "gems", false, 1001, 1001},
      {"p:103", "limited", "gems", true, 5, 4},
      {"p:104", "limited", "gems", false, nullptr, 0},  // state 10
      {"p:105", "limited", "gems", false, nullptr, 0},  // ends now
      {"p:201", "limited", "gift_offer", true, 1, 0},   // free
      {"p:202", "limited", "gift_offer", true, 1, 0},   // for gems
      {"p:203", "limited", "combo_offer", true, nullptr, 0},
      {"p:204", "limited", "combo_offer", true, nullptr, 0},
      {"p:205", "limited", "custom_offer", true, nullptr, 0},
      {"p:206", "limited", "custom_offer", true, nullptr, 0},
      {"c:301", "gems", "regular", true, nullptr, 0},
      {"c:302", "daily", "starter", true, nullptr, 0},
      {"c:303", "daily", "regular", false, 1, 1},         // bought its once-only limit
      {"c:304", "bank", "regular", true, 10, 7},          // tomes and soulstones; the later static record counts
      {"c:305", "bank", "regular", true, nullptr, 0},     // silver and Plarium Points
      {"c:306", "packs", "regular", true, nullptr, 0},    // tomes plus silver
      {"c:307", "packs", "regular", true, nullptr, 0},    // a hero
      {"c:308", "ingame", "dynamic", true, nullptr, 0},   // sold for gems
      {"c:309", "ingame", "regular", false, nullptr, 0},  // no dollar price, no cost
      {"c:310", "gems", "regular", false, nullptr, 0},    // starts a second from now
      {"c:311", "gems", "regular", false, nullptr, 0},    // ended now
      {"c:312", "packs", "11", true, nullptr, 0},         // no contents
      {"c:313", "gems", "0", false, nullptr, 0},          // its record is closed
  };
  for (const auto& r : rows) {
    const Json& e = entry(r.key);
    EXPECT_EQ(e["cat"], r.cat) << r.key;
    EXPECT_EQ(e["type"], r.type) << r.key;
    EXPECT_EQ(e["available"], r.available) << r.key;
    EXPECT_EQ(e["limit"], r.limit) << r.key;
    EXPECT_EQ(e["bought"], r.bought) << r.key;
  }
  EXPECT_EQ(entry("c:303")["limit_once"], true);
  EXPECT_EQ(entry("c:304")["limit_once"], false);
  EXPECT_EQ(entry("c:301")["title"], "Gems 500");
  EXPECT_TRUE(entry("c:304")["title"].is_null());
  EXPECT_EQ(entry("c:311")["ends_t"], NOW);
  EXPECT_EQ(entry("p:101")["given_t"], 1714000000);
  EXPECT_EQ(entry("p:105")["ends_t"], NOW);
}

TEST_F(ShopFixture, FreeOffersAndOffersSoldForGameCurrency) {
  const Json& free = entry("p:201");
  EXPECT_EQ(free["free"], true);
  EXPECT_TRUE(free["price"].is_null());
  EXPECT_TRUE(free["cost"].is_null());

  const Json& for_gems = entry("p:202");
  EXPECT_EQ(for_gems["free"], false);
  EXPECT_EQ(core::write_compact(for_gems["cost"]), R"({"4":200.0})");
  // 15 dollars of Sacred Shards against 3.2 dollars of gems; no gem base without a dollar price.
  EXPECT_EQ(for_gems["ratio"], 4.69);
  EXPECT_EQ(for_gems["verdict"], "good");
  EXPECT_FALSE(for_gems.contains("x_base"));

  const Json& ingame = entry("c:308");
  EXPECT_TRUE(ingame["price"].is_null());
  EXPECT_EQ(ingame["ratio"], 0.5);
  EXPECT_EQ(ingame["verdict"], "skip");
}

TEST_F(ShopFixture, ChainWithStepPrices) {
  // Own price 0.99 at price id 10; steps at ids 10 (stands for the offer's
  // price), 11 (4.99) and 12 (1.99): valued against 7.97.
  const char* expected =
      R"({"known":true,"partial":false,"lines":[{"k":"i:1002","n":10.0,"usd":11.5},{"k":"r:4","n":400.0,"usd":6.4}],)"
      R"("value_usd":17.9,"value_rub":1470,"ratio":2.25,"verdict":"good","x_base":2.8,"band":"very_good",)"
      R"("steps":[)"
      R"({"known":true,"partial":false,"lines":[{"k":"r:4","n":100.0,"usd":1.6}],"value_usd":1.6,"value_rub":131,)"
      R"("ratio":1.62,"verdict":"good","x_base":2.02,"band":"very_good","i":1,"price":{"usd":0.99,"rub":81},)"
      R"("meta":{"Day":1},"contents":{"r":{"4":100.0},"i":{},"o":{}}},)"
      R"({"known":true,"partial":false,"lines":[{"k":"i:1002","n":10.0,"usd":11.5}],"value_usd":11.5,"value_rub":945,)"
      R"("ratio":2.3,"verdict":"good","x_base":2.88,"band":"very_good","i":2,"price":{"usd":4.99,"rub":410},)"
      R"("contents":{"r":{},"i":{"1002":10.0},"o":{}}},)"
      R"({"known":true,"partial":false,"lines":[{"k":"r:4","n":300.0,"usd":4.8}],"value_usd":4.8,"value_rub":394,)"
      R"("ratio":2.41,"verdict":"good","x_base":3.01,"band":"excellent","i":3,"price":{"usd":1.99,"rub":163},)"
      R"("contents":{"r":{"4":300.0},"i":{},"o":{}}}],)"
      R"("steps_priced":true,"paid_usd":7.97,)"
      R"("key":"p:203","src":"personal","cat":"limited","promo":203,"type":"combo_offer","title":null,)"
      R"("price":{"usd":0.99,"rub":81},"cost":null,"free":false,"limit":null,"bought":0,"ends_t":null,)"
      R"("given_t":null,"state":1,"available":true,"contents":{"r":{"4":400.0},"i":{"1002":10.0},"o":{}}})";
  EXPECT_EQ(core::write_compact(entry("p:203")), expected);
}

TEST_F(ShopFixture, ChainWithoutStepPricesIsValuedAgainstTheOwnPrice) {
  const Json& e = entry("p:204");
  ASSERT_EQ(e["steps"].size(), 3u);
  for (const auto& step : e["steps"]) EXPECT_TRUE(step["price"].is_null());
  EXPECT_EQ(e["steps_priced"], false);
  EXPECT_EQ(e["paid_usd"], 0.99);
  EXPECT_EQ(e["ratio"], 18.08);  // 17.9 dollars for 0.99
}

TEST_F(ShopFixture, StepsWithoutContentsAndPrizesThatHideSteps) {
  const Json& empty = entry("p:205");
  EXPECT_EQ(empty["known"], false);
  EXPECT_TRUE(empty["contents"].is_null());
  EXPECT_EQ(core::write_compact(empty["steps"]),
            R"([{"known":false,"partial":true,"i":1,"price":null,"meta":{"Level":2},"contents":null},)"
            R"({"known":false,"partial":true,"i":2,"price":null,"contents":null}])");
  EXPECT_EQ(empty["paid_usd"], 4.99);

  const Json& prized = entry("p:206");
  EXPECT_FALSE(prized.contains("steps"));
  EXPECT_EQ(core::write_compact(prized["contents"]), R"({"r":{"4":1.0},"i":{},"o":{}})");
}

TEST_F(ShopFixture, CatalogPackMembersInOrder) {
  const char* expected =
      R"({"known":true,"partial":false,"lines":[{"k":"r:4","n":500.0,"usd":8.0}],"value_usd":8.0,"value_rub":657,)"
      R"("ratio":1.6,"verdict":"good","x_base":2.0,"band":"very_good","key":"c:301","src":"shop","cat":"gems",)"
      R"("promo":301,"type":"regular","title":"Gems 500","price":{"usd":4.99,"rub":410},"cost":null,"free":false,)"
      R"("limit":null,"limit_once":false,"bought":0,"ends_t":null,"available":true,)"
      R"("contents":{"r":{"4":500.0},"i":{},"o":{}}})";
  EXPECT_EQ(core::write_compact(entry("c:301")), expected);
}

TEST(Catalog, MissingPartsGiveNoEntriesOfTheirKind) {
  Json probe = fixture("probe_shop.json");
  ValueContext ctx = build_value_context("mid", probe["catalog"], NOW);

  Json personal_only = probe;
  personal_only.erase("catalog");
  auto entries = evaluate_catalog(personal_only, ctx);
  ASSERT_EQ(entries.size(), 11u);
  for (const auto& e : entries) {
    EXPECT_EQ(e["src"], "personal");
    EXPECT_TRUE(e["price"].is_null()) << e["key"];
  }

  Json catalog_only = probe;
  catalog_only["offers"] = {{"error", "OfferData: expected UserOfferData, got X"}};
  entries = evaluate_catalog(catalog_only, ctx);
  ASSERT_EQ(entries.size(), 13u);
  for (const auto& e : entries) EXPECT_EQ(e["src"], "shop");

  EXPECT_TRUE(evaluate_catalog(Json("garbage"), ctx).empty());
  EXPECT_TRUE(
      evaluate_catalog(Json::parse(R"({"catalog": {"error": "PaymentManager not found"}, "offers": null})"), ctx)
          .empty());
}

TEST(Catalog, TypeNamesAndBankItems) {
  EXPECT_EQ(catalog_type_name(1), "regular");
  EXPECT_EQ(catalog_type_name(10), "champion_journey_rerun_key");
  EXPECT_EQ(catalog_type_name(11), "11");
  EXPECT_EQ(catalog_type_name(-1), "-1");
  EXPECT_EQ(catalog_type_name(std::nullopt), "0");
  EXPECT_TRUE(only_tomes_or_soulstones({}));
  EXPECT_TRUE(only_tomes_or_soulstones({5001, 5004, 12001, 12003}));
  EXPECT_FALSE(only_tomes_or_soulstones({5001, 5005}));
  EXPECT_FALSE(only_tomes_or_soulstones({12004}));
}

}  // namespace
}  // namespace qz::app::offers

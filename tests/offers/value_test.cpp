#include "src/offers/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "src/offers/json_util.h"
#include "tests/support/require_tools.h"
#include "tests/support/subprocess.h"

namespace qz::app::offers {
namespace {

using core::Json;

Json parse(const std::string& text) { return Json::parse(text); }

// A context with a fixed base, as a catalog with one 100-gems-per-dollar pack gives.
ValueContext context(const char* mode, double gems_per_usd = 100) {
  ValueContext ctx = build_value_context(mode, nullptr, 1000);
  ctx.gems_per_usd = gems_per_usd;
  return ctx;
}

Json verdict(const std::string& prize, std::optional<double> price, const char* mode = "ok",
             std::optional<OfferContents> cost = std::nullopt) {
  return offer_verdict_json(prize_contents(parse(prize)), price, cost, context(mode));
}

TEST(ValueContext, ModesAndWeights) {
  ValueContext strict = build_value_context("strict", nullptr, 5);
  EXPECT_EQ(strict.mode, "strict");
  EXPECT_DOUBLE_EQ(strict.w_ideal, 0.8);
  EXPECT_DOUBLE_EQ(strict.w_ok, 0.2);
  EXPECT_NEAR(strict.gem_usd, 0.0118, 1e-15);
  EXPECT_EQ(strict.now, 5);
  EXPECT_DOUBLE_EQ(strict.usd_rub, 82.1386);

  ValueContext unknown = build_value_context("turbo", nullptr, 0);
  EXPECT_EQ(unknown.mode, "mid");
  EXPECT_DOUBLE_EQ(unknown.w_ideal, 0.5);
  EXPECT_DOUBLE_EQ(unknown.w_ok, 0.5);
  EXPECT_DOUBLE_EQ(unknown.gems_per_usd, 40.0);
  EXPECT_FALSE(unknown.from_catalog);
}

// A catalog whose packs give `gems` each for one dollar at price ids 1, 2, ...
Json gem_catalog(const std::vector<double>& gems) {
  Json catalog = {{"prices", Json::array()}, {"offers", Json::array()}};
  for (std::size_t k = 0; k < gems.size(); ++k) {
    catalog["prices"].push_back({{"id", k + 1}, {"currency", "USD"}, {"amount", 1.0}});
    catalog["offers"].push_back({{"price_id", k + 1}, {"prize", {{"resources", {{"4", gems[k]}}}}}});
  }
  return catalog;
}

TEST(ValueContext, GemBaseIsTheMedianOfTheGemPacks) {
  struct Case {
    std::vector<double> gems;
    double base;
    bool from_catalog;
  } cases[] = {
      {{}, 40.0, false},  {{101.0, 100.2}, 100.6, true}, {{120, 80, 100}, 100, true}, {{10, 40, 30, 20}, 25, true},
      {{0}, 40.0, false},  // a pack of 0 gems is not counted
  };
  for (const auto& c : cases) {
    ValueContext ctx = build_value_context("mid", gem_catalog(c.gems), 0);
    EXPECT_NEAR(ctx.gems_per_usd, c.base, 1e-12);
    EXPECT_EQ(ctx.from_catalog, c.from_catalog);
  }
  // Gems plus silver is not a gem pack.
  Json mixed = gem_catalog({500});
  mixed["offers"][0]["prize"]["resources"]["2"] = 100000;
  EXPECT_FALSE(build_value_context("mid", mixed, 0).from_catalog);
}

TEST(PriceMap, CurrenciesReplacementsAndBadPrices) {
  Json catalog = parse(R"({
    "prices": [{"id": 1, "currency": "USD", "amount": 4.99}, {"id": 2, "currency": "EUR", "amount": 3},
               {"id": 3, "currency": "USD", "amount": 1.99}, {"id": 4, "currency": "USD", "amount": 0},
               {"id": 5, "currency": "USD", "amount": -1}, {"id": 6.5, "currency": "USD", "amount": 1},
               {"id": 7, "currency": "usd", "amount": 1}],
    "prices_usd": [{"id": 3, "usd": 2.49}, {"id": 8, "usd": 9.99}, {"id": 1, "usd": 0}]
  })");
  PriceMap prices = usd_price_map(catalog);
  EXPECT_EQ(prices.size(), 2u);
  EXPECT_DOUBLE_EQ(prices.at(3), 2.49);
  EXPECT_DOUBLE_EQ(prices.at(8), 9.99);
  EXPECT_TRUE(usd_price_map(Json("text")).empty());
}

TEST(PrizeContents, Shapes) {
  struct Case {
    const char* prize;
    const char* contents;  // contents_to_json, or "none"
  } cases[] = {
      {R"([1])", "none"},
      {R"(null)", "none"},
      {R"({})", R"({"r":{},"i":{},"o":{}})"},
      {R"({"primary": {"items": {"1002": 5}}, "secondary": {"items": {"1002": 5}}, "items": {"1004": 9}})",
       R"({"r":{},"i":{"1002":10.0},"o":{}})"},
      {R"({"primary": null, "secondary": {"resources": {"4": 10}}})", R"({"r":{"4":10.0},"i":{},"o":{}})"},
      {R"({"resources": {"4": 0, "x": 5, "+2": 1000}})", R"({"r":{"2":1000.0},"i":{},"o":{}})"},
      {R"({"resources": {"10": 1, "9": 2, "-1": 3}})", R"({"r":{"-1":3.0,"9":2.0,"10":1.0},"i":{},"o":{}})"},
      {R"({"heroes": [{"count": 1}, {"count": 2}, 5, {"type": 7}], "skins": 1, "frames": 0, "souls": "2"})",
       R"({"r":{},"i":{},"o":{"heroes":3.0,"skins":1.0}})"},
      {R"({"hero_parts": {"101": 20, "102": 30, "x": "5"}, "relics": 2, "artifacts": -1})",
       R"({"r":{},"i":{},"o":{"hero_parts":50.0,"relics":2.0}})"},
  };
  for (const auto& c : cases) {
    auto contents = prize_contents(parse(c.prize));
    std::string got = contents ? core::write_compact(contents_to_json(*contents)) : "none";
    EXPECT_EQ(got, c.contents) << c.prize;
  }
}

TEST(OfferVerdict, WorkedExamples) {
  struct Case {
    const char* name;
    const char* prize;
    std::optional<double> price;
    const char* mode;
    const char* expected;
  } cases[] = {
      {"gem pack in mode ok", R"({"resources": {"4": 500}})", 4.99, "ok",
       R"({"known":true,"partial":false,"lines":[{"k":"r:4","n":500.0,"usd":8.0}],"value_usd":8.0,)"
       R"("value_rub":657,"ratio":1.6,"verdict":"good","x_base":1.0,"band":"mediocre"})"},
      {"unknown resource", R"({"resources": {"999": 3, "4": 100}})", 1.0, "ok",
       R"({"known":true,"partial":true,"lines":[{"k":"r:4","n":100.0,"usd":1.6},{"k":"r:999","n":3.0,"usd":null}],)"
       R"("value_usd":1.6,"value_rub":131,"ratio":1.6,"verdict":"good","x_base":1.0,"band":"mediocre"})"},
      {"unpriced parts only", R"({"heroes": [{"count": 1}, {"count": 2}], "skins": 1})", 4.99, "ok",
       R"({"known":true,"partial":true,"lines":[{"k":"heroes","n":3.0,"usd":null},{"k":"skins","n":1.0,"usd":null}],)"
       R"("value_usd":0.0,"value_rub":0})"},
      {"no contents", R"("nothing")", 4.99, "ok", R"({"known":false,"partial":true})"},
      {"no contents, no price", R"(7)", std::nullopt, "ok", R"({"known":false,"partial":true})"},
      {"no price, no cost", R"({"items": {"1003": 1}})", std::nullopt, "strict",
       R"({"known":true,"partial":false,"lines":[{"k":"i:1003","n":1.0,"usd":8.6}],"value_usd":8.6,"value_rub":706})"},
      {"dearest line first, unpriced last in their order",
       R"({"resources": {"2": 1000, "4": 10, "777": 1}, "items": {"1003": 1, "6": 1}, "skins": 1})", 100.0, "ok",
       R"({"known":true,"partial":true,"lines":[{"k":"i:1003","n":1.0,"usd":15.0},{"k":"r:4","n":10.0,"usd":0.16},)"
       R"({"k":"r:2","n":1000.0,"usd":0.001},{"k":"r:777","n":1.0,"usd":null},{"k":"i:6","n":1.0,"usd":null},)"
       R"({"k":"skins","n":1.0,"usd":null}],"value_usd":15.16,"value_rub":1245,"ratio":0.15,"verdict":"skip",)"
       R"("x_base":0.09,"band":"poor"})"},
  };
  for (const auto& c : cases) {
    Json got = verdict(c.prize, c.price, c.mode);
    EXPECT_EQ(core::write_compact(got), c.expected) << c.name;
  }
}

TEST(OfferVerdict, CostStandsInForAMissingPrice) {
  OfferContents cost;
  cost.r[4] = 200;  // 3.2 dollars of gems in mode ok
  // 400 units of a resource worth 0.016 each: 6.4 dollars.
  Json got = verdict(R"({"resources": {"4": 400}})", std::nullopt, "ok", cost);
  EXPECT_EQ(got["ratio"], 2.0);
  EXPECT_EQ(got["verdict"], "good");
  EXPECT_FALSE(got.contains("x_base"));
  // A cost the table cannot value gives no comparison at all.
  OfferContents unknown;
  unknown.r[31337] = 5;
  got = verdict(R"({"resources": {"4": 400}})", std::nullopt, "ok", unknown);
  EXPECT_FALSE(got.contains("ratio"));
}

TEST(OfferVerdict, ThresholdsAreInclusive) {
  // Ratio exactly 0.8: 50 gems (0.8 dollars in mode ok) for one dollar.
  Json fair = verdict(R"({"resources": {"4": 50}})", 1.0, "ok");
  EXPECT_EQ(fair["verdict"], "fair");
  struct Case {
    double x;
    const char* band;
  } bands[] = {{3.0, "excellent"}, {2.99, "very_good"}, {2.0, "very_good"}, {1.5, "reasonable"},
               {1.0, "mediocre"},  {0.99, "poor"},      {0.0, "poor"},      {-1.0, "poor"}};
  for (const auto& b : bands) EXPECT_EQ(x_base_band(b.x), b.band) << b.x;
  EXPECT_EQ(verdict_word(1.0), "good");
  EXPECT_EQ(verdict_word(0.79999), "skip");
  EXPECT_EQ(verdict_word(-0.5), "skip");
}

TEST(PriceJson, DollarsAndRoubles) {
  EXPECT_EQ(core::write_compact(price_json(true, 4.99, 82.1386)), R"({"usd":4.99,"rub":410})");
  EXPECT_TRUE(price_json(false, 4.99, 82.1386).is_null());
  EXPECT_EQ(core::write_compact(price_json(true, std::numeric_limits<double>::infinity(), 2)),
            R"({"usd":null,"rub":null})");
}

TEST(OfferKindName, TableAndDecimal) {
  struct Case {
    std::int64_t kind;
    const char* name;
  } cases[] = {{1, "release_pack"}, {29, "plarium_points"},    {33, "soul_summon_tokens"}, {34, "34"}, {0, "0"},
               {-2, "-2"},          {4294967297, "4294967297"}};
  for (const auto& c : cases) EXPECT_EQ(offer_kind_name(c.kind), c.name) << c.kind;
}

// Python's decimal module rounds the same scaled doubles halves away from
// zero (ROUND_HALF_UP on the exact value), and its datetime names the days.
TEST(Oracle, RoundingAndDaysAgreeWithPython) {
  QZ_REQUIRE_TOOLS("python3");
  std::vector<double> values = {0.125, 0.135, 1.005, 2.675,     -0.125,  -2.675,  0.49999999999999994, 1.5,       2.5,
                                -0.5,  0.045, 7.97,  1234.5678, 0.00005, 0.00015, 1e15 + 0.5,          123456.785};
  std::vector<std::int64_t> times = {0,         -1,        86399,      86400,      -86400,      -86401,
                                     951782400, 951868799, 4102444800, 1714521600, -2208988800, 253402300799};
  std::ostringstream input;
  input.precision(17);
  for (double v : values) input << v << "\n";
  input << "--\n";
  for (auto t : times) input << t << "\n";
  const char* script = R"(
import sys, datetime
from decimal import Decimal, ROUND_HALF_UP
vals, _, times = sys.stdin.read().partition('--\n')
for v in vals.split():
    x = float(v)
    for places in (0, 2, 4):
        scaled = x * (10 ** places)
        whole = Decimal(scaled).quantize(Decimal(1), rounding=ROUND_HALF_UP)
        print(repr(float(whole) / (10 ** places)))
for t in times.split():
    d = datetime.date(1970, 1, 1) + datetime.timedelta(days=int(t) // 86400)
    print(d.isoformat())
)";
  auto result = test::run_process({"python3", "-c", script}, input.str());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream out(result.out);
  std::string line;
  for (double v : values) {
    for (int places : {0, 2, 4}) {
      ASSERT_TRUE(std::getline(out, line));
      EXPECT_EQ(round_places(v, places), std::stod(line)) << v << " to " << places;
    }
  }
  for (auto t : times) {
    ASSERT_TRUE(std::getline(out, line));
    EXPECT_EQ(format_day_secs(t), line) << t;
  }
}

TEST(IdKeys, SignsDigitsAndRange) {
  struct Case {
    const char* key;
    std::optional<std::int64_t> id;
  } cases[] = {
      {"12", 12},
      {"+12", 12},
      {"-3", -3},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"1a", std::nullopt},
      {" 1", std::nullopt},
      {"+-1", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_id_key(c.key), c.id) << c.key;
}

TEST(FormatDay, Edges) {
  EXPECT_EQ(format_day_secs(0), "1970-01-01");
  EXPECT_EQ(format_day_secs(-1), "1969-12-31");
  EXPECT_EQ(format_day_secs(951782400), "2000-02-29");
}

}  // namespace
}  // namespace qz::app::offers

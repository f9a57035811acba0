// The offers probe's rules that need no game: the store platform table, the
// tick conversion at its edges, the step search's tie rule and the test for
// a prize with contents.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/json.h"
#include "reader/layout/section.h"
#include "reader/offers/fields.h"
#include "reader/offers/payments.h"
#include "reader/offers/steps.h"

namespace qz::reader {
namespace {

using core::Json;

TEST(OffersRules, PlatformTableNamesKnownIdsAndSignedOthers) {
  struct Case {
    std::int32_t id;
    const char* platform;
    const char* device;
  };
  const Case cases[] = {
      {0, "unknown", "other"},
      {1, "web", "web"},
      {2, "ios", "mobile"},
      {3, "android", "mobile"},
      {4, "amazon", "mobile"},
      {5, "desktop", "pc"},
      {6, "webgl", "web"},
      {7, "fb_gameroom", "web"},
      {8, "ok_app", "web"},
      {9, "windows", "pc"},
      {10, "mac", "pc"},
      {11, "linux", "pc"},
      {12, "p12", "other"},
      {21, "p21", "other"},
      {22, "ms_store", "pc"},
      {23, "fb_cloud", "web"},
      {24, "epic_store", "pc"},
      {25, "steam", "pc"},
      {26, "independent_apk", "mobile"},
      {27, "samsung_store", "mobile"},
      {28, "aptoide", "mobile"},
      {29, "p29", "other"},
      {42, "p42", "other"},
      {66, "p66", "other"},
      {67, "web_store", "web"},
      {68, "p68", "other"},
      {-1, "p-1", "other"},
      {-3, "p-3", "other"},
      {std::numeric_limits<std::int32_t>::min(), "p-2147483648", "other"},
      {std::numeric_limits<std::int32_t>::max(), "p2147483647", "other"},
  };
  for (const Case& c : cases) {
    auto [platform, device] = payment_platform_name(c.id);
    EXPECT_EQ(platform, c.platform) << c.id;
    EXPECT_EQ(device, c.device) << c.id;
  }
}

TEST(OffersRules, TicksToUnixSecondsAtTheEdges) {
  const DateTimeLayout dt = load_layout_sections()[0].runtime.datetime;
  ASSERT_EQ(dt.ticks_mask, 4611686018427387903ull);
  ASSERT_EQ(dt.unix_epoch_ticks, 621355968000000000ull);
  const std::uint64_t epoch = dt.unix_epoch_ticks;
  const std::uint64_t kind_bits = 3ull << 62;
  struct Case {
    std::uint64_t raw;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {0, std::nullopt},          // no time
      {kind_bits, std::nullopt},  // only the kind bits: masked to 0
      {epoch, 0},                 //
      {epoch + 10'000'000ull * 1700000000, 1700000000},
      {epoch + 9'999'999, 0},                      // 0.9999999 s cut to 0
      {epoch + 10'000'000ull * 5 + 9'999'999, 5},  //
      {epoch - 1, 0},                              // truncated toward zero, not floored
      {epoch - 10'000'000, -1},                    //
      {1, -62135596799},                           // the first tick of year 1
      {epoch | (1ull << 62), 0},                   // a UTC kind is masked off
      {dt.ticks_mask, static_cast<std::int64_t>((dt.ticks_mask - epoch) / 10'000'000)},
      {~0ull, static_cast<std::int64_t>((dt.ticks_mask - epoch) / 10'000'000)},
  };
  for (const Case& c : cases) EXPECT_EQ(ticks_to_unix(c.raw, dt), c.want) << c.raw;
}

TEST(OffersRules, StepCandidateTieRules) {
  struct Case {
    std::optional<StepCandidate> best;
    StepCandidate candidate;
    bool replaces;
  };
  const Case cases[] = {
      {std::nullopt, {0, 1}, true},          // the first candidate is taken
      {StepCandidate{1, 3}, {2, 2}, true},   // higher priority wins over more steps
      {StepCandidate{2, 2}, {1, 3}, false},  // lower priority never wins
      {StepCandidate{1, 2}, {1, 3}, true},   // equal priority: more steps win
      {StepCandidate{1, 3}, {1, 3}, false},  // equal on both: the one found first stays
      {StepCandidate{0, 120}, {1, 1}, true}, {StepCandidate{2, 1}, {2, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(candidate_replaces(c.best, c.candidate), c.replaces)
        << (c.best ? c.best->priority : -1) << "/" << c.candidate.priority << " " << c.candidate.steps;
  }
}

TEST(OffersRules, PrizeContents) {
  const Json empty_part = Json::parse(R"({"resources":{},"items":{},"hero_parts":{},"heroes":[]})");
  struct Case {
    Json prize;
    bool contents;
  };
  const Case cases[] = {
      {nullptr, false},
      {Json::object(), false},
      {Json{{"primary", nullptr}, {"secondary", nullptr}}, false},
      {Json{{"primary", empty_part}, {"secondary", nullptr}}, false},
      {Json{{"primary", nullptr}, {"secondary", Json::parse(R"({"resources":{"4":2.0}})")}}, true},
      {Json{{"primary", Json::parse(R"({"heroes":[{"type":1,"count":1}]})")}, {"secondary", nullptr}}, true},
      {Json{{"primary", Json::parse(R"({"artifacts":2})")}}, true},
      {Json::parse(R"({"relics":0,"title":"x","flag":true,"none":null})"), false},
      {Json::parse(R"({"n":-1})"), true},
      {Json{{"n", std::nan("")}}, true},  // NaN counts as other than 0
      {Json::parse(R"({"n":0.0})"), false},
      // "primary" decides even when other members would count.
      {Json{{"primary", empty_part}, {"steps", Json::array({1})}}, false},
  };
  int i = 0;
  for (const Case& c : cases) EXPECT_EQ(prize_has_contents(c.prize), c.contents) << i++ << " " << c.prize.dump();
}

TEST(OffersRules, ShortClassNames) {
  EXPECT_EQ(short_class_name("Client.Model.X.UserOfferData"), "UserOfferData");
  EXPECT_EQ(short_class_name("NoPeriod"), "NoPeriod");
  EXPECT_EQ(short_class_name("System.Collections.Generic.List`1"), "List`1");
  EXPECT_TRUE(is_generic_list_name("List`1"));
  EXPECT_FALSE(is_generic_list_name("List"));
  EXPECT_FALSE(is_generic_list_name("LinkedList`1"));
  EXPECT_TRUE(is_dictionary_name("Dictionary`2"));
  EXPECT_FALSE(is_dictionary_name("SortedDictionary`2"));
}

}  // namespace
}  // namespace qz::reader

#include "src/offers/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "tests/offers/test_values.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::offers {
namespace {

using test_values::DEFAULTS;

namespace fs = std::filesystem;
using core::Json;

struct Emitted {
  std::vector<std::pair<std::string, Json>> events;
  EmitEvent sink() {
    return [this](std::string_view event, const Json& payload) { events.emplace_back(std::string(event), payload); };
  }
};

TEST(OffersSettings, DefaultsAndTheFirstSet) {
  test::TempDir dir;
  fs::path folder = dir.path() / "offers";
  EXPECT_EQ(core::write_compact(offers_settings_json(load_offers_settings(folder))), DEFAULTS);
  EXPECT_EQ(load_offers_settings(std::nullopt), default_offers_settings());
  EXPECT_FALSE(fs::exists(folder));

  // An empty patch writes the current settings (creating the folder) and announces them.
  Emitted emitted;
  auto answer = offers_settings_set(folder, Json::object(), 1000, emitted.sink());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(core::write_compact(*answer), DEFAULTS);
  EXPECT_EQ(test::read_file(folder / "settings.json"), DEFAULTS);
  ASSERT_EQ(emitted.events.size(), 1u);
  EXPECT_EQ(emitted.events[0].first, "offers-settings");
  EXPECT_EQ(emitted.events[0].second, *answer);
}

TEST(OffersSettings, ConsentIsStampedOnlyWhenItChanges) {
  test::TempDir dir;
  Emitted emitted;
  auto first = offers_settings_set(dir.path(), Json{{"consent", true}}, 5000, emitted.sink());
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["consent_t"], 5000);
  auto again = offers_settings_set(dir.path(), Json{{"consent", true}, {"mode", "ok"}}, 9000, emitted.sink());
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["consent_t"], 5000);
  EXPECT_EQ((*again)["mode"], "ok");
  auto off = offers_settings_set(dir.path(), Json{{"consent", false}}, 12000, emitted.sink());
  EXPECT_EQ((*off)["consent_t"], 12000);
  EXPECT_EQ(load_offers_settings(dir.path()).consent_t, 12000u);
  EXPECT_EQ(emitted.events.size(), 3u);
}

TEST(OffersSettings, RefusedPatchesChangeNothing) {
  struct Case {
    const char* patch;
    const char* error;
  } cases[] = {
      {R"({"consent_t": 5})", "unknown setting consent_t"},
      {R"({"mode": "MID"})", "bad value for mode"},
      {R"({"cards": 1})", "bad value for cards"},
      {R"({"currency": null})", "bad value for currency"},
      {R"({"scale": "calc", "ingame": "yes"})", "bad value for ingame"},
      {R"({"ingame": true, "foo": 1})", "unknown setting foo"},
      {R"([])", "patch must be an object"},
      {R"(null)", "patch must be an object"},
  };
  test::TempDir dir;
  Emitted emitted;
  ASSERT_TRUE(offers_settings_set(dir.path(), Json{{"currency", "rub"}}, 1, emitted.sink()));
  std::string before = test::read_file(dir.path() / "settings.json");
  for (const auto& c : cases) {
    auto answer = offers_settings_set(dir.path(), Json::parse(c.patch), 2, emitted.sink());
    ASSERT_FALSE(answer) << c.patch;
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(test::read_file(dir.path() / "settings.json"), before) << c.patch;
  }
  EXPECT_EQ(emitted.events.size(), 1u);
  EXPECT_EQ(offers_settings_set(std::unexpected(std::string("no LOCALAPPDATA")), Json::object(), 0, nullptr).error(),
            "no LOCALAPPDATA");
}

TEST(OffersSettings, ReadingTheFile) {
  // Texts outside their lists are read as they stand and kept by later patches.
  auto odd = parse_offers_settings(R"({"mode":"turbo","cards":false,"later":[1],"consent_t":77})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->mode, "turbo");
  EXPECT_FALSE(odd->cards);
  EXPECT_EQ(odd->consent_t, 77u);
  EXPECT_EQ(odd->currency, "both");

  for (const char* damaged : {R"({"cards":"yes"})", R"({"mode":1})", R"({"consent_t":1.5})", R"({"consent_t":-1})",
                              R"({"cards":true,"cards":false})", R"([])", "not json"}) {
    EXPECT_FALSE(parse_offers_settings(damaged)) << damaged;
  }

  test::TempDir dir;
  ASSERT_TRUE(test::write_file(dir.path() / "settings.json", R"({"mode":"turbo","ingame":true})"));
  auto kept = offers_settings_set(dir.path(), Json{{"scale", "base"}}, 0, nullptr);
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["mode"], "turbo");
  EXPECT_EQ((*kept)["ingame"], true);
  EXPECT_EQ((*kept)["scale"], "base");
}

TEST(OffersSettings, ADamagedFileReadsAsDefaultsAndIsSetAsideBeforeTheNextWrite) {
  test::TempDir dir;
  ASSERT_TRUE(test::write_file(dir.path() / "settings.json", R"({"cards":"yes","mode":"ok"})"));
  EXPECT_EQ(load_offers_settings(dir.path()), default_offers_settings());
  auto answer = offers_settings_set(dir.path(), Json{{"ingame", true}}, 0, nullptr);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["mode"], "mid");
  EXPECT_EQ(test::read_file(dir.path() / "settings.json.bad"), R"({"cards":"yes","mode":"ok"})");
  EXPECT_TRUE(load_offers_settings(dir.path()).ingame);
}

TEST(OffersSettings, AFailedWriteIsRefusedWithTheSystemText) {
  test::TempDir dir;
  // The offers folder's place is taken by a file.
  ASSERT_TRUE(test::write_file(dir.path() / "offers", "x"));
  Emitted emitted;
  auto answer = offers_settings_set(dir.path() / "offers", Json::object(), 0, emitted.sink());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Not a directory");
  EXPECT_TRUE(emitted.events.empty());
}

}  // namespace
}  // namespace qz::app::offers

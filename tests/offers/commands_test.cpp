#include "src/offers/commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/json.h"
#include "tests/offers/test_values.h"
#include "tests/support/bridge.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::offers {
namespace {

using test_values::DEFAULTS;

using namespace qz::test;
using shell::Json;

struct OffersBridge {
  explicit OffersBridge(std::optional<std::filesystem::path> root) {
    core::Folders folders;
    folders.local = std::move(root);
    register_offers_commands(*bridge.table,
                             {folders, events, [] { return std::uint64_t{1714521600000}; }, nullptr, {}});
    bridge.open();
  }
  shell::RecordedEvents events;
  TableBridge bridge;
};

TEST(OffersSettingsCommands, ReadPatchAndAnnounce) {
  TempDir dir;
  OffersBridge b(dir.path());
  EXPECT_EQ(b.bridge.ask("offers_settings_get"), ok(DEFAULTS));

  auto answer = b.bridge.ask("offers_settings_set", args_of(R"({"patch":{"consent":true,"mode":"ok"}})"));
  const char* changed =
      R"({"consent":true,"consent_t":1714521600000,"currency":"both","scale":"both","mode":"ok","auto_open":true,)"
      R"("ingame":false,"cards":true})";
  EXPECT_EQ(answer, ok(changed));
  EXPECT_EQ(read_file(dir.path() / "offers" / "settings.json"), changed);
  EXPECT_EQ(b.bridge.ask("offers_settings_get"), ok(changed));
  auto recorded = b.events.take();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].event, "offers-settings");
  EXPECT_TRUE(recorded[0].label.empty());  // every window
  EXPECT_EQ(core::write_compact(recorded[0].payload), changed);
}

TEST(OffersSettingsCommands, Refusals) {
  TempDir dir;
  OffersBridge b(dir.path());
  EXPECT_EQ(b.bridge.ask("offers_settings_set", args_of(R"({"patch":{"mode":"MID"}})")), err("bad value for mode"));
  EXPECT_EQ(b.bridge.ask("offers_settings_set", args_of(R"({"patch":null})")), err("patch must be an object"));
  EXPECT_EQ(b.bridge.ask("offers_settings_set", args_of("{}")),
            err("command offers_settings_set missing required key patch"));
  EXPECT_TRUE(b.events.take().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "offers"));

  OffersBridge rootless(std::nullopt);
  EXPECT_EQ(rootless.bridge.ask("offers_settings_get"), ok(DEFAULTS));
  EXPECT_EQ(rootless.bridge.ask("offers_settings_set", args_of(R"({"patch":{}})")), err("no LOCALAPPDATA"));
}

}  // namespace
}  // namespace qz::app::offers

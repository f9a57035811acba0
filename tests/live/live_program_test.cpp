// The live loop in the real program on a virtual X display, reading the fake
// game: the first full read reaches the main window's page as "box-updated",
// then the game spends a key and gains a hero, and the page receives the
// change.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/fakegame/accounts/account_model.h"
#include "tests/fakegame/fake_game.h"
#include "tests/support/gui_harness.h"

namespace qz::test {
namespace {

const std::string PROBE = std::string(QZ_BIN_DIR) + "/quorvane-probe";
const std::string BUILD = "a0a46287a6a8";  // a build the program has layouts for

std::uint64_t heap_offset(const Json& ref) {
  const std::string text = ref.get<std::string>();  // "heap+0x..."
  return std::stoull(text.substr(std::string("heap+").size()), nullptr, 16);
}

const Json* item_at(const Json& scenario, std::uint64_t offset) {
  for (const Json& item : scenario["items"]) {
    if (item.contains("object") && item["at"].is_string() && heap_offset(item["at"]) == offset) return &item;
  }
  return nullptr;
}

// Where the game keeps what the test changes, as offsets into the heap block.
struct Places {
  std::uint64_t hero_count = 0;  // the i32 count of UserHeroData.HeroById
  std::uint64_t cb_keys = 0;     // the f64 amount of resource 300 in the account's resources
  std::uint64_t wrapper = 0;     // the account's root object, laid out without its class
};

// Finds the places in the scenario, hides its last hero from the hero
// dictionary and logs the account out (its root object has no class yet).
std::optional<Places> prepare(Json& scenario) {
  Places p;
  std::uint64_t user = 0;
  for (const Json& item : scenario["items"]) {
    if (item.contains("object") && item["object"].value("class", "") == "C_User") user = heap_offset(item["at"]);
  }
  for (Json& item : scenario["items"]) {
    if (!item.contains("object")) continue;
    Json& object = item["object"];
    if (object.value("class", "") == "C_UserWrapper" && p.wrapper == 0) {
      for (const Json& f : object["fields"]) {
        if (f.contains("u64") && f["u64"].is_string() && heap_offset(f["u64"]) == user) {
          p.wrapper = heap_offset(item["at"]);
          object.erase("class");
          break;
        }
      }
    }
    if (object.value("class", "") == "C_HeroData") {
      const std::uint64_t dict = heap_offset(object["fields"][0]["u64"]);
      const Json* d = item_at(scenario, dict);
      if (d == nullptr) return std::nullopt;
      p.hero_count = dict + 32;
      for (Json& f : const_cast<Json&>(*d)["object"]["fields"]) {
        if (f["at"] == 32) f["i32"] = f["i32"].get<int>() - 1;
      }
    }
    const Json& fields = object["fields"];
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
      if (fields[i].value("i32", 0) == 300 && fields[i + 1].contains("f64") &&
          fields[i + 1]["at"].get<std::uint64_t>() == fields[i]["at"].get<std::uint64_t>() + 8) {
        p.cb_keys = heap_offset(item["at"]) + fields[i + 1]["at"].get<std::uint64_t>();
      }
    }
  }
  if (p.hero_count == 0 || p.cb_keys == 0 || p.wrapper == 0) return std::nullopt;
  return p;
}

// The box-updated reports of the main window's page so far.
std::vector<Json> box_updates(const std::filesystem::path& file) {
  std::vector<Json> out;
  for (const Json& r : reports(file)) {
    if (r.value("key", "") == "main:box_updated") out.push_back(r["value"]);
  }
  return out;
}

TEST(LiveProgram, TheMainPageReceivesTheBoxAndItsChanges) {
  auto display = VirtualDisplay::start();
  if (!display) GTEST_SKIP() << "Xvfb could not start";
  Sandbox box;

  AccountData account = generate_account(6, 8, 2, 7);
  account.resources = std::vector<std::pair<std::int32_t, double>>{{1, 130}, {2, 5'000'000}, {3, 900}, {300, 2}};
  Json scenario = account_scenario(account);
  auto places = prepare(scenario);
  ASSERT_TRUE(places);
  TempFolder folder;
  folder.write("GameAssembly.dll", "stand-in GameAssembly.dll of the live program test\n");
  auto game = FakeGame::start(folder.path(), scenario);
  ASSERT_TRUE(game) << game.error();

  std::vector<std::string> env = box.env(*display);
  env.push_back("QZ_PROBE_GAME_PID=" + std::to_string(game->pid()));
  env.push_back("QZ_PROBE_GAME_BUILD=" + BUILD);
  pid_t program = spawn({PROBE}, env, box.root / "program.log");
  auto log = [&] {
    std::ifstream in(box.root / "program.log");
    std::string text(std::istreambuf_iterator<char>(in), {});
    for (const Json& r : reports(box.reports)) text += "\n" + r.dump();
    return text;
  };

  // Nothing to read until the player logs in, which happens once the page listens.
  ASSERT_TRUE(wait_report(box.reports, "main:loaded")) << log();
  EXPECT_TRUE(box_updates(box.reports).empty());
  const std::uint64_t heap = game->block_base("heap");
  ASSERT_TRUE(game->write_value(heap + places->wrapper, game->label("C_UserWrapper")));

  // The next tick finds no box: a full read, announced as the first.
  ASSERT_TRUE(eventually([&] { return !box_updates(box.reports).empty(); }, 120s)) << log();
  const Json first = box_updates(box.reports).front();
  EXPECT_EQ(first["live"], (Json{{"first", true}}));
  EXPECT_EQ(first["heroes"], 5);
  EXPECT_EQ(first["artifacts"], 8);
  EXPECT_EQ(first["resources"]["cb_keys"], 2);
  EXPECT_EQ(first["game_version"], "11.95.0");

  // The player spends a clan boss key and a sixth hero arrives.
  ASSERT_TRUE(game->write_value(heap + places->cb_keys, 1.0));
  ASSERT_TRUE(game->write_value<std::int32_t>(heap + places->hero_count, 7));  // six heroes and the free slot

  ASSERT_TRUE(eventually([&] { return box_updates(box.reports).size() >= 2; }, 120s)) << log();
  const Json changed = box_updates(box.reports)[1];
  EXPECT_EQ(changed["live"], (Json{{"heroes", 1}}));
  EXPECT_EQ(changed["heroes"], 6);
  EXPECT_EQ(changed["resources"]["cb_keys"], 1);
  EXPECT_EQ(changed["account"], first["account"]);
  EXPECT_GT(changed["t"].get<std::uint64_t>(), first["t"].get<std::uint64_t>());
  // Both windows hear it.
  EXPECT_TRUE(eventually(
      [&] {
        for (const Json& r : reports(box.reports))
          if (r.value("key", "") == "overlay:box_updated" && r["value"]["heroes"] == 6) return true;
        return false;
      },
      10s));

  // The reader's session was opened once and logged.
  std::ifstream reader_log(box.data / "app.quorvane.zeveru" / "logs" / "reader.log");
  std::string line;
  ASSERT_TRUE(std::getline(reader_log, line)) << log();
  EXPECT_NE(line.find(" session open: game 11.95.0, build " + BUILD + ", "), std::string::npos) << line;
  stop(program);
}

}  // namespace
}  // namespace qz::test

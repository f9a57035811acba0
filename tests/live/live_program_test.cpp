// The live loop in the real program on a virtual X display, reading the fake
// game: the first full read reaches the main window's page as "box-updated",
// then the game spends a key and gains a hero, and the page receives the
// change. On an account with clan rewards, a chest the player opens between
// two polls reaches the drop store, and a damaged store found at start is set
// aside rather than written over.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/fakegame/accounts/account_model.h"
#include "tests/fakegame/fake_game.h"
#include "tests/reader/counters_graph.h"
#include "tests/support/files.h"
#include "tests/support/gui_harness.h"
#include "tests/support/require_tools.h"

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

// The program started on the virtual display, reading the fake game `game_pid`
// as a build it has layouts for; its output goes to program.log in the sandbox.
pid_t start_program(const Sandbox& box, const VirtualDisplay& display, std::uint32_t game_pid) {
  std::vector<std::string> env = box.env(display);
  env.push_back("QZ_PROBE_GAME_PID=" + std::to_string(game_pid));
  env.push_back("QZ_PROBE_GAME_BUILD=" + BUILD);
  // The overlay's page hears the account too, with no game window to lie over.
  env.push_back("QZ_PROBE_OVERLAY_AT_START=1");
  return spawn({PROBE}, env, box.root / "program.log");
}

// What the program has written to program.log so far.
std::string program_output(const Sandbox& box) {
  std::ifstream in(box.root / "program.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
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
  QZ_REQUIRE_TOOLS("Xvfb");
  auto display = VirtualDisplay::start();
  if (!display) QZ_CANNOT_RUN("Xvfb could not start");
  Sandbox box;

  AccountData account = generate_account(6, 8, 2, 7);
  account.resources = std::vector<std::pair<std::int32_t, double>>{{1, 130}, {2, 5'000'000}, {3, 900}, {300, 2}};
  Json scenario = account_scenario(account);
  auto places = prepare(scenario);
  ASSERT_TRUE(places);
  TempDir folder;
  folder.write("GameAssembly.dll", "stand-in GameAssembly.dll of the live program test\n");
  auto game = FakeGame::start(folder.path(), scenario);
  ASSERT_TRUE(game) << game.error();

  pid_t program = start_program(box, *display, game->pid());
  auto log = [&] {
    std::string text = program_output(box);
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

  // The overlay's page (loaded after the main page's first frame, in a web
  // process of its own, which a busy machine can start late) listens before
  // the change comes: an announcement is not kept for a page still loading.
  ASSERT_TRUE(wait_report(box.reports, "overlay:loaded")) << log();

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
      120s))
      << log();

  // The reader's session was opened once and logged.
  std::ifstream reader_log(box.data / "app.quorvane.zeveru" / "logs" / "reader.log");
  std::string line;
  ASSERT_TRUE(std::getline(reader_log, line)) << log();
  EXPECT_NE(line.find(" session open: game 11.95.0, build " + BUILD + ", "), std::string::npos) << line;
  stop(program);
}

// The drop store file as JSON, or none while it is missing or not whole.
std::optional<Json> store_at(const std::filesystem::path& file) {
  if (!std::filesystem::exists(file)) return std::nullopt;
  auto parsed = core::parse_json(read_file(file));
  if (!parsed) return std::nullopt;
  return *parsed;
}

TEST(LiveProgram, AChestOpenedBetweenTwoPollsReachesTheDropStoreAndADamagedStoreIsSetAside) {
  QZ_REQUIRE_TOOLS("Xvfb");
  auto display = VirtualDisplay::start();
  if (!display) QZ_CANNOT_RUN("Xvfb could not start");
  Sandbox box;

  // An account with clan rewards: one hydra claim (difficulty 2, marker 17)
  // and a clan boss claim, with the loot counters beside them.
  CountersGraph g;
  FullAccountLabels labels = full_account(g);
  const Json expected = read_json_file(std::string(QZ_SOURCE_DIR) + "/tests/reader/data/full_account_counters.json");
  const std::string key = expected["account"]["id_hash"].get<std::string>().substr(0, 16);
  Json scenario = g.scenario();
  scenario["steps"] = Json::array({hydra_chest_step(labels, 18, 3)});
  TempDir folder;
  auto game = start_counters_game(folder, scenario);
  ASSERT_TRUE(game) << game.error();

  // A store cut off in the middle of a write by some earlier trouble.
  const std::filesystem::path drops = box.data / "app.quorvane.zeveru" / "drops";
  const std::filesystem::path store = drops / (key + ".json");
  const std::string damaged = R"({"v":1,"t0":1700000000000,"level":61,"last":{"t":17000)";
  ASSERT_TRUE(write_file(store, damaged));

  pid_t program = start_program(box, *display, game->pid());
  auto log = [&] {
    return program_output(box) + "\nstore: " + read_file(store) +
           "\nzeveru.log: " + read_file(box.data / "app.quorvane.zeveru" / "logs" / "zeveru.log");
  };

  // The first poll sets the damaged file aside, byte for byte, and starts a
  // fresh store from the claims the game shows now: no chest yet.
  ASSERT_TRUE(eventually([&] { return store_at(store).has_value(); }, 120s)) << log();
  EXPECT_EQ(read_file(drops / (key + ".json.bad")), damaged);
  Json fresh = *store_at(store);
  EXPECT_EQ(fresh["events"], Json::array());
  EXPECT_EQ(fresh["level"], 61);
  EXPECT_EQ(fresh["last"]["claims"], (Json{{"clan_boss:nightmare", 321}, {"hydra:brutal", 17}}));
  EXPECT_EQ(fresh["last"]["gear"], 40123);

  // The player opens a hydra chest: the claim marker moves and three
  // artifacts arrive with it.
  ASSERT_TRUE(game->step()) << log();

  // Recorded with its contents: the chest and the artifacts show in one poll.
  ASSERT_TRUE(eventually(
      [&] {
        auto now = store_at(store);
        return now && (*now)["events"].size() == 1 && (*now)["events"][0]["loot"] == Json{{"gear", 3}};
      },
      120s))
      << log();
  Json recorded = *store_at(store);
  const Json& event = recorded["events"][0];
  EXPECT_EQ(event["chests"], Json::parse(R"([{"boss":"hydra","diff":"brutal","rev":18}])"));
  EXPECT_EQ(event["seen"], true);
  EXPECT_FALSE(event.contains("via"));
  EXPECT_EQ(recorded["last"]["claims"]["hydra:brutal"], 18);
  EXPECT_EQ(recorded["ids"].back(), "hydra:brutal:18");
  EXPECT_EQ(recorded["t0"], fresh["t0"]);
  // The damaged bytes are still there for the user.
  EXPECT_EQ(read_file(drops / (key + ".json.bad")), damaged);
  stop(program);
}

}  // namespace
}  // namespace qz::test

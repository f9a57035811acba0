// drops_get's answers over one folder of stores, asked in every way the pages
// ask, against answers recorded once over the same files: a change in how the
// view reads the folder must not change a single answer. The folder is asked
// again after files were replaced, damaged and removed, so an answer that
// comes from an earlier look at a file shows here.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "core/json.h"
#include "src/drops/view.h"
#include "tests/support/temp_dir.h"

namespace qz::app::drops {
namespace {

namespace answers_fixture {

using core::Json;
namespace fs = std::filesystem;

constexpr std::uint64_t START = 1'790'000'000'000;  // 2026-09 UTC
constexpr std::uint64_t HOUR = 3'600'000;

// A store of `events` chest events, every one different from its neighbours:
// bosses, difficulties, loot and flags follow the event's number and `salt`.
Store store_of(int events, int salt, std::optional<std::int64_t> level, bool watching) {
  static const char* bosses[] = {"clan_boss", "hydra", "chimera"};
  static const char* diffs[] = {"ultra", "nightmare", "brutal", "hard", "normal"};
  static const char* keys[] = {"i1002", "gear", "slv", "p101", "h6740", "i1003", "c3", "x77"};
  Store s;
  s.v = 1;
  s.t0 = START + static_cast<std::uint64_t>(salt) * HOUR;
  s.level = level;
  for (int i = 0; i < events; ++i) {
    Event e;
    e.t = s.t0 + static_cast<std::uint64_t>(i) * (7 + salt % 5) * HOUR;
    const int chests = 1 + (i + salt) % 3;
    for (int c = 0; c < chests; ++c) {
      Chest chest{.boss = bosses[(i * 3 + c + salt) % 3],
                  .diff = diffs[(i + c * 2 + salt) % 5],
                  .rev = 100 + i,
                  .rank = std::nullopt};
      if ((i + c) % 4 == 0) chest.rank = static_cast<std::uint8_t>(1 + i % 4);
      e.chests.push_back(chest);
    }
    e.seen = (i + salt) % 6 != 0;
    if (e.seen)
      for (int k = 0; k < 1 + i % 4; ++k) e.loot[keys[(i * 5 + k + salt) % 8]] = 1 + (i * 13 + k) % 50;
    if (i % 3 == 1) e.via = "routine";
    s.events.push_back(std::move(e));
  }
  if (watching) {
    Snap snap;
    snap.t = s.t0 + static_cast<std::uint64_t>(events) * 7 * HOUR;
    s.last = snap;
  }
  return s;
}

const std::string A = "00000000000a0001";
const std::string B = "00000000000b0002";
const std::string C_UPPER = "00000000000C0003";  // a stem in upper case
const std::string D = "00000000000d0004";        // a store without events
const std::string E = "00000000000e0005";        // a damaged file
const std::string F = "00000000000f0006";        // never written

struct Folder {
  test::TempDir dir;
  fs::path path = dir.path() / "drops";
  Drops drops{DropsEnv{.folder = [this] { return std::optional(path); }, .error_line = [](std::string_view) {}}};

  // A file's last-write time, set apart from the others by whole minutes so
  // the newest file is the same on every file system.
  void stamp(const std::string& key, int minute) {
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(path / (key + ".json"), base + std::chrono::minutes(minute));
  }
  void write(const std::string& key, const Store& s, int minute) {
    ASSERT_TRUE(write_drop_store_file(path, key, s));
    stamp(key, minute);
  }
  void write_raw(const std::string& key, const std::string& bytes, int minute) {
    std::ofstream(path / (key + ".json"), std::ios::binary | std::ios::trunc) << bytes;
    stamp(key, minute);
  }
  void hold(const std::string& key, Store s) {
    auto locked = drops.lock();
    locked->account = key;
    locked->store = std::move(s);
  }
  void release() {
    auto locked = drops.lock();
    locked->account.reset();
    locked->store.reset();
  }
};

struct Ask {
  const char* name;
  std::optional<std::string> ak;
};

// Every way of asking, in one table: no key, each file's key, a key without a
// file, keys of the wrong shape, the upper-case stem asked in either case.
const Ask ASKS[] = {
    {"no key", std::nullopt},
    {"A", A},
    {"B", B},
    {"C as its stem", C_UPPER},
    {"C in lower case", "00000000000c0003"},
    {"D, no events", D},
    {"E, damaged", E},
    {"F, no file", F},
    {"not a key", "../../x"},
    {"too short", "00000000000a000"},
};

Json ask_all(Folder& f, const std::string& stage) {
  Json out = Json::object();
  for (const Ask& a : ASKS) out[stage + ": " + a.name] = drops_get_task(f.drops, a.ak);
  return out;
}

Json answers_now() {
  Folder f;
  fs::create_directories(f.path);
  Json all = Json::object();
  // A folder with nothing in it.
  all.update(ask_all(f, "empty folder"));

  f.write(A, store_of(30, 1, 70, true), 1);
  f.write(B, store_of(16, 2, std::nullopt, false), 4);
  f.write(C_UPPER, store_of(8, 3, 12, false), 3);
  f.write(D, store_of(0, 4, 40, true), 2);
  f.write_raw(E, R"({"v":1,"t0":5,"level":9,"events":[{"t":1,"chests":[{"boss":"hydra"}]}]})", 5);
  std::ofstream(f.path / "pc.id") << "x";
  std::ofstream(f.path / (A + ".json.bak")) << "{}";
  all.update(ask_all(f, "files"));

  // The account being recorded, with unsaved events, stands in for its file.
  f.hold(B, store_of(19, 2, 30, true));
  all.update(ask_all(f, "B held"));
  f.hold(F, store_of(3, 6, 5, true));
  all.update(ask_all(f, "F held"));
  f.release();

  // The files change under the view: B rewritten with other events (and the
  // same last-write time), A damaged, C removed, D given events, E mended.
  f.write(B, store_of(17, 7, 31, false), 4);
  f.write_raw(A, R"({"v":1,)", 1);
  fs::remove(f.path / (C_UPPER + ".json"));
  f.write(D, store_of(9, 8, 40, true), 2);
  f.write(E, store_of(11, 9, 9, false), 5);
  all.update(ask_all(f, "changed"));

  // ... and once more, A written whole again.
  f.write(A, store_of(30, 10, 70, true), 6);
  all.update(ask_all(f, "A again"));
  return all;
}

fs::path recorded_path() { return fs::path(QZ_SOURCE_DIR) / "tests/drops/data/drops_get_answers.json"; }

TEST(DropsGetAnswers, EqualTheRecordedAnswersOverTheSameFiles) {
  std::ifstream in(recorded_path(), std::ios::binary);
  ASSERT_TRUE(in) << recorded_path();
  std::stringstream text;
  text << in.rdbuf();
  const Json recorded = Json::parse(text.str());
  const Json now = answers_now();
  ASSERT_EQ(now.size(), recorded.size());
  for (const auto& [name, answer] : recorded.items()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(now.contains(name));
    EXPECT_EQ(now.at(name), answer);
  }
}

}  // namespace answers_fixture
}  // namespace
}  // namespace qz::app::drops

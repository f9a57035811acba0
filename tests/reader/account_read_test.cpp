// The full account read against the fake game: a separate process that lays
// the account's object graph out in its own memory.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/digest.h"
#include "core/json.h"
#include "reader/account/account.h"
#include "reader/account/extract.h"
#include "reader/layout/layout.h"
#include "tests/fakegame/accounts/account_model.h"
#include "tests/fakegame/accounts/pinned_processes.h"
#include "tests/fakegame/accounts/small_account.h"
#include "tests/fakegame/fake_game.h"
#include "tests/reader/counters_graph.h"
#include "tests/support/files.h"

namespace qz::test {
namespace {

using reader::AccountReadOptions;

constexpr const char* SHIPPED_BUILD = "a0a46287a6a8";
constexpr std::string_view DLL_BYTES = "stand-in GameAssembly.dll of the account read tests\n";

std::string dll_build() { return core::sha256_hex(DLL_BYTES).substr(0, 12); }

// Progress texts in the order they arrived (the scans report from several threads).
struct ProgressLog {
  std::mutex mutex;
  std::vector<std::string> texts;
  reader::ProgressText callback() {
    return [this](std::string_view text) {
      std::lock_guard lock(mutex);
      texts.emplace_back(text);
    };
  }
  // Repeated texts folded into one.
  std::vector<std::string> stages() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& t : texts) {
      if (out.empty() || out.back() != t) out.push_back(t);
    }
    return out;
  }
};

// One fake game running an account, read through a process table of its own.
class Game {
 public:
  explicit Game(const AccountData& account, bool with_module = true) {
    folder_.write("GameAssembly.dll", DLL_BYTES);
    Json scenario = account_scenario(account);
    if (!with_module) scenario["blocks"].erase(2);
    auto started = FakeGame::start(folder_.path(), scenario);
    if (!started) {
      error_ = started.error();
      return;
    }
    game_.emplace(std::move(*started));
    processes_ = std::make_unique<PinnedProcesses>(game_->pid());
  }
  const std::string& error() const { return error_; }

  AccountReadOptions options(std::optional<std::string> as_build = SHIPPED_BUILD) {
    AccountReadOptions o;
    o.as_build = std::move(as_build);
    o.processes = processes_.get();
    return o;
  }
  PinnedProcesses& processes() { return *processes_; }
  FakeGame& fake() { return *game_; }
  // Kills the game at once and returns once it has ended (not reaped).
  void kill() {
    ::kill(static_cast<pid_t>(game_->pid()), SIGKILL);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(game_->pid()), &info, WEXITED | WNOWAIT);
  }

 private:
  TempDir folder_;
  std::optional<FakeGame> game_;
  std::unique_ptr<PinnedProcesses> processes_;
  std::string error_;
};

// The document without the members that change from read to read.
Json stable_part(Json doc) {
  doc["meta"].erase("extracted_at");
  doc["meta"].erase("timings");
  doc["meta"].erase("fingerprint");
  return doc;
}

TEST(AccountRead, SmallAccountGivesTheWrittenOutDocument) {
  Json expected = read_json_file(std::string(QZ_SOURCE_DIR) + "/tests/reader/data/small_account.json");
  // The test data and the model's rules agree, so the large account's
  // generated expectation is checked by the same rules.
  ASSERT_EQ(expected_account_document(small_account(), dll_build()), expected);

  Game game(small_account());
  ASSERT_EQ(game.error(), "");
  ProgressLog progress;
  const double before = core::now_seconds();
  auto doc = reader::extract_account(progress.callback(), game.options());
  ASSERT_TRUE(doc.has_value()) << doc.error();

  EXPECT_EQ(stable_part(*doc), expected);
  // Member order is part of the document.
  EXPECT_EQ(core::write_compact(stable_part(*doc)), core::write_compact(expected));
  EXPECT_EQ((*doc)["meta"]["fingerprint"], reader::account_fingerprint(expected));

  const Json& meta = (*doc)["meta"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : meta.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"game_version", "build", "app_version", "extracted_at", "source", "timings",
                                            "warnings", "fingerprint"}));
  ASSERT_TRUE(meta["extracted_at"].is_number_unsigned());
  EXPECT_GE(meta["extracted_at"].get<double>(), std::floor(before));
  EXPECT_LE(meta["extracted_at"].get<double>(), core::now_seconds());
  const Json& t = meta["timings"];
  EXPECT_EQ(t.size(), 3u);
  EXPECT_LE(t["class_s"].get<double>(), t["find_s"].get<double>());
  EXPECT_LE(t["find_s"].get<double>(), t["total_s"].get<double>());

  EXPECT_EQ(progress.stages(),
            (std::vector<std::string>{"Открываю игру (только чтение)…", "Ищу данные аккаунта…", "Нахожу героев и шмот…",
                                      "Читаю героев, вещи, реликвии…", "Готово"}));
  EXPECT_EQ(game.processes().opened(), 1);
  EXPECT_EQ(game.processes().open_now(), 0);
}

// A later read of the same game checks the classes where the last read found
// them instead of searching memory; a class no longer there is searched for.
TEST(AccountRead, ALaterReadChecksTheClassesTheLastReadFound) {
  reader::forget_account_classes();
  Game game(small_account());
  ASSERT_EQ(game.error(), "");
  const std::string search = "Ищу данные аккаунта…";
  auto read = [&](bool searches) -> std::expected<Json, std::string> {
    ProgressLog progress;
    auto doc = reader::extract_account(progress.callback(), game.options());
    const auto stages = progress.stages();
    EXPECT_EQ(std::find(stages.begin(), stages.end(), search) != stages.end(), searches);
    return doc;
  };
  auto first = read(true);
  ASSERT_TRUE(first.has_value()) << first.error();
  auto second = read(false);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(core::write_compact(stable_part(*second)), core::write_compact(stable_part(*first)));

  // The account's class spoiled: its self word no longer points to it. The
  // read searches, finds no such class and says so rather than trusting the
  // last read.
  const std::uint64_t self_at =
      game.fake().label("C_UserWrapper") + reader::load_layout_packs().front().runtime.class_.self;
  ASSERT_TRUE(game.fake().write_value<std::uint64_t>(self_at, 8));
  auto spoiled = read(true);
  ASSERT_FALSE(spoiled.has_value());
  EXPECT_NE(spoiled.error().find("UserWrapper"), std::string::npos) << spoiled.error();

  // Mended, it is searched for again, then checked.
  ASSERT_TRUE(game.fake().write_value<std::uint64_t>(self_at, game.fake().label("C_UserWrapper")));
  auto mended = read(true);
  ASSERT_TRUE(mended.has_value()) << mended.error();
  EXPECT_EQ(core::write_compact(stable_part(*mended)), core::write_compact(stable_part(*first)));
  EXPECT_TRUE(read(false).has_value());
}

TEST(AccountRead, ArtifactsComeFromTheStorageOnlyWhenOneStoragePointsAtTheAccount) {
  struct Case {
    const char* name;
    int storage_objects;
    std::size_t artifacts;
  };
  for (const Case c : {Case{"one storage object", 1, 4}, Case{"two storage objects", 2, 0}}) {
    SCOPED_TRACE(c.name);
    AccountData account = small_account();
    account.artifacts_in_storage = true;
    account.storage_objects = c.storage_objects;
    Game game(account);
    ASSERT_EQ(game.error(), "");
    auto doc = reader::extract_account({}, game.options());
    ASSERT_TRUE(doc.has_value()) << doc.error();
    EXPECT_EQ((*doc)["artifacts"].size(), c.artifacts);
    EXPECT_EQ(stable_part(*doc), expected_account_document(account, dll_build()));
    EXPECT_EQ(game.processes().open_now(), 0);
  }
}

TEST(AccountRead, WarningsOfSuspiciousData) {
  AccountData account = small_account();
  account.mercy = {{3, 4, 17}, {6, 5, 2}};
  Game game(account);
  ASSERT_EQ(game.error(), "");
  auto doc = reader::extract_account({}, game.options());
  ASSERT_TRUE(doc.has_value()) << doc.error();
  EXPECT_EQ((*doc)["meta"]["warnings"], Json::array({"1 equipped artifact ids are not in the artifact list",
                                                     "hero key 17 != id 18", "hero key 2 != id 18"}));
  EXPECT_EQ((*doc)["account"]["mercy"], Json({{"ancient:4", 17}, {"void:5", 2}}));
}

TEST(AccountRead, FingerprintFollowsTheAccountNotTheRead) {
  Game game(small_account());
  ASSERT_EQ(game.error(), "");
  auto first = reader::extract_account({}, game.options());
  auto second = reader::extract_account({}, game.options());
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(stable_part(*first), stable_part(*second));
  EXPECT_EQ((*first)["meta"]["fingerprint"], (*second)["meta"]["fingerprint"]);
  EXPECT_EQ(game.processes().opened(), 2);
  EXPECT_EQ(game.processes().open_now(), 0);

  AccountData changed = small_account();
  changed.artifacts[1].level += 1;
  Game other(changed);
  ASSERT_EQ(other.error(), "");
  auto third = reader::extract_account({}, other.options());
  ASSERT_TRUE(third.has_value()) << third.error();
  EXPECT_NE((*third)["meta"]["fingerprint"], (*first)["meta"]["fingerprint"]);
}

// The most memory the process has held so far, in bytes.
std::int64_t peak_resident() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

// Garbage that multiplies: one artifact referenced 200,000 times would make a
// document of some 12 million values. The read stops at the document's
// budget with its text, having held little memory.
TEST(AccountRead, ManySharedReferencesStopAtTheBudget) {
  AccountData account = small_account();
  account.shared_artifact_refs = 200'000;
  Game game(account);
  ASSERT_EQ(game.error(), "");
  AccountReadOptions options = game.options();
  options.max_values = 100'000;
  const std::int64_t before = peak_resident();
  auto doc = reader::read_account_document({}, options);
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(reader::format_reader_error(doc.error()), "document too large: more than 100000 values or 134217728 bytes");
  EXPECT_LT(peak_resident() - before, 256ll * 1024 * 1024);
  EXPECT_EQ(game.processes().open_now(), 0);
}

// Garbage that claims a list of ten million artifacts, all readable (every
// one the same object): the read holds no more than its memory budget, the
// list and the document together, and fails with the budget's text.
TEST(AccountRead, AListClaimingTenMillionItemsStopsAtTheMemoryBudget) {
  AccountData account = small_account();
  account.claimed_artifact_refs = 10'000'000;
  Game game(account);
  ASSERT_EQ(game.error(), "");
  struct Case {
    std::uint64_t budget;
    const char* stops;
  };
  // Below the list's own size it stops before the list is copied; above it,
  // once the document has taken the rest.
  for (const Case c : {Case{64ull << 20, "at the list"}, Case{256ull << 20, "in the document"}}) {
    SCOPED_TRACE(c.stops);
    AccountReadOptions options = game.options();
    options.max_read_bytes = c.budget;
    const std::int64_t before = peak_resident();
    auto doc = reader::read_account_document({}, options);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(
        reader::format_reader_error(doc.error()),
        "read too large: it needs more than " + std::to_string(c.budget >> 20) + " MiB of memory (document and work)");
    // The budget counts the values the read keeps; the address sanitizer
    // adds its own guard memory to every allocation on top of that.
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::int64_t ALLOCATOR_FACTOR = 3;
#else
    constexpr std::int64_t ALLOCATOR_FACTOR = 1;
#endif
    EXPECT_LT(peak_resident() - before, ALLOCATOR_FACTOR * static_cast<std::int64_t>(c.budget) + (256ll << 20));
    EXPECT_EQ(game.processes().open_now(), 0);
  }
}

// A copy of the shipped pack for this test's stand-in build, changed by `edit`.
std::vector<reader::Layout> pack_for_stand_in(const std::function<void(reader::Layout&)>& edit) {
  reader::Layout pack = reader::load_layout_packs().front();
  pack.builds = {dll_build()};
  edit(pack);
  return {pack};
}

TEST(AccountRead, FailuresAnswerTheUsersText) {
  struct Case {
    const char* name;
    std::function<void(AccountData&)> account;
    std::function<void(reader::Layout&)> pack;  // when set, read with this pack for the stand-in build
    bool as_shipped_build = true;
    bool with_module = true;
    const char* text;
  };
  const Case cases[] = {
      {"a build without a layout pack", nullptr, nullptr, false, true,
       "Игра обновилась: ждём обновления данных помощника (обычно 1–2 дня)"},
      {"no GameAssembly.dll yet", nullptr, nullptr, true, false, "Игра ещё загружается — дождитесь главного экрана"},
      {"no root class", [](AccountData& a) { a.has_root_class = false; }, nullptr, true, true,
       "Не удалось прочитать аккаунт: class Client.Model.Guard.UserWrapper not found"},
      {"not logged in", [](AccountData& a) { a.wrappers = 0; }, nullptr, true, true,
       "Не удалось прочитать аккаунт: expected one UserWrapper, found 0 (not logged in yet?)"},
      {"two wrappers of the user", [](AccountData& a) { a.wrappers = 2; }, nullptr, true, true,
       "Не удалось прочитать аккаунт: expected one UserWrapper, found 2 (not logged in yet?)"},
      {"a pack without the root's check field", nullptr,
       [](reader::Layout& p) { p.types.find("UserWrapper")->second.erase("User"); }, true, true,
       "Не удалось прочитать аккаунт: layout pack: no UserWrapper.User"},
      {"a pack without a hero field", nullptr, [](reader::Layout& p) { p.types.find("Hero")->second.erase("Power"); },
       true, true, "Не удалось прочитать аккаунт: layout pack has no Hero.Power"},
      {"an account object of another class", nullptr,
       [](reader::Layout& p) {
         p.expect_class.find("UserGameData.Account")->second = "Client.Model.Gameplay.Account.Data.UserAccount";
       },
       true, true,
       "Не удалось прочитать аккаунт: UserGameData.Account: expected Client.Model.Gameplay.Account.Data.UserAccount, "
       "got Client.Model.Gameplay.Account.Data.UpdatableUserAccount (layout does not match this build)"},
      {"an artifact of another class", nullptr,
       [](reader::Layout& p) { p.expect_class.find("Artifact")->second = "SharedModel.Meta.Artifacts.Other"; }, true,
       true,
       "Не удалось прочитать аккаунт: Artifact: expected SharedModel.Meta.Artifacts.Other, got "
       "SharedModel.Meta.Artifacts.Artifact"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountData account = small_account();
    if (c.account) c.account(account);
    Game game(account, c.with_module);
    ASSERT_EQ(game.error(), "");
    AccountReadOptions options =
        game.options(c.as_shipped_build ? std::optional<std::string>(SHIPPED_BUILD) : std::nullopt);
    std::vector<reader::Layout> packs;
    if (c.pack) {
      packs = pack_for_stand_in(c.pack);
      options.packs = packs;
      options.as_build.reset();
    }
    ProgressLog progress;
    auto doc = reader::extract_account(progress.callback(), options);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error(), c.text);
    EXPECT_NE(progress.stages().back(), "Готово");
    EXPECT_EQ(game.processes().opened(), 1);
    EXPECT_EQ(game.processes().open_now(), 0);
  }
}

// The game killed in the middle of a read, at each of its stages: whatever
// the read then fails on, the user is told that the game closed.
TEST(AccountRead, AGameKilledMidReadIsToldAsClosed) {
  for (const char* stage : {"Ищу данные аккаунта…", "Нахожу героев и шмот…", "Читаю героев, вещи, реликвии…"}) {
    SCOPED_TRACE(stage);
    Game game(small_account());
    ASSERT_EQ(game.error(), "");
    std::atomic<bool> killed{false};
    std::mutex mutex;
    auto progress = [&](std::string_view text) {
      std::lock_guard lock(mutex);
      if (text == stage && !killed.exchange(true)) game.kill();
    };
    auto doc = reader::read_account_document(progress, game.options());
    ASSERT_TRUE(killed.load());
    ASSERT_FALSE(doc.has_value());
    EXPECT_TRUE(doc.error().is<reader::ReaderError::Closed>()) << reader::format_reader_error(doc.error());
    EXPECT_EQ(reader::format_reader_error(doc.error()), "Raid.exe closed during the read");
    EXPECT_EQ(reader::account_failure_text(doc.error()), "Игра закрылась во время чтения");
    EXPECT_EQ(game.processes().open_now(), 0);
  }
}

TEST(AccountRead, NoGameRunning) {
  PinnedProcesses nothing(std::nullopt);
  AccountReadOptions options;
  options.processes = &nothing;
  ProgressLog progress;
  auto doc = reader::extract_account(progress.callback(), options);
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error(), "Игра не запущена");
  EXPECT_EQ(progress.stages(), std::vector<std::string>{"Открываю игру (только чтение)…"});
  EXPECT_EQ(nothing.opened(), 0);
}

TEST(AccountRead, AProcessThatCannotBeOpenedAsTheGame) {
  // This test's own process is found under the game's name, but it is not the
  // game: opening it as Raid.exe fails.
  const auto pid = static_cast<std::uint32_t>(::getpid());
  PinnedProcesses impostor(pid);
  AccountReadOptions options;
  options.processes = &impostor;
  auto doc = reader::extract_account({}, options);
  ASSERT_FALSE(doc.has_value());
  EXPECT_TRUE(
      doc.error().starts_with("Не удалось прочитать аккаунт: OpenProcess(" + std::to_string(pid) + ") failed: "))
      << doc.error();
  EXPECT_EQ(impostor.open_now(), 0);
}

TEST(AccountRead, UnknownBuildNamesTheBuild) {
  Game game(small_account());
  ASSERT_EQ(game.error(), "");
  auto error = reader::read_account_document({}, game.options(std::nullopt));
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(reader::format_reader_error(error.error()),
            "unknown build " + dll_build() + ": no layout pack for it (fail-closed)");
  EXPECT_EQ(game.processes().open_now(), 0);
}

// Artifacts are read in runs by several workers; the failure answered is
// that of the first bad artifact in list order, whichever worker met its own
// bad artifact first.
TEST(AccountRead, TheFirstBadArtifactInListOrderNamesTheFailure) {
  struct Case {
    const char* early;  // the label of the artifact near the list's start
    const char* late;   // and of one in the list's last run
    const char* text;
  };
  const Case cases[] = {
      {"C_Hero", "C_Relic",
       "Не удалось прочитать аккаунт: Artifact: expected SharedModel.Meta.Artifacts.Artifact, got "
       "SharedModel.Meta.Heroes.Hero"},
      {"C_Relic", "C_Hero",
       "Не удалось прочитать аккаунт: Artifact: expected SharedModel.Meta.Artifacts.Artifact, got "
       "SharedModel.Meta.Relics.UserData.Relic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.early);
    AccountData account = generate_account(20, 1600, 20, 7);
    account.artifacts[100].class_label = c.early;
    account.artifacts[1550].class_label = c.late;
    Game game(account);
    ASSERT_EQ(game.error(), "");
    for (int read = 0; read < 3; ++read) {
      auto doc = reader::extract_account({}, game.options());
      ASSERT_FALSE(doc.has_value());
      EXPECT_EQ(doc.error(), c.text);
    }
    EXPECT_EQ(game.processes().open_now(), 0);
  }
}

// The counters' whole account (the benchmarks' fake game) is a whole
// account for the full read too.
TEST(AccountRead, TheCountersWholeAccountReadsWhole) {
  TempDir folder;
  CountersGraph graph;
  full_account(graph);
  auto game = start_counters_game(folder, graph.scenario());
  ASSERT_TRUE(game) << game.error();
  PinnedProcesses processes(game->pid());
  AccountReadOptions options;
  options.as_build = SHIPPED_BUILD;
  options.processes = &processes;
  auto doc = reader::read_account_document({}, options);
  ASSERT_TRUE(doc) << reader::format_reader_error(doc.error());
  EXPECT_EQ((*doc)["heroes"].size(), 12u);
}

TEST(AccountRead, LargeAccountFieldByField) {
  const AccountData account = generate_account(1000, 10000, 1000, 20261213);
  Game game(account);
  ASSERT_EQ(game.error(), "");
  auto doc = reader::extract_account({}, game.options());
  ASSERT_TRUE(doc.has_value()) << doc.error();
  const Json expected = expected_account_document(account, dll_build());

  EXPECT_EQ((*doc)["format"], expected["format"]);
  EXPECT_EQ(stable_part(*doc)["meta"], expected["meta"]);
  EXPECT_EQ((*doc)["account"], expected["account"]);
  for (const char* section : {"heroes", "artifacts", "relics"}) {
    const Json& got = (*doc)[section];
    const Json& want = expected[section];
    ASSERT_EQ(got.size(), want.size()) << section;
    int shown = 0;
    for (std::size_t i = 0; i < want.size() && shown < 10; ++i) {
      if (got[i] != want[i]) {
        ADD_FAILURE() << section << "[" << i << "]: got " << core::write_compact(got[i]) << "\nwant "
                      << core::write_compact(want[i]);
        ++shown;
      }
    }
  }
  EXPECT_GE(expected["heroes"].size(), 1000u);
  EXPECT_GE(expected["artifacts"].size(), 10000u);
  EXPECT_GE(expected["relics"].size(), 1000u);
  EXPECT_EQ((*doc)["meta"]["fingerprint"], reader::account_fingerprint(expected));
  EXPECT_EQ(game.processes().open_now(), 0);
}

}  // namespace
}  // namespace qz::test

// The reader against the fake game, a real foreign process: finding and
// opening it, its module and build fingerprint, its regions, reads across
// unreadable pages, and scans that find exactly what was planted.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <utility>

#include "reader/memory/game_process.h"
#include "reader/memory/scan.h"
#include "reader/session/fingerprint.h"
#include "tests/fakegame/fake_game.h"
#include "tests/reader/opened_game.h"
#include "tests/support/subprocess.h"

namespace qz::reader {
namespace {

using core::Json;
using test::FakeGame;
using test::OpenedGame;
using test::TempDir;
constexpr std::uint64_t MiB = 1024 * 1024;

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

std::string sha256sum(const std::string& path) {
  std::string cmd = "sha256sum '" + path + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  char buf[128] = {};
  std::size_t n = std::fread(buf, 1, 64, p);
  ::pclose(p);
  return std::string(buf, n);
}

// A name no other test's process carries: several fake games may run on the machine at once.
std::string unique_name(std::string_view prefix) { return std::string(prefix) + std::to_string(::getpid() % 100000); }

std::uint64_t region_kind_of(const std::vector<MemoryRegion>& regions, std::uint64_t base, std::uint64_t size) {
  for (const auto& r : regions) {
    if (r.base == base && r.size == size) return static_cast<std::uint64_t>(r.kind);
  }
  return 0;
}

// A game whose module block maps four pages over a file of two (5000 random
// bytes from `seed`, kept in `dll`), opened; `base` is where the module starts.
struct ShortModuleGame : OpenedGame {
  std::string dll;
  std::uint64_t base = 0;

  bool start(unsigned seed) {
    dll = random_bytes(5000, seed);
    folder.write("GameAssembly.dll", dll);
    Json scenario = {{"blocks", Json::array({{{"name", "dll"}, {"file", "GameAssembly.dll"}, {"size", 16384}}})}};
    if (!OpenedGame::start(scenario)) return false;
    base = game->block_base("dll");
    return true;
  }
};

// "Raid.exe" that has exited but was not reaped: a zombie keeps its /proc
// entry and name, and often a lower pid than the game that runs now.
// The lowest pid of a running (not zombie) process named Raid.exe in any
// letter case, as ps lists them.
std::optional<std::uint32_t> first_game_by_ps() {
  auto r = test::run_process({"ps", "-eo", "pid=,stat=,comm="}, "");
  std::istringstream in(r.out);
  std::optional<std::uint32_t> first;
  std::uint32_t pid;
  std::string stat, comm;
  while (in >> pid >> stat) {
    std::getline(in >> std::ws, comm);
    if (stat.starts_with("Z") || platform::ascii_lower(comm) != "raid.exe") continue;
    if (!first || pid < *first) first = pid;
  }
  return first;
}

// find_game_process next to ps's answer, taken until a listing before and one
// after it agree: fake games of other tests running beside this one may start
// or end meanwhile.
std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> found_and_expected() {
  for (int i = 0;; ++i) {
    auto before = first_game_by_ps();
    auto found = find_game_process();
    auto after = first_game_by_ps();
    if (before == after || i == 50) return {found, after};
  }
}

TEST(FakeGameProcess, AZombieOfTheSameNameIsPassedOver) {
  const pid_t zombie = ::fork();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) {
    ::prctl(PR_SET_NAME, "Raid.exe");
    ::_exit(0);
  }
  // Wait until the child has exited, without reaping it.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);

  TempDir folder;
  folder.write("GameAssembly.dll", "module");
  auto game = FakeGame::start(folder.path(), Json{{"blocks", Json::array({{{"name", "heap"}, {"size", 4096}}})}});
  ASSERT_TRUE(game) << game.error();
  ASSERT_GT(game->pid(), static_cast<std::uint32_t>(zombie)) << "pids wrapped around; the test needs the zombie first";
  // A second game after it: the lower pid is the one found.
  auto later = FakeGame::start(folder.path(), Json{{"blocks", Json::array({{{"name", "heap"}, {"size", 4096}}})}});
  ASSERT_TRUE(later) << later.error();

  // The first running Raid.exe: never the zombie (another test's fake game
  // started earlier may come first).
  auto [found, expected] = found_and_expected();
  ASSERT_TRUE(found);
  EXPECT_NE(*found, static_cast<std::uint32_t>(zombie));
  EXPECT_EQ(found, expected);
  EXPECT_LE(*found, game->pid());

  ::waitpid(zombie, nullptr, 0);
}

TEST(FakeGameProcess, IsFoundByNameOpenedAndItsModuleAndRegionsListed) {
  TempDir folder;
  const std::string dll = random_bytes(10000, 1);
  auto dll_path = folder.write("11.95.0/GameAssembly.dll", dll);
  folder.write("data.bin", random_bytes(8192, 2));
  Json scenario = {
      {"blocks", Json::array({
                     {{"name", "heap"}, {"size", 65536}},
                     {{"name", "dll"}, {"file", "11.95.0/GameAssembly.dll"}, {"size", 32768}, {"prot", "r"}},
                     {{"name", "data"}, {"file", "data.bin"}, {"prot", "r"}},
                     {{"name", "split"},
                      {"size", 3 * 4096},
                      {"pieces", Json::array({{{"offset", 4096}, {"size", 4096}, {"prot", "none"}}})}},
                 })},
  };
  auto game = FakeGame::start(folder.path(), scenario);
  ASSERT_TRUE(game) << game.error();

  // The first Raid.exe in pid order: ours, unless another one was started before it.
  auto [found, expected] = found_and_expected();
  ASSERT_TRUE(found);
  EXPECT_EQ(found, expected);
  EXPECT_LE(*found, game->pid());

  auto process = open_game_process(game->pid());
  ASSERT_TRUE(process) << process.error();
  auto module = find_game_module(*process);
  ASSERT_TRUE(module);
  EXPECT_EQ(module->path, dll_path.string());
  EXPECT_EQ(module->base, game->block_base("dll"));
  EXPECT_EQ(module->size, 32768u);
  EXPECT_EQ(game_version_from_path(module->path), "11.95.0");

  auto regions = process->list_regions();
  EXPECT_TRUE(std::is_sorted(regions.begin(), regions.end(),
                             [](const MemoryRegion& a, const MemoryRegion& b) { return a.base < b.base; }));
  EXPECT_EQ(region_kind_of(regions, game->block_base("heap"), 65536), 0x20000u);
  EXPECT_EQ(region_kind_of(regions, module->base, module->size), 0x1000000u);  // pages past the file's end included
  EXPECT_EQ(region_kind_of(regions, game->block_base("data"), 8192), 0x40000u);
  // An inaccessible page splits a block into two listed regions and is not listed itself.
  const std::uint64_t split = game->block_base("split");
  EXPECT_EQ(region_kind_of(regions, split, 4096), 0x20000u);
  EXPECT_EQ(region_kind_of(regions, split + 8192, 4096), 0x20000u);
  for (const auto& r : regions) EXPECT_FALSE(r.base <= split + 4096 && split + 4096 < r.base + r.size);
}

TEST(FakeGameProcess, NamesAreComparedIgnoringAsciiCaseAndCheckedAgainOnOpen) {
  TempDir folder;
  const std::string name = unique_name("QzCase");
  auto game = FakeGame::start(folder.path(), Json{{"name", platform::ascii_lower(name)}});
  ASSERT_TRUE(game) << game.error();
  auto& system = platform::system_processes();
  EXPECT_EQ(system.find_process(name), game->pid());
  EXPECT_TRUE(system.open_process(game->pid(), name));
  // Our own process is not Raid.exe: opening its pid as the game is refused.
  auto self = open_game_process(static_cast<std::uint32_t>(::getpid()));
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error(), "OpenProcess(" + std::to_string(::getpid()) + ") failed: No such process");
}

TEST(FakeGameProcess, ReadsFailOnceTheProcessHasEnded) {
  Json scenario = {{"blocks", Json::array({{{"name", "heap"}, {"size", 4096}}})},
                   {"items", Json::array({{{"at", "heap"}, {"u64", 0x1122334455667788ull}}})}};
  OpenedGame opened;
  ASSERT_TRUE(opened.start(scenario));
  auto& game = opened.game;
  auto& process = opened.process;
  std::uint64_t word = 0;
  ASSERT_TRUE(process->read_memory(game->block_base("heap"), std::as_writable_bytes(std::span(&word, 1))));
  EXPECT_EQ(word, 0x1122334455667788ull);
  game->stop();
  EXPECT_FALSE(process->read_memory(game->block_base("heap"), std::as_writable_bytes(std::span(&word, 1))));
  EXPECT_TRUE(process->list_regions().empty());
}

TEST(FakeGameProcess, ReadsAcrossPagesPastTheModuleFilesEnd) {
  ShortModuleGame g;
  ASSERT_TRUE(g.start(3));
  const std::string& dll = g.dll;
  auto& process = g.process;
  const std::uint64_t base = g.base;

  std::vector<std::byte> whole(16384);
  EXPECT_FALSE(process->read_memory(base, whole));                             // a short read is a failure
  EXPECT_TRUE(process->read_memory(base, std::span(whole).first(8192)));       // the file's pages
  EXPECT_FALSE(process->read_memory(base + 8190, std::span(whole).first(4)));  // straddles the end

  std::vector<std::byte> chunk(16384, std::byte{0xEE});
  read_region_chunk(*process, base, chunk);
  EXPECT_EQ(std::memcmp(chunk.data(), dll.data(), dll.size()), 0);
  for (std::size_t i = dll.size(); i < chunk.size(); ++i) ASSERT_EQ(chunk[i], std::byte{0}) << i;
}

TEST(FakeGameProcess, BatchedReadsAnswerEachRequestAsASingleReadWould) {
  ShortModuleGame g;
  ASSERT_TRUE(g.start(4));
  auto& game = g.game;
  auto& process = g.process;
  const std::uint64_t base = g.base;

  struct Piece {
    std::uint64_t at;
    std::size_t size;
  };
  // Readable pieces, empty ones and unreadable ones (past the file, straddling
  // its end, the top of the address space) mixed, more than one system call
  // takes, so that a batch stops at failures and goes on after them.
  const std::vector<Piece> pattern = {{base, 4096},       {base + 8192, 8}, {base + 4096, 100}, {base, 0},
                                      {base + 8190, 4},   {base + 12, 8},   {~0ull - 3, 8},     {base + 4000, 200},
                                      {base + 12288, 16}, {base + 8, 1}};
  std::vector<Piece> pieces;
  for (int round = 0; round < 150; ++round) pieces.insert(pieces.end(), pattern.begin(), pattern.end());
  std::vector<std::vector<std::byte>> buffers;
  std::vector<platform::ReadRequest> requests;
  for (const Piece& p : pieces) buffers.emplace_back(p.size, std::byte{0xEE});
  for (std::size_t i = 0; i < pieces.size(); ++i) requests.push_back({pieces[i].at, buffers[i], false});
  process->read_many(requests);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::vector<std::byte> single(pieces[i].size);
    const bool ok = process->read_memory(pieces[i].at, single);
    ASSERT_EQ(requests[i].ok, ok) << "request " << i;
    if (ok) {
      ASSERT_EQ(buffers[i], single) << "request " << i;
    }
  }

  game->stop();
  for (auto& r : requests) r.ok = true;
  process->read_many(requests);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(requests[i].ok, pieces[i].size == 0) << "request " << i << " after the game ended";
  }
}

TEST(Fingerprint, IsTheStartOfTheFilesSha256AndIsCachedBySizeAndWriteTime) {
  TempDir folder;
  auto path = folder.write("GameAssembly.dll", random_bytes(3 * MiB + 17, 4)).string();
  clear_fingerprint_cache();
  auto first = build_fingerprint(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, sha256sum(path).substr(0, 12));
  EXPECT_EQ(first->text.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(first->text.size(), 12u);

  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  auto restore_time = [&] {
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  // Same size, same write time: answered from the cache, the file is not read again.
  folder.write("GameAssembly.dll", random_bytes(3 * MiB + 17, 5));
  restore_time();
  EXPECT_EQ(build_fingerprint(path)->text, first->text);
  // A new write time forces a new hash.
  timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 10, before.st_mtim.tv_nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  auto second = build_fingerprint(path);
  EXPECT_EQ(second->text, sha256sum(path).substr(0, 12));
  EXPECT_NE(second->text, first->text);
  // So does a new size, even with the old write time.
  folder.write("GameAssembly.dll", random_bytes(100, 6));
  restore_time();
  EXPECT_EQ(build_fingerprint(path)->text, sha256sum(path).substr(0, 12));

  auto missing = build_fingerprint(folder.path().string() + "/nope.dll");
  ASSERT_FALSE(missing);
  EXPECT_EQ(format_reader_error(missing.error()), folder.path().string() + "/nope.dll: No such file or directory");
}

// A 40 MiB block with names and pointers planted at its chunk edges; every
// region of the fake game is scanned, so any stray copy would show.
class FakeGameScan : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 7919;
    name_ = "QzPlanted" + std::to_string(seed);
    value_a_ = 0x5a5a000000000000ull | seed;
    value_b_ = value_a_ + 0x40;
    Json items = Json::array({
        {{"at", "big+0"}, {"cstring", name_}, {"label", "n0"}},
        {{"at", "big+" + std::to_string(32 * MiB - 5)}, {"cstring", name_}, {"label", "n1"}},  // across a chunk edge
        {{"at", "big+" + std::to_string(24 * MiB + 3)}, {"cstring", name_}, {"label", "n2"}},
        {{"at", "small+100"}, {"cstring", name_}, {"label", "n3"}},
        {{"at", "big+" + std::to_string(16 * MiB - 8)}, {"u64", value_a_}},
        {{"at", "big+" + std::to_string(16 * MiB)}, {"u64", value_b_}},
        {{"at", "big+" + std::to_string(40 * MiB - 8)}, {"u64", value_a_}},
        {{"at", "small+0x800"}, {"u64", value_b_}, {"repeat", 3}, {"stride", 16}},
        {{"at", "small+0x901"}, {"u64", value_a_}},  // unaligned
    });
    Json scenario = {{"blocks", Json::array({{{"name", "big"}, {"size", 40 * MiB}, {"fill", {{"random", 9}}}},
                                             {{"name", "small"}, {"size", 8192}}})},
                     {"items", items}};
    ASSERT_TRUE(opened_.start(scenario));
  }

  std::string name_;
  std::uint64_t value_a_ = 0, value_b_ = 0;
  OpenedGame opened_;
  std::optional<FakeGame>& game_ = opened_.game;
  std::optional<GameProcess>& process_ = opened_.process;
};

TEST_F(FakeGameScan, PatternScanFindsExactlyThePlantedNames) {
  // The name between NULs, as class names are searched; the planted C strings
  // start at a NUL-preceded byte only where the byte before is zero, so the
  // pattern is the name and its NUL, and a second pattern the name within a longer text.
  const std::vector<std::string> patterns = {name_ + '\0', name_.substr(2) + '\0'};
  auto found = scan_patterns(*process_, process_->list_regions(), patterns);
  ASSERT_TRUE(found) << found.error();
  std::vector<std::uint64_t> want = {game_->label("n0"), game_->label("n1"), game_->label("n2"), game_->label("n3")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ((*found)[0], want);
  std::vector<std::uint64_t> inner;
  for (auto a : want) inner.push_back(a + 2);
  EXPECT_EQ((*found)[1], inner);
}

TEST_F(FakeGameScan, PointerScanFindsExactlyThePlantedWordsAndStops) {
  const std::uint64_t big = game_->block_base("big"), small = game_->block_base("small");
  auto hits = scan_pointers(*process_, process_->list_regions(), std::vector<std::uint64_t>{value_b_, value_a_});
  ASSERT_TRUE(hits) << hits.error();
  std::vector<PointerHit> want = {{value_a_, big + 16 * MiB - 8}, {value_b_, big + 16 * MiB},
                                  {value_a_, big + 40 * MiB - 8}, {value_b_, small + 0x800},
                                  {value_b_, small + 0x810},      {value_b_, small + 0x820}};
  std::sort(want.begin(), want.end(), [](auto& x, auto& y) { return x.address < y.address; });
  EXPECT_EQ(*hits, want);

  auto first_only = scan_pointers(*process_, process_->list_regions(), std::vector<std::uint64_t>{value_b_, value_a_},
                                  {}, {}, [](std::span<const PointerHit> so_far) { return !so_far.empty(); });
  // The chunks in progress when the test answered true are finished: some
  // of the pairs, in order; the simulated scans show where it stops.
  ASSERT_TRUE(first_only);
  EXPECT_GE(first_only->size(), 1u);
  EXPECT_TRUE(std::includes(want.begin(), want.end(), first_only->begin(), first_only->end(),
                            [](auto& x, auto& y) { return x.address < y.address; }));
}

}  // namespace
}  // namespace qz::reader

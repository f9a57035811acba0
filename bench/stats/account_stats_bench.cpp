// account_stats on a full history (400 days of counters, resources and
// meters, and the game's statistics block) against the baselines of the same
// file read (its bytes alone), read and parsed by the JSON library's own
// parser, and read and parsed by the program's strict reader: the view (read
// and check into the history's records, day rows, period sums, the answer's
// text) should cost no more than 1.2 times the strict parse. The
// history's writer against a plain dump of the same document by the JSON
// library (the tree already built, only printed): the writer prints straight
// from the records and should cost no more than the dump.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/support/fixture_failure.h"
#include "bench/support/interleaved_main.h"
#include "bench/support/load_average.h"
#include "core/calendar.h"
#include "core/json.h"
#include "core/store.h"
#include "src/stats/view.h"

namespace {

namespace fs = std::filesystem;
using qz::core::Json;
using namespace qz::app::stats;

const std::string AK = "0123456789abcdef";
constexpr std::uint64_t NOW = 1715688000000;  // 2024-05-14 12:00 UTC

History full_history() {
  History h;
  h.v = 1;
  h.t0 = NOW - 400ull * 86400000;
  const char* areas[] = {"story",      "dungeon", "arena",      "clan_boss",   "faction_wars", "arena3x3",
                         "doom_tower", "hydra",   "live_arena", "cursed_city", "siege",        "chimera"};
  for (int i = 0; i < 400; ++i) {
    Day& d = h.days[qz::core::format_day(NOW - static_cast<std::uint64_t>(399 - i) * 86400000)];
    d.online_s = 3000 + i * 7;
    d.game_min = 55.5;
    for (const char* r : {"energy", "silver", "gems", "arena_tokens", "cb_keys"}) d.res[r] = {1000 + i, 500 + i};
    for (const char* a : areas) {
      for (const char* sub : {"win", "loss", "draw"}) d.c1[std::string("b.") + a + "." + sub] = 10000 + i * 13;
    }
    for (const char* c : {"battles", "summons", "heroes", "daily_quests", "skill_ups", "rank6", "xp", "spent.energy",
                          "spent.silver", "spent.gems", "gained.energy", "gained.silver", "gained.gems"})
      d.c1[c] = 50000 + i * 17;
    if (i == 0) d.c0 = d.c1;
    d.meter["arena3x3"] = {3, 2, 1, 0};
    d.meter["dungeon"] = {20, 19, 1, 0};
  }
  Json game = Json::object();
  for (int i = 0; i < 60; ++i) game["k" + std::to_string(i)] = Json{{"a", i}, {"b", i * 2}};
  h.game = game;
  return h;
}

struct Fixture {
  fs::path dir;
  Stats stats{{.folder = [this] { return std::optional(dir); }}};
  Fixture() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) qz::bench::fixture_failed("a temporary folder", ec.message());
    std::string tmpl = (temp / "qz-stats-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) qz::bench::fixture_failed("a temporary folder", std::strerror(errno));
    dir = tmpl;
    if (auto written = write_history_file(dir, AK, full_history()); !written) {
      qz::bench::fixture_failed("the history file", written.error());
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The file alone: its bytes read, nothing parsed.
void BM_Baseline_ReadFile(benchmark::State& state) {
  const fs::path file = fixture().dir / (AK + ".json");
  for (auto _ : state) {
    auto bytes = qz::core::read_file(file);
    benchmark::DoNotOptimize(bytes);
  }
}

// Read and parsed by the JSON library's own parser into its tree (the
// program's ordered tree), without the strict reader's checks.
void BM_Baseline_ParseFileLibrary(benchmark::State& state) {
  const fs::path file = fixture().dir / (AK + ".json");
  for (auto _ : state) {
    auto bytes = qz::core::read_file(file);
    auto doc = Json::parse(*bytes);
    benchmark::DoNotOptimize(doc);
  }
}

// Read and parsed by the program's strict reader into a tree.
void BM_Baseline_ParseFile(benchmark::State& state) {
  const fs::path file = fixture().dir / (AK + ".json");
  for (auto _ : state) {
    auto bytes = qz::core::read_file(file);
    auto doc = qz::core::parse_json(*bytes);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(file)));
}

void BM_AccountStats_FromFile(benchmark::State& state) {
  AccountStatsDeps deps{.stats = &fixture().stats};
  const std::optional<std::string> ak = AK;
  for (auto _ : state) {
    auto text = account_stats_text(deps, ak, NOW);
    benchmark::DoNotOptimize(text);
  }
}

void BM_Baseline_PlainDump(benchmark::State& state) {
  static const History h = full_history();
  const Json doc = Json::parse(write_history(h));
  for (auto _ : state) {
    std::string text = doc.dump();
    benchmark::DoNotOptimize(text);
  }
}

void BM_WriteHistory(benchmark::State& state) {
  static const History h = full_history();
  for (auto _ : state) {
    std::string text = write_history(h);
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_Baseline_PlainDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ReadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ParseFileLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ParseFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccountStats_FromFile)->Unit(benchmark::kMillisecond);

// Prints the view's time against the strict parse of the same file, and the
// writer's against the plain dump, with the load average beside them: by
// wall time, and by CPU time, which a loaded machine's waits for a core do
// not enter. With repetitions the medians are set against each other, else
// the single runs.
class RatioReporter : public qz::bench::LoadReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (single || median) times_[r.run_name.function_name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
    }
    LoadReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [this](const char* a, const char* b, bool cpu) {
      auto x = times_.find(a), y = times_.find(b);
      if (x == times_.end() || y == times_.end()) return 0.0;
      const double over = cpu ? y->second.cpu : y->second.real;
      return over == 0 ? 0.0 : (cpu ? x->second.cpu : x->second.real) / over;
    };
    std::printf(
        "\nload average %.2f: account_stats / read and strict parse %.2f (CPU %.2f)   "
        "write / plain dump %.2f (CPU %.2f)\n",
        qz::bench::load_average(), ratio("BM_AccountStats_FromFile", "BM_Baseline_ParseFile", false),
        ratio("BM_AccountStats_FromFile", "BM_Baseline_ParseFile", true),
        ratio("BM_WriteHistory", "BM_Baseline_PlainDump", false),
        ratio("BM_WriteHistory", "BM_Baseline_PlainDump", true));
  }

 private:
  struct Times {
    double real = 0, cpu = 0;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return qz::bench::run_interleaved(argc, argv, reporter);
}

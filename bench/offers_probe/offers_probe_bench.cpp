// One offers probe of a large account (1,000 heroes, 10,000 artifacts, 1,000
// relics) whose game also holds a shop, against the baseline of copying all
// of the fake game's readable memory once with process_vm_readv, in the same
// run. The probe's cost is mostly its two whole-memory passes: the class
// search (the first probe of a session only) and the bank overlay's instance
// scan (every probe); the scan is also measured on its own for its share.
//
// Printed at the end: each case's median time as a multiple of the copy's,
// and the bank overlay scan's share of a probe.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/support/fixture_failure.h"
#include "bench/support/interleaved_main.h"
#include "bench/support/load_average.h"
#include "bench/support/memory_copy.h"
#include "platform/process.h"
#include "reader/layout/layout.h"
#include "reader/layout/section.h"
#include "reader/memory/game_process.h"
#include "reader/memory/il2cpp.h"
#include "reader/offers/probe.h"
#include "reader/session/session.h"
#include "tests/fakegame/accounts/account_model.h"
#include "tests/fakegame/fake_game.h"
#include "tests/reader/shop_scenario.h"

namespace {

using qz::core::Json;
using namespace qz::reader;

// The large account's scenario with the small shop laid out beside it: the
// shop's objects in a block of their own ("shop"), its class names in a
// file-backed block ("meta") like the game's metadata.
Json account_with_shop() {
  Json scenario = qz::test::account_scenario(qz::test::generate_account(1000, 10000, 1000, 7));
  qz::test::ShopGraph shop;
  qz::test::add_shop_classes(shop);
  qz::test::add_small_shop(shop);
  const Json shop_scenario = shop.scenario();

  std::set<std::string> labels;
  for (const auto& item : scenario["items"]) {
    if (item.contains("label")) labels.insert(item["label"].get<std::string>());
  }
  for (Json item : shop_scenario["items"]) {
    if (item.value("in", "") == "heap") item["in"] = "shop";
    if (item.contains("label") && !labels.insert(item["label"].get<std::string>()).second) {
      qz::bench::fixture_failed("the scenario",
                                "label " + item["label"].get<std::string>() + " is both the account's and the shop's");
    }
    scenario["items"].push_back(std::move(item));
  }
  for (const auto& block : shop_scenario["blocks"]) {
    if (block["name"] == "heap") {
      Json own = block;
      own["name"] = "shop";
      scenario["blocks"].push_back(std::move(own));
    } else if (block["name"] == "meta") {
      scenario["blocks"].push_back(block);
    }
  }
  return scenario;
}

struct Fixture {
  qz::test::TempDir folder;
  std::optional<qz::test::FakeGame> game;
  std::optional<GameProcess> process;
  std::uint64_t root = 0, user_game_data = 0;

  Fixture() {
    folder.write("GameAssembly.dll", "stand-in GameAssembly.dll of the offers probe benchmark\n");
    folder.write("global-metadata.dat", std::string(1024 * 1024, '\0'));
    auto started = qz::test::FakeGame::start(folder.path(), account_with_shop());
    if (!started) {
      qz::bench::fixture_failed("the fake game", started.error());
    }
    game.emplace(std::move(*started));
    auto opened = open_game_process(game->pid());
    if (!opened) {
      qz::bench::fixture_failed("opening the fake game", opened.error());
    }
    process.emplace(std::move(*opened));
    root = game->label("Root");
    user_game_data = game->label("Ugd");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

ReaderSession fresh_session() {
  ReaderSession s;
  s.layout = &load_layout_packs()[0];
  s.section = &load_layout_sections()[0];
  s.field_tables.runtime = s.section->runtime;
  return s;
}

// The probe must have read the shop: its payments and its catalog.
bool read_the_shop(const std::expected<Json, ReaderError>& doc) {
  return doc && (*doc)["payments"].contains("list") && (*doc)["catalog"].contains("offers");
}

// The baseline: every readable region copied once, 16 MiB per system call.
void BM_CopyReadableMemory(benchmark::State& state) {
  Fixture& f = fixture();
  auto opened = qz::platform::system_processes().open_process(f.game->pid(), "Raid.exe");
  if (!opened) {
    state.SkipWithError("cannot open the fake game");
    return;
  }
  const auto regions = regions_from_mappings((*opened)->mappings());
  const auto pid = static_cast<pid_t>(f.game->pid());
  qz::bench::copy_baseline(state, pid, regions);
}

// The first probe of a session: the shop's classes searched, then everything read.
void BM_FirstProbe(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    ReaderSession session = fresh_session();
    auto doc = probe_offers(*f.process, session, f.root, f.user_game_data, 1700001234.0);
    if (!read_the_shop(doc)) {
      state.SkipWithError("the probe did not read the shop");
      return;
    }
  }
}

// A later probe of the same session: classes and payment manager known.
void BM_Probe(benchmark::State& state) {
  Fixture& f = fixture();
  ReaderSession session = fresh_session();
  if (!read_the_shop(probe_offers(*f.process, session, f.root, f.user_game_data, 1700001234.0))) {
    state.SkipWithError("the probe did not read the shop");
    return;
  }
  for (auto _ : state) {
    auto doc = probe_offers(*f.process, session, f.root, f.user_game_data, 1700001234.0);
    if (!read_the_shop(doc)) {
      state.SkipWithError("the probe did not read the shop");
      return;
    }
  }
}

// The bank overlay's instance scan on its own, as the probe runs it.
void BM_BankOverlayScan(benchmark::State& state) {
  Fixture& f = fixture();
  ReaderSession session = fresh_session();
  (void)probe_offers(*f.process, session, f.root, f.user_game_data, 1700001234.0);
  if (!session.offers.bank_overlay_class) {
    state.SkipWithError("the bank overlay class was not found");
    return;
  }
  const std::array<std::uint64_t, 1> classes{*session.offers.bank_overlay_class};
  for (auto _ : state) {
    auto found = find_instances(*f.process, session.layout->runtime.class_.self, classes);
    if (!found || (*found)[0].empty()) {
      state.SkipWithError("no bank overlay context found");
      return;
    }
  }
}

// Repeated runs in shuffled order, compared by their medians, so that a
// change of load on a shared machine falls on all cases alike.
BENCHMARK(BM_CopyReadableMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5);
BENCHMARK(BM_FirstProbe)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5);
BENCHMARK(BM_Probe)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5);
BENCHMARK(BM_BankOverlayScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5);

// Prints each case's median as a multiple of the copy's, and the scan's share of a probe.
class RatioReporter : public qz::bench::LoadReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    LoadReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.aggregate_name == "median") medians_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double copy = medians_["BM_CopyReadableMemory"];
    std::printf("\n");
    for (const auto& [name, ms] : medians_) {
      std::printf("%-22s median %8.2f ms  %5.2f x the copy\n", name.c_str(), ms, copy > 0 ? ms / copy : 0.0);
    }
    const double probe = medians_["BM_Probe"], first = medians_["BM_FirstProbe"], scan = medians_["BM_BankOverlayScan"];
    if (probe > 0 && first > 0) {
      std::printf("bank overlay scan: %5.1f %% of a later probe, %5.1f %% of a first probe\n", 100.0 * scan / probe,
                  100.0 * scan / first);
    }
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return qz::bench::run_interleaved(argc, argv, reporter);
}

// The battle tracker's call with the answer's text (the work of battle_state) on a fight of 10
// heroes and 300 turns in the fake game: cold (every turn list summed) and
// warm (one list new since the last call, as when the fight moved on by one
// turn; with the fight's values as before, and with the document built
// again), against the baseline of copying all of the fake game's readable
// memory once with process_vm_readv. A warm call should cost at most 0.5 %
// of that copy: BM_BattleStateWarmPerCopy's "copy_pct", measured in pairs
// of a copy and warm calls so that both halves see the same load. "reads"
// and "read_kb" count a call's batches of reads of the game and what they
// asked for.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/support/fixture_failure.h"
#include "bench/support/load_average.h"
#include "bench/support/memory_copy.h"
#include "platform/process.h"
#include "reader/memory/game_process.h"
#include "reader/memory/memory_source.h"
#include "reader/session/session.h"
#include "src/live/battle_tracker.h"
#include "src/live/reader_link.h"
#include "tests/fakegame/fake_game.h"
#include "tests/fakegame/fights/battle_model.h"

namespace {

using qz::test::FakeGame;

// The fake game's memory as the tracker reads it, counting the batches of
// reads (one system call each, or about) and the bytes asked for.
class CountingSource final : public qz::reader::MemorySource {
 public:
  explicit CountingSource(const qz::reader::MemorySource& inner) : inner_(&inner) {}
  bool read_memory(std::uint64_t address, std::span<std::byte> out) const override {
    ++calls;
    bytes += out.size();
    return inner_->read_memory(address, out);
  }
  void read_many(std::span<qz::platform::ReadRequest> requests) const override {
    ++calls;
    for (const auto& r : requests) bytes += r.out.size();
    inner_->read_many(requests);
  }
  std::vector<qz::reader::MemoryRegion> list_regions() const override { return inner_->list_regions(); }
  bool ended() const override { return inner_->ended(); }

  mutable std::uint64_t calls = 0;
  mutable std::uint64_t bytes = 0;

 private:
  const qz::reader::MemorySource* inner_;
};

// The tracker's link straight to one attached session (the machine may run
// other fake games, so the game is not looked up by name).
class DirectLink final : public qz::app::live::BattleLink {
 public:
  DirectLink(qz::reader::ReaderSession& s, const qz::reader::MemorySource& m) : session_(&s), memory_(&m) {}
  void with_game(const std::function<void(qz::app::live::BattleGame*)>& fn) override {
    qz::app::live::SessionBattleGame game(*session_, *memory_, [] { return std::string("gone"); });
    fn(&game);
  }

 private:
  qz::reader::ReaderSession* session_;
  const qz::reader::MemorySource* memory_;
};

struct Fixture {
  qz::test::TempDir folder;
  std::optional<FakeGame> game;
  std::unique_ptr<qz::reader::GameProcess> process;
  std::unique_ptr<qz::reader::ReaderSession> session;
  std::unique_ptr<CountingSource> counting;
  std::unique_ptr<DirectLink> link;
  std::unique_ptr<qz::app::live::BattleTracker> tracker;

  Fixture() {
    folder.write("GameAssembly.dll", "stand-in GameAssembly.dll of the battle benchmark\n");
    auto started =
        FakeGame::start(folder.path(), qz::test::fight_scenario({qz::test::generate_fight(10, 300, 7)}).scenario);
    if (!started) qz::bench::fixture_failed("the fake game", started.error());
    game.emplace(std::move(*started));
    auto opened = qz::platform::system_processes().open_process(game->pid(), "Raid.exe");
    if (!opened) qz::bench::fixture_failed("opening the fake game", opened.error());
    process = std::make_unique<qz::reader::GameProcess>(std::move(*opened));
    auto attached = qz::reader::attach_session(*process, qz::reader::load_layout_packs().front(),
                                               qz::reader::load_layout_sections().front());
    if (!attached) {
      qz::bench::fixture_failed("attaching to the fake game", qz::reader::format_reader_error(attached.error()));
    }
    session = std::make_unique<qz::reader::ReaderSession>(std::move(*attached));
    counting = std::make_unique<CountingSource>(*process);
    link = std::make_unique<DirectLink>(*session, *counting);
    tracker = std::make_unique<qz::app::live::BattleTracker>(*link, qz::app::live::no_fight_recorder(),
                                                             qz::app::live::no_reader_log(), qz::core::system_clock());
    // The first call searches and adopts the fight.
    if (!tracker->tick().is_object())
      qz::bench::fixture_failed("the battle tracker", "no fight found in the fake game");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_CopyReadableMemory(benchmark::State& state) {
  Fixture& f = fixture();
  const auto regions = f.process->list_regions();
  const auto pid = static_cast<pid_t>(f.game->pid());
  qz::bench::copy_baseline(state, pid, regions);
}

// Cold: every cache emptied. Warm: one list summed again, its values as
// before. Changed: the same, and the snapshot document built again, as when
// the new turn changed the fight.
enum class Poll { Cold, Warm, Changed };

// One call of the command as `poll` asks (its caches readied first) into
// `text`; false when there was no report.
bool one_call(Fixture& f, Poll poll, std::string& text) {
  auto& cache = f.session->battle.turn_cache;
  auto& hero_sums = f.session->battle.hero_sums;
  if (poll == Poll::Cold) {
    cache.clear();
    hero_sums.clear();
    f.session->battle.snapshot_memo.reset();
  } else if (!hero_sums.empty() && !hero_sums.begin()->second.lists.empty()) {
    // One list to sum again, as when the fight moved on by one turn: the
    // last list of a hero's newest round leaves the list cache, and the
    // hero's cache remembers it at another size, so that the hero's totals
    // are added up afresh (its settled rounds' sums and its newest round's
    // lists).
    qz::reader::HeroListAt& last = hero_sums.begin()->second.lists.back();
    cache.erase(last.key);
    last.key.size = -1;
    if (poll == Poll::Changed) f.session->battle.snapshot_memo.reset();
  }
  // The command's whole work: the poll and the answer's text.
  auto reply = f.tracker->reply();
  if (!reply || *reply == "null") return false;
  text = std::move(*reply);
  return true;
}

void run_ticks(benchmark::State& state, Poll poll) {
  Fixture& f = fixture();
  std::string text;
  const std::uint64_t calls_before = f.counting->calls;
  const std::uint64_t bytes_before = f.counting->bytes;
  for (auto _ : state) {
    if (!one_call(f, poll, text)) {
      state.SkipWithError("no report");
      return;
    }
  }
  auto report = qz::core::parse_json(text);
  if (!report || !report->is_object() || report->contains("stale")) {
    state.SkipWithError("no fresh report");
    return;
  }
  state.counters["heroes"] = static_cast<double>(report->at("heroes").size());
  state.counters["timeline"] = static_cast<double>(report->at("timeline").size());
  state.counters["cached_lists"] = static_cast<double>(f.session->battle.turn_cache.size());
  // Per poll: the batches of reads and the kilobytes they asked for.
  const double polls = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["reads"] = static_cast<double>(f.counting->calls - calls_before) / polls;
  state.counters["read_kb"] = static_cast<double>(f.counting->bytes - bytes_before) / 1024.0 / polls;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The warm call against the copy in pairs that see the same load: a copy
// of the readable memory, then a run of warm calls (copy, calls, copy,
// calls ...). "copy_pct" is the median over the pairs of one call's time as
// a percentage of the copy's: the figure the warm call is held to.
void BM_BattleStateWarmPerCopy(benchmark::State& state) {
  constexpr int CALLS = 50;
  Fixture& f = fixture();
  const auto regions = f.process->list_regions();
  const auto pid = static_cast<pid_t>(f.game->pid());
  std::vector<std::byte> buffer = qz::bench::copy_buffer();
  std::vector<double> ratios, calls, copies;
  std::string text;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    qz::bench::copy_readable_memory(pid, regions, buffer);
    const auto t1 = Clock::now();
    for (int i = 0; i < CALLS; ++i) {
      if (!one_call(f, Poll::Warm, text)) {
        state.SkipWithError("no report");
        return;
      }
    }
    const double copy = std::chrono::duration<double>(t1 - t0).count();
    const double call = std::chrono::duration<double>(Clock::now() - t1).count() / CALLS;
    copies.push_back(copy);
    calls.push_back(call);
    if (copy > 0) ratios.push_back(call / copy);
  }
  state.counters["copy_ms"] = median(copies) * 1e3;
  state.counters["call_us"] = median(calls) * 1e6;
  state.counters["copy_pct"] = median(ratios) * 100;
}

void BM_BattleStateCold(benchmark::State& state) { run_ticks(state, Poll::Cold); }
void BM_BattleStateWarm(benchmark::State& state) { run_ticks(state, Poll::Warm); }
void BM_BattleStateWarmChanged(benchmark::State& state) { run_ticks(state, Poll::Changed); }

BENCHMARK(BM_CopyReadableMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BattleStateCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BattleStateWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BattleStateWarmChanged)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BattleStateWarmPerCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

}  // namespace

QZ_BENCHMARK_MAIN()

// drops_get and content_get (with content_history) over ten accounts with
// 100, 200 and 400 days of records each, against the baseline of a plain
// read and parse of the same files (content_get also against its own files
// alone). One account's drops_get with 1, 10 and 50 accounts of 400 days in
// the folder, against a plain read and parse of that account's own file:
// the other accounts are only listed, so the answer should cost the same
// with 50 as with 1. Time and the peak of memory held during one answer should grow
// linearly with the days (the "peak_kb" counter), and stay a small multiple
// of the parse.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/support/interleaved_main.h"
#include "bench/support/load_average.h"
#include "core/calendar.h"
#include "core/json.h"
#include "core/store.h"
#include "src/content/keys.h"
#include "src/content/view.h"
#include "src/drops/view.h"

// Memory held by the process, counted by the global allocator: the peak of
// one answer is what it holds above its start.
namespace {
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> peak{0};
void note(std::int64_t delta) {
  const std::int64_t now = held.fetch_add(delta) + delta;
  std::int64_t p = peak.load();
  while (now > p && !peak.compare_exchange_weak(p, now)) {
  }
}
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  note(static_cast<std::int64_t>(n));
  return static_cast<char*>(p) + 16;
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n + 16);
  if (!p) return nullptr;
  *static_cast<std::size_t*>(p) = n;
  note(static_cast<std::int64_t>(n));
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  note(-static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(base)));
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

namespace fs = std::filesystem;
using qz::core::Json;
namespace content = qz::app::content;
namespace drops = qz::app::drops;

constexpr std::uint64_t NOW = 1'797'242'400'000;  // 2026-12-14 10:00 UTC
constexpr std::uint64_t DAY = 86'400'000;
constexpr int ACCOUNTS = 10;

std::string account(int i) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016x", 0xa0000 + i);
  return buf;
}

content::ContentState content_of(int days) {
  content::ContentState s;
  s.v = 1;
  s.t0 = NOW - static_cast<std::uint64_t>(days) * DAY;
  for (int d = 0; d < days; ++d) {
    auto& day = s.days[qz::core::format_day(s.t0 + static_cast<std::uint64_t>(d) * DAY)];
    for (const auto& key : content::content_keys()) day.keys[std::string(key.id)] = {d % 9, 3, 2};
    day.hits["clan_boss"] = 3;
    day.hits["hydra"] = 1;
  }
  for (int i = 1; i <= 24; ++i)
    s.stages[std::to_string(4019000 + i)] =
        content::Stage{.kind = "clan_boss", .best = 1000 * i, .hits = 5, .last_at = NOW - DAY};
  for (const auto& key : content::content_keys()) s.last_keys[std::string(key.id)] = 2;
  s.last_t = NOW;
  return s;
}

drops::Store drops_of(int days) {
  drops::Store s;
  s.v = 1;
  s.t0 = NOW - static_cast<std::uint64_t>(days) * DAY;
  auto chest = [](const char* boss, const char* diff) {
    return drops::Chest{.boss = boss, .diff = diff, .rev = 1, .rank = std::nullopt};
  };
  for (int d = 0; d < days; ++d) {
    const std::uint64_t t = s.t0 + static_cast<std::uint64_t>(d) * DAY + 11 * 3'600'000;
    s.events.push_back({.t = t,
                        .chests = {chest("clan_boss", "ultra")},
                        .loot = {{"i1002", 1}, {"gear", 2}, {"slv", 90000}},
                        .seen = true,
                        .via = std::nullopt});
    s.events.push_back({.t = t + 1,
                        .chests = {chest("clan_boss", "nightmare")},
                        .loot = {{"p101", 1}},
                        .seen = true,
                        .via = std::nullopt});
    if (d % 7 == 0)
      s.events.push_back({.t = t + 2,
                          .chests = {chest("hydra", "brutal"), chest("hydra", "hard")},
                          .loot = {{"h6740", 3}},
                          .seen = true,
                          .via = "routine"});
  }
  return s;
}

struct Folder {
  fs::path dir;
  explicit Folder(int days) {
    std::string tmpl = (fs::temp_directory_path() / "qz-content-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    for (int i = 0; i < ACCOUNTS; ++i) {
      (void)content::write_content_store(dir / "content", account(i), content_of(days));
      (void)drops::write_drop_store_file(dir / "drops", account(i), drops_of(days));
    }
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Folder& folder(int days) {
  static Folder f100(100), f200(200), f400(400);
  return days == 100 ? f100 : days == 200 ? f200 : f400;
}

// A drops folder alone with `accounts` accounts of 400 days each.
struct DropsFolder {
  fs::path dir;
  explicit DropsFolder(int accounts) {
    std::string tmpl = (fs::temp_directory_path() / "qz-drops-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    const drops::Store s = drops_of(400);
    for (int i = 0; i < accounts; ++i) (void)drops::write_drop_store_file(dir / "drops", account(i), s);
  }
  ~DropsFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

DropsFolder& drops_folder(int accounts) {
  static DropsFolder one(1), ten(10), fifty(50);
  return accounts == 1 ? one : accounts == 10 ? ten : fifty;
}

void report_peak(benchmark::State& state, std::int64_t start_peak_over) {
  state.counters["peak_kb"] = static_cast<double>(start_peak_over) / 1024.0;
}

void BM_Baseline_ParseFiles(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  Folder& f = folder(days);
  std::int64_t worst = 0;
  for (auto _ : state) {
    const std::int64_t base = held.load();
    peak = base;
    for (const char* sub : {"content", "drops"}) {
      for (int i = 0; i < ACCOUNTS; ++i) {
        auto bytes = qz::core::read_file(f.dir / sub / (account(i) + ".json"));
        auto doc = qz::core::parse_json(*bytes);
        benchmark::DoNotOptimize(doc);
      }
    }
    worst = std::max(worst, peak.load() - base);
  }
  report_peak(state, worst);
}

// The baseline of content_get + content_history alone: the content files read and parsed.
void BM_Baseline_ParseContentFiles(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  Folder& f = folder(days);
  for (auto _ : state) {
    for (int i = 0; i < ACCOUNTS; ++i) {
      auto bytes = qz::core::read_file(f.dir / "content" / (account(i) + ".json"));
      auto doc = qz::core::parse_json(*bytes);
      benchmark::DoNotOptimize(doc);
    }
  }
}

// The files content_get and content_history read, each command its own: the
// account's content file, read and parsed once for each of the two.
void BM_Baseline_ParseContentFilesPerCommand(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  Folder& f = folder(days);
  for (auto _ : state) {
    for (int i = 0; i < ACCOUNTS; ++i) {
      for (int command = 0; command < 2; ++command) {
        auto bytes = qz::core::read_file(f.dir / "content" / (account(i) + ".json"));
        auto doc = qz::core::parse_json(*bytes);
        benchmark::DoNotOptimize(doc);
      }
    }
  }
}

// The same files parsed by the JSON library's own parser (no strict checks).
void BM_Baseline_ParseContentFilesPerCommandLibrary(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  Folder& f = folder(days);
  for (auto _ : state) {
    for (int i = 0; i < ACCOUNTS; ++i) {
      for (int command = 0; command < 2; ++command) {
        auto bytes = qz::core::read_file(f.dir / "content" / (account(i) + ".json"));
        auto doc = Json::parse(*bytes);
        benchmark::DoNotOptimize(doc);
      }
    }
  }
}

void BM_DropsGet_TenAccounts(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  Folder& f = folder(days);
  drops::Drops store{drops::DropsEnv{.folder = [&f] { return std::optional(f.dir / "drops"); }}};
  std::int64_t worst = 0;
  for (auto _ : state) {
    const std::int64_t base = held.load();
    peak = base;
    // One answer per account: each lists every account's store as drops_get does.
    for (int i = 0; i < ACCOUNTS; ++i) {
      std::string text = qz::core::write_compact(drops::drops_get_task(store, account(i)));
      benchmark::DoNotOptimize(text);
    }
    worst = std::max(worst, peak.load() - base);
  }
  report_peak(state, worst);
}

void BM_ContentGet_TenAccounts(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  Folder& f = folder(days);
  content::ContentStore store{{.folder = [&f] { return std::optional(f.dir / "content"); }}};
  content::ContentViewDeps deps{.store = &store, .poll = {}, .now_ms = [] { return NOW; }};
  std::int64_t worst = 0;
  for (auto _ : state) {
    const std::int64_t base = held.load();
    peak = base;
    for (int i = 0; i < ACCOUNTS; ++i) {
      auto view = content::content_get_task(deps, account(i));
      auto history = content::content_history_task(deps, account(i), 400);
      std::string text = *view + *history;
      benchmark::DoNotOptimize(text);
    }
    worst = std::max(worst, peak.load() - base);
  }
  report_peak(state, worst);
}

void BM_Baseline_ParseOwnFile(benchmark::State& state) {
  DropsFolder& f = drops_folder(1);
  for (auto _ : state) {
    auto bytes = qz::core::read_file(f.dir / "drops" / (account(0) + ".json"));
    auto doc = qz::core::parse_json(*bytes);
    benchmark::DoNotOptimize(doc);
  }
}

void BM_DropsGet_OneAccount(benchmark::State& state) {
  DropsFolder& f = drops_folder(static_cast<int>(state.range(0)));
  drops::Drops store{drops::DropsEnv{.folder = [&f] { return std::optional(f.dir / "drops"); }}};
  for (auto _ : state) {
    std::string text = qz::core::write_compact(drops::drops_get_task(store, account(0)));
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_Baseline_ParseOwnFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropsGet_OneAccount)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ParseFiles)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropsGet_TenAccounts)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ParseContentFiles)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ParseContentFilesPerCommand)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ParseContentFilesPerCommandLibrary)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContentGet_TenAccounts)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qz::bench::LoadReporter reporter;
  return qz::bench::run_interleaved(argc, argv, reporter);
}

// The box hand-over of a large account document, from the stored document to
// the page's storage, against a plain copy of the same bytes in the same run:
//
//   BM_Baseline_CopyDocumentBytes   the document's compact bytes copied once in memory
//   BM_BoxHandOver                  a document stored and handed over whose content was handed over
//                                   before under another time (a read that found it unchanged):
//                                   the store's compact writing, the text compared with the kept
//                                   one, the kept parts, the box document and its scripts
//   BM_ChangedBoxHandOver           the same with the document changed at every hand-over: compact
//                                   writing, gzip, Base64, the box document and its scripts
//   BM_BoxHandOverAgain             the same stored document handed over again after a page load:
//                                   the kept box document's scripts
//   BM_Baseline_PlainBytesIntoView  the same compact bytes carried into a site page by scripts of
//                                   the same piece size and joined there (nothing compressed, nothing stored)
//   BM_BoxHandOverIntoView          the hand-over's scripts evaluated in the site view until the
//   BM_ChangedBoxHandOverIntoView   page stored "qv:box" and fired "qv:box-updated" (as above: the
//                                   document handed over before, or changed every time)
//
// The view cases run the program's own site view (WebKitGTK) on a private
// Xvfb when there is no display, against the tests' local HTTPS site. Each
// iteration hands over a document of another time, so the page never skips
// it. Also reported: what the page stores under "qv:box" (characters) beside
// the local storage quota the view gives the site's origin (measured in the
// page, in characters), and
// the load average before and after.
//
// The view cases run in the release build only (build-release/bin/site_bench,
// configured with -DQZ_BUILD_TESTS=ON): in the sanitizer build the web
// engine's own library calls the program's instrumented copy of a
// standard-library helper on objects of its own, which the vptr check takes
// for a fault and stops the run; there the native cases run alone.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bench/support/load_average.h"
#include "core/json.h"
#include "platform/web_shell.h"
#include "src/live/box_store.h"
#include "src/site/box_handover.h"
#include "src/site/site_state.h"
#include "tests/site/site_world.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

using qz::core::Json;
namespace platform = qz::platform;

// An account shaped like the game's: heroes with skills and masteries,
// artifacts with their substats, a few relics.
Json make_account(int heroes, int artifacts) {
  Json doc = {{"format", "quorvane-account/v2"},
              {"meta", {{"game_version", "10.20.0"}, {"app_version", "zizu-dezadu/0.1.0"}}},
              {"account", {{"id_hash", std::string(64, 'c')}, {"level", 95}, {"name", "Игрок"}}}};
  doc["heroes"] = Json::array();
  for (int i = 0; i < heroes; ++i) {
    Json h = {{"id", 100000 + i},
              {"type_id", 2000 + i % 700},
              {"grade", 1 + i % 6},
              {"level", 1 + i % 60},
              {"rank", 1 + i % 6},
              {"empower", i % 5},
              {"locked", i % 3 == 0},
              {"in_storage", i % 7 == 0},
              {"skills", Json::array({{{"id", i * 10 + 1}, {"level", 1 + i % 5}}, {{"id", i * 10 + 2}, {"level", 2}}})},
              {"masteries", Json::array({500111, 500112, 500121, 500131})},
              {"artifacts", Json::array({i * 6, i * 6 + 1, i * 6 + 2})}};
    doc["heroes"].push_back(std::move(h));
  }
  doc["artifacts"] = Json::array();
  for (int i = 0; i < artifacts; ++i) {
    Json a = {{"id", i},
              {"kind", 1 + i % 9},
              {"set", 1 + i % 60},
              {"rank", 1 + i % 6},
              {"rarity", 1 + i % 5},
              {"level", i % 17},
              {"primary", {{"stat", 1 + i % 8}, {"value", 0.25 + (i % 100) / 1000.0}, {"absolute", i % 2 == 0}}},
              {"substats", Json::array({{{"stat", 1 + i % 7}, {"value", 5 + i % 11}, {"rolls", i % 4}},
                                        {{"stat", 2 + i % 6}, {"value", 0.04 + (i % 9) / 100.0}, {"rolls", 1}},
                                        {{"stat", 3 + i % 5}, {"value", 10 + i % 30}, {"rolls", 0}}})}};
    doc["artifacts"].push_back(std::move(a));
  }
  doc["relics"] = Json::array({{{"id", 1}, {"type", 3}}, {{"id", 2}, {"type", 4}}});
  return doc;
}

const Json& account(int heroes) {
  static std::map<int, Json> made;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  auto it = made.find(heroes);
  if (it == made.end()) it = made.emplace(heroes, make_account(heroes, heroes * 5)).first;
  return it->second;
}

// ---- the site view -------------------------------------------------------------------

constexpr const char* VIEW = "optimizer";

// What the page tells the benchmark goes to the site server as
// /result?what=...&value=... (the report channel of the view would bring the
// web engine's script values into this process, which the sanitizer build's
// vptr check cannot follow); the benchmark thread waits for the n-th answer.
struct ViewWorld {
  std::unique_ptr<qz::test::XServer> display;
  std::unique_ptr<qz::test::TempDir> dir;
  std::unique_ptr<qz::test::SiteServer> site;
  std::string authority;
  std::mutex mutex;
  std::condition_variable changed;
  bool loaded = false;
  std::optional<std::uint64_t> quota_chars;
  std::map<std::string, std::size_t> seen;

  // The next value the page sent as `what`, or none within `timeout`.
  std::optional<Json> next(const std::string& what, std::chrono::seconds timeout) {
    const std::size_t want = ++seen[what];
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      auto got = site->results(what);
      if (got.size() >= want) return got[want - 1];
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return std::nullopt;
  }
  bool wait_loaded(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return loaded; });
  }
};

ViewWorld* view_world = nullptr;

// Hands the scripts to the view on the main loop, in order, as the program does.
void evaluate(std::vector<std::string> scripts) {
  platform::post_to_main([scripts = std::move(scripts)] {
    for (const auto& s : scripts) platform::evaluate_in_view(VIEW, s);
  });
}

// In the page, once: a report after every stored box, and the largest text
// the origin's local storage takes under one key (found by halving; the
// storage is emptied before and after).
const char* PAGE_SETUP = R"JS((() => {
  const tell = (what, value) => fetch('/result?' + new URLSearchParams({ what, value: JSON.stringify(value) }));
  let stored = 0;
  window.addEventListener('qv:box-updated', () => tell('stored', ++stored));
  localStorage.clear();
  let lo = 0, hi = 16 << 20;
  while (lo < hi) {
    const mid = Math.floor((lo + hi + 1) / 2);
    try { localStorage.setItem('q', 'x'.repeat(mid)); lo = mid; } catch (e) { hi = mid - 1; }
    localStorage.removeItem('q');
  }
  tell('quota', lo);
})();)JS";

// The plain copy through the view: the compact bytes in pieces of the hand-over's
// size (cut between characters), joined in the page.
std::vector<std::string> plain_scripts(const std::string& bytes) {
  std::vector<std::string> scripts{"window.__plain = [];"};
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = std::min(bytes.size(), at + qz::app::site::BOX_PIECE_BYTES);
    while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xc0) == 0x80) --end;
    scripts.push_back("window.__plain.push(" + qz::core::write_compact(Json(bytes.substr(at, end - at))) + ");");
    at = end;
  }
  scripts.push_back(
      "(() => { const s = window.__plain.join(''); window.__plain = null; fetch('/result?what=plain&value=' + "
      "s.length); })();");
  return scripts;
}

bool start_view(ViewWorld& w, int* argc, char*** argv) {
  if (!std::getenv("DISPLAY")) {
    w.display = std::make_unique<qz::test::XServer>("1280x1024x24");
    if (w.display->display().empty()) return false;
    setenv("DISPLAY", w.display->display().c_str(), 1);
  }
  w.dir = std::make_unique<qz::test::TempDir>();
  w.site = qz::test::SiteServer::start(w.dir->path() / "site");
  if (!w.site) return false;
  w.authority = w.site->authority();
  if (!platform::gui_init(argc, argv)) return false;
  platform::init_web_context(
      std::nullopt, [](std::string_view) { return std::nullopt; }, "");
  platform::WindowConfig main;
  main.label = "main";
  main.page = "none.html";
  main.title = "site view benchmark";
  main.width = 1000;
  main.height = 700;
  main.child_views = true;
  if (!platform::create_window(main)) return false;
  platform::show_window("main");
  platform::SiteViewConfig config{.label = VIEW,
                                  .parent = "main",
                                  .url = w.site->base() + "/plain.html",
                                  .bounds = {0, 0, 960, 660},
                                  .data_dir = std::nullopt,
                                  .site_origin = w.site->base(),
                                  .site_host = "127.0.0.1",
                                  .certificate = w.site->certificate(),
                                  .content_security_policy = ""};
  platform::SiteViewHandlers handlers;
  handlers.on_request = [](const std::string&, bool, bool) { return true; };
  handlers.on_top_level = [](const std::string&) { return true; };
  handlers.on_new_window = [](const std::string&) {};
  handlers.on_load = [&w](const std::string&, bool finished) {
    if (!finished) return;
    std::lock_guard lock(w.mutex);
    w.loaded = true;
    w.changed.notify_all();
  };
  return platform::create_site_view(config, std::move(handlers)).has_value();
}

// After the page loaded: the page's listener and the storage quota.
bool prepare_page(ViewWorld& w) {
  if (!w.wait_loaded(std::chrono::seconds(60))) return false;
  evaluate({PAGE_SETUP});
  auto quota = w.next("quota", std::chrono::seconds(60));
  if (!quota || !quota->is_number_unsigned()) return false;
  w.quota_chars = quota->get<std::uint64_t>();
  return true;
}

std::uint64_t next_t() {
  static std::atomic<std::uint64_t> t{1714000000000};
  return ++t;
}

// ---- the cases -------------------------------------------------------------------------

void BM_Baseline_CopyDocumentBytes(benchmark::State& state) {
  const std::string bytes = qz::core::write_compact(account(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::string copy(bytes.size(), '\0');
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// A stored document as the program's hand-over finds it: the same content
// stored under a new time at each iteration (read again unchanged); or, for
// the "changed" cases, with the account's level raised at each iteration, so
// that nothing kept can serve; or, for the "again" case, the same stored
// document handed over again after a page load. A new document goes through
// the box store as a read stores it (its compact text is written there), and
// that store is timed with the hand-over.
enum class Next { Unchanged, Changed, Again };

struct Stored {
  qz::app::live::BoxStore store;
  // The document the next store puts in place; the one it replaces comes
  // back, so that no iteration copies a document.
  Json held;
  std::uint64_t t = 0;
  qz::app::site::PushMark mark;
  qz::app::site::BoxPayloads payloads;
  std::vector<std::string> scripts;
  std::size_t box = 0;  // characters of the box document last handed over

  explicit Stored(int heroes) : held(account(heroes)) {
    (void)qz::app::live::store_box(store, Json(account(heroes)), 0);
  }
  // One hand-over through the program's path: the scripts it hands to the view.
  std::vector<std::string> hand_over(Next next, std::string_view authority) {
    if (next == Next::Again && t != 0) {
      mark.reset();  // a page load
    } else {
      if (next == Next::Changed) held["account"]["level"] = next_t();
      t = next_t();
      held = std::move(*qz::app::live::store_box(store, std::move(held), t));
    }
    scripts.clear();
    qz::app::site::BoxHandOverDeps deps;
    deps.view_exists = [] { return true; };
    deps.with_stored_box = qz::app::site::stored_box_of(store);
    deps.evaluate = [this](const std::string& script) {
      scripts.push_back(script);
      return true;
    };
    deps.authority = std::string(authority);
    deps.payloads = &payloads;
    qz::app::site::send_box(deps, mark);
    // The box text travels in the chunk scripts, each longer than its piece by its code.
    box = 0;
    for (std::size_t i = 1; i + 1 < scripts.size(); ++i) box += scripts[i].size();
    return std::move(scripts);
  }
};

void box_hand_over(benchmark::State& state, Next next) {
  Stored stored(static_cast<int>(state.range(0)));
  const std::size_t json = qz::core::write_compact(stored.held).size();
  std::size_t scripts = 0;
  (void)stored.hand_over(next, "quorvane.app");  // the first hand-over of the document
  for (auto _ : state) {
    auto made = stored.hand_over(next, "quorvane.app");
    benchmark::DoNotOptimize(made.data());
    scripts = made.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json));
  state.counters["json_MB"] = static_cast<double>(json) / 1e6;
  state.counters["scripts_chars_M"] = static_cast<double>(stored.box) / 1e6;
  state.counters["scripts"] = static_cast<double>(scripts);
}

void BM_BoxHandOver(benchmark::State& state) { box_hand_over(state, Next::Unchanged); }
void BM_ChangedBoxHandOver(benchmark::State& state) { box_hand_over(state, Next::Changed); }
void BM_BoxHandOverAgain(benchmark::State& state) { box_hand_over(state, Next::Again); }

void BM_Baseline_PlainBytesIntoView(benchmark::State& state) {
  ViewWorld& w = *view_world;
  const std::string bytes = qz::core::write_compact(account(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    evaluate(plain_scripts(bytes));
    if (!w.next("plain", std::chrono::seconds(120))) {
      state.SkipWithError("the page did not join the plain copy");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void box_hand_over_into_view(benchmark::State& state, bool changed) {
  ViewWorld& w = *view_world;
  Stored stored(static_cast<int>(state.range(0)));
  const std::size_t json = qz::core::write_compact(stored.held).size();
  const Next next = changed ? Next::Changed : Next::Unchanged;
  (void)stored.hand_over(next, w.authority);  // made once before: the view is not waited for
  for (auto _ : state) {
    auto scripts = stored.hand_over(next, w.authority);
    if (scripts.empty()) {
      state.SkipWithError("the box document could not be made");
      return;
    }
    if (w.quota_chars && stored.box + 6 > *w.quota_chars) {
      state.SkipWithError(("qv:box needs " + std::to_string(stored.box) + " characters, over the quota of " +
                           std::to_string(*w.quota_chars))
                              .c_str());
      return;
    }
    evaluate(std::move(scripts));
    if (!w.next("stored", std::chrono::seconds(120))) {
      state.SkipWithError("the page did not store the box (over its storage quota?)");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json));
  state.counters["json_MB"] = static_cast<double>(json) / 1e6;
  state.counters["scripts_chars_M"] = static_cast<double>(stored.box) / 1e6;
  // The text is ASCII; the engine counts the quota in characters of key and
  // value (measured in the page with a one-character key).
  state.counters["quota_chars_M"] = static_cast<double>(w.quota_chars.value_or(0)) / 1e6;
  state.counters["quota_used_pct"] = w.quota_chars && *w.quota_chars
                                         ? 100.0 * static_cast<double>(stored.box) / static_cast<double>(*w.quota_chars)
                                         : 0;
}

void BM_BoxHandOverIntoView(benchmark::State& state) { box_hand_over_into_view(state, false); }
void BM_ChangedBoxHandOverIntoView(benchmark::State& state) { box_hand_over_into_view(state, true); }

const int SIZES[] = {500, 1500, 3000, 6000};

// Each case's time against its baseline at the same size, and the load average.
class RatioReporter : public qz::bench::LoadReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        times_[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
    LoadReporter::ReportRuns(runs);
  }
  void Finalize() override {
    LoadReporter::Finalize();
    std::printf("\n");
    qz::bench::print_load_average("at the ratios");
    auto ratio = [&](const std::string& a, const std::string& b, int n) {
      auto x = times_.find(a + "/" + std::to_string(n)), y = times_.find(b + "/" + std::to_string(n));
      return x == times_.end() || y == times_.end() || y->second == 0 ? 0.0 : x->second / y->second;
    };
    for (int n : SIZES) {
      std::printf(
          "%5d heroes: hand-over / memory copy %.1f (changed %.1f, again %.1f)   into the view: hand-over / plain "
          "copy %.2f (changed %.2f)   hand-over into the view / memory copy %.1f\n",
          n, ratio("BM_BoxHandOver", "BM_Baseline_CopyDocumentBytes", n),
          ratio("BM_ChangedBoxHandOver", "BM_Baseline_CopyDocumentBytes", n),
          ratio("BM_BoxHandOverAgain", "BM_Baseline_CopyDocumentBytes", n),
          ratio("BM_BoxHandOverIntoView", "BM_Baseline_PlainBytesIntoView", n),
          ratio("BM_ChangedBoxHandOverIntoView", "BM_Baseline_PlainBytesIntoView", n),
          ratio("BM_BoxHandOverIntoView", "BM_Baseline_CopyDocumentBytes", n));
    }
    if (view_world && view_world->quota_chars)
      std::printf("local storage quota of the site's origin: %llu characters of one value (one-character key)\n",
                  static_cast<unsigned long long>(*view_world->quota_chars));
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  for (int n : SIZES) {
    benchmark::RegisterBenchmark("BM_Baseline_CopyDocumentBytes", BM_Baseline_CopyDocumentBytes)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BoxHandOver", BM_BoxHandOver)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ChangedBoxHandOver", BM_ChangedBoxHandOver)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BoxHandOverAgain", BM_BoxHandOverAgain)->Arg(n)->Unit(benchmark::kMillisecond);
  }
  ViewWorld world;
  const bool view = !SANITIZED && start_view(world, &argc, &argv);
  if (view) {
    view_world = &world;
    for (int n : SIZES) {
      benchmark::RegisterBenchmark("BM_Baseline_PlainBytesIntoView", BM_Baseline_PlainBytesIntoView)
          ->Arg(n)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("BM_BoxHandOverIntoView", BM_BoxHandOverIntoView)
          ->Arg(n)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("BM_ChangedBoxHandOverIntoView", BM_ChangedBoxHandOverIntoView)
          ->Arg(n)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  } else {
    std::printf(SANITIZED
                    ? "sanitizer build: the view cases are left out (they run in the release build)\n"
                    : "no site view here (no display, Xvfb, site server or WebKit): the view cases are left out\n");
  }
  benchmark::Initialize(&argc, argv);
  qz::bench::print_load_average("before");
  RatioReporter reporter;
  // The benchmarks run on a thread of their own; the main thread runs the
  // view's main loop.
  std::thread runner([&] {
    if (view && !prepare_page(world)) {
      std::printf("the site page did not load: the view cases will fail\n");
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (view) platform::quit_main_loop(0);
  });
  if (view) platform::run_main_loop();
  runner.join();
  qz::bench::print_load_average("after");
  // The view's web processes end with the process; the site server, the
  // folder and the display go first.
  std::fflush(stdout);
  world.site.reset();
  world.dir.reset();
  world.display.reset();
  std::_Exit(0);
}

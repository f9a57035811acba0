// The command bridge's own cost per call, against the bare work in the same
// run: a synchronous command through the access check, name lookup and
// argument reader against calling its handler directly; an asynchronous
// round trip through the worker pool; and reading a page's argument text
// against the strict JSON reader alone.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "bench/support/load_average.h"
#include "src/shell/access.h"
#include "src/shell/app_config.h"
#include "src/shell/args.h"
#include "src/shell/call.h"
#include "src/shell/dispatcher.h"

namespace {

using namespace qz::app::shell;

const char* ARGS_TEXT = R"({"ak":"0123456789abcdef","tzMin":-180,"fresh":true})";

Handler echo_handler() {
  return [](const Call& c) -> Answer {
    Args a(c);
    auto ak = a.opt_text("ak");
    if (!ak) return std::unexpected(ak.error());
    auto tz = a.opt_i64("tzMin");
    if (!tz) return std::unexpected(tz.error());
    return Json{{"ak", ak->value_or("")}, {"tz", tz->value_or(0)}};
  };
}

Call base_call(const Json& args) {
  Call c;
  c.command = "offers_history";
  c.args = args;
  c.window = c.view = "main";
  c.url = std::string(PAGE_ORIGIN) + "/index.html";
  return c;
}

void BM_HandlerDirect(benchmark::State& state) {
  Json args = *parse_call_args(ARGS_TEXT);
  Handler h = echo_handler();
  for (auto _ : state) {
    Call c = base_call(args);
    auto answer = h(c);
    auto text = write_answer(*answer);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_HandlerDirect);

void BM_DispatchSync(benchmark::State& state) {
  Json args = *parse_call_args(ARGS_TEXT);
  auto table = std::make_shared<CommandTable>();
  table->add({.name = "offers_history", .mode = Mode::Sync, .access = Access::Pages, .handler = echo_handler()});
  WorkerPool pool;
  Dispatcher d(AccessTable::standard(*table, {std::string(PAGE_ORIGIN)}, SITE_HOST), table, pool);
  std::string last;
  for (auto _ : state) {
    Call c = base_call(args);
    c.responder = Responder([&last](Reply r) { last = r ? std::move(*r) : r.error(); });
    d.dispatch(std::move(c));
    benchmark::DoNotOptimize(last);
  }
}
BENCHMARK(BM_DispatchSync);

void BM_DispatchAsyncRoundTrip(benchmark::State& state) {
  Json args = *parse_call_args(ARGS_TEXT);
  auto table = std::make_shared<CommandTable>();
  table->add({.name = "offers_history", .mode = Mode::Async, .access = Access::Pages, .handler = echo_handler()});
  WorkerPool pool;
  Dispatcher d(AccessTable::standard(*table, {std::string(PAGE_ORIGIN)}, SITE_HOST), table, pool);
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  for (auto _ : state) {
    {
      std::lock_guard l(m);
      done = false;
    }
    Call c = base_call(args);
    c.responder = Responder([&](Reply) {
      std::lock_guard l(m);
      done = true;
      cv.notify_one();
    });
    d.dispatch(std::move(c));
    std::unique_lock l(m);
    cv.wait(l, [&] { return done; });
  }
}
BENCHMARK(BM_DispatchAsyncRoundTrip)->UseRealTime();

void BM_StrictReader(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qz::core::parse_json(ARGS_TEXT));
}
BENCHMARK(BM_StrictReader);

void BM_CallArgsReader(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_call_args(ARGS_TEXT));
}
BENCHMARK(BM_CallArgsReader);

void BM_CallArgsReaderLoneSurrogate(benchmark::State& state) {
  const char* text = R"({"ak":"0123456789abcdef\ud800","tzMin":-180,"fresh":true})";
  for (auto _ : state) benchmark::DoNotOptimize(parse_call_args(text));
}
BENCHMARK(BM_CallArgsReaderLoneSurrogate);

}  // namespace

QZ_BENCHMARK_MAIN()

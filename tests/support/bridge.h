#pragma once
// Driving the command bridge from a test: build calls as the pages would
// send them, wait for their one answer, and run a dispatcher over a table of
// commands a test registered. Header-only; a test using it links qz_shell.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "core/json.h"
#include "src/shell/access.h"
#include "src/shell/app_config.h"
#include "src/shell/call.h"
#include "src/shell/dispatcher.h"
#include "src/shell/pool.h"
#include "src/shell/registry.h"

namespace qz::test {

using app::shell::Call;
using app::shell::Reply;

inline const std::string OWN_PAGE = std::string(app::shell::PAGE_ORIGIN) + "/index.html";
inline const std::string SITE_PAGE = std::string(app::shell::SITE_BASE) + "/zive-da/optimizer";

// A pending answer: the future of the call's one reply, plus how many times
// the responder's sink was reached.
struct Pending {
  std::shared_ptr<std::promise<Reply>> promise = std::make_shared<std::promise<Reply>>();
  std::shared_ptr<std::atomic<int>> deliveries = std::make_shared<std::atomic<int>>(0);
  std::shared_future<Reply> future = promise->get_future().share();

  Reply wait(std::chrono::seconds limit = std::chrono::seconds(20)) const {
    if (future.wait_for(limit) != std::future_status::ready) return std::unexpected(std::string("<no answer>"));
    return future.get();
  }
};

inline Call make_call(std::string command, core::Json args = core::Json::object(), std::string window = "main",
                      std::string view = "main", std::string url = OWN_PAGE) {
  Call c;
  c.command = std::move(command);
  c.args = std::move(args);
  c.window = std::move(window);
  c.view = std::move(view);
  c.url = std::move(url);
  return c;
}

// Dispatches and answers the future with the call's reply.
inline Pending send(const app::shell::Dispatcher& d, Call call) {
  Pending p;
  auto promise = p.promise;
  auto count = p.deliveries;
  call.responder = app::shell::Responder(
      [promise, count](Reply r) {
        if (count->fetch_add(1) == 0) promise->set_value(std::move(r));
      },
      call.command);
  d.dispatch(std::move(call));
  return p;
}

inline Reply ask(const app::shell::Dispatcher& d, Call call) { return send(d, std::move(call)).wait(); }

inline Reply ok(const char* json) { return std::string(json); }
inline Reply err(std::string text) { return std::unexpected(std::move(text)); }

// The arguments as a page writes them; a test fails on text that is not JSON.
inline core::Json args_of(const char* text) {
  auto v = app::shell::parse_call_args(text);
  if (!v) throw std::runtime_error(std::string("not JSON: ") + text);
  return *v;
}

// A dispatcher over the commands a test registered, reached from the
// program's own pages, with a pool of its own.
struct TableBridge {
  std::shared_ptr<app::shell::CommandTable> table = std::make_shared<app::shell::CommandTable>();
  std::unique_ptr<app::shell::Dispatcher> dispatcher;
  // Declared last: destroyed first, so running jobs end before the table goes.
  std::unique_ptr<app::shell::WorkerPool> pool = std::make_unique<app::shell::WorkerPool>();

  // Call once the table holds its commands.
  void open() {
    dispatcher = std::make_unique<app::shell::Dispatcher>(
        app::shell::AccessTable::standard(*table, {std::string(app::shell::PAGE_ORIGIN)}, app::shell::SITE_HOST), table,
        *pool);
  }
  Reply ask(std::string command, core::Json args = core::Json::object()) {
    return test::ask(*dispatcher, make_call(std::move(command), std::move(args)));
  }
  ~TableBridge() { pool.reset(); }
};

}  // namespace qz::test

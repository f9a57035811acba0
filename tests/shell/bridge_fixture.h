#pragma once
// Helpers for driving the command bridge from a test: build calls as the
// pages would send them and wait for their one answer.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <string>

#include "core/json.h"
#include "shell/app_config.h"
#include "shell/call.h"
#include "shell/dispatcher.h"
#include "shell/shell.h"

namespace qz::app::shell::testing {

inline const std::string OWN_PAGE = std::string(PAGE_ORIGIN) + "/index.html";
inline const std::string SITE_PAGE = std::string(SITE_BASE) + "/zive-da/optimizer";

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
inline Pending send(const Dispatcher& d, Call call) {
  Pending p;
  auto promise = p.promise;
  auto count = p.deliveries;
  call.responder = Responder(
      [promise, count](Reply r) {
        if (count->fetch_add(1) == 0) promise->set_value(std::move(r));
      },
      call.command);
  d.dispatch(std::move(call));
  return p;
}

inline Reply ask(const Dispatcher& d, Call call) { return send(d, std::move(call)).wait(); }

// A throw-away folder under the system's temporary folder.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("qz-shell-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  core::Folders folders() const {
    core::Folders f;
    f.local = path / "local";
    f.roaming = path / "roaming";
    f.documents = path / "documents";
    return f;
  }
};

}  // namespace qz::app::shell::testing

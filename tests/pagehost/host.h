#pragma once
// The browser test host: serves the embedded pages with their content
// security policy, carries the bridge over HTTP (invoke as a POST, events as
// server-sent events, page emit as a POST, openUrl recorded) and offers test
// control endpoints (inject native events, set fake answers, read the call
// log).

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "tests/pagehost/http.h"

namespace qz::pagehost {

using core::Json;
using Outcome = std::expected<Json, std::string>;
using Done = std::function<void(Outcome)>;

// Whatever answers the pages' commands behind the bridge.
class Backend {
 public:
  virtual ~Backend() = default;
  // Answers exactly once through `done`, possibly later and from another thread.
  virtual void invoke(const std::string& cmd, const Json& args, const std::string& label, Done done) = 0;
};

// A fake answer set by a test: a value, a rejection, or neither (the real
// answer, only later). The delay holds the call before it is dispatched; the
// value or rejection stands in for the command's work after the access check.
struct FakeAnswer {
  std::optional<Json> value;
  std::optional<std::string> error;
  std::optional<std::string> fail;  // the job fails with this text
  int delay_ms = 0;
  bool hold = false;  // the call waits until a test releases it
};

class PageHost {
 public:
  PageHost();
  void set_backend(Backend* backend) { backend_ = backend; }
  // What GET /__control/shell answers: the state of the fake desktop.
  void set_shell_state(std::function<Json()> fn) { shell_state_ = std::move(fn); }
  // The answer a test set for a command, if any (a value or a rejection).
  std::optional<Outcome> override_for(const std::string& cmd);
  // The text a test's failing job ends with, when it set one.
  std::optional<std::string> failure_for(const std::string& cmd);
  void handle(const Request& req, Connection& conn);
  // A native event to the pages of every window, or of one window.
  void emit(const std::string& event, const Json& payload, const std::string& only_label = {});
  void emit_text(const std::string& event, const std::string& payload_json, const std::string& only_label = {});

 private:
  struct Client {
    std::string label;
    std::deque<std::string> queue;
    bool closed = false;
  };

  void serve_asset(const Request& req, Connection& conn);
  void serve_events(const Request& req, Connection& conn);
  void serve_invoke(const Request& req, Connection& conn);
  void serve_control(const Request& req, Connection& conn);
  Outcome run(const std::string& cmd, const Json& args, const std::string& label);

  Backend* backend_ = nullptr;
  std::function<Json()> shell_state_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<Client>> clients_;
  std::map<std::string, FakeAnswer> answers_;
  // Held calls a test let go, per command, in order: each with the answer the
  // test gave for that call alone, or none (the command's answer as set then).
  std::map<std::string, std::deque<std::optional<Outcome>>> released_;
  Json calls_ = Json::array();
  std::map<std::string, std::int64_t> taken_;  // per page: the highest number of its calls taken
  Json emits_ = Json::array();
  Json opened_ = Json::array();
  std::int64_t started_ms_;
};

// The bridge object of the test host, injected into every page before its
// own scripts.
extern const char BRIDGE_JS[];

}  // namespace qz::pagehost

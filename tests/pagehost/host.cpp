#include "tests/pagehost/host.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>

#include "src/assets/assets.h"

namespace qz::pagehost {

namespace {

constexpr int INVOKE_TIMEOUT_MS = 60000;
// How long a page's call waits for the ones the page made before it: a call
// the page gave up on (it went away) must not hold the next ones for good.
constexpr auto ORDER_WAIT = std::chrono::seconds(10);
constexpr auto PING_EVERY = std::chrono::seconds(10);

std::int64_t mono_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const std::map<std::string, std::string> NO_STORE = {{"Cache-Control", "no-store"}};

bool reply_json(Connection& conn, const Json& value, int status = 200) {
  return conn.respond(status, "application/json; charset=utf-8", core::write_compact(value), NO_STORE);
}

Json envelope(const Outcome& o) {
  Json env = Json::object();
  if (o) {
    env["ok"] = true;
    env["value"] = *o;
  } else {
    env["ok"] = false;
    env["error"] = o.error();
  }
  return env;
}

std::expected<Json, std::string> body_object(const Request& req) {
  auto parsed = core::parse_json(req.body);
  if (!parsed) return std::unexpected(parsed.error().text());
  if (!parsed->is_object()) return std::unexpected("the body must be a JSON object");
  return std::move(*parsed);
}

std::string text_member(const Json& o, std::string_view key, std::string dflt = {}) {
  const Json* m = core::find_member(o, key);
  if (!m) return dflt;
  auto s = core::get_string(*m);
  return s ? std::string(*s) : dflt;
}

bool is_web_url(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

}  // namespace

PageHost::PageHost() : started_ms_(mono_ms()) {}

void PageHost::handle(const Request& req, Connection& conn) {
  if (req.path == "/__invoke") return serve_invoke(req, conn);
  if (req.path == "/__events") return serve_events(req, conn);
  if (req.path == "/__bridge.js") {
    conn.respond(200, "text/javascript; charset=utf-8", BRIDGE_JS, NO_STORE);
    return;
  }
  if (req.path == "/__emit" || req.path == "/__open") {
    if (req.method != "POST") {
      conn.respond(405, "text/plain; charset=utf-8", "POST only");
      return;
    }
    auto body = body_object(req);
    if (!body) {
      reply_json(conn, Json{{"ok", false}, {"error", body.error()}}, 400);
      return;
    }
    if (req.path == "/__emit") {
      std::string event = text_member(*body, "event");
      Json payload = body->contains("payload") ? (*body)["payload"] : Json();
      {
        std::lock_guard lock(mu_);
        emits_.push_back(Json{{"event", event}, {"payload", payload}, {"label", text_member(*body, "label")}});
      }
      if (!event.empty()) emit(event, payload);
    } else {
      std::string url = text_member(*body, "url");
      // Only web links ever leave the program.
      if (is_web_url(url)) {
        std::lock_guard lock(mu_);
        opened_.push_back(url);
      }
    }
    reply_json(conn, Json{{"ok", true}});
    return;
  }
  if (req.path.starts_with("/__control/")) return serve_control(req, conn);
  serve_asset(req, conn);
}

void PageHost::serve_asset(const Request& req, Connection& conn) {
  if (req.method != "GET" && req.method != "HEAD") {
    conn.respond(405, "text/plain; charset=utf-8", "GET only");
    return;
  }
  auto asset = app::assets::find_asset(req.path);
  if (!asset) {
    conn.respond(404, "text/plain; charset=utf-8", "not found", NO_STORE);
    return;
  }
  std::map<std::string, std::string> headers = NO_STORE;
  headers["Content-Security-Policy"] = app::assets::content_security_policy();
  headers["X-Content-Type-Options"] = "nosniff";
  std::string body(asset->bytes);
  // The bridge goes in before any script of the page, as the program injects
  // it before the page loads; "?bridge=0" leaves it out (preview mode).
  if (asset->content_type.starts_with("text/html") && query_param(req.query, "bridge") != "0") {
    std::string tag = "<script src=\"/__bridge.js\"></script>";
    std::string_view after = "<meta charset=\"utf-8\">";
    auto at = body.find(after);
    if (at == std::string::npos) {
      after = "<head>";
      at = body.find(after);
    }
    body.insert(at == std::string::npos ? 0 : at + after.size(), tag);
  }
  conn.respond(200, asset->content_type, req.method == "HEAD" ? std::string_view() : std::string_view(body), headers);
}

void PageHost::emit(const std::string& event, const Json& payload, const std::string& only_label) {
  emit_text(event, core::write_compact(payload), only_label);
}

void PageHost::emit_text(const std::string& event, const std::string& payload_json, const std::string& only_label) {
  std::string line = "data: {\"event\":" + core::write_compact(Json(event)) + ",\"payload\":" + payload_json + "}\n\n";
  std::lock_guard lock(mu_);
  for (auto& c : clients_) {
    if (!only_label.empty() && c->label != only_label) continue;
    c->queue.push_back(line);
  }
  cv_.notify_all();
}

std::optional<Outcome> PageHost::override_for(const std::string& cmd) {
  std::lock_guard lock(mu_);
  auto it = answers_.find(cmd);
  if (it == answers_.end()) return std::nullopt;
  if (it->second.value) return Outcome(*it->second.value);
  if (it->second.error) return Outcome(std::unexpected(*it->second.error));
  return std::nullopt;
}

std::optional<std::string> PageHost::failure_for(const std::string& cmd) {
  std::lock_guard lock(mu_);
  auto it = answers_.find(cmd);
  if (it == answers_.end()) return std::nullopt;
  return it->second.fail;
}

void PageHost::serve_events(const Request& req, Connection& conn) {
  auto client = std::make_shared<Client>();
  client->label = query_param(req.query, "label");
  if (client->label.empty()) client->label = "main";
  if (!conn.respond_stream(200, "text/event-stream; charset=utf-8",
                           {{"Cache-Control", "no-store"}, {"X-Accel-Buffering", "no"}}))
    return;
  // The first comment makes the browser report the stream open at once.
  if (!conn.write_all(": connected\n\n")) return;
  {
    std::lock_guard lock(mu_);
    clients_.push_back(client);
  }
  for (;;) {
    std::deque<std::string> batch;
    {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, PING_EVERY, [&] { return !client->queue.empty(); });
      batch.swap(client->queue);
    }
    bool ok = true;
    if (batch.empty()) ok = conn.write_all(": ping\n\n");
    for (const auto& line : batch) {
      if (!ok) break;
      ok = conn.write_all(line);
    }
    if (!ok) break;
  }
  std::lock_guard lock(mu_);
  std::erase(clients_, client);
}

Outcome PageHost::run(const std::string& cmd, const Json& args, const std::string& label) {
  int delay_ms = 0;
  {
    std::unique_lock lock(mu_);
    auto it = answers_.find(cmd);
    if (it != answers_.end()) delay_ms = it->second.delay_ms;
    if (it != answers_.end() && it->second.hold) {
      // Held until a test releases it, so that a test can look at the page
      // while the call is in flight whatever the machine's speed.
      auto& queue = released_[cmd];
      cv_.wait_for(lock, std::chrono::milliseconds(INVOKE_TIMEOUT_MS), [&] { return !queue.empty(); });
      if (!queue.empty()) {
        std::optional<Outcome> given = std::move(queue.front());
        queue.pop_front();
        // The answer the test gave this call alone: an older call answered
        // after a newer one with what the program said back then.
        if (given) return *given;
      }
    }
  }
  if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  if (!backend_) return std::unexpected("Command " + cmd + " not found");
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  auto once = std::make_shared<std::once_flag>();
  backend_->invoke(cmd, args, label,
                   [promise, once](Outcome o) { std::call_once(*once, [&] { promise->set_value(std::move(o)); }); });
  if (future.wait_for(std::chrono::milliseconds(INVOKE_TIMEOUT_MS)) != std::future_status::ready)
    return std::unexpected("command " + cmd + " did not answer");
  // QZ_PAGEHOST_JITTER_MS=N holds each answer back up to N ms at random, so
  // that answers overtake one another as on a busy machine: a page test that
  // looks before the page had its answer fails at once instead of in one
  // run out of many.
  if (const char* j = std::getenv("QZ_PAGEHOST_JITTER_MS")) {
    thread_local std::mt19937 rng{std::random_device{}()};
    int ms = std::atoi(j);
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(rng() % ms));
  }
  return future.get();
}

void PageHost::serve_invoke(const Request& req, Connection& conn) {
  if (req.method != "POST") {
    conn.respond(405, "text/plain; charset=utf-8", "POST only");
    return;
  }
  auto body = body_object(req);
  if (!body) {
    reply_json(conn, Json{{"ok", false}, {"error", body.error()}});
    return;
  }
  const Json* cmdv = core::find_member(*body, "cmd");
  auto cmd = cmdv ? core::get_string(*cmdv) : std::nullopt;
  if (!cmd) {
    reply_json(conn, Json{{"ok", false}, {"error", "the call has no command name"}});
    return;
  }
  Json args = body->contains("args") ? (*body)["args"] : Json::object();
  std::string label = text_member(*body, "label", "main");
  // The page numbers its calls. Each comes on a connection of its own, so
  // they may arrive in any order; the program takes a page's calls in the
  // order the page made them, and so does the host (and so they stand in
  // the call log).
  const std::string page = text_member(*body, "page");
  const Json* seqv = core::find_member(*body, "seq");
  const std::int64_t seq = seqv ? core::get_i64(*seqv).value_or(0) : 0;
  std::size_t index;
  {
    std::unique_lock lock(mu_);
    if (!page.empty() && seq > 0) {
      cv_.wait_for(lock, ORDER_WAIT, [&] { return taken_[page] + 1 >= seq; });
      taken_[page] = std::max(taken_[page], seq);
      cv_.notify_all();
    }
    index = calls_.size();
    calls_.push_back(Json{{"cmd", std::string(*cmd)},
                          {"args", args},
                          {"label", label},
                          {"start", mono_ms() - started_ms_},
                          {"end", nullptr}});
  }
  Outcome o = run(std::string(*cmd), args, label);
  {
    std::lock_guard lock(mu_);
    if (index < calls_.size()) {
      calls_[index]["end"] = mono_ms() - started_ms_;
      calls_[index]["ok"] = o.has_value();
    }
  }
  reply_json(conn, envelope(o));
}

void PageHost::serve_control(const Request& req, Connection& conn) {
  const std::string what = req.path.substr(std::string_view("/__control/").size());
  if (req.method == "GET") {
    std::lock_guard lock(mu_);
    if (what == "calls") {
      reply_json(conn, calls_);
    } else if (what == "emits") {
      reply_json(conn, emits_);
    } else if (what == "opened") {
      reply_json(conn, opened_);
    } else if (what == "shell") {
      reply_json(conn, shell_state_ ? shell_state_() : Json());
    } else if (what == "listeners") {
      Json counts = Json::object();
      for (const auto& c : clients_) counts[c->label] = counts.value(c->label, 0) + 1;
      reply_json(conn, counts);
    } else {
      conn.respond(404, "text/plain; charset=utf-8", "no such control");
    }
    return;
  }
  if (req.method != "POST") {
    conn.respond(405, "text/plain; charset=utf-8", "GET or POST");
    return;
  }
  auto body = req.body.empty() ? std::expected<Json, std::string>(Json::object()) : body_object(req);
  if (!body) {
    reply_json(conn, Json{{"ok", false}, {"error", body.error()}}, 400);
    return;
  }
  if (what == "event") {
    std::string event = text_member(*body, "event");
    if (event.empty()) {
      reply_json(conn, Json{{"ok", false}, {"error", "no event name"}}, 400);
      return;
    }
    emit(event, body->contains("payload") ? (*body)["payload"] : Json(), text_member(*body, "label"));
    reply_json(conn, Json{{"ok", true}});
  } else if (what == "answer") {
    std::string cmd = text_member(*body, "cmd");
    if (cmd.empty()) {
      reply_json(conn, Json{{"ok", false}, {"error", "no command name"}}, 400);
      return;
    }
    std::lock_guard lock(mu_);
    if (body->value("clear", false)) {
      answers_.erase(cmd);
    } else {
      FakeAnswer a;
      if (body->contains("value")) a.value = (*body)["value"];
      if (const Json* e = core::find_member(*body, "error")) {
        if (auto s = core::get_string(*e)) a.error = std::string(*s);
      }
      if (const Json* f = core::find_member(*body, "fail")) {
        if (auto s = core::get_string(*f)) a.fail = std::string(*s);
      }
      if (const Json* d = core::find_member(*body, "delay_ms"))
        a.delay_ms = static_cast<int>(core::get_i64(*d).value_or(0));
      if (const Json* h = core::find_member(*body, "hold")) a.hold = core::get_bool(*h).value_or(false);
      answers_[cmd] = std::move(a);
    }
    reply_json(conn, Json{{"ok", true}});
  } else if (what == "release") {
    std::string cmd = text_member(*body, "cmd");
    std::optional<Outcome> given;
    if (body->contains("value")) given = Outcome((*body)["value"]);
    if (const Json* e = core::find_member(*body, "error")) {
      if (auto t = core::get_string(*e)) given = Outcome(std::unexpected(std::string(*t)));
    }
    std::lock_guard lock(mu_);
    released_[cmd].push_back(std::move(given));
    cv_.notify_all();
    reply_json(conn, Json{{"ok", true}});
  } else if (what == "reset") {
    std::lock_guard lock(mu_);
    answers_.clear();
    calls_ = Json::array();
    emits_ = Json::array();
    opened_ = Json::array();
    released_.clear();
    reply_json(conn, Json{{"ok", true}});
  } else {
    conn.respond(404, "text/plain; charset=utf-8", "no such control");
  }
}

const char BRIDGE_JS[] = R"js(// The bridge of the browser test host: the program's bridge object over HTTP.
(() => {
  'use strict';
  const q = new URLSearchParams(location.search);
  const label = q.get('label') || (/overlay\.html$/.test(location.pathname) ? 'overlay' : 'main');
  const handlers = new Map();
  // How many calls of each command have been answered or rejected, counted
  // before the page's own handlers of the answer run: a test that sees the
  // count rise knows the page has taken the answer.
  const settled = Object.create(null);
  // Calls sent and not yet answered or rejected.
  const pending = { count: 0 };
  // This page and the number of its calls so far: the host takes them in order.
  const page = Math.random().toString(36).slice(2) + Date.now().toString(36);
  let sent = 0;
  const post = (path, body) =>
    fetch(path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
  const events = new EventSource('/__events?label=' + encodeURIComponent(label));
  events.onmessage = (m) => {
    let d;
    try {
      d = JSON.parse(m.data);
    } catch {
      return;
    }
    const list = handlers.get(d.event);
    if (!list) return;
    for (const h of [...list]) {
      try {
        h(d.payload);
      } catch (e) {
        console.error(e);
      }
    }
  };
  // One call: `take(response)` makes the answer of the host's envelope.
  function call(cmd, args, take) {
    let body;
    try {
      body = { cmd: String(cmd), args: args === undefined ? {} : args, label, page, seq: sent + 1 };
      body = JSON.stringify(body);
      sent += 1;
    } catch (e) {
      return Promise.reject('the arguments are not JSON: ' + e);
    }
    pending.count += 1;
    const count = () => {
      pending.count -= 1;
      settled[cmd] = (settled[cmd] || 0) + 1;
    };
    const answer = fetch('/__invoke', { method: 'POST', headers: { 'content-type': 'application/json' }, body }).then(take, () => {
      throw 'the host is unreachable';
    });
    answer.then(count, count);
    return answer;
  }
  const invoke = (cmd, args) =>
    call(cmd, args, (r) =>
      r.json().then(
        (env) => {
          if (env && env.ok === true) return env.value === undefined ? null : env.value;
          throw env && typeof env.error === 'string' ? env.error : 'bad answer from the host';
        },
        () => {
          throw 'bad answer from the host';
        },
      ),
    );
  // As the program's bridge: the value's JSON text, cut out of the envelope
  // unparsed (the host writes every answer that resolves exactly so).
  const OK = '{"ok":true,"value":';
  const invokeText = (cmd, args) =>
    call(cmd, args, (r) =>
      r.text().then((text) => {
        if (text.startsWith(OK) && text.endsWith('}')) return text.slice(OK.length, -1);
        let env;
        try {
          env = JSON.parse(text);
        } catch {
          throw 'bad answer from the host';
        }
        if (env && env.ok === true) return JSON.stringify(env.value === undefined ? null : env.value);
        throw env && typeof env.error === 'string' ? env.error : 'bad answer from the host';
      }),
    );
  function listen(event, handler) {
    const name = String(event);
    if (!handlers.has(name)) handlers.set(name, []);
    handlers.get(name).push(handler);
    return () => {
      const list = handlers.get(name) || [];
      const i = list.indexOf(handler);
      if (i >= 0) list.splice(i, 1);
    };
  }
  function emit(event, payload) {
    post('/__emit', { event: String(event), payload: payload === undefined ? null : payload, label }).catch(() => {});
  }
  function openUrl(url) {
    const u = String(url);
    if (!/^https?:\/\//i.test(u)) return Promise.reject('only http and https links can be opened');
    // As the program's bridge: a link no browser took rejects with the reason.
    return post('/__open', { url: u, label })
      .then((r) => r.json())
      .then((env) => {
        if (env && env.ok === false) throw typeof env.error === 'string' ? env.error : 'not opened';
        return null;
      });
  }
  Object.defineProperty(window, 'qzBridge', {
    value: Object.freeze({ label, invoke, invokeText, listen, emit, openUrl }),
    enumerable: true,
  });
  Object.defineProperty(window, '__qzSettled', { value: settled });
  Object.defineProperty(window, '__qzPending', { value: pending });
})();
)js";

}  // namespace qz::pagehost

#pragma once
// Runs hand-over scripts in node the way the site page would run them: a
// page with its location, a localStorage (optionally throwing on writes) and
// the window and document events it fires. Answers what the page holds
// afterwards: {"store": {key: text}, "events": [names], "result": value of
// `check`}.

#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "tests/support/subprocess.h"

namespace qz::test {

struct PageRun {
  std::string host = "127.0.0.1:8443";
  std::string protocol = "https:";
  std::map<std::string, std::string> storage;
  bool storage_throws = false;
  // A JS expression evaluated after the scripts (its JSON value is "result").
  std::string check = "null";
};

inline core::Json run_in_page(const PageRun& page, const std::vector<std::string>& scripts) {
  core::Json init = core::Json::object();
  for (const auto& [k, v] : page.storage) init[k] = v;
  std::string program = R"JS(
const store = new Map(Object.entries(INIT));
const events = [];
class Ev { constructor(type) { this.type = type; } }
globalThis.Event = Ev;
globalThis.CustomEvent = Ev;
globalThis.window = globalThis;
globalThis.location = { protocol: PROTOCOL, host: HOST };
globalThis.localStorage = {
  getItem(k) { return store.has(k) ? store.get(k) : null; },
  setItem(k, v) { if (THROWS) throw new Error('QuotaExceededError'); store.set(k, String(v)); },
};
window.dispatchEvent = (e) => { events.push(e.type); return true; };
globalThis.document = { dispatchEvent: (e) => { events.push('document:' + e.type); return true; } };
for (const s of SCRIPTS) (0, eval)(s);
process.stdout.write(JSON.stringify({ store: Object.fromEntries(store), events, result: (CHECK) }));
)JS";
  auto put = [&](std::string_view name, const std::string& value) {
    program.replace(program.find(name), name.size(), value);
  };
  put("INIT", core::write_compact(init));
  put("PROTOCOL", core::write_compact(core::Json(page.protocol)));
  put("HOST", core::write_compact(core::Json(page.host)));
  put("THROWS", page.storage_throws ? "true" : "false");
  put("CHECK", page.check);
  put("SCRIPTS", core::write_compact(core::Json(scripts)));
  auto r = run_process({"node"}, program);
  auto parsed = core::parse_json(r.out);
  if (r.exit_code != 0 || !parsed) return core::Json{{"error", r.err + r.out}};
  return *parsed;
}

}  // namespace qz::test

// The program as the GUI tests run it: the same assembly, with the developer
// probe page in both windows, a recorder instead of the system browser, and
// two test commands (probe_report, probe_emit_from_thread). Reports go as
// JSON lines to the file named by QZ_PROBE_OUT.

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "core/flags.h"
#include "core/json.h"
#include "core/try.h"
#include "shell/args.h"
#include "src/app/run_app.h"

namespace {

std::mutex out_mutex;

void write_line(const qz::core::Json& line) {
  const char* out = std::getenv("QZ_PROBE_OUT");
  if (!out) return;
  std::lock_guard lock(out_mutex);
  std::ofstream f(out, std::ios::app);
  f << qz::core::write_compact(line) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  qz::app::program::AppOptions options;
  const char* page = std::getenv("QZ_PROBE_PAGE");
  options.main_page = page ? page : "dev/probe.html";
  options.overlay_page = "dev/probe.html";
  if (const char* script = std::getenv("QZ_PROBE_SCRIPT")) options.extra_scripts.push_back(script);
  options.open_url = [](const std::string& url) { write_line({{"key", "open_url"}, {"value", url}}); };
  options.intercept = [](const qz::platform::BridgeCall& call, const qz::platform::BridgeReplyPtr& reply) {
    if (call.name == "probe_report") {
      auto args = qz::core::parse_json(call.args_json);
      if (args && args->is_object()) {
        write_line({{"key", args->value("key", "")}, {"value", args->contains("value") ? (*args)["value"] : nullptr}});
      }
      reply->resolve("null");
      return true;
    }
    if (call.name == "probe_emit_from_thread") {
      std::thread([] { qz::app::program::app_events().emit("probe-event", {{"from", "worker"}}); }).detach();
      reply->resolve("null");
      return true;
    }
    return false;
  };
  // Stands in for the overlay's edit mode: stores the flag and tells the pages.
  options.command_fakes.handlers["overlay_edit"] = [](const qz::app::shell::Call& call) -> qz::app::shell::Answer {
    QZ_TRY(on, qz::app::shell::Args(call).boolean("on"));
    qz::core::OVERLAY_EDIT.store(on);
    qz::app::program::app_events().emit("overlay-edit", on);
    return nullptr;
  };
  return qz::app::program::run_app(argc, argv, std::move(options));
}

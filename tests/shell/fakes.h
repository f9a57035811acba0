#pragma once
// A bridge over temporary folders with recorded events and fake services,
// for tests of the command table.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "bridge_fixture.h"
#include "shell/access.h"
#include "shell/pool.h"
#include "shell/shell.h"

namespace qz::app::shell::testing {

struct Bridge {
  TempDir dir;
  RecordedEvents events;
  std::unique_ptr<ShellContext> ctx;
  std::unique_ptr<Dispatcher> dispatcher;
  // Declared last: destroyed first, so running jobs end before the context goes.
  std::unique_ptr<WorkerPool> pool = std::make_unique<WorkerPool>();

  explicit Bridge(Services services = {}, ShellPorts ports = {}) {
    ctx = std::make_unique<ShellContext>(dir.folders(), events, std::move(ports), std::move(services));
    ctx->clock = [] { return std::uint64_t{1714000000123}; };
    dispatcher = std::make_unique<Dispatcher>(AccessTable::standard({std::string(PAGE_ORIGIN)}, SITE_HOST),
                                              build_command_table(*ctx), *pool);
  }
  ~Bridge() { pool.reset(); }

  Reply ask(std::string command, core::Json args = core::Json::object()) {
    return testing::ask(*dispatcher, make_call(std::move(command), std::move(args)));
  }
};

inline Reply ok(const char* json) { return std::string(json); }
inline Reply err(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace qz::app::shell::testing

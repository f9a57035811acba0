#include "src/updater/commands.h"

#include <mutex>

#include "core/exit_list.h"
#include "core/try.h"
#include "src/shell/app_config.h"
#include "src/shell/context.h"
#include "src/updater/checker.h"
#include "src/updater/install.h"
#include "src/updater/leftovers.h"
#include "src/updater/restart.h"

namespace qz::app::updater {

using shell::Access;
using shell::Answer;
using shell::Call;
using shell::Mode;

namespace {

std::mutex program_mutex;
std::shared_ptr<Updater>& program_updater() {
  static auto* updater = new std::shared_ptr<Updater>();  // lives as long as the process
  return *updater;
}

}  // namespace

std::optional<std::filesystem::path> update_settings_file(const core::Folders& folders) {
  if (!folders.roaming) return std::nullopt;
  return *folders.roaming / "update.json";
}

std::optional<std::filesystem::path> leftover_record_file(const core::Folders& folders) {
  if (!folders.local) return std::nullopt;
  return *folders.local / "update-leftover.json";
}

void register_updater_commands(shell::CommandTable& table, std::shared_ptr<Updater> updater) {
  table.add({
      .name = "update_check",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [updater](const Call&) -> Answer { return updater->check(); },
  });
  table.add({
      .name = "update_install",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [updater](const Call&) -> Answer {
        QZ_CHECK(updater->install());
        return nullptr;  // reached only when the restart was not a real one
      },
  });
}

void clean_up_after_update(const core::Folders& folders) {
  auto record = leftover_record_file(folders);
  auto exe = running_executable();
  if (!exe) return;
  if (record) remove_leftover(*record, *exe);
  remove_stale_downloads(*exe);
}

void start_update_checker() {
  std::shared_ptr<Updater> updater;
  {
    std::lock_guard lock(program_mutex);
    updater = program_updater();
  }
  if (!updater) return;
  static UpdateChecker checker(std::move(updater), core::exit_list());
  checker.start();
}

namespace {

const shell::SubsystemCommands registration("updater", [](shell::CommandTable& table, shell::ShellContext& ctx) {
  UpdaterDeps deps;
  auto settings = update_settings_file(ctx.folders);
  deps.config = [settings] { return load_update_config(settings); };
  deps.running_version = std::string(shell::APP_VERSION);
  shell::Events* events = &ctx.events;
  deps.emit = [events](const std::string& event, const Json& payload) { events->emit(event, payload); };
  deps.executable = running_executable;
  deps.arguments = process_arguments;
  deps.leftover_record = leftover_record_file(ctx.folders);
  deps.restart = restart_program;
  auto updater = std::make_shared<Updater>(std::move(deps));
  {
    std::lock_guard lock(program_mutex);
    program_updater() = updater;
  }
  register_updater_commands(table, std::move(updater));
});

}  // namespace

}  // namespace qz::app::updater

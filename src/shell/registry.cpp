#include "src/shell/registry.h"

#include <algorithm>
#include <mutex>

#include "core/ui_log.h"

namespace qz::app::shell {

Json null_substitute(std::string_view) { return nullptr; }

Json failure_substitute(std::string_view failure) { return Json{{"ok", false}, {"error", std::string(failure)}}; }

bool CommandTable::add(Command command) {
  std::string name = command.name;
  auto [it, added] = commands_.try_emplace(std::move(name), std::move(command));
  if (!added) core::log_diag("command " + it->first + " registered twice; the first registration stays");
  return added;
}

bool CommandTable::replace_handler(std::string_view name, Handler handler) {
  auto it = commands_.find(name);
  if (it == commands_.end()) return false;
  it->second.handler = std::move(handler);
  it->second.text_handler = {};
  it->second.placeholder = false;
  return true;
}

bool CommandTable::remove(std::string_view name) {
  auto it = commands_.find(name);
  if (it == commands_.end()) return false;
  commands_.erase(it);
  return true;
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& [name, command] : commands_) out.push_back(name);
  return out;
}

namespace {

// Filled while the program loads (static initialisation), read afterwards.
struct Announcements {
  std::mutex mutex;
  std::vector<SubsystemRegistrar> list;
};

Announcements& announcements() {
  static Announcements a;
  return a;
}

}  // namespace

SubsystemCommands::SubsystemCommands(std::string_view subsystem, Registrar registrar) {
  auto& a = announcements();
  std::lock_guard lock(a.mutex);
  a.list.push_back({std::string(subsystem), std::move(registrar)});
}

std::vector<SubsystemRegistrar> announced_subsystems() {
  auto& a = announcements();
  std::lock_guard lock(a.mutex);
  auto list = a.list;
  std::ranges::stable_sort(list, {}, &SubsystemRegistrar::subsystem);
  return list;
}

}  // namespace qz::app::shell

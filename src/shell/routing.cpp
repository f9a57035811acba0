#include "src/shell/routing.h"

#include <set>
#include <stdexcept>

#include "core/ui_log.h"
#include "src/shell/commands.h"

namespace qz::app::shell {

namespace {

constexpr bool LATER = false;

}  // namespace

const std::vector<ListedCommand>& listed_commands() {
  // A name marked LATER has no registration yet and answers the placeholder
  // text; the mark goes when its subsystem registers it.
  static const std::vector<ListedCommand> names = {
      // the shell
      {"app_info"},
      {"diag_info"},
      {"save_box"},
      {"site_report"},
      {"site_status"},
      {"settings_get"},
      {"settings_set"},
      {"shell_log"},
      {"open_logs"},
      {"notices"},
      {"window_action"},
      // live game link
      {"read_box"},
      {"box_summary"},
      {"counters"},
      {"game_state"},
      {"game_fit"},
      {"battle_state"},
      {"reader_diag"},
      {"screen_state"},
      // overlay window and keep store
      {"overlay_enable"},
      {"overlay_edit"},
      {"overlay_hit_rects"},
      {"keep_get"},
      {"keep_set"},
      {"keep_delete"},
      // offers and purchases
      {"offers_list"},
      {"offers_history"},
      {"offers_cards"},
      {"offers_settings_get"},
      {"offers_settings_set"},
      {"offers_forget"},
      // automation
      {"programs_list"},
      {"run_program"},
      {"stop_program"},
      // routine
      {"routine_get"},
      {"routine_checklist"},
      {"routine_plan"},
      {"routine_set"},
      {"routine_confirm"},
      {"routine_run"},
      {"routine_stop"},
      {"routine_pause"},
      {"routine_off"},
      {"routine_log"},
      {"routine_stats"},
      {"routine_line_reset"},
      // boss content and drops
      {"content_get"},
      {"content_history"},
      {"drops_get"},
      // account history and spending limit
      {"account_stats"},
      {"souls_history"},
      {"spend_limit_get"},
      {"spend_limit_set"},
      {"spend_limit_hide"},
      // site view and updates
      {"update_check"},
      {"update_install"},
      {"optimizer_open"},
      {"optimizer_bounds"},
      {"optimizer_hide"},
      {"optimizer_reload"},
  };
  return names;
}

const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& listed : listed_commands()) out.push_back(listed.name);
    return out;
  }();
  return names;
}

std::vector<std::string> unregistered_built_commands(const CommandTable& table) {
  std::vector<std::string> out;
  for (const auto& listed : listed_commands()) {
    const Command* command = table.find(listed.name);
    if (listed.built && (command == nullptr || command->placeholder)) out.emplace_back(listed.name);
  }
  return out;
}

std::string not_available_text(std::string_view what) { return "функция «" + std::string(what) + "» пока недоступна"; }

std::shared_ptr<CommandTable> build_command_table(ShellContext& context, const CommandFakes& fakes, Unlisted unlisted) {
  auto table = std::make_shared<CommandTable>();
  register_shell_commands(*table, context);

  std::set<std::string, std::less<>> registered;
  for (const auto& [subsystem, registrar] : announced_subsystems()) {
    registered.insert(subsystem);
    auto fake = fakes.subsystems.find(subsystem);
    (fake == fakes.subsystems.end() ? registrar : fake->second)(*table, context);
  }
  for (const auto& [subsystem, fake] : fakes.subsystems)
    if (!registered.contains(subsystem)) fake(*table, context);

  const auto& listed = command_names();
  std::set<std::string_view, std::less<>> listed_set(listed.begin(), listed.end());
  for (const auto& name : table->names()) {
    if (listed_set.contains(name)) continue;
    const std::string text = "command " + name + " is registered but not in the routing list";
    if (unlisted == Unlisted::Fail) throw std::logic_error(text);
    core::log_diag(text + "; left out");
    table->remove(name);
  }
  for (auto name : listed) {
    if (table->find(name)) continue;
    table->add(Command{
        .name = std::string(name),
        .mode = Mode::Sync,
        .access = Access::Pages,
        .handler = [text = not_available_text(name)](const Call&) -> Answer { return std::unexpected(text); },
        .placeholder = true,
    });
  }
  for (const auto& [name, handler] : fakes.handlers) table->replace_handler(name, handler);
  return table;
}

}  // namespace qz::app::shell

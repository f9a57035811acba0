#pragma once
// The automation engine's commands: programs_list, run_program, stop_program.

#include <functional>
#include <memory>
#include <vector>

#include "src/automation/program.h"
#include "src/automation/window_input.h"
#include "src/shell/events.h"
#include "src/shell/registry.h"

namespace qz::app::automation {

struct AutomationCommandDeps {
  // The programs as the commands see them (the built-in ones, read afresh).
  std::function<std::vector<Program>()> programs{};
  // The desktop a run acts on, taken when the run starts; none: run_program
  // is not registered.
  std::function<DevicePorts()> ports{};
  shell::Events* events = nullptr;  // "clicker" and "clicker-done"
};

void register_automation_commands(shell::CommandTable& table, AutomationCommandDeps deps);

// The program's desktop: X11 input, the screen subsystem's capture and text
// recognition, the overlay's tap protocol once the overlay exists.
DevicePorts system_device_ports();

// The input system_device_ports hands out from now on (none: X11's); a test
// probe puts its own in place before the program starts.
void set_game_input(std::shared_ptr<platform::InputSystem> input);

}  // namespace qz::app::automation

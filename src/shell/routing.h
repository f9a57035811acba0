#pragma once
// The routing table: the complete list of the pages' command names, and the
// table the dispatcher runs, built from the shell's own commands and every
// subsystem's registration. A listed name that no subsystem has registered
// answers the placeholder text, so a page never mistakes it for work done.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/registry.h"

namespace qz::app::shell {

// One name of the routing list. `built` is false for a name whose subsystem
// has no registration yet: it answers the placeholder text until then.
struct ListedCommand {
  std::string_view name;
  bool built = true;
};

// Every command name the pages may call, grouped by the subsystem that owns
// it: the one list of names. A test holds it against the registrations
// linked into the program (a built name without a registration, a
// registration without a name, both fail).
const std::vector<ListedCommand>& listed_commands();
// The same names alone, in the same order.
const std::vector<std::string_view>& command_names();

// The listed names marked built that `table` holds no registration for.
std::vector<std::string> unregistered_built_commands(const CommandTable& table);

// "функция «{what}» пока недоступна": the answer of a command whose work is
// not built yet.
std::string not_available_text(std::string_view what);

// What a test or the browser test host puts in place of real work.
struct CommandFakes {
  // Run instead of the named subsystem's own registrar (its commands with
  // fake dependencies); also run for a subsystem that has none yet.
  std::map<std::string, Registrar, std::less<>> subsystems;
  // Stand in for one command's handler, placeholders included; the command
  // keeps its mode, access and substitute answer.
  std::map<std::string, Handler, std::less<>> handlers;
};

// The shell's own commands, then every announced subsystem's (or its fake),
// then a placeholder for each listed name still missing. A registered name
// that is not listed is a fault of the registrations: it throws
// std::logic_error (Unlisted::Fail, what every test gets), or the program
// logs it and leaves the command out (Unlisted::LogAndDrop). Bound to the
// context, which must outlive the table.
enum class Unlisted { Fail, LogAndDrop };
std::shared_ptr<CommandTable> build_command_table(ShellContext& context, const CommandFakes& fakes = {},
                                                  Unlisted unlisted = Unlisted::Fail);

}  // namespace qz::app::shell

#pragma once
// The command registry. Each subsystem declares its commands in its own
// commands.cpp: name, mode, access, handler (argument reading and work) and
// substitute answer side by side in one `Command`, added to the table by one
// `register_<subsystem>_commands` function. The program and the browser test
// host find every subsystem through `SubsystemCommands`, which a subsystem's
// commands.cpp defines once at namespace scope:
//
//   const shell::SubsystemCommands registration("offers", [](shell::CommandTable& table, shell::ShellContext& ctx) {
//     register_offers_commands(table, OffersCommandDeps{ctx.folders, ctx.events});
//   });

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/call.h"

namespace qz::app::shell {

class ShellContext;

enum class Mode {
  Sync,   // runs on the event-loop thread and answers before it returns; short locks only
  Async,  // runs as one job on the worker pool; may block
};

enum class Access {
  Pages,  // the program's own pages in the windows "main" and "overlay"
  Site,   // only the site view "optimizer", only on the maker's site
};

// A handler reads its arguments from the call (first failure wins) and
// answers a value or a rejection text.
using Handler = std::function<Answer(const Call&)>;
// A handler that writes its answer's JSON text itself, for a large answer
// made of parts kept from one call to the next; a failure rejects the call.
using TextHandler = std::function<Reply(const Call&)>;
// The answer of an asynchronous command whose job failed; given the failure's text.
using Substitute = std::function<Json(std::string_view failure)>;

struct Command {
  std::string name = {};
  Mode mode = Mode::Sync;
  Access access = Access::Pages;
  Handler handler = {};
  TextHandler text_handler = {};  // used when there is no `handler`
  Substitute substitute = {};     // asynchronous commands only; empty means null
  bool placeholder = false;       // stands in for a listed command no subsystem has registered
};

// The substitute answers the asynchronous commands share.
Json null_substitute(std::string_view failure);
// {"ok": false, "error": failure}
Json failure_substitute(std::string_view failure);

class CommandTable {
 public:
  // Adds a command. A name added twice is a fault of the registrations: the
  // first one stays, the later one is logged and refused (false).
  bool add(Command command);
  // Puts `handler` in place of a command's handler (and text handler); the command keeps its
  // mode, access and substitute answer. False when there is no such command.
  bool replace_handler(std::string_view name, Handler handler);
  bool remove(std::string_view name);
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;  // sorted
  std::size_t size() const { return commands_.size(); }

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// A subsystem's registration as the program runs it: its real dependencies
// drawn from the shell's context.
using Registrar = std::function<void(CommandTable& table, ShellContext& context)>;

// Announces a subsystem's registrar when the program loads (see the top of
// this file). The subsystem's library is linked whole into the program and
// the test host, so every announcement is seen without a list kept elsewhere.
struct SubsystemCommands {
  SubsystemCommands(std::string_view subsystem, Registrar registrar);
};

struct SubsystemRegistrar {
  std::string subsystem;
  Registrar registrar;
};

// Every announced subsystem, ordered by name.
std::vector<SubsystemRegistrar> announced_subsystems();

}  // namespace qz::app::shell

#pragma once
// qzdev subcommands register themselves; each lives in its own source file.

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace qzdev {

// Runs with the arguments after the subcommand name; answers the exit code.
using Handler = std::function<int(std::span<char*> args)>;

struct Registration {
  Registration(std::string_view name, std::string_view summary, Handler handler);
};

}  // namespace qzdev

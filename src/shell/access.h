#pragma once
// Which page may call which command. The table is data: each rule names the
// (window, view) pairs it covers, the origin the page must be served from,
// and the commands it allows. A call passes when some rule matches all of
// them; everything else, unknown names included, is refused with
// "Command {name} not allowed by ACL".

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/call.h"
#include "src/shell/registry.h"

namespace qz::app::shell {

// scheme://host[:port] of an absolute address, lower-cased, with the port
// left out when it is the scheme's default; none for anything that is not a
// plain hierarchical address (user info, backslashes, blanks, control
// characters, an empty host).
std::optional<std::string> url_origin(std::string_view url);

struct AccessRule {
  std::vector<std::pair<std::string, std::string>> callers;  // (window label, view label)
  std::vector<std::string> origins;                          // exact origins, as url_origin gives them
  std::set<std::string, std::less<>> commands;
};

class AccessTable {
 public:
  AccessTable() = default;
  explicit AccessTable(std::vector<AccessRule> rules) : rules_(std::move(rules)) {}

  // From each command's declared access: "main" and "overlay" may call the
  // pages' commands from the program's own pages; the site view "optimizer"
  // (a view of the window "main") may call only the site's commands, only
  // from the site's https origin. The browser test host adds its own page
  // origin to `own_origins`.
  static AccessTable standard(const CommandTable& commands, std::vector<std::string> own_origins,
                              std::string_view site_host);

  bool allows(std::string_view command, std::string_view window, std::string_view view, std::string_view url) const;
  bool allows(const Call& call) const { return allows(call.command, call.window, call.view, call.url); }

 private:
  std::vector<AccessRule> rules_;
};

}  // namespace qz::app::shell

#pragma once
// URLs: their parts as GLib reads them, and the links that leave the program
// (the system browser, the file manager).

#include <optional>
#include <string>
#include <string_view>

namespace qz::platform::gtk {

struct ParsedUrl {
  std::string scheme, host;  // the scheme in lower case
  int port = -1;             // -1: none given
};

std::optional<ParsedUrl> parse_url(std::string_view url);

}  // namespace qz::platform::gtk

#pragma once
// What answers the pages' commands inside the browser test host: the
// program's real dispatcher and command table (every subsystem's
// registration), with fakes for the commands that need a game or a desktop.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/pagehost/host.h"

namespace qz::pagehost {

// `port` is the host's own port (the pages' origin); `root` a fresh folder
// that stands for the user's data, settings and documents folders.
std::expected<std::unique_ptr<Backend>, std::string> make_backend(PageHost& host, std::uint16_t port,
                                                                  const std::filesystem::path& root);

}  // namespace qz::pagehost

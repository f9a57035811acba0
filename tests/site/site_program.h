#pragma once
// The program under Xvfb beside the maker's site of the tests: a private
// display, a sandbox whose site setting names the local server (its
// certificate trusted by this instance of the program only), and the
// program's probe build started there once the test has added its own files.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/site/site_world.h"
#include "tests/support/gui_harness.h"

namespace qz::test {

struct SiteProgram {
  std::unique_ptr<VirtualDisplay> display;
  std::unique_ptr<Sandbox> box;
  std::unique_ptr<SiteServer> site;
  pid_t pid = -1;
  // Why the program cannot run here (no display, no server); empty when it can.
  std::string skip;

  // The display, the sandbox with its site setting, and the server.
  static SiteProgram prepare();
  SiteProgram() = default;
  SiteProgram(SiteProgram&&) = default;
  SiteProgram& operator=(SiteProgram&&) = delete;
  ~SiteProgram();

  // The program's own folder of settings in the sandbox.
  std::filesystem::path config() const;
  // Starts the probe build with the sandbox's environment and `extra_env`.
  void launch(const std::vector<std::string>& extra_env);
  // What the program wrote to its standard output and error so far.
  std::string log() const;
};

}  // namespace qz::test

#pragma once
// The shell's tests drive the bridge with the shared helpers, over folders
// of their own.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <string>

#include "core/json.h"
#include "shell/app_config.h"
#include "shell/call.h"
#include "shell/context.h"
#include "shell/dispatcher.h"
#include "support/bridge.h"

namespace qz::app::shell::testing {

using namespace qz::test;

// A throw-away folder under the system's temporary folder.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("qz-shell-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  core::Folders folders() const {
    core::Folders f;
    f.local = path / "local";
    f.roaming = path / "roaming";
    f.documents = path / "documents";
    return f;
  }
};

}  // namespace qz::app::shell::testing

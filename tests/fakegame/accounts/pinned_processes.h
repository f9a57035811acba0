#pragma once
// The machine's processes as one test sees them: only its own fake game is
// "Raid.exe" (other tests may run fake games at the same time), and every
// handle opened through it is counted until it is closed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/process.h"

namespace qz::test {

class PinnedProcesses final : public platform::ProcessSystem {
 public:
  // No pid: the game is not running.
  explicit PinnedProcesses(std::optional<std::uint32_t> pid) : pid_([pid] { return pid; }) {}
  // The game's pid as `pid` tells it at each lookup (a game that starts later).
  explicit PinnedProcesses(std::function<std::optional<std::uint32_t>()> pid) : pid_(std::move(pid)) {}

  std::optional<std::uint32_t> find_process(std::string_view name) override;
  std::expected<std::unique_ptr<platform::ProcessMemory>, std::string> open_process(
      std::uint32_t pid, std::string_view expected_name) override;
  unsigned processor_count() override { return platform::system_processes().processor_count(); }

  int opened() const { return *opened_; }
  int open_now() const { return *open_now_; }

 private:
  std::function<std::optional<std::uint32_t>()> pid_;
  std::shared_ptr<std::atomic<int>> opened_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> open_now_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace qz::test

#pragma once
// Starts the fake game (build/bin/fakegame) for a test and reads its ready line.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "tests/support/temp_dir.h"

namespace qz::test {

class FakeGame {
 public:
  // Writes the scenario to `folder`/scenario.json, starts the fake game on it
  // and waits for its ready line.
  static std::expected<FakeGame, std::string> start(const std::filesystem::path& folder, const core::Json& scenario);

  FakeGame(FakeGame&& other) noexcept;
  FakeGame& operator=(FakeGame&&) = delete;
  ~FakeGame();

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  const core::Json& ready() const { return ready_; }
  std::uint64_t label(std::string_view name) const;
  std::uint64_t block_base(std::string_view name) const;
  std::uint64_t block_size(std::string_view name) const;
  // Writes bytes into the running fake game's memory (any page, read-only
  // ones too); false when the address is not mapped or the game has gone.
  bool write(std::uint64_t address, std::span<const std::byte> bytes);
  template <typename T>
  bool write_value(std::uint64_t address, T value) {
    return write(address, std::as_bytes(std::span<const T, 1>(&value, 1)));
  }
  // Applies the scenario's next step; fails when none is left or the game ended.
  std::expected<void, std::string> step();
  // Closes its standard input and waits for it to end.
  void stop();

 private:
  FakeGame() = default;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  core::Json ready_;
};

}  // namespace qz::test

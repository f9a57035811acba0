#pragma once
// The running game: its process, found by name and opened read-only, and the
// GameAssembly.dll module inside it.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "reader/memory/memory_source.h"

namespace qz::reader {

inline constexpr std::string_view GAME_PROCESS_NAME = "Raid.exe";
inline constexpr std::string_view GAME_MODULE_NAME = "GameAssembly.dll";

// An opened game process; the program's memory source. Dropping it (or
// close()) closes the process handle.
class GameProcess final : public MemorySource {
 public:
  explicit GameProcess(std::unique_ptr<platform::ProcessMemory> handle);

  std::uint32_t pid() const { return pid_; }
  bool is_open() const { return handle_ != nullptr; }
  // Closes the handle; reads fail afterwards.
  void close() { handle_.reset(); }
  // The game has exited since it was opened (false once closed here).
  bool ended() const override { return handle_ != nullptr && handle_->ended(); }

  bool read_memory(std::uint64_t address, std::span<std::byte> out) const override;
  void read_many(std::span<platform::ReadRequest> requests) const override;
  std::vector<MemoryRegion> list_regions() const override;
  // Every mapping with its file, for the module lookup.
  std::vector<platform::Mapping> mappings() const;

 private:
  std::unique_ptr<platform::ProcessMemory> handle_;
  std::uint32_t pid_ = 0;
};

struct GameModule {
  std::string path;  // as the system reports it, letter case unchanged
  std::uint64_t base = 0;
  std::uint64_t size = 0;
};

// The first process, in ascending pid order, named Raid.exe (ASCII case ignored).
std::optional<std::uint32_t> find_game_process(platform::ProcessSystem& system = platform::system_processes());

// Opens the game read-only; the failure text is "OpenProcess({pid}) failed: {system message}".
std::expected<GameProcess, std::string> open_game_process(
    std::uint32_t pid, platform::ProcessSystem& system = platform::system_processes());

// GameAssembly.dll: the first mapped file whose path, lower-cased by ASCII
// rules, ends in "/gameassembly.dll" or "\gameassembly.dll". Its base is the
// lowest start of that file's mappings, its size the highest end minus the base.
std::optional<GameModule> find_game_module(const GameProcess& process);

// The game version named by a folder of the path: the piece nearest the end,
// between slashes or backslashes, made of two or more dot-separated runs of
// digits ("C:\Raid\build\11.95.0\GameAssembly.dll" gives "11.95.0").
std::optional<std::string> game_version_from_path(std::string_view path);

}  // namespace qz::reader

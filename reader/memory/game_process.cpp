#include "reader/memory/game_process.h"

#include <algorithm>

namespace qz::reader {

GameProcess::GameProcess(std::unique_ptr<platform::ProcessMemory> handle)
    : handle_(std::move(handle)), pid_(handle_ ? handle_->pid() : 0) {}

bool GameProcess::read_memory(std::uint64_t address, std::span<std::byte> out) const {
  if (out.empty()) return true;
  return handle_ && handle_->read(address, out);
}

void GameProcess::read_many(std::span<platform::ReadRequest> requests) const {
  if (handle_) {
    handle_->read_many(requests);
    return;
  }
  for (platform::ReadRequest& r : requests) r.ok = r.out.empty();
}

std::vector<MemoryRegion> GameProcess::list_regions() const {
  if (!handle_) return {};
  return regions_from_mappings(handle_->mappings());
}

std::vector<platform::Mapping> GameProcess::mappings() const {
  if (!handle_) return {};
  return handle_->mappings();
}

std::optional<std::uint32_t> find_game_process(platform::ProcessSystem& system) {
  return system.find_process(GAME_PROCESS_NAME);
}

std::expected<GameProcess, std::string> open_game_process(std::uint32_t pid, platform::ProcessSystem& system) {
  auto handle = system.open_process(pid, GAME_PROCESS_NAME);
  if (!handle) return std::unexpected("OpenProcess(" + std::to_string(pid) + ") failed: " + handle.error());
  return GameProcess(std::move(*handle));
}

std::optional<GameModule> find_game_module(const GameProcess& process) {
  std::string wanted = platform::ascii_lower(GAME_MODULE_NAME);
  auto mappings = process.mappings();
  const std::string* path = nullptr;
  for (const auto& m : mappings) {
    std::string lower = platform::ascii_lower(m.path);
    if (lower.size() <= wanted.size() || !lower.ends_with(wanted)) continue;
    char sep = lower[lower.size() - wanted.size() - 1];
    if (sep == '/' || sep == '\\') {
      path = &m.path;
      break;
    }
  }
  if (!path) return std::nullopt;
  std::uint64_t low = UINT64_MAX, high = 0;
  for (const auto& m : mappings) {
    if (m.path != *path) continue;
    low = std::min(low, m.base);
    high = std::max(high, m.base + m.size < m.base ? UINT64_MAX : m.base + m.size);
  }
  return GameModule{*path, low, high - low};
}

namespace {

// Two or more non-empty runs of the digits 0-9 joined by dots.
bool is_version(std::string_view piece) {
  if (piece.empty() || piece.front() == '.' || piece.back() == '.') return false;
  bool dotted = false;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    char c = piece[i];
    if (c == '.') {
      if (piece[i - 1] == '.') return false;
      dotted = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dotted;
}

}  // namespace

std::optional<std::string> game_version_from_path(std::string_view path) {
  std::size_t end = path.size();
  for (;;) {
    std::size_t sep = end == 0 ? std::string_view::npos : path.find_last_of("/\\", end - 1);
    std::size_t begin = sep == std::string_view::npos ? 0 : sep + 1;
    if (is_version(path.substr(begin, end - begin))) return std::string(path.substr(begin, end - begin));
    if (sep == std::string_view::npos) return std::nullopt;
    end = sep;
  }
}

}  // namespace qz::reader

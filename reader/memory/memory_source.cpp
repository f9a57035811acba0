#include "reader/memory/memory_source.h"

#include <algorithm>
#include <cstring>

namespace qz::reader {

namespace {
constexpr std::uint64_t USER_SPACE_TOP = 0x7FFFFFFFFFFE;
constexpr std::size_t PIECE = 64 * 1024;
constexpr std::size_t PAGE = 4096;
}  // namespace

std::vector<MemoryRegion> regions_from_mappings(std::span<const platform::Mapping> mappings) {
  std::vector<MemoryRegion> regions;
  for (const auto& m : mappings) {
    if (!m.readable || m.size == 0 || m.base > USER_SPACE_TOP) continue;
    regions.push_back(MemoryRegion{m.base, m.size, m.kind});
  }
  std::stable_sort(regions.begin(), regions.end(),
                   [](const MemoryRegion& a, const MemoryRegion& b) { return a.base < b.base; });
  return regions;
}

void read_region_chunk(const MemorySource& source, std::uint64_t address, std::span<std::byte> buffer) {
  if (source.read_memory(address, buffer)) return;
  for (std::size_t at = 0; at < buffer.size(); at += PIECE) {
    auto piece = buffer.subspan(at, std::min(PIECE, buffer.size() - at));
    if (source.read_memory(address + at, piece)) continue;
    for (std::size_t p = 0; p < piece.size(); p += PAGE) {
      auto page = piece.subspan(p, std::min(PAGE, piece.size() - p));
      if (!source.read_memory(address + at + p, page)) std::memset(page.data(), 0, page.size());
    }
  }
}

}  // namespace qz::reader

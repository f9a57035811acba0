#pragma once
// The reader's one door to the game's memory: read a span, list the readable
// regions. Everything the program learns about the game comes through it.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/process.h"

namespace qz::reader {

using RegionKind = platform::RegionKind;
inline constexpr RegionKind MEM_PRIVATE = RegionKind::Private;
inline constexpr RegionKind MEM_MAPPED = RegionKind::Mapped;
inline constexpr RegionKind MEM_IMAGE = RegionKind::Image;

struct MemoryRegion {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  RegionKind kind = MEM_PRIVATE;
  friend bool operator==(const MemoryRegion&, const MemoryRegion&) = default;
};

// Called from every scan worker at once: implementations hold no mutable state.
class MemorySource {
 public:
  virtual ~MemorySource() = default;
  // True only when exactly out.size() bytes were read; an empty span answers
  // true without asking the system. On false the buffer's content is unspecified.
  virtual bool read_memory(std::uint64_t address, std::span<std::byte> out) const = 0;
  // Reads every request as read_memory would, setting its `ok`; this one
  // reads them one by one, a process answers many per system call.
  virtual void read_many(std::span<platform::ReadRequest> requests) const {
    for (platform::ReadRequest& r : requests) r.ok = read_memory(r.address, r.out);
  }
  // The readable regions in ascending address order.
  virtual std::vector<MemoryRegion> list_regions() const = 0;
  // True once the process read is known to have ended (a failed read is
  // then the game closing, not garbage); false when it runs or cannot tell.
  virtual bool ended() const { return false; }
};

// The regions the reader searches out of a process's mappings: readable ones
// starting at or below the top of the user address space, in address order.
std::vector<MemoryRegion> regions_from_mappings(std::span<const platform::Mapping> mappings);

// Fills the whole buffer from `address`, with zeros where memory cannot be
// read: one read of the whole length; if that fails, pieces of 64 KiB; a
// failing piece page by page in 4 KiB; a failing page stays zeros. Never fails.
void read_region_chunk(const MemorySource& source, std::uint64_t address, std::span<std::byte> buffer);

// A memory source over any opened process (the real one or a simulated one).
class ProcessMemorySource : public MemorySource {
 public:
  explicit ProcessMemorySource(const platform::ProcessMemory& process) : process_(&process) {}
  bool read_memory(std::uint64_t address, std::span<std::byte> out) const override {
    return process_->read(address, out);
  }
  void read_many(std::span<platform::ReadRequest> requests) const override { process_->read_many(requests); }
  std::vector<MemoryRegion> list_regions() const override { return regions_from_mappings(process_->mappings()); }

 private:
  const platform::ProcessMemory* process_;
};

}  // namespace qz::reader

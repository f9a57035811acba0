#pragma once
// Finding the game's runtime classes and their objects by content: a class
// structure is found through its NUL-delimited name and a pointer to that name
// inside a structure that points back to itself and carries the wanted
// namespace; an object is any aligned word of private memory holding its
// class structure's address.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "reader/layout/layout.h"
#include "reader/memory/memory_source.h"
#include "reader/memory/progress.h"
#include "reader/memory/scan.h"

namespace qz::reader {

struct ClassRequest {
  std::string namespace_;  // may be empty
  std::string name;        // not empty
};

struct ClassOffsets {
  std::uint64_t name = 0;
  std::uint64_t namespace_ = 0;
  std::uint64_t self = 0;
};

inline ClassOffsets class_offsets(const RuntimeLayout& runtime) {
  return {runtime.class_.name, runtime.class_.namespace_, runtime.class_.self};
}

// One optional class address per request, in request order. Progress is
// reported while names are searched. Fails only when a scan could not run.
std::expected<std::vector<std::optional<std::uint64_t>>, std::string> find_classes(
    const MemorySource& source, const ClassOffsets& offsets, std::span<const ClassRequest> requests,
    const ProgressCallback& progress = {});

// Whether `address` holds a class structure that the search above would
// accept for `request`: it points to itself, its name pointer sits at an
// aligned address and points to the NUL-delimited name, and its namespace
// text is exactly the wanted one. For classes found once and checked again
// on later reads of the same game.
bool class_is_at(const MemorySource& source, const ClassOffsets& offsets, const ClassRequest& request,
                 std::uint64_t address);

// The most structures that point to themselves one class search keeps while
// it searches the names: far above the few tens of thousands of classes of a
// real game. Beyond it the search falls back to a separate pass for the
// pointers to the names, so memory built of such words costs time, not memory.
inline constexpr std::size_t CLASS_MARK_LIMIT = 1 << 19;

// The same, with the number of marks kept given (0: always the separate pass).
std::expected<std::vector<std::optional<std::uint64_t>>, std::string> find_classes(
    const MemorySource& source, const ClassOffsets& offsets, std::span<const ClassRequest> requests,
    const ProgressCallback& progress, std::size_t mark_limit);

// For each class address in the given order, the ascending addresses of the
// objects in private memory that start with it. A class structure's own self
// word (at `class_self_offset` inside it) is never answered as an object.
std::expected<std::vector<std::vector<std::uint64_t>>, std::string> find_instances(
    const MemorySource& source, std::uint64_t class_self_offset, std::span<const std::uint64_t> class_addresses,
    const ProgressCallback& progress = {}, const StopTest& stop = {});

}  // namespace qz::reader

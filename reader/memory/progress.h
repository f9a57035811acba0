#pragma once
// Progress of a scan or a read, for callers that show it. A callback may be
// called from several scan workers at once.

#include <cstdint>
#include <functional>
#include <variant>

namespace qz::reader {

struct ExtractProgress {
  struct Opening {};
  struct ClassScan {  // bytes searched so far of all bytes to search
    std::uint64_t done = 0;
    std::uint64_t total = 0;
  };
  struct ObjectScan {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
  };
  struct Reading {};
  struct Done {};
  using Value = std::variant<Opening, ClassScan, ObjectScan, Reading, Done>;

  Value value;
};

// An empty function means no progress is wanted.
using ProgressCallback = std::function<void(const ExtractProgress&)>;

}  // namespace qz::reader

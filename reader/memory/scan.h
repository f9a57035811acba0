#pragma once
// The reader's parallel scans over the game's memory: byte patterns (class
// names) and aligned 8-byte values (pointers to names and to classes).
//
// Regions are cut into 16 MiB chunks, handed longest first to the reader's
// shared workers (reader/memory/workers.h), all of them done before a scan
// answers. Unreadable pages are searched as zeros.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "reader/memory/memory_source.h"
#include "reader/memory/progress.h"
#include "reader/memory/workers.h"

namespace qz::reader {

inline constexpr std::uint64_t SCAN_CHUNK_SIZE = 16 * 1024 * 1024;
// Bytes a worker reads and searches at a time within its chunk: a piece stays
// in the core's 1 MiB cache between the copy and the search.
inline constexpr std::size_t SCAN_READ_PIECE = 256 * 1024;
// A scan that finds more matches than this ends with an error instead of
// holding them: the game keeps at most some hundred thousand of any one kind,
// and memory full of matches is not the game's (16 bytes a match at most).
inline constexpr std::uint64_t SCAN_MAX_HITS = 4'000'000;
// "memory scan: more than 4000000 matches; this memory is not the game's as the layouts know it"
std::string too_many_hits_text();

struct ScanChunk {
  std::uint64_t start = 0;
  std::uint64_t read_length = 0;  // own length plus the overlap that stays inside the region
  std::uint64_t own_length = 0;   // what this chunk answers for (counted for progress)
  friend bool operator==(const ScanChunk&, const ScanChunk&) = default;
};

// Chunks of every region in list order, then stably sorted longest read first.
std::vector<ScanChunk> plan_scan_chunks(std::span<const MemoryRegion> regions, std::uint64_t overlap);

// Workers for a machine with `processors` logical processors: at most 8, and 4 when it reports 0.
unsigned scan_thread_count_for(unsigned processors);
// Workers on this machine.
unsigned scan_thread_count();
// Whether the scans test 32 positions per step with AVX2 (false without it,
// or when QZ_SCAN_PORTABLE=1 asks for the portable path).
bool scan_uses_avx2();
// Workers started for one scan: never more than there are chunks, at least one.
unsigned scan_worker_count(unsigned threads, std::size_t chunks);

// For each pattern in order, the ascending distinct addresses where it starts.
// A pattern that straddles two chunks is found once. Progress is reported as
// ClassScan. An empty pattern is refused; a scan whose worker failed (out of
// memory, a callback that threw) answers the failure instead of a partial result.
std::expected<std::vector<std::vector<std::uint64_t>>, std::string> scan_patterns(
    const MemorySource& source, std::span<const MemoryRegion> regions, std::span<const std::string> patterns,
    const ProgressCallback& progress = {});

// Structures that point to themselves, looked for in the same pass as the
// patterns: an 8-byte aligned word at address s that holds s - `self_offset`
// marks a structure at that value. Each mark carries the word at
// `peek_offset` inside the structure when the scan holds it at the time: it
// always does for a word up to 1 KiB before the self word, except within
// that distance of a chunk's start; otherwise the caller reads it itself.
struct SelfMarkSearch {
  std::uint64_t self_offset = 0;
  std::uint64_t peek_offset = 0;
  // The most marks kept. Beyond it the marks are given up (memory that is not
  // the game's, or built to look like it) and the pattern scan goes on alone.
  std::size_t limit = 0;
};

struct SelfMark {
  std::uint64_t structure = 0;
  std::uint64_t peeked = 0;  // the word at structure + peek_offset, when `peeked_known`
  bool peeked_known = false;
  friend bool operator==(const SelfMark&, const SelfMark&) = default;
};

struct PatternsAndMarks {
  std::vector<std::vector<std::uint64_t>> found;  // as `scan_patterns` answers them
  std::vector<SelfMark> marks;                    // ascending by structure, one per structure
  bool marks_given_up = false;                    // more than the limit: `marks` is empty
};

// `scan_patterns` and the self-mark search in one pass over the same bytes.
std::expected<PatternsAndMarks, std::string> scan_patterns_and_self_marks(const MemorySource& source,
                                                                          std::span<const MemoryRegion> regions,
                                                                          std::span<const std::string> patterns,
                                                                          const SelfMarkSearch& marks,
                                                                          const ProgressCallback& progress = {});

struct PointerHit {
  std::uint64_t value = 0;
  std::uint64_t address = 0;
  friend bool operator==(const PointerHit&, const PointerHit&) = default;
};

// Decides on one match (value, address where it was found); called from the workers concurrently.
using AcceptTest = std::function<bool(std::uint64_t value, std::uint64_t address)>;
// Sees every pair accepted so far (under the scan's lock); true ends the scan
// once the chunks in progress are done.
using StopTest = std::function<bool(std::span<const PointerHit> accepted)>;

// Every 8-byte aligned little-endian word equal to one of `values` that the
// accept test takes, sorted by address then value, without repeats. No values:
// an empty answer at once. Empty accept and stop tests accept everything and never stop.
std::expected<std::vector<PointerHit>, std::string> scan_pointers(
    const MemorySource& source, std::span<const MemoryRegion> regions, std::span<const std::uint64_t> values,
    const ProgressCallback& progress = {}, const AcceptTest& accept = {}, const StopTest& stop = {});

}  // namespace qz::reader

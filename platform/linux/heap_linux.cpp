#include "platform/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25  // Linux 6.1
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace qz::platform {

namespace {

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
constexpr int DEFAULT_TOP_PAD = 128 * 1024;           // glibc's own
constexpr int DEFAULT_MMAP_THRESHOLD = 128 * 1024;    // glibc's own, which the top pad keeps fixed
constexpr std::size_t MAX_MMAP_THRESHOLD = 32 << 20;  // the most glibc takes
// glibc gives each heap of a thread's arena a map of this size, at an address
// it is aligned to (64-bit systems). With the top pad above its size the
// whole map is made writable when the heap is made.
constexpr std::uintptr_t THREAD_HEAP_SIZE = std::uintptr_t{64} << 20;

// Unused under the address sanitizer, which keeps a heap of its own.
[[maybe_unused]] char* program_break() { return static_cast<char*>(sbrk(0)); }

// Where the main heap begins: "start_brk", the 47th field of /proc/self/stat;
// 0 when it cannot be read.
[[maybe_unused]] std::uintptr_t heap_start() {
  FILE* stat = std::fopen("/proc/self/stat", "re");
  if (stat == nullptr) return 0;
  char text[1024];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, stat);
  std::fclose(stat);
  text[n] = '\0';
  // The fields after the command name, which may hold spaces and parentheses.
  const char* at = std::strrchr(text, ')');
  if (at == nullptr) return 0;
  // The next field is the 3rd; start_brk is the 47th.
  for (int field = 2; field < 47 && at != nullptr; ++field) at = std::strchr(at + 1, ' ');
  if (at == nullptr) return 0;
  return static_cast<std::uintptr_t>(std::strtoull(at + 1, nullptr, 10));
}

std::atomic<std::uintptr_t> g_heap_start{0};  // set once the thread heaps are whole

}  // namespace

HeapSetup prepare_heap(std::size_t reserve) {
  HeapSetup setup;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator has no such settings; nothing is wrong.
  (void)reserve;
  return setup;
#else
  reserve = std::min<std::size_t>(reserve, static_cast<std::size_t>(INT_MAX) & ~(HUGE_PAGE - 1));
  // Every heap grows by the reserve beyond what it needs (a thread's heap up
  // to its whole map), and keeps that much free at its top when memory is
  // given back.
  mallopt(M_TOP_PAD, static_cast<int>(reserve));

  // Grow the main heap now, once: ask for more than all its free memory, so
  // that nothing but growing can answer, and let the heap answer it rather
  // than a map of its own.
  const std::size_t probe_size = mallinfo2().fordblks + 64 * 1024;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<std::size_t>(probe_size + 64 * 1024, MAX_MMAP_THRESHOLD)));
  char* before = program_break();
  void* probe = std::malloc(probe_size);
  char* after = program_break();
  mallopt(M_MMAP_THRESHOLD, DEFAULT_MMAP_THRESHOLD);
  if (probe == nullptr || before == reinterpret_cast<char*>(-1) || after == reinterpret_cast<char*>(-1) ||
      after < before || static_cast<std::size_t>(after - before) < reserve) {
    // Refused (a data size limit, a map in the way): heaps grow page by page
    // as before, without asking for the reserve on every growth.
    mallopt(M_TOP_PAD, DEFAULT_TOP_PAD);
    std::free(probe);
    setup.problem = "the heap could not grow by the reserve";
    return setup;
  }
  setup.reserved = static_cast<std::size_t>(after - before);
  if (reserve >= THREAD_HEAP_SIZE) g_heap_start.store(heap_start());

  const std::uintptr_t lo = (reinterpret_cast<std::uintptr_t>(before) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t hi = reinterpret_cast<std::uintptr_t>(after) & ~(HUGE_PAGE - 1);
  if (hi <= lo) {
    setup.problem = "the reserve is smaller than a huge page";
  } else if (madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE) == 0) {
    setup.huge_pages = true;
  } else {
    setup.problem = std::string("no huge pages for the heap: ") + std::strerror(errno);
  }
  std::free(probe);
  return setup;
#endif
}

void prepare_thread_heap(std::size_t present) {
#if !defined(__SANITIZE_ADDRESS__)
  const std::uintptr_t main_heap = g_heap_start.load();
  if (main_heap == 0) return;
  void* probe = std::malloc(64);  // from this thread's heap, made now if new
  const auto at = reinterpret_cast<std::uintptr_t>(probe);
  std::free(probe);
  // The main heap was prepared at start.
  if (at >= main_heap && at < reinterpret_cast<std::uintptr_t>(program_break())) return;
  const std::uintptr_t base = at & ~(THREAD_HEAP_SIZE - 1);
  {
    // Each heap once.
    static std::mutex mutex;
    static std::vector<std::uintptr_t> seen;
    std::lock_guard lock(mutex);
    if (std::find(seen.begin(), seen.end(), base) != seen.end()) return;
    seen.push_back(base);
  }
  if (madvise(reinterpret_cast<void*>(base), THREAD_HEAP_SIZE, MADV_HUGEPAGE) != 0) return;
  // Its first pages were touched when the heap was made, before the advice:
  // without this their 2 MiB would stay small pages for good.
  madvise(reinterpret_cast<void*>(base), HUGE_PAGE, MADV_COLLAPSE);
  // The rest of the pages asked for, present now: the heap's first use would
  // otherwise clear each fresh huge page in the middle of a read. Mapped by
  // the system, they read as zeros as fresh memory must (calloc relies on
  // it). Failure (an older system) only loses the gain.
  present = std::min<std::size_t>(present, THREAD_HEAP_SIZE);
  if (present > HUGE_PAGE) madvise(reinterpret_cast<void*>(base + HUGE_PAGE), present - HUGE_PAGE, MADV_POPULATE_WRITE);
#else
  (void)present;
#endif
}

}  // namespace qz::platform

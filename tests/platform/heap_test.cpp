#include "platform/heap.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qz::platform {
namespace {

// Runs `body` in a child process, since the heap's settings are the whole
// process's; the child's answer is empty when every check held, or what failed.
template <typename Body>
std::string in_child(Body body) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string failure = body();
    if (!failure.empty()) (void)!::write(fds[1], failure.data(), failure.size());
    ::_exit(failure.empty() ? 0 : 1);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (out.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return "the child did not finish";
  return out;
}

// Both unused under the address sanitizer, which keeps a heap of its own.
[[maybe_unused]] char* program_break() { return static_cast<char*>(::sbrk(0)); }

// The "VmFlags" line of the mapping that holds `address`, from /proc/self/smaps.
[[maybe_unused]] std::string vm_flags_at(std::uintptr_t address) {
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t lo = 0, hi = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> lo >> dash >> hi && dash == '-' && line.find(':') > line.find(' ')) {
      inside = lo <= address && address < hi;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return "";
}

#if defined(__SANITIZE_ADDRESS__)

std::string sanitizer_checks() {
  const HeapSetup setup = prepare_heap(std::size_t{64} << 20);
  if (setup.reserved != 0 || setup.huge_pages || !setup.problem.empty()) return "the heap was changed";
  return "";
}

TEST(PrepareHeap, LeavesASanitizersAllocatorAlone) { EXPECT_EQ(in_child(sanitizer_checks), ""); }

#else

bool has_huge_pages() { return std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"); }

// The main heap grows by the reserve at once, asks huge pages for it, and
// serves the main thread's allocations from it without growing again.
std::string main_heap_checks() {
  constexpr std::size_t reserve = std::size_t{64} << 20;
  const HeapSetup setup = prepare_heap(reserve);
  if (setup.reserved < reserve) return "reserved " + std::to_string(setup.reserved) + ": " + setup.problem;
  char* end = program_break();
  if (has_huge_pages()) {
    if (!setup.huge_pages) return "no huge pages asked for: " + setup.problem;
    const std::string flags = vm_flags_at(reinterpret_cast<std::uintptr_t>(end) - reserve / 2);
    if (flags.find(" hg") == std::string::npos) return "the reserve is not advised: " + flags;
  }
  std::vector<void*> blocks;
  for (int i = 0; i < 12 * 1024; ++i) blocks.push_back(std::malloc(4096));
  for (int i = 0; i < 8; ++i) blocks.push_back(std::malloc(std::size_t{1} << 20));
  std::string failure;
  for (void* p : blocks) {
    auto* at = static_cast<char*>(p);
    if (at == nullptr || at >= end || at < end - setup.reserved - (std::size_t{16} << 20)) {
      failure = "a block outside the reserve";
      break;
    }
  }
  for (void* p : blocks) std::free(p);
  if (!failure.empty()) return failure;
  if (program_break() != end) return "the heap grew again";
  return "";
}
TEST(PrepareHeap, ReservesTheMainHeapOnHugePages) { EXPECT_EQ(in_child(main_heap_checks), ""); }

// Pages of [at, at + size) not present in memory.
std::size_t pages_missing(std::uintptr_t at, std::size_t size) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> present(size / page);
  if (::mincore(reinterpret_cast<void*>(at), size, present.data()) != 0) return present.size();
  return static_cast<std::size_t>(
      std::count_if(present.begin(), present.end(), [](unsigned char p) { return (p & 1) == 0; }));
}

// A thread's heap is made whole, so the thread's allocations need no further
// maps, and asks huge pages for all of it once the thread prepares it; the
// part asked to be present is mapped before any allocation touches it, and
// the memory still reads as zeros.
std::string thread_heap_checks() {
  constexpr std::uintptr_t thread_heap = std::uintptr_t{64} << 20;
  constexpr std::size_t present = std::size_t{6} << 20;
  if (prepare_heap(thread_heap).reserved == 0) return "no reserve";
  std::string failure;
  std::thread([&] {
    prepare_thread_heap(present);
    prepare_thread_heap(thread_heap);  // a second call changes nothing
    void* probe = std::malloc(64);
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(probe) & ~(thread_heap - 1);
    std::free(probe);
    if (has_huge_pages()) {
      const std::string flags = vm_flags_at(base + thread_heap / 2);
      if (flags.find(" hg") == std::string::npos) failure = "the thread's heap is not advised: " + flags;
    }
    if (const std::size_t missing = pages_missing(base, present); missing != 0) {
      failure = std::to_string(missing) + " pages of the present part are missing";
    }
    if (pages_missing(base + present + (std::size_t{4} << 20), std::size_t{4} << 20) == 0) {
      failure = "the heap beyond the present part was mapped too";
    }
    auto* zeros = static_cast<unsigned char*>(std::calloc(std::size_t{4} << 20, 1));
    if (zeros == nullptr || std::count(zeros, zeros + (std::size_t{4} << 20), 0) != std::ptrdiff_t{4} << 20) {
      failure = "fresh memory of the present part is not zero";
    }
    std::free(zeros);
    std::vector<void*> blocks;
    for (int i = 0; i < 8 * 1024; ++i) blocks.push_back(std::malloc(4096));
    for (void* p : blocks) {
      const auto at = reinterpret_cast<std::uintptr_t>(p);
      if (failure.empty() && (p == nullptr || at < base || at >= base + thread_heap)) {
        failure = "a block outside the thread's heap";
      }
    }
    for (void* p : blocks) std::free(p);
  }).join();
  return failure;
}
TEST(PrepareHeap, AThreadsHeapIsWholeAndAsksForHugePages) { EXPECT_EQ(in_child(thread_heap_checks), ""); }

// A system that will not give the reserve (here a data size limit) leaves a
// heap that still grows as it always did.
std::string refused_checks() {
  rlimit limit{};
  ::getrlimit(RLIMIT_DATA, &limit);
  std::ifstream status("/proc/self/status");
  std::size_t data_kib = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmData:")) data_kib = std::strtoull(line.c_str() + 7, nullptr, 10);
  }
  if (data_kib == 0) return "no VmData";
  limit.rlim_cur = (data_kib << 10) + (std::size_t{48} << 20);
  if (::setrlimit(RLIMIT_DATA, &limit) != 0) return "no data limit";

  const HeapSetup setup = prepare_heap(std::size_t{256} << 20);
  if (setup.reserved != 0 || setup.problem != "the heap could not grow by the reserve") {
    return "reserved " + std::to_string(setup.reserved) + ", problem \"" + setup.problem + "\"";
  }
  std::vector<void*> blocks;
  for (int i = 0; i < 4 * 1024; ++i) {
    blocks.push_back(std::malloc(4096));
    if (blocks.back() == nullptr) return "allocation " + std::to_string(i) + " failed";
  }
  for (void* p : blocks) std::free(p);
  return "";
}
TEST(PrepareHeap, AReserveRefusedLeavesTheHeapGrowingPageByPage) { EXPECT_EQ(in_child(refused_checks), ""); }

#endif

}  // namespace
}  // namespace qz::platform

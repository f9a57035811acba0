#pragma once
// The baseline the game reader's benchmarks are measured against: every
// readable region of the game copied once with process_vm_readv, the same
// bytes a read could touch at the least cost the kernel allows.

#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "reader/memory/memory_source.h"

namespace qz::bench {

// The buffer a copy goes through: 16 MiB per system call.
inline std::vector<std::byte> copy_buffer() { return std::vector<std::byte>(16 << 20); }

// Every region of `regions` copied once through `buffer`; answers the bytes copied.
inline std::uint64_t copy_readable_memory(pid_t pid, const std::vector<reader::MemoryRegion>& regions,
                                          std::vector<std::byte>& buffer) {
  std::uint64_t copied = 0;
  for (const auto& r : regions) {
    for (std::uint64_t at = 0; at < r.size; at += buffer.size()) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), r.size - at));
      iovec local{buffer.data(), n};
      iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(r.base + at)), n};
      const ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
      if (got > 0) copied += static_cast<std::uint64_t>(got);
    }
  }
  return copied;
}

// The baseline as a benchmark case: one copy of `regions` per iteration;
// the bytes copied as its counter "bytes".
inline void copy_baseline(benchmark::State& state, pid_t pid, const std::vector<reader::MemoryRegion>& regions) {
  std::vector<std::byte> buffer = copy_buffer();
  std::uint64_t copied = 0;
  for (auto _ : state) {
    copied = copy_readable_memory(pid, regions, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["bytes"] = static_cast<double>(copied);
}

}  // namespace qz::bench

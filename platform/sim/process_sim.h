#pragma once
// A simulated process table and address space for tests: sparse pages that
// read as zeros until written, pages that fault, injected failures and a
// count of every read the reader makes.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/process.h"

namespace qz::platform::sim {

class SimMemory final : public ProcessMemory {
 public:
  static constexpr std::uint64_t PAGE = 4096;

  explicit SimMemory(std::uint32_t pid = 4242) : pid_(pid) {}

  // Set-up, before any read: not safe to call while reads run.
  void add_mapping(std::uint64_t base, std::uint64_t size, RegionKind kind, bool readable = true,
                   std::string path = {});
  // Stores bytes; only bytes inside a readable mapping can be read back.
  void write(std::uint64_t address, std::span<const std::byte> bytes);
  void write_text(std::uint64_t address, std::string_view bytes);
  void write_u64(std::uint64_t address, std::uint64_t value);
  // Every page touching [address, address + size) faults from now on.
  void make_unreadable(std::uint64_t address, std::uint64_t size);
  // Reads longer than `bytes` fail as a whole (0: no limit), as when one
  // request spans something the system refuses.
  void fail_reads_longer_than(std::uint64_t bytes) { fail_longer_than_ = bytes; }
  // A process that ended: every read fails and the mapping list is empty.
  void set_ended(bool ended) { ended_ = ended; }

  std::uint32_t pid() const override { return pid_; }
  bool read(std::uint64_t address, std::span<std::byte> out) const override;
  std::vector<Mapping> mappings() const override;

  // Calls of read() that asked for at least one byte, and how many failed.
  std::uint64_t read_calls() const { return read_calls_.load(); }
  std::uint64_t failed_reads() const { return failed_reads_.load(); }
  void reset_counters() {
    read_calls_ = 0;
    failed_reads_ = 0;
  }

 private:
  const Mapping* mapping_at(std::uint64_t address) const;

  std::uint32_t pid_;
  std::vector<Mapping> mappings_;  // ascending, not overlapping
  std::unordered_map<std::uint64_t, std::vector<std::byte>> pages_;
  std::set<std::uint64_t> faulting_pages_;
  std::uint64_t fail_longer_than_ = 0;
  std::atomic<bool> ended_ = false;
  mutable std::atomic<std::uint64_t> read_calls_ = 0;
  mutable std::atomic<std::uint64_t> failed_reads_ = 0;
};

// A process table of simulated processes; each opened handle reads the
// shared SimMemory of its process.
class SimProcessSystem final : public ProcessSystem {
 public:
  struct Entry {
    std::uint32_t pid;
    std::string name;
    std::shared_ptr<SimMemory> memory;
  };

  // Processes are listed in the order added.
  void add_process(std::uint32_t pid, std::string name, std::shared_ptr<SimMemory> memory);
  void remove_process(std::uint32_t pid);
  // The next opens fail with this system message (empty: opens work).
  void set_open_error(std::string message) { open_error_ = std::move(message); }
  void set_processor_count(unsigned n) { processors_ = n; }
  // How many handles are open now.
  int open_handles() const { return *open_handles_; }

  std::optional<std::uint32_t> find_process(std::string_view name) override;
  std::expected<std::unique_ptr<ProcessMemory>, std::string> open_process(std::uint32_t pid,
                                                                          std::string_view expected_name) override;
  unsigned processor_count() override { return processors_; }

 private:
  std::vector<Entry> entries_;
  std::string open_error_;
  unsigned processors_ = 4;
  std::shared_ptr<std::atomic<int>> open_handles_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace qz::platform::sim

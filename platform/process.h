#pragma once
// Other processes on this machine and their memory, read-only.
//
// The program reads the game's memory but never writes it: nothing here (or
// anywhere) can change another process. An opened process is a value that
// the reader reads through from several scan workers at once, so every read
// operation is const and thread-safe.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz::platform {

// What a region of the game's address space holds, with the values the game
// reader has always used for them: private memory (heaps, stacks, anonymous
// maps), mapped files and data, and executable images (the exe and its DLLs).
enum class RegionKind : std::uint32_t {
  Private = 0x20000,
  Mapped = 0x40000,
  Image = 0x1000000,
};

// One mapping of a process's address space.
struct Mapping {
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  RegionKind kind = RegionKind::Private;
  // False for what the reader must not or cannot read: pages without read
  // access (reserved and guard areas), kernel data pages, device memory.
  bool readable = false;
  // The file behind the mapping as the system reports it; empty when none.
  std::string path;
};

// One read of a batch: `ok` tells whether exactly out.size() bytes were read.
struct ReadRequest {
  std::uint64_t address = 0;
  std::span<std::byte> out;
  bool ok = false;
};

// An opened process. Closed when dropped.
class ProcessMemory {
 public:
  virtual ~ProcessMemory() = default;
  virtual std::uint32_t pid() const = 0;
  // Copies exactly out.size() bytes from `address` of the process. A short
  // read, a read of a process that ended, or any failure answers false (the
  // buffer's content is then unspecified). An empty buffer answers true.
  virtual bool read(std::uint64_t address, std::span<std::byte> out) const = 0;
  // Reads every request as read() would, setting its `ok`. This one reads
  // them one by one; a process may answer many per system call.
  virtual void read_many(std::span<ReadRequest> requests) const {
    for (ReadRequest& r : requests) r.ok = read(r.address, r.out);
  }
  // The process's mappings in ascending address order; empty when the list
  // cannot be taken (the process ended).
  virtual std::vector<Mapping> mappings() const = 0;
  // True once the process is known to have ended (a failed read can then
  // be told apart from garbage in a live process); false while it runs or
  // when it cannot be told.
  virtual bool ended() const { return false; }
};

// One process of the machine with the names it can be known by: the
// kernel's short name first, then the last component of its first argument
// (split on both '/' and '\', since Wine shows Windows paths there), each at
// most once. `running` is false for a process that has exited but was not
// yet reaped (a zombie) or is being torn down: it keeps its name but is gone.
// `start_time` tells a process from a later one that was given the same pid
// (Linux: clock ticks after boot; 0 when unknown).
struct ProcessEntry {
  std::uint32_t pid = 0;
  std::vector<std::string> names;
  bool running = true;
  std::uint64_t start_time = 0;
};

// The choice every lookup of a process by name makes: the first running
// process of `processes` (given in ascending pid order) one of whose names
// equals one of `wanted` when both are lower-cased by ASCII rules; its pid
// and the name as found. A dead process never hides a live one.
std::optional<std::pair<std::uint32_t, std::string>> choose_process(std::span<const ProcessEntry> processes,
                                                                    std::span<const std::string_view> wanted);

// Every process of the machine (Linux: /proc) in ascending pid order, with
// its names and whether it runs. Plain system calls and two small reads a
// process; its cost grows with the machine's processes, so a loop that
// follows the game walks it only while it knows no game (machine_process
// checks a known one).
std::vector<ProcessEntry> machine_processes();

// One process as machine_processes() lists it (two small reads); none when
// there is no process with that pid.
std::optional<ProcessEntry> machine_process(std::uint32_t pid);

// The processes of the machine.
class ProcessSystem {
 public:
  virtual ~ProcessSystem() = default;
  // The first running process, in ascending pid order, whose name equals
  // `name` when both are lower-cased by ASCII rules (a process that has
  // exited, even if not yet reaped, is not running).
  virtual std::optional<std::uint32_t> find_process(std::string_view name) = 0;
  // Opens `pid` for reading. The process must still carry `expected_name`
  // (compared as in find_process) once it is open, so a pid that was reused
  // by another program is never read. The error is the system's message.
  virtual std::expected<std::unique_ptr<ProcessMemory>, std::string> open_process(std::uint32_t pid,
                                                                                  std::string_view expected_name) = 0;
  // Logical processors as the system reports them; 0 when unknown.
  virtual unsigned processor_count() = 0;
};

// The machine's real processes (Linux: /proc, pidfd, process_vm_readv).
ProcessSystem& system_processes();

// ASCII-only lower-casing (only A-Z change), as process and module names are compared.
std::string ascii_lower(std::string_view text);

}  // namespace qz::platform

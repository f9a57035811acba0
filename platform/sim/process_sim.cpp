#include "platform/sim/process_sim.h"

#include <algorithm>
#include <cstring>

namespace qz::platform::sim {

void SimMemory::add_mapping(std::uint64_t base, std::uint64_t size, RegionKind kind, bool readable, std::string path) {
  Mapping m{base, size, kind, readable, std::move(path)};
  auto at = std::lower_bound(mappings_.begin(), mappings_.end(), base,
                             [](const Mapping& x, std::uint64_t b) { return x.base < b; });
  mappings_.insert(at, std::move(m));
}

void SimMemory::write(std::uint64_t address, std::span<const std::byte> bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint64_t at = address + i;
    std::uint64_t page = at & ~(PAGE - 1);
    std::size_t in_page = static_cast<std::size_t>(std::min<std::uint64_t>(PAGE - (at - page), bytes.size() - i));
    auto& data = pages_[page];
    if (data.empty()) data.resize(PAGE);
    std::memcpy(data.data() + (at - page), bytes.data() + i, in_page);
    i += in_page;
  }
}

void SimMemory::write_text(std::uint64_t address, std::string_view bytes) {
  write(address, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

void SimMemory::write_u64(std::uint64_t address, std::uint64_t value) {
  std::byte b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::byte>(value >> (8 * i));
  write(address, b);
}

void SimMemory::make_unreadable(std::uint64_t address, std::uint64_t size) {
  if (size == 0) return;
  for (std::uint64_t page = address & ~(PAGE - 1); page < address + size; page += PAGE) {
    faulting_pages_.insert(page);
  }
}

const Mapping* SimMemory::mapping_at(std::uint64_t address) const {
  auto it = std::upper_bound(mappings_.begin(), mappings_.end(), address,
                             [](std::uint64_t a, const Mapping& m) { return a < m.base; });
  if (it == mappings_.begin()) return nullptr;
  --it;
  return address - it->base < it->size ? &*it : nullptr;
}

bool SimMemory::read(std::uint64_t address, std::span<std::byte> out) const {
  if (out.empty()) return true;
  read_calls_.fetch_add(1);
  auto fail = [&] {
    failed_reads_.fetch_add(1);
    return false;
  };
  if (ended_ || (fail_longer_than_ != 0 && out.size() > fail_longer_than_)) return fail();
  if (address + out.size() - 1 < address) return fail();
  std::size_t done = 0;
  while (done < out.size()) {
    std::uint64_t at = address + done;
    std::uint64_t page = at & ~(PAGE - 1);
    const Mapping* m = mapping_at(at);
    if (m == nullptr || !m->readable || faulting_pages_.contains(page)) return fail();
    std::size_t n = static_cast<std::size_t>(
        std::min({PAGE - (at - page), static_cast<std::uint64_t>(out.size() - done), m->base + m->size - at}));
    auto it = pages_.find(page);
    if (it == pages_.end()) {
      std::memset(out.data() + done, 0, n);
    } else {
      std::memcpy(out.data() + done, it->second.data() + (at - page), n);
    }
    done += n;
  }
  return true;
}

std::vector<Mapping> SimMemory::mappings() const {
  if (ended_) return {};
  return mappings_;
}

void SimProcessSystem::add_process(std::uint32_t pid, std::string name, std::shared_ptr<SimMemory> memory) {
  entries_.push_back(Entry{pid, std::move(name), std::move(memory)});
}

void SimProcessSystem::remove_process(std::uint32_t pid) {
  std::erase_if(entries_, [pid](const Entry& e) { return e.pid == pid; });
}

std::optional<std::uint32_t> SimProcessSystem::find_process(std::string_view name) {
  std::string wanted = ascii_lower(name);
  for (const Entry& e : entries_) {
    if (ascii_lower(e.name) == wanted) return e.pid;
  }
  return std::nullopt;
}

namespace {

// An open handle: reads the process's shared memory, counts itself open.
class SimHandle final : public ProcessMemory {
 public:
  SimHandle(std::shared_ptr<SimMemory> memory, std::shared_ptr<std::atomic<int>> open)
      : memory_(std::move(memory)), open_(std::move(open)) {
    ++*open_;
  }
  ~SimHandle() override { --*open_; }
  std::uint32_t pid() const override { return memory_->pid(); }
  bool read(std::uint64_t address, std::span<std::byte> out) const override { return memory_->read(address, out); }
  std::vector<Mapping> mappings() const override { return memory_->mappings(); }

 private:
  std::shared_ptr<SimMemory> memory_;
  std::shared_ptr<std::atomic<int>> open_;
};

}  // namespace

std::expected<std::unique_ptr<ProcessMemory>, std::string> SimProcessSystem::open_process(
    std::uint32_t pid, std::string_view expected_name) {
  if (!open_error_.empty()) return std::unexpected(open_error_);
  for (const Entry& e : entries_) {
    if (e.pid != pid) continue;
    if (ascii_lower(e.name) != ascii_lower(expected_name)) break;
    return std::make_unique<SimHandle>(e.memory, open_handles_);
  }
  return std::unexpected(std::string("No such process"));
}

}  // namespace qz::platform::sim

#include "tests/fakegame/accounts/pinned_processes.h"

namespace qz::test {

namespace {

class CountedHandle final : public platform::ProcessMemory {
 public:
  CountedHandle(std::unique_ptr<platform::ProcessMemory> inner, std::shared_ptr<std::atomic<int>> open_now)
      : inner_(std::move(inner)), open_now_(std::move(open_now)) {
    ++*open_now_;
  }
  ~CountedHandle() override { --*open_now_; }
  std::uint32_t pid() const override { return inner_->pid(); }
  bool read(std::uint64_t address, std::span<std::byte> out) const override { return inner_->read(address, out); }
  // Batches go through whole, as the program's own handle takes them.
  void read_many(std::span<platform::ReadRequest> requests) const override { inner_->read_many(requests); }
  std::vector<platform::Mapping> mappings() const override { return inner_->mappings(); }
  bool ended() const override { return inner_->ended(); }

 private:
  std::unique_ptr<platform::ProcessMemory> inner_;
  std::shared_ptr<std::atomic<int>> open_now_;
};

}  // namespace

std::optional<std::uint32_t> PinnedProcesses::find_process(std::string_view name) {
  if (platform::ascii_lower(name) != "raid.exe") return std::nullopt;
  return pid_();
}

std::expected<std::unique_ptr<platform::ProcessMemory>, std::string> PinnedProcesses::open_process(
    std::uint32_t pid, std::string_view expected_name) {
  auto handle = platform::system_processes().open_process(pid, expected_name);
  if (!handle) return std::unexpected(handle.error());
  ++*opened_;
  return std::make_unique<CountedHandle>(std::move(*handle), open_now_);
}

}  // namespace qz::test

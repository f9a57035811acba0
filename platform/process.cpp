#include "platform/process.h"

namespace qz::platform {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::pair<std::uint32_t, std::string>> choose_process(std::span<const ProcessEntry> processes,
                                                                    std::span<const std::string_view> wanted) {
  std::vector<std::string> lowered;
  lowered.reserve(wanted.size());
  for (auto name : wanted) lowered.push_back(ascii_lower(name));
  for (const ProcessEntry& process : processes) {
    if (!process.running) continue;
    for (const std::string& found : process.names) {
      const std::string name = ascii_lower(found);
      for (const std::string& w : lowered)
        if (name == w) return std::pair{process.pid, found};
    }
  }
  return std::nullopt;
}

}  // namespace qz::platform

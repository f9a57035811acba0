#include "platform/windows.h"

#include <cstdio>

namespace qz::platform {

// A desktop that has nothing cheaper looks through its whole lists.
std::optional<ProcessEntry> WindowSystem::process(std::uint32_t pid) {
  for (ProcessEntry& p : processes())
    if (p.pid == pid) return std::move(p);
  return std::nullopt;
}

std::optional<TopWindow> WindowSystem::top_window(WindowHandle window) {
  for (TopWindow& t : top_level_windows())
    if (t.handle == window) return std::move(t);
  return std::nullopt;
}

std::optional<WindowSystem::WindowState> WindowSystem::window_state(WindowHandle window) {
  auto top = top_window(window);
  if (!top) return std::nullopt;
  return WindowState{top->pid, top->visible, is_minimized(window), client_rect(window), foreground_window()};
}

std::string system_error_text(std::string_view message, std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  if (message.empty()) return hex;
  return std::string(message) + " (" + hex + ")";
}

}  // namespace qz::platform

#include "platform/windows.h"

#include <cstdio>

namespace qz::platform {

std::string system_error_text(std::string_view message, std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  if (message.empty()) return hex;
  return std::string(message) + " (" + hex + ")";
}

}  // namespace qz::platform

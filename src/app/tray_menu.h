#pragma once
// The tray icon's menu: "open" and "quit", in English only when the language
// setting is exactly "en", otherwise in Russian.

#include <string_view>
#include <vector>

#include "platform/web_shell.h"

namespace qz::app::program {

inline constexpr const char* TRAY_ID = "main";
inline constexpr const char* TRAY_TOOLTIP = "Quorvane Zeveru";

std::vector<platform::TrayItem> tray_items(std::string_view lang);

}  // namespace qz::app::program

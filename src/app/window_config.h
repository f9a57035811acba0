#pragma once
// The two windows the program creates at start, both hidden: "main" with the
// pages of the program and "overlay", the transparent click-through layer
// over the game.

#include <string>

#include "platform/web_shell.h"

namespace qz::app::program {

inline constexpr const char* MAIN_TITLE = "Quorvane Zeveru";
inline constexpr const char* OVERLAY_TITLE = "Quorvane Overlay";

platform::WindowConfig main_window_config(std::string page = "index.html");
platform::WindowConfig overlay_window_config(std::string page = "overlay.html");

}  // namespace qz::app::program

#pragma once
// The program's two windows, by the names the shell, the pages and the
// platform's window shell know them.

#include <string_view>

namespace qz::app::program {

inline constexpr std::string_view MAIN = "main";
inline constexpr std::string_view OVERLAY = "overlay";

}  // namespace qz::app::program

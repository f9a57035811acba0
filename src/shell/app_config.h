#pragma once
// Fixed facts about the program that several subsystems share: its version,
// the maker's site and the origin the program's own pages are served from.

#include <string_view>

namespace qz::app::shell {

// The program's version: reported by the shell's own commands and compared
// by the updater. (Account documents carry the reader's own tag instead,
// READER_VERSION of reader/extract.h.)
inline constexpr std::string_view APP_VERSION = "0.7.7";
inline constexpr std::string_view PRODUCT_NAME = "Quorvane Zeveru";

// The maker's site: reached over https only, on its default port.
inline constexpr std::string_view SITE_HOST = "quorvane.app";
inline constexpr std::string_view SITE_BASE = "https://quorvane.app";

// The origin of the program's own embedded pages as the web views see them
// (the custom scheme the windows load index.html and overlay.html from).
inline constexpr std::string_view PAGE_ORIGIN = "zeveru://app";

// Labels of the windows and of the site view.
inline constexpr std::string_view MAIN_LABEL = "main";
inline constexpr std::string_view OVERLAY_LABEL = "overlay";
inline constexpr std::string_view OPTIMIZER_LABEL = "optimizer";

}  // namespace qz::app::shell

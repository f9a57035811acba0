#pragma once
// The site view on the GTK shell: the child view "optimizer" of the window
// "main". Every operation runs on the main loop; a call from another thread
// is posted there and waited for (a hand-over thread's script is queued
// before it goes on).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "src/site/site_view.h"

namespace qz::app::program {

// `data_dir`: the private folder of the view's cookies and storage.
std::shared_ptr<site::ViewPort> gtk_site_view_port(std::optional<std::filesystem::path> data_dir);

}  // namespace qz::app::program

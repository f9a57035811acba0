#pragma once
// The overlay's window on the GTK shell: its work is posted to the main loop
// in call order and never waited for, so the overlay loop may hand it over
// while it holds its own lock.

#include <memory>

#include "src/overlay/overlay.h"

namespace qz::app::program {

// Call on the main thread once the window "overlay" exists: its handle is
// read there once (the window lives as long as the program). Its page is
// loaded when the overlay is first wanted over a game window (after the
// main page's first frame).
std::shared_ptr<overlay::OverlayWindow> gtk_overlay_window();

}  // namespace qz::app::program

#include "src/app/overlay_window.h"

#include <atomic>

#include "platform/web_shell.h"
#include "src/app/window_names.h"

namespace qz::app::program {

namespace {

class GtkOverlayWindow final : public overlay::OverlayWindow {
 public:
  GtkOverlayWindow() {
    exists_ = platform::window_exists(OVERLAY);
    handle_ = platform::window_native_handle(OVERLAY).value_or(0);
  }
  bool exists() override { return exists_; }
  platform::WindowHandle handle() override { return handle_; }
  void place(overlay::ClientRect r) override {
    platform::post_to_main([r] {
      platform::move_window(OVERLAY, r.x, r.y);
      platform::resize_window(OVERLAY, r.w, r.h);
    });
  }
  void show() override {
    platform::post_to_main([] { platform::show_window_inactive(OVERLAY); });
  }
  void hide() override {
    platform::post_to_main([] { platform::hide_window(OVERLAY); });
  }
  void wanted() override {
    if (page_asked_.exchange(true)) return;
    // Loaded once, and never before the main page's first frame, which it
    // would compete with.
    platform::post_to_main([] { platform::after_first_frame(MAIN, [] { platform::load_window_page(OVERLAY); }); });
  }
  void set_region(std::vector<overlay::RegionRect> rects, std::function<void()> applied) override {
    platform::post_to_main([rects = std::move(rects), applied = std::move(applied)] {
      std::vector<platform::PixelRect> pixels;
      pixels.reserve(rects.size());
      for (const auto& r : rects) pixels.push_back({r.x, r.y, r.w, r.h});
      platform::set_window_shape(OVERLAY, pixels);
      if (applied) {
        // The caller is about to click through the window: the server must
        // have the new shape first.
        platform::sync_display();
        applied();
      }
    });
  }

 private:
  std::atomic<bool> exists_{false};
  std::atomic<platform::WindowHandle> handle_{0};
  std::atomic<bool> page_asked_{false};
};

}  // namespace

std::shared_ptr<overlay::OverlayWindow> gtk_overlay_window() { return std::make_shared<GtkOverlayWindow>(); }

}  // namespace qz::app::program

// qzdev cards IMAGE [--probe FILE]: what offers_cards would answer if the
// image were the game window's client area and FILE the shop as last read
// (an offers probe document); without a probe the shop is unread. The
// offers settings are the defaults; offers are valued at the probe's own
// read time ("read_at") when it has one.

#include <cmath>
#include <iostream>

#include "core/calendar.h"
#include "core/json.h"
#include "core/store.h"
#include "platform/sim/desktop_sim.h"
#include "src/offers/cards.h"
#include "src/offers/refresh.h"
#include "tools/qzdev/command.h"

namespace {

using qz::core::Json;

constexpr const char* USAGE = "usage: qzdev cards IMAGE [--probe FILE]\n";

class FixedShop final : public qz::app::offers::OffersSource {
 public:
  explicit FixedShop(std::optional<Json> probe) : probe_(std::move(probe)) {}
  std::optional<Json> poll_counters() override { return std::nullopt; }
  std::optional<qz::app::offers::ShopRead> read_shop(double) override {
    if (!probe_) return std::nullopt;
    return qz::app::offers::ShopRead{*probe_, std::nullopt};
  }
  std::optional<Json> box_summary() override { return std::nullopt; }

 private:
  std::optional<Json> probe_;
};

// The wall clock stands at the shop's read time; the monotonic one runs.
class ShopClock final : public qz::app::live::LiveClock {
 public:
  explicit ShopClock(double wall) : wall_(wall) {}
  qz::app::live::MonoTime mono() override { return std::chrono::steady_clock::now(); }
  double wall_seconds() override { return wall_; }
  void sleep(std::chrono::milliseconds) override {}

 private:
  double wall_;
};

int run(std::span<char*> args) {
  std::optional<std::string> image, probe_file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--probe" && !probe_file && i + 1 < args.size()) {
      probe_file = args[++i];
    } else if (!image && !arg.starts_with("--")) {
      image = std::string(arg);
    } else {
      std::cerr << USAGE;
      return 2;
    }
  }
  if (!image) {
    std::cerr << USAGE;
    return 2;
  }
  auto frame = qz::platform::load_image_file(*image);
  if (!frame) {
    std::cerr << "qzdev cards: " << frame.error() << "\n";
    return 1;
  }
  std::optional<Json> probe;
  double wall = qz::core::now_seconds();
  if (probe_file) {
    auto bytes = qz::core::read_file(*probe_file);
    if (!bytes) {
      std::cerr << "qzdev cards: " << *probe_file << ": " << bytes.error().message << "\n";
      return 1;
    }
    auto doc = qz::core::parse_json(*bytes);
    if (!doc) {
      std::cerr << "qzdev cards: " << *probe_file << " is not JSON\n";
      return 1;
    }
    probe = std::move(*doc);
    if (auto t = qz::core::get_f64((*probe)["read_at"]); t && std::isfinite(*t) && *t > 0) wall = *t;
  }

  // A desktop where the game runs with this image in its window.
  auto desktop = std::make_shared<qz::platform::sim::SimDesktop>();
  desktop->set_processes({{1, {"Raid.exe"}}});
  qz::platform::sim::SimWindow window;
  window.top = {1, 1, true, "UnityWndClass"};
  window.client = {0, 0, frame->width, frame->height};
  desktop->set_windows({window});
  auto capture = std::make_shared<qz::platform::sim::SimCapture>();
  capture->set(1, std::move(*frame));
  qz::app::screen::CaptureProblems problems;

  ShopClock clock(wall);
  qz::app::offers::OffersLive live({
      .source = std::make_shared<FixedShop>(std::move(probe)),
      .clock = &clock,
      .folder = [] { return std::expected<std::filesystem::path, std::string>(std::unexpected("no offers folder")); },
      .log = [](std::string_view text) { std::cerr << "qzdev cards: " << text << "\n"; },
  });
  qz::app::offers::CardReader reader(
      qz::app::screen::ScreenPorts{desktop, capture, qz::platform::tesseract_recognizer({.text_image = true}),
                                   &problems, [] { return qz::core::now_ms(); }, nullptr},
      live, &clock);
  Json answer = reader.recognize_offer_cards();
  if (auto problem = problems.last()) std::cerr << "qzdev cards: " << problem->cause << "\n";
  std::cout << qz::core::write_pretty(answer) << "\n";
  return 0;
}

qzdev::Registration reg("cards", "what offers_cards would answer for an image as the game window (and a probe file)",
                        run);

}  // namespace

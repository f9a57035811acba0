#include "src/screen/watcher.h"

#include <exception>

#include "src/screen/classify.h"
#include "src/screen/game_window.h"

namespace qz::app::screen {

core::Json serialize_screen_state(const ScreenState& state) {
  return core::Json{{"screen", state.screen},
                    {"t", state.t},
                    {"shard", state.shard ? core::Json(*state.shard) : core::Json(nullptr)},
                    {"results", state.results}};
}

ScreenState ScreenStateStore::get() {
  std::lock_guard lock(mu_);
  return state_;
}

ScreenStateStore& screen_state_store() {
  static ScreenStateStore store;
  return store;
}

core::Json screen_state_answer(ScreenStateStore& store, std::atomic<std::uint64_t>& wanted, std::uint64_t now_ms) {
  wanted.store(now_ms);
  return serialize_screen_state(store.get());
}

ScreenWatcher::ScreenWatcher(ScreenPorts ports, std::function<bool()> overlay_visible, ScreenStateStore& store,
                             std::atomic<std::uint64_t>& wanted)
    : ports_(std::move(ports)),
      overlay_visible_(std::move(overlay_visible)),
      store_(store),
      wanted_(wanted),
      worker_("screen watcher", [this] { return round(); }) {}

ScreenWatcher::~ScreenWatcher() { worker_.stop(); }

namespace {

bool same_pixels(const CapturedFrame& a, const CapturedFrame& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

}  // namespace

void ScreenWatcher::tick() {
  std::uint64_t now = ports_.now();
  std::uint64_t asked = wanted_.load();
  std::uint64_t age = now > asked ? now - asked : 0;
  // While the watcher idles it holds no capture.
  auto idle = [this] {
    last_frame_.reset();
    last_mark_.reset();
  };
  if (age > WANTED_FOR_MS) return idle();
  if (overlay_visible_ && !overlay_visible_()) return idle();
  GameWindow g = ports_.find_game();
  if (g.hwnd == 0 || g.minimized) return idle();

  // A window nothing was drawn on since the last capture still shows what
  // was read then: it is not captured again. (Another window is: the mark
  // of one window's capture is drawn past for every other.)
  const bool undrawn = last_frame_ && last_mark_ && !ports_.capture->drawn_since(g.hwnd, *last_mark_);
  if (!undrawn) {
    std::optional<std::uint64_t> mark;
    auto frame = capture_window(*ports_.windows, *ports_.capture, g.hwnd, ports_.capture_problems_record(), now, &mark);
    if (!frame) return idle();
    // Recognition is the costly part, and the same pixels read the same.
    if (!last_frame_ || !same_pixels(*frame, *last_frame_)) {
      Reading reading{classify_screen(*ports_.ocr, *frame), std::nullopt, false};
      if (reading.screen == "summon") {
        auto summon = read_summon(*ports_.ocr, *frame);
        reading.results = summon.results;
        reading.shard = summon.shard;
      }
      last_reading_ = std::move(reading);
      last_frame_ = std::move(*frame);
    }
    last_mark_ = mark;
  }
  const std::string& screen = last_reading_.screen;
  std::optional<std::string> shard = last_reading_.shard;
  const bool results = last_reading_.results;
  std::uint64_t stored_at = ports_.now();
  bool stored = store_.with_lock([&](ScreenState& state) {
    if (screen == "other" && state.screen != "other" && !pending_other_) return false;
    if (screen == "summon" && !shard) shard = state.screen == "summon" ? state.shard : std::nullopt;
    state = ScreenState{screen, stored_at, screen == "summon" ? shard : std::nullopt, screen == "summon" && results};
    return true;
  });
  // A lone "other" waits for a second one before it replaces a known screen.
  pending_other_ = !stored;
}

void ScreenWatcher::start() {
  if (worker_.running()) return;
  on_exit_ = core::exit_list().add_worker("screen watcher", [this] { worker_.stop(); });
  worker_.start(PERIOD);
}

std::chrono::milliseconds ScreenWatcher::round() {
  try {
    tick();
  } catch (const std::exception& e) {
    capture_problems().report(std::string("screen watcher: ") + e.what(), ports_.now());
  } catch (...) {
    capture_problems().report("screen watcher: unknown failure", ports_.now());
  }
  return PERIOD;
}

}  // namespace qz::app::screen

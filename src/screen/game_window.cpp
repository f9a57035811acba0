#include "src/screen/game_window.h"

#include <algorithm>
#include <thread>

namespace qz::app::screen {

namespace {

Json failure(std::string text) { return Json{{"ok", false}, {"error", std::move(text)}}; }

}  // namespace

Json serialize_rect(const ClientRect& rect) { return Json{{"x", rect.x}, {"y", rect.y}, {"w", rect.w}, {"h", rect.h}}; }

Json serialize_game_window(const GameWindow& window) {
  return Json{{"running", window.running},
              {"pid", window.pid},
              {"hwnd", static_cast<std::int64_t>(window.hwnd)},
              {"client", serialize_rect(window.client)},
              {"foreground", window.foreground},
              {"minimized", window.minimized}};
}

std::optional<std::pair<std::uint32_t, std::string>> find_process_by_name(platform::WindowSystem& system,
                                                                          std::span<const std::string_view> names) {
  const auto processes = system.processes();
  return platform::choose_process(processes, names);
}

std::optional<WindowHandle> pick_game_window(std::span<const platform::TopWindow> windows, std::uint32_t pid) {
  std::optional<WindowHandle> chosen;
  for (const auto& w : windows) {
    if (w.pid != pid || !w.visible) continue;
    if (w.class_name == UNITY_WINDOW_CLASS) return w.handle;
    if (!chosen) chosen = w.handle;
  }
  return chosen;
}

std::optional<ClientRect> game_client_rect(platform::WindowSystem& system, WindowHandle window) {
  return system.client_rect(window);
}

namespace {

const std::string_view GAME_NAMES[] = {GAME_EXE_NAME};

// The record of a running game's process and its window (if any), from the
// window's state as just looked at (none: it went meanwhile).
GameWindow describe_game(platform::WindowSystem& system, std::uint32_t pid, std::optional<WindowHandle> window,
                         const std::optional<platform::WindowSystem::WindowState>& state) {
  GameWindow g;
  g.running = true;
  g.pid = pid;
  if (!window) return g;
  g.hwnd = *window;
  // The window in front comes with the window's state, in the same look.
  if (state) {
    g.minimized = state->minimized;
    g.client = state->client.value_or(ClientRect{});
  }
  g.foreground = g.hwnd == (state ? state->foreground : system.foreground_window());
  return g;
}

GameWindow describe_game(platform::WindowSystem& system, std::uint32_t pid, std::optional<WindowHandle> window) {
  return describe_game(system, pid, window, window ? system.window_state(*window) : std::nullopt);
}

}  // namespace

GameWindow find_game_window(platform::WindowSystem& system) {
  auto process = find_process_by_name(system, GAME_NAMES);
  if (!process) return GameWindow{};
  const std::uint32_t pid = process->first;
  auto windows = system.top_level_windows(pid);
  return describe_game(system, pid, pick_game_window(windows, pid));
}

GameWindowFinder::GameWindowFinder(std::shared_ptr<platform::WindowSystem> system, core::Clock& clock)
    : system_(std::move(system)), clock_(clock) {}

bool GameWindowFinder::still_the_game(const Known& known) {
  auto entry = system_->process(known.pid);
  if (!entry || entry->start_time != known.start_time) return false;
  // A zombie, or a pid that now runs another program, is not the game.
  return platform::choose_process({&*entry, 1}, GAME_NAMES).has_value();
}

std::optional<GameWindowFinder::Known> GameWindowFinder::search() {
  const auto processes = system_->processes();
  auto chosen = platform::choose_process(processes, GAME_NAMES);
  if (!chosen) return std::nullopt;
  for (const auto& p : processes)
    if (p.pid == chosen->first) return Known{p.pid, p.start_time};
  return std::nullopt;
}

std::optional<WindowHandle> GameWindowFinder::window_of(std::uint32_t pid, core::MonoTime now,
                                                        std::optional<platform::WindowSystem::WindowState>& state) {
  state.reset();
  if (window_ != 0) {
    // One look tells both that the window is still the game's and where it is.
    state = system_->window_state(window_);
    const bool kept = state && state->pid == pid && state->visible;
    if (kept && (window_final_ || now - windows_listed_ < SEARCH_PERIOD)) return window_;
    state.reset();
    window_ = 0;
  }
  const auto windows = system_->top_level_windows(pid);
  windows_listed_ = now;
  auto chosen = pick_game_window(windows, pid);
  window_ = chosen.value_or(0);
  window_final_ = false;
  for (const auto& w : windows)
    if (w.handle == window_) window_final_ = w.class_name == UNITY_WINDOW_CLASS;
  if (chosen) state = system_->window_state(*chosen);
  return chosen;
}

GameWindow GameWindowFinder::find() {
  std::lock_guard lock(mu_);
  const core::MonoTime now = clock_.mono();
  if (process_ && !still_the_game(*process_)) {
    // The game went (or is a zombie now): look for another one at once.
    process_.reset();
    window_ = 0;
    last_search_.reset();
  }
  if (!process_ && (!last_search_ || now - *last_search_ >= SEARCH_PERIOD)) {
    last_search_ = now;
    process_ = search();
  }
  if (!process_) return GameWindow{};
  std::optional<platform::WindowSystem::WindowState> state;
  const auto window = window_of(process_->pid, now, state);
  return describe_game(*system_, process_->pid, window, state);
}

std::optional<std::chrono::milliseconds> GameWindowFinder::search_due_in() {
  std::lock_guard lock(mu_);
  if (process_) return std::nullopt;
  if (!last_search_) return std::chrono::milliseconds{0};
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.mono() - *last_search_);
  return std::max(std::chrono::milliseconds{0}, SEARCH_PERIOD - since);
}

bool is_own_process_window(platform::WindowSystem& system, WindowHandle window) {
  return window != 0 && system.window_pid(window) == system.own_pid();
}

void sleep_for(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

std::optional<Json> check_fit_size(std::int64_t w, std::int64_t h) {
  if (w < 800 || w > 3840 || h < 500 || h > 2400) return failure("недопустимый размер");
  return std::nullopt;
}

Json fit_game_window(platform::WindowSystem& system, std::int32_t w, std::int32_t h, const Sleep& sleep) {
  GameWindow g = find_game_window(system);
  if (g.hwnd == 0) return failure("игра не запущена");
  if (g.minimized) return failure("окно игры свёрнуто");
  auto outer = system.outer_rect(g.hwnd);
  if (!outer) return failure(outer.error());
  auto client = game_client_rect(system, g.hwnd);
  if (!client) return failure("окно игры недоступно");
  // The frame (title bar, borders) comes on top of the wanted client size.
  std::int64_t cx = std::int64_t{w} + (std::int64_t{outer->w} - client->w);
  std::int64_t cy = std::int64_t{h} + (std::int64_t{outer->h} - client->h);
  auto clamp32 = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 1, 1 << 20)); };
  if (auto resized = system.set_outer_size(g.hwnd, clamp32(cx), clamp32(cy)); !resized) return failure(resized.error());
  sleep(std::chrono::milliseconds(300));
  auto granted = game_client_rect(system, g.hwnd);
  if (!granted) return failure("окно игры недоступно");
  bool ok = granted->w == w && granted->h == h;
  return Json{
      {"ok", ok},
      {"w", granted->w},
      {"h", granted->h},
      {"error", ok ? Json(nullptr) : Json("окно не принимает такой размер (экран меньше или окно развёрнуто)")}};
}

}  // namespace qz::app::screen

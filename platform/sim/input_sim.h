#pragma once
// A simulated desktop's input for tests: a virtual clock that moves only by
// the sleeps of the code under test (and the test), a pointer, the Esc key,
// and a record of every action with its virtual time. Timed events and a
// hook after each action let a test play the user and the game.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/input.h"

namespace qz::platform::sim {

struct InputAction {
  enum class Kind { Move, Down, Up, WheelToward, WheelAway, EscDown, EscUp, Activate };
  Kind kind;
  ScreenPoint at;  // the pointer (Move: the new place)
  std::uint64_t t_us = 0;
  WindowHandle window = 0;  // Activate only
  bool operator==(const InputAction&) const = default;
};

class SimInput final : public InputSystem {
 public:
  // Runs `fn` once the virtual clock reaches `t_us` (during a sleep).
  void at(std::uint64_t t_us, std::function<void()> fn);
  // Called after every action the code under test sends.
  void on_action(std::function<void(const InputAction&)> fn);
  // The answer of request_activation (the window manager's part); none: nothing happens.
  void on_activation(std::function<void(WindowHandle)> fn);
  // The user's own hand: moves the pointer without a recorded action.
  void user_moves_pointer(ScreenPoint p);
  void set_escape_down(bool down);
  void set_pointer_readable(bool readable);
  void advance_us(std::uint64_t us);

  std::vector<InputAction> actions();
  void clear_actions();

  std::optional<ScreenPoint> pointer() override;
  bool escape_down() override;
  void move_pointer(ScreenPoint p) override;
  void left_button(bool down) override;
  void wheel_notch(bool toward_user) override;
  void escape_key(bool down) override;
  void request_activation(WindowHandle window) override;
  std::optional<std::uint64_t> idle_ms() override;
  std::uint64_t now_us() override;
  void sleep_us(std::uint64_t us) override;

 private:
  void record(InputAction::Kind kind, WindowHandle window = 0);

  std::recursive_mutex mu_;
  std::uint64_t now_us_ = 1'000'000;
  std::uint64_t last_input_us_ = 0;
  ScreenPoint pointer_{0, 0};
  bool pointer_readable_ = true;
  bool escape_ = false;
  std::vector<InputAction> actions_;
  std::multimap<std::uint64_t, std::function<void()>> timers_;
  std::function<void(const InputAction&)> on_action_;
  std::function<void(WindowHandle)> on_activation_;
};

}  // namespace qz::platform::sim

#include "platform/sim/input_sim.h"

namespace qz::platform::sim {

void SimInput::at(std::uint64_t t_us, std::function<void()> fn) {
  std::lock_guard lock(mu_);
  timers_.emplace(t_us, std::move(fn));
}

void SimInput::on_action(std::function<void(const InputAction&)> fn) {
  std::lock_guard lock(mu_);
  on_action_ = std::move(fn);
}

void SimInput::on_activation(std::function<void(WindowHandle)> fn) {
  std::lock_guard lock(mu_);
  on_activation_ = std::move(fn);
}

void SimInput::user_moves_pointer(ScreenPoint p) {
  std::lock_guard lock(mu_);
  pointer_ = p;
  last_input_us_ = now_us_;
}

void SimInput::set_escape_down(bool down) {
  std::lock_guard lock(mu_);
  escape_ = down;
}

void SimInput::set_pointer_readable(bool readable) {
  std::lock_guard lock(mu_);
  pointer_readable_ = readable;
}

void SimInput::advance_us(std::uint64_t us) { sleep_us(us); }

std::vector<InputAction> SimInput::actions() {
  std::lock_guard lock(mu_);
  return actions_;
}

void SimInput::clear_actions() {
  std::lock_guard lock(mu_);
  actions_.clear();
}

std::optional<ScreenPoint> SimInput::pointer() {
  std::lock_guard lock(mu_);
  if (!pointer_readable_) return std::nullopt;
  return pointer_;
}

bool SimInput::escape_down() {
  std::lock_guard lock(mu_);
  return escape_;
}

void SimInput::record(InputAction::Kind kind, WindowHandle window) {
  std::function<void(const InputAction&)> hook;
  InputAction a{kind, pointer_, now_us_, window};
  {
    std::lock_guard lock(mu_);
    actions_.push_back(a);
    last_input_us_ = now_us_;
    hook = on_action_;
  }
  if (hook) hook(a);
}

void SimInput::move_pointer(ScreenPoint p) {
  {
    std::lock_guard lock(mu_);
    pointer_ = p;
  }
  record(InputAction::Kind::Move);
}

void SimInput::left_button(bool down) { record(down ? InputAction::Kind::Down : InputAction::Kind::Up); }

void SimInput::wheel_notch(bool toward_user) {
  record(toward_user ? InputAction::Kind::WheelToward : InputAction::Kind::WheelAway);
}

void SimInput::escape_key(bool down) { record(down ? InputAction::Kind::EscDown : InputAction::Kind::EscUp); }

void SimInput::request_activation(WindowHandle window) {
  record(InputAction::Kind::Activate, window);
  std::function<void(WindowHandle)> wm;
  {
    std::lock_guard lock(mu_);
    wm = on_activation_;
  }
  if (wm) wm(window);
}

std::optional<std::uint64_t> SimInput::idle_ms() {
  std::lock_guard lock(mu_);
  return (now_us_ - last_input_us_) / 1000;
}

std::uint64_t SimInput::now_us() {
  std::lock_guard lock(mu_);
  return now_us_;
}

void SimInput::sleep_us(std::uint64_t us) {
  std::uint64_t end = 0;
  {
    std::lock_guard lock(mu_);
    end = now_us_ + us;
  }
  // Timers due within the sleep run at their own time, in order.
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      auto it = timers_.begin();
      if (it == timers_.end() || it->first > end) break;
      if (it->first > now_us_) now_us_ = it->first;
      fn = std::move(it->second);
      timers_.erase(it);
    }
    fn();
  }
  std::lock_guard lock(mu_);
  if (end > now_us_) now_us_ = end;
}

}  // namespace qz::platform::sim

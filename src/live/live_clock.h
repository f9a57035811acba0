#pragma once
// The live game link's clock is the program's one clock (core/clock.h).

#include <chrono>
#include <cstdint>

#include "core/clock.h"

namespace qz::app::live {

using MonoTime = core::MonoTime;
using LiveClock = core::Clock;

inline LiveClock& system_live_clock() { return core::system_clock(); }

// Whole seconds from `from` to `to` (fraction dropped); 0 when `to` is earlier.
std::int64_t whole_seconds_between(MonoTime from, MonoTime to);

}  // namespace qz::app::live

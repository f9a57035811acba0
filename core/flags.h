#pragma once
// Process-wide one-byte flags shared by the shell, the overlay, the
// automation engine and the routine.

#include <atomic>

namespace qz::core {

inline std::atomic<bool> OVERLAY_ENABLED{true};
inline std::atomic<bool> OVERLAY_EDIT{false};
inline std::atomic<bool> OVERLAY_TAP{false};
inline std::atomic<bool> CLICKER_STOP{false};
inline std::atomic<bool> CLICKER_PAUSED{false};
inline std::atomic<bool> PROGRAM_RUNNING{false};
inline std::atomic<bool> ROUTINE_CANCEL{false};
inline std::atomic<bool> ROUTINE_RUNNING{false};
inline std::atomic<bool> ROUTINE_CONFIRMED{false};
inline std::atomic<bool> DROPS_CHANGED{false};

static_assert(sizeof(std::atomic<bool>) == 1);

}  // namespace qz::core

#pragma once
// The game's boss reset clock, one for every part of the program that tells
// when a boss resets (the content tracker, the routine's checklist): the
// clan boss day turns at 10:00 UTC, the Hydra week every 7 days from a
// Wednesday 08:00 UTC, the Chimera week every 7 days from a Thursday 11:30
// UTC with six days open and one down. Times are Unix milliseconds.

#include <cstdint>

namespace qz::core {

inline constexpr std::uint64_t DAY_MS = 86'400'000;
inline constexpr std::uint64_t WEEK_MS = 7 * DAY_MS;
inline constexpr std::uint64_t CLAN_BOSS_RESET_MS = 36'000'000;       // 10:00 UTC
inline constexpr std::uint64_t HYDRA_EPOCH_MS = 1'638'950'400'000;    // a Wednesday, 08:00 UTC
inline constexpr std::uint64_t CHIMERA_EPOCH_MS = 1'733'398'200'000;  // a Thursday, 11:30 UTC
inline constexpr std::uint64_t CHIMERA_ACTIVE_MS = 6 * DAY_MS;        // six days open, then one down

// Start of the week (counted from `epoch`) that holds `now`; `now` at or
// after the epoch.
constexpr std::uint64_t boss_week_start(std::uint64_t epoch, std::uint64_t now) {
  return epoch + (now - epoch) / WEEK_MS * WEEK_MS;
}

// The next clan boss reset strictly after `now`.
constexpr std::uint64_t next_clan_boss_reset(std::uint64_t now) {
  const std::uint64_t day = now / DAY_MS * DAY_MS;
  return day + CLAN_BOSS_RESET_MS > now ? day + CLAN_BOSS_RESET_MS : day + DAY_MS + CLAN_BOSS_RESET_MS;
}

// The next Hydra reset strictly after `now` (the first week's start before it).
constexpr std::uint64_t next_hydra_reset(std::uint64_t now) {
  if (now < HYDRA_EPOCH_MS) return HYDRA_EPOCH_MS;
  return boss_week_start(HYDRA_EPOCH_MS, now) + WEEK_MS;
}

// Whether the Chimera is open at `now` and when that changes next: the end
// of the open days while open, else the next week's start (the first
// week's start before it, closed until then).
struct ChimeraPhase {
  bool open;
  std::uint64_t next_change;
};
constexpr ChimeraPhase chimera_phase_at(std::uint64_t now) {
  if (now < CHIMERA_EPOCH_MS) return {false, CHIMERA_EPOCH_MS};
  const std::uint64_t week = boss_week_start(CHIMERA_EPOCH_MS, now);
  if (now < week + CHIMERA_ACTIVE_MS) return {true, week + CHIMERA_ACTIVE_MS};
  return {false, week + WEEK_MS};
}

}  // namespace qz::core

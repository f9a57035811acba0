#pragma once
// The two writers of the statistics history. The statistics worker looks at
// the game's counters once a minute and records, for the account the game
// shows, online time, the game's minutes-played counter, resources spent and
// gained, the game's lifetime counters and a copy of its statistics block.
// The battle tracker hands it every finished fight, which is counted in the
// day's battle meter and then passed on to the boss content.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "src/stats/stats_state.h"

namespace qz::app::stats {

// Resources measured on every tick, in this order.
inline constexpr std::array<std::string_view, 9> TRACKED_RESOURCES = {
    "energy", "silver", "gems", "arena_tokens", "tag_tokens", "live_tokens", "cb_keys", "hydra_keys", "chimera_keys"};

inline constexpr std::uint64_t ONLINE_GAP_MAX_MS = 300'000;      // longer gaps are not online time
inline constexpr std::uint64_t RESOURCE_GAP_MAX_MS = 1'800'000;  // longer gaps measure no resources
inline constexpr std::chrono::seconds SAVE_EVERY{300};
inline constexpr std::chrono::seconds TICK_PERIOD{60};

// Where boss content goes: the content keys of every tick and the finished
// fights (it decides which are boss fights). Both run under the statistics
// lock and may take the content store's lock inside it.
class ContentReceiver {
 public:
  virtual ~ContentReceiver() = default;
  virtual void record_content_keys(const std::string& account_key, const Json& counters, std::uint64_t now_ms) = 0;
  virtual void record_boss_fight(const std::string& account_key, const Json& report, std::uint64_t now_ms) = 0;
};
// Receives nothing.
ContentReceiver& no_content_receiver();
// The program's receiver: forwards to the one installed by the boss content
// (which installs itself when the program loads), else receives nothing.
ContentReceiver& program_content_receiver();
void install_program_content_receiver(ContentReceiver* receiver);

// The game's lifetime counters of one counters document (key -> value).
std::map<std::string, std::int64_t> counters_snapshot(const Json& document);
// The tracked resources' stocks of one counters document.
std::map<std::string, std::int64_t> resource_stocks(const Json& document);

// Steps of one tick on the account's history (the account already selected):
// t0, version, online time, resource changes, game minutes, counters, last
// tick and the game copy; then the oldest days beyond the kept ones dropped.
void record_counters(History& history, const Json& document, std::uint64_t now_ms);

// The battle meter's kind of a fight kind ("tag_arena" counts as "arena3x3").
std::string meter_kind(std::string_view kind);

// One finished fight as the battle tracker hands it over.
struct Fight {
  std::string account_key;
  Json report;
  std::string fight_key;
  bool counted_before = false;  // a fight was handled since the program started
  std::uint64_t now_ms = 0;
};

// Counts a finished fight in the day's meter (unless it is the first since
// start and the history's last fight: counted before a restart), notes it as
// the last fight, saves at once and passes it to the boss content.
void count_finished_fight(Stats& stats, ContentReceiver& content, const Fight& fight, MonoTime mono);

struct TickOutcome {
  bool read = false;      // the poll gave a document
  bool recorded = false;  // an account's history was updated
};

// One statistics tick: the counters poll (before the lock), then under the
// statistics lock the account's history, the content keys and the save when
// the last one is SAVE_EVERY old.
TickOutcome stats_tick(Stats& stats, ContentReceiver& content, const std::function<std::optional<Json>()>& poll,
                       std::uint64_t now_ms, MonoTime mono);

}  // namespace qz::app::stats

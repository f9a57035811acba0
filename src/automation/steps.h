#pragma once
// The steps of clicker programs and navigation lists: one record per kind,
// tagged in JSON by the member "do", and their strict reader.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"

namespace qz::app::automation {

using core::Json;
using Captions = std::vector<std::string>;

// A step's first caption, the one its messages name; empty when it has none.
inline std::string first_of(const Captions& captions) { return captions.empty() ? std::string() : captions.front(); }
// [x0, y0, x1, y1] in fractions of the client area.
using Rect4 = std::array<float, 4>;

struct TapText {
  Captions any;
  std::uint64_t timeout = 5000;
  bool optional = false;
  Captions allow;
  float dy = 0.0f;
  std::optional<Rect4> area;
  bool operator==(const TapText&) const = default;
};

struct Seek {
  Captions any;
  Captions allow;
  Rect4 drag = {0.75f, 0.55f, 0.3f, 0.55f};
  std::uint32_t max = 8;
  float dy = 0.0f;
  bool operator==(const Seek&) const = default;
};

struct TapAll {
  Captions any;
  std::uint32_t max = 12;
  Captions allow;
  bool operator==(const TapAll&) const = default;
};

struct TapAt {
  float x = 0;
  float y = 0;
  std::string note;
  bool operator==(const TapAt&) const = default;
};

struct WaitText {
  Captions any;
  std::uint64_t timeout = 5000;
  bool optional = false;
  bool operator==(const WaitText&) const = default;
};

struct Back {
  bool operator==(const Back&) const = default;
};

struct Sleep {
  std::uint64_t ms = 0;
  bool operator==(const Sleep&) const = default;
};

struct SpendStep {
  std::string what;
  Captions any;
  Captions context;
  Captions confirm;
  std::uint64_t timeout = 5000;
  bool optional = false;  // kept with the record; the purchase flow does not consult it
  bool operator==(const SpendStep&) const = default;
};

struct ArenaStep {
  Captions list, fight, start, battle, auto_, win, loss, next, refresh, no_tokens;
  SpendStep buy_tokens;
  SpendStep buy_refresh;
  std::uint32_t rounds = 1;
  std::uint32_t max_refresh = 1;
  std::uint64_t screen_ms = 10000;
  std::uint64_t start_ms = 25000;
  std::uint64_t battle_ms = 420000;
  bool operator==(const ArenaStep&) const = default;
};

struct PveStep {
  Captions list, list_strong, tab, tabs_all, pick, fight, start, battle, auto_, win, loss, replay, done, no_resource;
  std::uint64_t screen_ms = 10000;
  std::uint64_t start_ms = 25000;
  std::uint64_t battle_ms = 600000;
  std::uint32_t max_battles = 0;
  std::uint32_t stop_losses = 0;
  std::uint32_t stop_wins = 0;
  std::optional<std::string> resource;
  std::int64_t reserve = 0;
  std::vector<std::int64_t> regions;
  std::optional<std::int64_t> code;
  std::uint32_t floor = 0;
  bool operator==(const PveStep&) const = default;
};

struct HomeStep {
  Captions markers = {"Задания", "Quests", "Магазин", "Shop", "Миссии", "Missions",
                      "Бой",     "Battle", "Клан",    "Clan", "Герои",  "Champions"};
  std::uint64_t min = 2;
  Captions exit = {"Выйти из игры", "Выход из игры", "Exit the game", "Exit game", "Quit game", "Quit the game"};
  Captions cancel = {"Отмена", "Cancel", "Нет", "No"};
  std::uint32_t max = 4;
  bool operator==(const HomeStep&) const = default;
};

// The eleven kinds, in the order of their tags.
using Step = std::variant<TapText, Seek, TapAll, TapAt, WaitText, Back, Sleep, SpendStep, ArenaStep, PveStep, HomeStep>;

inline constexpr std::array<std::string_view, 11> STEP_TAGS = {
    "tap_text", "seek", "tap_all", "tap_at", "wait_text", "back", "sleep", "spend", "arena", "pve", "home"};

// The tag of a step ("tap_text" ...).
std::string_view step_tag(const Step& step);

// A refusal of the reader: the message, and where in the value read it
// applies (member names and array indices from the value's root), so that
// the holder of the document can show a position in its text.
struct ReadError {
  std::string message;
  std::vector<std::string> path;
};

// A JSON array of steps, in order; the first refusal ends the reading.
std::expected<std::vector<Step>, ReadError> read_steps(const Json& list);

// A `SpendStep` from a JSON object (or an array of its members in order).
std::expected<SpendStep, ReadError> read_spend_step(const Json& value);

// A `PveStep` from a JSON object; its members by `pve_step_field`.
std::expected<PveStep, ReadError> read_pve_step(const Json& value);

// The field number 0..24 of a `PveStep` member, or none for a key to skip.
std::optional<int> pve_step_field(std::string_view key);

// The reader's type texts, shared with the other records read the same way.
std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);

}  // namespace qz::app::automation

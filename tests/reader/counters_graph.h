#pragma once
// The counters' object graph for the fake game: the game's classes with the
// client's field tables (names and offsets as a client of the supported
// build has them), and helpers that lay out objects, lists, dictionaries and
// strings by label. Tests build one graph per case table and read each case's
// game data object with the part under test.

#include <bit>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "reader/counters/parts.h"
#include "reader/memory/game_process.h"
#include "reader/session/session.h"
#include "tests/fakegame/fake_game.h"

namespace qz::test {

using core::Json;

inline constexpr double COUNTERS_NOW = 1'700'000'000;

// A part's result as the document shows it, an error as {"error": text}.
inline Json part_json(const reader::PartResult& r) { return r ? *r : Json{{"error", r.error()}}; }

class CountersGraph {
 public:
  CountersGraph();

  // The client's offset of Type.Field (aborts on a name the graph lacks).
  static std::uint64_t off(std::string_view type, std::string_view field);

  // Field values of an object.
  static Json ref(std::string_view type, std::string_view field, const std::string& label);
  static Json i32(std::string_view type, std::string_view field, std::int64_t v);
  static Json u8(std::string_view type, std::string_view field, int v);
  static Json u64(std::string_view type, std::string_view field, std::uint64_t v);
  static Json i64(std::string_view type, std::string_view field, std::int64_t v);
  static Json f64(std::string_view type, std::string_view field, double v);
  // A date-time of these Unix seconds; none writes zero ticks.
  static Json datetime(std::string_view type, std::string_view field, std::optional<double> seconds);
  static Json nullable(std::string_view type, std::string_view field, std::optional<std::int32_t> v);

  // An object of the type's class (or of the class label given); answers its label.
  std::string obj(std::string_view type, Json fields, std::uint64_t size = 512);
  std::string obj_of_class(const std::string& class_label, Json fields, std::uint64_t size = 512);
  std::string list(const std::vector<std::string>& refs);  // "" is a null entry
  std::string ints(const std::vector<std::int32_t>& values);
  std::string dict_i32(const std::vector<std::pair<std::int32_t, std::int32_t>>& entries);
  std::string dict_ref(const std::vector<std::pair<std::int32_t, std::string>>& entries);  // "" is null
  std::string dict_u64(const std::vector<std::pair<std::int32_t, std::uint64_t>>& entries);
  std::string dict_f64(const std::vector<std::pair<std::int32_t, double>>& entries);
  std::string str(std::string_view text);
  // A class that is not one of the game's (for class checks that must fail).
  std::string stranger_class(std::string_view full_name);

  // The account root: a UserWrapper whose User has this id and game data.
  void root(std::int64_t user_id, const std::string& game_data, const std::string& social = "");

  // The scenario: the module block maps "GameAssembly.dll" from the
  // scenario's folder, which the caller writes.
  Json scenario(std::uint64_t heap_size = 8 * 1024 * 1024) const;

  Json items = Json::array();

 private:
  std::string fresh(std::string_view prefix);
  int next_ = 0;
};

// A whole account: every part has data, and spare objects let a test change
// the game between two reads (add a mail, move the account root).
struct FullAccountLabels {
  std::string game_data;
  std::string wrapper;        // the account root
  std::string spare_wrapper;  // laid out with no class until a test moves the root there
  std::string raw_resources;  // Resources.RawValues; entry 0 is cb_keys
  std::string inbox_items;    // UserInboxData.Items, room for two more
  std::string spare_mail;     // an unread mail item not yet in the list
  std::string hydra;          // UserAllianceHydraData: claimed difficulty 2 at marker 17
  std::string artifacts;      // UserArtifactData: last artifact id 40123
};
struct FullAccountSize {
  int heroes = 12;
  int mails = 5;
  int quests = 8;
  int soul_types = 20;
};
FullAccountLabels full_account(CountersGraph& g, const FullAccountSize& size = {});

// A scenario step of the full account: the player claims the hydra chest of
// difficulty 2 (its claim marker becomes `marker`) and `artifacts` new
// artifacts arrive with it.
Json hydra_chest_step(const FullAccountLabels& labels, std::uint64_t marker, std::int32_t artifacts);

// Writes the module and metadata files into the folder and starts the fake game.
std::expected<FakeGame, std::string> start_counters_game(const TempDir& folder, const Json& scenario);

// A running graph with a reader session attached to it, and the memory
// source counting its region listings (each memory scan lists them once).
class CountingSource final : public reader::MemorySource {
 public:
  explicit CountingSource(const reader::MemorySource& inner) : inner_(&inner) {}
  bool read_memory(std::uint64_t address, std::span<std::byte> out) const override {
    return inner_->read_memory(address, out);
  }
  std::vector<reader::MemoryRegion> list_regions() const override {
    ++listings;
    return inner_->list_regions();
  }
  mutable int listings = 0;

 private:
  const reader::MemorySource* inner_;
};

struct CountersRun {
  TempDir folder;
  std::optional<FakeGame> game;
  std::optional<reader::GameProcess> process;
  std::optional<CountingSource> source;
  std::optional<reader::ReaderSession> session;

  std::uint64_t at(std::string_view label) const { return game->label(label); }
  // A part of the counters read on one game data object of the graph.
  reader::PartResult part(reader::PartResult (*fn)(const reader::PartInput&), std::string_view game_data,
                          double now = COUNTERS_NOW, std::optional<std::int32_t> level = std::nullopt,
                          std::string_view user = {});
};

// Starts the graph and attaches a session; the error text when that fails.
std::expected<std::unique_ptr<CountersRun>, std::string> run_counters(const CountersGraph& graph);
// The same with the graph's scenario changed by the caller (more blocks).
std::expected<std::unique_ptr<CountersRun>, std::string> run_counters_scenario(const CountersGraph& graph,
                                                                               const Json& scenario);

}  // namespace qz::test

#include "reader/battle/battle.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_set>

#include "core/json_builder.h"
#include "core/try.h"
#include "reader/battle/handles.h"
#include "reader/battle/heroes.h"
#include "reader/battle/stats.h"
#include "reader/memory/il2cpp.h"

namespace qz::reader {

using core::Json;

namespace {

bool is_text(const Json& value, std::string_view text) {
  auto s = core::get_string(value);
  return s && *s == text;
}

bool member_is(const Json& object, std::string_view key, std::string_view text) {
  const Json* m = core::find_member(object, key);
  return m && is_text(*m, text);
}

bool member_true(const Json& object, std::string_view key) {
  const Json* m = core::find_member(object, key);
  return m && m->is_boolean() && m->get<bool>();
}

std::optional<std::int32_t> integer_id(const Json& hero) {
  const Json* id = core::find_member(hero, "id");
  if (!id || !id->is_number_integer()) return std::nullopt;
  auto v = core::get_i64(*id);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

Json value_or_null(const Json& object, std::string_view key) {
  const Json* m = core::find_member(object, key);
  return m ? *m : Json(nullptr);
}

}  // namespace

std::string enum_word(const Section& section, std::string_view table, std::int64_t value) {
  std::string text = std::to_string(value);
  auto t = section.enums.find(table);
  if (t == section.enums.end()) return text;
  auto w = t->second.find(text);
  return w == t->second.end() ? text : w->second;
}

Json battle_result(const Json& finish_cause, const Json& heroes) {
  auto cause = core::get_string(finish_cause);
  if (!cause) return nullptr;
  if (*cause == "retreat") return "retreat";
  if (*cause == "turn_limit" || *cause == "time_limit") return "limit";
  if (*cause == "both_defeated") return "loss";
  if (*cause != "team_defeated") return nullptr;
  if (heroes.is_array()) {
    for (const Json& h : heroes) {
      if (!h.is_object() || !member_is(h, "side", "ally") || member_true(h, "summoned")) continue;
      const Json* dead = core::find_member(h, "dead");
      if (dead && dead->is_boolean() && !dead->get<bool>()) return "win";
    }
  }
  return "loss";
}

std::int64_t sum_side(const Json& heroes, std::string_view side, std::string_view key) {
  std::int64_t sum = 0;
  if (!heroes.is_array()) return 0;
  for (const Json& h : heroes) {
    if (!h.is_object() || !member_is(h, "side", side)) continue;
    const Json* v = core::find_member(h, key);
    if (!v || !v->is_number_integer()) continue;
    if (auto i = core::get_i64(*v)) sum = wrap_add(sum, *i);
  }
  return sum;
}

// Everything a snapshot document is built from, as read from the game.
struct SnapshotInputs {
  std::int32_t kind_id = 0;
  std::optional<std::int32_t> stage;
  std::vector<HeroStatsRead> stats;
  std::vector<TeamHero> allies;
  std::vector<TeamHero> enemies;
  std::optional<std::uint64_t> owner;
  std::optional<std::int32_t> active_hero;
  std::optional<std::int32_t> finish_cause;
  std::int32_t round = 0;
  std::int32_t turn = 0;
  std::int32_t player_turns = 0;
  bool auto_mode = false;
  bool finished = false;
  StatFields fields;
  friend bool operator==(const SnapshotInputs&, const SnapshotInputs&) = default;
};

struct SnapshotMemo {
  SnapshotInputs inputs;
  std::shared_ptr<const Json> doc;
};

namespace {

// Brings in the fight's top objects in three batches: the context; its
// state, statistics and setup; the state's teams, active hero and finish
// information and the statistics' hero table. Whatever fails here is left
// for the reads to meet.
void prefetch_fight(const View& v, GameFields& s, std::uint64_t context) {
  auto extent = [&](std::string_view type, std::initializer_list<std::string_view> fields) {
    std::uint64_t end = 8;  // the class pointer
    for (std::string_view field : fields) {
      if (auto at = s.field(type, field).at(0)) end = std::max(end, *at + 8);
    }
    return end;
  };
  auto reference = [&](std::string_view type, std::string_view field, std::uint64_t object) -> std::uint64_t {
    if (object == 0) return 0;
    auto at = s.field(type, field).at(object);
    if (!at) return 0;
    auto ref = v.read_u64(*at);
    return ref ? *ref : 0;
  };
  const std::uint64_t contexts[] = {context};
  v.prefetch(contexts, extent("BattleContext", {"State", "Statistics", "Setup"}));
  const std::uint64_t battle_state = reference("BattleContext", "State", context);
  const std::uint64_t statistics = reference("BattleContext", "Statistics", context);
  const View::ByteRange second[] = {
      {battle_state, extent("BattleState", {"BattleKindId", "IsPlayerTeamFirst", "FirstTeam", "SecondTeam",
                                            "ActiveHero", "BattleFinishInfo", "CurrentRound", "CurrentTurn",
                                            "PlayerTurnCount", "IsAutoBattleMode", "BattleFinished"})},
      {statistics, extent("BattleStatistics", {"StatisticsByHero"})},
      {reference("BattleContext", "Setup", context), extent("BattleSetup", {"KindId", "StageId"})}};
  v.prefetch_ranges(second);
  const std::uint64_t team_end = extent("BattleTeam", {"Heroes", "TeamGuardian", "TeamOwnerId"});
  const RuntimeLayout& rt = v.layout();
  const View::ByteRange third[] = {
      {reference("BattleState", "FirstTeam", battle_state), team_end},
      {reference("BattleState", "SecondTeam", battle_state), team_end},
      {reference("BattleState", "ActiveHero", battle_state), extent("BattleHero", {"Id"})},
      {reference("BattleState", "BattleFinishInfo", battle_state), extent("FinishBattleInfo", {"Cause"})},
      {reference("BattleStatistics", "StatisticsByHero", statistics),
       std::max(rt.dict.entries + 8, rt.dict.count + 4)}};
  v.prefetch_ranges(third);
}

// `fetch_ahead`: the fight's objects are brought in level by level before
// they are read (when the pages the last read asked for are not this fight's).
ReadResult<SnapshotInputs> read_snapshot_inputs(BattleReadState& state, const View& v, GameFields& s,
                                                bool fetch_ahead) {
  SnapshotInputs in;
  FightHandles& k = battle_handles(state, s).fight;
  const std::uint64_t context = state.current_context;
  if (fetch_ahead) prefetch_fight(v, s, context);
  QZ_TRY(battle_state, k.BattleContext_State.object(v, context, &k.BattleState));
  QZ_TRY(statistics, k.BattleContext_Statistics.object(v, context, &k.BattleStatistics));
  QZ_TRY(setup, k.BattleContext_Setup.object(v, context, &k.BattleSetup));
  if (battle_state == 0 || statistics == 0)
    return std::unexpected(std::string("BattleContext without State/Statistics"));

  QZ_TRY(kind_id, k.BattleState_BattleKindId.i32(v, battle_state));
  if (kind_id == 0 && setup != 0) {
    QZ_TRY(setup_kind, k.BattleSetup_KindId.i32(v, setup));
    kind_id = setup_kind;
  }
  in.kind_id = kind_id;

  QZ_CHECK(read_battle_statistics(state, v, s, statistics, in.stats, fetch_ahead));

  QZ_TRY(player_first, k.BattleState_IsPlayerTeamFirst.boolean(v, battle_state));
  QZ_TRY(first_team, k.BattleState_FirstTeam.object(v, battle_state, &k.BattleTeam));
  QZ_TRY(second_team, k.BattleState_SecondTeam.object(v, battle_state, &k.BattleTeam));
  const std::uint64_t player = player_first ? first_team : second_team;
  const std::uint64_t opponent = player_first ? second_team : first_team;

  QZ_TRY(teams, read_teams(state, v, s, player, opponent, in.stats, fetch_ahead));
  in.allies = std::move(teams.first);
  in.enemies = std::move(teams.second);

  if (player != 0) {
    QZ_TRY(owner_id, k.BattleTeam_TeamOwnerId.u64(v, player));
    in.owner = owner_id;
  }
  in.fields = confirmed_stat_fields(s);

  QZ_TRY(active, k.BattleState_ActiveHero.object(v, battle_state, &k.BattleHero));
  QZ_TRY(finish, k.BattleState_BattleFinishInfo.object(v, battle_state, &k.FinishBattleInfo));
  if (finish != 0) {
    QZ_TRY(cause, k.FinishBattleInfo_Cause.i32(v, finish));
    in.finish_cause = cause;
  }
  if (setup != 0) {
    QZ_TRY(stage_id, k.BattleSetup_StageId.i32(v, setup));
    in.stage = stage_id;
  }
  QZ_TRY(round, k.BattleState_CurrentRound.i32(v, battle_state));
  QZ_TRY(turn, k.BattleState_CurrentTurn.i32(v, battle_state));
  QZ_TRY(player_turns, k.BattleState_PlayerTurnCount.i32(v, battle_state));
  QZ_TRY(auto_mode, k.BattleState_IsAutoBattleMode.boolean(v, battle_state));
  QZ_TRY(finished, k.BattleState_BattleFinished.boolean(v, battle_state));
  in.round = round;
  in.turn = turn;
  in.player_turns = player_turns;
  in.auto_mode = auto_mode;
  in.finished = finished;
  if (active != 0) {
    QZ_TRY(active_id, k.BattleHero_Id.i32(v, active));
    in.active_hero = active_id;
  }
  return in;
}

Json build_snapshot(const SnapshotInputs& in, const Section& section) {
  const auto index = index_hero_reads(in.stats);
  const TurnAggregate no_sums;
  auto sums_of = [&](std::int32_t id) -> const TurnAggregate& {
    auto at = index.find(id);
    return at == index.end() ? no_sums : in.stats[at->second].sums();
  };
  Json heroes = Json::array();
  heroes.get_ref<Json::array_t&>().reserve(in.allies.size() + in.enemies.size() + in.stats.size());
  std::unordered_set<std::int32_t> team_ids;
  for (const TeamHero& h : in.allies) {
    team_ids.insert(h.id);
    heroes.push_back(team_hero_json(h, "ally", sums_of(h.id), in.fields));
  }
  for (const TeamHero& h : in.enemies) {
    team_ids.insert(h.id);
    heroes.push_back(team_hero_json(h, "enemy", sums_of(h.id), in.fields));
  }

  // Heroes known only from the statistics (summoned ones, for instance).
  for (const HeroStatsRead& record : in.stats) {
    if (team_ids.contains(record.id)) continue;
    const TurnAggregate& sums = record.sums();
    if (sums.dealt == 0 && sums.taken == 0 && sums.heal == 0) continue;
    core::ObjectBuilder b(20);
    b.set("side", in.owner && record.team_owner == *in.owner ? "ally" : "enemy");
    b.set("id", record.id);
    b.set("type", record.type_id);
    b.set("slot", nullptr);
    b.set("boss", false);
    b.set("hp", nullptr);
    b.set("hp_max", nullptr);
    b.set("dead", record.dead);
    b.set("turns", nullptr);
    b.set("dealt", sums.dealt);
    b.set("taken", sums.taken);
    b.set("hits", sums.hits);
    b.set("taken_state", nullptr);
    b.set("summoned", true);
    Json h = b.build();
    add_hero_statistics(in.fields, h, sums, std::nullopt);
    heroes.push_back(std::move(h));
  }

  // The bosses: enemies marked as bosses, in order.
  Json boss_turns = nullptr;
  bool any_boss = false;
  std::int64_t boss_hp = 0;
  for (const Json& h : heroes) {
    if (!member_is(h, "side", "enemy") || !member_true(h, "boss")) continue;
    if (!any_boss) boss_turns = value_or_null(h, "turns");
    any_boss = true;
    const Json* hp = core::find_member(h, "hp");
    if (hp && hp->is_number_integer()) {
      if (auto i = core::get_i64(*hp)) boss_hp = wrap_add(boss_hp, *i);
    }
  }

  Json finish_cause = nullptr;
  Json result = nullptr;
  if (in.finish_cause) {
    finish_cause = enum_word(section, "BattleFinishCause", *in.finish_cause);
    result = battle_result(finish_cause, heroes);
  }

  core::ObjectBuilder tb(8);
  tb.set("ally_dealt", sum_side(heroes, "ally", "dealt"));
  tb.set("ally_taken", sum_side(heroes, "ally", "taken"));
  tb.set("enemy_dealt", sum_side(heroes, "enemy", "dealt"));
  tb.set("enemy_taken_stats", sum_side(heroes, "enemy", "taken"));
  tb.set("enemy_taken_state", sum_side(heroes, "enemy", "taken_state"));
  tb.set("boss_hp", any_boss ? Json(boss_hp) : Json(nullptr));
  if (in.fields.heal) tb.set("ally_heal", sum_side(heroes, "ally", "heal"));
  if (in.fields.shield) tb.set("ally_shield", sum_side(heroes, "ally", "shield"));
  Json totals = tb.build();

  std::unordered_set<std::int32_t> ally_ids;
  for (const Json& h : heroes) {
    if (!member_is(h, "side", "ally")) continue;
    if (auto id = integer_id(h)) ally_ids.insert(*id);
  }

  core::ObjectBuilder doc(16);
  doc.set("kind", enum_word(section, "BattleKindId", in.kind_id));
  doc.set("stage", in.stage ? Json(*in.stage) : Json(nullptr));
  doc.set("round", in.round);
  doc.set("turn", in.turn);
  doc.set("player_turns", in.player_turns);
  doc.set("boss_turns", std::move(boss_turns));
  doc.set("auto", in.auto_mode);
  doc.set("finished", in.finished);
  doc.set("finish_cause", std::move(finish_cause));
  doc.set("result", std::move(result));
  doc.set("active_hero", in.active_hero ? Json(*in.active_hero) : Json(nullptr));
  doc.set("total_dealt", value_or_null(totals, "ally_dealt"));
  doc.set("enemy_hp_lost", value_or_null(totals, "enemy_taken_state"));
  doc.set("heroes", std::move(heroes));
  doc.set("totals", std::move(totals));
  doc.set("timeline", build_read_timeline(in.stats, ally_ids));
  return doc.build();
}

}  // namespace

ReadResult<std::shared_ptr<const Json>> battle_snapshot_shared(BattleReadState& state, const View& v,
                                                               const Section& section, GameFields& s) {
  // The pages the last read asked for come in one batch; the pages this read
  // asks for are noted for the next one. When those pages were this
  // fight's (they hold its context), the read finds what it reads among
  // them, or meets what is new one page at a time; else it brings in the
  // fight's objects level by level.
  v.prefetch(state.page_hint, VIEW_PAGE_SIZE);
  const bool known =
      std::binary_search(state.page_hint.begin(), state.page_hint.end(), state.current_context & ~(VIEW_PAGE_SIZE - 1));
  std::vector<std::uint64_t> asked;
  asked.reserve(state.page_hint.size() * 4);
  v.log_pages(&asked);
  auto read = read_snapshot_inputs(state, v, s, !known);
  v.log_pages(nullptr);
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  if (asked.size() > VIEW_PREFETCH_MAX_PAGES) asked.resize(VIEW_PREFETCH_MAX_PAGES);
  state.page_hint = std::move(asked);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  // GCC 12 takes members of the moved inputs for uninitialized (a false
  // -Wmaybe-uninitialized: the read answered a value).
  QZ_TRY(inputs, std::move(read));
#pragma GCC diagnostic pop
  // Built only when something it is built from changed since the last poll.
  if (state.snapshot_memo && state.snapshot_memo->inputs == inputs) return state.snapshot_memo->doc;
  auto memo = std::make_shared<SnapshotMemo>();
  memo->doc = std::make_shared<const Json>(build_snapshot(inputs, section));
  memo->inputs = std::move(inputs);
  state.snapshot_memo = memo;
  return memo->doc;
}

ReadResult<Json> battle_snapshot(BattleReadState& state, const View& v, const Section& section, GameFields& s) {
  QZ_TRY(doc, battle_snapshot_shared(state, v, section, s));
  return *doc;
}

BattleContexts find_battle_contexts(const MemorySource& source, std::uint64_t context_class,
                                    const RuntimeLayout& runtime, GameFields& s) {
  BattleContexts out;
  View v(source, runtime);
  s.calibrate(v, "BattleContext", context_class);
  const std::uint64_t classes[] = {context_class};
  auto found = find_instances(source, runtime.class_.self, classes);
  if (!found || found->empty()) return out;
  out.found = found->front().size();
  for (std::uint64_t context : found->front()) {
    auto battle_state = s.field("BattleContext", "State").object(v, context, &s.type("BattleState"));
    if (!battle_state || *battle_state == 0) continue;
    auto statistics = s.field("BattleContext", "Statistics").object(v, context, &s.type("BattleStatistics"));
    if (!statistics || *statistics == 0) continue;
    out.accepted.push_back(context);
  }
  return out;
}

std::uint64_t read_live_battle(BattleReadState& state, const MemorySource& source, const RuntimeLayout& runtime,
                               const Section& section, GameFields& s, std::span<const std::uint64_t> accepted) {
  struct Candidate {
    std::int32_t turn;
    std::uint64_t context;
  };
  std::vector<Candidate> candidates;
  {
    View v(source, runtime);
    for (std::uint64_t context : accepted) {
      auto battle_state = s.field("BattleContext", "State").object(v, context, &s.type("BattleState"));
      if (!battle_state) continue;
      bool skip = false;
      for (std::string_view flag : {"BattleFinished", "ValidationInProgress", "IsBackgroundBattle"}) {
        auto on = s.field("BattleState", flag).boolean(v, *battle_state);
        if (!on || *on) {
          skip = true;
          break;
        }
      }
      if (skip) continue;
      auto turn = s.field("BattleState", "CurrentTurn").i32(v, *battle_state);
      if (!turn) continue;
      candidates.push_back({*turn, context});
    }
  }
  if (candidates.empty()) return 0;
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.turn != b.turn ? a.turn > b.turn : a.context < b.context;
  });
  std::optional<std::string> first_failure;
  for (const Candidate& c : candidates) {
    const std::uint64_t kept = state.current_context;
    state.current_context = c.context;
    ReadResult<std::shared_ptr<const Json>> snapshot = [&]() -> ReadResult<std::shared_ptr<const Json>> {
      try {
        View v(source, runtime);
        return battle_snapshot_shared(state, v, section, s);
      } catch (const std::exception& e) {
        return std::unexpected(std::string("unexpected failure: ") + e.what());
      }
    }();
    state.current_context = kept;
    if (snapshot) return c.context;
    if (!first_failure) first_failure = snapshot.error();
  }
  state.last_problem = "no readable fight: " + *first_failure;
  return 0;
}

}  // namespace qz::reader

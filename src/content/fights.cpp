#include "src/content/fights.h"

#include <algorithm>

#include "core/calendar.h"
#include "core/saturate.h"
#include "src/content/keys.h"
#include "src/live/battle_tracker.h"

namespace qz::app::content {

std::string_view embedded_boss_stages_document();  // generated from the data file

std::string_view boss_stages_document() { return embedded_boss_stages_document(); }

const Json& boss_stage_table() {
  static const Json table = [] {
    auto parsed = core::parse_json(boss_stages_document());
    return parsed ? std::move(*parsed) : Json(nullptr);
  }();
  return table;
}

namespace {

std::optional<std::string> text_at(const Json* list, std::int64_t index) {
  if (!list || !list->is_array() || index < 0 || static_cast<std::uint64_t>(index) >= list->size()) return std::nullopt;
  const Json& item = (*list)[static_cast<std::size_t>(index)];
  if (!item.is_string()) return std::nullopt;
  return item.get<std::string>();
}

bool has_region(const Json* regions, std::int64_t region) {
  if (!regions || !regions->is_array()) return false;
  for (const Json& r : *regions)
    if (core::get_i64(r) == region) return true;
  return false;
}

}  // namespace

std::optional<BossStage> lookup_boss_stage(std::string_view kind, std::int64_t stage) {
  if (kind != "clan_boss" && kind != "hydra" && kind != "chimera") return std::nullopt;
  const Json& table = boss_stage_table();
  const Json* kinds = table.is_object() ? core::find_member(table, "kinds") : nullptr;
  const Json* record = kinds && kinds->is_object() ? core::find_member(*kinds, kind) : nullptr;
  if (!record || !record->is_object()) return std::nullopt;
  const Json* boss = core::find_member(*record, "boss");
  if (!boss || !boss->is_object()) return std::nullopt;
  const Json* ru = core::find_member(*boss, "ru");
  const Json* en = core::find_member(*boss, "en");
  if (!ru || !ru->is_string() || !en || !en->is_string()) return std::nullopt;
  BossStage out{std::string(kind), ru->get<std::string>(), en->get<std::string>(), std::nullopt, std::nullopt};
  const std::int64_t floor = stage % 1000;
  if (stage >= 10000 && has_region(core::find_member(*record, "regions"), stage / 10000) && stage / 1000 % 10 == 9 &&
      floor != 0) {
    std::int64_t per = 1;
    if (const Json* p = core::find_member(*record, "per")) {
      if (auto n = core::get_i64(*p); n && *n >= 2) per = *n;
    }
    out.difficulty = text_at(core::find_member(*record, "diffs"), (floor - 1) / per);
    if (out.difficulty) out.affinity = text_at(core::find_member(*record, "affs"), (floor - 1) % per);
  }
  return out;
}

void record_boss_fight(ContentStore& store, const std::string& account_key, const Json& report, std::uint64_t now) {
  if (!report.is_object()) return;
  const Json* finished = core::find_member(report, "finished");
  const Json* kind = core::find_member(report, "kind");
  const Json* dealt_v = core::find_member(report, "total_dealt");
  const Json* stage_v = core::find_member(report, "stage");
  if (!finished || core::get_bool(*finished) != true || !kind || !kind->is_string()) return;
  if (!dealt_v || !dealt_v->is_number_integer() || !stage_v || !stage_v->is_number_integer()) return;
  auto dealt = core::get_i64(*dealt_v);
  auto stage = core::get_i64(*stage_v);
  if (!dealt || *dealt < 1 || !stage) return;
  const std::string& kind_text = kind->get_ref<const std::string&>();
  auto boss = lookup_boss_stage(kind_text, *stage);
  if (!boss) return;  // fights of other kinds are not recorded
  const std::string key = live::fight_key(report);

  auto locked = store.lock();
  if (!select_account_content(locked, account_key)) return;  // the file cannot be read now
  ContentState& state = *locked->state;
  if (std::find(state.fights.begin(), state.fights.end(), key) != state.fights.end()) return;  // recorded before
  state.fights.push_back(key);
  while (state.fights.size() > FIGHTS_MAX) state.fights.pop_front();

  Stage& s = state.stages[std::to_string(*stage)];
  s.kind = boss->kind;
  s.diff = boss->difficulty;
  s.best = std::max(s.best, *dealt);
  s.last = *dealt;
  s.hits = core::saturating_add<std::uint32_t>(s.hits, 1);
  s.last_at = now;
  if (auto c = content_cycle_start(boss->kind, now)) {
    if (*c == s.cyc_start) {
      s.cyc_best = std::max(s.cyc_best, *dealt);
    } else {
      s.cyc_start = *c;
      s.cyc_best = *dealt;
    }
  }
  s.recent.push_back(*dealt);
  while (s.recent.size() > STAGE_RECENT_MAX) s.recent.pop_front();

  auto& hits = content_today(state, core::format_day(now)).hits[boss->kind];
  hits = core::saturating_add<std::uint32_t>(hits, 1);
  if (state.t0 == 0) state.t0 = now;
  state.v = 1;
  trim_content_history(state);
  locked->dirty = true;
  (void)save_content(locked);
}

}  // namespace qz::app::content

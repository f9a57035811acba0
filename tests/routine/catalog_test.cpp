// The routine catalog: the compiled document, the strict reader and the
// loader's checks, a line's values and its pve step, and the needs counters.

#include "src/routine/catalog.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/json.h"

namespace qz::app::routine {
namespace {

using automation::PveStep;
using core::Json;

const RoutineCatalog& loaded() {
  static const RoutineCatalog c = [] {
    auto l = load_routine_catalog();
    if (!l) throw std::runtime_error(l.error());
    return std::move(*l);
  }();
  return c;
}

TEST(RoutineCatalog, CompiledCatalogLoadsWithItsContent) {
  const auto& c = loaded().catalog;
  std::vector<std::string> tasks, kinds, nav;
  for (const auto& t : c.tasks) tasks.push_back(t.id);
  for (const auto& k : c.kinds) kinds.push_back(k.id);
  for (const auto& [name, _] : c.nav) nav.push_back(name);
  EXPECT_EQ(tasks, (std::vector<std::string>{"mail", "quests", "playtime", "quests-advanced", "pass", "missions",
                                             "challenges", "arena-classic", "arena-tag", "login", "gem-mine", "clan"}));
  EXPECT_EQ(kinds, (std::vector<std::string>{"clan-boss", "arena-classic", "arena-tag", "dungeon", "iron-twins",
                                             "faction-wars", "doom-tower", "campaign", "hydra", "chimera"}));
  EXPECT_EQ(nav, (std::vector<std::string>{"arena-classic", "arena-tag", "campaign", "clan-boss", "doom-tower",
                                           "dungeon", "faction-wars", "home", "iron-twins"}));
  EXPECT_EQ(loaded().programs.size(), 8u);
  const CatalogTask* arena = find_task(c, "arena-classic");
  ASSERT_EQ(arena->options.size(), 2u);
  EXPECT_EQ(arena->options[1].key, "max_losses");
  EXPECT_EQ(arena->options[1].default_value, 3);
  EXPECT_EQ(find_task(c, "playtime")->companion, true);
  EXPECT_EQ(find_task(c, "mail")->needs, Needs::Mail);
  EXPECT_EQ(find_kind(c, "dungeon")->targets.size(), 12u);
  EXPECT_EQ(find_kind(c, "faction-wars")->targets.size(), 15u);
  EXPECT_EQ(find_kind(c, "campaign")->targets.size(), 12u);
  EXPECT_EQ(find_kind(c, "clan-boss")->battle->battle_ms, 900000u);
  EXPECT_EQ(find_kind(c, "dungeon")->battle->battle_ms, 600000u);
  EXPECT_EQ(find_kind(c, "dungeon")->battle->screen_ms, 10000u);
}

TEST(RoutineCatalog, LineValuesOfTheCompiledKinds) {
  const auto& c = loaded().catalog;
  const Kind& dungeon = *find_kind(c, "dungeon");
  const Kind& doom = *find_kind(c, "doom-tower");
  const Kind& fw = *find_kind(c, "faction-wars");
  EXPECT_EQ(line_stage_count(dungeon, find_target(dungeon, "dragon"), "normal"), 25u);
  EXPECT_EQ(line_stage_count(dungeon, find_target(dungeon, "dragon"), "hard"), 10u);
  EXPECT_EQ(line_stage_count(dungeon, find_target(dungeon, "minotaur"), "hard"), 15u);
  EXPECT_EQ(line_stage_count(*find_kind(c, "iron-twins"), nullptr, std::nullopt), 15u);
  EXPECT_EQ(line_stage_step(find_target(doom, "boss")), 10u);
  EXPECT_EQ(line_stage_step(find_target(doom, "floors")), 1u);
  EXPECT_EQ(line_fuel_counter(fw, find_target(fw, "orcs")), "fw_keys_orcs");
  EXPECT_EQ(line_regions(fw, find_target(fw, "orcs")), std::vector<std::int64_t>{508});
  EXPECT_EQ(line_fuel_counter(fw, nullptr), std::nullopt);
  EXPECT_EQ(line_regions(dungeon, nullptr), std::vector<std::int64_t>{});
}

TEST(RoutineCatalog, PveStepOfALine) {
  const auto& c = loaded().catalog;
  const Kind& clan = *find_kind(c, "clan-boss");
  auto p = line_pve_step(clan, nullptr, find_difficulty(clan, "ultra"), 0);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->pick, (Captions{"Ультраадский", "Ultra-Nightmare", "Ultra Nightmare"}));
  EXPECT_EQ(p->floor, 0u);
  EXPECT_FALSE(p->code);
  EXPECT_EQ(p->regions, std::vector<std::int64_t>{401});
  EXPECT_EQ(p->resource, "cb_keys");
  EXPECT_TRUE(p->tab.empty());
  EXPECT_EQ(p->battle_ms, 900000u);
  EXPECT_EQ(p->fight, (Captions{"Бой", "Battle", "В бой"}));

  const Kind& campaign = *find_kind(c, "campaign");
  p = line_pve_step(campaign, find_target(campaign, "ch3"), find_difficulty(campaign, "hard"), 7);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->pick, (Captions{"Уровень 7", "Level 7", "Этап 7", "Stage 7"}));
  EXPECT_EQ(p->floor, 7u);
  EXPECT_EQ(p->code, 2);
  EXPECT_EQ(p->tab, (Captions{"Трудный", "Hard"}));
  EXPECT_EQ(p->tabs_all.size(), 8u);
  EXPECT_EQ(p->regions, std::vector<std::int64_t>{103});
  EXPECT_EQ(p->resource, "energy");
  // The battle's own counts and reserve are the runner's to fill.
  EXPECT_EQ(p->max_battles, 0u);
  EXPECT_EQ(p->reserve, 0);

  const Kind& dungeon = *find_kind(c, "dungeon");
  p = line_pve_step(dungeon, nullptr, nullptr, 12);
  EXPECT_EQ(p->pick.front(), "Этап 12");
  EXPECT_TRUE(p->tab.empty());
  EXPECT_EQ(p->tabs_all, (Captions{"Обычный", "Normal", "Трудный", "Hard"}));
  EXPECT_FALSE(line_pve_step(*find_kind(c, "arena-tag"), nullptr, nullptr, 1));
}

TEST(RoutineCatalog, NavPlaceholders) {
  const auto& c = loaded().catalog;
  const Kind& dungeon = *find_kind(c, "dungeon");
  const auto& entry = c.nav.at("dungeon");
  ASSERT_EQ(entry.size(), 7u);
  // No target chosen: the wait keeps its other captions, the seek goes, and
  // so does the home step.
  auto steps = fill_nav_placeholders(entry, nullptr, nullptr);
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(std::get<automation::TapText>(steps[0]).any, (Captions{"Бой", "Battle"}));
  EXPECT_EQ(std::get<automation::WaitText>(steps[3]).any, (Captions{"Бастион", "Bastion"}));
  EXPECT_TRUE(std::holds_alternative<automation::WaitText>(steps[4]));
  steps = fill_nav_placeholders(entry, find_target(dungeon, "spider"), nullptr);
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(std::get<automation::WaitText>(steps[3]).any,
            (Captions{"Бастион", "Bastion", "Гнездо Паучихи", "Spider's Den"}));
  EXPECT_EQ(std::get<automation::Seek>(steps[4]).any, (Captions{"Гнездо Паучихи", "Spider's Den"}));
  const Kind& clan = *find_kind(c, "clan-boss");
  steps = fill_nav_placeholders(c.nav.at("clan-boss"), nullptr, find_difficulty(clan, "hard"));
  EXPECT_EQ(std::get<automation::WaitText>(steps.back()).any, (Captions{"Трудный", "Hard"}));
}

// A catalog made from the compiled one with one change, written back as text.
std::string changed(const std::function<void(Json&)>& change) {
  Json doc = Json::parse(catalog_text());
  change(doc);
  return core::write_pretty(doc);
}

Json& kind(Json& doc, const char* id) {
  for (auto& k : doc["kinds"])
    if (k["id"] == id) return k;
  throw std::runtime_error("no kind");
}

Json& task(Json& doc, const char* id) {
  for (auto& t : doc["tasks"])
    if (t["id"] == id) return t;
  throw std::runtime_error("no task");
}

TEST(RoutineCatalog, ReaderAndChecks) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* error;  // a part of the message; null: the catalog loads
  };
  const Case cases[] = {
      {"a bare task",
       [](Json& d) {
         d["tasks"].push_back(
             {{"id", "x"}, {"title", "X"}, {"title_en", "X"}, {"group", "collect"}, {"planned", true}});
       },
       nullptr},
      {"needs null", [](Json& d) { task(d, "missions")["needs"] = nullptr; }, nullptr},
      {"needs gems", [](Json& d) { task(d, "mail")["needs"] = "gems"; }, "unknown variant `gems`"},
      {"unknown keys",
       [](Json& d) {
         d["zz"] = {{"a", 1}};
         task(d, "mail")["zz"] = Json::array();
         kind(d, "dungeon")["targets"][0]["zz"] = nullptr;
         kind(d, "dungeon")["battle"]["zz"] = {{"q", 1}};
       },
       nullptr},
      {"no kinds", [](Json& d) { d.erase("kinds"); }, nullptr},
      {"no nav", [](Json& d) { d.erase("nav"); }, "missing field `nav`"},
      {"no tasks", [](Json& d) { d.erase("tasks"); }, "missing field `tasks`"},
      {"no home", [](Json& d) { d["nav"].erase("home"); }, "routine: no nav.home"},
      {"a task twice", [](Json& d) { d["tasks"].push_back(d["tasks"][0]); }, "routine: task mail twice"},
      {"unknown group", [](Json& d) { task(d, "mail")["group"] = "misc"; }, "routine: mail: unknown group misc"},
      {"no program", [](Json& d) { task(d, "mail").erase("program"); }, "routine: mail: no program"},
      {"unknown program", [](Json& d) { task(d, "mail")["program"] = "x"; }, "routine: mail: unknown program x"},
      {"unknown nav", [](Json& d) { task(d, "mail")["nav"] = "x"; }, "routine: mail: unknown nav x"},
      {"battle task with mail", [](Json& d) { task(d, "arena-tag")["needs"] = "mail"; },
       "routine: arena-tag: a battle line needs a token counter"},
      {"battle task without needs", [](Json& d) { task(d, "arena-tag").erase("needs"); },
       "a battle line needs a token counter"},
      {"a planned task without program",
       [](Json& d) {
         task(d, "mail")["planned"] = true;
         task(d, "mail").erase("program");
       },
       nullptr},
      {"a bad option default", [](Json& d) { task(d, "arena-tag")["options"][0]["default"] = 99; },
       "routine: arena-tag: «Боёв за прогон»: допустимо от 1 до 50"},
      {"a bare kind",
       [](Json& d) {
         d["kinds"].push_back({{"id", "x"}, {"title", "X"}, {"title_en", "X"}});
       },
       "routine: kind x: no nav"},
      {"battle null", [](Json& d) { kind(d, "iron-twins")["battle"] = nullptr; },
       "routine: kind iron-twins: no battle captions"},
      {"code null", [](Json& d) { kind(d, "dungeon")["difficulties"][0]["code"] = nullptr; }, nullptr},
      {"region null", [](Json& d) { kind(d, "iron-twins")["region"] = nullptr; },
       "invalid type: null, expected a sequence"},
      {"battle without start", [](Json& d) { kind(d, "dungeon")["battle"].erase("start"); }, "missing field `start`"},
      {"battle without replay", [](Json& d) { kind(d, "dungeon")["battle"].erase("replay"); },
       "missing field `replay`"},
      {"stages 25.0", [](Json& d) { kind(d, "dungeon")["targets"][1]["stages"] = 25.0; }, "expected u32"},
      {"stages -1", [](Json& d) { kind(d, "dungeon")["targets"][1]["stages"] = -1; }, "expected u32"},
      {"stages null",
       [](Json& d) {
         kind(d, "dungeon")["targets"][1]["stages"] = nullptr;
         kind(d, "dungeon")["stages"] = 5;
       },
       nullptr},
      {"a mode of three", [](Json& d) { kind(d, "dungeon")["modes"].push_back("loop"); },
       "unknown variant `loop`, expected `replay` or `next`"},
      {"planned kinds twice", [](Json& d) { d["kinds"].push_back(kind(d, "hydra")); }, "routine: kind hydra: twice"},
      {"first target without stages",
       [](Json& d) {
         kind(d, "dungeon")["targets"][0]["stages"] = 0;
         kind(d, "dungeon")["stages"] = 9;
       },
       "routine: kind dungeon: no stages"},
      {"a later target without stages", [](Json& d) { kind(d, "dungeon")["targets"][3]["stages"] = 0; }, nullptr},
      {"stage captions without {n}", [](Json& d) { kind(d, "campaign")["stage_any"][2] = "Этап"; },
       "routine: kind campaign: stage captions need {n}"},
      {"no stage captions", [](Json& d) { kind(d, "campaign").erase("stage_any"); }, "stage captions need {n}"},
      {"no difficulties", [](Json& d) { kind(d, "clan-boss")["difficulties"] = Json::array(); },
       "routine: kind clan-boss: no difficulties"},
      {"unknown pick", [](Json& d) { kind(d, "clan-boss")["pick"] = "boss"; }, "routine: kind clan-boss: unknown pick"},
      {"a target without captions", [](Json& d) { kind(d, "dungeon")["targets"][4]["any"] = Json::array(); },
       "a target without captions"},
      {"a target without fuel", [](Json& d) { kind(d, "faction-wars")["targets"][2].erase("resource"); },
       "routine: kind faction-wars: no resource counter"},
      {"no fuel at all", [](Json& d) { kind(d, "iron-twins").erase("resource"); }, "no resource counter"},
      {"unknown kind nav", [](Json& d) { kind(d, "iron-twins")["nav"] = "moon"; },
       "routine: kind iron-twins: unknown nav"},
      {"unknown battle task", [](Json& d) { kind(d, "arena-tag")["task"] = "mail"; },
       "routine: kind arena-tag: unknown battle task"},
      {"a task kind needs nothing else",
       [](Json& d) {
         d["kinds"].push_back({{"id", "a2"}, {"title", "A"}, {"title_en", "A"}, {"task", "arena-tag"}});
       },
       nullptr},
      {"a text where a list is wanted", [](Json& d) { kind(d, "dungeon")["stage_any"] = "Этап {n}"; },
       "invalid type: string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = load_routine_catalog(changed(c.change));
    if (!c.error) {
      EXPECT_TRUE(got) << got.error();
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
  }
}

// Key twice: records refuse it, the nav map keeps the later list. Reading
// errors point into the text.
TEST(RoutineCatalog, DuplicateKeysAndPositions) {
  std::string text(catalog_text());
  auto doubled = text;
  doubled.replace(doubled.find("\"title\": \"Почта с наградами\""), 0, "\"title\": \"x\",\n");
  auto got = read_catalog(doubled);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("duplicate field `title`"), std::string::npos) << got.error();
  EXPECT_NE(got.error().find(" at line "), std::string::npos);

  // In the nav map the later of two lists of one name wins.
  auto nav_twice = text;
  nav_twice.replace(nav_twice.find("\"home\": ["), 0, "\"home\": 5,\n");
  auto read = read_catalog(nav_twice);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->nav.at("home").size(), 1u);
  nav_twice = text;
  nav_twice.replace(nav_twice.find("\"arena-classic\": [\n      {\n        \"do\": \"home\""), 0, "\"home\": [],\n");
  read = read_catalog(nav_twice);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->nav.at("home").empty());

  auto bad_type = text;
  const auto at = bad_type.find("\"max_defeats\": 5");
  bad_type.replace(at, 16, "\"max_defeats\": \"5\"");
  got = read_catalog(bad_type);
  ASSERT_FALSE(got);
  const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  EXPECT_NE(got.error().find("at line " + std::to_string(line) + ","), std::string::npos) << got.error();
  EXPECT_FALSE(read_catalog(text + " x"));
}

TEST(RoutineCatalog, NeedsCounters) {
  struct Case {
    Needs needs;
    const char* counters;
    std::optional<std::int64_t> count;
  };
  const Case cases[] = {
      {Needs::Mail, R"({"mail": {"with_prize": 3}})", 3},
      {Needs::Mail, R"({"mail": {"with_prize": 3, "error": "x"}})", std::nullopt},
      {Needs::Mail, R"({"mail": {"with_prize": 3.0}})", std::nullopt},
      {Needs::Mail, R"({"mail": 5})", std::nullopt},
      {Needs::Playtime, R"({"playtime": {"ready": 0}})", 0},
      {Needs::ArenaTokens, R"({"resources": {"arena_tokens": 7}})", 7},
      {Needs::TagTokens, R"({"resources": {"arena_tokens": 7}})", std::nullopt},
      {Needs::Quests,
       R"({"quests": {"periodic": {"daily": {"claimable": 2}, "monthly": {"claimable": 1}, "weekly": {"claimable": 1.5}}}})",
       3},
      {Needs::Quests, R"({"quests": {"periodic": {}}})", 0},
      {Needs::Quests, R"({"quests": {}})", std::nullopt},
      {Needs::Quests,
       R"({"quests": {"periodic": {"daily": {"claimable": 9223372036854775807}, "weekly": {"claimable": 1}}}})",
       INT64_MAX},
      {Needs::Advanced, R"({"quests": {}})", 0},
      {Needs::Advanced, R"({"quests": {"opened": {"advanced_daily": {"claimable": 4}}}})", 4},
      {Needs::Pass, R"({"quests": {"opened": {"battle_pass": {"claimable": 2}}}})", 2},
      {Needs::Pass, R"({"other": {}})", std::nullopt},
      {Needs::Pass, R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counters);
    EXPECT_EQ(needs_count(c.needs, Json::parse(c.counters)), c.count);
  }
}

TEST(RoutineCatalog, WrittenFormsForThePages) {
  const auto& c = loaded().catalog;
  Json k = kind_json(*find_kind(c, "doom-tower"));
  EXPECT_FALSE(k.contains("battle"));
  EXPECT_FALSE(k.contains("resource"));
  EXPECT_EQ(k["targets"][1]["step"], 10);
  EXPECT_EQ(k["targets"][0]["modes"], Json::array({"next", "replay"}));
  EXPECT_EQ(k["difficulties"][0]["code"], 1);
  Json t = task_json(*find_task(c, "arena-tag"));
  EXPECT_EQ(t["needs"], "tag_tokens");
  EXPECT_EQ(t["options"][0]["key"], "max_battles");
  EXPECT_FALSE(task_json(*find_task(c, "mail")).contains("why"));
}

}  // namespace
}  // namespace qz::app::routine

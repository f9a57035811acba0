#include <gtest/gtest.h>

#include "core/flags.h"
#include "src/automation/builtin_programs.h"
#include "src/automation/commands.h"
#include "src/automation/program.h"
#include "tests/support/bridge.h"

namespace qz::app::automation {
namespace {

std::expected<std::vector<Step>, ReadError> steps_of(const char* text) {
  auto v = core::parse_json(text);
  EXPECT_TRUE(v) << text;
  return read_steps(*v);
}

Step one_step(const char* text) {
  auto s = steps_of(text);
  EXPECT_TRUE(s) << text << ": " << (s ? "" : s.error().message);
  EXPECT_EQ(s->size(), 1u);
  return s->at(0);
}

TEST(ReadSteps, DefaultsAndTheForms) {
  EXPECT_EQ(std::get<HomeStep>(one_step(R"([{"do":"home"}])")), HomeStep{});
  HomeStep h = std::get<HomeStep>(one_step(R"([{"do":"home","markers":[]}])"));
  EXPECT_TRUE(h.markers.empty());
  EXPECT_EQ(h.exit.size(), 6u);
  EXPECT_EQ(h.cancel.size(), 4u);
  EXPECT_EQ(h.min, 2u);
  EXPECT_EQ(h.max, 4u);
  EXPECT_EQ(HomeStep{}.markers.size(), 12u);

  EXPECT_EQ(std::get<WaitText>(one_step(R"([{"any":["Quests"],"do":"wait_text"}])")),
            (WaitText{.any = {"Quests"}, .timeout = 5000, .optional = false}));
  EXPECT_TRUE(std::holds_alternative<Back>(one_step(R"([{"do":"back","note":"x"}])")));
  EXPECT_EQ(std::get<TapAt>(one_step(R"([{"do":"tap_at","x":0.5,"y":1}])")), (TapAt{0.5f, 1.0f, ""}));
  Seek seek;
  seek.any = {"Iron Twins"};
  EXPECT_EQ(std::get<Seek>(one_step(R"([{"do":"seek","any":["Iron Twins"]}])")), seek);
  EXPECT_EQ(seek.drag, (Rect4{0.75f, 0.55f, 0.3f, 0.55f}));
  TapText t = std::get<TapText>(one_step(R"([{"do":"tap_text","any":["A"],"dy":-2,"area":null,"timeout":7}])"));
  EXPECT_EQ(t.dy, -2.0f);
  EXPECT_FALSE(t.area);
  EXPECT_EQ(t.timeout, 7u);
  t = std::get<TapText>(one_step(R"([{"do":"tap_text","any":["A"],"area":[0.12,0.86,0.85,1.0]}])"));
  EXPECT_EQ(t.area, (Rect4{0.12f, 0.86f, 0.85f, 1.0f}));

  SpendStep sp = std::get<SpendStep>(one_step(R"([{"do":"spend","what":"w","any":["A"],"context":["C"]}])"));
  EXPECT_TRUE(sp.confirm.empty());
  EXPECT_EQ(sp.timeout, 5000u);

  PveStep p = std::get<PveStep>(one_step(R"([{"do":"pve","start":["S"],"replay":["R"],"zz":{}}])"));
  PveStep expected_pve;
  expected_pve.start = {"S"};
  expected_pve.replay = {"R"};
  EXPECT_EQ(p, expected_pve);
  EXPECT_EQ(p.battle_ms, 600000u);
  EXPECT_FALSE(p.resource);
  EXPECT_FALSE(p.code);

  const char* arena = R"([{"do":"arena","list":[],"fight":[],"start":[],"battle":[],"auto":[],"win":[],"loss":[],
    "next":[],"refresh":[],"no_tokens":[],"buy_tokens":{"what":"t","any":[],"context":[]},
    "buy_refresh":{"what":"r","any":[],"context":[]}}])";
  ArenaStep a = std::get<ArenaStep>(one_step(arena));
  EXPECT_EQ(a.rounds, 1u);
  EXPECT_EQ(a.max_refresh, 1u);
  EXPECT_EQ(a.screen_ms, 10000u);
  EXPECT_EQ(a.start_ms, 25000u);
  EXPECT_EQ(a.battle_ms, 420000u);

  // The array form: the tag, then the members in declaration order.
  TapText array_form = std::get<TapText>(one_step(R"([["tap_text",["A"],100,true]])"));
  EXPECT_EQ(array_form.any, Captions{"A"});
  EXPECT_EQ(array_form.timeout, 100u);
  EXPECT_TRUE(array_form.optional);
  EXPECT_TRUE(std::holds_alternative<Back>(one_step(R"([["back"]])")));
  EXPECT_TRUE(steps_of("[]")->empty());
  EXPECT_EQ(pve_step_field("list"), 0);
  EXPECT_EQ(pve_step_field("floor"), 24);
  EXPECT_EQ(pve_step_field("note"), std::nullopt);
}

TEST(ReadSteps, RefusalsWithTheirTexts) {
  const std::string variants =
      "`tap_text`, `seek`, `tap_all`, `tap_at`, `wait_text`, `back`, `sleep`, `spend`, `arena`, `pve`, `home`";
  struct Case {
    const char* text;
    std::string message;
    std::vector<std::string> path;
  };
  const Case cases[] = {
      {R"({"do":"back"})", "invalid type: map, expected a sequence", {}},
      {R"(["back"])", "invalid type: string \"back\", expected internally tagged enum Step", {"0"}},
      {R"([{"do":"Tap_text","any":[]}])", "unknown variant `Tap_text`, expected one of " + variants, {"0", "do"}},
      {R"([{"do":5}])", "invalid type: integer `5`, expected variant identifier", {"0", "do"}},
      {R"([{"any":["A"]}])", "missing field `do`", {"0"}},
      {R"([[]])", "missing field `do`", {"0"}},
      {R"([{"do":"tap_text"}])", "missing field `any`", {"0"}},
      {R"([{"do":"back"},{"do":"tap_text","any":["A"],"timeout":5000.0}])",
       "invalid type: floating point `5000.0`, expected u64",
       {"1", "timeout"}},
      {R"([{"do":"tap_all","any":["A"],"max":-1}])", "invalid value: integer `-1`, expected u32", {"0", "max"}},
      {R"([{"do":"tap_all","any":["A"],"max":4294967296}])",
       "invalid value: integer `4294967296`, expected u32",
       {"0", "max"}},
      {R"([{"do":"tap_text","any":["A"],"area":[0.1,0.2,0.3]}])",
       "invalid length 3, expected an array of length 4",
       {"0", "area"}},
      {R"([{"do":"tap_text","any":["A"],"area":[1,2,3,4,5]}])",
       "invalid length 5, expected an array of length 4",
       {"0", "area"}},
      {R"([{"do":"seek","any":["A"],"drag":null}])",
       "invalid type: null, expected an array of length 4",
       {"0", "drag"}},
      {R"([{"do":"tap_text","any":["A"],"optional":null}])",
       "invalid type: null, expected a boolean",
       {"0", "optional"}},
      {R"([{"do":"tap_text","any":["A",1]}])", "invalid type: integer `1`, expected a string", {"0", "any"}},
      {R"([{"do":"tap_at","x":0.5}])", "missing field `y`", {"0"}},
      {R"([{"do":"sleep"}])", "missing field `ms`", {"0"}},
      {R"([{"do":"spend","what":"w","any":[]}])", "missing field `context`", {"0"}},
      {R"([{"do":"pve","start":[]}])", "missing field `replay`", {"0"}},
      {R"([{"do":"arena","list":[],"fight":[],"start":[],"battle":[],"auto":[],"win":[],"loss":[],"next":[],
           "refresh":[],"no_tokens":[],"buy_tokens":{"what":"t","any":[],"context":[]}}])",
       "missing field `buy_refresh`",
       {"0"}},
      {R"([{"do":"arena","buy_tokens":{"what":1}}])",
       "invalid type: integer `1`, expected a string",
       {"0", "buy_tokens"}},
      {R"([["tap_text"]])", "invalid length 0, expected struct variant Step::TapText with 6 elements", {"0"}},
      {R"([["spend","w",[]]])", "invalid length 2, expected struct SpendStep with 6 elements", {"0"}},
      {R"([["back",1]])", "invalid length 1, expected fewer elements in sequence", {"0"}},
  };
  for (const auto& c : cases) {
    auto s = steps_of(c.text);
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error().message, c.message) << c.text;
    EXPECT_EQ(s.error().path, c.path) << c.text;
  }
}

// A program text around the given members (each with its leading comma).
std::string program_text(const std::string& members, const std::string& steps = R"([{"do":"back"}])") {
  return R"({"id":"p","title":"T","title_en":"E","about":"A")" + members + R"(,"steps":)" + steps + "}";
}

TEST(ParseProgram, DefaultsAndTheAddedDryRunOption) {
  auto p = parse_program(program_text(R"(,"warning":null,"comment":"ignored")"));
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->group, "collect");
  EXPECT_FALSE(p->experimental);
  EXPECT_FALSE(p->warning);
  ASSERT_EQ(p->options.size(), 1u);
  EXPECT_EQ(p->options[0], dry_run_option());
  EXPECT_EQ(core::write_compact(programs_list_json({*p})),
            R"([{"id":"p","title":"T","title_en":"E","about":"A","group":"collect","experimental":false,)"
            R"x("options":[{"key":"dry_run","label":"Проверка без нажатий","label_en":"Dry run (no taps)",)x"
            R"("kind":"bool","default":false,"hint":"Только распознаёт экран и пишет, что нажал бы"}]}])");

  // An option without label_en, min, max and hint is written with just its four members;
  // without bounds it takes any signed 64-bit default.
  p = parse_program(program_text(
      R"(,"options":[{"key":"n","label":"N","kind":"int","default":-9223372036854775808}],"warning":"W")"));
  ASSERT_TRUE(p) << p.error();
  ASSERT_EQ(p->options.size(), 2u);
  EXPECT_EQ(core::write_compact(write_option_decl(p->options[0])),
            R"({"key":"n","label":"N","kind":"int","default":-9223372036854775808})");
  EXPECT_EQ(core::write_compact(programs_list_json({*p})[0]["warning"]), R"("W")");

  // The array form of a program and of an option.
  p = parse_program(R"(["a","T","E","A","arena",true,null,[["k","K",null,"bool",true]],[["back"]]])");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->group, "arena");
  EXPECT_TRUE(p->experimental);
  EXPECT_EQ(p->options.size(), 2u);
}

TEST(ParseProgram, RefusalsWithTheirTexts) {
  const std::string arena_step =
      R"([{"do":"arena","list":[],"fight":[],"start":[],"battle":[],"auto":[],"win":[],"loss":[],"next":[],)"
      R"("refresh":[],"no_tokens":[],"buy_tokens":{"what":"t","any":[],"context":[]},)"
      R"("buy_refresh":{"what":"r","any":[],"context":[]}}])";
  const std::string opt_int = R"({"key":"max_battles","label":"Бои","kind":"int","default":1})";
  const std::string opt_bool = R"({"key":"gems_mode","label":"G","kind":"bool","default":false})";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {program_text(R"(,"group":"Arena")"), "p: unknown group Arena"},
      {program_text("", "[]"), "p: no steps"},
      {program_text(R"(,"options":[{"key":"a","label":"A","kind":"bool","default":true},)"
                    R"({"key":"a","label":"A","kind":"bool","default":true}])"),
       "p: option a twice"},
      {program_text(R"(,"options":[{"key":"n","label":"Сколько","kind":"int","default":0,"min":1,"max":5}])"),
       "p: default of n: «Сколько»: допустимо от 1 до 5"},
      {program_text(R"(,"options":[{"key":"dry_run","label":"D","kind":"int","default":0}])"),
       "p: dry_run must be bool"},
      {program_text(",\"options\":[" + opt_int + "," + opt_bool + "]", arena_step), "p: step needs option gems_max"},
      {program_text(",\"options\":[" + opt_bool + "]", R"([{"do":"spend","what":"w","any":[],"context":[]}])"),
       "p: step needs option gems_max"},
      // Reader messages carry where in the text the reader stopped.
      {program_text(R"(,"options":[{"key":"f","label":"F","kind":"float","default":0}])"),
       "unknown variant `float`, expected `int` or `bool` at line 1, column 91"},
      {R"({"id":"p","title":"T","title_en":"E","about":"A"})", "missing field `steps` at line 1, column 1"},
      {R"({"id":"p","id":"q"})", "duplicate field `id` at line 1, column 11"},
      {program_text("", R"([{"do":"back"},{"do":"sleep","ms":1.5}])"),
       "invalid type: floating point `1.5`, expected u64 at line 1, column 92"},
      {program_text("") + " x", "trailing characters after the value at line 1, column 75"},
  };
  for (const auto& c : cases) {
    auto p = parse_program(c.text);
    ASSERT_FALSE(p) << c.text;
    EXPECT_EQ(p.error(), c.message) << c.text;
  }
}

TEST(ReadProgram, AFailingRowIsReportedByNameAndLeftOut) {
  std::vector<std::string> lines;
  const std::string good = program_text("");
  const std::string no_steps = program_text("", "[]");
  const std::vector<ProgramRow> rows = {
      {"first", good}, {"broken", R"({"id":"x")"}, {"nosteps", no_steps}, {"last", good}};
  auto programs = read_program_rows(rows, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(programs.size(), 2u);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("program broken: ")) << lines[0];
  EXPECT_EQ(lines[1], "program nosteps: p: no steps");
}

TEST(BuiltinPrograms, AllEightLoadInTableOrderWithDryRunLast) {
  std::vector<std::string> problems;
  auto programs = builtin_programs([&](const std::string& line) { problems.push_back(line); });
  EXPECT_TRUE(problems.empty()) << problems.front();
  std::vector<std::string> ids;
  for (const auto& p : programs) {
    ids.push_back(p.id);
    ASSERT_FALSE(p.options.empty());
    EXPECT_EQ(p.options.back(), dry_run_option()) << p.id;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"mail", "quests", "playtime", "quests-advanced", "pass", "missions",
                                           "arena-classic", "arena-tag"}));
  const std::size_t steps[] = {6, 8, 5, 5, 5, 4, 1, 1};
  for (std::size_t i = 0; i < programs.size(); ++i) EXPECT_EQ(programs[i].steps.size(), steps[i]) << ids[i];
  // Declared, not appended: the text of each already ends with dry_run.
  for (const auto& row : program_table()) {
    auto doc = core::parse_json(row.text);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["options"].back()["key"], "dry_run") << row.name;
  }

  const auto& mail = programs[0];
  EXPECT_EQ(std::get<TapAt>(mail.steps[1]), (TapAt{0.898f, 0.044f, "почта"}));
  EXPECT_EQ(std::get<TapAll>(mail.steps[4]).max, 60u);
  const auto& quests = programs[1];
  auto bar = std::get<TapText>(quests.steps[0]);
  EXPECT_EQ(bar.dy, -1.8f);
  EXPECT_EQ(bar.area, (Rect4{0.12f, 0.86f, 0.85f, 1.0f}));
  EXPECT_EQ(std::get<TapText>(programs[3].steps[2]).optional, false);

  // The arena programs differ only in id, titles, about, rounds and battle_ms.
  auto classic = programs[6], tag = programs[7];
  auto ca = std::get<ArenaStep>(classic.steps[0]), ta = std::get<ArenaStep>(tag.steps[0]);
  EXPECT_EQ(ca.rounds, 1u);
  EXPECT_EQ(ta.rounds, 3u);
  EXPECT_EQ(ca.battle_ms, 420000u);
  EXPECT_EQ(ta.battle_ms, 1200000u);
  ta.rounds = ca.rounds;
  ta.battle_ms = ca.battle_ms;
  EXPECT_EQ(ca, ta);
  EXPECT_EQ(classic.options, tag.options);
  EXPECT_EQ(classic.warning, tag.warning);
  EXPECT_EQ(classic.options.size(), 6u);
  EXPECT_EQ(core::write_compact(write_option_decl(classic.options[0])),
            R"({"key":"max_battles","label":"Сколько боёв","label_en":"Battles","kind":"int","default":10,)"
            R"("min":1,"max":200,"hint":"Программа остановится после стольких боёв"})");
}

TEST(ProgramsList, AnswersThroughTheDispatcher) {
  test::TableBridge b;
  register_automation_commands(*b.table, {});
  b.open();
  auto reply = b.ask("programs_list");
  ASSERT_TRUE(reply) << reply.error();
  auto list = core::parse_json(*reply);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 8u);
  EXPECT_EQ((*list)[0]["id"], "mail");
  EXPECT_FALSE((*list)[0].contains("warning"));
  EXPECT_FALSE((*list)[0].contains("steps"));
  EXPECT_EQ((*list)[0]["experimental"], false);
  EXPECT_EQ((*list)[3]["warning"].get<std::string>().substr(0, 20), std::string("Нужна живая проверка").substr(0, 20));
  // Keys in their order.
  std::vector<std::string> keys;
  for (auto it = (*list)[7].begin(); it != (*list)[7].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "title_en", "about", "group", "experimental", "warning",
                                            "options"}));
  // A broken table gives an empty list, never a failure.
  test::TableBridge empty;
  register_automation_commands(*empty.table, {.programs = [] { return std::vector<Program>{}; }});
  empty.open();
  EXPECT_EQ(empty.ask("programs_list"), test::ok("[]"));
}

TEST(StopProgram, SetsTheStopFlagAndClearsThePause) {
  test::TableBridge b;
  register_automation_commands(*b.table, {});
  b.open();
  core::CLICKER_STOP = false;
  core::CLICKER_PAUSED = true;
  EXPECT_EQ(b.ask("stop_program"), test::ok("null"));
  EXPECT_TRUE(core::CLICKER_STOP.load());
  EXPECT_FALSE(core::CLICKER_PAUSED.load());
  core::CLICKER_STOP = false;
}

}  // namespace
}  // namespace qz::app::automation

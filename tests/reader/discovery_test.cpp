// Class and instance discovery, typed reads, field tables, calibration and
// the reader session against the fake game, a real foreign process holding
// the game's object graph.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/json.h"
#include "platform/sim/process_sim.h"
#include "reader/account/extract_values.h"
#include "reader/layout/layout.h"
#include "reader/layout/section.h"
#include "reader/memory/field_access.h"
#include "reader/memory/game_process.h"
#include "reader/memory/il2cpp.h"
#include "reader/memory/view.h"
#include "reader/session/attach.h"
#include "reader/session/fingerprint.h"
#include "reader/session/session.h"
#include "tests/fakegame/fake_game.h"
#include "tests/reader/game_graph.h"
#include "tests/reader/opened_game.h"

namespace qz::reader {
namespace {

using core::Json;
using test::Graph;

const Layout& pack() { return load_layout_packs()[0]; }
const Section& section() { return load_layout_sections()[0]; }

using Running = test::OpenedGame;

// Starts the fake game on the graph and opens it.
std::unique_ptr<Running> run(const Graph& g, std::string dll = "not the real module") {
  auto r = std::make_unique<Running>();
  r->folder.write("global-metadata.dat", std::string(1024 * 1024, '\0'));
  r->folder.write("GameAssembly.dll", dll);
  if (!r->start(g.scenario())) return nullptr;
  return r;
}

// The account's classes, two wrappers and decoys around the root class.
Graph account_graph() {
  Graph g;
  // Decoys first, so that they lie below the real structures.
  g.cls("WrongSelf", "Client.Model.Guard", "UserWrapper", {{"self", 4096}});
  g.cls("OtherNs", "Client.Model.Guarded", "UserWrapper");
  g.cls("LongNs", "Client.Model.Guard." + std::string(150, 'x'), "UserWrapper");
  g.add({{"in", "meta"}, {"label", "Embedded"}, {"cstring", "MyUserWrapper"}});
  g.cls("InText", "Client.Model.Guard", "Unused", {{"name_at", "Embedded+2"}});
  g.cls("UW", "Client.Model.Guard", "UserWrapper", {{"fields", Json::array({Json::array({"User", 16})})}});
  g.cls("UserCls", "Client.Model.Gameplay.User", "User");
  g.cls("NotUser", "Client.Model.Gameplay.User", "Stranger");
  g.cls("GameDataCls", "Client.Model.Gameplay.User.Data", "UserGameData");
  g.cls("Chest", "SharedModel.Meta.SessionChests", "StaticSessionChestData");
  // Found only in file-backed memory.
  g.cls("Ascend", "SharedModel.Meta.DoubleAscend.Static", "StaticDoubleAscendData", {}, "meta");
  g.obj("GameData", "GameDataCls", 64);
  g.obj("User", "UserCls", 64, Json::array({Graph::u64(16, 777), Graph::u64(32, "GameData")}));
  g.obj("Stranger", "NotUser", 64);
  g.obj("W1", "UW", 64, Json::array({Graph::u64(16, "User")}));
  g.obj("W2", "UW", 64, Json::array({Graph::u64(16, "Stranger")}));
  g.obj("W3", "UW", 64);
  return g;
}

TEST(Discovery, FindsClassesAndRefusesDecoys) {
  // Below the real root class lie a structure that does not point to itself,
  // two of other namespaces (one longer than 127 bytes) and one whose name
  // pointer leads to "UserWrapper" inside the longer text "MyUserWrapper".
  auto r = run(account_graph());
  ASSERT_TRUE(r);
  const std::vector<ClassRequest> requests = {
      {"Client.Model.Guard", "UserWrapper"},
      {"SharedModel.Meta.SessionChests", "StaticSessionChestData"},
      {"SharedModel.Battle.Core", "BattleContext"},
      {"SharedModel.Meta.DoubleAscend.Static", "StaticDoubleAscendData"},
  };
  std::atomic<int> reports = 0;
  auto found = find_classes(*r->process, class_offsets(pack().runtime), requests, [&](const ExtractProgress& p) {
    if (std::holds_alternative<ExtractProgress::ClassScan>(p.value)) ++reports;
  });
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 4u);
  EXPECT_EQ((*found)[0], r->label("UW"));
  EXPECT_EQ((*found)[1], r->label("Chest"));
  EXPECT_EQ((*found)[2], std::nullopt);
  EXPECT_EQ((*found)[3], r->label("Ascend"));
  EXPECT_GT(reports.load(), 0);

  // Checking a class where it was found before refuses the same decoys.
  const ClassOffsets offsets = class_offsets(pack().runtime);
  for (const char* label : {"UW", "WrongSelf", "OtherNs", "LongNs", "InText", "UserCls", "Chest"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(class_is_at(*r->process, offsets, requests[0], r->label(label)), std::string_view(label) == "UW");
  }
  EXPECT_TRUE(class_is_at(*r->process, offsets, requests[1], r->label("Chest")));
  EXPECT_TRUE(class_is_at(*r->process, offsets, requests[3], r->label("Ascend")));
  EXPECT_FALSE(class_is_at(*r->process, offsets, requests[0], r->label("UW") + 8));
  EXPECT_FALSE(class_is_at(*r->process, offsets, requests[0], 0));
}

// Class structures placed by hand in a simulated address space: which one
// wins when several pass, one whose name pointer ends a chunk while its self
// word opens the next, and one whose name pointer cannot be read. The search
// answers the same with the structures noted during the name pass and with a
// separate pass for the pointers (what it falls back to when memory holds
// too many structures that point to themselves).
TEST(Discovery, ChoosesAmongStructuresAlikeWithAndWithoutTheSeparatePointerPass) {
  using platform::RegionKind;
  constexpr std::uint64_t MiB = 1024 * 1024;
  const std::uint64_t heap = 0x10000000, mapped = 0x50000000, late = 0x60000000;
  auto sim = std::make_shared<platform::sim::SimMemory>();
  sim->add_mapping(heap, 40 * MiB, RegionKind::Private);
  sim->add_mapping(mapped, 1 * MiB, RegionKind::Mapped);
  sim->add_mapping(late, 64 * 1024, RegionKind::Private);
  ProcessMemorySource source(*sim);

  std::uint64_t text_at = mapped + 0x100;
  auto text = [&](std::string_view t) {
    sim->write_text(text_at, std::string(1, '\0') + std::string(t) + '\0');
    const std::uint64_t at = text_at + 1;
    text_at += 0x100;
    return at;
  };
  const ClassOffsets offsets = class_offsets(pack().runtime);
  auto structure = [&](std::uint64_t c, std::uint64_t name, std::uint64_t ns) {
    sim->write_u64(c + offsets.name, name);
    sim->write_u64(c + offsets.namespace_, ns);
    sim->write_u64(c + offsets.self, c);
  };
  const std::uint64_t wrapper = text("UserWrapper"), chest = text("Chest"), ascend = text("Ascend"),
                      gone = text("Gone"), guard = text("Client.Model.Guard"), other = text("Client.Model.Other");

  // Private memory wins over mapped memory, even at a higher address.
  structure(mapped + 0x8000, wrapper, guard);
  structure(late + 0x100, wrapper, guard);
  structure(heap + 0x100, wrapper, other);  // another namespace
  // The lowest of two in private memory; its name pointer ends the first chunk.
  const std::uint64_t edge = heap + 16 * MiB - offsets.name - 8;
  structure(heap + 20 * MiB, chest, guard);
  structure(edge, chest, guard);
  // Found in mapped memory only.
  structure(mapped + 0x9000, ascend, guard);
  // Its name pointer lies on a page that cannot be read, its self word on the next.
  const std::uint64_t hidden = heap + 0x3000 - offsets.name - 8;
  structure(hidden, gone, guard);
  sim->make_unreadable(heap + 0x2000, 0x1000);

  const std::vector<ClassRequest> requests = {
      {"Client.Model.Guard", "UserWrapper"}, {"Client.Model.Guard", "Chest"},  {"Client.Model.Guard", "Ascend"},
      {"Client.Model.Guard", "Gone"},        {"Client.Model.Guard", "Absent"},
  };
  const std::vector<std::optional<std::uint64_t>> want = {late + 0x100, edge, mapped + 0x9000, std::nullopt,
                                                          std::nullopt};
  // The marks kept, given up on (more than one structure), never taken.
  for (std::size_t limit : {CLASS_MARK_LIMIT, std::size_t{1}, std::size_t{0}}) {
    auto found = find_classes(source, offsets, requests, {}, limit);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, want) << "marks kept: " << limit;
  }
}

TEST(Discovery, FindsInstancesButNotTheClassSelfWord) {
  auto r = run(account_graph());
  ASSERT_TRUE(r);
  const std::uint64_t uw = r->label("UW"), user = r->label("UserCls");
  const std::vector<std::uint64_t> classes = {uw, user, uw};
  auto found = find_instances(*r->process, pack().runtime.class_.self, classes);
  ASSERT_TRUE(found) << found.error();
  const std::vector<std::uint64_t> wrappers = {r->label("W1"), r->label("W2"), r->label("W3")};
  EXPECT_EQ((*found)[0], wrappers);
  EXPECT_EQ((*found)[1], std::vector<std::uint64_t>{r->label("User")});
  EXPECT_EQ((*found)[2], wrappers);  // a class given twice gets its list twice

  // The root test picks the wrapper whose User is a User.
  View v(*r->process, pack().runtime);
  EXPECT_EQ(user_wrapper_user(uw, v, pack(), r->label("W1")), r->label("User"));
  EXPECT_FALSE(is_user_wrapper(uw, v, pack(), r->label("W2")));
  EXPECT_FALSE(is_user_wrapper(uw, v, pack(), r->label("W3")));
  EXPECT_FALSE(is_user_wrapper(r->label("WrongSelf"), v, pack(), r->label("W1")));
  CandidateCursor it(wrappers);
  auto first = next_user_wrapper(it, uw, v, pack());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->wrapper, r->label("W1"));
  EXPECT_FALSE(next_user_wrapper(it, uw, v, pack()));

  CandidateCursor by_class(wrappers);
  EXPECT_EQ(next_instance_with_field_class(by_class, v, 16, "Client.Model.Gameplay.User.Stranger"), r->label("W2"));
  CandidateCursor by_value(wrappers);
  EXPECT_EQ(next_instance_with_field_value(by_value, v, 16, r->label("User")), r->label("W1"));
  EXPECT_TRUE(by_value.done() == false);
  EXPECT_EQ(next_instance_with_field_value(by_value, v, 16, r->label("User")), std::nullopt);
}

TEST(Session, AttachesWithTheBattleClassMissingAndFound) {
  Graph g = account_graph();
  auto r = run(g);
  ASSERT_TRUE(r);
  auto s = attach_session(*r->process, pack(), section());
  ASSERT_TRUE(s) << format_reader_error(s.error());
  EXPECT_EQ(s->root_class, r->label("UW"));
  EXPECT_EQ(s->session_chest_class, r->label("Chest"));
  EXPECT_EQ(s->double_ascend_class, r->label("Ascend"));
  EXPECT_EQ(s->battle.context_class, 0u);
  EXPECT_EQ(s->battle.last_problem, "class SharedModel.Battle.Core.BattleContext not found yet");
  EXPECT_TRUE(s->battle.class_scan_at);
  EXPECT_EQ(s->fields->session()->types.size(), 62u);
  EXPECT_FALSE(s->counters.read_display_name);
  // Handles taken from the session stay valid when the session moves.
  const Field& level = s->fields->field("UserAccount", "Level");
  ReaderSession moved = std::move(*s);
  EXPECT_EQ(&moved.fields->field("UserAccount", "Level"), &level);
  EXPECT_EQ(*level.at(0), 48u);
  EXPECT_GT(s->attach_unix_s, 1'600'000'000);

  g.cls("Battle", "SharedModel.Battle.Core", "BattleContext");
  auto r2 = run(g);
  ASSERT_TRUE(r2);
  auto s2 = attach_session(*r2->process, pack(), section());
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2->battle.context_class, r2->label("Battle"));
  EXPECT_FALSE(s2->battle.last_problem);
  EXPECT_FALSE(s2->battle.class_scan_at);
}

// The account from its root down to the containers the account read walks.
Graph full_account_graph() {
  Graph g = account_graph();
  using A = Json::array_t;
  g.cls("HeroDataCls", "Client.Model.Gameplay.Heroes.Data", "UpdatableHeroData");
  g.cls("ArtDataCls", "Client.Model.Gameplay.Artifacts.Data", "UpdatableArtifactData");
  g.cls("RelicDataCls", "Client.Model.Gameplay.Relics", "UpdatableUserRelicData");
  g.cls("ShardDataCls", "Client.Model.Gameplay.Shards.Data", "UpdatableUserShardData");
  g.cls("AccCls", "Client.Model.Gameplay.Account.Data", "UpdatableUserAccount");
  g.cls("ResCls", "Client.Model.Gameplay.Account.Data", "Resources");
  g.cls("HeroCls", "SharedModel.Meta.Heroes", "Hero");
  g.cls("ArtCls", "SharedModel.Meta.Artifacts", "Artifact");
  g.cls("ShardCls", "SharedModel.Meta.Shards", "Shard");
  g.obj("H7", "HeroCls", 128, A{Graph::i32(24, 7), Graph::i32(36, 60), Graph::u8(52, 1)});
  g.obj("H9", "HeroCls", 128, A{Graph::i32(24, 9), Graph::i32(36, 1)});
  g.add({{"in", "heap"}, {"label", "HeroById"}, {"dict", {{"entries", A{A{7, "H7"}, A{9, "H9"}}}}}});
  g.obj("HeroData", "HeroDataCls", 64, A{Graph::u64(24, "HeroById")});
  g.obj("Art1", "ArtCls", 128, A{Graph::i32(16, 1001), Graph::i32(48, 16)});
  g.add({{"in", "heap"}, {"label", "Arts"}, {"list", {{"items", A{"Art1", 0}}, {"capacity", 4}}}});
  g.obj("ArtData", "ArtDataCls", 64, A{Graph::u64(40, "Arts")});
  g.obj("Shard1", "ShardCls", 32, A{Graph::i32(16, 3), Graph::i32(20, 12)});
  g.add({{"in", "heap"}, {"label", "Shards"}, {"list", {{"items", A{"Shard1"}}}}});
  g.obj("ShardData", "ShardDataCls", 64, A{Graph::u64(16, "Shards")});
  g.add({{"in", "heap"}, {"label", "Raw"}, {"dict", {{"entries", A{A{2, 0x000001F400000000}}}}}});
  g.obj("Res", "ResCls", 32, A{Graph::u64(16, "Raw")});
  g.obj("Acc", "AccCls", 128, A{Graph::i32(48, 61), Graph::u64(96, "Res")});
  g.obj("Relics", "RelicDataCls", 64);
  // The user's game data refers to all of them.
  for (auto& item : g.items) {
    if (item.value("label", "") == "GameData") {
      item["object"]["size"] = 496;
      item["object"]["fields"] = A{Graph::u64(48, "Acc"), Graph::u64(64, "HeroData"), Graph::u64(80, "ArtData"),
                                   Graph::u64(120, "ShardData"), Graph::u64(480, "Relics")};
    }
  }
  return g;
}

TEST(AccountGraph, WalksFromTheRootToTheContainers) {
  auto r = run(full_account_graph());
  ASSERT_TRUE(r);
  const Layout& p = pack();
  auto s = attach_session(*r->process, p, section());
  ASSERT_TRUE(s);
  const std::vector<std::uint64_t> root = {s->root_class};
  auto wrappers = find_instances(*r->process, p.runtime.class_.self, root);
  ASSERT_TRUE(wrappers);
  View v(*r->process, p.runtime);
  CandidateCursor it((*wrappers)[0]);
  auto match = next_user_wrapper(it, s->root_class, v, p);
  ASSERT_TRUE(match);
  EXPECT_FALSE(next_user_wrapper(it, s->root_class, v, p));  // exactly one account root

  GameFields f(p);
  auto gd = f.field("User", "GameData").object(v, match->user);
  ASSERT_TRUE(gd) << gd.error();
  auto field = [&](const char* name) {
    auto ref = f.field("UserGameData", name).object(v, *gd);
    EXPECT_TRUE(ref) << name << ": " << ref.error();
    return ref.value_or(0);
  };
  auto heroes = v.read_dict_i32_u64(*f.field("UserHeroData", "HeroById").object(v, field("HeroData")));
  ASSERT_TRUE(heroes) << heroes.error();
  ASSERT_EQ(heroes->size(), 2u);
  for (auto [id, hero] : *heroes) {
    ASSERT_TRUE(f.check_object_class(v, hero, "Hero"));
    EXPECT_EQ(*f.field("Hero", "Id").i32(v, hero), id);
  }
  EXPECT_EQ(*f.field("Hero", "Locked").boolean(v, (*heroes)[0].second), true);
  EXPECT_EQ(*f.field("Hero", "Locked").boolean(v, (*heroes)[1].second), false);

  auto arts = v.read_object_list(*f.field("UserArtifactData", "Artifacts").object(v, field("ArtifactData")));
  ASSERT_TRUE(arts);
  ASSERT_EQ(*arts, (std::vector<std::uint64_t>{r->label("Art1"), 0}));
  EXPECT_TRUE(f.check_object_class(v, (*arts)[0], "Artifact"));
  EXPECT_EQ(f.check_object_class(v, (*heroes)[0].second, "Artifact").error(),
            "Artifact: expected SharedModel.Meta.Artifacts.Artifact, got SharedModel.Meta.Heroes.Hero");
  EXPECT_TRUE(f.check_object_class(v, (*heroes)[0].second, "Skill"));  // the pack expects no class of skills
  EXPECT_EQ(*f.field("Artifact", "Level").i32(v, (*arts)[0]), 16);

  auto shards = v.read_object_list(*f.field("UserShardData", "Shards").object(v, field("ShardData")));
  ASSERT_TRUE(shards);
  EXPECT_EQ(shard_type_name(*f.field("Shard", "TypeId").i32(v, (*shards)[0])), "ancient");
  EXPECT_EQ(*f.field("Shard", "Count").i32(v, (*shards)[0]), 12);

  auto res = f.field("UserAccount", "Resources").object(v, field("Account"));
  auto raw = v.read_dict_i32_u64(*f.field("Resources", "RawValues").object(v, *res));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->at(0).first, 2);
  EXPECT_EQ(raw->at(0).second, 0x000001F400000000u);  // 500 in fixed point
  EXPECT_EQ(field("RelicData"), r->label("Relics"));

  // A container of the wrong class is refused with the layout text.
  auto relics = f.field("UserGameData", "VillageData").object(v, *gd);
  EXPECT_EQ(*relics, 0u);  // null: no check
  Layout strict = p;
  strict.expect_class["UserGameData.RelicData"] = "Client.Model.Gameplay.Relics.Other";
  strict.expect_class["User.Id"] = "X";  // the id 777 is no readable object
  GameFields sf(strict);
  EXPECT_EQ(sf.field("UserGameData", "RelicData").object(v, *gd).error(),
            "UserGameData.RelicData: expected Client.Model.Gameplay.Relics.Other, got "
            "Client.Model.Gameplay.Relics.UpdatableUserRelicData (layout does not match this build)");
  EXPECT_EQ(sf.field("User", "Id").object(v, match->user).error(),
            "User.Id: expected X, got None (layout does not match this build)");
}

TEST(Session, RootClassMissingIsNoSession) {
  Graph g;
  g.cls("Chest", "SharedModel.Meta.SessionChests", "StaticSessionChestData");
  g.cls("Battle", "SharedModel.Battle.Core", "BattleContext");
  g.cls("Ascend", "SharedModel.Meta.DoubleAscend.Static", "StaticDoubleAscendData");
  g.cls("WrongSelf", "Client.Model.Guard", "UserWrapper", {{"self", 0}});
  auto r = run(g);
  ASSERT_TRUE(r);
  auto s = attach_session(*r->process, pack(), section());
  ASSERT_FALSE(s);
  EXPECT_EQ(format_reader_error(s.error()),
            "class Client.Model.Guard.UserWrapper not found (layout does not match this build?)");
}

TEST(Session, SelectedThroughInjectedDocumentsForTheFakeBuildAndAttachedInOneCall) {
  auto r = run(account_graph(), "fake module of another build");
  ASSERT_TRUE(r);
  auto fp = build_fingerprint((r->folder.path() / "GameAssembly.dll").string());
  ASSERT_TRUE(fp);
  EXPECT_EQ(layout_for_build(fp->text), nullptr);  // fail-closed with the compiled-in list
  Json pj = *core::parse_json(embedded_layout_pack_texts()[0]);
  Json sj = *core::parse_json(embedded_layout_section_texts()[0]);
  pj["builds"] = Json::array({fp->text});
  sj["builds"] = Json::array({fp->text});
  std::vector<Layout> packs = {*parse_layout_pack(core::write_compact(pj))};
  std::vector<Section> sections = {*parse_layout_section(core::write_compact(sj))};
  const Layout* p = layout_for_build(fp->text, packs);
  ASSERT_NE(p, nullptr);
  const Section* sec = section_for_build(*p, fp->text, sections);
  ASSERT_NE(sec, nullptr);
  auto s = attach_session(*r->process, *p, *sec);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->root_class, r->label("UW"));

  // The one way from nothing to a session: the packs and sections decide,
  // and a build with a pack but no section is as unknown as one without a pack.
  sj["builds"] = Json::array({"000000000000"});
  std::vector<Section> other_sections = {*parse_layout_section(core::write_compact(sj))};
  const std::uint32_t pid = r->game->pid();

  auto attached = attach_game({.pid = pid, .packs = packs, .sections = sections});
  ASSERT_TRUE(attached) << format_reader_error(attached.error());
  EXPECT_EQ(attached->process->pid(), pid);
  EXPECT_EQ(attached->session.root_class, r->label("UW"));
  EXPECT_EQ(attached->build, fp->text);
  EXPECT_EQ(attached->game_version, "11.95.0");

  // A pack but no section for the build.
  auto no_section = attach_game({.pid = pid, .packs = packs, .sections = other_sections});
  ASSERT_FALSE(no_section);
  EXPECT_EQ(format_reader_error(no_section.error()),
            "unknown build " + fp->text + ": no layout pack for it (fail-closed)");

  // No pack (the compiled-in list): open_game says where it stopped and what it knew.
  auto no_pack = open_game({.pid = pid});
  ASSERT_FALSE(no_pack);
  EXPECT_EQ(no_pack.error().step, OpenFailure::Step::ChooseLayout);
  EXPECT_TRUE(no_pack.error().error.is<ReaderError::UnknownBuild>());
  EXPECT_EQ(no_pack.error().pid, pid);
  EXPECT_EQ(no_pack.error().fingerprint, fp->text);
  EXPECT_TRUE(no_pack.error().module_path.ends_with("GameAssembly.dll"));

  // Read as another build: the pack of that build, the game's own fingerprint kept.
  auto as_other = open_game({.pid = pid, .as_build = fp->text + "x", .packs = packs});
  ASSERT_FALSE(as_other);
  EXPECT_EQ(format_reader_error(as_other.error().error),
            "unknown build " + fp->text + "x: no layout pack for it (fail-closed)");
  auto as_known = open_game({.pid = pid, .as_build = fp->text, .packs = packs});
  ASSERT_TRUE(as_known);
  EXPECT_EQ(as_known->fingerprint, fp->text);
  EXPECT_EQ(as_known->pack, &packs[0]);
}

// Typed reads through the session's layout and the pack's checked reads.
TEST(TypedReads, FieldsStringsListsDictionariesAndValues) {
  Graph g;
  g.cls("UGD", "Client.Model.Gameplay.User.Data", "UserGameData");
  g.cls("Acc", "Client.Model.Gameplay.Account.Data", "UpdatableUserAccount");
  g.cls("LF", "SharedModel.Common", "LongFixed");
  g.add({{"in", "heap"}, {"label", "Name"}, {"string", {{"text", "Тёма 😀"}}}});
  g.add({{"in", "heap"}, {"label", "Lone"}, {"string", {{"units", Json::array({0xD83D, 0x41})}}}});
  g.add({{"in", "heap"},
         {"label", "Ints"},
         {"list", {{"of", "i32"}, {"items", Json::array({3, -1, 7})}, {"capacity", 8}}}});
  g.add({{"in", "heap"}, {"label", "Arr"}, {"array", {{"of", "i32"}, {"items", Json::array({5, 6})}}}});
  g.add({{"in", "heap"},
         {"label", "D8"},
         {"dict",
          {{"width", 8},
           {"entries", Json::array({Json::array({1, "Name"}), Json{{"key", 2}, {"value", 9}, {"next", -2}},
                                    Json::array({-4, 12345678901})})}}}});
  g.add(
      {{"in", "heap"}, {"label", "D4"}, {"dict", {{"width", 4}, {"entries", Json::array({Json::array({10, -20})})}}}});
  g.obj("Account", "Acc", 128,
        Json::array({Graph::i32(48, 61),
                     Graph::u64(96, "D8"),
                     {{"at", 24}, {"nullable_i32", 42}},
                     {{"at", 56}, {"nullable_i32", nullptr}, {"raw", 99}},
                     {{"at", 64}, {"fixed", -2.75}},
                     {{"at", 72}, {"datetime", 1700000000.5}, {"kind", 1}},
                     {{"at", 80}, {"f64", 0.125}}}));
  g.obj("GameData", "UGD", 256, Json::array({Graph::u64(48, "Account"), Graph::u64(136, "Ints")}));
  g.obj("Long", "LF", 48,
        Json::array({Graph::u64(16, static_cast<std::uint64_t>(-3)), Graph::u8(24, 1), {{"at", 32}, {"fixed", 0.5}}}));
  g.obj("LongNoBuf", "LF", 48, Json::array({Graph::u64(16, 8), {{"at", 32}, {"fixed", 0.5}}}));
  auto r = run(g);
  ASSERT_TRUE(r);
  View v(*r->process, pack().runtime);
  GameFields s(pack(), section());

  const std::uint64_t gd = r->label("GameData");
  const Field& account_field = s.field("UserGameData", "Account");
  GameClass& account_class = s.type("UserAccount");
  auto account = account_field.object(v, gd, &account_class);
  ASSERT_TRUE(account) << account.error();
  EXPECT_EQ(*account, r->label("Account"));
  EXPECT_EQ(*account_class.field("Level").i32(v, *account), 61);
  EXPECT_EQ(&account_class.field("Level"), &s.field("UserAccount", "Level"));  // one handle per field
  EXPECT_EQ(account_class.field("Nope").i32(v, *account).error(), "layout section has no UserAccount.Nope");
  EXPECT_EQ(account_class.field("Level").i32(v, 0).error(), "i32 @ 0x30");
  EXPECT_EQ(*account_field.object(v, 0, &account_class), 0u);
  // The account is no UserGameData.
  EXPECT_EQ(account_field.object(v, gd, &s.type("UserGameData")).error(),
            "UserGameData: expected Client.Model.Gameplay.User.Data.UserGameData, got "
            "Client.Model.Gameplay.Account.Data.UpdatableUserAccount (layout does not match this build)");
  EXPECT_EQ(s.check_object_class(v, gd, "NoSuchType").error(), "layout section has no class for NoSuchType");

  EXPECT_EQ(*read_long_fixed(s, v, r->label("Long")), -2.5);
  EXPECT_EQ(*read_long_fixed(s, v, r->label("LongNoBuf")), 8.0);
  EXPECT_EQ(*read_long_fixed(s, v, 0), 0.0);
  EXPECT_EQ(*v.read_fixed(*account + 64), -2.75);
  EXPECT_DOUBLE_EQ(unix_seconds_from_datetime(*v.read_u64(*account + 72), section().runtime.datetime), 1700000000.5);

  EXPECT_EQ(**v.read_string(r->label("Name")), "Тёма 😀");
  EXPECT_EQ(**v.read_string(r->label("Lone")),
            "\xEF\xBF\xBD"
            "A");
  auto dict = v.read_dict_i32_u64(r->label("D8"));
  ASSERT_TRUE(dict);
  EXPECT_EQ(*dict, (std::vector<std::pair<std::int32_t, std::uint64_t>>{{1, r->label("Name")}, {-4, 12345678901}}));
  EXPECT_EQ(*v.read_dict_i32_i32(r->label("D4")), (std::vector<std::pair<std::int32_t, std::int32_t>>{{10, -20}}));

  // The account extractors' reads on the pack.
  EXPECT_EQ(*read_nullable_i32(v, *account + 24), 42);
  EXPECT_EQ(*read_nullable_i32(v, *account + 56), std::nullopt);  // value bytes set, flag clear
  EXPECT_EQ(*read_int_list(v, r->label("Ints")), (std::vector<std::int32_t>{3, -1, 7}));
  EXPECT_EQ(*read_int_list(v, 0), std::nullopt);
  EXPECT_EQ(*read_int_array(v, r->label("Arr")), (std::vector<std::int32_t>{5, 6}));
  EXPECT_TRUE(read_int_array(v, 0)->empty());
  GameFields p(pack());
  EXPECT_EQ(*p.field("UserAccount", "Level").i32(v, *account), 61);
  EXPECT_EQ(p.field("Hero", "Nope").i32(v, *account).error(), "layout pack has no Hero.Nope");
  EXPECT_EQ(*p.field("UserGameData", "Account").object(v, gd), *account);
  EXPECT_EQ(*p.field("NoType", "NoField").object(v, 0), 0u);  // no pack lookup for null
  EXPECT_EQ(p.field("UserGameData", "HeroData").object(v, gd).value_or(1), 0u);
  EXPECT_EQ(*p.field("UserAccount", "TotalPower").nullable_i32(v, *account), 42);  // the nullable at +24
  EXPECT_FALSE(p.from_session());
  EXPECT_FALSE(p.field_confirmed("UserAccount", "Level"));
}

TEST(FieldTables, InheritanceCalibrationAndMissingFields) {
  Graph g;
  using A = Json::array_t;
  g.cls("Base", "Shared", "Base", {{"fields", A{A{"A", 16}, A{"_type", 24}}}});
  // BattleHero as the client has it: _type as the section says, Stats moved
  // by 8, Id absent, Health negative, TurnCount beyond any sane offset.
  g.cls("Hero", "SharedModel.Battle.Core.Hero", "BattleHero",
        {{"parent", "Base"},
         {"fields", A{A{"_type", 16},
                      A{"<Stats>k__BackingField", 168},
                      A{"Health", -1},
                      A{"TurnCount", 0x10000},
                      A{"TypeId", 24},
                      A{"<OwnerUserId>k__BackingField", 32},
                      A{"InventoryHeroId", 40},
                      A{"Grade", 44},
                      A{"Level", 48},
                      A{"IsHeroBoss", 60},
                      A{"IsMainBoss", 61},
                      A{"IsTeamGuardian", 62},
                      A{"SlotId", 84},
                      A{"LimitedDamageTaken", 96},
                      A{"UnlimitedDamageTaken", 104},
                      A{"<DestroyedHealth>k__BackingField", 120},
                      A{"<Stamina>k__BackingField", 136},
                      A{"Skills", 192},
                      A{"_heroState", 200},
                      A{"_hasUnlimitedDamageTaken", 256}}}});
  g.cls("Pending", "SharedModel.Battle.Core", "BattleStatistics", {{"fields", nullptr}, {"field_count", 3}});
  g.obj("H1", "Hero", 300);
  g.obj("H2", "Hero", 300);
  g.obj("St", "Pending", 64);
  auto r = run(g);
  ASSERT_TRUE(r);
  View v(*r->process, pack().runtime);

  auto table = build_field_table(v, section().runtime, r->label("Hero"));
  ASSERT_TRUE(table && *table);
  EXPECT_EQ((*table)->at("_type"), 16);  // the derived declaration wins
  EXPECT_EQ((*table)->at("A"), 16);      // inherited
  EXPECT_EQ(*build_field_table(v, section().runtime, r->label("Pending")), std::nullopt);

  GameFields s(pack(), section());
  // A handle taken before calibration reads at the corrected offset after it.
  const Field& stats = s.field("BattleHero", "Stats");
  EXPECT_EQ(*stats.at(0), 160u);
  ASSERT_TRUE(s.check_object_class(v, r->label("H1"), "BattleHero"));
  EXPECT_EQ(s.layout_drift(), (std::vector<std::string>{
                                  "BattleHero.Id: no field '<Id>k__BackingField' in the client",
                                  "BattleHero.Stats: layout 0xa0 -> client 0xa8",
                              }));
  EXPECT_EQ(*stats.at(0), 168u);
  EXPECT_EQ(*s.field("BattleHero", "Health").at(0), 88u);
  EXPECT_EQ(*s.field("BattleHero", "TurnCount").at(0), 240u);
  EXPECT_TRUE(s.field_confirmed("BattleHero", "Stats"));
  EXPECT_FALSE(s.field_confirmed("BattleHero", "Id"));
  EXPECT_FALSE(s.field_confirmed("BattleHero", "NotInLayout"));
  // A second object of the same class structure: no second calibration.
  ASSERT_TRUE(s.check_object_class(v, r->label("H2"), "BattleHero"));
  EXPECT_EQ(s.layout_drift().size(), 2u);

  // A class whose table is not set up yet passes its check but stays uncalibrated.
  ASSERT_TRUE(s.check_object_class(v, r->label("St"), "BattleStatistics"));
  EXPECT_FALSE(s.session()->calibrated.contains("BattleStatistics"));
  EXPECT_FALSE(s.field_confirmed("BattleStatistics", "StatisticsByHero"));

  FieldTableCache cache{section().runtime, {}};
  EXPECT_EQ(*read_field_by_name(cache, v, r->label("H1"), "<Stats>k__BackingField"), r->label("H1") + 168);
  EXPECT_EQ(read_field_by_name(cache, v, r->label("H1"), "Nope").error(),
            "SharedModel.Battle.Core.Hero.BattleHero: no field Nope");
  EXPECT_EQ(read_field_by_name(cache, v, r->label("H1"), "Health").error(),
            "SharedModel.Battle.Core.Hero.BattleHero: no field Health");
  EXPECT_EQ(read_field_by_name(cache, v, 0, "X").error(), "null object (field X)");
  EXPECT_EQ(read_field_by_name(cache, v, r->label("St"), "X").error(),
            "SharedModel.Battle.Core.BattleStatistics: field table not set up yet");
  EXPECT_TRUE(cache.tables.contains(r->label("Hero")));
  EXPECT_FALSE(cache.tables.contains(r->label("Pending")));
}

}  // namespace
}  // namespace qz::reader

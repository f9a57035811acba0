// Layout packs and sections: the strict readers with their texts, the
// compiled-in documents, section matching and the merge of their types.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/json.h"
#include "reader/layout/layout.h"
#include "reader/layout/section.h"

namespace qz::reader {
namespace {

using core::Json;

Json shipped_pack() { return *core::parse_json(embedded_layout_pack_texts()[0]); }
Json shipped_section() { return *core::parse_json(embedded_layout_section_texts()[0]); }

std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::size_t field_count(const TypeOffsets& types) {
  std::size_t n = 0;
  for (const auto& [type, fields] : types) n += fields.size();
  return n;
}

TEST(ShippedLayout, PackHoldsTheTablesOfBuild11950) {
  auto packs = load_layout_packs();
  ASSERT_EQ(packs.size(), 1u);
  const Layout& p = packs[0];
  EXPECT_EQ(p.game_version, "11.95.0");
  EXPECT_EQ(p.builds, std::vector<std::string>{"a0a46287a6a8"});
  EXPECT_EQ(p.runtime.fixed_frac_bits, 32u);
  EXPECT_EQ(p.runtime.class_.name, 16u);
  EXPECT_EQ(p.runtime.class_.namespace_, 24u);
  EXPECT_EQ(p.runtime.class_.self, 120u);
  EXPECT_FALSE(p.runtime.class_.generic_self_optional);
  EXPECT_EQ(p.runtime.string.length, 16u);
  EXPECT_EQ(p.runtime.string.chars, 20u);
  EXPECT_EQ(p.runtime.array.length, 24u);
  EXPECT_EQ(p.runtime.array.data, 32u);
  EXPECT_EQ(p.runtime.list.items, 16u);
  EXPECT_EQ(p.runtime.list.size, 24u);
  EXPECT_EQ(p.runtime.dict.entries, 24u);
  EXPECT_EQ(p.runtime.dict.count, 32u);
  EXPECT_EQ(p.root.namespace_, "Client.Model.Guard");
  EXPECT_EQ(p.root.class_name, "UserWrapper");
  EXPECT_EQ(p.root.check.field, "User");
  EXPECT_EQ(p.root.check.class_name, "Client.Model.Gameplay.User.User");
  ASSERT_TRUE(p.artifact_storage);
  EXPECT_EQ(p.artifact_storage->namespace_, "Client.Model.Gameplay.Artifacts");
  EXPECT_EQ(p.artifact_storage->class_name, "ExternalArtifactsStorage");
  EXPECT_EQ(p.types.size(), 32u);
  EXPECT_EQ(field_count(p.types), 100u);
  EXPECT_EQ(p.expect_class.size(), 14u);
  EXPECT_EQ(p.types.at("Hero").at("Power"), 120u);
  EXPECT_EQ(p.types.at("UserGameData").at("RelicData"), 480u);
  EXPECT_EQ(p.types.at("UserArena3X3Data").at("LeagueId"), 256u);
  EXPECT_EQ(p.expect_class.at("Relic"), "SharedModel.Meta.Relics.UserData.Relic");
  // The same list is answered on every call.
  EXPECT_EQ(load_layout_packs().data(), packs.data());
}

TEST(ShippedLayout, SectionHoldsTheTablesOfBuild11950) {
  auto sections = load_layout_sections();
  ASSERT_EQ(sections.size(), 1u);
  const Section& s = sections[0];
  EXPECT_EQ(s.extends, "layout-11.95.0.json");
  EXPECT_EQ(s.runtime.class_.parent, 88u);
  EXPECT_EQ(s.runtime.class_.fields, 128u);
  EXPECT_EQ(s.runtime.class_.field_count, 292u);
  EXPECT_EQ(s.runtime.field_info.size, 32u);
  EXPECT_EQ(s.runtime.field_info.offset, 24u);
  EXPECT_EQ(s.runtime.datetime.ticks_mask, 0x3FFFFFFFFFFFFFFFull);
  EXPECT_EQ(s.runtime.datetime.unix_epoch_ticks, 621355968000000000ull);
  EXPECT_EQ(s.battle_root.namespace_, "SharedModel.Battle.Core");
  EXPECT_EQ(s.battle_root.class_name, "BattleContext");
  EXPECT_EQ(s.session_chest_static.class_name, "StaticSessionChestData");
  EXPECT_EQ(s.types.size(), 33u);
  EXPECT_EQ(field_count(s.types), 152u);
  EXPECT_EQ(s.field_names.size(), 14u);
  EXPECT_EQ(s.class_of.size(), 32u);
  EXPECT_EQ(s.enums.size(), 8u);
  EXPECT_EQ(s.enums.at("InboxTypeId").size(), 13u);
  EXPECT_EQ(s.enums.at("BattleKindId").at("9"), "world_boss");
  ASSERT_EQ(s.resources.size(), 37u);
  // Document order, not sorted: gems (4) comes before arena_tokens (3).
  EXPECT_EQ(s.resources[2], (std::pair<std::string, std::int64_t>{"gems", 4}));
  EXPECT_EQ(s.resources[3], (std::pair<std::string, std::int64_t>{"arena_tokens", 3}));
  EXPECT_EQ(s.resources.back(), (std::pair<std::string, std::int64_t>{"journey_keys", 11000}));
  EXPECT_EQ(s.types.at("BattleHero").at("HasUnlimitedDamageTaken"), 256u);
  EXPECT_EQ(s.field_names.at("LongFixed.Buffer"), "_buffer");
}

TEST(ShippedLayout, MergedTypesGiveTheTotals) {
  const Layout& pack = load_layout_packs()[0];
  const Section* section = section_for_build(pack, "a0a46287a6a8");
  ASSERT_NE(section, nullptr);
  TypeOffsets merged = merge_types(pack, *section);
  // UserGameData, UserAccount and User stand in both; three fields in both.
  EXPECT_EQ(merged.size(), 62u);
  EXPECT_EQ(field_count(merged), 249u);
  EXPECT_EQ(merged.at("UserGameData").size(), 15u);
  EXPECT_EQ(merged.at("User").size(), 3u);
  EXPECT_EQ(merged.at("User").at("SocialData"), 24u);
  EXPECT_EQ(merged.at("UserAccount").at("TotalPower"), 24u);
}

TEST(ShippedLayout, FingerprintsAreComparedExactly) {
  EXPECT_NE(layout_for_build("a0a46287a6a8"), nullptr);
  EXPECT_EQ(layout_for_build("A0A46287A6A8"), nullptr);
  EXPECT_EQ(layout_for_build("a0a46287a6a"), nullptr);
  EXPECT_EQ(layout_for_build("0123456789ab"), nullptr);
}

TEST(LayoutPack, ReadsOptionalAndExtraKeys) {
  // Extras anywhere are ignored; the shipped pack already carries several.
  {
    Json j = shipped_pack();
    j["artifact_storage"] = nullptr;
    j.erase("expect_class");
    j["runtime"]["class"]["extra"] = Json::array({1, 2});
    auto p = parse_layout_pack(core::write_compact(j));
    ASSERT_TRUE(p) << p.error();
    EXPECT_FALSE(p->artifact_storage);
    EXPECT_TRUE(p->expect_class.empty());
  }
  {
    Json j = shipped_pack();
    j.erase("artifact_storage");
    j["runtime"]["class"]["generic_self_optional"] = true;
    j["types"] = Json::object();
    auto p = parse_layout_pack(core::write_compact(j));
    ASSERT_TRUE(p) << p.error();
    EXPECT_FALSE(p->artifact_storage);
    EXPECT_TRUE(p->runtime.class_.generic_self_optional);
    EXPECT_TRUE(p->types.empty());
  }
  {
    // A type or an expected class given twice keeps the later one.
    std::string text = core::write_compact(shipped_pack());
    text = replace_once(text, R"("types":{)", R"("types":{"Relic":{"Gone":1},)");
    text = replace_once(text, R"("expect_class":{)", R"("expect_class":{"Hero":"first",)");
    auto p = parse_layout_pack(text);
    ASSERT_TRUE(p) << p.error();
    EXPECT_FALSE(p->types.at("Relic").contains("Gone"));
    EXPECT_EQ(p->types.at("Relic").at("Level"), 28u);
    EXPECT_EQ(p->expect_class.at("Hero"), "SharedModel.Meta.Heroes.Hero");
  }
}

TEST(LayoutPack, RefusesBadDocumentsWithTheirTexts) {
  const std::string good = core::write_compact(shipped_pack());
  struct Case {
    std::string text;
    std::string expect;  // the whole text, or its start when it ends in "..."
  };
  auto format_v2 = replace_once(good, "quorvane-layout/v1", "quorvane-layout/v2");
  auto no_root = shipped_pack();
  no_root.erase("root");
  const Case cases[] = {
      {format_v2, "layout pack: unsupported format quorvane-layout/v2"},
      {replace_once(good, R"("self":120)", R"("self":-8)"), "layout pack: runtime.class.self: expected an integer..."},
      {replace_once(good, R"("self":120)", R"("self":16.0)"),
       "layout pack: runtime.class.self: expected an integer..."},
      {replace_once(good, R"("self":120)", R"("self":1e3)"), "layout pack: runtime.class.self: expected an integer..."},
      {replace_once(good, R"("self":120)", R"("self":"16")"),
       "layout pack: runtime.class.self: expected an integer..."},
      {replace_once(good, R"("self":120)", R"("self":18446744073709551616)"),
       "layout pack: runtime.class.self: expected an integer..."},
      {replace_once(good, R"("Power":120)", R"("Power":-1)"), "layout pack: types.Hero.Power: expected an integer..."},
      {replace_once(good, R"("fixed_frac_bits":32)", R"("fixed_frac_bits":4294967296)"),
       "layout pack: runtime.fixed_frac_bits: expected an integer from 0 to 4294967295..."},
      {replace_once(good, R"("root":{)", R"("root":{"namespace":"x"},"root":{)"),
       "layout pack: duplicate key \"root\"..."},
      {replace_once(good, R"("list":{"items":16,)", R"("list":{"items":16,"items":16,)"),
       "layout pack: duplicate key \"items\"..."},
      {core::write_compact(no_root), "layout pack: missing key \"root\" in the document..."},
      {good + " x", "layout pack: trailing characters after the value..."},
      {"[]", "layout pack: the document: expected an object..."},
  };
  for (const auto& c : cases) {
    auto p = parse_layout_pack(c.text);
    ASSERT_FALSE(p) << c.expect;
    if (c.expect.ends_with("...")) {
      EXPECT_TRUE(p.error().starts_with(c.expect.substr(0, c.expect.size() - 3))) << p.error();
      EXPECT_NE(p.error().find(" at line "), std::string::npos) << p.error();
    } else {
      EXPECT_EQ(p.error(), c.expect);
    }
  }
  // A format tag and a bad offset: the reading error comes first.
  auto both = replace_once(format_v2, R"("self":120)", R"("self":-8)");
  EXPECT_TRUE(parse_layout_pack(both).error().starts_with("layout pack: runtime.class.self"));
}

TEST(LayoutPack, ErrorsNameLineAndColumn) {
  std::string text = core::write_pretty(shipped_pack());
  text = replace_once(text, R"("self": 120)", R"("self": 1.5)");
  auto p = parse_layout_pack(text);
  ASSERT_FALSE(p);
  // Find the line of the bad value in the text to compare.
  auto at = text.find("1.5");
  int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
  EXPECT_NE(p.error().find("at line " + std::to_string(line) + ","), std::string::npos) << p.error();
}

TEST(LayoutSection, ResourceIdsFollowTheirOwnRule) {
  const std::string good = core::write_compact(shipped_section());
  const std::string silver = R"("silver":2)";
  struct Case {
    std::string value;
    bool ok;
  };
  const Case cases[] = {
      {"-5", true},
      {"9223372036854775807", true},
      {"-9223372036854775808", true},
      {"2.5", false},
      {"1e3", false},
      {"\"2\"", false},
      {"null", false},
      {"9223372036854775808", false},
      {"true", false},
      {"[2]", false},
      {"{}", false},
  };
  for (const auto& c : cases) {
    auto s = parse_layout_section(replace_once(good, silver, R"("silver":)" + c.value));
    if (c.ok) {
      ASSERT_TRUE(s) << c.value << ": " << s.error();
      EXPECT_EQ(s->resources[1].first, "silver");
    } else {
      ASSERT_FALSE(s) << c.value;
      EXPECT_EQ(s.error(), "layout section: counters.resources.silver is not an id") << c.value;
    }
  }
  // The first bad one in document order is named; a wrong format wins.
  auto two_bad = replace_once(replace_once(good, R"("gems":4)", R"("gems":null)"), silver, R"("silver":"x")");
  EXPECT_EQ(parse_layout_section(two_bad).error(), "layout section: counters.resources.silver is not an id");
  auto v2 = replace_once(two_bad, "quorvane-layout-section/v1", "quorvane-layout-section/v2");
  EXPECT_EQ(parse_layout_section(v2).error(), "layout section: unsupported format quorvane-layout-section/v2");
  // A repeated resource keeps its first place and its later id.
  auto repeated = replace_once(good, R"("journey_keys":11000)", R"("journey_keys":11000,"energy":99)");
  auto s = parse_layout_section(repeated);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->resources.size(), 37u);
  EXPECT_EQ(s->resources[0], (std::pair<std::string, std::int64_t>{"energy", 99}));
}

TEST(LayoutSection, OptionalRequiredAndRecordKeys) {
  {
    Json j = shipped_section();
    j.erase("field_names");
    j.erase("enums");
    auto s = parse_layout_section(core::write_compact(j));
    ASSERT_TRUE(s) << s.error();
    EXPECT_TRUE(s->field_names.empty());
    EXPECT_TRUE(s->enums.empty());
  }
  for (const char* key : {"class_of", "types", "battle", "counters", "runtime", "builds", "extends"}) {
    Json j = shipped_section();
    j.erase(key);
    auto s = parse_layout_section(core::write_compact(j));
    ASSERT_FALSE(s) << key;
    EXPECT_TRUE(s.error().starts_with(std::string("layout section: missing key \"") + key + "\"")) << s.error();
  }
  {
    Json j = shipped_section();
    j["counters"]["session_chest_static"].erase("class");
    auto s = parse_layout_section(core::write_compact(j));
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().starts_with("layout section: missing key \"class\" in counters.session_chest_static"))
        << s.error();
  }
  {
    std::string text = core::write_compact(shipped_section());
    text = replace_once(text, R"("datetime":{)", R"("datetime":{"ticks_mask":1,)");
    auto s = parse_layout_section(text);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().starts_with("layout section: duplicate key \"ticks_mask\"")) << s.error();
  }
}

TEST(LayoutSection, FieldRecordSizeMustHoldWhatIsReadFromIt) {
  struct Case {
    std::uint64_t size, name, type, offset;
    bool ok;
  };
  const Case cases[] = {
      {32, 0, 8, 24, true},  {28, 0, 8, 24, true},    {4096, 0, 8, 4092, true},
      {0, 0, 8, 24, false},  {4097, 0, 8, 24, false}, {27, 0, 8, 24, false},
      {32, 25, 8, 0, false}, {32, 0, 25, 0, false},   {32, 0, 8, 0xFFFFFFFFFFFFFFFFull, false},
  };
  for (const auto& c : cases) {
    Json j = shipped_section();
    auto& fi = j["runtime"]["field_info"];
    fi["size"] = c.size;
    fi["name"] = c.name;
    fi["type"] = c.type;
    fi["offset"] = c.offset;
    auto s = parse_layout_section(core::write_compact(j));
    EXPECT_EQ(s.has_value(), c.ok) << c.size << " " << c.name << " " << c.type << " " << c.offset;
    if (!s) {
      EXPECT_TRUE(s.error().starts_with("layout section: runtime.field_info.size ")) << s.error();
    }
  }
}

TEST(SectionMatching, ChecksBuildsExtendsAndVersion) {
  const Layout& pack = load_layout_packs()[0];
  auto variant = [](auto change) {
    Json j = shipped_section();
    change(j);
    return *parse_layout_section(core::write_compact(j));
  };
  const std::string fp = "a0a46287a6a8";
  EXPECT_TRUE(section_fits(load_layout_sections()[0], pack, fp));
  EXPECT_FALSE(section_fits(load_layout_sections()[0], pack, "A0A46287A6A8"));
  EXPECT_FALSE(section_fits(variant([](Json& j) { j["extends"] = "layout-11.95.json"; }), pack, fp));
  EXPECT_FALSE(section_fits(variant([](Json& j) { j["game_version"] = "11.95.1"; }), pack, fp));
  // A build that the pack lacks spoils the section even for a shared build.
  EXPECT_FALSE(section_fits(variant([](Json& j) { j["builds"].push_back("ffffffffffff"); }), pack, fp));

  Section first = variant([](Json& j) { j["types"]["Marker"] = Json{{"A", 1}}; });
  Section second = variant([](Json& j) { j["types"]["Marker"] = Json{{"A", 2}}; });
  Section unfit = variant([](Json& j) { j["builds"] = Json::array({"0123456789ab"}); });
  std::vector<Section> list = {unfit, first, second};
  const Section* chosen = section_for_build(pack, fp, list);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->types.at("Marker").at("A"), 1u);
  EXPECT_EQ(section_for_build(pack, "0123456789ab", list), nullptr);
}

TEST(SectionMatching, InjectedPacksSelectOtherBuilds) {
  Json j = shipped_pack();
  j["builds"] = Json::array({"0123456789ab", "a0a46287a6a8"});
  std::vector<Layout> packs = {*parse_layout_pack(core::write_compact(j))};
  EXPECT_EQ(layout_for_build("0123456789ab", packs), &packs[0]);
  EXPECT_EQ(layout_for_build("0123456789ac", packs), nullptr);
}

TEST(MergeTypes, SectionFieldsLayOverPackFields) {
  Json pj = shipped_pack();
  pj["types"] = Json{{"T", Json{{"Shared", 8}, {"PackOnly", 16}}}};
  Json sj = shipped_section();
  sj["types"] = Json{{"T", Json{{"Shared", 24}, {"SectionOnly", 32}}}, {"New", Json{{"X", 40}}}};
  TypeOffsets merged =
      merge_types(*parse_layout_pack(core::write_compact(pj)), *parse_layout_section(core::write_compact(sj)));
  EXPECT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged.at("T").at("Shared"), 24u);
  EXPECT_EQ(merged.at("T").at("PackOnly"), 16u);
  EXPECT_EQ(merged.at("T").at("SectionOnly"), 32u);
  EXPECT_EQ(merged.at("New").at("X"), 40u);
}

}  // namespace
}  // namespace qz::reader

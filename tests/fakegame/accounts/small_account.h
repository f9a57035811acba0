#pragma once
// A small hand-made account whose expected document is written out in full
// in tests/reader/data/small_account.json. Each part holds one of the cases that the
// document's rules single out (noted beside it).

#include "tests/fakegame/accounts/account_model.h"

namespace qz::test {

inline BonusData bonus(std::int32_t stat, std::optional<bool> abs, double value, double glyph, std::int32_t rolls,
                       std::optional<double> rarity) {
  BonusData b;
  b.stat = stat;
  b.is_absolute = abs;
  b.value_raw = fixed_raw(value);
  b.glyph_raw = fixed_raw(glyph);
  b.rolls = rolls;
  if (rarity) b.rarity_raw = fixed_raw(*rarity);
  return b;
}

inline AccountData small_account() {
  AccountData a;
  a.account_id = 8812345678;
  a.level = 57;
  a.power = 2500000.5;  // ties go to the even neighbour
  a.resources = std::vector<std::pair<std::int32_t, double>>{
      {1, 130.0},  {2, 2.675},              // the double nearest 2.675 lies below it: 2.67
      {5, 3.0},                             // unnamed ids are written in decimal
      {999, 12.5}, {300, 4.0}, {1, 131.0},  // a repeated id replaces the value in its first place
  };
  a.hall = {{1, {{1, 3}, {2, 4}}}, {10, {{1, 5}}}};  // "10:1" sorts before "1:1"
  a.observatory = {{3, {{12, 2}}}};
  a.shards = {{1, 40}, {3, 12}, {2, 5}, {6, 3}, {-1, 1}};
  // No summon results outside a summon session: "mercy" is empty, with a warning.
  a.summoned = Nested{{3, {{4, 10}, {5, 1}}}, {1, {}}};
  a.max_arena_league = 7;
  a.classic_arena = std::pair<std::int64_t, std::int32_t>{123456789012, 6};
  // No tag arena object: "tag" is left out.
  a.live_arena = 800;
  a.guardians = {
      {1,
       {{4, std::vector<GuardianSlot>{{std::nullopt, 102}, {101, 103}}},  // only the second hero: [0, 102]
        {5, std::nullopt}}},                                              // a null slot list: []
      {10, {{4, std::vector<GuardianSlot>{{201, 202}}}}},
  };
  a.presets = {{3, {18, 5}}, {1, {9}}, {2, {}}};

  HeroData h17;  // key 17 but id 18: gear and relics by the key, a warning
  h17.key = 17;
  h17.id = 18;
  h17.type = 5210;
  h17.grade = 6;
  h17.level = 60;
  h17.empower = 1;
  h17.skills = {{101, 3}, {102, 1}, {101, 5}};  // a repeated type keeps its first place
  h17.masteries = std::vector<std::int32_t>{3, 1, 2};
  h17.awaken = 2;
  h17.blessing = 0;  // present but 0: no blessing
  h17.power = 2.5;
  h17.marker = 1;

  HeroData h5;  // no double ascend data, no mastery data; an empty gear dictionary
  h5.key = h5.id = 5;
  h5.type = 330;
  h5.grade = 3;
  h5.level = 30;
  h5.locked = true;
  h5.vault = true;
  h5.power = 3.5;

  HeroData h9;  // a blessing; no power; a null gear entry
  h9.key = h9.id = 9;
  h9.type = 7744;
  h9.grade = 5;
  h9.level = 50;
  h9.empower = 4;
  h9.skills = {{7, 2}};
  h9.masteries = std::vector<std::int32_t>{};
  h9.awaken = 3;
  h9.blessing = 7;
  h9.bathhouse = true;
  h9.marker = 2;

  HeroData h2;  // key 2, id 18 as well: equal ids keep dictionary order
  h2.key = 2;
  h2.id = 18;
  h2.type = 1;
  h2.grade = 1;
  h2.level = 1;
  h2.power = -0.5;

  a.heroes = {h17, h5, h9, h2};

  a.gear = {
      {17, IntPairs{{1, 100}, {5, 101}, {3, 0}}},  // kinds 1 and 5: slots 2 and 1; id 0 is nobody
      {5, IntPairs{}},
      {40, IntPairs{{2, 999}, {4, 102}}},  // 999 is not an artifact of the account
      {9, std::nullopt},
      {2, IntPairs{{6, 102}}},  // worn by 40 before: the later hero owns it
  };

  ArtifactData a100;
  a100.id = 100;
  a100.kind = 1;
  a100.set = 4;
  a100.rank = 6;
  a100.rarity = 5;
  a100.level = 16;
  a100.primary = bonus(1, true, 0.15, 0.0, 0, std::nullopt);  // no rarity value: 0.0
  a100.subs = {bonus(2, false, 0.05, 0.01, 2, 0.5), std::nullopt,
               bonus(5, std::nullopt, 0, 0.0125, 1, 0.125)};  // no value object: abs and value null
  a100.seen = true;
  a100.sell_price = 1500;

  ArtifactData a101;
  a101.id = 101;
  a101.kind = 5;  // slot 1
  a101.rank = 5;
  a101.rarity = 4;
  a101.level = 12;
  a101.faction = 3;
  a101.ascend_level = 0;
  a101.ascend_bonus = bonus(8, true, 120.00005, 0.5, 3, 0.25);  // level 0 with a bonus: kept
  a101.sell_price = 900;

  ArtifactData a12;
  a12.id = 12;
  a12.kind = 12;  // its own slot
  a12.set = 1;
  a12.rank = 1;
  a12.rarity = 1;
  a12.ascend_level = 3;  // a level without a bonus
  a12.primary = bonus(3, false, 10.0, 0.0, 0, std::nullopt);
  a12.seen = true;

  ArtifactData a102;
  a102.id = 102;
  a102.kind = 6;
  a102.set = 2;
  a102.rank = 3;
  a102.rarity = 2;
  a102.level = 4;
  a102.primary = bonus(4, true, 35.33335, 1.23456, 0, 2.5);
  a102.sell_price = 20;

  a.artifacts = {a100, a101, a12, a102};
  a.storage_objects = 1;  // a storage object, but the list has entries: the list wins

  a.relic_holders = {
      {17, std::vector<std::int32_t>{300, 0, 301}},  // id 0 is kept
      {9, std::nullopt},
      {5, std::vector<std::int32_t>{302}},
      {2, std::vector<std::int32_t>{301}},
  };
  a.relics = {{301, 11, 3, 2}, {300, 10, 4, 5}, {303, 12, 1, 0}, {0, 1, 1, 1}, {302, 5, 2, 9}};
  return a;
}

}  // namespace qz::test

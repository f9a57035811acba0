// Garbage in the game's memory: random bytes and random pointers into them,
// read through every reader entry point. Nothing may crash or hang, and no
// single request to the game may exceed the reader's piece size.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "reader/layout/layout.h"
#include "reader/layout/section.h"
#include "reader/memory/field_access.h"
#include "reader/memory/game_process.h"
#include "reader/memory/il2cpp.h"
#include "reader/memory/view.h"
#include "reader/session/session.h"
#include "tests/fakegame/fake_game.h"
#include "tests/support/fuzz_seed.h"

namespace qz::reader {
namespace {

using core::Json;

// Passes reads through and remembers the largest request and the bytes asked for.
class CountingSource final : public MemorySource {
 public:
  explicit CountingSource(const MemorySource& inner) : inner_(inner) {}
  bool read_memory(std::uint64_t address, std::span<std::byte> out) const override {
    std::uint64_t n = out.size();
    std::uint64_t seen = largest.load();
    while (n > seen && !largest.compare_exchange_weak(seen, n)) {
    }
    total += n;
    return inner_.read_memory(address, out);
  }
  std::vector<MemoryRegion> list_regions() const override { return inner_.list_regions(); }
  mutable std::atomic<std::uint64_t> largest = 0;
  mutable std::atomic<std::uint64_t> total = 0;

 private:
  const MemorySource& inner_;
};

TEST(Garbage, RandomBytesAndPointersNeverCrashHangOrAskTooMuch) {
  constexpr std::uint64_t HEAP = 8 * 1024 * 1024, PTRS = 64 * 1024;
  const std::uint64_t seed = qz::test::fuzz_seed(20261213);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  Json items = Json::array();
  // Words that lead the reader on: pointers into the garbage, counts just
  // inside and outside the limits, and plain random words.
  for (std::uint64_t at = 0; at < PTRS; at += 8) {
    Json value;
    switch (rng() % 5) {
      case 0: value = "heap+" + std::to_string(rng() % HEAP); break;
      case 1: value = "ptrs+" + std::to_string((rng() % PTRS) & ~7ull); break;
      case 2: value = rng() % 10'000'010; break;
      case 3: value = rng() % 5000; break;
      default: value = rng() >> 1; break;
    }
    items.push_back({{"at", "ptrs+" + std::to_string(at)}, {"u64", value}});
  }
  Json scenario = {{"blocks", Json::array({{{"name", "heap"}, {"size", HEAP}, {"fill", {{"random", 7}}}},
                                           {{"name", "ptrs"}, {"size", PTRS}}})},
                   {"items", items}};
  test::TempDir folder;
  auto game = test::FakeGame::start(folder.path(), scenario);
  ASSERT_TRUE(game) << game.error();
  auto process = open_game_process(game->pid());
  ASSERT_TRUE(process) << process.error();
  CountingSource source(*process);
  const Layout& pack = load_layout_packs()[0];
  const Section& section = load_layout_sections()[0];
  const std::uint64_t heap = game->block_base("heap"), ptrs = game->block_base("ptrs");

  GameFields fields(pack, section);
  GameFields pack_fields(pack);
  FieldTableCache cache{section.runtime, {}};
  int answered = 0;
  for (int i = 0; i < 800; ++i) {
    const std::uint64_t at = (i % 2 ? heap + rng() % HEAP : ptrs + rng() % PTRS) & ~(i % 3 ? 7ull : 0ull);
    std::uint64_t before = source.total.load();
    View v(source, pack.runtime);
    answered += v.read_string(at).has_value();
    answered += v.read_object_list(at).has_value();
    answered += v.read_dict_i32_u64(at).has_value();
    answered += v.read_dict_i32_i32(at).has_value();
    answered += v.object_class_name(at).has_value();
    answered += read_int_list(v, at).has_value();
    answered += read_int_array(v, at).has_value();
    answered += build_field_table(v, section.runtime, at).has_value();
    answered += read_field_by_name(cache, v, at, "User").has_value();
    answered += is_user_wrapper(at, v, pack, at);
    answered += fields.check_object_class(v, at, "BattleHero").has_value();
    answered += read_long_fixed(fields, v, at).has_value();
    answered += pack_fields.field("UserGameData", "HeroData").object(v, at).has_value();
    // One operation group never fetches more than a few limit-sized tables.
    EXPECT_LT(source.total.load() - before, 1024ull * 1024 * 1024) << "at " << hex_address(at);
  }
  EXPECT_GT(answered, 0);
  EXPECT_LE(source.largest.load(), VIEW_READ_PIECE);

  // Discovery over the garbage finds nothing and ends.
  auto classes = find_classes(source, class_offsets(pack.runtime),
                              std::vector<ClassRequest>{{"Client.Model.Guard", "UserWrapper"}});
  ASSERT_TRUE(classes) << classes.error();
  EXPECT_FALSE((*classes)[0]);
  auto session = attach_session(source, pack, section);
  EXPECT_FALSE(session);
}

}  // namespace
}  // namespace qz::reader

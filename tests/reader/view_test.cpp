// The cached view over simulated memory: page cache behaviour, C strings,
// class names, managed strings, arrays, lists and dictionaries with their
// limits and texts.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/process_sim.h"
#include "reader/layout/layout.h"
#include "reader/memory/memory_source.h"
#include "reader/memory/view.h"

namespace qz::reader {
namespace {

using platform::RegionKind;
using platform::sim::SimMemory;

constexpr std::uint64_t BASE = 0x10000;

class ViewTest : public ::testing::Test {
 protected:
  ViewTest() : source(mem) {
    mem.add_mapping(BASE, 0x100000, RegionKind::Private);
    runtime = load_layout_packs()[0].runtime;
  }
  void put_u64(std::uint64_t at, std::uint64_t v) { mem.write_u64(at, v); }
  void put_i32(std::uint64_t at, std::int32_t v) {
    std::byte b[4];
    std::memcpy(b, &v, 4);
    mem.write(at, b);
  }
  void put_text(std::uint64_t at, std::string_view s) { mem.write_text(at, s); }
  // A class structure at `c` with name and namespace texts at c+0x400 and c+0x480.
  void put_class(std::uint64_t c, std::string_view ns, std::string_view name) {
    put_text(c + 0x400, std::string(name) + '\0');
    put_text(c + 0x480, std::string(ns) + '\0');
    put_u64(c + 16, c + 0x400);
    put_u64(c + 24, c + 0x480);
    put_u64(c + 120, c);
  }

  SimMemory mem;
  ProcessMemorySource source;
  RuntimeLayout runtime;
};

TEST_F(ViewTest, PageCacheAsksTheSourceOncePerPage) {
  mem.make_unreadable(BASE + 0x3000, 0x1000);
  View v(source, runtime);
  std::vector<std::byte> buf(4);
  EXPECT_TRUE(v.read_cached(BASE, std::span(buf).first(0)));
  EXPECT_EQ(mem.read_calls(), 0u);

  // Straddling into an unreadable page fails; the first page stays cached.
  // Moving on from a held page reads 16 pages ahead: 1 + 16 pages asked for.
  EXPECT_FALSE(v.read_cached(BASE + 0x2FFE, buf));
  EXPECT_EQ(mem.read_calls(), 17u);
  EXPECT_TRUE(v.read_cached(BASE + 0x2000, buf));
  EXPECT_FALSE(v.read_cached(BASE + 0x3000, buf));
  EXPECT_EQ(mem.read_calls(), 17u);  // the missing page is not asked for again

  mem.reset_counters();
  std::vector<std::byte> big(65536);
  EXPECT_TRUE(v.read_cached(BASE + 0x10000, big));
  EXPECT_EQ(mem.read_calls(), 16u);  // pages 0x10..0x12 came with the read-ahead, 0x13..0x22 now
  mem.reset_counters();
  std::vector<std::byte> bigger(65537);
  EXPECT_TRUE(v.read_cached(BASE + 0x40000, bigger));
  EXPECT_EQ(mem.read_calls(), 1u);
  EXPECT_TRUE(v.read_cached(BASE + 0x40000, buf));  // nothing was cached by the direct read
  EXPECT_EQ(mem.read_calls(), 2u);

  EXPECT_FALSE(v.read_cached(0xFFFFFFFFFFFFFFFEull, buf));
  EXPECT_FALSE(v.read_cached(0xFFFFFFFFFFFFFFF0ull, bigger));
}

TEST_F(ViewTest, TypedReadsAndTheirTexts) {
  put_u64(BASE + 8, 0xFFFFFFFF00000000ull);  // -4294967296 raw
  put_i32(BASE + 16, -7);
  View v(source, runtime);
  EXPECT_EQ(*v.read_fixed(BASE + 8), -1.0);
  EXPECT_EQ(*v.read_i32(BASE + 16), -7);
  EXPECT_EQ(*v.read_u8(BASE + 16), 0xF9);
  EXPECT_EQ(v.read_u64(0x18).error(), "u64 @ 0x18");
  EXPECT_EQ(v.read_i32(0xABC).error(), "i32 @ 0xabc");
  EXPECT_EQ(v.read_u8(0).error(), "u8 @ 0x0");
  EXPECT_EQ(v.read_bytes(0x5000, 12).error(), "read failed at 0x5000+12");
}

TEST_F(ViewTest, CStrings) {
  std::string name127(127, 'a');
  put_text(BASE + 0x1000, name127 + '\0');
  put_text(BASE + 0x2000, std::string(128, 'b'));
  put_text(BASE + 0x3000, std::string_view("ab\xC3\xA9\0", 5));
  put_text(BASE + 0x100000 - 10, "short\0");  // its 128-byte window leaves the mapping
  put_text(BASE + 0x4000, std::string("\0", 1));
  View v(source, runtime);
  EXPECT_EQ(v.read_cstring(BASE + 0x1000), name127);
  EXPECT_EQ(v.read_cstring(BASE + 0x2000), std::nullopt);
  EXPECT_EQ(v.read_cstring(BASE + 0x3000), std::nullopt);
  EXPECT_EQ(v.read_cstring(BASE + 0x100000 - 10), std::nullopt);
  EXPECT_EQ(v.read_cstring(BASE + 0x4000), "");
}

TEST_F(ViewTest, ClassNames) {
  const std::uint64_t a = BASE + 0x10000, b = BASE + 0x11000, c = BASE + 0x12000, d = BASE + 0x13000;
  put_class(a, "Client.Model.Gameplay.User", "User");
  put_class(b, "", "Bare");
  put_class(c, "Generic", "List`1");
  put_u64(c + 120, 0x1234);  // self points elsewhere
  put_class(d, "X", "Y");
  put_u64(d + 24, 0x40);  // namespace address field points at unreadable memory
  // Written before the view exists: a view reads ahead of the pages it is asked for.
  const std::uint64_t obj = BASE + 0x20000;
  put_u64(obj, a);
  View v(source, runtime);
  EXPECT_EQ(v.class_name(a), "Client.Model.Gameplay.User.User");
  EXPECT_EQ(v.class_name(b), "Bare");
  EXPECT_EQ(v.class_name(c), std::nullopt);
  EXPECT_EQ(v.class_name(d), "Y");  // an unreadable namespace text: the bare name
  EXPECT_EQ(v.class_name(0x50), std::nullopt);

  // Answers (also none) come from the cache afterwards.
  mem.reset_counters();
  EXPECT_EQ(v.class_name(a), "Client.Model.Gameplay.User.User");
  EXPECT_EQ(v.class_name(c), std::nullopt);
  EXPECT_EQ(mem.read_calls(), 0u);

  RuntimeLayout relaxed = runtime;
  relaxed.class_.generic_self_optional = true;
  View g(source, relaxed);
  EXPECT_EQ(g.class_name(c), "Generic.List`1");

  EXPECT_EQ(v.object_class_name(obj), "Client.Model.Gameplay.User.User");
  EXPECT_EQ(v.object_class_name(0), std::nullopt);
}

TEST_F(ViewTest, ManagedStrings) {
  struct Case {
    std::int32_t length;
    std::vector<char16_t> units;
    std::string expect;  // text, or the error
    bool ok;
  };
  const Case cases[] = {
      {0, {}, "", true},
      {3, {u'a', 0x0401, u'z'}, "a\xD0\x81z", true},
      {2, {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80", true},  // a surrogate pair
      {2, {0xDE00, u'x'}, "\xEF\xBF\xBDx", true},       // a lone low surrogate
      {2, {u'x', 0xD83D}, "x\xEF\xBF\xBD", true},       // a lone high surrogate at the end
      {4096, std::vector<char16_t>(4096, u'q'), std::string(4096, 'q'), true},
      {4097, {}, "string length 4097", false},
      {-1, {}, "string length -1", false},
  };
  std::uint64_t at = BASE + 0x30000;
  for (const auto& c : cases) {
    put_i32(at + 16, c.length);
    for (std::size_t i = 0; i < c.units.size(); ++i) {
      std::byte b[2];
      std::memcpy(b, &c.units[i], 2);
      mem.write(at + 20 + 2 * i, b);
    }
    View v(source, runtime);
    auto s = v.read_string(at);
    if (c.ok) {
      ASSERT_TRUE(s) << s.error();
      EXPECT_EQ(**s, c.expect);
    } else {
      EXPECT_EQ(s.error(), c.expect);
    }
    at += 0x3000;
  }
  View v(source, runtime);
  EXPECT_EQ(*v.read_string(0), std::nullopt);
}

TEST_F(ViewTest, ArraysAndLists) {
  const std::uint64_t arr = BASE + 0x50000, list = BASE + 0x51000;
  View v0(source, runtime);
  put_u64(arr + 24, 10'000'000);
  EXPECT_EQ(*v0.read_array_header(arr), (ItemSpan{arr + 32, 10'000'000}));
  put_u64(arr + 24, 10'000'001);
  View v1(source, runtime);
  EXPECT_EQ(v1.read_array_header(arr).error(), "array length 10000001");
  EXPECT_EQ(*v1.read_array_header(0), ItemSpan{});

  put_u64(arr + 24, 3);
  put_u64(arr + 32, 0xA);
  put_u64(arr + 40, 0);
  put_u64(arr + 48, 0xC);
  put_u64(list + 16, arr);
  put_i32(list + 24, 3);
  View v2(source, runtime);
  EXPECT_EQ(*v2.read_object_list(list), (std::vector<std::uint64_t>{0xA, 0, 0xC}));
  EXPECT_TRUE(v2.read_object_list(0)->empty());

  put_i32(list + 24, 4);
  View v3(source, runtime);
  EXPECT_EQ(v3.read_list_header(list).error(), "list size 4 > capacity 3");
  put_i32(list + 24, -1);
  View v4(source, runtime);
  EXPECT_EQ(v4.read_list_header(list).error(), "list size -1 > capacity 3");
  put_u64(list + 16, 0);
  put_i32(list + 24, 2);
  View v5(source, runtime);
  EXPECT_EQ(v5.read_list_header(list).error(), "list size 2 > capacity 0");
}

// A view that names no budget still holds a bound: garbage claiming long
// lists again and again fails with the budget's text, not with gigabytes.
TEST_F(ViewTest, AViewWithoutABudgetOfItsOwnIsStillBounded) {
  const std::uint64_t arr = BASE + 0x50000, list = BASE + 0x51000;
  put_u64(arr + 24, 10'000'000);  // claimed; the items lie in unmapped memory
  put_u64(list + 16, arr);
  put_i32(list + 24, 10'000'000);
  View v(source, runtime);
  std::string last;
  int reads = 0;
  for (; reads < 10; ++reads) {
    auto got = v.read_object_list(list);
    ASSERT_FALSE(got);
    last = got.error();
    if (last.starts_with("read too large")) break;
  }
  EXPECT_LT(reads, 10) << last;
  EXPECT_LE(v.memory()->held(), VIEW_DEFAULT_MEMORY_BYTES);

  // A budget given to the view takes over, and the view's own is left behind.
  core::MemoryBudget budget(1024 * 1024);
  View bounded(source, runtime);
  bounded.set_memory(&budget);
  EXPECT_EQ(bounded.read_object_list(list).error(), budget.exceeded_text());
  EXPECT_EQ(bounded.memory(), &budget);
}

TEST_F(ViewTest, Dictionaries) {
  const std::uint64_t dict = BASE + 0x60000, entries = BASE + 0x61000;
  auto entry8 = [&](int i, std::int32_t next, std::int32_t key, std::uint64_t value) {
    std::uint64_t e = entries + 32 + 24 * static_cast<std::uint64_t>(i);
    put_i32(e + 4, next);
    put_i32(e + 8, key);
    put_u64(e + 16, value);
  };
  put_u64(dict + 24, entries);
  put_u64(entries + 24, 4);
  entry8(0, -1, 5, 0xAAAA);
  entry8(1, -2, 6, 0xBBBB);  // a free slot
  entry8(2, 0, -3, 0xFFFFFFFFFFFFFFFFull);
  entry8(3, -1, 9, 0);
  put_i32(dict + 32, 4);
  View v(source, runtime);
  using P = std::pair<std::int32_t, std::uint64_t>;
  EXPECT_EQ(*v.read_dict_i32_u64(dict), (std::vector<P>{{5, 0xAAAA}, {-3, 0xFFFFFFFFFFFFFFFFull}, {9, 0}}));
  EXPECT_TRUE(v.read_dict_i32_u64(0)->empty());

  put_i32(dict + 32, 5);
  View v2(source, runtime);
  EXPECT_EQ(v2.read_dict_i32_u64(dict).error(), "dict count 5 > 4");
  put_i32(dict + 32, 0);
  View v3(source, runtime);
  mem.reset_counters();
  EXPECT_TRUE(v3.read_dict_i32_u64(dict)->empty());

  // 4-byte values: stride 16, value at 12, sign kept by the i32 form.
  const std::uint64_t d4 = BASE + 0x70000, e4 = BASE + 0x71000;
  put_u64(d4 + 24, e4);
  put_u64(e4 + 24, 2);
  put_i32(e4 + 32 + 4, -1);
  put_i32(e4 + 32 + 8, 1);
  put_i32(e4 + 32 + 12, -50);
  put_i32(e4 + 48 + 4, -1);
  put_i32(e4 + 48 + 8, 2);
  put_i32(e4 + 48 + 12, 70);
  put_i32(d4 + 32, 2);
  View v4(source, runtime);
  using Q = std::pair<std::int32_t, std::int32_t>;
  EXPECT_EQ(*v4.read_dict_i32_i32(d4), (std::vector<Q>{{1, -50}, {2, 70}}));
  EXPECT_EQ(v4.read_dict_entries(d4, 4)->at(0).value, 0xFFFFFFCEu);  // zero-extended
}

TEST_F(ViewTest, PrefetchAsksForEachMissingPageOnceAndLaterReadsAskNothing) {
  mem.make_unreadable(BASE + 0x5000, 0x1000);
  View v(source, runtime);
  std::vector<std::byte> buf(8);
  ASSERT_TRUE(v.read_cached(BASE + 0x1000, buf));  // already cached: not asked again
  mem.reset_counters();
  // Pages 0, 1 (cached), 2 (by a range crossing into it), 5 (unreadable),
  // 9 (twice), null skipped, and a range past the top of the address space.
  const std::vector<std::uint64_t> at = {
      BASE + 8, BASE + 0x1010, BASE + 0x1FFC, BASE + 0x5000, BASE + 0x9000, BASE + 0x9100, 0, 0xFFFFFFFFFFFFFFFCull};
  v.prefetch(at, 8);
  EXPECT_EQ(mem.read_calls(), 4u);
  mem.reset_counters();
  for (std::uint64_t a : {BASE + 0x0ull, BASE + 0x1000ull, BASE + 0x2000ull, BASE + 0x9000ull}) {
    EXPECT_TRUE(v.read_cached(a, buf)) << std::hex << a;
  }
  EXPECT_FALSE(v.read_cached(BASE + 0x5000, buf));
  EXPECT_EQ(mem.read_calls(), 0u) << "every page came from the prefetch, the unreadable one too";

  // Dictionaries: their fields, entry array headers and entry tables.
  const std::uint64_t dict = BASE + 0x60000, entries = BASE + 0x63000;
  put_u64(dict + 24, entries);
  put_i32(dict + 32, 300);  // 300 entries of 24 bytes: two pages of table past the header's page
  put_u64(entries + 24, 300);
  for (int i = 0; i < 300; ++i) {
    const std::uint64_t e = entries + 32 + 24 * static_cast<std::uint64_t>(i);
    put_i32(e + 4, -1);
    put_i32(e + 8, i);
    put_u64(e + 16, 1000 + static_cast<std::uint64_t>(i));
  }
  View d(source, runtime);
  mem.reset_counters();
  const std::vector<std::uint64_t> dicts = {dict, 0};
  d.prefetch_dicts(dicts, 8);
  EXPECT_EQ(mem.read_calls(), 3u);  // the dict's page and the table's two
  mem.reset_counters();
  auto read = d.read_dict_i32_u64(dict);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size(), 300u);
  EXPECT_EQ(read->back(), (std::pair<std::int32_t, std::uint64_t>{299, 1299}));
  EXPECT_EQ(mem.read_calls(), 0u);
}

// Counts the calls a view makes to its source, batches as one.
class CountingSource final : public MemorySource {
 public:
  explicit CountingSource(const MemorySource& inner) : inner_(inner) {}
  bool read_memory(std::uint64_t address, std::span<std::byte> out) const override {
    ++calls;
    ++pages;
    return inner_.read_memory(address, out);
  }
  void read_many(std::span<platform::ReadRequest> requests) const override {
    ++calls;
    pages += requests.size();
    inner_.read_many(requests);
  }
  std::vector<MemoryRegion> list_regions() const override { return inner_.list_regions(); }
  mutable std::size_t calls = 0, pages = 0;

 private:
  const MemorySource& inner_;
};

TEST_F(ViewTest, AForwardWalkReadsAheadInBatchesAndABackwardWalkDoesNot) {
  for (std::uint64_t p = 0; p < 80; ++p) put_u64(BASE + p * 0x1000 + 0x800, 1000 + p);
  mem.make_unreadable(BASE + 0x48000, 0x1000);
  CountingSource counting(source);
  {
    View v(counting, runtime);
    // Forward over 64 pages, four reads a page: the first page alone, then
    // batches of 16 pages, each page asked for once.
    for (std::uint64_t p = 0; p < 64; ++p) {
      for (std::uint64_t off = 0; off < 0x1000; off += 0x400) ASSERT_TRUE(v.read_u64(BASE + p * 0x1000 + off)) << p;
      EXPECT_EQ(*v.read_u64(BASE + p * 0x1000 + 0x800), 1000 + p);
    }
    EXPECT_EQ(counting.calls, 5u);
    EXPECT_EQ(counting.pages, 65u);
  }
  counting.calls = counting.pages = 0;
  {
    View v(counting, runtime);
    // Backward: one page a call, nothing read that the walk does not use.
    for (std::uint64_t p = 64; p-- > 48;) ASSERT_TRUE(v.read_u64(BASE + p * 0x1000 + 0x800));
    EXPECT_EQ(counting.calls, 16u);
    EXPECT_EQ(counting.pages, 16u);
  }
  counting.calls = counting.pages = 0;
  {
    View v(counting, runtime);
    // A batch stops before a page already held, and an unreadable page in a
    // batch fails alone, as its own read would.
    ASSERT_TRUE(v.read_u64(BASE + 0x46000));
    ASSERT_TRUE(v.read_u64(BASE + 0x4A000));
    ASSERT_TRUE(v.read_u64(BASE + 0x46FF8));
    ASSERT_TRUE(v.read_u64(BASE + 0x47000));  // reads ahead pages 0x47..0x49
    EXPECT_EQ(counting.calls, 3u);
    EXPECT_EQ(counting.pages, 5u);
    EXPECT_FALSE(v.read_u64(BASE + 0x48000));
    EXPECT_EQ(*v.read_u64(BASE + 0x49800), 1000u + 0x49);
    EXPECT_EQ(counting.calls, 3u);
  }
}

}  // namespace
}  // namespace qz::reader

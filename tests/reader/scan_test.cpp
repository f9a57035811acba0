// The parallel scans over a simulated address space: the chunk plan, worker
// counts, pattern and pointer searches at chunk edges, stop tests, progress.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "platform/sim/process_sim.h"
#include "reader/memory/memory_source.h"
#include "reader/memory/scan.h"

namespace qz::reader {
namespace {

using platform::RegionKind;
using platform::sim::SimMemory;
constexpr std::uint64_t MiB = 1024 * 1024;

std::string name_pattern(std::string_view name) { return std::string(1, '\0') + std::string(name) + '\0'; }

TEST(ChunkPlan, CutsRegionsIn16MiBChunksWithOverlapInsideTheRegionLongestFirst) {
  std::vector<MemoryRegion> regions = {{0x1000000, 8 * MiB, MEM_IMAGE}, {0x10000000, 40 * MiB, MEM_PRIVATE}};
  auto chunks = plan_scan_chunks(regions, 31);
  std::vector<ScanChunk> want = {
      {0x10000000, 16 * MiB + 31, 16 * MiB},
      {0x11000000, 16 * MiB + 31, 16 * MiB},
      {0x1000000, 8 * MiB, 8 * MiB},   // the last chunk of its region reads nothing past it
      {0x12000000, 8 * MiB, 8 * MiB},  // equal lengths keep the regions' order
  };
  EXPECT_EQ(chunks, want);
  EXPECT_TRUE(plan_scan_chunks({}, 31).empty());
}

TEST(WorkerCount, FollowsTheProcessorsUpToEightAndNeverExceedsTheChunks) {
  struct Case {
    unsigned processors;
    unsigned threads;
  };
  for (auto c : {Case{16, 8}, Case{8, 8}, Case{2, 2}, Case{1, 1}, Case{0, 4}}) {
    EXPECT_EQ(scan_thread_count_for(c.processors), c.threads) << c.processors;
  }
  EXPECT_EQ(scan_worker_count(8, 3), 3u);
  EXPECT_EQ(scan_worker_count(8, 0), 1u);
  EXPECT_EQ(scan_worker_count(4, 100), 4u);
  EXPECT_GE(scan_thread_count(), 1u);
  EXPECT_LE(scan_thread_count(), 8u);
}

// The scan tests run twice (see CMakeLists.txt): on the processor's own
// path, and with QZ_SCAN_PORTABLE=1 on the path of processors without AVX2.
TEST(ScanPath, TheEnvironmentChoosesThePortablePath) {
  const char* portable = std::getenv("QZ_SCAN_PORTABLE");
  if (portable != nullptr && std::string_view(portable) == "1") {
    EXPECT_FALSE(scan_uses_avx2());
  } else {
    EXPECT_EQ(scan_uses_avx2(), __builtin_cpu_supports("avx2") != 0);
  }
}

struct SimFixture : ::testing::Test {
  std::shared_ptr<SimMemory> sim = std::make_shared<SimMemory>();
  ProcessMemorySource source{*sim};
};

using PatternScan = SimFixture;

TEST_F(PatternScan, FindsEveryPlantedNameOnceAcrossChunkEdgesAndRegions) {
  const std::uint64_t big = 0x10000000, small = 0x40000000;
  sim->add_mapping(big, 40 * MiB, RegionKind::Private);
  sim->add_mapping(small, 0x3000, RegionKind::Mapped);
  const std::string longest = name_pattern("Client.Model.Guard.UserWrapperX");  // 33 bytes: overlap 32
  const std::string hero = name_pattern("Hero");
  const std::vector<std::string> patterns = {hero, longest};

  std::vector<std::uint64_t> hero_at = {
      big,                 // at the start of a region
      big + 24 * MiB,      // inside a chunk
      big + 32 * MiB - 3,  // straddles the second chunk edge
      big + 32 * MiB + 2,  // wholly inside the second chunk's overlap: seen twice
      big + 40 * MiB - 6,  // ends with the region
      small + 0x2000 - 6,  // in the other region
  };
  std::vector<std::uint64_t> long_at = {big + 16 * MiB - 20, small};  // the first straddles the first edge
  for (auto a : hero_at) sim->write_text(a, hero);
  for (auto a : long_at) sim->write_text(a, longest);
  // Decoys: the name inside a longer text, and without its closing NUL.
  sim->write_text(big + 0x100, std::string("\0Heroes\0", 8));
  sim->write_text(big + 0x200, std::string("\0XHero\0", 7));
  sim->write_text(big + 0x300, std::string("\0HeroX", 6));

  auto regions = source.list_regions();
  auto found = scan_patterns(source, regions, patterns);
  ASSERT_TRUE(found) << found.error();
  std::sort(hero_at.begin(), hero_at.end());
  std::sort(long_at.begin(), long_at.end());
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0], hero_at);
  EXPECT_EQ((*found)[1], long_at);
}

// Bytes from a three-letter alphabet make partial matches everywhere; the
// answer must be what a plain search at every offset finds. The dense bytes
// lie around the edge of two chunks; the rest is zeros.
TEST_F(PatternScan, AgreesWithAPlainSearchOnDenseNearMatches) {
  const std::uint64_t base = 0x10000000, size = 16 * MiB + 0x2000;
  sim->add_mapping(base, size, RegionKind::Private);
  const std::uint64_t dense = base + 16 * MiB - 0x10000;
  std::string bytes(base + size - dense, '\0');
  std::uint64_t x = 12345;
  for (auto& c : bytes) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    c = "\0ab"[(x >> 33) % 3];
  }
  sim->write_text(dense, bytes);
  const std::vector<std::string> patterns = {std::string("\0ab\0", 4),
                                             "ab",
                                             std::string("\0aab", 4),
                                             std::string("b\0\0a", 4),
                                             "abbaab",
                                             std::string("a\0b\0ab\0ba", 10),
                                             "ab",
                                             "b"};
  auto found = scan_patterns(source, source.list_regions(), patterns);
  ASSERT_TRUE(found) << found.error();
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    std::vector<std::uint64_t> want;
    for (std::size_t at = bytes.find(patterns[k]); at != std::string::npos; at = bytes.find(patterns[k], at + 1)) {
      want.push_back(dense + at);
    }
    EXPECT_FALSE(want.empty());
    EXPECT_EQ((*found)[k], want) << "pattern " << k;
  }
}

TEST_F(PatternScan, SearchesAroundAnUnreadablePageAsIfItWereZeros) {
  const std::uint64_t base = 0x10000000;
  sim->add_mapping(base, 1 * MiB, RegionKind::Private);
  const std::string p = name_pattern("UserWrapper");
  sim->write_text(base + 0x1000 - 4, p);  // runs into the unreadable page: lost
  sim->write_text(base + 0x3000, p);      // on the unreadable page
  sim->write_text(base + 0x5000, p);
  sim->write_text(base + 0xFFFF0, p);
  sim->make_unreadable(base + 0x3000, 0x1000);
  sim->write_text(base + 0x1000, std::string(20, 'x'));

  auto found = scan_patterns(source, source.list_regions(), std::vector<std::string>{p});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->at(0), (std::vector<std::uint64_t>{base + 0x5000, base + 0xFFFF0}));
}

TEST_F(PatternScan, EmptyCasesAnswerEmptyAndAnEmptyPatternIsRefused) {
  auto none = scan_patterns(source, {}, std::vector<std::string>{"ab"});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::vector<std::vector<std::uint64_t>>{{}});
  sim->add_mapping(0x1000, 0x1000, RegionKind::Private);
  sim->write_text(0x1ffc, "abcd");
  // A pattern longer than the whole region finds nothing and breaks nothing.
  auto long_pattern = scan_patterns(source, source.list_regions(), std::vector<std::string>{std::string(5000, 'a')});
  ASSERT_TRUE(long_pattern);
  EXPECT_TRUE(long_pattern->at(0).empty());
  EXPECT_FALSE(scan_patterns(source, source.list_regions(), std::vector<std::string>{"a", ""}));
}

TEST_F(PatternScan, ReportsClassScanProgressUpToTheTotal) {
  sim->add_mapping(0x10000000, 40 * MiB, RegionKind::Private);
  sim->add_mapping(0x40000000, 0x3000, RegionKind::Private);
  std::mutex m;
  std::vector<ExtractProgress::ClassScan> seen;
  bool other_kind = false;
  auto found =
      scan_patterns(source, source.list_regions(), std::vector<std::string>{"xyz"}, [&](const ExtractProgress& p) {
        std::lock_guard lock(m);
        if (auto* c = std::get_if<ExtractProgress::ClassScan>(&p.value)) {
          seen.push_back(*c);
        } else {
          other_kind = true;
        }
      });
  ASSERT_TRUE(found);
  EXPECT_FALSE(other_kind);
  ASSERT_EQ(seen.size(), 4u);  // one report per chunk
  const std::uint64_t total = 40 * MiB + 0x3000;
  for (auto& s : seen) EXPECT_EQ(s.total, total);
  EXPECT_EQ(std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.done < b.done; })->done, total);
}

using MarkScan = SimFixture;

// Random bytes around every edge of the pieces a worker reads (and of the
// chunks), with patterns planted at every alignment across each edge and
// self words on both sides of it, give what a plain search of the same bytes
// gives, on either path. The sets of patterns take each way the first and
// second bytes can be tested: one byte, one or two tables of bytes, bytes
// from 0x80 up or three of the same low four bits, more than eight.
TEST_F(MarkScan, FindWhatAPlainSearchFindsAtEveryAlignmentAroundPieceEdges) {
  struct Image {
    std::uint64_t base;
    std::string bytes;
  };
  // The first region has a chunk edge; the second starts off a multiple of 8.
  std::vector<Image> images = {{0x10000000, std::string(16 * MiB + 3 * SCAN_READ_PIECE + 10000, '\0')},
                               {0x40000004, std::string(2 * SCAN_READ_PIECE + 70000, '\0')}};
  std::uint64_t x = 99;
  auto random = [&x] {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x >> 24;
  };
  const std::uint64_t self = 120, peek = 16;
  const std::vector<std::vector<std::string>> sets = {
      {name_pattern("Hero"), name_pattern("UserWrapper"), name_pattern("BattleContext"),
       name_pattern("StaticSessionChestData")},
      {name_pattern("Hero"), name_pattern("Heroes")},
      {"ABx", "QRy", "bcz"},
      {"\xC3\xA9t\xC3\xA9", std::string("\0\xE2\x82", 3), "a1", "q2", std::string("\x01\x01", 2)},
      {"a0", "b1", "c2", "d3", "e4", "f5", "g6", "h7", "\xF0\x9F\x98"},
      {"x", name_pattern("Hero")},
      {"Q"},
      {std::string("a\0b", 3)},
  };
  for (auto& image : images) {
    sim->add_mapping(image.base, image.bytes.size(), RegionKind::Private);
    auto put_word = [&image](std::uint64_t address, std::uint64_t word) {
      std::memcpy(image.bytes.data() + (address - image.base), &word, 8);
    };
    for (std::uint64_t edge = SCAN_READ_PIECE; edge + 8192 <= image.bytes.size(); edge += SCAN_READ_PIECE) {
      for (std::uint64_t at = edge - 8192; at < edge + 8192; ++at) image.bytes[at] = static_cast<char>(random());
      for (std::uint64_t a = 0; a < 64; ++a) {
        const auto& set = sets[a % sets.size()];
        const std::string& p = set[random() % set.size()];
        image.bytes.replace(edge - 1200 + 37 * a, p.size(), p);
      }
      const std::uint64_t aligned = (image.base + edge) / 8 * 8;
      for (std::uint64_t t = 0; t < 10; ++t) {
        const std::uint64_t word = aligned - 40 + 8 * t + (t < 5 ? 0 : 2000);
        put_word(word, word - self);
      }
    }
    sim->write_text(image.base, image.bytes);
  }
  const auto regions = source.list_regions();
  ASSERT_EQ(regions.size(), images.size());

  std::vector<SelfMark> want_marks;
  for (const auto& image : images) {
    const std::uint64_t first = (image.base + 7) / 8 * 8;
    for (std::uint64_t at = first; at + 8 <= image.base + image.bytes.size(); at += 8) {
      std::uint64_t word;
      std::memcpy(&word, image.bytes.data() + (at - image.base), 8);
      if (word + self != at) continue;
      SelfMark mark{word, 0, true};
      std::memcpy(&mark.peeked, image.bytes.data() + (word + peek - image.base), 8);
      want_marks.push_back(mark);
    }
  }
  ASSERT_GT(want_marks.size(), 400u);

  for (std::size_t s = 0; s < sets.size(); ++s) {
    const auto& patterns = sets[s];
    std::vector<std::vector<std::uint64_t>> want(patterns.size());
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      for (const auto& image : images) {
        for (auto at = image.bytes.find(patterns[k]); at != std::string::npos;
             at = image.bytes.find(patterns[k], at + 1)) {
          want[k].push_back(image.base + at);
        }
      }
      EXPECT_GE(want[k].size(), 1u) << "set " << s << " pattern " << k;
    }
    auto found = scan_patterns(source, regions, patterns);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, want) << "set " << s;

    auto both = scan_patterns_and_self_marks(source, regions, patterns, SelfMarkSearch{self, peek, 1u << 20});
    ASSERT_TRUE(both) << both.error();
    EXPECT_EQ(both->found, want) << "set " << s;
    ASSERT_EQ(both->marks.size(), want_marks.size()) << "set " << s;
    for (std::size_t m = 0; m < want_marks.size(); ++m) {
      const SelfMark& got = both->marks[m];
      EXPECT_EQ(got.structure, want_marks[m].structure) << "set " << s;
      // The peeked word lies 104 bytes before the self word: held unless that is before the chunk.
      const std::uint64_t chunk_start =
          got.structure < images[1].base
              ? images[0].base + (got.structure + self - images[0].base) / (16 * MiB) * (16 * MiB)
              : images[1].base;
      if (got.structure + peek >= chunk_start) {
        EXPECT_TRUE(got.peeked_known) << "set " << s << " at " << got.structure;
      }
      if (got.peeked_known) {
        EXPECT_EQ(got.peeked, want_marks[m].peeked) << "set " << s << " at " << got.structure;
      }
    }
  }
}

// Words that hold their own address less 120 mark structures that point to
// themselves; the word 104 bytes before each is handed along when the scan
// holds it.
TEST_F(MarkScan, FindsSelfWordsBesideThePatternsAcrossChunkEdges) {
  const std::uint64_t big = 0x10000000, odd = 0x40000004;
  sim->add_mapping(big, 40 * MiB, RegionKind::Private);
  sim->add_mapping(odd, 0x3000 - 4, RegionKind::Mapped);  // starts off a multiple of 8
  auto plant = [&](std::uint64_t structure, std::uint64_t peeked) {
    sim->write_u64(structure + 16, peeked);
    sim->write_u64(structure + 120, structure);
  };
  plant(big + 0x1000, 0xAAAA);          // inside a chunk
  plant(big + 16 * MiB - 64, 0xBBBB);   // self word opens the second chunk, peeked word ends the first
  plant(big + 32 * MiB - 120, 0xCCCC);  // self word in the second chunk's overlap and the third's first word
  plant(big + 40 * MiB - 128, 0);       // the region's last word
  plant(odd + 4 + 0x800, 0xDDDD);       // the aligned words of a region that is not
  const std::vector<SelfMark> want = {
      {big + 0x1000, 0xAAAA, true},         {big + 16 * MiB - 64, 0, false},  // the caller reads it
      {big + 32 * MiB - 120, 0xCCCC, true}, {big + 40 * MiB - 128, 0, true}, {odd + 4 + 0x800, 0xDDDD, true},
  };
  sim->write_u64(big + 0x5000, big + 0x5000 - 120 + 8);  // one word off: no mark
  sim->write_u64(odd + 0x900, odd + 0x900 - 120);        // not aligned: no mark
  const std::string hero = name_pattern("Hero");
  const std::string longest = name_pattern("Client.Model.Guard.UserWrapperX");  // overlap 32
  sim->write_text(big + 16 * MiB - 3, hero);
  sim->write_text(odd + 0x1000, hero);
  const std::vector<std::string> patterns = {hero, longest};

  auto scan = scan_patterns_and_self_marks(source, source.list_regions(), patterns, SelfMarkSearch{120, 16, 100});
  ASSERT_TRUE(scan) << scan.error();
  EXPECT_FALSE(scan->marks_given_up);
  EXPECT_EQ(scan->marks, want);
  EXPECT_EQ(scan->found, (std::vector<std::vector<std::uint64_t>>{{big + 16 * MiB - 3, odd + 0x1000}, {}}));
}

TEST_F(MarkScan, MoreMarksThanTheLimitAreGivenUpAndThePatternsStillFound) {
  const std::uint64_t base = 0x10000000;
  sim->add_mapping(base, 2 * MiB, RegionKind::Private);
  // 4,096 self words in a row, as garbage built to look like structures.
  for (std::uint64_t at = base + 0x10000; at < base + 0x18000; at += 8) sim->write_u64(at, at - 120);
  const std::string p = name_pattern("UserWrapper");
  sim->write_text(base + 0x100000, p);
  const std::vector<std::string> patterns = {p};

  auto small = scan_patterns_and_self_marks(source, source.list_regions(), patterns, SelfMarkSearch{120, 16, 4095});
  ASSERT_TRUE(small) << small.error();
  EXPECT_TRUE(small->marks_given_up);
  EXPECT_TRUE(small->marks.empty());
  EXPECT_EQ(small->found, (std::vector<std::vector<std::uint64_t>>{{base + 0x100000}}));

  auto enough = scan_patterns_and_self_marks(source, source.list_regions(), patterns, SelfMarkSearch{120, 16, 4096});
  ASSERT_TRUE(enough) << enough.error();
  EXPECT_FALSE(enough->marks_given_up);
  EXPECT_EQ(enough->marks.size(), 4096u);
  EXPECT_EQ(enough->found, small->found);
}

using PointerScan = SimFixture;

TEST_F(PointerScan, FindsAlignedWordsOnlySortedByAddressThenValue) {
  const std::uint64_t base = 0x10000004;  // not a multiple of 8
  sim->add_mapping(base, 32 * MiB + 0x1000 - 4, RegionKind::Private);
  const std::uint64_t a = 0x7f0011223340, b = 0x7f0011223348, c = 0x7f0011229000;
  sim->write_u64(base, a);                        // unaligned: skipped
  sim->write_u64(base + 4, b);                    // first multiple of 8 inside the region
  sim->write_u64(base + 16 * MiB + 4, a);         // first aligned word of the second chunk
  sim->write_u64(base + 16 * MiB - 12, c);        // last whole word of the first chunk
  sim->write_u64(base + 0x101, c);                // unaligned
  sim->write_u64(base + 0x2004, 0x7f0011223344);  // between the values: not one of them
  const std::uint64_t end = base + 32 * MiB + 0x1000 - 4;
  sim->write_u64(end - 8, b);  // the region's last word

  std::vector<std::uint64_t> values = {c, a, b, a};
  auto hits = scan_pointers(source, source.list_regions(), values);
  ASSERT_TRUE(hits) << hits.error();
  std::vector<PointerHit> want = {{b, base + 4}, {c, base + 16 * MiB - 12}, {a, base + 16 * MiB + 4}, {b, end - 8}};
  EXPECT_EQ(*hits, want);
}

TEST_F(PointerScan, NoValuesReadsNothingAndTheAcceptTestFilters) {
  sim->add_mapping(0x100000, 0x10000, RegionKind::Private);
  sim->write_u64(0x100000, 5);
  sim->write_u64(0x100010, 5);
  sim->write_u64(0x100020, 6);
  auto none = scan_pointers(source, source.list_regions(), std::vector<std::uint64_t>{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(sim->read_calls(), 0u);

  std::atomic<int> asked = 0;
  auto hits = scan_pointers(source, source.list_regions(), std::vector<std::uint64_t>{5, 6}, {},
                            [&](std::uint64_t value, std::uint64_t address) {
                              ++asked;
                              return value == 6 || address == 0x100010;
                            });
  ASSERT_TRUE(hits);
  EXPECT_EQ(asked.load(), 3);
  EXPECT_EQ(*hits, (std::vector<PointerHit>{{5, 0x100010}, {6, 0x100020}}));
}

TEST_F(PointerScan, StopTestEndsTheScanAfterTheChunksInProgress) {
  // 64 regions of one chunk each, every one holding the value.
  for (std::uint64_t i = 0; i < 64; ++i) {
    sim->add_mapping(0x10000000 + i * 0x100000, 0x10000, RegionKind::Private);
    sim->write_u64(0x10000000 + i * 0x100000 + 0x100, 42);
  }
  std::atomic<int> stops_asked = 0;
  auto hits = scan_pointers(source, source.list_regions(), std::vector<std::uint64_t>{42}, {}, {},
                            [&](std::span<const PointerHit> so_far) {
                              ++stops_asked;
                              return !so_far.empty();
                            });
  ASSERT_TRUE(hits);
  EXPECT_GE(hits->size(), 1u);
  EXPECT_LE(hits->size(), static_cast<std::size_t>(scan_thread_count()));
  EXPECT_TRUE(std::is_sorted(hits->begin(), hits->end(),
                             [](const PointerHit& x, const PointerHit& y) { return x.address < y.address; }));

  auto all = scan_pointers(source, source.list_regions(), std::vector<std::uint64_t>{42}, {}, {},
                           [](std::span<const PointerHit>) { return false; });
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 64u);
}

// Memory full of matches is not the game's: both scans end with a text once
// they pass the bound, instead of holding a list the size of the memory.
TEST_F(PointerScan, MoreMatchesThanTheBoundEndBothScansWithAText) {
  const std::uint64_t region = 12 * MiB;
  std::vector<std::byte> words(region);
  for (std::uint64_t at = 0; at < region; at += 8) words[at] = std::byte{42};
  for (std::uint64_t i = 0; i < 3; ++i) {  // 4.7 million words of 42
    sim->add_mapping(0x10000000 + i * 0x1000000, region, RegionKind::Private);
    sim->write(0x10000000 + i * 0x1000000, words);
  }
  ASSERT_GT(3 * region / 8, SCAN_MAX_HITS);
  auto pointers = scan_pointers(source, source.list_regions(), std::vector<std::uint64_t>{42});
  ASSERT_FALSE(pointers);
  EXPECT_EQ(pointers.error(), too_many_hits_text());

  const std::vector<std::string> patterns = {std::string("\x2a\0\0\0\0\0\0\0", 8)};
  auto found = scan_patterns(source, source.list_regions(), patterns);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), too_many_hits_text());
}

TEST_F(PointerScan, AFailingCallbackFailsTheScanInsteadOfTheProcess) {
  sim->add_mapping(0x100000, 0x10000, RegionKind::Private);
  sim->write_u64(0x100000, 7);
  auto hits = scan_pointers(source, source.list_regions(), std::vector<std::uint64_t>{7}, {},
                            [](std::uint64_t, std::uint64_t) -> bool { throw std::runtime_error("boom"); });
  ASSERT_FALSE(hits);
  EXPECT_EQ(hits.error(), "memory scan failed: boom");
}

TEST_F(PointerScan, ReportsObjectScanProgress) {
  sim->add_mapping(0x100000, 0x10000, RegionKind::Private);
  std::atomic<int> object_reports = 0, other_reports = 0;
  auto hits =
      scan_pointers(source, source.list_regions(), std::vector<std::uint64_t>{1}, [&](const ExtractProgress& p) {
        auto* o = std::get_if<ExtractProgress::ObjectScan>(&p.value);
        (o && o->done == 0x10000 && o->total == 0x10000 ? object_reports : other_reports)++;
      });
  ASSERT_TRUE(hits);
  EXPECT_EQ(object_reports.load(), 1);
  EXPECT_EQ(other_reports.load(), 0);
}

}  // namespace
}  // namespace qz::reader

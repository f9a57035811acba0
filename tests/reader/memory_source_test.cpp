// The memory source over a simulated address space: region lists, the read
// fallback, module lookup, game versions and the reader's error texts.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/sim/process_sim.h"
#include "reader/memory/game_process.h"
#include "reader/memory/memory_source.h"
#include "reader/session/reader_error.h"

namespace qz::reader {
namespace {

using platform::Mapping;
using platform::RegionKind;
using platform::sim::SimMemory;
using platform::sim::SimProcessSystem;

TEST(Regions, KeepReadableRegionsInAddressOrderBelowTheUserSpaceTop) {
  std::vector<Mapping> mappings = {
      {0x30000, 0x1000, RegionKind::Image, true, "/x/GameAssembly.dll"},
      {0x10000, 0x2000, RegionKind::Private, true, ""},
      {0x20000, 0x1000, RegionKind::Private, false, ""},  // reserved, guard
      {0x40000, 0, RegionKind::Private, true, ""},        // empty
      {0x7FFFFFFFF000, 0x1000, RegionKind::Private, true, "[stack]"},
      {0xFFFFFFFFFF600000, 0x1000, RegionKind::Image, true, "[vsyscall]"},
  };
  auto regions = regions_from_mappings(mappings);
  std::vector<MemoryRegion> want = {
      {0x10000, 0x2000, MEM_PRIVATE}, {0x30000, 0x1000, MEM_IMAGE}, {0x7FFFFFFFF000, 0x1000, MEM_PRIVATE}};
  EXPECT_EQ(regions, want);
}

// A region of 200 KiB (a whole read fails, so does the 64 KiB piece holding
// the bad page) keeps every readable byte and zeros exactly the bad page.
TEST(ReadRegionChunk, FallsBackToPiecesThenPagesAndZerosOnlyTheUnreadablePage) {
  auto sim = std::make_shared<SimMemory>();
  const std::uint64_t base = 0x100000, size = 200 * 1024, bad = base + 70 * 1024 - 0x400;  // inside page 17
  sim->add_mapping(base, size, RegionKind::Private);
  std::vector<std::byte> pattern(size);
  for (std::size_t i = 0; i < size; ++i) pattern[i] = static_cast<std::byte>(i * 7 + 1);
  sim->write(base, pattern);
  sim->make_unreadable(bad, 1);
  ProcessMemorySource source(*sim);

  std::vector<std::byte> buffer(size, std::byte{0xEE});
  read_region_chunk(source, base, buffer);
  const std::uint64_t bad_page = (bad - base) / 4096 * 4096;
  for (std::size_t i = 0; i < size; ++i) {
    bool in_bad = i >= bad_page && i < bad_page + 4096;
    ASSERT_EQ(buffer[i], in_bad ? std::byte{0} : pattern[i]) << "offset " << i;
  }
  // One whole read, four 64 KiB pieces (the last one shorter), sixteen pages of the failing piece.
  EXPECT_EQ(sim->read_calls(), 1u + 4u + 16u);
  EXPECT_EQ(sim->failed_reads(), 3u);
}

TEST(ReadRegionChunk, ReadsOnceWhenEverythingIsReadableAndAnEmptyBufferAsksNothing) {
  auto sim = std::make_shared<SimMemory>();
  sim->add_mapping(0x10000, 0x10000, RegionKind::Private);
  sim->write_text(0x10010, "abc");
  ProcessMemorySource source(*sim);
  std::vector<std::byte> buffer(0x10000);
  read_region_chunk(source, 0x10000, buffer);
  EXPECT_EQ(std::memcmp(buffer.data() + 0x10, "abc", 3), 0);
  EXPECT_EQ(sim->read_calls(), 1u);
  std::span<std::byte> none;
  EXPECT_TRUE(source.read_memory(0x10000, none));
  EXPECT_EQ(sim->read_calls(), 1u);
}

TEST(ModuleLookup, MatchesTheFileNameAfterASlashOrBackslashOnly) {
  struct Case {
    std::string path;
    bool found;
  };
  const Case cases[] = {
      {"/home/u/.wine/drive_c/Raid/11.95.0/GameAssembly.dll", true},
      {"C:\\Raid\\build\\GAMEASSEMBLY.DLL", true},
      {"/games/GameAssembly.dll.bak", false},
      {"/games/MyGameAssembly.dll", false},
      {"GameAssembly.dll", false},
      {"/games/GameAssembly.dll (deleted)", false},
  };
  for (const auto& c : cases) {
    auto sim = std::make_unique<SimMemory>();
    sim->add_mapping(0x10000, 0x1000, RegionKind::Image, true, "/usr/lib/wine/ntdll.so");
    sim->add_mapping(0x20000, 0x1000, RegionKind::Image, true, c.path);
    GameProcess process(std::move(sim));
    auto module = find_game_module(process);
    ASSERT_EQ(module.has_value(), c.found) << c.path;
    if (c.found) {
      EXPECT_EQ(module->path, c.path);
    }
  }
}

TEST(ModuleLookup, SpansFromTheLowestStartToTheHighestEndOfTheFilesMappings) {
  auto sim = std::make_unique<SimMemory>();
  const std::string dll = "/w/GameAssembly.dll";
  sim->add_mapping(0x400000, 0x1000, RegionKind::Image, true, dll);
  sim->add_mapping(0x401000, 0x3000, RegionKind::Private, true, "");  // its zero-filled data between the sections
  sim->add_mapping(0x404000, 0x2000, RegionKind::Image, false, dll);  // not readable, still part of it
  sim->add_mapping(0x406000, 0x1000, RegionKind::Image, true, dll);
  sim->add_mapping(0x900000, 0x1000, RegionKind::Image, true, "/other/GameAssembly.dll");
  GameProcess process(std::move(sim));
  auto module = find_game_module(process);
  ASSERT_TRUE(module);
  EXPECT_EQ(module->path, dll);
  EXPECT_EQ(module->base, 0x400000u);
  EXPECT_EQ(module->size, 0x7000u);
}

TEST(GameProcessLookup, FindsByNameIgnoringAsciiCaseFirstInOrderAndChecksTheNameOnOpen) {
  SimProcessSystem system;
  system.add_process(10, "explorer.exe", std::make_shared<SimMemory>(10));
  system.add_process(20, "RAID.EXE", std::make_shared<SimMemory>(20));
  system.add_process(30, "raid.exe", std::make_shared<SimMemory>(30));
  EXPECT_EQ(find_game_process(system), 20u);

  auto opened = open_game_process(20, system);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->pid(), 20u);
  EXPECT_EQ(system.open_handles(), 1);
  opened->close();
  EXPECT_EQ(system.open_handles(), 0);

  auto wrong = open_game_process(10, system);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "OpenProcess(10) failed: No such process");
  system.set_open_error("Operation not permitted");
  EXPECT_EQ(open_game_process(20, system).error(), "OpenProcess(20) failed: Operation not permitted");

  SimProcessSystem empty;
  EXPECT_FALSE(find_game_process(empty));
}

TEST(GameVersion, IsTheDottedNumberFolderNearestTheEnd) {
  struct Case {
    const char* path;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"C:\\Raid\\build\\11.95.0\\GameAssembly.dll", "11.95.0"},
      {"/home/u/Raid/1.2/3.4/GameAssembly.dll", "3.4"},
      {"C:/Raid/1.2\\x\\GameAssembly.dll", "1.2"},
      {"C:\\Raid\\11\\GameAssembly.dll", std::nullopt},
      {"C:\\Raid\\1..2\\GameAssembly.dll", std::nullopt},
      {"C:\\Raid\\.1.2\\GameAssembly.dll", std::nullopt},
      {"C:\\Raid\\1.2.\\GameAssembly.dll", std::nullopt},
      {"C:\\Raid\\v1.2\\GameAssembly.dll", std::nullopt},
      {"11.95", "11.95"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(game_version_from_path(c.path), c.version) << c.path;
}

TEST(ReaderErrorText, EveryKindHasItsText) {
  struct Case {
    ReaderError error;
    std::string text;
  };
  const Case cases[] = {
      {{ReaderError::NotRunning{}}, "Raid.exe is not running"},
      {{ReaderError::NotLoaded{}}, "GameAssembly.dll is not loaded yet (wait for the main screen)"},
      {{ReaderError::Access{"OpenProcess(7) failed: Operation not permitted"}},
       "OpenProcess(7) failed: Operation not permitted"},
      {{ReaderError::UnknownBuild{{"0123456789ab"}}},
       "unknown build 0123456789ab: no layout pack for it (fail-closed)"},
      {{ReaderError::UserWrapperCount{3}}, "expected one UserWrapper, found 3 (not logged in yet?)"},
      {{ReaderError::Layout{"no Hero.Id"}}, "layout pack: no Hero.Id"},
      {{ReaderError::Read{"u64 @ 0x10"}}, "u64 @ 0x10"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_reader_error(c.error), c.text);
}

}  // namespace
}  // namespace qz::reader

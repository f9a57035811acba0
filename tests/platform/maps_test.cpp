// Lines of /proc/PID/maps and the regions they become.

#include <gtest/gtest.h>

#include "platform/linux/maps.h"

namespace qz::platform::linux_backend {
namespace {

TEST(ProcMaps, EachKindOfLineBecomesTheRightMapping) {
  struct Case {
    const char* line;
    RegionKind kind;
    bool readable;
    const char* path;
  };
  const Case cases[] = {
      {"00400000-00452000 r-xp 00000000 08:02 173521 /usr/bin/wine64-preloader", RegionKind::Image, true,
       "/usr/bin/wine64-preloader"},
      // Seen alone, a data mapping of a program without a library's name is a mapped file.
      {"00652000-00653000 r--p 00052000 08:02 173521 /usr/bin/wine64-preloader", RegionKind::Mapped, true,
       "/usr/bin/wine64-preloader"},
      {"7f0000000000-7f0000100000 r--p 00000000 08:02 99 /home/u/.wine/drive_c/Raid/GameAssembly.dll",
       RegionKind::Image, true, "/home/u/.wine/drive_c/Raid/GameAssembly.dll"},
      {"7f0000100000-7f0000200000 r--p 00000000 08:02 98 /home/u/Raid/Data/global-metadata.dat", RegionKind::Mapped,
       true, "/home/u/Raid/Data/global-metadata.dat"},
      {"7f0000200000-7f0000300000 r--p 00000000 08:02 97 /usr/lib/x86_64-linux-gnu/libc.so.6", RegionKind::Image, true,
       "/usr/lib/x86_64-linux-gnu/libc.so.6"},
      {"7f0000300000-7f0000400000 rw-s 00000000 00:05 96 /memfd:wine-mapping (deleted)", RegionKind::Mapped, true,
       "/memfd:wine-mapping (deleted)"},
      {"7f0000400000-7f0000500000 rw-p 00000000 00:00 0 ", RegionKind::Private, true, ""},
      {"7f0000500000-7f0000600000 ---p 00000000 00:00 0", RegionKind::Private, false, ""},
      {"55dc91d8d000-55dc91dae000 rw-p 00000000 00:00 0                          [heap]", RegionKind::Private, true,
       "[heap]"},
      {"7ffcafe8d000-7ffcaff8f000 rw-p 00000000 00:00 0                          [stack]", RegionKind::Private, true,
       "[stack]"},
      {"7fee11a5d000-7fee11a61000 r--p 00000000 00:00 0                          [vvar]", RegionKind::Private, false,
       "[vvar]"},
      {"7fee11a61000-7fee11a63000 r--p 00000000 00:00 0                          [vvar_vclock]", RegionKind::Private,
       false, "[vvar_vclock]"},
      {"7fee11a63000-7fee11a65000 r-xp 00000000 00:00 0                          [vdso]", RegionKind::Image, true,
       "[vdso]"},
      {"7f0000600000-7f0000700000 rw-s 10000000 00:05 12 /dev/dri/renderD128", RegionKind::Mapped, false,
       "/dev/dri/renderD128"},
      {"7f0000700000-7f0000800000 rw-s 00000000 00:01 13 /dev/zero (deleted)", RegionKind::Mapped, true,
       "/dev/zero (deleted)"},
      {"7f0000800000-7f0000900000 r--p 00000000 08:02 14 /home/u/My Games/Raid Shadow.DLL", RegionKind::Image, true,
       "/home/u/My Games/Raid Shadow.DLL"},
  };
  for (const auto& c : cases) {
    auto m = parse_proc_maps(c.line);
    ASSERT_EQ(m.size(), 1u) << c.line;
    EXPECT_EQ(m[0].kind, c.kind) << c.line;
    EXPECT_EQ(m[0].readable, c.readable) << c.line;
    EXPECT_EQ(m[0].path, c.path) << c.line;
  }
}

TEST(ProcMaps, ReadsAddressesSkipsMalformedLinesAndSeesExecutableFilesAsImages) {
  const char* text =
      "1000-3000 r--p 00000000 08:02 5 /opt/game/raid-helper\n"
      "garbage\n"
      "5000-4000 r--p 00000000 08:02 5 /opt/x\n"
      "zz-4000 r--p 00000000 08:02 5 /opt/x\n"
      "3000-4000 r-xp 00002000 08:02 5 /opt/game/raid-helper\n"
      "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n";
  auto m = parse_proc_maps(text);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].base, 0x1000u);
  EXPECT_EQ(m[0].size, 0x2000u);
  EXPECT_EQ(m[0].kind, RegionKind::Image);  // an executable mapping of the same file makes all of it an image
  EXPECT_EQ(m[1].base, 0x3000u);
  EXPECT_FALSE(m[2].readable);
  EXPECT_EQ(m[2].base, 0xffffffffff600000u);
}

}  // namespace
}  // namespace qz::platform::linux_backend

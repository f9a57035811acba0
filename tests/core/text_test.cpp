#include "core/text.h"

#include <gtest/gtest.h>

namespace qz::core {
namespace {

TEST(Text, Utf16ToUtf8) {
  const char16_t pair[] = {u'a', 0xD83D, 0xDE00, u'\u0416'};
  EXPECT_EQ(utf16_to_utf8(pair), "a\xf0\x9f\x98\x80\xd0\x96");
  const char16_t lone[] = {0xDE00, u'b', 0xD83D};
  EXPECT_EQ(utf16_to_utf8(lone),
            "\xef\xbf\xbd"
            "b\xef\xbf\xbd");
}

TEST(Text, TakeCodePointsNeverCutsASequence) {
  EXPECT_EQ(take_code_points("\xd0\x96\xd0\x96z", 2), "\xd0\x96\xd0\x96");
  EXPECT_EQ(take_code_points("ab", 5), "ab");
  EXPECT_TRUE(is_valid_utf8("\xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xf0\x9f\x98"));
}

}  // namespace
}  // namespace qz::core

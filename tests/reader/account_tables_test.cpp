// The fixed tables of the account document's sections.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "reader/account/account.h"
#include "reader/account/artifacts.h"

namespace qz::reader {
namespace {

TEST(AccountTables, SlotsOfArtifactKinds) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {{1, 2}, {2, 5}, {3, 4}, {4, 6},   {5, 1},   {6, 3},  {7, 7},
                                                         {8, 8}, {9, 9}, {0, 0}, {10, 10}, {12, 12}, {-3, -3}};
  for (const auto& [kind, slot] : cases) EXPECT_EQ(slot_of_kind(kind), slot) << kind;
}

TEST(AccountTables, ResourceNames) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {1, "energy"},      {2, "silver"},    {3, "arena_tokens"},          {4, "gems"},  {5, "5"},  {6, "tag_tokens"},
      {7, "live_tokens"}, {300, "cb_keys"}, {400, "auto_battle_tickets"}, {999, "999"}, {-2, "-2"}};
  for (const auto& [id, name] : cases) EXPECT_EQ(resource_name(id), name);
}

}  // namespace
}  // namespace qz::reader

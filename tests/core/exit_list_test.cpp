#include "core/exit_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qz::core {
namespace {

TEST(ExitList, WorkersStopBeforeStoresAreWrittenNewestFirstEachOnce) {
  ExitList list;
  std::vector<std::string> ran;
  auto store_a = list.add_store("store a", [&] { ran.push_back("store a"); });
  auto worker_a = list.add_worker("worker a", [&] { ran.push_back("worker a"); });
  auto store_b = list.add_store("store b", [&] { ran.push_back("store b"); });
  auto worker_b = list.add_worker("worker b", [&] { ran.push_back("worker b"); });
  EXPECT_EQ(list.pending(), (std::vector<std::string>{"worker b", "worker a", "store b", "store a"}));
  EXPECT_EQ(list.run_exit(), 4u);
  EXPECT_EQ(ran, (std::vector<std::string>{"worker b", "worker a", "store b", "store a"}));
  EXPECT_EQ(list.run_exit(), 0u);  // a second exit runs nothing again
}

TEST(ExitList, AGoneRegistrationDoesNotRunAndAFailureDoesNotStopTheRest) {
  ExitList list;
  std::vector<std::string> ran;
  auto kept = list.add_store("kept", [&] { ran.push_back("kept"); });
  {
    auto gone = list.add_store("gone", [&] { ran.push_back("gone"); });
  }
  auto throws = list.add_worker("throws", [] { throw std::runtime_error("no"); });
  // An entry that drops its own registration while it runs.
  ExitList::Registration self;
  self = list.add_store("self", [&] {
    ran.push_back("self");
    self.reset();
  });
  EXPECT_EQ(list.run_exit(), 3u);
  EXPECT_EQ(ran, (std::vector<std::string>{"self", "kept"}));
}

}  // namespace
}  // namespace qz::core

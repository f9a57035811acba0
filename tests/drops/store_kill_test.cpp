#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "src/drops/store.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace qz::app::drops {
namespace {

constexpr const char* KILLED_AK = "0123456789abcdef";

// Starts the store writer, waits until it has made `saves` saves, lets it
// run for a random while more and kills it with SIGKILL.
void run_and_kill(const std::filesystem::path& folder, int saves, std::chrono::microseconds run_for) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string program = std::string(QZ_BIN_DIR) + "/drops_store_writer";
  std::string folder_arg = folder.string();
  std::string ak_arg = KILLED_AK;
  char* argv[] = {const_cast<char*>(program.c_str()), folder_arg.data(), ak_arg.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  for (int saved = 0; saved < saves;) {
    char dots[8];
    const ssize_t n = read(out[0], dots, std::min(sizeof dots, static_cast<std::size_t>(saves - saved)));
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << "the writer stopped after " << saved << " saves";
    saved += static_cast<int>(n);
  }
  std::this_thread::sleep_for(run_for);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped on its own, status " << status;
}

TEST(DropStoreKill, AKilledWriterLeavesTheOldOrTheNewStoreNeverHalf) {
  test::TempDir dir;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause_us(0, 20000);
  std::set<std::uint64_t> versions;
  for (int round = 0; round < 40; ++round) {
    // However slow the machine, the kills land after different numbers of saves.
    run_and_kill(dir.path(), round % 4 + 1, std::chrono::microseconds(pause_us(random)));
    auto store = read_drop_store(dir.path(), KILLED_AK);
    ASSERT_TRUE(store) << "round " << round << ": " << store.error().message;
    // A whole save: its events agree with its own number.
    const std::uint64_t n = store->t0;
    ASSERT_EQ(store->events.size(), n % 40 + 1) << "round " << round;
    for (const auto& event : store->events) ASSERT_EQ(event.t, n) << "round " << round;
    ASSERT_EQ(store->ids.size(), store->events.size());
    versions.insert(n);
  }
  // The kills landed at different points of the writing.
  EXPECT_GT(versions.size(), 1u);
}

}  // namespace
}  // namespace qz::app::drops

#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <map>

#include "tests/support/env.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace qz::platform {
namespace {

using test::env_of;
using test::TempDir;

using namespace std::chrono_literals;

// Serves hand-overs on the first process's socket until one arrives.
std::future<bool> serve_one(int listen_fd) {
  return std::async(std::launch::async, [listen_fd] {
    pollfd p{listen_fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return false;
    return accept_hand_over(listen_fd);
  });
}

TEST(SingleInstance, ALaterStartHandsOverToTheFirstAndIsAcknowledged) {
  TempDir dir;
  auto first = acquire_single_instance(dir.path());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(std::holds_alternative<InstanceGuard>(*first));
  auto& guard = std::get<InstanceGuard>(*first);

  auto served = serve_one(guard.listen_fd());
  auto second = acquire_single_instance(dir.path());
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(std::holds_alternative<HandedOver>(*second));
  EXPECT_TRUE(std::get<HandedOver>(*second).acknowledged);
  EXPECT_TRUE(served.get());
}

TEST(SingleInstance, AStaleSocketOfAnEndedProcessDoesNotBlockTheNextStart) {
  TempDir dir;
  {
    auto first = acquire_single_instance(dir.path());
    ASSERT_TRUE(first && std::holds_alternative<InstanceGuard>(*first));
  }  // the process "ended": the lock is gone, the socket file stays
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "instance.sock"));
  auto next = acquire_single_instance(dir.path());
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(std::holds_alternative<InstanceGuard>(*next));
}

TEST(SingleInstance, AFirstProcessNotYetListeningStillKeepsTheLaterStartOut) {
  TempDir dir;
  auto first = acquire_single_instance(dir.path());
  ASSERT_TRUE(first && std::holds_alternative<InstanceGuard>(*first));
  // Nobody accepts: the later start keeps trying for a short while (on its
  // clock), then gives up, but never becomes a second instance.
  std::filesystem::remove(dir.path() / "instance.sock");
  test::FakeClock clock;
  auto second = acquire_single_instance(dir.path(), clock);
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(std::holds_alternative<HandedOver>(*second));
  EXPECT_FALSE(std::get<HandedOver>(*second).acknowledged);
  std::chrono::milliseconds waited{0};
  for (auto s : clock.sleeps) waited += s;
  EXPECT_GT(clock.sleeps.size(), 1u) << "it did not try again";
  EXPECT_LT(waited, 2s);
}

TEST(SingleInstance, ARequestOtherThanShowIsClosedUnanswered) {
  TempDir dir;
  auto first = acquire_single_instance(dir.path());
  ASSERT_TRUE(first && std::holds_alternative<InstanceGuard>(*first));
  auto& guard = std::get<InstanceGuard>(*first);
  auto served = serve_one(guard.listen_fd());

  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, guard.socket_path().c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::write(fd, "quit\n", 5), 5);
  EXPECT_FALSE(served.get());
  char buf[8];
  EXPECT_EQ(::read(fd, buf, sizeof buf), 0);  // closed without an answer
  ::close(fd);
}

// Where the runtime folder is missing or a fallback is not private, the
// guard moves on to the next private place; two starts always meet at the
// same place, so exactly one program runs.
TEST(SingleInstance, EveryStartMeetsAtTheFirstPrivatePlace) {
  const std::string id = "app.quorvane.zeveru";
  const std::string tmp_name = id + "-" + std::to_string(::getuid());
  enum class Where { Runtime, Tmp, Cache, Nowhere };
  struct Case {
    const char* name;
    bool runtime_set, runtime_exists;
    const char* tmp_obstacle;  // "", "open", "other-user", "symlink", "file"
    bool home_set;
    Where expected;
  };
  const Case cases[] = {
      {"all fine", true, true, "", true, Where::Runtime},
      {"no runtime folder set", false, false, "", true, Where::Tmp},
      {"runtime folder set but missing", true, false, "", true, Where::Tmp},
      {"fallback open to others", true, false, "open", true, Where::Cache},
      {"fallback owned by another user", true, false, "other-user", true, Where::Cache},
      {"fallback is a symlink", true, false, "symlink", true, Where::Cache},
      {"fallback is a file", false, false, "file", true, Where::Cache},
      {"no private place at all", true, false, "open", false, Where::Nowhere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.tmp_obstacle) == "other-user" && ::getuid() != 0) continue;  // needs chown
    TempDir dir;
    std::map<std::string, std::string> vars;
    auto runtime = dir.path() / "run";
    if (c.runtime_exists) std::filesystem::create_directories(runtime);
    if (c.runtime_set) vars["XDG_RUNTIME_DIR"] = runtime.string();
    auto tmp = dir.path() / "tmp";
    std::filesystem::create_directories(tmp);
    vars["TMPDIR"] = tmp.string();
    std::string obstacle = c.tmp_obstacle;
    auto fallback = tmp / tmp_name;
    if (obstacle == "open" || obstacle == "other-user") {
      std::filesystem::create_directories(fallback);
      ::chmod(fallback.c_str(), obstacle == "open" ? 0777 : 0700);
      if (obstacle == "other-user") {
        ASSERT_EQ(::chown(fallback.c_str(), 4242, 4242), 0);
      }
    } else if (obstacle == "symlink") {
      std::filesystem::create_directories(dir.path() / "elsewhere");
      ::chmod((dir.path() / "elsewhere").c_str(), 0700);
      std::filesystem::create_directory_symlink(dir.path() / "elsewhere", fallback);
    } else if (obstacle == "file") {
      std::ofstream(fallback) << "x";
    }
    auto home = dir.path() / "home";
    if (c.home_set) vars["HOME"] = home.string();
    auto env = env_of(vars);

    auto first = guard_single_instance(env);
    if (c.expected == Where::Nowhere) {
      ASSERT_FALSE(first);
      EXPECT_NE(first.error().find("no private place"), std::string::npos) << first.error();
      continue;
    }
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(std::holds_alternative<InstanceGuard>(first->result));
    std::filesystem::path expected = c.expected == Where::Runtime ? runtime / id
                                     : c.expected == Where::Tmp   ? fallback
                                                                  : home / ".cache" / id / "instance";
    EXPECT_EQ(first->folder, expected);
    struct stat st;
    ASSERT_EQ(::lstat(first->folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(first->skipped.size(), static_cast<std::size_t>(c.expected) - (c.runtime_set ? 0 : 1));

    // A second start hands over to the first: one program.
    auto& guard = std::get<InstanceGuard>(first->result);
    auto served = serve_one(guard.listen_fd());
    auto second = guard_single_instance(env);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->folder, expected);
    ASSERT_TRUE(std::holds_alternative<HandedOver>(second->result));
    EXPECT_TRUE(std::get<HandedOver>(second->result).acknowledged);
    EXPECT_TRUE(served.get());
    // The obstacle itself is left as it was.
    if (obstacle == "open") {
      ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0777u);
    }
  }
}

// The data folder's lock: the first holder records where it listens; a
// later start finds the folder busy, with that socket to hand over to, and
// the lock is free again once the holder ends.
TEST(DataFolderLock, ALaterStartFindsTheFolderBusyAndReachesTheHolder) {
  TempDir runtime, data;
  auto guard = acquire_single_instance(runtime.path());
  ASSERT_TRUE(guard && std::holds_alternative<InstanceGuard>(*guard));
  auto& instance = std::get<InstanceGuard>(*guard);
  const auto folder = data.path() / "share" / "app.quorvane.zeveru";  // made when missing
  {
    auto first = lock_data_folder(folder, instance.socket_path());
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(std::holds_alternative<DataFolderLock>(*first));

    // Another start with its own runtime folder, on the same files.
    TempDir other_runtime;
    auto other = acquire_single_instance(other_runtime.path());
    ASSERT_TRUE(other && std::holds_alternative<InstanceGuard>(*other)) << "its runtime folder does not keep it out";
    auto second = lock_data_folder(folder, std::get<InstanceGuard>(*other).socket_path());
    ASSERT_TRUE(second) << second.error();
    ASSERT_TRUE(std::holds_alternative<DataFolderBusy>(*second));
    const auto& busy = std::get<DataFolderBusy>(*second);
    EXPECT_EQ(busy.folder, folder);
    ASSERT_EQ(busy.socket, instance.socket_path());

    auto served = serve_one(instance.listen_fd());
    auto handed = hand_over_to(*busy.socket);
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_TRUE(handed->acknowledged);
    EXPECT_TRUE(served.get());
  }
  // The holder ended: the next start takes the folder.
  auto next = lock_data_folder(folder, std::nullopt);
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(std::holds_alternative<DataFolderLock>(*next));
}

TEST(DataFolderLock, AHolderWithoutASocketCannotBeHandedOverTo) {
  TempDir data;
  auto first = lock_data_folder(data.path(), std::nullopt);
  ASSERT_TRUE(first && std::holds_alternative<DataFolderLock>(*first));
  auto second = lock_data_folder(data.path(), data.path() / "mine.sock");
  ASSERT_TRUE(second && std::holds_alternative<DataFolderBusy>(*second));
  EXPECT_FALSE(std::get<DataFolderBusy>(*second).socket);
  // A socket nobody listens on answers an error at once, not a wait.
  auto handed = hand_over_to(data.path() / "nobody.sock");
  EXPECT_FALSE(handed);
}

}  // namespace
}  // namespace qz::platform

#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <map>

namespace qz::platform {
namespace {

using namespace std::chrono_literals;

struct TempDir {
  TempDir() {
    char templ[] = "/tmp/qz-instance-XXXXXX";
    path = ::mkdtemp(templ);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

core::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Serves hand-overs on the first process's socket until one arrives.
std::future<bool> serve_one(int listen_fd) {
  return std::async(std::launch::async, [listen_fd] {
    pollfd p{listen_fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    return accept_hand_over(listen_fd);
  });
}

TEST(SingleInstance, ALaterStartHandsOverToTheFirstAndIsAcknowledged) {
  TempDir dir;
  auto first = acquire_single_instance(dir.path);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(std::holds_alternative<InstanceGuard>(*first));
  auto& guard = std::get<InstanceGuard>(*first);

  auto served = serve_one(guard.listen_fd());
  auto second = acquire_single_instance(dir.path);
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(std::holds_alternative<HandedOver>(*second));
  EXPECT_TRUE(std::get<HandedOver>(*second).acknowledged);
  EXPECT_TRUE(served.get());
}

TEST(SingleInstance, AStaleSocketOfAnEndedProcessDoesNotBlockTheNextStart) {
  TempDir dir;
  {
    auto first = acquire_single_instance(dir.path);
    ASSERT_TRUE(first && std::holds_alternative<InstanceGuard>(*first));
  }  // the process "ended": the lock is gone, the socket file stays
  ASSERT_TRUE(std::filesystem::exists(dir.path / "instance.sock"));
  auto next = acquire_single_instance(dir.path);
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(std::holds_alternative<InstanceGuard>(*next));
}

TEST(SingleInstance, AFirstProcessNotYetListeningStillKeepsTheLaterStartOut) {
  TempDir dir;
  auto first = acquire_single_instance(dir.path);
  ASSERT_TRUE(first && std::holds_alternative<InstanceGuard>(*first));
  // Nobody accepts: the later start gives up within its short wait but
  // never becomes a second instance.
  std::filesystem::remove(dir.path / "instance.sock");
  auto t0 = std::chrono::steady_clock::now();
  auto second = acquire_single_instance(dir.path);
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(std::holds_alternative<HandedOver>(*second));
  EXPECT_FALSE(std::get<HandedOver>(*second).acknowledged);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

TEST(SingleInstance, ARequestOtherThanShowIsClosedUnanswered) {
  TempDir dir;
  auto first = acquire_single_instance(dir.path);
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

TEST(SingleInstance, TheFolderIsPrivateToTheUser) {
  TempDir dir;
  auto runtime = dir.path / "run";
  std::filesystem::create_directories(runtime);

  auto made = instance_folder(env_of({{"XDG_RUNTIME_DIR", runtime.string()}}));
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, runtime / "app.quorvane.zeveru");
  struct stat st;
  ASSERT_EQ(::stat(made->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Without a runtime folder: a private folder under TMPDIR.
  auto tmp = instance_folder(env_of({{"TMPDIR", dir.path.string()}}));
  ASSERT_TRUE(tmp) << tmp.error();
  EXPECT_EQ(tmp->parent_path(), dir.path);

  // A folder someone else could write into, or a symlink put there, is refused.
  auto open_run = dir.path / "open";
  std::filesystem::create_directories(open_run / "app.quorvane.zeveru");
  ::chmod((open_run / "app.quorvane.zeveru").c_str(), 0777);
  EXPECT_FALSE(instance_folder(env_of({{"XDG_RUNTIME_DIR", open_run.string()}})));
  auto linked = dir.path / "linked";
  std::filesystem::create_directories(linked);
  std::filesystem::create_directory_symlink(runtime / "app.quorvane.zeveru", linked / "app.quorvane.zeveru");
  EXPECT_FALSE(instance_folder(env_of({{"XDG_RUNTIME_DIR", linked.string()}})));
}

}  // namespace
}  // namespace qz::platform

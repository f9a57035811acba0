// Whether the program looks for a session bus: the rule over its facts, and
// the facts read from a stand-in runtime folder and PATH.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/linux/web_shell/session_bus.h"
#include "tests/support/env.h"
#include "tests/support/temp_dir.h"

namespace qz::platform::gtk {
namespace {

TEST(SessionBus, OnlyAProgramWithNoWayToABusSaysSo) {
  struct Case {
    const char* what;
    SessionBusFacts facts;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"nothing announced and no helper", {}, "disabled:"},
      {"an announced bus is used as it is", {.address = "unix:path=/run/user/1000/bus"}, std::nullopt},
      {"even one that may not answer", {.address = "unix:path=/nowhere"}, std::nullopt},
      {"an empty address announces nothing", {.address = ""}, "disabled:"},
      {"the runtime folder's bus", {.runtime_bus = true}, std::nullopt},
      {"a helper that can start or find one", {.launcher = true}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(session_bus_address(c.facts), c.address) << c.what;
}

TEST(SessionBusFacts, ComeFromTheVariablesTheRuntimeSocketAndThePath) {
  test::TempDir root;
  namespace fs = std::filesystem;
  // A real socket stands for the bus; a plain file of that name is none.
  fs::create_directories(root.path() / "run");
  const std::string socket_path = (root.path() / "run" / "bus").string();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof(addr.sun_path));
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  root.write("plain/bus", "");
  // The helper counts only where it can be run.
  root.write("bin-a/dbus-launch", "");
  root.write("bin-b/dbus-launch", "#!/bin/sh\n");
  fs::permissions(root.path() / "bin-b" / "dbus-launch", fs::perms::owner_all);
  fs::create_directories(root.path() / "bin-c" / "dbus-launch");  // a folder of that name

  const std::string a = (root.path() / "bin-a").string(), b = (root.path() / "bin-b").string(),
                    c = (root.path() / "bin-c").string();

  SessionBusFacts facts = gather_session_bus_facts(
      test::env_of({{"XDG_RUNTIME_DIR", (root.path() / "run").string()}, {"PATH", a + ":" + c}}));
  EXPECT_FALSE(facts.address);
  EXPECT_TRUE(facts.runtime_bus);
  EXPECT_FALSE(facts.launcher) << "not executable, or not a file";

  facts = gather_session_bus_facts(test::env_of({{"XDG_RUNTIME_DIR", (root.path() / "plain").string()},
                                                 {"PATH", a + "::" + b},
                                                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/x"}}));
  EXPECT_EQ(facts.address, "unix:path=/x");
  EXPECT_FALSE(facts.runtime_bus);
  EXPECT_TRUE(facts.launcher);

  facts = gather_session_bus_facts(test::env_of({}));
  EXPECT_FALSE(facts.runtime_bus);
  EXPECT_FALSE(facts.launcher);
  ::close(fd);
}

}  // namespace
}  // namespace qz::platform::gtk

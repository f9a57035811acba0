#include "platform/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "tests/support/env.h"
#include "tests/support/temp_dir.h"

namespace qz::platform {
namespace {

using test::env_of;
using test::TempDir;

// How a desktop reads the entry's command line: GLib's key file decodes the
// string escapes, its shell parser the quoting, and "%%" is a plain "%".
std::vector<std::string> desktop_argv(const std::string& entry_text) {
  GKeyFile* kf = g_key_file_new();
  std::vector<std::string> out;
  if (g_key_file_load_from_data(kf, entry_text.data(), entry_text.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    std::string line = exec ? exec : "";
    g_free(exec);
    std::string unfielded;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') ++i;
      unfielded += line[i];
    }
    gint argc = 0;
    gchar** argv = nullptr;
    if (g_shell_parse_argv(unfielded.c_str(), &argc, &argv, nullptr)) {
      for (gint i = 0; i < argc; ++i) out.emplace_back(argv[i]);
      g_strfreev(argv);
    }
  }
  g_key_file_free(kf);
  return out;
}

TEST(Autostart, TheEntryStartsTheProgramMinimizedWhateverItsPath) {
  for (std::string path : {"/opt/quorvane/quorvane", "/home/user name/Игры/quorvane", "/x/$HOME/`id`/q\"uote",
                           "/x/back\\slash/100%/q", "/x/it's here"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(desktop_argv(autostart_entry_text(path)), (std::vector<std::string>{path, "--minimized"}));
  }
}

TEST(Autostart, EntryPathFollowsTheConfigFolder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}}, "/c/autostart/app.quorvane.zeveru.desktop"},
      {{{"HOME", "/h"}}, "/h/.config/autostart/app.quorvane.zeveru.desktop"},
      {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/h"}}, "/h/.config/autostart/app.quorvane.zeveru.desktop"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = autostart_entry_path(env_of(c.env));
    if (!c.want) {
      EXPECT_FALSE(got);
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->string(), *c.want);
    }
  }
}

TEST(Autostart, EnableDisableAndEntriesSwitchedOffByHand) {
  TempDir dir;
  auto entry = dir.path() / "autostart" / "app.quorvane.zeveru.desktop";
  EXPECT_FALSE(autostart_enabled(entry));
  ASSERT_TRUE(set_autostart(entry, "/opt/q/quorvane", true));
  EXPECT_TRUE(autostart_enabled(entry));
  ASSERT_TRUE(set_autostart(entry, "/opt/q/quorvane", false));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(set_autostart(entry, "/opt/q/quorvane", false)) << "removing a missing entry succeeds";
  EXPECT_FALSE(set_autostart(entry, "quorvane", true)) << "a relative program path is refused";
  EXPECT_FALSE(set_autostart(entry, "/opt/q\nExec=/bin/evil", true)) << "a line break would add keys";

  const std::pair<const char*, bool> files[] = {
      {"[Desktop Entry]\nType=Application\nExec=/q --minimized\n", true},
      {"[Desktop Entry]\nExec=/q\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=/q\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Other]\nHidden=true\n[Desktop Entry]\nExec=/q\n", true},
      {"not a desktop file\n", false},
  };
  for (const auto& [text, enabled] : files) {
    std::ofstream(entry) << text;
    EXPECT_EQ(autostart_enabled(entry), enabled) << text;
  }
}

}  // namespace
}  // namespace qz::platform

#include "src/app/tray_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace qz::app::program {
namespace {

TEST(TrayMenu, EnglishOnlyForExactlyEn) {
  const std::pair<const char*, const char*> cases[] = {
      {"en", "Open Quorvane Zeveru"}, {"ru", "Открыть помощник"}, {"EN", "Открыть помощник"},
      {"de", "Открыть помощник"},     {"", "Открыть помощник"},
  };
  for (const auto& [lang, open] : cases) {
    auto items = tray_items(lang);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "open");
    EXPECT_EQ(items[0].label, open) << lang;
    EXPECT_EQ(items[1].id, "quit");
    EXPECT_EQ(items[1].label, std::string(lang) == "en" ? "Quit" : "Выход");
  }
}

}  // namespace
}  // namespace qz::app::program

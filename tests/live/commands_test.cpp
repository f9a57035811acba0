#include "live/commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "support/bridge.h"

namespace qz::app::live {
namespace {

using namespace qz::test;
using shell::Json;

struct LiveBridge : TableBridge {
  std::atomic<int> fits{0};
  LiveBridge() {
    register_live_commands(*table, {.fit_game_window = [this](std::int32_t w, std::int32_t h) -> shell::Answer {
      ++fits;
      if (w == 1000) throw std::runtime_error("window went away");
      return Json{{"ok", true}, {"w", w}, {"h", h}, {"error", nullptr}};
    }});
    open();
  }
};

TEST(GameFit, ChecksTheSizeBeforeAnyJob) {
  LiveBridge b;
  struct Case {
    int w, h;
    bool job;
  };
  const Case cases[] = {{799, 600, false},  {800, 500, true},    {3840, 2400, true}, {3841, 2400, false},
                        {1920, 499, false}, {1920, 2401, false}, {-5, 600, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    int before = b.fits.load();
    auto reply = b.ask("game_fit", Json{{"w", c.w}, {"h", c.h}});
    EXPECT_EQ(b.fits.load() - before, c.job ? 1 : 0);
    if (c.job) {
      EXPECT_EQ(reply,
                ok(("{\"ok\":true,\"w\":" + std::to_string(c.w) + ",\"h\":" + std::to_string(c.h) + ",\"error\":null}")
                       .c_str()));
    } else {
      EXPECT_EQ(reply, ok(R"({"ok":false,"error":"недопустимый размер"})"));
    }
  }
}

TEST(GameFit, ArgumentsAndAFailedJob) {
  LiveBridge b;
  EXPECT_EQ(b.ask("game_fit", args_of(R"({"w":1000})")), err("command game_fit missing required key h"));
  EXPECT_EQ(b.ask("game_fit", args_of(R"({"w":"wide"})")),
            err("invalid args `w` for command `game_fit`: invalid type: string \"wide\", expected i32"));
  EXPECT_EQ(b.ask("game_fit", args_of(R"({"w":1000,"h":700})")), ok(R"({"ok":false,"error":"ошибка"})"));
  EXPECT_EQ(b.fits.load(), 1);
}

TEST(GameFit, StaysUnregisteredWithoutTheWindowCode) {
  shell::CommandTable table;
  register_live_commands(table, {});
  EXPECT_EQ(table.find("game_fit"), nullptr);
}

}  // namespace
}  // namespace qz::app::live

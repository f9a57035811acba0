// An arena fight and a stage run end to end: a fake game X client draws its
// screens (small frames with known Russian captions), changes them when a
// click lands on their buttons and plays each fight for a moment of real
// time, with the fight's state as the battle tracker would report it. The
// run finds the game, captures its window, reads it with Tesseract and taps
// through XTest; the player moving the mouse mid-fight stops it, and so does
// a purchase whose confirmation asks for real money.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "core/flags.h"
#include "platform/capture.h"
#include "platform/input.h"
#include "platform/text_recognizer.h"
#include "src/automation/builtin_programs.h"
#include "src/automation/captions.h"
#include "src/automation/runner.h"
#include "src/screen/ocr.h"
#include "tests/automation/flow_run.h"
#include "tests/support/game_process.h"
#include "tests/support/x_drawn_input.h"
#include "tests/support/x_server.h"

// Last: it brings in Xlib, whose macros clash with C++ headers.
#include "tests/automation/x_game_client.h"

namespace qz::app::automation {
namespace {

const std::string DATA = std::string(QZ_SOURCE_DIR) + "/tests/automation/data/";
constexpr int W = 960, H = 540;
constexpr std::uint64_t STAGE = 4010312;

using Button = test::GameButton;

// The fake game: its X client, and the fight it plays for a moment of real
// time after a click opens the battle, with the fight's state as the battle
// tracker would report it.
class FakeGame {
 public:
  FakeGame(const std::string& display, std::uint32_t pid) {
    std::map<std::string, std::string> files;
    for (const char* name : {"list", "prep", "battle", "result", "stages", "tokens", "confirm_money"})
      files[name] = DATA + "fight_" + name + "_960.png";
    x_ = std::make_unique<test::XGameClient>(display, pid, W, H, files, "list");
    x_->on_change([this](const std::string& next) {
      if (next != "battle") return;
      std::lock_guard lock(mu_);
      ++fights_;
      memory_ = Json{{"finished", false}, {"auto", true}, {"kind", "arena"}, {"stage", STAGE}};
      fight_waits_for_a_look_ = true;
    });
    // A fight is over 1.5 s after its first look: the result, and the tracker's finished report.
    x_->on_turn([this] {
      {
        std::lock_guard lock(mu_);
        if (!fight_ends_ || std::chrono::steady_clock::now() < *fight_ends_) return;
        fight_ends_.reset();
        memory_ = Json{{"finished", true}, {"result", "win"}, {"finish_cause", "victory"}, {"stage", STAGE}};
      }
      x_->show("result");
    });
  }
  bool ok() const { return x_->ok(); }

  void reset(const std::string& first, std::vector<Button> buttons) {
    {
      std::lock_guard lock(mu_);
      memory_ = nullptr;
      fight_ends_.reset();
      fight_waits_for_a_look_ = false;
      fights_ = 0;
    }
    x_->set_actions(std::move(buttons));
    x_->show(first);
  }
  std::string showing() { return x_->showing(); }
  int fights() {
    std::lock_guard lock(mu_);
    return fights_;
  }
  // The battle tracker's report of the fight now. A fight lasts 1.5 s from
  // the first look at it, so that a slow machine never misses its start.
  Json memory() {
    std::function<void()> looked;
    Json now;
    {
      std::lock_guard lock(mu_);
      if (fight_waits_for_a_look_) {
        fight_waits_for_a_look_ = false;
        fight_ends_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        looked = on_first_look;
      }
      now = memory_;
    }
    if (looked) looked();
    return now;
  }
  Window win() const { return x_->win; }
  // Called at a fight's first look, on the looking thread before it gets its
  // answer: what happens there has happened before the run goes on.
  std::function<void()> on_first_look;

 private:
  std::unique_ptr<test::XGameClient> x_;
  std::mutex mu_;
  Json memory_ = nullptr;
  std::optional<std::chrono::steady_clock::time_point> fight_ends_;
  bool fight_waits_for_a_look_ = false;
  int fights_ = 0;
};

const std::vector<Button> ARENA = {
    {"list", 0.74, 0.20, 0.86, 0.32, "prep"},
    {"prep", 0.64, 0.80, 0.96, 0.94, "battle"},
    {"result", 0.10, 0.76, 0.40, 0.89, "list"},
};
// A token refill: its button opens a confirmation that asks for real money.
const std::vector<Button> REFILL = {
    {"tokens", 0.34, 0.58, 0.70, 0.72, "confirm_money"},
    {"confirm_money", 0.34, 0.44, 0.64, 0.58, "list"},
};
const std::vector<Button> STAGES = {
    {"stages", 0.74, 0.50, 0.86, 0.62, "prep"},  // the row of «Этап 12»
    {"prep", 0.64, 0.80, 0.96, 0.94, "battle"},
    {"result", 0.68, 0.76, 0.86, 0.89, "battle"},  // «Повтор»
};

class FightsEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::missing_tools({"Xvfb", "tesseract"}).empty()) return;
    server_ = new test::XServer("1280x720x24");
    if (server_->display().empty()) return;
    setenv("DISPLAY", server_->display().c_str(), 1);
    process_ = new test::FakeGameProcess();
    game_ = new FakeGame(server_->display(), static_cast<std::uint32_t>(process_->pid));
  }
  static void TearDownTestSuite() {
    delete game_;
    delete process_;
    delete server_;
    game_ = nullptr;
    process_ = nullptr;
    server_ = nullptr;
  }
  void SetUp() override {
    QZ_REQUIRE_TOOLS("Xvfb", "tesseract");
    ASSERT_FALSE(server_->display().empty());
    ASSERT_GT(process_->pid, 0);
    ASSERT_TRUE(game_->ok());
    game_->on_first_look = nullptr;
    core::CLICKER_STOP = false;
    core::CLICKER_PAUSED = false;
    core::PROGRAM_RUNNING = false;
  }

  DevicePorts ports() {
    DevicePorts ports;
    ports.screen.windows = std::make_shared<test::OnlyProcess>(static_cast<std::uint32_t>(process_->pid));
    ports.screen.capture = platform::x11_window_capture();
    ports.screen.ocr = platform::tesseract_recognizer();
    ports.screen.clock = [] { return std::uint64_t{1'700'000'000'000}; };
    // Each tap waits for the game's word that it drew the screen the tap leads to.
    ports.input = test::drawn_input(platform::x11_input_system(), game_->win());
    ports.uniform = [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); };
    ports.battle = [] { return game_->memory(); };
    return ports;
  }

  ProgramResult run(const Program& program, Json options, const std::string& first,
                    const std::vector<std::string>& ready) {
    game_->reset(first, first == "list" ? ARENA : first == "tokens" ? REFILL : STAGES);
    auto ports = this->ports();
    // The server draws a new screen a moment after it is set: start when it reads.
    // (Within a minute: each look is a recognition, slow on a busy machine.)
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < limit) {
      auto words = screen::ocr_window(ports.screen, game_->win());
      if (words && find_label_lines(*words, ready)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ProgressCallback cb = [this](const ProgramProgress& p) { reports.push_back(p.kind + " " + p.text); };
    return execute_program(program, options, cb, ports);
  }

  static Program arena() {
    for (auto& p : builtin_programs())
      if (p.id == "arena-classic") return p;
    throw std::runtime_error("no arena program");
  }
  static Json arena_options() {
    return Json{
        {"max_battles", 1}, {"max_losses", 0}, {"gems_mode", false}, {"gems_max", 0}, {"refresh_free_only", true}};
  }

  static inline test::XServer* server_ = nullptr;
  static inline test::FakeGameProcess* process_ = nullptr;
  static inline FakeGame* game_ = nullptr;
  std::mt19937_64 rng_{34};
  std::vector<std::string> reports;
};

TEST_F(FightsEndToEnd, OneArenaFight) {
  auto r = run(arena(), arena_options(), "list", {"Арена"});
  EXPECT_EQ(r.error, std::nullopt);
  ASSERT_EQ(reports.size(), 8u) << ::testing::PrintToString(reports);
  EXPECT_EQ(reports[0], "info арена: до 1 боёв");
  EXPECT_TRUE(reports[1].starts_with("tap бой 1: соперник сверху — «")) << reports[1];
  EXPECT_EQ(reports[2], "tap начинаю бой: «Начать бой»");
  EXPECT_EQ(reports[3], "battle бой начался");
  EXPECT_EQ(reports[4], "battle бой окончен (victory)");
  EXPECT_EQ(reports[5], "tap нажимаю «Продолжить»");
  EXPECT_EQ(reports[6], "result бой 1: победа");
  EXPECT_EQ(reports[7], "done готово: боёв 1, побед 1, поражений 0");
  EXPECT_EQ(r.taps, 3u);
  EXPECT_EQ(r.statistics->counters, (Counters{.battles = 1, .wins = 1}));
  EXPECT_EQ(game_->showing(), "list");
}

TEST_F(FightsEndToEnd, ThePlayerMovingTheMouseMidFightStopsTheRun) {
  // As the fight starts the player takes the mouse (whatever the machine's
  // speed, before the run looks at the pointer again and long before the
  // fight could end).
  game_->on_first_look = [] {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 100, 100);
    XSync(d, False);
    XCloseDisplay(d);
  };
  auto r = run(arena(), arena_options(), "list", {"Арена"});
  EXPECT_EQ(r.error, "остановлено: мышь сдвинута");
  EXPECT_EQ(reports.back(), "stop остановлено: мышь сдвинута");
  EXPECT_EQ(r.statistics->counters, Counters{});
  EXPECT_EQ(game_->fights(), 1);
}

TEST_F(FightsEndToEnd, OneStageRunWithAReplay) {
  const Program line = program_of(R"([{"do":"pve","list":["Этапы"],"tab":["Сложно"],"tabs_all":["Обычно","Сложно"],
      "pick":["Этап 12"],"fight":["Бой"],"start":["Начать бой"],"battle":["Раунд"],"auto":["Авто"],
      "win":["Победа"],"loss":["Поражение"],"replay":["Повтор"],"done":["Продолжить"],
      "no_resource":["Недостаточно энергии"],"max_battles":2,"regions":[401],"code":0,"floor":312}])");
  auto r = run(line, Json::object(), "stages", {"Этапы"});
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "info бои: «Этап 12», до 2",
                         "tap этап «Этап 12»: нажимаю «Бой»",
                         "tap начинаю бой 1: «Начать бой»",
                         "result бой 1: победа",
                         "tap повтор: «Повтор»",
                         "result бой 2: победа",
                         "done готово: боёв 2, побед 2, поражений 0",
                     }));
  EXPECT_EQ(game_->fights(), 2);
  ASSERT_TRUE(r.statistics);
  EXPECT_EQ(r.statistics->stages, (std::vector<std::uint64_t>{STAGE, STAGE}));
  EXPECT_EQ(r.statistics->finish_reason, "max");
}

// Real money is never paid: a confirmation that shows a money price stops
// the run before anything on it is tapped.
TEST_F(FightsEndToEnd, AConfirmationAskingForMoneyStopsThePurchase) {
  const Program refill = program_of(R"([{"do":"spend","what":"tokens","any":["Пополнить"],
      "context":["Недостаточно жетонов"],"confirm":["Подтвердить"],"timeout":4000}])",
                                    GEM_OPTIONS);
  auto r = run(refill, Json{{"gems_mode", true}, {"gems_max", 100}}, "tokens", {"Недостаточно жетонов"});
  EXPECT_EQ(r.error, "в подтверждении цена в реальных деньгах — остановлено") << ::testing::PrintToString(reports);
  EXPECT_EQ(reports.front(), "spend покупаю (tokens) за 50 самоцветов, в бюджете останется 50");
  EXPECT_EQ(r.taps, 1u);
  EXPECT_EQ(game_->showing(), "confirm_money");
}

}  // namespace
}  // namespace qz::app::automation

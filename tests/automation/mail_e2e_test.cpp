// The mail program end to end: a fake game X client draws its screens with
// known Russian text and changes them when a click lands on their buttons or
// Esc is pressed; the run finds the game, captures its window and reads it
// with Tesseract, and taps through XTest. The same program as a dry run
// reports and sends nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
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
#include "tests/support/game_process.h"
#include "tests/support/x_drawn_input.h"
#include "tests/support/x_server.h"

// Last: it brings in Xlib, whose macros clash with C++ headers.
#include "tests/automation/x_game_client.h"

namespace qz::app::automation {
namespace {

const std::string DATA = std::string(QZ_SOURCE_DIR) + "/tests/automation/data/";

// The game's window at (0, 0), 1280 x 720: the city, the inbox, the rewards
// and the emptied inbox, which Esc closes.
std::unique_ptr<test::XGameClient> mail_game(const std::string& display, std::uint32_t pid) {
  std::map<std::string, std::string> files;
  for (const char* name : {"city", "inbox", "rewards", "empty"}) files[name] = DATA + "mail_" + name + "_1280.png";
  auto game = std::make_unique<test::XGameClient>(display, pid, 1280, 720, files, "city");
  game->set_actions({{"city", 0.85, 0.0, 0.95, 0.1, "inbox"},
                     {"inbox", 0.70, 0.82, 0.92, 0.92, "rewards"},
                     {"rewards", 0.38, 0.62, 0.62, 0.72, "empty"}},
                    {{"empty", XK_Escape, "city"}});
  return game;
}

class MailEndToEnd : public ::testing::Test {
 protected:
  // One server for the suite: the program's X connection is opened once per process.
  static void SetUpTestSuite() {
    if (!test::missing_tools({"Xvfb", "tesseract"}).empty()) return;
    server_ = new test::XServer("1920x1080x24");
    if (server_->display().empty()) return;
    setenv("DISPLAY", server_->display().c_str(), 1);
    // One game window for the suite too: the X server hands a later client
    // the resource ids of an earlier one, and the capture keeps its own record
    // of the windows it has redirected.
    process_ = new test::FakeGameProcess();
    game_ = mail_game(server_->display(), static_cast<std::uint32_t>(process_->pid)).release();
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
    game_->show("city");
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
    ports.input = test::drawn_input(platform::x11_input_system(), game_->win);
    ports.uniform = [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); };
    return ports;
  }

  ProgramResult run(bool dry) {
    auto ports = this->ports();
    // A new window is drawn by the server a moment after it shows: the dry
    // run reads each screen once, so it starts when the city can be read.
    const std::vector<std::string> city = {"Задания"};
    // (Within a minute: each look is a recognition, slow on a busy machine.)
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < limit) {
      auto words = screen::ocr_window(ports.screen, game_->win);
      if (words && find_label_lines(*words, city)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Program mail;
    for (auto& p : builtin_programs())
      if (p.id == "mail") mail = p;
    ProgressCallback cb = [this](const ProgramProgress& p) { reports.push_back(p.kind + " " + p.text); };
    return execute_program(mail, Json{{"dry_run", dry}}, cb, ports);
  }

  static inline test::XServer* server_ = nullptr;
  static inline test::FakeGameProcess* process_ = nullptr;
  static inline test::XGameClient* game_ = nullptr;
  std::mt19937_64 rng_{33};
  std::vector<std::string> reports;
};

TEST_F(MailEndToEnd, CollectsTheMailThroughCaptureTesseractAndXTest) {
  auto result = run(false);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.taps, 3u);
  EXPECT_EQ(reports, (std::vector<std::string>{"tap нажимаю почта", "tap нажимаю «Забрать все»",
                                               "tap нажимаю «Продолжить»", "info нажато: 1", "key Esc"}));
  EXPECT_EQ(game_->showing(), "city");
}

TEST_F(MailEndToEnd, DryRunReportsAndSendsNothing) {
  game_->clear_events();
  auto result = run(true);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_TRUE(result.dry_run);
  EXPECT_EQ(result.taps, 0u);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "dry [проверка] на экране есть «Задания»",
                         "dry [проверка] нажал бы почта (0.898, 0.044)",
                         "dry [проверка] нет «Почта» (необязательно)",
                         "dry [проверка] нет «Забрать все» — пропустил бы",
                         "dry [проверка] нет «Ок»",
                         "dry [проверка] нажал бы Esc",
                     }));
  EXPECT_EQ(game_->events(), 0);
  EXPECT_EQ(game_->showing(), "city");
}

}  // namespace
}  // namespace qz::app::automation

// The mail program end to end: a fake game X client draws its screens with
// known Russian text and changes them when a click lands on their buttons or
// Esc is pressed; the run finds the game, captures its window and reads it
// with Tesseract, and taps through XTest. The same program as a dry run
// reports and sends nothing.

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <mutex>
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
#include "tests/support/x_server.h"

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include "tests/support/x_window.h"
// clang-format on

namespace qz::app::automation {
namespace {

const std::string DATA = std::string(QZ_SOURCE_DIR) + "/tests/automation/data/";

// The game's window at (0, 0), 1280 x 720, owned by the fake game process;
// also the window manager's part of _NET_ACTIVE_WINDOW.
class FakeGameWindow {
 public:
  FakeGameWindow(const std::string& display, std::uint32_t pid) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) return;
    for (const char* name : {"city", "inbox", "rewards", "empty"}) {
      auto frame = platform::load_image_file(DATA + "mail_" + name + "_1280.png");
      if (!frame) return;
      screens_[name] = std::move(*frame);
    }
    XSetWindowAttributes a{};
    a.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask;
    win = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, 1280, 720, 0, CopyFromParent, InputOutput, CopyFromParent,
                        CWEventMask, &a);
    unsigned long p = pid;
    XChangeProperty(d_, win, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&p), 1);
    XClassHint hint{const_cast<char*>("raid.exe"), const_cast<char*>("UnityWndClass")};
    XSetClassHint(d_, win, &hint);
    XMapRaised(d_, win);
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    XSync(d_, False);
    XSetInputFocus(d_, win, RevertToParent, CurrentTime);
    set_active(win);
    show("city");
    thread_ = std::thread([this] { loop(); });
  }
  ~FakeGameWindow() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ && screens_.size() == 4; }

  std::string showing() {
    std::lock_guard lock(mu_);
    return current_;
  }
  int events() const { return events_.load(); }
  void clear_events() { events_ = 0; }
  void show(const std::string& name) {
    std::lock_guard lock(mu_);
    current_ = name;
    auto& f = screens_[name];
    test::paint_background(d_, win, f.width, f.height, f.pixels.data());
  }

  Window win = 0;

 private:
  void set_active(Window w) {
    unsigned long v = w;
    XChangeProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&v), 1);
    XSync(d_, False);
  }

  // Where a click changes the screen: fractions of the window.
  static bool inside(int x, int y, double x0, double y0, double x1, double y1) {
    return x >= x0 * 1280 && x <= x1 * 1280 && y >= y0 * 720 && y <= y1 * 720;
  }

  void loop() {
    const KeyCode esc = XKeysymToKeycode(d_, XK_Escape);
    auto drawn = std::chrono::steady_clock::now();
    while (!stop_) {
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&p, 1, 10);
      std::unique_lock lock(mu_);
      // A game draws its screen all the time: every 100 ms here.
      if (std::chrono::steady_clock::now() - drawn > std::chrono::milliseconds(100)) {
        XClearWindow(d_, win);
        XFlush(d_);
        drawn = std::chrono::steady_clock::now();
      }
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        std::string next;
        if (e.type == ButtonRelease) {
          ++events_;
          const int x = e.xbutton.x, y = e.xbutton.y;
          if (current_ == "city" && inside(x, y, 0.85, 0.0, 0.95, 0.1)) next = "inbox";
          if (current_ == "inbox" && inside(x, y, 0.70, 0.82, 0.92, 0.92)) next = "rewards";
          if (current_ == "rewards" && inside(x, y, 0.38, 0.62, 0.62, 0.72)) next = "empty";
        } else if (e.type == KeyRelease) {
          ++events_;
          if (e.xkey.keycode == esc && current_ == "empty") next = "city";
        } else if (e.type == ButtonPress || e.type == KeyPress) {
          ++events_;
        }
        if (!next.empty()) {
          lock.unlock();
          show(next);
          lock.lock();
        }
      }
    }
  }

  Display* d_ = nullptr;
  std::map<std::string, platform::CapturedFrame> screens_;
  std::mutex mu_;
  std::string current_;
  std::atomic<int> events_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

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
    game_ = new FakeGameWindow(server_->display(), static_cast<std::uint32_t>(process_->pid));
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
    ports.input = platform::x11_input_system();
    ports.uniform = [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); };
    return ports;
  }

  ProgramResult run(bool dry) {
    auto ports = this->ports();
    // A new window is drawn by the server a moment after it shows: the dry
    // run reads each screen once, so it starts when the city can be read.
    const std::vector<std::string> city = {"Задания"};
    for (int i = 0; i < 40; ++i) {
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
  static inline FakeGameWindow* game_ = nullptr;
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

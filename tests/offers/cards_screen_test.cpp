// Offer cards on rendered shop screens (data/make_cards.py) shown in a real
// X window under a private Xvfb, captured by the real X11 capture and read
// by real Tesseract: the right cards found and matched at 1280x720 and
// 1920x1080 with the open section, and no card on screens that are not the shop.

#include <gtest/gtest.h>

#include "core/json.h"
#include "platform/capture.h"
#include "platform/text_recognizer.h"
#include "platform/windows.h"
#include "src/offers/cards.h"
#include "src/offers/refresh.h"
#include "tests/support/fake_clock.h"
#include "tests/support/files.h"
#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

// Xlib's macros (None, Bool, Status ...) come last, after every C++ header.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include "tests/support/x_window.h"
// clang-format on

namespace qz::app::offers {
namespace {

namespace fs = std::filesystem;

const std::string SRC = std::string(QZ_SOURCE_DIR);

// The game's window showing one image (on the suite's one connection: a new
// connection may be given the ids of a closed one's windows), drawn by the server from its background.
struct GameWindow {
  Display* d = nullptr;
  Window w = 0;
  GameWindow(Display* display, std::uint32_t pid, platform::CapturedFrame& frame) : d(display) {
    if (!d) return;
    w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, frame.width, frame.height, 0, 0, 0);
    test::mark_game_window(d, w, pid);
    XMapWindow(d, w);
    test::paint_background(d, w, frame.width, frame.height, frame.pixels.data());
  }
  ~GameWindow() {
    if (d && w) {
      XDestroyWindow(d, w);
      XSync(d, False);
    }
  }
};

class FileShop final : public OffersSource {
 public:
  Json probe = test::read_json_file(SRC + "/tests/offers/data/probe_cards.json");
  std::optional<Json> poll_counters() override { return std::nullopt; }
  std::optional<ShopRead> read_shop(double) override { return ShopRead{probe, std::nullopt}; }
  std::optional<Json> box_summary() override { return std::nullopt; }
};

class CardsOnScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::missing_tools({"Xvfb", "tesseract"}).empty()) return;
    server_ = new test::XServer("1920x1080x24");
    if (server_->display().empty()) return;
    setenv("DISPLAY", server_->display().c_str(), 1);
    client_ = XOpenDisplay(server_->display().c_str());
  }
  static void TearDownTestSuite() {
    if (client_) XCloseDisplay(client_);
    client_ = nullptr;
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    QZ_REQUIRE_TOOLS("Xvfb", "tesseract");
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
    ASSERT_NE(client_, nullptr);
  }

  // What offers_cards answers with `image` in the game's window.
  Json answer_for(const std::string& image) {
    test::FakeGameProcess game;
    EXPECT_GT(game.pid, 0);
    auto frame = platform::load_image_file(image);
    EXPECT_TRUE(frame) << image;
    if (!frame) return nullptr;
    GameWindow window(client_, static_cast<std::uint32_t>(game.pid), *frame);
    test::TempDir dir;
    test::FakeClock clock(1714521600.0);  // the probe's read time
    OffersLive live({
        .source = std::make_shared<FileShop>(),
        .clock = &clock,
        .folder = [&dir] { return std::expected<fs::path, std::string>(dir.path() / "offers"); },
        .log = [](std::string_view) {},
    });
    screen::CaptureProblems problems;
    CardReader reader(
        screen::ScreenPorts{std::make_shared<test::OnlyProcess>(static_cast<std::uint32_t>(game.pid)),
                            platform::x11_window_capture(), platform::tesseract_recognizer({.text_image = true}),
                            &problems, [] { return std::uint64_t{1}; }, nullptr},
        live, &clock);
    Json answer = reader.recognize_offer_cards();
    if (auto problem = problems.last()) ADD_FAILURE() << image << ": " << problem->cause;
    return answer;
  }

  static inline test::XServer* server_ = nullptr;
  static inline Display* client_ = nullptr;
};

TEST_F(CardsOnScreen, TheRightCardsAndSectionAtBothSizes) {
  struct Case {
    const char* file;
    std::int64_t w, h;
    const char* section;
  } cases[] = {{"cards_1280.png", 1280, 720, "packs"}, {"cards_1920.png", 1920, 1080, "limited"}};
  for (const auto& c : cases) {
    Json a = answer_for(SRC + "/tests/offers/data/" + c.file);
    ASSERT_EQ(a["ok"], true) << c.file << " " << a;
    EXPECT_EQ(a["w"], c.w);
    EXPECT_EQ(a["h"], c.h);
    EXPECT_EQ(a["section"], c.section) << c.file;
    std::vector<std::string> keys;
    for (const auto& card : a["cards"]) keys.push_back(card["key"]);
    // Two rouble cards and one dollar card, left to right; the distractors
    // (the same title with another limit, another offer at the same dollar
    // price) are not taken.
    EXPECT_EQ(keys, (std::vector<std::string>{"c:501", "c:502", "c:503"})) << c.file << " " << a;
    if (a["cards"].size() != 3) continue;
    EXPECT_EQ(a["cards"][0]["seen_title"], "Элитный набор");
    // Each price button lies inside its card, in the lower part of the screen.
    for (const auto& card : a["cards"]) {
      const double bx = card["btn"]["x"], by = card["btn"]["y"], x = card["x"], w = card["w"];
      EXPECT_GE(bx, x);
      EXPECT_LE(bx, x + w);
      EXPECT_GT(by, 0.75);
      EXPECT_LT(by, 0.85);
    }
  }
}

TEST_F(CardsOnScreen, NoCardsOnOtherScreens) {
  for (const char* file : {"city_en_1280.png", "unrelated_1920.png", "summon_ru_1280.png"}) {
    Json a = answer_for(SRC + "/tests/screen/data/" + file);
    ASSERT_EQ(a["ok"], true) << file << " " << a;
    EXPECT_TRUE(a["cards"].empty()) << file << " " << a;
    EXPECT_TRUE(a["section"].is_null()) << file;
  }
}

}  // namespace
}  // namespace qz::app::offers

// Card recognition on simulated captures and recognitions: price lines,
// card rectangles, matching decisions, the open section, the gates and the
// reuse of recent answers.

#include "src/offers/cards.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "core/json.h"
#include "platform/sim/desktop_sim.h"
#include "src/offers/refresh.h"
#include "tests/support/fake_clock.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::offers {
namespace {

using namespace std::chrono_literals;
using platform::sim::line_words;
namespace fs = std::filesystem;

std::vector<const OcrWord*> pointers(const std::vector<OcrWord>& words) {
  std::vector<const OcrWord*> out;
  for (const auto& w : words) out.push_back(&w);
  return out;
}

TEST(CardPrices, PriceLines) {
  struct Case {
    std::vector<std::string> words;
    std::optional<double> value;
    std::uint8_t usd;
  } cases[] = {
      {{"1", "299,00", "₽"}, 1299, 0},
      {{"$4.99"}, 4.99, 1},
      {{"4,99", "USD"}, 4.99, 1},
      {{"12", "345,67", "руб"}, 12345.67, 0},
      {{"1299", "₽"}, std::nullopt, 0},
      {{"1", "299", "₽"}, std::nullopt, 0},
      {{"1.299,00", "₽"}, std::nullopt, 0},
      {{"+20%", "бонус", "4,99", "$"}, 4.99, 1},
      {{"Купить", "за", "1", "299,00", "₽"}, std::nullopt, 0},  // five words
      {{"4,99"}, std::nullopt, 0},                                // no currency
      {{"0,00", "$"}, std::nullopt, 0},                           // not above 0
      {{"9,99", "€"}, 9.99, 0},
      // The rouble sign as Tesseract reads it.
      {{"3", "499,00", "P"}, 3499, 0},
      {{"1", "299,00", "B"}, 1299, 0},
      {{"3", "499,00", "PB"}, 3499, 0},
      {{"499,00Р"}, 499, 0},
      {{"1", "299,002"}, 1299, 0},
      {{"1299,00", "2"}, 1299, 0},
      {{"3499,00?"}, 3499, 0},
      {{"3", "499,00", "?"}, 3499, 0},
      {{"2"}, std::nullopt, 0},
      {{"12,50", "?", "Осколки"}, std::nullopt, 0},
      {{"299,00", "PBX"}, std::nullopt, 0},
      {{"12,502", "Осколки"}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto words = line_words(c.words, 100, 500);
    auto box = read_price_line(pointers(words));
    std::string what = c.words[0] + " " + (c.words.size() > 1 ? c.words[1] : "");
    ASSERT_EQ(box.has_value(), c.value.has_value()) << what;
    if (!box) continue;
    EXPECT_DOUBLE_EQ(box->value, *c.value) << what;
    EXPECT_EQ(box->usd, c.usd) << what;
  }
  // The box holds the words that remain, bonus words dropped.
  auto words = line_words({"+20%", "4,99", "$"}, 100, 500);
  auto box = read_price_line(pointers(words));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->x, words[1].x);
  EXPECT_EQ(box->x + box->w, words[2].x + words[2].w);
}

TEST(CardPrices, CardRectangles) {
  auto price = [](float x, float y, float w, float h) { return PriceBox{1, x, y, w, h, 0}; };
  // One price box: the card spans the card area.
  auto one = card_boxes({price(800, 600, 100, 20)}, 1280, 720);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].x, 217.0f);
  EXPECT_EQ(one[0].w, 1280.0f - 217.0f);
  EXPECT_EQ(one[0].y, 50.0f);
  EXPECT_FLOAT_EQ(one[0].h, 600 + 1.3f * 20 - 50);
  EXPECT_FLOAT_EQ(one[0].top_band, 0.17f * 720);

  // Two in a row, 500 px apart: 100 px wide gives 400 px cards, 60 px wide 240 px.
  auto two = card_boxes({price(300, 600, 100, 20), price(800, 600, 100, 20)}, 1280, 720);
  EXPECT_EQ(two[0].w, 400.0f);
  EXPECT_EQ(two[0].x, 150.0f);
  auto narrow = card_boxes({price(320, 600, 60, 20), price(820, 600, 60, 20)}, 1280, 720);
  EXPECT_EQ(narrow[1].w, 240.0f);

  // A box below another in the same column starts under it.
  auto column = card_boxes({price(300, 200, 100, 20), price(300, 600, 100, 20), price(800, 600, 100, 20)}, 1280, 720);
  EXPECT_EQ(column[1].y, 220.0f);
  EXPECT_EQ(column[0].y, 50.0f);
  EXPECT_EQ(column[0].top_band, 0.0f);
}

// The simulated game: its window, captures painted by region, and words by
// region colour.
constexpr std::uint32_t CARD_AREA = 0x203040;
constexpr std::uint32_t MENU = 0x101010;

class CardShop final : public OffersSource {
 public:
  std::optional<Json> probe;
  std::optional<Json> poll_counters() override { return std::nullopt; }
  std::optional<ShopRead> read_shop(double) override {
    if (!probe) return std::nullopt;
    return ShopRead{*probe, std::nullopt};
  }
  std::optional<Json> box_summary() override { return std::nullopt; }
};

Json card_pack(std::int64_t id, const char* title, std::int64_t price_id, std::optional<std::int64_t> limit = {}) {
  Json o = Json::parse(R"({"type":1,"cost":{},"start_t":null,"end_t":null,"duration_min":null,)"
                       R"("prize":{"primary":{"resources":{},"items":{"1001":10},"hero_parts":{},"heroes":[]},)"
                       R"("secondary":null}})");
  o["offer_id"] = id;
  o["title"] = title;
  o["price_id"] = price_id;
  o["limit"] = limit ? Json{{"amount", *limit}, {"type", 2}} : Json(nullptr);
  return o;
}

Json card_probe(std::vector<Json> packs) {
  Json p = Json::parse(R"({"format":"quorvane-offers-probe/v1","payments":{"list":[]},)"
                       R"("offers":{"open":[],"give":[],"static":[]},"catalog":{"prices":[)"
                       R"({"id":11,"amount":4.99,"currency":"USD","native":"$4.99","promoted":false},)"
                       R"({"id":12,"amount":9.99,"currency":"USD","native":"$9.99","promoted":false}],)"
                       R"("prices_usd":[],"current_kind":"List`1"}})");
  p["catalog"]["offers"] = std::move(packs);
  return p;
}

struct CardRig {
  test::TempDir dir;
  test::FakeClock clock{1714521600.0};
  std::shared_ptr<CardShop> shop = std::make_shared<CardShop>();
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<platform::sim::SimCapture> capture = std::make_shared<platform::sim::SimCapture>();
  std::shared_ptr<platform::sim::SimRecognizer> ocr = std::make_shared<platform::sim::SimRecognizer>();
  screen::CaptureProblems problems;
  OffersLive live{{
      .source = shop,
      .clock = &clock,
      .folder = [this] { return std::expected<fs::path, std::string>(dir.path() / "offers"); },
      .log = [](std::string_view) {},
  }};
  std::unique_ptr<CardReader> reader;

  explicit CardRig(std::shared_ptr<platform::TextRecognizer> recognizer = nullptr) {
    desktop->set_processes({{1, {"Raid.exe"}}});
    platform::sim::SimWindow window;
    window.top = {1, 1, true, "UnityWndClass"};
    window.client = {0, 0, 1280, 720};
    desktop->set_windows({window});
    frame = platform::sim::solid_frame(1280, 720, MENU);
    platform::sim::fill_rect(frame, 217, 50, 1280 - 217, 670, CARD_AREA);
    capture->set(1, frame);
    shop->probe = card_probe(
        {card_pack(1, "Элитный набор", 11, 2), card_pack(2, "Набор опыта", 11), card_pack(3, "Сундук рубинов", 12)});
    reader = std::make_unique<CardReader>(screen::ScreenPorts{desktop, capture, recognizer ? recognizer : ocr,
                                                              &problems, [] { return std::uint64_t{1}; }, nullptr},
                                          live, &clock);
  }
  // Words of the card area, given in capture pixels; the engine reads the
  // card area at twice its size. Other words are other pixels: the card
  // area's bottom-right pixel changes with every call.
  void card_words(std::vector<OcrWord> words) {
    for (auto& w : words) {
      w.x = 2 * (w.x - 217);
      w.y = 2 * (w.y - 50);
      w.w *= 2;
      w.h *= 2;
    }
    ocr->set_words(CARD_AREA, std::move(words));
    platform::sim::fill_rect(frame, 1279, 719, 1, 1, 0x100000 + ++shown);
    capture->set(1, frame);
  }
  void paint(std::function<void(platform::CapturedFrame&)> f) {
    frame = platform::sim::solid_frame(1280, 720, MENU);
    platform::sim::fill_rect(frame, 217, 50, 1280 - 217, 670, CARD_AREA);
    f(frame);
    capture->set(1, frame);
  }
  platform::CapturedFrame frame;
  std::uint32_t shown = 0;
};

std::vector<OcrWord> concat(std::vector<std::vector<OcrWord>> parts) {
  std::vector<OcrWord> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(CardRecognition, MatchesCardsByTitleLimitAndDollarPrice) {
  CardRig rig;
  rig.card_words(concat({
      line_words({"Элитный", "набор"}, 300, 120, 30),
      line_words({"Лимит:", "0/2"}, 300, 200),
      line_words({"1", "299,00", "₽"}, 320, 560),
      line_words({"Сундук", "рубинов"}, 700, 120, 30),
      line_words({"$9.99"}, 720, 560),
  }));
  Json a = rig.reader->recognize_offer_cards();
  ASSERT_EQ(a["ok"], true) << a;
  EXPECT_EQ(a["w"], 1280);
  EXPECT_EQ(a["h"], 720);
  ASSERT_EQ(a["cards"].size(), 2u) << a;
  EXPECT_EQ(a["cards"][0]["key"], "c:1");
  EXPECT_EQ(a["cards"][0]["score"], 5);
  EXPECT_EQ(a["cards"][0]["seen_title"], "Элитный набор");
  EXPECT_EQ(a["cards"][1]["key"], "c:3");  // the only candidate at $9.99
  std::vector<std::string> members;
  for (const auto& [k, v] : a["cards"][0].items()) members.push_back(k);
  EXPECT_EQ(members,
            (std::vector<std::string>{"x", "y", "w", "h", "btn", "score", "seen_title", "key", "promo", "cat", "title",
                                      "free", "known", "partial", "ratio", "verdict", "x_base", "band", "step"}));
  // The button as fractions of the client area, to 4 decimals.
  EXPECT_EQ(a["cards"][0]["btn"]["y"], 0.7778);
}

// A stepped offer whose steps carry their own prices is a candidate per
// priced step ("<key>#<step>", with the step's price and number), never as
// itself; an offer whose steps are unpriced stays one candidate. A card at
// a step's dollar price is matched to that step.
TEST(CardRecognition, PricedStepsAreCandidatesOfTheirOwn) {
  const Json probe = test::read_json_file(std::string(QZ_SOURCE_DIR) + "/tests/offers/data/probe_shop.json");
  std::map<std::string, Json> by_key;
  for (const Json& c : card_candidates(probe, "mid", 1714521600)) by_key[c["key"].get<std::string>()] = c;
  EXPECT_FALSE(by_key.contains("p:203"));
  ASSERT_TRUE(by_key.contains("p:203#1") && by_key.contains("p:203#2") && by_key.contains("p:203#3"));
  EXPECT_EQ(by_key["p:203#2"]["step"], 2);
  EXPECT_EQ(by_key["p:203#2"]["price"]["usd"], 4.99);
  EXPECT_EQ(by_key["p:203#3"]["price"]["usd"], 1.99);
  EXPECT_FALSE(by_key["p:203#2"].contains("meta"));
  EXPECT_FALSE(by_key["p:203#1"].contains("i"));
  EXPECT_TRUE(by_key.contains("p:204"));
  EXPECT_FALSE(by_key.contains("p:204#1"));

  CardRig rig;
  rig.shop->probe = probe;
  rig.card_words(line_words({"$1.99"}, 720, 560));
  Json a = rig.reader->recognize_offer_cards();
  ASSERT_EQ(a["ok"], true) << a;
  ASSERT_EQ(a["cards"].size(), 1u) << a;
  EXPECT_EQ(a["cards"][0]["key"], "p:203#3");
  EXPECT_EQ(a["cards"][0]["step"], 3);
}

TEST(CardRecognition, UndecidedAndSharedMatchesAreLeftOut) {
  CardRig rig;
  // Both candidates titled alike: a rouble card cannot tell them apart.
  rig.shop->probe = card_probe({card_pack(1, "Элитный набор", 11), card_pack(2, "Элитный набор", 12)});
  rig.card_words(
      concat({line_words({"Элитный", "набор"}, 300, 120, 30), line_words({"1", "299,00", "₽"}, 320, 560)}));
  EXPECT_TRUE(rig.reader->recognize_offer_cards()["cards"].empty());

  // Two cards that both fit one offer equally: neither is reported.
  rig.shop->probe = card_probe({card_pack(1, "Элитный набор", 11, 2), card_pack(2, "Набор опыта", 12)});
  rig.clock.advance(30s);
  rig.card_words(concat({line_words({"Элитный", "набор"}, 300, 120, 30), line_words({"Лимит:", "0/2"}, 300, 200),
                         line_words({"1", "299,00", "₽"}, 320, 560), line_words({"Элитный", "набор"}, 700, 120, 30),
                         line_words({"Лимит:", "0/2"}, 700, 200), line_words({"2", "299,00", "₽"}, 720, 560),
                         line_words({"Набор", "опыта"}, 1000, 120, 30), line_words({"$9.99"}, 1020, 560)}));
  Json a = rig.reader->recognize_offer_cards();
  ASSERT_EQ(a["cards"].size(), 1u) << a;
  EXPECT_EQ(a["cards"][0]["key"], "c:2");
}

TEST(CardRecognition, TheOpenSectionIsTheClearlyBrighterMenuButton) {
  CardRig rig;
  auto menu_words = [](std::vector<std::string> captions) {
    std::vector<OcrWord> words;
    for (std::size_t i = 0; i < captions.size(); ++i) {
      auto w = line_words({captions[i]}, 40, 100.0f + 60.0f * static_cast<float>(i) - 50.0f);
      words.insert(words.end(), w.begin(), w.end());
    }
    return words;
  };
  struct Case {
    std::vector<std::string> captions;
    std::vector<std::uint32_t> buttons;  // blue channel of each caption's button
    Json section;
  } cases[] = {
      {{"Наборы", "Банк", "Рубины"}, {0xC0, 0x40, 0x40}, "packs"},
      {{"Наборы", "Банк", "Рубины"}, {0x40, 0x40, 0x40}, nullptr},
      {{"Наборы", "Банк"}, {0x40, 0x4C}, nullptr},  // not 1.2 times the second
      {{"Наборы"}, {0xC0}, nullptr},                // one caption alone
      {{"Наборы", "packs", "Банк"}, {0x40, 0xC0, 0x40}, "packs"},
      {{"Ограниченные", "Ежедневные", "Bank"}, {0x40, 0x40, 0xC0}, "bank"},
  };
  for (const auto& c : cases) {
    rig.ocr->set_words(MENU, menu_words(c.captions));
    rig.paint([&](platform::CapturedFrame& f) {
      for (std::size_t i = 0; i < c.buttons.size(); ++i)
        platform::sim::fill_rect(f, 20, 80 + 60 * static_cast<std::int32_t>(i), 190, 50, c.buttons[i]);
    });
    rig.clock.advance(2s);
    EXPECT_EQ(rig.reader->recognize_offer_cards()["section"], c.section) << c.captions[0];
  }
}

// A menu of buttons (bands of sharp edges) is read one button at a time,
// the brightest first, until two captions settle the section whatever the
// buttons left say. Each button's crop is told apart by a mark at its
// top-left pixel, as dark as the menu's ground.
TEST(CardRecognition, TheMenuIsReadButtonByButtonUntilTheSectionIsSettled) {
  const std::vector<std::string> captions = {"Наборы", "Банк", "Рубины", "Ежедневные"};
  struct Case {
    const char* label;
    std::vector<std::uint32_t> greys;  // each button's grey
    Json section;
    std::size_t reads;
  } cases[] = {
      {"one clearly brightest", {0x40, 0x40, 0xC0, 0x40}, "gems", 2},
      {"two alike", {0xC0, 0x40, 0xC0, 0x40}, nullptr, 2},
      // 1.23 times the second: the mean of all the others decides.
      {"brightest not 1.3 times the second", {0x40, 0x9C, 0xC0, 0x40}, "gems", 4},
  };
  for (const auto& c : cases) {
    CardRig rig;
    // Buttons 50 rows high from row 30 of the menu (row 80 of the frame),
    // every 80 rows; each read with 6 rows around it.
    rig.paint([&](platform::CapturedFrame& f) {
      for (std::int32_t i = 0; i < 4; ++i) {
        platform::sim::fill_rect(f, 20, 80 + 80 * i, 190, 50, c.greys[static_cast<std::size_t>(i)] * 0x010101);
        platform::sim::fill_rect(f, 0, 74 + 80 * i, 1, 1, MENU + 1 + static_cast<std::uint32_t>(i));
      }
    });
    for (std::uint32_t i = 0; i < 4; ++i) rig.ocr->set_words(MENU + 1 + i, line_words({captions[i]}, 40, 21));
    EXPECT_EQ(rig.reader->recognize_offer_cards()["section"], c.section) << c.label;
    std::size_t buttons = 0;
    for (auto [w, h] : rig.ocr->sizes()) buttons += h == 62;
    EXPECT_EQ(buttons, c.reads) << c.label;
  }
}

TEST(CardRecognition, Gates) {
  CardRig rig;
  fs::create_directories(rig.dir.path() / "offers");
  test::write_file(rig.dir.path() / "offers" / "settings.json", R"({"cards":false})");
  EXPECT_EQ(core::write_compact(rig.reader->recognize_offer_cards()), R"({"ok":false,"reason":"off"})");
  EXPECT_EQ(rig.capture->calls(), 0);
  fs::remove(rig.dir.path() / "offers" / "settings.json");

  rig.capture->set(1, std::unexpected(std::string("gone")));
  EXPECT_EQ(rig.reader->recognize_offer_cards()["reason"], "no_frame");

  rig.shop->probe.reset();
  rig.clock.advance(30s);
  EXPECT_EQ(rig.reader->recognize_offer_cards()["reason"], "no_data");

  rig.desktop->set_windows({});
  EXPECT_EQ(rig.reader->recognize_offer_cards()["reason"], "no_game");
}

// A recogniser that holds the recognition until the test lets it go.
class HeldRecognizer final : public platform::TextRecognizer {
 public:
  std::promise<void> started;
  std::shared_future<void> release;
  int calls = 0;
  std::expected<std::vector<OcrWord>, std::string> recognize(const platform::CapturedFrame&) override {
    if (calls++ == 0) {
      started.set_value();
      release.wait();
    }
    return std::vector<OcrWord>{};
  }
  int max_image_dimension() const override { return 2600; }
};

TEST(CardRecognition, AnswersAreReusedAndNoCallWaitsForARunningOne) {
  auto held = std::make_shared<HeldRecognizer>();
  std::promise<void> go;
  held->release = go.get_future().share();
  CardRig rig(held);
  auto first = std::async(std::launch::async, [&] { return rig.reader->offers_cards_task(); });
  held->started.get_future().wait();
  // Before any answer: busy.
  EXPECT_EQ(core::write_compact(rig.reader->offers_cards_task()), R"({"ok":false,"reason":"busy"})");
  go.set_value();
  Json answer = first.get();
  EXPECT_EQ(answer["ok"], true);
  const int after_first = held->calls;

  // 0.5 s later: the same answer, no new capture.
  rig.clock.advance(500ms);
  EXPECT_EQ(rig.reader->offers_cards_task(), answer);
  EXPECT_EQ(held->calls, after_first);
  // 1.2 s after the answer: a new recognition, which reads what changed.
  rig.clock.advance(700ms);
  rig.card_words({});
  rig.reader->offers_cards_task();
  EXPECT_GT(held->calls, after_first);
}

// A region that shows the same pixels as at the last look is not read
// again: the menu stays while the cards change, and a shop left open costs
// no recognition at all. A recognition that failed is tried again.
TEST(CardRecognition, RegionsUnchangedSinceTheLastLookAreNotReadAgain) {
  CardRig rig;
  rig.card_words(concat({line_words({"Сундук", "рубинов"}, 700, 120, 30), line_words({"$9.99"}, 720, 560)}));
  rig.ocr->set_words(MENU, line_words({"Наборы"}, 40, 100));
  const Json first = rig.reader->recognize_offer_cards();
  ASSERT_EQ(first["cards"].size(), 1u) << first;
  const auto reads = [&] { return rig.ocr->sizes().size(); };
  EXPECT_EQ(reads(), 2u);  // the card area and the menu

  EXPECT_EQ(rig.reader->recognize_offer_cards(), first);
  EXPECT_EQ(reads(), 2u);

  // New cards on screen: the card area alone is read.
  rig.card_words(concat({line_words({"Элитный", "набор"}, 300, 120, 30), line_words({"Лимит:", "0/2"}, 300, 200),
                         line_words({"1", "299,00", "₽"}, 320, 560)}));
  const Json second = rig.reader->recognize_offer_cards();
  EXPECT_EQ(reads(), 3u);
  ASSERT_EQ(second["cards"].size(), 1u) << second;
  EXPECT_EQ(second["cards"][0]["key"], "c:1");

  // The words are kept, the matching is not: the offers of the next look count.
  rig.shop->probe = card_probe({card_pack(7, "Элитный набор", 11, 2)});
  rig.clock.advance(30s);
  const Json third = rig.reader->recognize_offer_cards();
  EXPECT_EQ(reads(), 3u);
  ASSERT_EQ(third["cards"].size(), 1u) << third;
  EXPECT_EQ(third["cards"][0]["key"], "c:7");

  // Another section opened: the menu alone is read.
  rig.paint([](platform::CapturedFrame& f) { platform::sim::fill_rect(f, 20, 80, 190, 50, 0xC0); });
  rig.card_words(concat({line_words({"Элитный", "набор"}, 300, 120, 30), line_words({"Лимит:", "0/2"}, 300, 200),
                         line_words({"1", "299,00", "₽"}, 320, 560)}));
  rig.reader->recognize_offer_cards();
  EXPECT_EQ(reads(), 5u);  // the new card area pixel, and the menu

  // A failed recognition answers no words and is not kept.
  rig.ocr->set_error("engine broke");
  rig.card_words({});
  EXPECT_TRUE(rig.reader->recognize_offer_cards()["cards"].empty());
  rig.ocr->set_error(std::nullopt);
  const std::size_t before = reads();
  rig.reader->recognize_offer_cards();
  EXPECT_EQ(reads(), before + 1);  // the card area again; the menu was read before the failure
}

}  // namespace
}  // namespace qz::app::offers

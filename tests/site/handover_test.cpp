// The hand-overs into the site page: the box document (gzip, Base64, parts),
// the box scripts and their once-per-load mark, the drops document with its
// falling limits, the PC id, the merge script, and the opener.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/digest.h"
#include "core/store.h"
#include "src/site/box_handover.h"
#include "src/site/drops_handover.h"
#include "src/site/opener.h"
#include "tests/site/page_scripts.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace qz::app::site {
namespace {

using core::Json;
using test::PageRun;
using test::run_in_page;

std::string gunzip(std::string_view data) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 16 + 15), Z_OK);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int r = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_EQ(r, Z_STREAM_END);
  return out;
}

std::string unbase64(std::string_view text) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) break;
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

Json account(int heroes) {
  Json doc = {{"format", "quorvane-account/v2"},
              {"account", {{"id_hash", std::string(64, 'a')}, {"name", "Тест \"q\""}}}};
  doc["heroes"] = Json::array();
  for (int i = 0; i < heroes; ++i) doc["heroes"].push_back({{"id", i}, {"name", "hero " + std::to_string(i * 7919)}});
  doc["artifacts"] = Json::array({1, 2, 3});
  return doc;
}

TEST(BoxDocument, GzipBase64AndPartsCarryTheDocumentExactly) {
  // Base64 by RFC 4648's own examples.
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{{"", ""},
                                                                         {"f", "Zg=="},
                                                                         {"fo", "Zm8="},
                                                                         {"foo", "Zm9v"},
                                                                         {"foob", "Zm9vYg=="},
                                                                         {"fooba", "Zm9vYmE="},
                                                                         {"foobar", "Zm9vYmFy"},
                                                                         {std::string("\xff\x00\xfe", 3), "/wD+"}})
    EXPECT_EQ(base64(in), out);

  auto gz = gzip_bytes("hello hello hello");
  ASSERT_TRUE(gz);
  EXPECT_EQ(gz->substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
  EXPECT_EQ(gunzip(*gz), "hello hello hello");

  const Json doc = account(2000);
  auto text = box_document_text(doc, 1714000000000);
  ASSERT_TRUE(text);
  auto box = core::parse_json(*text);
  ASSERT_TRUE(box);
  EXPECT_EQ(core::write_compact(*box), *text) << "compact, no blanks";
  std::vector<std::string> keys;
  for (auto& [k, v] : box->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "t", "src", "n", "a", "z"}));
  EXPECT_EQ((*box)["v"], 1);
  EXPECT_EQ((*box)["t"], 1714000000000ull);
  EXPECT_EQ((*box)["src"], "zeveru");
  EXPECT_EQ((*box)["n"], 2000);
  EXPECT_EQ((*box)["a"], 3);
  std::string joined;
  const auto& z = (*box)["z"];
  ASSERT_GT(z.size(), 2u);
  for (std::size_t i = 0; i < z.size(); ++i) {
    const auto& part = z[i].get_ref<const std::string&>();
    if (i + 1 < z.size())
      EXPECT_EQ(part.size(), BOX_PART_CHARS);
    else
      EXPECT_LE(part.size(), BOX_PART_CHARS);
    joined += part;
  }
  EXPECT_EQ(joined.size() % 4, 0u);
  EXPECT_EQ(gunzip(unbase64(joined)), core::write_compact(doc));

  // Counts of what is not an array, or not there.
  for (const Json& odd : {Json(nullptr), Json::array(), Json{{"heroes", {{"a", 1}}}}, Json{{"artifacts", "x"}}}) {
    auto t = box_document_text(odd, 1);
    ASSERT_TRUE(t);
    auto b = core::parse_json(*t);
    EXPECT_EQ((*b)["n"], 0) << odd;
    EXPECT_EQ((*b)["a"], 0) << odd;
  }
}

TEST(BoxScripts, PiecesAtTheLimitAndThePageStoresTheDocumentOnce) {
  const std::string host = "127.0.0.1:8443";
  // Pieces: exactly the limit is one chunk script, one byte more is two.
  for (auto [size, chunks] : std::vector<std::pair<std::size_t, std::size_t>>{
           {BOX_PIECE_BYTES, 1}, {BOX_PIECE_BYTES + 1, 2}, {3 * BOX_PIECE_BYTES + 5, 4}, {10, 1}}) {
    auto scripts = box_scripts(std::string(size, 'x'), 7, host);
    EXPECT_EQ(scripts.size(), chunks + 2) << size;
  }
  auto text = box_document_text(account(3000), 1714000000000);
  ASSERT_TRUE(text);
  auto scripts = box_scripts(*text, 1714000000000, host);

  // A fresh page stores the text exactly and fires once.
  PageRun page;
  auto got = run_in_page(page, scripts);
  ASSERT_FALSE(got.contains("error")) << got;
  EXPECT_EQ(got["store"]["qv:box"], *text);
  EXPECT_EQ(got["events"], Json::array({"qv:box-updated"}));

  // The same document again: kept, no event.
  page.storage["qv:box"] = *text;
  got = run_in_page(page, scripts);
  EXPECT_EQ(got["store"]["qv:box"], *text);
  EXPECT_EQ(got["events"], Json::array());

  // A damaged stored value counts as none; a storage that throws keeps the old value and fires nothing.
  page.storage["qv:box"] = "{damaged";
  got = run_in_page(page, scripts);
  EXPECT_EQ(got["store"]["qv:box"], *text);
  page.storage_throws = true;
  got = run_in_page(page, scripts);
  EXPECT_EQ(got["store"]["qv:box"], "{damaged");
  EXPECT_EQ(got["events"], Json::array());

  // Another host, another port, or plain http: nothing at all.
  for (auto [protocol, h] : std::vector<std::pair<std::string, std::string>>{
           {"https:", "127.0.0.1:8444"}, {"https:", "127.0.0.1"}, {"http:", host}, {"https:", "evil.example"}}) {
    PageRun other;
    other.protocol = protocol;
    other.host = h;
    other.check = "window.__qvBox === undefined";
    got = run_in_page(other, scripts);
    EXPECT_EQ(got["store"], Json::object()) << protocol << h;
    EXPECT_EQ(got["result"], true) << protocol << h;
  }

  // Two transfers interleaved: the later opening drops the earlier one.
  auto later_text = box_document_text(account(10), 1714000000001);
  auto later = box_scripts(*later_text, 1714000000001, host);
  std::vector<std::string> mixed = {scripts[0], later[0], scripts[1]};
  mixed.insert(mixed.end(), later.begin() + 1, later.end());
  mixed.insert(mixed.end(), scripts.begin() + 2, scripts.end());
  got = run_in_page(PageRun{}, mixed);
  EXPECT_EQ(got["store"]["qv:box"], *later_text);
  EXPECT_EQ(got["events"], Json::array({"qv:box-updated"}));
}

struct FakeView {
  bool exists = true;
  int refuse_at = -1;  // index of the script refused
  std::vector<std::string> scripts;
  std::vector<std::uint64_t> sent;
  std::optional<Json> doc;
  std::uint64_t t = 0;
  std::atomic<bool> lock_held{false};
  bool evaluated_under_lock = false;

  BoxHandOverDeps deps() {
    BoxHandOverDeps d;
    d.view_exists = [this] { return exists; };
    d.with_stored_box = [this](const std::function<void(const Json*, std::uint64_t)>& use) {
      lock_held = true;
      use(doc ? &*doc : nullptr, t);
      lock_held = false;
    };
    d.evaluate = [this](const std::string& s) {
      if (lock_held) evaluated_under_lock = true;
      if (static_cast<int>(scripts.size()) == refuse_at) return false;
      scripts.push_back(s);
      return true;
    };
    d.box_sent = [this](std::uint64_t t) { sent.push_back(t); };
    d.authority = "127.0.0.1:8443";
    return d;
  }
};

TEST(BoxHandOver, OncePerStoredDocumentAndPageLoad) {
  PushMark mark;
  FakeView view;
  // No view, or no document: nothing, mark unchanged.
  view.exists = false;
  view.doc = account(5);
  view.t = 42;
  send_box(view.deps(), mark);
  EXPECT_EQ(mark.get(), 0u);
  view.exists = true;
  view.doc.reset();
  send_box(view.deps(), mark);
  EXPECT_TRUE(view.scripts.empty());

  view.doc = account(5);
  send_box(view.deps(), mark);
  EXPECT_EQ(view.scripts.size(), 3u);
  EXPECT_EQ(view.sent, (std::vector<std::uint64_t>{42}));
  EXPECT_EQ(mark.get(), 42u);
  EXPECT_FALSE(view.evaluated_under_lock);

  // The same document again before a page load: nothing, no event.
  send_box(view.deps(), mark);
  EXPECT_EQ(view.scripts.size(), 3u);
  EXPECT_EQ(view.sent.size(), 1u);

  // A finished page load resets the mark: sent again.
  mark.reset();
  send_box(view.deps(), mark);
  EXPECT_EQ(view.scripts.size(), 6u);
  EXPECT_EQ(view.sent.size(), 2u);

  // The view refuses the second of five scripts: the mark falls to 0 and no event.
  FakeView big;
  big.doc = account(60000);
  big.t = 43;
  big.refuse_at = 1;
  PushMark mark2;
  send_box(big.deps(), mark2);
  EXPECT_EQ(big.scripts.size(), 1u);
  EXPECT_TRUE(big.sent.empty());
  EXPECT_EQ(mark2.get(), 0u);
}

// The scripts of each hand-over, byte for byte, over a run of stored
// documents: the same document again under a new time and after a page
// load, a large one in several pieces, documents of odd shapes, and one
// coming back after others.
TEST(BoxHandOver, TheScriptsAreTheSameBytesForTheSameDocument) {
  Json odd = Json::parse(R"({"account":{"name":"Игрок \"q\" \\ \u0001 €𝄞"},"heroes":{"a":1},"artifacts":[1.5,-0.0]})");
  const Json docs[] = {account(5), account(60000), Json(nullptr), odd, Json::array()};
  const struct {
    int doc;
    std::uint64_t t;
    const char* scripts;  // count and SHA-256 of the scripts joined by line ends
  } steps[] = {
      {0, 1714000000001, "3 d5029837d52d320267714440dc7f73ccc2b07554c9192c9796d05558c359da5a"},
      {0, 1714000000002, "3 c4a79fc38b357f25931deb38272bb699ef44282b611c2ac8ecb9f1d8ac29fd5d"},
      {0, 1714000000002, "3 c4a79fc38b357f25931deb38272bb699ef44282b611c2ac8ecb9f1d8ac29fd5d"},
      {1, 1714000000003, "5 419c4a610a74bfa6370d38545c635463494d1a571f480622119e71cdc4d927be"},
      {1, 1714000000004, "5 922f479f227c4c2b86f6c5695002003a5200bd5237fb532122e8e5bf35e1b4db"},
      {2, 1714000000005, "3 81a6553687ebcf1b138fe0c872e6ad8af3e9e52abced754079f60710272c043d"},
      {3, 1714000000006, "3 706703398c1fb88fdae468a18d3a3fa7db04a9994be88b1b5f073fe11383259c"},
      {0, 1714000000007, "3 af73c0f2f9fb213dec5bdcd340d7416f25217898607102cf41122fd74d56348e"},
      {4, 1714000000008, "3 d14e87856aeb6128b6be2c605112009f3429bd5f192b62e555ff4909e8efdf0e"},
      {1, 1714000000009, "5 2d670ff9b004aa216fa9d42b6fe79b6ca780760f9618c7ca673f55956d764f4e"},
  };
  // Made afresh each time, and with the parts kept from one hand-over to the next.
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "parts kept" : "parts made afresh");
    BoxPayloads payloads;
    PushMark mark;
    FakeView view;
    for (const auto& step : steps) {
      SCOPED_TRACE(std::to_string(step.doc) + " at " + std::to_string(step.t));
      view.doc = docs[step.doc];
      view.t = step.t;
      view.scripts.clear();
      mark.reset();  // a page load between hand-overs
      BoxHandOverDeps deps = view.deps();
      if (kept) deps.payloads = &payloads;
      send_box(deps, mark);
      std::string joined;
      for (const auto& script : view.scripts) joined += script + "\n";
      EXPECT_EQ(std::to_string(view.scripts.size()) + " " + core::sha256_hex(joined), step.scripts);
    }
  }
  // A stored time names one stored document: handed over again under the
  // same time, the kept box goes as it is, without the document being
  // written again (here, changed behind the store's back, it is not seen);
  // without kept parts it is written and compressed again.
  for (bool kept : {false, true}) {
    BoxPayloads kept_parts;
    PushMark mark;
    FakeView view;
    view.doc = account(5);
    view.t = 77;
    BoxHandOverDeps deps = view.deps();
    if (kept) deps.payloads = &kept_parts;
    send_box(deps, mark);
    const auto first = view.scripts;
    (*view.doc)["artifacts"] = Json::array({9});
    view.scripts.clear();
    mark.reset();
    send_box(deps, mark);
    EXPECT_EQ(view.scripts == first, kept);
    EXPECT_EQ(view.sent, (std::vector<std::uint64_t>{77, 77}));
  }

  // The parts are kept for the same text only: the same text again gives
  // them back without making them, another text makes new ones.
  BoxPayloads payloads;
  const std::string a = core::write_compact(account(5)), b = core::write_compact(account(6));
  auto first = payloads.parts_of(a);
  ASSERT_TRUE(first);
  EXPECT_EQ(**first, *box_parts_text(a));
  EXPECT_EQ(*payloads.parts_of(a), *first);
  auto other = payloads.parts_of(b);
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *first);
  EXPECT_EQ(**other, *box_parts_text(b));
  EXPECT_EQ(*payloads.parts_of(b), *other);
}

// A stand-in for the drops view's compact summary whose size follows the limits.
Json fake_summary(const drops::Store& store, std::size_t weeks, std::size_t months, std::size_t recent) {
  return Json{{"weeks", std::string(weeks * 1000, 'w')},
              {"months", std::string(months * 100, 'm')},
              {"recent", std::min(recent, store.events.size())},
              {"last_t", 5}};
}

drops::Store store_with(std::vector<std::uint64_t> times) {
  drops::Store s;
  for (auto t : times) {
    drops::Event e;
    e.t = t;
    s.events.push_back(std::move(e));
  }
  return s;
}

TEST(DropsDocument, LimitsFallUntilTheTextFits) {
  std::vector<std::pair<std::string, drops::Store>> one = {{"00000000000000aa", store_with({5, 9})}};
  auto small = drops_document(one, "0a1b2c3d", fake_summary);
  EXPECT_EQ(small.builds, 1);
  auto doc = core::parse_json(small.text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(core::write_compact(*doc), small.text);
  std::vector<std::string> keys;
  for (auto& [k, v] : doc->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "src", "pc", "t", "accounts"}));
  EXPECT_EQ((*doc)["t"], 9);
  EXPECT_FALSE((*doc)["accounts"]["0a1b2c3d.00000000000000aa"].contains("last_t"));

  // Each account costs weeks*1000 + months*100 characters: three accounts
  // fit 61440 only once weeks*1000+months*100 is about 20000 or less.
  std::vector<std::pair<std::string, drops::Store>> three = {{"00000000000000aa", store_with({5})},
                                                             {"00000000000000bb", store_with({7})},
                                                             {"00000000000000cc", store_with({6})}};
  auto fit = drops_document(three, "pc", fake_summary);
  EXPECT_LE(fit.text.size(), DROPS_DOC_MAX_CHARS);
  EXPECT_EQ(fit.limits, (DropsLimits{0, 18, 13}));
  EXPECT_EQ(fit.builds, 5);

  // Summaries that never fit: the limits walk all the way down and the last build is used.
  auto huge = [](const drops::Store&, std::size_t, std::size_t months, std::size_t) {
    return Json{{"x", std::string(70000 + months, 'x')}};
  };
  auto last = drops_document(three, "pc", huge);
  EXPECT_EQ(last.limits, (DropsLimits{0, 1, 1}));
  EXPECT_EQ(last.builds, 25);
}

TEST(DropsDocument, PcIdIsReadKeptOrMadeAgain) {
  for (auto [text, id] : std::vector<std::pair<std::string, std::optional<std::string>>>{{"0A1b2C3d\n", "0A1b2C3d"},
                                                                                         {"  deadbeef  ", "deadbeef"},
                                                                                         {"0a1b2c3d9", std::nullopt},
                                                                                         {"0a1b2c3g", std::nullopt},
                                                                                         {"", std::nullopt},
                                                                                         {"0a1b 2c3", std::nullopt}})
    EXPECT_EQ(valid_pc_id(text), id) << text;

  test::TempDir dir;
  auto folder = dir.path() / "drops";
  EXPECT_EQ(pc_id(std::nullopt, [] { return 1u; }), "pc");
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(pc_id(folder, [] { return 0xABu; }), "000000ab");
  EXPECT_EQ(*core::read_file(folder / "pc.id", 100), "000000ab");
  EXPECT_EQ(pc_id(folder, [] { return 7u; }), "000000ab") << "kept once made";
  ASSERT_TRUE(core::write_file_atomic(folder / "pc.id", std::string_view("0a1b2c3g")));
  EXPECT_EQ(pc_id(folder, [] { return 0xfedcba98u; }), "fedcba98");
}

TEST(DropsHandOver, NothingWithoutEventsAndNoIdMade) {
  test::TempDir dir;
  std::vector<std::string> scripts;
  DropsHandOverDeps deps;
  deps.view_exists = [] { return true; };
  deps.stores = [] { return std::vector<std::pair<std::string, drops::Store>>{{"00000000000000aa", drops::Store{}}}; };
  deps.folder = [&] { return std::optional(dir.path()); };
  deps.random32 = [] { return 1u; };
  deps.summary = fake_summary;
  deps.evaluate = [&](const std::string& s) {
    scripts.push_back(s);
    return true;
  };
  deps.authority = "127.0.0.1:8443";
  inject_drops(deps);
  EXPECT_TRUE(scripts.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pc.id"));

  deps.stores = [] {
    return std::vector<std::pair<std::string, drops::Store>>{{"00000000000000aa", drops::Store{}},
                                                             {"00000000000000bb", store_with({3})}};
  };
  inject_drops(deps);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].find("00000000000000aa"), std::string::npos) << "a store without events is not handed over";
  EXPECT_NE(scripts[0].find("00000001.00000000000000bb"), std::string::npos);
}

TEST(DropsScript, MergesBesideOtherPcsAndKeepsUnderTheSizeLimit) {
  const std::string host = "127.0.0.1:8443";
  auto doc = [](const std::string& pc, std::uint64_t t, Json accounts) {
    return core::write_compact(Json{{"v", 2}, {"src", "zeveru"}, {"pc", pc}, {"t", t}, {"accounts", accounts}});
  };
  const std::string mine = doc("aaaaaaaa", 100, {{"aaaaaaaa.k1", {{"n", 1}}}});

  // Another PC's entries stay, this PC's old ones are replaced whole, keys
  // without a "." (or starting with one) are dropped.
  PageRun page;
  page.storage["qv:drops"] = core::write_compact(
      Json{{"v", 2},
           {"pcs", {{"bbbbbbbb", 50}, {"aaaaaaaa", 10}}},
           {"accounts", {{"bbbbbbbb.k9", {{"n", 9}}}, {"aaaaaaaa.gone", {{"n", 0}}}, {"nodot", 1}, {".x", 2}}}});
  auto got = run_in_page(page, {drops_script(mine, host)});
  ASSERT_FALSE(got.contains("error")) << got;
  auto stored = core::parse_json(got["store"]["qv:drops"].get<std::string>());
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["accounts"], (Json{{"bbbbbbbb.k9", {{"n", 9}}}, {"aaaaaaaa.k1", {{"n", 1}}}}));
  EXPECT_EQ((*stored)["pcs"], (Json{{"bbbbbbbb", 50}, {"aaaaaaaa", 100}}));
  EXPECT_EQ((*stored)["t"], 100);
  EXPECT_EQ(got["events"], Json::array({"qv:drops-updated", "document:acc:changed"}));

  // The same document again: nothing written, no events.
  page.storage["qv:drops"] = got["store"]["qv:drops"].get<std::string>();
  got = run_in_page(page, {drops_script(mine, host)});
  EXPECT_EQ(got["events"], Json::array());

  // A stored version 1 is ignored and overwritten with this PC alone.
  page.storage["qv:drops"] = core::write_compact(Json{{"v", 1}, {"accounts", {{"cccccccc.k", 1}}}});
  got = run_in_page(page, {drops_script(mine, host)});
  stored = core::parse_json(got["store"]["qv:drops"].get<std::string>());
  EXPECT_EQ((*stored)["accounts"], (Json{{"aaaaaaaa.k1", {{"n", 1}}}}));

  // Over 124000 characters: the oldest other PC goes first (on equal times
  // the first listed), never this PC.
  const std::string big(50000, 'x');
  page.storage["qv:drops"] = core::write_compact(Json{{"v", 2},
                                                      {"pcs", {{"c1", 5}, {"c2", 5}, {"c3", 9}}},
                                                      {"accounts", {{"c1.k", big}, {"c2.k", big}, {"c3.k", big}}}});
  got = run_in_page(page, {drops_script(mine, host)});
  stored = core::parse_json(got["store"]["qv:drops"].get<std::string>());
  EXPECT_EQ((*stored)["pcs"], (Json{{"c2", 5}, {"c3", 9}, {"aaaaaaaa", 100}}))
      << "c1 and c2 tie: c1 goes, then it fits";
  const std::string alone = doc("aaaaaaaa", 100, {{"aaaaaaaa.k1", std::string(130000, 'y')}});
  got = run_in_page(page, {drops_script(alone, host)});
  stored = core::parse_json(got["store"]["qv:drops"].get<std::string>());
  EXPECT_EQ((*stored)["pcs"], (Json{{"aaaaaaaa", 100}})) << "this PC stays even when alone too large";

  // Another host or plain http: nothing.
  PageRun other;
  other.host = "127.0.0.1:9999";
  got = run_in_page(other, {drops_script(mine, host)});
  EXPECT_EQ(got["store"], Json::object());
}

TEST(Opener, ArgumentListAtMostOnceASecond) {
  test::FakeClock clock;
  std::vector<std::vector<std::string>> spawned;
  Opener opener("opener-x", clock, [&](const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    spawned.push_back(all);
    return std::expected<void, std::string>();
  });
  EXPECT_TRUE(opener.open("https://a.example/x?q=1;rm$(id)&a='b'"));
  EXPECT_FALSE(opener.open("https://b.example/"));
  clock.advance(std::chrono::milliseconds(999));
  EXPECT_FALSE(opener.open("https://b.example/"));
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(opener.open("http://c.example/"));
  clock.advance(std::chrono::seconds(5));
  EXPECT_FALSE(opener.open("file:///etc/passwd"));
  EXPECT_FALSE(opener.open("-help"));
  ASSERT_EQ(spawned.size(), 2u);
  EXPECT_EQ(spawned[0], (std::vector<std::string>{"opener-x", "https://a.example/x?q=1;rm$(id)&a='b'"}));

  // The real start: one argument, no shell between.
  test::TempDir dir;
  auto script = dir.path() / "record.sh";
  auto out = dir.path() / "args";
  {
    std::ofstream f(script);
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << out.string() << "'; done\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::string url = "https://a.example/$(touch " + (dir.path() / "pwned").string() + ")?a='b'&c=\"d\"";
  ASSERT_TRUE(spawn_detached(script.string(), {url}));
  // The child runs on its own; its record is waited for, not slept on.
  for (int i = 0; i < 2000 && !(std::filesystem::exists(out) && std::filesystem::file_size(out) > 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(*core::read_file(out, 4096), url + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
  EXPECT_FALSE(spawn_detached((dir.path() / "missing").string(), {url}));
}

}  // namespace
}  // namespace qz::app::site

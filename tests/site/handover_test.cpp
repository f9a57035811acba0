// The hand-overs into the site page: the box document (gzip, Base64, parts),
// the box scripts and their once-per-load mark, the drops document with its
// falling limits, the PC id, the merge script, and the opener.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/store.h"
#include "src/live/box_store.h"
#include "src/live/commands.h"
#include "src/site/box_handover.h"
#include "src/site/drops_handover.h"
#include "src/site/opener.h"
#include "src/site/site_state.h"
#include "tests/site/page_scripts.h"
#include "tests/support/bridge.h"
#include "tests/support/fake_clock.h"
#include "tests/support/require_tools.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace qz::app::site {
namespace {

using core::Json;
using test::PageRun;
using test::run_in_page;

// zlib's inflate over `data`: with `window_bits` 16 + 15 a gzip member
// (header and trailer checked by zlib), with -15 a raw DEFLATE stream; also
// how many input bytes the stream took.
struct Inflated {
  std::string out;
  std::size_t used = 0;
  bool ended = false;
};
Inflated inflate_with(std::string_view data, int window_bits) {
  Inflated r;
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, window_bits), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  char buf[1 << 16];
  int code = Z_OK;
  while (code == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    code = inflate(&z, Z_NO_FLUSH);
    r.out.append(buf, sizeof buf - z.avail_out);
  }
  r.ended = code == Z_STREAM_END;
  r.used = data.size() - z.avail_in;
  inflateEnd(&z);
  return r;
}

std::string gunzip(std::string_view data) {
  auto r = inflate_with(data, 16 + 15);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.used, data.size()) << "one gzip member and nothing after it";
  return r.out;
}

// zlib at level 6 (its default memory level and strategy), for the size of a
// level-6 compression.
std::size_t zlib_level6_size(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                      static_cast<uLong>(data.size()), 6),
            Z_OK);
  return size;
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

// What the page's gzip reader relies on, over texts of every kind: the ten
// header bytes, one DEFLATE stream that ends where the trailer begins, the
// CRC-32 and length of the text in the trailer, and DEFLATE of level 6's
// strength. zlib and the gzip program restore the exact text.
TEST(BoxDocument, TheGzipMemberIsReadBackExactlyByAnyGzipReader) {
  std::string noise(300000, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  const struct {
    const char* name;
    std::string text;
    bool compressible;
  } cases[] = {
      {"empty", "", false},
      {"one byte", "{", false},
      {"odd characters",
       core::write_compact(Json::parse(R"({"name":"Игрок \"q\" \\ \u0001 €𝄞","n":[1.5,-0.0,1e300]})")), false},
      {"a large account", core::write_compact(account(60000)), true},
      {"bytes that do not compress", noise, false},
  };
  const std::string header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  const bool have_gzip = test::have_program("gzip");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gz = gzip_bytes(c.text);
    ASSERT_TRUE(gz);
    ASSERT_GE(gz->size(), 18u);
    EXPECT_EQ(gz->substr(0, 10), header);
    // The trailer: CRC-32 and length, little-endian.
    auto le32 = [&](std::size_t at) {
      std::uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>((*gz)[at + static_cast<std::size_t>(i)]);
      return v;
    };
    const auto crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(c.text.data()), static_cast<uInt>(c.text.size())));
    EXPECT_EQ(le32(gz->size() - 8), crc);
    EXPECT_EQ(le32(gz->size() - 4), static_cast<std::uint32_t>(c.text.size()));
    // The raw stream between them is read whole and ends exactly there.
    auto raw = inflate_with(std::string_view(*gz).substr(10, gz->size() - 18), -15);
    EXPECT_TRUE(raw.ended);
    EXPECT_EQ(raw.used, gz->size() - 18);
    EXPECT_TRUE(raw.out == c.text);
    // As a gzip member: zlib, and the gzip program.
    EXPECT_TRUE(gunzip(*gz) == c.text);
    if (have_gzip) {
      auto run = test::run_process({"gzip", "-dc"}, *gz);
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_TRUE(run.out == c.text);
    }
    // Compressed as level 6 compresses: no larger than zlib's level 6 (a
    // faster level, or stored blocks, would be larger).
    if (c.compressible) {
      EXPECT_LE(gz->size() - 18, zlib_level6_size(c.text));
    }
  }
  if (!have_gzip) QZ_CANNOT_RUN("gzip is not installed");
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
  std::uint64_t generation = 0;
  std::atomic<bool> lock_held{false};
  bool evaluated_under_lock = false;

  BoxHandOverDeps deps() {
    BoxHandOverDeps d;
    d.view_exists = [this] { return exists; };
    d.with_stored_box = [this](const std::function<void(const StoredDocument&)>& use) {
      lock_held = true;
      use(StoredDocument{.doc = doc ? &*doc : nullptr, .t = t, .generation = generation, .compact = nullptr});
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

// The box text a page receives, read back from the chunk scripts.
std::string box_text_of(const std::vector<std::string>& scripts) {
  std::string text;
  for (std::size_t i = 1; i + 1 < scripts.size(); ++i) {
    const std::string& s = scripts[i];
    const std::size_t from = s.find("b.parts.push(") + 13, to = s.rfind(");})();");
    auto piece = core::parse_json(s.substr(from, to - from));
    EXPECT_TRUE(piece && piece->is_string()) << s.substr(0, 200);
    if (piece && piece->is_string()) text += piece->get<std::string>();
  }
  return text;
}

// The compact text a box document carries in "z".
std::string carried_text(const std::string& box) {
  auto doc = core::parse_json(box);
  EXPECT_TRUE(doc && doc->is_object());
  if (!doc || !doc->is_object()) return {};
  std::string joined;
  for (const auto& part : (*doc)["z"]) joined += part.get_ref<const std::string&>();
  return gunzip(unbase64(joined));
}

// Over a run of stored documents (the same document again under a new time
// and after a page load, a large one in several pieces, documents of odd
// shapes, one coming back after others), the hand-over with the parts and
// box kept from the last one sends the same scripts as one that makes them
// afresh, and each box carries its document's exact compact text.
TEST(BoxHandOver, KeptPartsAndBoxesSendWhatAFreshHandOverSends) {
  Json odd = Json::parse(R"({"account":{"name":"Игрок \"q\" \\ \u0001 €𝄞"},"heroes":{"a":1},"artifacts":[1.5,-0.0]})");
  const Json docs[] = {account(5), account(60000), Json(nullptr), odd, Json::array()};
  const struct {
    int doc;
    std::uint64_t t, generation;
    std::size_t scripts;
  } steps[] = {
      {0, 1714000000001, 1, 3}, {0, 1714000000002, 2, 3}, {0, 1714000000002, 2, 3}, {1, 1714000000003, 3, 5},
      {1, 1714000000004, 4, 5}, {2, 1714000000005, 5, 3}, {3, 1714000000006, 6, 3}, {0, 1714000000007, 7, 3},
      {4, 1714000000008, 8, 3}, {1, 1714000000009, 9, 5},
  };
  std::vector<std::vector<std::string>> sent[2];
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "parts kept" : "parts made afresh");
    BoxPayloads payloads;
    PushMark mark;
    FakeView view;
    for (const auto& step : steps) {
      SCOPED_TRACE(std::to_string(step.doc) + " at " + std::to_string(step.t));
      view.doc = docs[step.doc];
      view.t = step.t;
      view.generation = step.generation;
      view.scripts.clear();
      mark.reset();  // a page load between hand-overs
      BoxHandOverDeps deps = view.deps();
      if (kept) deps.payloads = &payloads;
      send_box(deps, mark);
      EXPECT_EQ(view.scripts.size(), step.scripts);
      const std::string box = box_text_of(view.scripts);
      auto parsed = core::parse_json(box);
      ASSERT_TRUE(parsed);
      EXPECT_EQ((*parsed)["t"], step.t);
      EXPECT_TRUE(carried_text(box) == core::write_compact(docs[step.doc]));
      sent[kept].push_back(view.scripts);
    }
  }
  EXPECT_TRUE(sent[0] == sent[1]);

  // A generation names one stored document: handed over again, the kept box
  // goes as it is, without the document being written again (here, changed
  // behind the store's back, it is not seen); without kept parts, or for a
  // document the store did not name (generation 0), it is written again.
  for (auto [kept, generation] : std::vector<std::pair<bool, std::uint64_t>>{{false, 5}, {true, 5}, {true, 0}}) {
    BoxPayloads kept_parts;
    PushMark mark;
    FakeView view;
    view.doc = account(5);
    view.t = 77;
    view.generation = generation;
    BoxHandOverDeps deps = view.deps();
    if (kept) deps.payloads = &kept_parts;
    send_box(deps, mark);
    const auto first = view.scripts;
    (*view.doc)["artifacts"] = Json::array({9});
    view.scripts.clear();
    mark.reset();
    send_box(deps, mark);
    EXPECT_EQ(view.scripts == first, kept && generation != 0) << kept << " " << generation;
    EXPECT_EQ(view.sent, (std::vector<std::uint64_t>{77, 77}));
  }

  // The parts are kept for the same text only: the same text again (the
  // same string or an equal one) gives them back without making them,
  // another text makes new ones.
  BoxPayloads payloads;
  auto a = std::make_shared<const std::string>(core::write_compact(account(5)));
  auto b = std::make_shared<const std::string>(core::write_compact(account(6)));
  auto first = payloads.parts_of(a);
  ASSERT_TRUE(first);
  EXPECT_EQ(**first, *box_parts_text(*a));
  EXPECT_EQ(*payloads.parts_of(a), *first);
  EXPECT_EQ(*payloads.parts_of(std::make_shared<const std::string>(*a)), *first);
  auto other = payloads.parts_of(b);
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *first);
  EXPECT_EQ(**other, *box_parts_text(*b));
  EXPECT_EQ(*payloads.parts_of(b), *other);
}

// Two documents stored by read_box in the same millisecond: after a page
// load the hand-over sends the second one, not the box kept of the first.
// Each store names its document anew, and the box made for it is kept under
// that name for the hand-overs after the next page loads.
TEST(BoxHandOver, ASecondDocumentStoredInTheSameMillisecondIsTheOneSentAfterAPageLoad) {
  test::TableBridge bridge;
  live::BoxStore store;
  std::deque<Json> reads = {account(5), account(6)};
  shell::RecordedEvents events;
  live::register_live_commands(*bridge.table, {
                                                  .box = &store,
                                                  .read_account =
                                                      [&](const reader::ProgressText&) {
                                                        Json doc = std::move(reads.front());
                                                        reads.pop_front();
                                                        return std::expected<Json, std::string>(std::move(doc));
                                                      },
                                                  .events = &events,
                                                  .now_ms = [] { return std::uint64_t{1'714'557'600'123}; },
                                              });
  bridge.open();
  BoxPayloads payloads;
  PushMark mark;
  FakeView view;
  BoxHandOverDeps deps = view.deps();
  deps.with_stored_box = stored_box_of(store);
  deps.payloads = &payloads;

  auto generation = [&] { return store.lock()->generation; };
  auto kept_box = [&](std::uint64_t g) {
    auto box = payloads.box_of(g);
    return box ? *box : std::string("(none kept)");
  };

  ASSERT_TRUE(bridge.ask("read_box").has_value());
  const std::uint64_t first = generation();
  send_box(deps, mark);  // as after that read
  ASSERT_EQ(view.scripts.size(), 3u);
  EXPECT_TRUE(carried_text(box_text_of(view.scripts)) == core::write_compact(account(5)));
  EXPECT_EQ(kept_box(first), box_text_of(view.scripts));

  ASSERT_TRUE(bridge.ask("read_box").has_value());
  const std::uint64_t second = generation();
  EXPECT_NE(second, first);
  view.scripts.clear();
  mark.reset();  // a page load
  send_box(deps, mark);
  ASSERT_EQ(view.scripts.size(), 3u);
  EXPECT_TRUE(carried_text(box_text_of(view.scripts)) == core::write_compact(account(6)));
  EXPECT_EQ(view.sent, (std::vector<std::uint64_t>{1'714'557'600'123, 1'714'557'600'123}));
  EXPECT_EQ(kept_box(second), box_text_of(view.scripts));
  EXPECT_EQ(kept_box(first), "(none kept)");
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

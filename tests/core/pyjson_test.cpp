#include "core/pyjson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "core/text.h"
#include "tests/support/require_tools.h"
#include "tests/support/subprocess.h"

namespace qz::core {
namespace {

std::string canon(const Json& v) {
  std::string out;
  write_pyjson(out, v);
  return out;
}

std::string str(const char* utf8) { return std::string(utf8); }

TEST(Pyjson, WorkedExamples) {
  Json obj = Json::object();
  obj["b"] = 1;
  obj["a"] = Json::array({true, nullptr, 2.5});
  Json keys = Json::object();
  keys[str("\xc3\xa9")] = 1;
  keys["ab"] = 2;
  keys["a"] = 3;
  keys["B"] = 4;
  struct Case {
    Json value;
    std::string text;
  };
  const Case cases[] = {
      {obj, R"({"a":[true,null,2.5],"b":1})"},
      {keys, R"({"B":4,"a":3,"ab":2,"\u00e9":1})"},
      {str("\xc3\xa9\n"), R"("\u00e9\n")"},
      {100.0, "100.0"},
      {0.0001, "0.0001"},
      {0.00009, "9e-05"},
      {0.00001, "1e-05"},
      {1e16, "1e+16"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.5e-7, "1.5e-07"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
      {std::nan(""), "NaN"},
      {INFINITY, "Infinity"},
      {-INFINITY, "-Infinity"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {1, "1"},
      {str("\xf0\x9f\x98\x80"), R"("\ud83d\ude00")"},
      {str("\x7f"), R"("\u007f")"},
      {str("\x01\x1f/\"\\\b\t\f\r"), R"("\u0001\u001f/\"\\\b\t\f\r")"},
      {"", R"("")"},
      {Json::array(), "[]"},
      {Json::object(), "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(canon(c.value), c.text) << c.text;
}

TEST(Pyjson, InsertionOrderDoesNotMatter) {
  Json a = Json::object(), b = Json::object();
  a["x"] = Json::object({{"b", 1}, {"a", 2}});
  a["y"] = Json::array({3, 1, 2});
  b["y"] = Json::array({3, 1, 2});
  b["x"] = Json::object({{"a", 2}, {"b", 1}});
  EXPECT_EQ(canon(a), canon(b));
  EXPECT_EQ(canon(a), R"({"x":{"a":2,"b":1},"y":[3,1,2]})");
}

// Random values that exercise every escape class, integer edge and float range.
class Corpus {
 public:
  explicit Corpus(std::uint64_t seed) : rng_(seed) {}

  Json value(int depth) {
    int kind = pick(depth > 3 ? 6 : 8);
    switch (kind) {
      case 0: return nullptr;
      case 1: return pick(2) == 0;
      case 2: return integer();
      case 3:
      case 4: return floating();
      case 5: return text();
      case 6: {
        Json a = Json::array();
        for (int i = pick(5); i > 0; --i) a.push_back(value(depth + 1));
        return a;
      }
      default: {
        Json o = Json::object();
        for (int i = pick(6); i > 0; --i) o[text()] = value(depth + 1);
        return o;
      }
    }
  }

 private:
  std::mt19937_64 rng_;
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

  Json integer() {
    switch (pick(6)) {
      case 0: return std::numeric_limits<std::int64_t>::min();
      case 1: return std::numeric_limits<std::int64_t>::max();
      case 2: return std::numeric_limits<std::uint64_t>::max();
      case 3: return static_cast<std::int64_t>(rng_()) >> pick(63);
      case 4: return rng_() >> pick(64);
      default: return pick(2001) - 1000;
    }
  }

  Json floating() {
    static const double edges[] = {1e-4,
                                   9.999999999999999e-05,
                                   1e16,
                                   9999999999999998.0,
                                   1e15,
                                   -0.0,
                                   0.0,
                                   5e-324,
                                   2.2250738585072014e-308,
                                   2.225073858507201e-308,
                                   1.7976931348623157e308,
                                   0.1,
                                   1.0,
                                   123.0,
                                   1e22,
                                   1e23};
    double d;
    switch (pick(4)) {
      case 0: d = edges[pick(std::size(edges))]; break;
      case 1: do { d = std::bit_cast<double>(rng_());
        } while (!std::isfinite(d));
        break;
      case 2: d = static_cast<double>(pick(1000000)) * std::pow(10.0, pick(40) - 20); break;
      default:
        d = std::ldexp(static_cast<double>(rng_() >> 11), pick(2100) - 1100);
        if (!std::isfinite(d)) d = 1.5;
        break;
    }
    return pick(2) ? -d : d;
  }

  std::string text() {
    std::string s;
    for (int i = pick(8); i > 0; --i) {
      char32_t c;
      switch (pick(7)) {
        case 0: c = static_cast<char32_t>(0x20 + pick(0x5F)); break;  // printable ASCII
        case 1: c = static_cast<char32_t>(pick(0x20)); break;         // controls
        case 2: c = U"\"\\/\x7f"[pick(4)]; break;
        case 3: c = static_cast<char32_t>(0x80 + pick(0x780)); break;  // two-byte
        case 4: do { c = static_cast<char32_t>(0x800 + pick(0xF800));
          } while (c >= 0xD800 && c <= 0xDFFF);
          break;
        case 5: c = static_cast<char32_t>(0x10000 + pick(0x100000)); break;  // astral
        default: c = U"\u0416\u00e9\uffff\ufffd"[pick(4)]; break;
      }
      append_utf8(s, c);
    }
    return s;
  }
};

TEST(Pyjson, EqualsPythonOnARandomCorpus) {
  QZ_REQUIRE_TOOLS("python3");
  Corpus corpus(20261213);
  std::vector<Json> docs;
  std::string input;
  for (int i = 0; i < 3000; ++i) {
    docs.push_back(corpus.value(0));
    input += write_compact(docs.back());
    input.push_back('\n');
  }
  const char* script =
      "import json,sys\n"
      "for line in sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]:\n"
      "  sys.stdout.write(json.dumps(json.loads(line),sort_keys=True,separators=(',',':'),ensure_ascii=True)+'\\n')\n";
  auto r = qz::test::run_process({"python3", "-c", script}, input);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string expected;
  std::size_t i = 0;
  for (; std::getline(lines, expected); ++i) {
    ASSERT_LT(i, docs.size());
    ASSERT_EQ(canon(docs[i]), expected) << "document " << i << ": " << write_compact(docs[i]);
  }
  EXPECT_EQ(i, docs.size());
}

// Collects what a sink is handed, and how often it was drained.
class CollectSink final : public PyjsonSink {
 public:
  std::string all;
  int drains = 0;
  void drain() override {
    all += text;
    text.clear();
    ++drains;
  }
};

TEST(PyjsonItems, TheArrayFromItemTextsEqualsTheWrittenArrayInAnyOrder) {
  Corpus corpus(77);
  std::vector<Json> items;
  PyjsonItems texts;
  std::size_t bytes = 0;
  // Past two chunks of item texts and many sink pieces.
  while (bytes < 3 * 1024 * 1024) {
    items.push_back(corpus.value(0));
    texts.add(items.back());
    bytes += canon(items.back()).size();
  }
  // An item larger than a chunk on its own.
  Json big = Json::array();
  for (int i = 0; i < 120000; ++i) big.push_back(Json{{"k", i}, {"v", "x\u00e9"}});
  items.push_back(big);
  texts.add(items.back());
  ASSERT_EQ(texts.size(), items.size());

  auto written = [&](const PyjsonItems& t) {
    CollectSink sink;
    t.write_array(sink);
    sink.drain();
    EXPECT_GT(sink.drains, 2);
    return sink.all;
  };
  EXPECT_EQ(written(texts), canon(Json(items)));

  std::vector<std::uint32_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  Json reordered = Json::array();
  for (std::uint32_t i : order) reordered.push_back(items[i]);
  texts.set_order(order);
  EXPECT_EQ(written(texts), canon(reordered));

  PyjsonItems none;
  CollectSink sink;
  none.write_array(sink);
  EXPECT_EQ(sink.text, "[]");
}

TEST(Pyjson, QzdevToolWritesTheCanonicalForm) {
  std::string tool = std::string(QZ_BIN_DIR) + "/qzdev";
  auto ok = qz::test::run_process({tool, "pyjson"}, "{\"b\": [1, 2.0, \"\xc3\xa9\"], \"a\": null}\n");
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.out, R"({"a":null,"b":[1,2.0,"\u00e9"]})");
  auto bad = qz::test::run_process({tool, "pyjson"}, "{\"a\": }");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_TRUE(bad.out.empty());
  EXPECT_NE(bad.err.find("line 1, column 7"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace qz::core

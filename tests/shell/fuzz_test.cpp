// Random calls through the real dispatcher and command table: whatever the
// name, the caller, the origin or the argument text, every call ends in one
// answer (valid JSON) or one rejection, and nothing crashes.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/flags.h"
#include "tests/shell/fakes.h"
#include "tests/support/fuzz_seed.h"

namespace qz::app::shell {
namespace {

using namespace testing;

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }

  std::string name() {
    const auto& names = command_names();
    switch (pick(10)) {
      case 0: return random_text(pick(12));
      case 1: {
        std::string n(names[pick(static_cast<int>(names.size()))]);
        n[pick(static_cast<int>(n.size()))] ^= 0x20;  // a near miss
        return n;
      }
      default: return std::string(names[pick(static_cast<int>(names.size()))]);
    }
  }

  void caller(Call& c) {
    switch (pick(10)) {
      case 0:
        c.window = "main";
        c.view = "optimizer";
        c.url = pick(2) ? SITE_PAGE : "http://quorvane.app/";
        break;
      case 1:
        c.window = random_text(pick(8));
        c.view = pick(2) ? c.window : random_text(pick(8));
        c.url = random_text(pick(40));
        break;
      case 2:
        c.window = c.view = "overlay";
        c.url = std::string(PAGE_ORIGIN) + "/overlay.html";
        break;
      default: c.window = c.view = "main"; c.url = pick(20) ? OWN_PAGE : "https://evil.example/index.html";
    }
  }

  // The argument text, as a page's transport would hand it over.
  std::string args_text() {
    switch (pick(12)) {
      case 0: return random_text(pick(30));                                                  // not JSON
      case 1: return std::string(static_cast<std::size_t>(pick(2000)), '[');                 // unbalanced
      case 2: return std::string(700, '[') + std::string(700, ']');                          // too deep
      case 3: return "{\"k\":" + std::string(300, '[') + "1" + std::string(300, ']') + "}";  // deep, allowed
      default: {
        std::string out = "{";
        int n = pick(4);
        for (int i = 0; i < n; ++i) {
          if (i) out += ",";
          out += pick(8) ? quoted(arg_key()) : string_literal();
          out += ":" + value(3);
        }
        return out + "}";
      }
    }
  }

 private:
  std::string arg_key() {
    static const char* keys[] = {"ak",    "days",    "limit", "force",  "fresh", "on",    "rects", "report",
                                 "id",    "options", "w",     "h",      "key",   "value", "line",  "action",
                                 "patch", "dry",     "only",  "paused", "tzMin", "rect",  "path"};
    return keys[pick(static_cast<int>(std::size(keys)))];
  }

  static std::string quoted(const std::string& s) { return core::write_compact(Json(s)); }

  std::string random_text(int len) {
    std::string s;
    for (int i = 0; i < len; ++i) s.push_back(static_cast<char>(pick(95) + 32));
    return s;
  }

  // A string literal with the escapes that matter: lone and paired
  // surrogates, NUL, control characters, quotes, non-ASCII.
  std::string string_literal() {
    static const char* pieces[] = {"a", "\\ud800", "\\udfff", "\\ud83d\\ude00", "\\u0000", "\\n",           "\\\"", "ж",
                                   "😀", "\\u001f", "\\\\",    "\\ud800\\u0041", "x y z",   "\\udc00\\ud800"};
    std::string out = "\"";
    int n = pick(6);
    for (int i = 0; i < n; ++i) out += pieces[pick(static_cast<int>(std::size(pieces)))];
    if (chance(2)) out += std::string(5000, 'q');
    return out + "\"";
  }

  std::string number() {
    static const char* numbers[] = {"0",
                                    "-1",
                                    "1",
                                    "2.5",
                                    "-0.0",
                                    "1e308",
                                    "-1e308",
                                    "1e-320",
                                    "799",
                                    "800",
                                    "3840",
                                    "2400",
                                    "500",
                                    "1.25",
                                    "1.2500005",
                                    "4294967295",
                                    "4294967296",
                                    "9223372036854775807",
                                    "9223372036854775808",
                                    "18446744073709551615",
                                    "18446744073709551616",
                                    "-9223372036854775809",
                                    "123456789012345678901234567890"};
    return numbers[pick(static_cast<int>(std::size(numbers)))];
  }

  std::string value(int depth) {
    int kinds = depth > 0 ? 8 : 5;
    switch (pick(kinds)) {
      case 0: return "null";
      case 1: return pick(2) ? "true" : "false";
      case 2: return number();
      case 3:
      case 4: return pick(4) ? string_literal() : quoted(pick(2) ? "en" : "close");
      case 5:
      case 6: {
        std::string out = "[";
        int n = pick(6);
        for (int i = 0; i < n; ++i) out += (i ? "," : "") + value(depth - 1);
        return out + "]";
      }
      default: {
        static const char* keys[] = {"x", "y", "w", "h", "r", "signed_in", "name", "synced_t", "box_t"};
        std::string out = "{";
        int n = pick(6);
        for (int i = 0; i < n; ++i)
          out += std::string(i ? "," : "") + quoted(keys[pick(static_cast<int>(std::size(keys)))]) + ":" +
                 value(depth - 1);
        return out + "}";
      }
    }
  }

  std::mt19937_64 rng_;
};

TEST(BridgeFuzz, EveryCallEndsInOneAnswerOrRejection) {
  auto window = std::make_shared<FakeWindow>();
  window->is_visible = true;
  auto desktop = std::make_shared<FakeDesktop>();
  auto autostart = std::make_shared<FakeAutostart>();
  Bridge b(ShellPorts{window, desktop, autostart, nullptr});

  const std::uint64_t seed = qz::test::fuzz_seed(std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed));
  Generator g(seed);
  constexpr int CALLS = 20000;
  std::vector<Pending> pending;
  pending.reserve(CALLS);
  int answered_json = 0, rejected = 0;
  std::map<std::string, int> kinds;  // which checks the calls reached
  for (int i = 0; i < CALLS; ++i) {
    Call c;
    c.command = g.name();
    g.caller(c);
    if (g.chance(3)) {
      c.raw = true;
    } else {
      auto text = g.args_text();
      auto parsed = parse_call_args(text);
      if (parsed)
        c.args = std::move(*parsed);
      else
        c.raw = true;  // the transport hands over what is not JSON as raw bytes
    }
    pending.push_back(send(*b.dispatcher, std::move(c)));
    // Keep the number of calls in flight bounded, as pages do.
    if (pending.size() % 500 == 0) pending[pending.size() - 500].wait();
  }
  for (auto& p : pending) {
    auto reply = p.wait(std::chrono::seconds(60));
    ASSERT_NE(reply, Reply(std::unexpected(std::string("<no answer>"))));
    if (reply) {
      ++answered_json;
      EXPECT_TRUE(core::parse_json(*reply)) << *reply;
    } else {
      ++rejected;
      const auto& e = reply.error();
      EXPECT_FALSE(e.empty());
      if (e.ends_with("not allowed by ACL"))
        ++kinds["acl"];
      else if (e.starts_with("invalid args `"))
        ++kinds["type"];
      else if (e.find(" missing required key ") != std::string::npos)
        ++kinds["missing"];
      else if (e.ends_with("used a bytes payload"))
        ++kinds["bytes"];
      else if (e.ends_with("пока недоступна"))
        ++kinds["placeholder"];
    }
  }
  b.pool.reset();  // every job has ended: now count the deliveries
  for (auto& p : pending) EXPECT_EQ(p.deliveries->load(), 1);
  EXPECT_GT(answered_json, 0);
  EXPECT_GT(rejected, 0);
  for (const char* kind : {"acl", "type", "missing", "bytes", "placeholder"}) EXPECT_GT(kinds[kind], 0) << kind;
  core::OVERLAY_ENABLED = true;
  core::CLICKER_STOP = false;
  core::CLICKER_PAUSED = false;
}

}  // namespace
}  // namespace qz::app::shell

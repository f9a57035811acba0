#pragma once
// A souls state over a temporary folder and a fake clock, and the counters
// documents the recording reads, written as the game link writes them.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "src/souls/recording.h"
#include "src/souls/souls_state.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace qz::test {

inline const std::string AK_A = "0123456789abcdef";
inline const std::string AK_B = "fedcba9876543210";

// A counters document of an account whose "souls" part is the given JSON
// text ("" leaves the part out).
inline core::Json counters_doc(const std::string& ak, std::string_view souls) {
  core::Json doc = core::Json::object();
  doc["account"] = core::Json{{"id_hash", ak + std::string(48, '0')}};
  if (!souls.empty()) doc["souls"] = core::parse_json(souls).value();
  return doc;
}

// A batch of summons `s`, rows `d` and unexplained souls `o` at time `t`.
inline app::souls::SoulEvent batch(std::uint64_t t, std::map<std::int32_t, std::int64_t> s,
                                   std::vector<app::souls::SoulDrop> d = {}, std::int64_t o = 0) {
  app::souls::SoulEvent e;
  e.t = t;
  e.s = std::move(s);
  e.d = std::move(d);
  e.o = o;
  return e;
}

struct SoulsRig {
  TempDir dir;
  FakeClock clock{1000.0};  // Unix ms 1,000,000: batch times read as offsets
  std::vector<std::string> lines;
  app::souls::Souls souls{app::souls::SoulsEnv{
      .folder = [this] { return std::optional(dir.path()); },
      .clock = &clock,
      .error_line = [this](std::string_view line) { lines.emplace_back(line); },
  }};

  app::souls::SoulsOutcome round_doc(const std::optional<core::Json>& doc) {
    auto locked = souls.lock();
    return app::souls::record_souls(locked, doc);
  }
  app::souls::SoulsOutcome round(std::string_view souls_part, const std::string& ak = AK_A) {
    return round_doc(counters_doc(ak, souls_part));
  }
  app::souls::SoulsStore held() {
    auto locked = souls.lock();
    return locked->store.value_or(app::souls::SoulsStore{});
  }
  std::filesystem::path file(const std::string& ak = AK_A, std::string_view suffix = ".json") const {
    return dir.path() / (ak + std::string(suffix));
  }
};

}  // namespace qz::test

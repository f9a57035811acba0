#pragma once
// Fakes of the game behind the reader bridge: an opener with scripted
// answers, and a memory with a live root class word that a test can clear
// (the game exited).

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <sstream>

#include "reader/layout/layout.h"
#include "src/live/reader_bridge.h"
#include "tests/support/fake_clock.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::test {

using reader::ReaderError;

inline constexpr std::uint64_t ROOT_CLASS = 0x7f00'0000'1000;
inline constexpr std::uint64_t SELF_OFFSET = 0x10;

class WordMemory final : public reader::MemorySource {
 public:
  std::map<std::uint64_t, std::uint64_t> words;
  bool read_memory(std::uint64_t address, std::span<std::byte> out) const override {
    auto it = words.find(address);
    if (it == words.end() || out.size() != 8) return false;
    std::memcpy(out.data(), &it->second, 8);
    return true;
  }
  std::vector<reader::MemoryRegion> list_regions() const override { return {}; }
};

inline const reader::Layout& fake_layout() {
  static const reader::Layout layout = [] {
    reader::Layout l;
    l.game_version = "11.95.0";
    l.runtime.class_.self = SELF_OFFSET;
    return l;
  }();
  return layout;
}

// The game as the opener finds it; shared with the test.
struct FakeGameState {
  std::deque<ReaderError> failures;  // the next attempts fail with these, in order
  int attempts = 0;
  int sessions = 0;
  WordMemory* memory = nullptr;  // the last opened game's memory
  std::chrono::milliseconds open_takes{1500};
  FakeClock* clock = nullptr;
};

class FakeOpener final : public app::live::GameOpener {
 public:
  explicit FakeOpener(std::shared_ptr<FakeGameState> game) : game_(std::move(game)) {}
  std::expected<app::live::OpenedGame, ReaderError> open() override {
    ++game_->attempts;
    if (game_->clock) game_->clock->advance(game_->open_takes);
    if (!game_->failures.empty()) {
      ReaderError e = game_->failures.front();
      game_->failures.pop_front();
      return std::unexpected(e);
    }
    auto memory = std::make_unique<WordMemory>();
    memory->words[ROOT_CLASS + SELF_OFFSET] = ROOT_CLASS;
    game_->memory = memory.get();
    ++game_->sessions;
    reader::ReaderSession session;
    session.layout = &fake_layout();
    session.root_class = ROOT_CLASS;
    return app::live::OpenedGame{std::move(memory), std::move(session), "a0a46287a6a8", "11.95.0"};
  }

 private:
  std::shared_ptr<FakeGameState> game_;
};

using app::live::ReaderBridge;
using core::Json;

inline std::vector<std::string> log_texts(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

// A bridge over the fake opener, a fake clock and a log in a temporary folder.
struct BridgeRig {
  TempDir dir;
  FakeClock clock{1'714'557'600.0};
  std::shared_ptr<FakeGameState> game = std::make_shared<FakeGameState>();
  int reads = 0;
  std::deque<std::expected<Json, reader::ReaderError>> answers;  // the next counters reads' answers
  std::function<Json(double now)> document;                      // after those, when set
  std::unique_ptr<ReaderBridge> bridge;

  BridgeRig() {
    game->clock = &clock;
    ReaderBridge::Deps deps;
    deps.opener = std::make_unique<FakeOpener>(game);
    deps.read_counters = [this](const reader::MemorySource&, reader::ReaderSession& session,
                                double now) -> std::expected<Json, reader::ReaderError> {
      ++reads;
      EXPECT_TRUE(session.counters.read_display_name);
      clock.advance(std::chrono::milliseconds(12));
      if (!answers.empty()) {
        auto a = answers.front();
        answers.pop_front();
        return a;
      }
      if (document) return document(now);
      return Json{{"read_at", static_cast<std::int64_t>(now)}};
    };
    deps.clock = &clock;
    deps.logs_dir = dir.path() / "logs";
    bridge = std::make_unique<ReaderBridge>(std::move(deps));
  }
  std::optional<Json> read() { return bridge->lock().read_counters_section(); }
  std::vector<std::string> log() const { return log_texts(dir.path() / "logs" / "reader.log"); }
};

}  // namespace qz::test

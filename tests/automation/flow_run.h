#pragma once
// A program run on the simulated game for the flow tests: the run's reports
// as "kind text" lines, and programs written inline.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/flags.h"
#include "src/automation/program.h"
#include "src/automation/runner.h"
#include "tests/automation/sim_game.h"

namespace qz::app::automation {

// The gem options that a spend step needs declared.
inline const std::string GEM_OPTIONS = R"([{"key":"gems_mode","label":"G","kind":"bool","default":false},
    {"key":"gems_max","label":"B","kind":"int","default":0}])";

inline Program program_of(const std::string& steps, const std::string& options = "[]") {
  auto p = parse_program(R"({"id":"t","title":"T","title_en":"T","about":"A","options":)" + options + R"(,"steps":)" +
                         steps + "}");
  if (!p) throw std::runtime_error(p.error());
  return *p;
}

// Words of several lines on one screen.
inline std::vector<platform::OcrWord> screen_of(std::initializer_list<std::tuple<std::string, float, float>> lines) {
  std::vector<platform::OcrWord> out;
  for (const auto& [text, x, y] : lines)
    for (auto& w : test::words_at(text, x, y)) out.push_back(w);
  return out;
}

class FlowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Timers a case left behind (a fight still "running") fire now, before the reset.
    g.input->advance_us(3'600'000'000);
    g.on_tap.clear();
    g.on_tap_do.clear();
    g.on_esc.clear();
    g.on_drag = nullptr;
    g.on_wheel = nullptr;
    g.set_memory(nullptr);
    g.set_counters(nullptr);
    g.screen->after_read = nullptr;
    core::CLICKER_STOP = false;
    core::CLICKER_PAUSED = false;
    core::PROGRAM_RUNNING = false;
    core::OVERLAY_TAP = false;
  }
  void TearDown() override {
    core::CLICKER_STOP = false;
    core::CLICKER_PAUSED = false;
  }

  ProgramResult run(const Program& p, core::Json options = core::Json::object()) {
    reports.clear();
    ProgressCallback cb = [this](const ProgramProgress& pp) {
      reports.push_back(pp.kind + " " + pp.text);
      last_counters = pp.counters;
    };
    return execute_program(p, options, cb, g.ports());
  }

  // The reports after the first one that holds `text` (all when none does).
  std::vector<std::string> reports_from(const std::string& text) const {
    for (std::size_t i = 0; i < reports.size(); ++i)
      if (reports[i].find(text) != std::string::npos) return {reports.begin() + i, reports.end()};
    return reports;
  }

  test::SimGame g;
  std::vector<std::string> reports;
  std::optional<Counters> last_counters;
};

}  // namespace qz::app::automation

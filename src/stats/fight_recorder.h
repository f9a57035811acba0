#pragma once
// The battle tracker's recorder of finished fights for the statistics: each
// fight is counted in its account's battle meter and passed on to the boss
// content.

#include <chrono>
#include <functional>

#include "src/live/battle_tracker.h"
#include "src/stats/recording.h"

namespace qz::app::stats {

class StatsFightRecorder final : public live::FightRecorder {
 public:
  StatsFightRecorder(Stats& stats, ContentReceiver& content, std::function<MonoTime()> mono)
      : stats_(&stats), content_(&content), mono_(std::move(mono)) {}
  void record_fight(const live::FinishedFight& fight) override;

 private:
  Stats* stats_;
  ContentReceiver* content_;
  std::function<MonoTime()> mono_;
};

}  // namespace qz::app::stats

#include "src/stats/fight_recorder.h"

#include <algorithm>

namespace qz::app::stats {

void StatsFightRecorder::record_fight(const live::FinishedFight& fight) {
  count_finished_fight(*stats_, *content_,
                       Fight{.account_key = fight.account_key,
                             .report = fight.report,
                             .fight_key = fight.fight_key,
                             .counted_before = fight.counted_before,
                             .now_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(fight.now_ms, 0))},
                       mono_());
}

}  // namespace qz::app::stats

#include "src/live/battle_tracker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>

#include "core/account_key.h"
#include "core/calendar.h"
#include "core/json_builder.h"
#include "core/saturate.h"
#include "src/live/reader_link.h"
#include "src/shell/call.h"

namespace qz::app::live {

namespace {

using reader::BattleReadState;
using reader::KeyState;

class NoRecorder final : public FightRecorder {
 public:
  void record_fight(const FinishedFight&) override {}
};

class ForwardingRecorder final : public FightRecorder {
 public:
  void record_fight(const FinishedFight& fight) override {
    if (FightRecorder* to = installed.load()) to->record_fight(fight);
  }
  std::atomic<FightRecorder*> installed{nullptr};
};

ForwardingRecorder& forwarding_recorder() {
  static ForwardingRecorder recorder;
  return recorder;
}

class NoLog final : public ReaderLog {
 public:
  void line(const std::string&) override {}
  void error(const std::string&) override {}
};

double ms_between(MonoTime from, MonoTime to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

// Whole seconds passed since `at`, at least `interval` (a clock that went back counts as none).
bool passed(const std::optional<MonoTime>& at, MonoTime now, std::chrono::seconds interval) {
  if (!at) return true;
  return now >= *at && std::chrono::duration_cast<std::chrono::seconds>(now - *at) >= interval;
}

std::string hex(std::uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string battle_key(std::int64_t attach_unix_s, std::uint64_t context, std::uint64_t selections) {
  return hex(static_cast<std::uint64_t>(attach_unix_s)) + "-" + hex(context) + "-" + std::to_string(selections);
}

std::string json_text_of(const Json* value) { return core::write_compact(value ? *value : Json(nullptr)); }

// The fight key from a report's members as `member` finds them.
template <typename Member>
std::string fight_key_with(const Member& member) {
  const Json* kind = member("kind");
  auto kind_text = kind ? core::get_string(*kind) : std::nullopt;
  return std::string(kind_text.value_or("")) + ":" + json_text_of(member("stage")) + ":" +
         json_text_of(member("total_dealt")) + ":" + json_text_of(member("round")) + ":" + json_text_of(member("turn"));
}

}  // namespace

FightRecorder& no_fight_recorder() {
  static NoRecorder recorder;
  return recorder;
}

FightRecorder& program_fight_recorder() { return forwarding_recorder(); }

void install_program_fight_recorder(FightRecorder* recorder) { forwarding_recorder().installed.store(recorder); }

ReaderLog& no_reader_log() {
  static NoLog log;
  return log;
}

std::string fight_key(const Json& report) {
  return fight_key_with([&](std::string_view key) { return core::find_member(report, key); });
}

std::string fight_key(const BattleReport& report) {
  return fight_key_with([&](std::string_view key) { return report.member(key); });
}

const Json* BattleReport::member(std::string_view key) const {
  // The snapshot's members come first in the report.
  if (snapshot) {
    if (const Json* m = core::find_member(*snapshot, key)) return m;
  }
  return core::find_member(tail, key);
}

bool BattleReport::finished() const {
  const Json* f = member("finished");
  return f && f->is_boolean() && f->get<bool>();
}

Json BattleReport::json() const {
  Json out = snapshot ? *snapshot : Json::object();
  if (tail.is_object()) {
    for (const auto& [key, value] : tail.items()) core::append_member(out, key, value);
  }
  return out;
}

Json elapsed_json(double seconds) {
  if (!std::isfinite(seconds)) return nullptr;
  const double tenths = std::round(seconds * 10);
  if (!std::isfinite(tenths)) return nullptr;
  return tenths / 10;
}

BattleDiag BattleTracker::diag() const {
  std::lock_guard lock(diag_mutex_);
  return diag_;
}

std::optional<BattleReport> BattleTracker::poll() {
  try {
    std::optional<BattleReport> report = read_report();
    if (report) record(*report);
    return report;
  } catch (const std::exception& e) {
    log_->error(std::string("battle: unexpected failure: ") + e.what());
    return std::nullopt;
  }
}

Json BattleTracker::tick() {
  std::optional<BattleReport> report = poll();
  if (!report) return nullptr;
  try {
    return report->json();
  } catch (const std::exception& e) {
    log_->error(std::string("battle: unexpected failure: ") + e.what());
    return nullptr;
  }
}

std::expected<std::string, std::string> BattleTracker::reply() {
  std::optional<BattleReport> report = poll();
  if (!report) return std::string("null");
  if (!report->snapshot || !report->snapshot->is_object() || !report->tail.is_object()) {
    return shell::write_answer(report->json());
  }
  // An object's text is its members' texts between braces: the snapshot's
  // text with the added members' texts spliced in before its closing brace.
  auto tail = shell::write_answer(report->tail);
  std::lock_guard lock(text_mutex_);
  if (written_snapshot_ != report->snapshot) {
    written_text_ = shell::write_answer(*report->snapshot);
    written_snapshot_ = report->snapshot;
  }
  if (!written_text_) return written_text_;
  if (!tail) return tail;
  const std::string& snapshot = *written_text_;
  if (*tail == "{}") return snapshot;
  if (snapshot == "{}") return tail;
  // Made once at its final size: the snapshot's text is the bulk of it.
  std::string text;
  text.reserve(snapshot.size() + tail->size() - 1);
  text.append(snapshot, 0, snapshot.size() - 1);
  text += ',';
  text.append(*tail, 1);
  return text;
}

std::optional<BattleReport> BattleTracker::read_report() {
  std::optional<BattleReport> report;
  link_->with_game([&](BattleGame* game) {
    if (game == nullptr) return;  // no session: nothing changes
    read_with(*game, report);
    game->publish(diag());
  });
  return report;
}

void BattleTracker::read_with(BattleGame& game_ref, std::optional<BattleReport>& report) {
  BattleGame* game = &game_ref;
  ReaderLog* log = game->reader_log() ? game->reader_log() : log_;
  {
    BattleReadState& st = game->state();
    if (!game->alive()) {
      std::string text = "battle: " + game->lost();
      std::lock_guard lock(diag_mutex_);
      diag_.battle_error = text;
      diag_.battle_logged.reset();  // the session is closed
      return;
    }
    const MonoTime now = clock_->mono();
    const MonoTime start = now;

    // The class scan, at most once per 30 s while the class is unknown.
    if (st.context_class == 0 && passed(st.class_scan_at, now, CLASS_SCAN_INTERVAL)) {
      st.class_scan_at = now;
      if (auto found = game->find_battle_class()) reader::restart_battle_state(st, *found);
    }

    bool search_due = passed(st.search_at, now, CONTEXT_SEARCH_INTERVAL);
    bool searched = false;
    if (st.context_class != 0) {
      if (st.current_context != 0) {
        auto check = game->check_context(st.current_context);
        if (check.alive) {
          // An unfinished fight is never left for another.
          if (check.finished) search_due = search_due && *check.finished;
        } else {
          reader::reset_battle_state(st);
        }
      }
      if (search_due) {
        st.last_problem.reset();
        const std::uint64_t found = game->select_live_battle();
        if (found != 0 && found != st.current_context) {
          reader::reset_battle_state(st);
          st.current_context = found;
          st.selections = core::checked_add<std::uint64_t>(st.selections, 1).value_or(st.selections);
        }
        searched = true;
      }
    }

    std::optional<BattleReport> got;
    if (st.current_context != 0) {
      st.last_problem.reset();
      auto read_snapshot = [&]() -> reader::ReadResult<std::shared_ptr<const Json>> {
        auto snap = game->snapshot();
        if (snap && *snap == nullptr) return std::unexpected(std::string("no snapshot document"));
        return snap;
      };
      auto snap = read_snapshot();
      if (!snap) {
        st.last_problem.reset();
        snap = read_snapshot();
      }
      if (snap) {
        // The report and the state share the reader's document.
        st.failures = 0;
        st.last_good = *snap;
        st.last_good_drift = game->layout_drift();
        got = BattleReport{*snap};
        if (got->finished()) core::append_member(got->tail, "note", "battle finished");
        core::append_member(got->tail, "layout_drift", st.last_good_drift);
      } else {
        st.last_problem = snap.error();
        st.failures = st.failures < UINT32_MAX ? st.failures + 1 : st.failures;
        if (st.failures > MAX_FAILED_READS) {
          reader::reset_battle_state(st);
        } else if (st.last_good) {
          got = BattleReport{st.last_good};
          if (got->finished()) core::append_member(got->tail, "note", "battle finished");
          core::append_member(got->tail, "layout_drift", st.last_good_drift);
          core::append_member(got->tail, "stale", true);
        }
      }
    }
    if (searched) {
      st.search_at = now;
      st.scan_ms = ms_between(start, clock_->mono());
    }

    if (got) {
      const std::string key = battle_key(game->attach_unix_s(), st.current_context, st.selections);
      if (st.key_state == KeyState::None || key != st.key) {
        st.key = key;
        st.key_state = KeyState::Running;
        st.first_seen = now;
      }
      double elapsed = std::chrono::duration<double>(now - st.first_seen).count();
      if (got->finished() && st.key_state == KeyState::Running) {
        st.key_state = KeyState::Finished;
        st.frozen_elapsed = elapsed;
      } else if (st.key_state == KeyState::Finished) {
        elapsed = st.frozen_elapsed;
      }
      core::append_member(got->tail, "elapsed_s", elapsed_json(elapsed));
      core::append_member(got->tail, "battle_key", key);
    } else if (st.current_context == 0) {
      st.key_state = KeyState::None;
    }
    st.read_ms = ms_between(start, clock_->mono());

    std::optional<std::string> error_line;
    {
      std::lock_guard lock(diag_mutex_);
      diag_.poll_ms = st.read_ms;
      diag_.scan_ms = st.scan_ms;
      if (st.last_problem) {
        diag_.battle_error = "battle: " + *st.last_problem;
        error_line = diag_.battle_error;
      } else {
        diag_.battle_error.reset();
      }
    }
    if (error_line) log->error(*error_line);
    if (!got) return;

    const std::string& key = st.key;
    std::optional<std::pair<std::string, std::optional<std::string>>> account;
    std::optional<std::pair<std::string, bool>> logged;
    {
      std::lock_guard lock(diag_mutex_);
      diag_.last_ok_ms = core::saturate_cast<std::int64_t>(clock_->wall_seconds() * 1000);
      diag_.battle_seen = true;
      account = diag_.battle_account;
      logged = diag_.battle_logged;
    }
    // The fight's account, asked again while it is unknown.
    if (!account || account->first != key || !account->second) {
      account = std::make_pair(key, game->account_key());
    }
    const bool finished = got->finished();
    auto text_of = [&](std::string_view member) { return json_text_of(got->member(member)); };
    if (!logged || logged->first != key) {
      const Json* heroes = got->member("heroes");
      char ms[32];
      std::snprintf(ms, sizeof ms, "%.1f", st.read_ms);
      log->line("battle seen: " + text_of("kind") + ", " +
                std::to_string(heroes && heroes->is_array() ? heroes->size() : 0) + " heroes, poll " + ms + " ms");
    } else if (finished && !logged->second) {
      log->line("battle finished: " + text_of("kind") + " round " + text_of("round") + " turn " + text_of("turn") +
                ", cause " + text_of("finish_cause") + ", " + text_of("elapsed_s") + " s");
    }
    {
      std::lock_guard lock(diag_mutex_);
      diag_.battle_account = account;
      diag_.battle_logged = std::make_pair(key, finished);
    }
    report = std::move(got);
  }
}

void BattleTracker::record(const BattleReport& report) {
  if (!report.finished()) return;
  const Json* key = report.member("battle_key");
  const Json* kind = report.member("kind");
  auto key_text = key ? core::get_string(*key) : std::nullopt;
  std::optional<std::string> account;
  {
    std::lock_guard lock(diag_mutex_);
    if (diag_.battle_account && key_text && diag_.battle_account->first == *key_text) {
      account = diag_.battle_account->second;
    }
  }
  if (!account || !core::is_account_key(*account)) return;

  std::lock_guard lock(recorded_mutex_);
  if (!key_text || !kind || !kind->is_string()) return;
  if (std::find(recent_keys_.begin(), recent_keys_.end(), *key_text) != recent_keys_.end()) return;
  recent_keys_.emplace_back(*key_text);
  while (recent_keys_.size() > RECENT_FIGHTS) recent_keys_.pop_front();
  FinishedFight fight;
  fight.account_key = *account;
  fight.report = report.json();
  fight.fight_key = live::fight_key(report);
  fight.counted_before = recorded_since_start_;
  fight.now_ms = core::saturate_cast<std::int64_t>(clock_->wall_seconds() * 1000);
  recorded_since_start_ = true;
  recorder_->record_fight(fight);
}

BattleTracker& program_battle_tracker() {
  static BridgeLink link(reader_bridge());
  static BattleTracker tracker(link, program_fight_recorder(), no_reader_log());
  return tracker;
}

}  // namespace qz::app::live

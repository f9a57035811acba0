#include "src/stats/stats_state.h"

#include <utility>

#include "core/ui_log.h"

namespace qz::app::stats {

Stats::Stats(StatsEnv env) : env_(std::move(env)) {
  if (!env_.folder) env_.folder = [] { return stats_dir(); };
}

Stats& process_stats() {
  static Stats* stats = new Stats();  // never destroyed: background threads may use it at exit
  return *stats;
}

namespace {

void note_save_error(StatsState& s, const std::string& text) {
  if (s.last_save_error != text) core::log_diag("stats: save failed: " + text);
  s.last_save_error = text;
}

}  // namespace

std::expected<void, std::string> save_stats_history(Stats::Guard& locked, MonoTime now) {
  StatsState& s = locked.state();
  auto folder = locked.stats().folder();
  if (!folder) return {};
  std::optional<std::string> failure;
  for (auto it = s.unsaved.begin(); it != s.unsaved.end();) {
    if (auto w = write_history_file(*folder, it->first, it->second); !w) {
      failure = w.error();
      ++it;
    } else {
      it = s.unsaved.erase(it);
    }
  }
  if (s.history && s.account && s.dirty) {
    if (auto w = write_history_file(*folder, *s.account, *s.history); !w) {
      failure = w.error();
    } else {
      s.dirty = false;
      s.saved_at = now;
    }
  }
  if (failure) {
    note_save_error(s, *failure);
    return std::unexpected(*failure);
  }
  s.last_save_error.reset();
  return {};
}

std::expected<void, std::string> select_account_stats(Stats::Guard& locked, const std::string& account_key,
                                                      MonoTime now) {
  StatsState& s = locked.state();
  if (s.history && s.account == account_key) return {};
  if (s.history && s.account) {
    (void)save_stats_history(locked, now);
    // A failed save keeps the changes until a later one goes through.
    if (s.dirty) s.unsaved.insert_or_assign(*s.account, std::move(*s.history));
  }
  s.history.reset();
  s.account.reset();
  s.dirty = false;
  if (auto kept = s.unsaved.find(account_key); kept != s.unsaved.end()) {
    s.history = std::move(kept->second);
    s.unsaved.erase(kept);
    s.account = account_key;
    s.dirty = true;
    return {};
  }
  History history;
  if (auto folder = locked.stats().folder()) {
    auto loaded = load_stats_history(*folder, account_key);
    if (!loaded) {
      if (s.last_load_error != loaded.error().message) core::log_diag("stats: " + loaded.error().message);
      s.last_load_error = loaded.error().message;
      return std::unexpected(loaded.error().message);
    }
    history = std::move(*loaded);
  }
  s.last_load_error.reset();
  s.history = std::move(history);
  s.account = account_key;
  return {};
}

}  // namespace qz::app::stats

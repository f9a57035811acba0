#include "src/drops/drops_state.h"

#include <cstdio>
#include <map>

#include "core/account_key.h"
#include "core/calendar.h"
#include "core/exit_list.h"
#include "core/flags.h"

namespace qz::app::drops {

namespace fs = std::filesystem;

namespace {

DropsEnv complete(DropsEnv env) {
  if (!env.folder) env.folder = [] { return drops_dir(); };
  if (!env.wall_ms) env.wall_ms = [] { return core::now_ms(); };
  if (!env.monotonic) env.monotonic = [] { return MonoClock::now(); };
  if (!env.error_line)
    env.error_line = [](std::string_view line) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
  if (!env.routine_running) env.routine_running = &core::ROUTINE_RUNNING;
  if (!env.drops_changed) env.drops_changed = &core::DROPS_CHANGED;
  return env;
}

}  // namespace

Drops::Drops(DropsEnv env)
    : env_(complete(std::move(env))),
      // A held store with unsaved events is written on an orderly exit.
      save_on_exit_(core::exit_list().add_store("drops", [this] {
        auto locked = lock();
        save_drop_store(locked);
      })) {}

Drops& process_drops() {
  // Never destroyed: a poll may still record while the process exits.
  static Drops* drops = new Drops();
  return *drops;
}

void save_drop_store(Drops::Guard& locked) {
  DropsState& s = locked.state();
  if (!s.store || !s.account || !s.dirty) return;
  const DropsEnv& env = locked.drops().env();
  auto folder = env.folder();
  if (!folder) return;
  auto written = write_drop_store_file(*folder, *s.account, *s.store);
  if (written) {
    s.dirty = false;
    s.last_save = env.monotonic();
    s.last_save_error.reset();
    return;
  }
  if (s.last_save_error != written.error()) env.error_line("drops: save failed: " + written.error());
  s.last_save_error = written.error();
}

std::vector<std::pair<std::string, Store>> load_drop_stores(Drops& drops) {
  std::optional<std::pair<std::string, Store>> held;
  {
    auto locked = drops.lock();
    if (locked->store && locked->account) held.emplace(*locked->account, *locked->store);
  }
  std::map<std::string, Store> by_key;
  if (auto folder = drops.folder()) {
    std::error_code ec;
    fs::directory_iterator listing(*folder, ec);
    if (!ec) {
      while (auto file = next_drop_file(listing)) {
        auto store = read_drop_store(*folder, file->account_key);
        by_key.insert_or_assign(file->account_key, store ? std::move(*store) : Store{});
      }
    }
  }
  if (held) by_key.insert_or_assign(held->first, std::move(held->second));
  std::vector<std::pair<std::string, Store>> out;
  for (auto& [key, store] : by_key)
    if (!store.events.empty()) out.emplace_back(key, std::move(store));
  return out;
}

}  // namespace qz::app::drops

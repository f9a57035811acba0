#include "src/drops/drops_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "core/account_key.h"
#include "core/calendar.h"
#include "core/exit_list.h"
#include "core/flags.h"
#include "core/notices.h"

namespace qz::app::drops {

namespace fs = std::filesystem;

namespace {

// The identity of a file by its path; none when it cannot be looked at.
std::optional<DropSummaryCache::Identity> identity_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return DropSummaryCache::Identity{
      .device = static_cast<std::uint64_t>(st.st_dev),
      .inode = static_cast<std::uint64_t>(st.st_ino),
      .size = static_cast<std::uint64_t>(st.st_size),
      .modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
      .changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec,
  };
}

// A listed file that could not be used: the reader has told one it could not
// read; a damaged one is told here, left in place (its account's recording,
// or drops_get showing it, sets it aside before anything is written there).
void tell_listed(const fs::path& path, const core::FileError& error) {
  if (error.problem == core::FileProblem::Damaged) core::tell_damaged_in_place(path, "drops store: " + error.message);
}

DropSummary summary_of(const Store& store) { return DropSummary{.level = store.level, .events = store.events.size()}; }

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
        if (!store) tell_listed(file->path, store.error());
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

std::optional<DropSummary> DropSummaryCache::find(const std::string& key, const Identity& identity) {
  std::lock_guard lock(mutex_);
  auto it = kept_.find(key);
  if (it == kept_.end() || it->second.first != identity) return std::nullopt;
  return it->second.second;
}

void DropSummaryCache::keep(const std::string& key, const Identity& identity, const DropSummary& summary) {
  std::lock_guard lock(mutex_);
  kept_.insert_or_assign(key, std::pair(identity, summary));
}

void DropSummaryCache::keep_only(const std::vector<std::string>& listed) {
  std::lock_guard lock(mutex_);
  std::erase_if(
      kept_, [&listed](const auto& entry) { return !std::binary_search(listed.begin(), listed.end(), entry.first); });
}

std::vector<std::pair<std::string, DropSummary>> load_drop_summaries(Drops& drops) {
  std::optional<std::pair<std::string, DropSummary>> held;
  {
    auto locked = drops.lock();
    if (locked->store && locked->account) held.emplace(*locked->account, summary_of(*locked->store));
  }
  std::map<std::string, DropSummary> by_key;
  if (auto folder = drops.folder()) {
    DropSummaryCache& cache = drops.summaries();
    std::vector<std::string> listed;
    std::error_code ec;
    fs::directory_iterator listing(*folder, ec);
    if (!ec) {
      while (auto file = next_drop_file(listing)) {
        listed.push_back(file->account_key);
        const auto before = identity_of(file->path);
        if (before) {
          if (auto kept = cache.find(file->account_key, *before)) {
            by_key.insert_or_assign(file->account_key, *kept);
            continue;
          }
        }
        auto store = read_drop_store(*folder, file->account_key);
        if (!store) {
          // Listed as no store, and read again at the next look.
          tell_listed(file->path, store.error());
          by_key.insert_or_assign(file->account_key, DropSummary{});
          continue;
        }
        const DropSummary summary = summary_of(*store);
        by_key.insert_or_assign(file->account_key, summary);
        // Kept only when the file read is the one looked at before: one
        // replaced during the read is read again next time.
        if (before && before == identity_of(file->path)) cache.keep(file->account_key, *before, summary);
      }
      std::sort(listed.begin(), listed.end());
      cache.keep_only(listed);
    }
  }
  if (held) by_key.insert_or_assign(held->first, held->second);
  std::vector<std::pair<std::string, DropSummary>> out;
  for (auto& [key, summary] : by_key)
    if (summary.events != 0) out.emplace_back(key, summary);
  return out;
}

}  // namespace qz::app::drops

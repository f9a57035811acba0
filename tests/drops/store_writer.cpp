// Saves a drop store over and over until it is killed. Save n holds
// n % 40 + 1 events, every one with t = n, and t0 = n; it writes a "." once
// each save is in place.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/drops/drops_state.h"

using namespace qz::app::drops;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: drops_store_writer <folder> <account key>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::string account = argv[2];
  Drops drops(DropsEnv{.folder = [&] { return std::optional(folder); }});
  for (std::uint64_t n = 1;; ++n) {
    Store store;
    store.v = 1;
    store.t0 = n;
    for (std::uint64_t i = 0; i < n % 40 + 1; ++i) {
      Event event;
      event.t = n;
      event.chests.push_back(Chest{"clan_boss", "ultra", static_cast<std::int64_t>(i), 4});
      event.loot = {{"slv", 60000}, {"i1002", 1}};
      event.seen = true;
      store.events.push_back(std::move(event));
      store.ids.push_back("clan_boss:ultra:" + std::to_string(i));
    }
    auto locked = drops.lock();
    locked->account = account;
    locked->store = std::move(store);
    locked->dirty = true;
    save_drop_store(locked);
    if (locked->dirty) return 1;
    std::fputc('.', stdout);
    std::fflush(stdout);
  }
}

#include "src/live/site_hooks.h"

#include <mutex>

namespace qz::app::live {

namespace {

std::mutex hooks_mutex;
SiteHandOvers& hooks() {
  static SiteHandOvers h;
  return h;
}

SiteHandOvers copy() {
  std::lock_guard lock(hooks_mutex);
  return hooks();
}

}  // namespace

void set_site_hand_overs(SiteHandOvers hand_overs) {
  std::lock_guard lock(hooks_mutex);
  hooks() = std::move(hand_overs);
}

void send_box_to_site() {
  if (auto h = copy(); h.send_box) h.send_box();
}

void inject_drops_to_site() {
  if (auto h = copy(); h.inject_drops) h.inject_drops();
}

}  // namespace qz::app::live

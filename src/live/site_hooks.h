#pragma once
// The hand-overs to the site view that the game link starts: the account box
// after every full read, this PC's drops when the drop recording saved a
// store. The site view sets them when it registers; until then they do
// nothing.

#include <functional>

namespace qz::app::live {

struct SiteHandOvers {
  std::function<void()> send_box;
  std::function<void()> inject_drops;
};

void set_site_hand_overs(SiteHandOvers hand_overs);
// Called from any thread; each runs on the caller's thread.
void send_box_to_site();
void inject_drops_to_site();

}  // namespace qz::app::live

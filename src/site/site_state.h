#pragma once
// The program's one site view and what the program hands it: the window
// system's port and the system opener (set by the program before its
// commands are registered), the report sink (the command dispatcher), the
// drop summary of the drops view, and the two hand-overs the game link
// starts.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/site/box_handover.h"
#include "src/site/drops_handover.h"
#include "src/site/site_view.h"

namespace qz::app::live {
class BoxStore;
}

namespace qz::app::site {

struct SiteSetup {
  std::shared_ptr<ViewPort> port;
  std::string opener = "xdg-open";  // the program that opens an address in the system browser
  // Hands a report of the site's page to the command dispatcher.
  std::function<void(const std::string& page_url, const std::string& report_json)> report;
};

// Called once by the program before the command table is built.
void configure_site_view(SiteSetup setup);
// The compact drop summary of one store; the drops view's unless a test
// probe puts its own.
void set_drop_summary(DropSummary summary);

// The site's host and port as the access table and the hand-over scripts
// compare them (the setting's, or the maker's site when it is unusable).
std::string site_authority();

// The box hand-over's look at a box store (the program's is live::box_store()).
std::function<void(const std::function<void(const StoredDocument&)>&)> stored_box_of(live::BoxStore& store);

// send_box_to_optimizer and inject_drops; nothing before the site view is
// configured. Called from any thread.
void send_box_to_optimizer();
void inject_drops();

}  // namespace qz::app::site

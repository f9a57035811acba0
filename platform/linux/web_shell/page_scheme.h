#pragma once
// The embedded pages in the web views: the page scheme that serves them and
// the navigation rule that keeps a view on them; and the web contexts every
// view is made in.

#include <webkit2/webkit2.h>

#include <string_view>

namespace qz::platform::gtk {

// The program's own pages: the page scheme, host "app", no port, compared
// exactly.
bool is_own_page(std::string_view url);

// A view's "decide-policy" handler: a view navigates only within the
// program's pages; links that lead outside open in the system browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);

// A web context over `manager` (not taken) whose web processes measure their
// memory footprint every MEMORY_POLL_S seconds instead of the engine's 30.
// Every web context of the program is made here.
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* manager);

// How often a web process of the program measures its memory footprint
// against its memory limit (the engine's default limits and thresholds
// stay).
inline constexpr unsigned MEMORY_POLL_S = 300;

}  // namespace qz::platform::gtk

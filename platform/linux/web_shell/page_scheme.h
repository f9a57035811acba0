#pragma once
// The embedded pages in the web views: the page scheme that serves them and
// the navigation rule that keeps a view on them.

#include <webkit2/webkit2.h>

#include <string_view>

namespace qz::platform::gtk {

// The program's own pages: the page scheme, host "app", no port, compared
// exactly.
bool is_own_page(std::string_view url);

// A view's "decide-policy" handler: a view navigates only within the
// program's pages; links that lead outside open in the system browser.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);

}  // namespace qz::platform::gtk

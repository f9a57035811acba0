// The web context shared by every view and the page scheme that serves the
// embedded pages from memory, with the content security policy on every
// answer; and the navigation rule of the views.

#include "platform/linux/web_shell/page_scheme.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "platform/linux/web_shell/links.h"
#include "platform/linux/web_shell/state.h"
#include "platform/web_shell.h"

namespace qz::platform {

namespace gtk {

bool is_own_page(std::string_view url) {
  auto p = parse_url(url);
  return p && p->scheme == PAGE_SCHEME && p->host == "app" && p->port == -1;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* target = webkit_uri_request_get_uri(request);
  std::string url = target ? target : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(url)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && url == "about:blank") {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Links that lead outside the program open in the system browser, never
  // inside the view.
  bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
              type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  webkit_policy_decision_ignore(decision);
  if (link && is_web_url(url) && shell_state().handlers.on_open_url) (void)shell_state().handlers.on_open_url(url);
  return TRUE;
}

namespace {

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto parsed = parse_url(uri ? uri : "");
  std::optional<PageAsset> asset;
  if (parsed && parsed->host == "app" && parsed->port == -1 && shell_state().assets) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    asset = shell_state().assets(path ? path : "");
  }
  if (!asset) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  std::string mime = asset->content_type.substr(0, asset->content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", shell_state().csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

// A web process measures its memory footprint with a whole read of
// /proc/self/smaps, whose cost grows with the process's mappings (thousands
// in a web process): at the engine's 30 s that read was a fifth of an idle
// page's processor time. Minutes apart it still finds a page that outgrows
// the memory limit, whose limit and thresholds stay the engine's. (The
// network process measures nothing unless given settings of its own: it is
// left so.)
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* manager) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(settings, MEMORY_POLL_S);
  // The web processes' settings can be given only as the context is made.
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                  "memory-pressure-settings", settings, nullptr));
  webkit_memory_pressure_settings_free(settings);
  return context;
}

}  // namespace gtk

using gtk::shell_state;

void init_web_context(const std::optional<std::filesystem::path>& data_dir, AssetLookup assets,
                      std::string content_security_policy) {
  if (shell_state().context) return;
  shell_state().assets = std::move(assets);
  shell_state().csp = std::move(content_security_policy);
  WebKitWebsiteDataManager* manager;
  if (data_dir) {
    std::string base = (*data_dir / "data").string();
    std::string cache = (*data_dir / "cache").string();
    manager = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
  } else {
    manager = webkit_website_data_manager_new_ephemeral();
  }
  shell_state().context = gtk::new_web_context(manager);
  g_object_unref(manager);
  // A memory cache for the pages' own files: without one the engine drops
  // what a page preloads (its modules, listed in index.html) before the page
  // asks for it, and fetches every module twice, the second time one level of
  // imports after another. The site's view has a context of its own.
  webkit_web_context_set_cache_model(shell_state().context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell_state().context);
  std::string scheme(PAGE_SCHEME);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(shell_state().context, scheme.c_str(), gtk::on_page_request, nullptr, nullptr);
}

}  // namespace qz::platform

// The site view: a web view of the maker's site laid over the main window's
// own view. It has a web context of its own (its cookies and storage in a
// private folder, nothing shared with the program's pages), WebKit's
// defaults for clipboard, file access and developer tools, no bridge of the
// program's pages, and one report channel: a script in an isolated world of
// the top frame alone listens for the page's report event and posts it on a
// message handler registered in that world only, so neither the page's own
// scripts nor any sub-frame can post on it.
//
// Every navigation is decided before its request leaves the view. WebKit's
// navigation policy does not say which frame a navigation is for, so a
// screen of content rules (which WebKit applies to each load before sending
// it, knowing its frame) stops any document of the top frame off the site's
// origin and any plain-http document of a sub-frame. A top-frame load so
// stopped fails at once, and its address then meets the top frame's rule
// (the system browser for http and https), without a byte sent to its host.

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/ui_log.h"
#include "platform/linux/web_shell/links.h"
#include "platform/linux/web_shell/page_scheme.h"
#include "platform/linux/web_shell/state.h"
#include "platform/web_shell.h"

namespace qz::platform {

using gtk::find_child_view;
using gtk::find_window;
using gtk::scale_of;
using gtk::shell_state;
using gtk::ShellChildView;

namespace {

constexpr const char* REPORT_WORLD = "quorvane-site";
constexpr const char* REPORT_CHANNEL = "qzsite";

// Runs in the isolated world of the top frame only. The page reports with
//   document.dispatchEvent(new CustomEvent('qv:site-report', {detail: report}))
// where report is a JSON value or its JSON text.
constexpr const char* REPORT_SCRIPT = R"JS((() => {
  if (window !== window.top) return;
  const ORIGIN = %ORIGIN%;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.qzsite;
  if (!channel) return;
  document.addEventListener('qv:site-report', (e) => {
    if (location.origin !== ORIGIN) return;
    let report = e.detail;
    if (typeof report === 'string') {
      try { report = JSON.parse(report); } catch (x) { return; }
    }
    let text;
    try { text = JSON.stringify({ origin: location.origin, report: report === undefined ? null : report }); } catch (x) { return; }
    channel.postMessage(text).catch(() => {});
  });
})();)JS";

constexpr const char* SCREEN_ID = "quorvane-site-screen";

// A content rule's URL pattern for the text `s` itself.
std::string literal_pattern(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::strchr(".*+?^$()[]{}|\\", c)) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The content rules of the screen (WebKit's content-blocker format): rules
// apply in order, a later "ignore-previous-rules" undoing an earlier block.
std::string screen_rules(const std::string& site_origin) {
  auto rule = [](std::string filter, const char* context, const char* action) {
    return core::Json{{"trigger",
                       {{"url-filter", std::move(filter)},
                        {"resource-type", core::Json::array({"document"})},
                        {"load-context", core::Json::array({context})}}},
                      {"action", {{"type", action}}}};
  };
  core::Json rules = core::Json::array();
  rules.push_back(rule("^https?:", "top-frame", "block"));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  // GCC 12 takes the insert at the front of this string concatenation for a copy
  // that may overlap itself (a false -Wrestrict: the two strings are distinct).
  rules.push_back(rule("^" + literal_pattern(site_origin) + "/", "top-frame", "ignore-previous-rules"));
#pragma GCC diagnostic pop
  rules.push_back(rule("^http:", "child-frame", "block"));
  return core::write_compact(rules);
}

bool make_private_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  return ::chmod(dir.c_str(), 0700) == 0;
}

void answer(WebKitScriptMessageReply* reply, JSCValue* value, const char* text) {
  JSCValue* v = jsc_value_new_string(jsc_value_get_context(value), text);
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

gboolean on_report_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* child = static_cast<ShellChildView*>(data);
  // The sending view is the one this channel was made for, and still the
  // view of that label.
  if (find_child_view(child->label) != child || !jsc_value_is_string(value)) {
    answer(reply, value, "refused");
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  auto parsed = core::parse_json(raw ? raw : "");
  g_free(raw);
  const core::Json* origin = parsed && parsed->is_object() ? core::find_member(*parsed, "origin") : nullptr;
  auto origin_text = origin ? core::get_string(*origin) : std::nullopt;
  const char* uri = webkit_web_view_get_uri(child->view);
  if (!origin_text || *origin_text != child->site_origin || !uri || !child->handlers.on_report) {
    answer(reply, value, "refused");
    return TRUE;
  }
  const core::Json* report = core::find_member(*parsed, "report");
  child->handlers.on_report(uri, report ? core::write_compact(*report) : "null");
  answer(reply, value, "ok");
  return TRUE;
}

gboolean on_site_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* child = static_cast<ShellChildView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // The top frame's own rule, at the one point where WebKit says which
    // frame a load is for: the answer to the top frame's main resource,
    // before anything of it is shown. Refused, the page shown stays.
    if (webkit_response_policy_decision_is_main_frame_main_resource(response) && child->handlers.on_top_level) {
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (!child->handlers.on_top_level(uri ? uri : "")) {
        child->load_failed = true;
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    // What the view cannot show is never saved as a download.
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = target ? target : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    if (child->handlers.on_new_window) child->handlers.on_new_window(url);
    return TRUE;
  }
  bool click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
               webkit_navigation_action_is_user_gesture(action);
  if (child->handlers.on_request && child->handlers.on_request(url, click, child->screened))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_site_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* child = static_cast<ShellChildView*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  std::string url = uri ? uri : "";
  using Unreachable = ShellChildView::Unreachable;
  if (event == WEBKIT_LOAD_STARTED) {
    // The page that stands in for an unreachable site is no page of the
    // site: no load time, and its end hands nothing over.
    if (child->unreachable == Unreachable::Asked) {
      child->unreachable = Unreachable::Shown;
      child->load_failed = true;
      return;
    }
    child->unreachable = Unreachable::Not;
    child->load_failed = false;
    if (child->handlers.on_load) child->handlers.on_load(url, false);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // A load that failed (or was refused) finished nothing new.
    if (!child->load_failed && child->handlers.on_load) child->handlers.on_load(url, true);
  }
}

// No error page of WebKit's own stands in for an address the view refused
// or could not reach off the site: the page that was shown stays.
gboolean on_site_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  auto* child = static_cast<ShellChildView*>(data);
  child->load_failed = true;
  // A top-frame load that never got an answer (an unknown host, a refused
  // connection) meets the top frame's rule here; one refused by that rule
  // already met it.
  if (!g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
      child->handlers.on_top_level)
    (void)child->handlers.on_top_level(failing_uri ? failing_uri : "");
  auto parsed = gtk::parse_url(failing_uri ? failing_uri : "");
  std::string origin;
  if (parsed) {
    origin = parsed->scheme + "://" + parsed->host;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    // GCC 12 takes the insert at the front of this string concatenation for a copy
    // that may overlap itself (a false -Wrestrict: the two strings are distinct).
    if (parsed->port != -1 && parsed->port != 443) origin += ":" + std::to_string(parsed->port);
#pragma GCC diagnostic pop
  }
  if (origin != child->site_origin) return TRUE;
  // A page of the site that could not be reached: the program's own page,
  // in the player's language, instead of the engine's. A load the view
  // itself cancelled (another navigation) shows nothing.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      !child->handlers.on_unreachable)
    return FALSE;
  auto page = child->handlers.on_unreachable(failing_uri, error && error->message ? error->message : "");
  if (!page) return FALSE;
  child->unreachable = ShellChildView::Unreachable::Asked;
  // The failed address stays the view's own, so a reload tries the site again.
  webkit_web_view_load_alternate_html(child->view, page->c_str(), failing_uri, failing_uri);
  return TRUE;
}

gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

GtkWidget* no_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

WebKitWebContext* site_context(const SiteViewConfig& config, std::string& error) {
  if (shell_state().site_context) return shell_state().site_context;
  WebKitWebsiteDataManager* data = nullptr;
  if (config.data_dir) {
    if (!make_private_folder(*config.data_dir) || !make_private_folder(*config.data_dir / "data") ||
        !make_private_folder(*config.data_dir / "cache")) {
      error = "cannot make the site view's private folder";
      return nullptr;
    }
    std::string base = (*config.data_dir / "data").string(), cache = (*config.data_dir / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(),
                                           nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* context = gtk::new_web_context(data);
  g_object_unref(data);
  if (config.data_dir) {
    std::string cookies = (*config.data_dir / "data" / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  if (config.certificate) {
    GError* err = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_file(config.certificate->c_str(), &err);
    if (!cert) {
      error = std::string("site certificate: ") + (err ? err->message : "unreadable");
      g_clear_error(&err);
      g_object_unref(context);
      return nullptr;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, cert, config.site_host.c_str());
    g_object_unref(cert);
  }
  shell_state().site_context = context;
  return context;
}

void place(ShellChildView* child, const PixelRect& b) {
  int s = scale_of(child->parent);
  auto logical = [s](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v / s, 0, INT32_MAX / 2)); };
  GtkWidget* w = GTK_WIDGET(child->view);
  child->place = GdkRectangle{logical(b.x), logical(b.y), std::max(1, logical(b.w)), std::max(1, logical(b.h))};
  // The place is the allocation the layers give (child_position): the view
  // fills it, with no margin of its own, and asks for no less.
  gtk_widget_set_halign(w, GTK_ALIGN_FILL);
  gtk_widget_set_valign(w, GTK_ALIGN_FILL);
  gtk_widget_set_margin_start(w, 0);
  gtk_widget_set_margin_top(w, 0);
  gtk_widget_set_size_request(w, child->place.width, child->place.height);
  gtk_widget_queue_resize(w);
}

// The window's layers give a child view exactly its place. Left to the
// layers, a view placed by margins got at least its natural size, which
// keeps the largest size it was ever given: a view asked to shrink stayed
// as large as before.
gboolean child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer) {
  for (const auto& child : shell_state().child_views) {
    if (GTK_WIDGET(child->view) != widget) continue;
    *allocation = child->place;
    return TRUE;
  }
  return FALSE;
}

// Waits for the screen, then loads the view's first address.
struct PendingScreen {
  std::string label;
  ShellChildView* child = nullptr;
  std::string url;
  std::optional<std::filesystem::path> scratch;  // a folder to remove once the screen is built
};

void finish_screen(PendingScreen* pending, WebKitUserContentFilter* filter, const char* problem) {
  std::unique_ptr<PendingScreen> owned(pending);
  if (owned->scratch) {
    std::error_code ec;
    std::filesystem::remove_all(*owned->scratch, ec);
  }
  auto* child = owned->child;
  // The view may have gone with its window meanwhile.
  if (find_child_view(owned->label) != child) return;
  if (filter) {
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(child->view), filter);
    child->screened = true;
  } else {
    // Without the screen nothing off the site is requested on a guess (see
    // the navigation handler); foreign frames then stay empty.
    core::log_diag(std::string("site view: the navigation screen could not be built (") +
                   (problem ? problem : "unknown") + ")");
  }
  // A navigation the program asked for meanwhile (a later page) stands.
  const char* current = webkit_web_view_get_uri(child->view);
  if (!current || !*current) webkit_web_view_load_uri(child->view, owned->url.c_str());
}

void on_screen_saved(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
  finish_screen(static_cast<PendingScreen*>(data), filter, error ? error->message : nullptr);
  if (filter) webkit_user_content_filter_unref(filter);
  g_clear_error(&error);
  g_object_unref(source);
}

void put_up_screen(ShellChildView* child, const SiteViewConfig& config) {
  auto pending = std::make_unique<PendingScreen>();
  pending->label = config.label;
  pending->child = child;
  pending->url = config.url;
  // The compiled rules are kept with the view's other private data, or in a
  // folder of their own for a view that keeps nothing.
  std::filesystem::path folder;
  if (config.data_dir) {
    folder = *config.data_dir / "cache" / "screen";
  } else {
    GError* error = nullptr;
    gchar* tmp = g_dir_make_tmp("quorvane-screen-XXXXXX", &error);
    g_clear_error(&error);
    if (tmp) {
      folder = tmp;
      pending->scratch = folder;
      g_free(tmp);
    }
  }
  if (folder.empty() || !make_private_folder(folder)) {
    finish_screen(pending.release(), nullptr, "no folder for its rules");
    return;
  }
  std::string rules = screen_rules(config.site_origin);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
  webkit_user_content_filter_store_save(store, SCREEN_ID, source, nullptr, on_screen_saved, pending.release());
  g_bytes_unref(source);
}

}  // namespace

std::expected<void, std::string> create_site_view(const SiteViewConfig& config, SiteViewHandlers handlers) {
  auto* parent = find_window(config.parent);
  if (!parent || !parent->layers) return std::unexpected(std::string("no window to hold the site view"));
  if (find_child_view(config.label)) return std::unexpected(std::string("the site view exists already"));
  std::string error;
  WebKitWebContext* context = site_context(config, error);
  if (!context) return std::unexpected(error);

  auto child = std::make_unique<ShellChildView>();
  child->label = config.label;
  child->parent = parent;
  child->handlers = std::move(handlers);
  child->site_origin = config.site_origin;

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  std::string script = REPORT_SCRIPT;
  script.replace(script.find("%ORIGIN%"), 8, core::write_compact(core::Json(config.site_origin)));
  WebKitUserScript* report =
      webkit_user_script_new_for_world(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, REPORT_WORLD, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, report);
  webkit_user_script_unref(report);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, REPORT_CHANNEL, REPORT_WORLD);
  g_signal_connect(ucm, "script-message-with-reply-received::qzsite", G_CALLBACK(on_report_message), child.get());

  child->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, "default-content-security-policy",
      config.content_security_policy.empty() ? nullptr : config.content_security_policy.c_str(), nullptr));
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(child->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  g_signal_connect(child->view, "decide-policy", G_CALLBACK(on_site_policy), child.get());
  g_signal_connect(child->view, "load-changed", G_CALLBACK(on_site_load), child.get());
  g_signal_connect(child->view, "load-failed", G_CALLBACK(on_site_load_failed), child.get());
  g_signal_connect(child->view, "permission-request", G_CALLBACK(deny_permission), nullptr);
  g_signal_connect(child->view, "create", G_CALLBACK(no_new_view), nullptr);

  place(child.get(), config.bounds);
  if (!g_object_get_data(G_OBJECT(parent->layers), "qz-placed")) {
    g_signal_connect(parent->layers, "get-child-position", G_CALLBACK(child_position), nullptr);
    g_object_set_data(G_OBJECT(parent->layers), "qz-placed", GINT_TO_POINTER(1));
  }
  gtk_overlay_add_overlay(GTK_OVERLAY(parent->layers), GTK_WIDGET(child->view));
  gtk_widget_show(GTK_WIDGET(child->view));
  auto* raw = child.get();
  shell_state().child_views.push_back(std::move(child));
  // The first load waits for the screen.
  put_up_screen(raw, config);
  return {};
}

bool view_exists(std::string_view label) { return find_child_view(label) != nullptr; }

std::expected<void, std::string> set_view_bounds(std::string_view label, const PixelRect& bounds) {
  auto* child = find_child_view(label);
  if (!child) return std::unexpected(std::string("no such view"));
  place(child, bounds);
  return {};
}

std::expected<void, std::string> show_view(std::string_view label) {
  auto* child = find_child_view(label);
  if (!child) return std::unexpected(std::string("no such view"));
  gtk_widget_show(GTK_WIDGET(child->view));
  return {};
}

std::expected<void, std::string> hide_view(std::string_view label) {
  auto* child = find_child_view(label);
  if (!child) return std::unexpected(std::string("no such view"));
  gtk_widget_hide(GTK_WIDGET(child->view));
  return {};
}

std::expected<void, std::string> navigate_view(std::string_view label, const std::string& url) {
  auto* child = find_child_view(label);
  if (!child) return std::unexpected(std::string("no such view"));
  webkit_web_view_load_uri(child->view, url.c_str());
  return {};
}

std::expected<void, std::string> reload_view(std::string_view label) {
  auto* child = find_child_view(label);
  if (!child) return std::unexpected(std::string("no such view"));
  webkit_web_view_reload(child->view);
  return {};
}

bool evaluate_in_view(std::string_view label, const std::string& script) {
  auto* child = find_child_view(label);
  if (!child) return false;
  webkit_web_view_evaluate_javascript(child->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return true;
}

}  // namespace qz::platform

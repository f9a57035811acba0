// GTK 3 + WebKitGTK 4.1 backend of the web shell (X11 only: the program
// positions its windows itself, which Wayland does not allow).

#include "platform/web_shell.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core/json.h"
#include "core/store.h"

namespace qz::platform {

namespace {

// The page-side bridge object, injected at document start into the top frame
// of every view. Calls, page events, link opening and the title bar's drag go
// through the one script message handler "qz", which answers each message
// with the envelope {"ok": true, "value": ...} or {"ok": false, "error": text}.
constexpr const char* BRIDGE_SCRIPT = R"JS((() => {
  if (window !== window.top || window.qzBridge) return;
  const LABEL = %LABEL%;
  const channel = window.webkit.messageHandlers.qz;
  const send = (message) => {
    let text;
    try { text = JSON.stringify(message); } catch (e) { return Promise.reject(String(e && e.message || e)); }
    return channel.postMessage(text).then((answer) => {
      const r = JSON.parse(answer);
      if (r.ok) return r.value;
      throw String(r.error);
    }, (e) => { throw typeof e === 'string' ? e : String(e && e.message || e); });
  };
  const listeners = new Map();
  const bridge = Object.freeze({
    label: LABEL,
    invoke(cmd, args) {
      return send({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? null : args });
    },
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (payload) => handler(payload);
      listeners.get(name).add(entry);
      return () => { const set = listeners.get(name); if (set) set.delete(entry); };
    },
    emit(event, payload) {
      send({ kind: 'emit', event: String(event), payload: payload === undefined ? null : payload }).catch(() => {});
    },
    openUrl(url) {
      send({ kind: 'open', url: String(url) }).catch(() => {});
    },
  });
  Object.defineProperty(window, '__qzDeliver', {
    value: (event, payloadText) => {
      const set = listeners.get(event);
      if (!set) return;
      let payload;
      try { payload = JSON.parse(payloadText); } catch (e) { return; }
      for (const h of [...set]) {
        try { h(payload); } catch (e) { console.error(e); }
      }
    },
  });
  Object.defineProperty(window, 'qzBridge', { value: bridge, enumerable: true });
  // The frameless main window is moved by its title bar: a primary-button
  // press on an element marked data-drag-region (not on a control in it).
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest('[data-drag-region]')) return;
    if (e.target.closest('button, a, input, select, textarea, [data-no-drag]')) return;
    e.preventDefault();
    send({ kind: 'drag' }).catch(() => {});
  }, true);
})();)JS";

struct ShellWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int last_x = INT32_MIN, last_y = INT32_MIN, last_w = -1, last_h = -1;
};

struct Shortcut {
  std::string text;
  KeyCode keycode = 0;
  unsigned mods = 0;
  bool down = false;
};

struct Tray {
  std::string id;
  AppIndicator* indicator = nullptr;
  std::function<void(const std::string&)> on_item;
};

struct State {
  ShellHandlers handlers;
  WebKitWebContext* context = nullptr;
  AssetLookup assets;
  std::string csp;
  std::vector<std::unique_ptr<ShellWindow>> windows;
  std::atomic<int> exit_code{0};
  std::vector<Shortcut> shortcuts;
  std::function<void(const std::string&)> on_shortcut;
  bool filter_installed = false;
  unsigned numlock_mask = Mod2Mask;
  std::vector<std::unique_ptr<Tray>> trays;
};

State& S() {
  static State s;
  return s;
}

ShellWindow* find(std::string_view label) {
  for (auto& w : S().windows)
    if (w->label == label) return w.get();
  return nullptr;
}

int scale_of(ShellWindow* w) { return std::max(1, gtk_widget_get_scale_factor(w->window)); }

gboolean run_posted(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

gboolean run_timeout(gpointer data) {
  auto* work = static_cast<std::function<bool()>*>(data);
  return (*work)() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void delete_timeout(gpointer data) { delete static_cast<std::function<bool()>*>(data); }

// ---- origin of a page ------------------------------------------------------

struct ParsedUrl {
  std::string scheme, host;
  int port = -1;
};

std::optional<ParsedUrl> parse_url(std::string_view url) {
  GError* err = nullptr;
  std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &err);
  if (!uri) {
    g_clear_error(&err);
    return std::nullopt;
  }
  ParsedUrl out;
  out.scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  out.host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  out.port = g_uri_get_port(uri);
  g_uri_unref(uri);
  for (auto& c : out.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The program's own pages: the page scheme, host "app", no port, compared
// exactly.
bool is_own_page(std::string_view url) {
  auto p = parse_url(url);
  return p && p->scheme == PAGE_SCHEME && p->host == "app" && p->port == -1;
}

// ---- replies ---------------------------------------------------------------

class GtkReply final : public BridgeReply {
 public:
  GtkReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~GtkReply() override {
    if (!answered_.exchange(true))
      finish(envelope_error("Command dropped without an answer"));
    else
      release();
  }
  void resolve(std::string json_text) override {
    if (answered_.exchange(true)) return;
    finish("{\"ok\":true,\"value\":" + json_text + "}");
  }
  void reject(std::string message) override {
    if (answered_.exchange(true)) return;
    finish(envelope_error(message));
  }

  static std::string envelope_error(std::string_view message) {
    core::Json e = core::Json::object();
    e["ok"] = false;
    e["error"] = std::string(message);
    return core::write_compact(e);
  }

 private:
  // Answers on the main loop and drops the references there: WebKit objects
  // are touched on the main thread only.
  void finish(std::string envelope) {
    auto* reply = std::exchange(reply_, nullptr);
    auto* context = std::exchange(context_, nullptr);
    if (!reply) return;
    post_to_main([reply, context, envelope = std::move(envelope)] {
      JSCValue* v = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  void release() {
    auto* reply = std::exchange(reply_, nullptr);
    auto* context = std::exchange(context_, nullptr);
    if (!reply) return;
    post_to_main([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

// Answers an internal message (emit, open, drag) at once on the main loop.
void answer_now(WebKitScriptMessageReply* reply, JSCValue* value, std::string envelope) {
  JSCValue* v = jsc_value_new_string(jsc_value_get_context(value), envelope.c_str());
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

void begin_drag(ShellWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(w->window);
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
}

std::optional<std::string> text_member(const core::Json& object, std::string_view key) {
  const core::Json* v = core::find_member(object, key);
  if (!v) return std::nullopt;
  auto text = core::get_string(*v);
  if (!text) return std::nullopt;
  return std::string(*text);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  const char* uri = webkit_web_view_get_uri(w->view);
  std::string url = uri ? uri : "";
  BridgeCall call;
  call.window = w->label;
  call.view = w->label;
  call.url = url;

  if (!jsc_value_is_string(value)) {
    // Not the bridge's envelope: the page handed a raw value.
    answer_now(reply, value, GtkReply::envelope_error("bridge message is not text"));
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  auto parsed = core::parse_json(raw ? raw : "");
  g_free(raw);
  if (!parsed || !parsed->is_object()) {
    answer_now(reply, value, GtkReply::envelope_error("bridge message is not a JSON object"));
    return TRUE;
  }
  const core::Json& m = *parsed;
  auto kind = text_member(m, "kind");
  std::string k = kind.value_or("");

  if (k == "invoke") {
    auto name = text_member(m, "cmd");
    call.name = std::string(name.value_or(""));
    call.args_json = m.contains("args") ? core::write_compact(m["args"]) : "null";
    auto r = std::make_shared<GtkReply>(reply, jsc_value_get_context(value));
    if (S().handlers.on_call) {
      S().handlers.on_call(std::move(call), r);
    } else {
      r->reject("Command " + call.name + " not found");
    }
    return TRUE;
  }
  // The other messages belong to the program's own pages only.
  if (!is_own_page(url)) {
    answer_now(reply, value, GtkReply::envelope_error("not allowed for this page"));
    return TRUE;
  }
  if (k == "emit") {
    auto event = text_member(m, "event");
    if (!event || event->empty()) {
      answer_now(reply, value, GtkReply::envelope_error("event name missing"));
      return TRUE;
    }
    std::string payload = m.contains("payload") ? core::write_compact(m["payload"]) : "null";
    if (S().handlers.on_page_emit) S().handlers.on_page_emit(w->label, std::string(*event), payload);
  } else if (k == "open") {
    auto target = text_member(m, "url");
    if (!target || !is_web_url(*target)) {
      answer_now(reply, value, GtkReply::envelope_error("only http and https links can be opened"));
      return TRUE;
    }
    if (S().handlers.on_open_url) S().handlers.on_open_url(std::string(*target));
  } else if (k == "drag") {
    begin_drag(w);
  } else {
    answer_now(reply, value, GtkReply::envelope_error("unknown bridge message"));
    return TRUE;
  }
  answer_now(reply, value, "{\"ok\":true,\"value\":null}");
  return TRUE;
}

// ---- navigation ----------------------------------------------------------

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
  if (link && is_web_url(url) && S().handlers.on_open_url) S().handlers.on_open_url(url);
  return TRUE;
}

// ---- the page scheme ------------------------------------------------------

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto parsed = parse_url(uri ? uri : "");
  std::optional<PageAsset> asset;
  if (parsed && parsed->host == "app" && parsed->port == -1 && S().assets) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    asset = S().assets(path ? path : "");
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
  soup_message_headers_append(headers, "Content-Security-Policy", S().csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- window events -------------------------------------------------------

gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  bool moved = e->x != w->last_x || e->y != w->last_y;
  bool resized = e->width != w->last_w || e->height != w->last_h;
  w->last_x = e->x;
  w->last_y = e->y;
  w->last_w = e->width;
  w->last_h = e->height;
  if (S().handlers.on_window_event) {
    if (moved) S().handlers.on_window_event(w->label, WindowEventKind::Moved);
    if (resized) S().handlers.on_window_event(w->label, WindowEventKind::Resized);
  }
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  // The program decides what closing means (hide to the tray or end).
  if (S().handlers.on_window_event) S().handlers.on_window_event(w->label, WindowEventKind::CloseRequested);
  return TRUE;
}

std::string script_for(const std::string& label) {
  std::string script = BRIDGE_SCRIPT;
  auto at = script.find("%LABEL%");
  script.replace(at, 7, core::write_compact(core::Json(label)));
  return script;
}

// ---- shortcuts -----------------------------------------------------------

unsigned clean_mods(unsigned state) {
  return state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask) & ~S().numlock_mask;
}

GdkFilterReturn shortcut_filter(GdkXEvent* xevent, GdkEvent*, gpointer) {
  auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
  for (auto& s : S().shortcuts) {
    if (ev->xkey.keycode != s.keycode) continue;
    if (ev->type == KeyRelease) {
      // Any release of the key ends the press, whatever modifiers are left.
      if (s.down) {
        s.down = false;
        return GDK_FILTER_REMOVE;
      }
      continue;
    }
    if (clean_mods(ev->xkey.state) != s.mods) continue;
    if (s.down) return GDK_FILTER_REMOVE;  // held key: one toggle per press
    s.down = true;
    if (S().on_shortcut) {
      std::string text = s.text;
      post_to_main([text] {
        if (S().on_shortcut) S().on_shortcut(text);
      });
    }
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

KeySym key_by_name(std::string name) {
  static const std::map<std::string, KeySym> named = {{"backquote", XK_grave},
                                                      {"grave", XK_grave},
                                                      {"space", XK_space},
                                                      {"tab", XK_Tab},
                                                      {"escape", XK_Escape},
                                                      {"enter", XK_Return},
                                                      {"minus", XK_minus},
                                                      {"equal", XK_equal},
                                                      {"comma", XK_comma},
                                                      {"period", XK_period},
                                                      {"slash", XK_slash},
                                                      {"backslash", XK_backslash},
                                                      {"semicolon", XK_semicolon},
                                                      {"quote", XK_apostrophe},
                                                      {"bracketleft", XK_bracketleft},
                                                      {"bracketright", XK_bracketright}};
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (auto it = named.find(name); it != named.end()) return it->second;
  if (name.size() == 4 && name.starts_with("key") && std::isalpha(static_cast<unsigned char>(name[3])))
    return XK_a + (name[3] - 'a');
  if (name.size() == 6 && name.starts_with("digit") && std::isdigit(static_cast<unsigned char>(name[5])))
    return XK_0 + (name[5] - '0');
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return std::isdigit(static_cast<unsigned char>(name[0])) ? XK_0 + (name[0] - '0') : XK_a + (name[0] - 'a');
  if (name.size() >= 2 && name[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return NoSymbol;
      n = n * 10 + (name[i] - '0');
      if (n > 24) return NoSymbol;
    }
    if (n >= 1) return XK_F1 + (n - 1);
  }
  return NoSymbol;
}

unsigned find_numlock_mask(Display* dpy) {
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return Mod2Mask;
  KeyCode numlock = XKeysymToKeycode(dpy, XK_Num_Lock);
  for (int mod = 0; mod < 8 && numlock; ++mod)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[mod * map->max_keypermod + k] == numlock) mask = 1u << mod;
  XFreeModifiermap(map);
  return mask ? mask : Mod2Mask;
}

// ---- program icon ----------------------------------------------------------

GdkPixbuf* draw_icon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  double s = size;
  double r = s * 0.2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0x0b / 255.0, 0x0f / 255.0, 0x15 / 255.0);
  cairo_fill(cr);
  // A ring with a tail: the letter Q in the program's accent colour.
  cairo_set_source_rgb(cr, 0.25, 0.78, 0.72);
  cairo_set_line_width(cr, s * 0.11);
  cairo_arc(cr, s * 0.48, s * 0.46, s * 0.25, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, s * 0.6, s * 0.6);
  cairo_line_to(cr, s * 0.78, s * 0.8);
  cairo_stroke(cr);
  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

GtkWidget* build_menu(Tray* tray, const std::vector<TrayItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* mi = gtk_menu_item_new_with_label(item.label.c_str());
    auto* id = new std::string(item.id);
    g_object_set_data_full(G_OBJECT(mi), "qz-tray", tray, nullptr);
    g_signal_connect_data(
        mi, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
          auto* t = static_cast<Tray*>(g_object_get_data(G_OBJECT(self), "qz-tray"));
          if (t && t->on_item) t->on_item(*static_cast<std::string*>(data));
        }),
        id, [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
  }
  gtk_widget_show_all(menu);
  return menu;
}

}  // namespace

// ---- main loop -------------------------------------------------------------

static std::thread::id main_thread_id;

bool is_main_thread() { return std::this_thread::get_id() == main_thread_id; }

bool gui_init(int* argc, char*** argv) {
  main_thread_id = std::this_thread::get_id();
  // Windows are placed by the program, which needs X11 (also under XWayland).
  gdk_set_allowed_backends("x11");
  return gtk_init_check(argc, argv);
}

void set_shell_handlers(ShellHandlers handlers) { S().handlers = std::move(handlers); }

int run_main_loop() {
  gtk_main();
  return S().exit_code.load();
}

void quit_main_loop(int code) {
  S().exit_code.store(code);
  post_to_main([] { gtk_main_quit(); });
}

void post_to_main(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)), delete_posted);
}

void add_main_timeout(unsigned ms, std::function<bool()> work) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_timeout, new std::function<bool()>(std::move(work)), delete_timeout);
}

void watch_fd(int fd, std::function<void()> on_readable) {
  g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fd, G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_CONTINUE;
      },
      new std::function<void()>(std::move(on_readable)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// ---- web context -----------------------------------------------------------

void init_web_context(const std::optional<std::filesystem::path>& data_dir, AssetLookup assets,
                      std::string content_security_policy) {
  if (S().context) return;
  S().assets = std::move(assets);
  S().csp = std::move(content_security_policy);
  WebKitWebsiteDataManager* manager;
  if (data_dir) {
    std::string base = (*data_dir / "data").string();
    std::string cache = (*data_dir / "cache").string();
    manager = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
  } else {
    manager = webkit_website_data_manager_new_ephemeral();
  }
  S().context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(S().context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(S().context);
  std::string scheme(PAGE_SCHEME);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(S().context, scheme.c_str(), on_page_request, nullptr, nullptr);
}

// ---- windows ---------------------------------------------------------------

bool create_window(const WindowConfig& config) {
  if (!S().context || find(config.label)) return false;
  auto w = std::make_unique<ShellWindow>();
  w->label = config.label;
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(win, config.decorations);
  gtk_window_set_resizable(win, config.resizable);
  gtk_window_set_keep_above(win, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, config.skip_taskbar);
  if (!config.focusable) {
    gtk_window_set_accept_focus(win, FALSE);
    gtk_window_set_focus_on_map(win, FALSE);
  }
  if (config.transparent) {
    gtk_widget_set_app_paintable(w->window, TRUE);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window)))
      gtk_widget_set_visual(w->window, rgba);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* bridge =
      webkit_user_script_new(script_for(config.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, bridge);
  webkit_user_script_unref(bridge);
  for (const auto& extra : config.extra_scripts) {
    WebKitUserScript* s = webkit_user_script_new(extra.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "qz", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::qz", G_CALLBACK(on_script_message), w.get());

  w->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", S().context, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  GdkRGBA bg;
  if (config.transparent) {
    bg = {0, 0, 0, 0};
  } else {
    bg = {((config.background_rgb >> 16) & 0xff) / 255.0, ((config.background_rgb >> 8) & 0xff) / 255.0,
          (config.background_rgb & 0xff) / 255.0, 1.0};
  }
  webkit_web_view_set_background_color(w->view, &bg);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  gtk_widget_show(GTK_WIDGET(w->view));

  g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w.get());
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w.get());
  gtk_widget_realize(w->window);

  if (config.centered) {
    // Centred on the primary monitor's work area, placed now so that the
    // hidden window already has its start position.
    GdkDisplay* display = gtk_widget_get_display(w->window);
    GdkMonitor* mon = gdk_display_get_primary_monitor(display);
    if (!mon && gdk_display_get_n_monitors(display) > 0) mon = gdk_display_get_monitor(display, 0);
    if (mon) {
      GdkRectangle a;
      gdk_monitor_get_workarea(mon, &a);
      gtk_window_move(win, a.x + (a.width - config.width) / 2, a.y + (a.height - config.height) / 2);
    }
  }
  std::string url = std::string(PAGE_ORIGIN) + "/" + config.page;
  webkit_web_view_load_uri(w->view, url.c_str());
  S().windows.push_back(std::move(w));
  return true;
}

bool window_exists(std::string_view label) { return find(label) != nullptr; }

void show_window(std::string_view label) {
  if (auto* w = find(label)) gtk_widget_show(w->window);
}
void hide_window(std::string_view label) {
  if (auto* w = find(label)) gtk_widget_hide(w->window);
}
void minimize_window(std::string_view label) {
  if (auto* w = find(label)) gtk_window_iconify(GTK_WINDOW(w->window));
}
void unminimize_window(std::string_view label) {
  if (auto* w = find(label)) gtk_window_deiconify(GTK_WINDOW(w->window));
}
void maximize_window(std::string_view label) {
  if (auto* w = find(label)) gtk_window_maximize(GTK_WINDOW(w->window));
}
void focus_window(std::string_view label) {
  if (auto* w = find(label)) gtk_window_present(GTK_WINDOW(w->window));
}

std::optional<bool> window_visible(std::string_view label) {
  auto* w = find(label);
  if (!w) return std::nullopt;
  return gtk_widget_get_visible(w->window) != FALSE;
}

std::optional<bool> window_minimized(std::string_view label) {
  auto* w = find(label);
  if (!w) return std::nullopt;
  GdkWindow* g = gtk_widget_get_window(w->window);
  if (!g) return std::nullopt;
  return (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

std::optional<bool> window_maximized(std::string_view label) {
  auto* w = find(label);
  if (!w) return std::nullopt;
  return gtk_window_is_maximized(GTK_WINDOW(w->window)) != FALSE;
}

std::optional<PixelRect> window_outer_rect(std::string_view label) {
  auto* w = find(label);
  if (!w) return std::nullopt;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
  std::int64_t s = scale_of(w);
  return PixelRect{x * s, y * s, width * s, height * s};
}

std::optional<double> window_scale_factor(std::string_view label) {
  auto* w = find(label);
  if (!w) return std::nullopt;
  return static_cast<double>(scale_of(w));
}

namespace {
int to_logical(std::int64_t v, int scale) {
  std::int64_t l = v / scale;
  return static_cast<int>(std::clamp<std::int64_t>(l, INT32_MIN / 2, INT32_MAX / 2));
}
}  // namespace

bool move_window(std::string_view label, std::int64_t x, std::int64_t y) {
  auto* w = find(label);
  if (!w) return false;
  int s = scale_of(w);
  gtk_window_move(GTK_WINDOW(w->window), to_logical(x, s), to_logical(y, s));
  return true;
}

bool resize_window(std::string_view label, std::int64_t width, std::int64_t height) {
  auto* w = find(label);
  if (!w || width <= 0 || height <= 0) return false;
  int s = scale_of(w);
  gtk_window_resize(GTK_WINDOW(w->window), std::max(1, to_logical(width, s)), std::max(1, to_logical(height, s)));
  return true;
}

void set_input_region(std::string_view label, const std::vector<PixelRect>& rects) {
  auto* w = find(label);
  if (!w) return;
  int s = scale_of(w);
  cairo_region_t* region = cairo_region_create();
  for (const auto& r : rects) {
    if (r.w <= 0 || r.h <= 0) continue;
    cairo_rectangle_int_t c{to_logical(r.x, s), to_logical(r.y, s), std::max(1, to_logical(r.w, s)),
                            std::max(1, to_logical(r.h, s))};
    cairo_region_union_rectangle(region, &c);
  }
  gtk_widget_input_shape_combine_region(w->window, region);
  cairo_region_destroy(region);
}

void set_zoom(std::string_view label, double factor) {
  if (auto* w = find(label)) webkit_web_view_set_zoom_level(w->view, factor);
}

std::optional<std::string> view_url(std::string_view label) {
  auto* w = find(label);
  if (!w) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(w->view);
  return std::string(uri ? uri : "");
}

void emit_to_view(std::string_view label, std::string_view event, std::string_view payload_json) {
  auto* w = find(label);
  if (!w) return;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  std::string e(event), p(payload_json);
  g_variant_dict_insert(&dict, "e", "s", e.c_str());
  g_variant_dict_insert(&dict, "p", "s", p.c_str());
  GVariant* args = g_variant_dict_end(&dict);
  webkit_web_view_call_async_javascript_function(w->view, "if (window.__qzDeliver) window.__qzDeliver(e, p);", -1, args,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ---- monitors --------------------------------------------------------------

std::vector<PixelRect> monitor_work_areas() {
  std::vector<PixelRect> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* mon = gdk_display_get_monitor(display, i);
    if (!mon) continue;
    GdkRectangle a;
    gdk_monitor_get_workarea(mon, &a);
    std::int64_t s = std::max(1, gdk_monitor_get_scale_factor(mon));
    out.push_back({a.x * s, a.y * s, a.width * s, a.height * s});
  }
  return out;
}

std::optional<PixelRect> primary_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* mon = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!mon) return std::nullopt;
  GdkRectangle a;
  gdk_monitor_get_workarea(mon, &a);
  std::int64_t s = std::max(1, gdk_monitor_get_scale_factor(mon));
  return PixelRect{a.x * s, a.y * s, a.width * s, a.height * s};
}

// ---- tray ------------------------------------------------------------------

std::optional<std::filesystem::path> install_program_icon(const std::filesystem::path& folder) {
  GdkPixbuf* small = draw_icon(128);
  GdkPixbuf* large = draw_icon(256);
  GList* icons = nullptr;
  icons = g_list_append(icons, small);
  icons = g_list_append(icons, large);
  gtk_window_set_default_icon_list(icons);
  g_list_free(icons);
  std::optional<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto file = folder / "quorvane-zeveru.png";
  GError* err = nullptr;
  if (!ec && gdk_pixbuf_save(small, file.c_str(), "png", &err, nullptr)) out = file;
  g_clear_error(&err);
  g_object_unref(small);
  g_object_unref(large);
  return out;
}

std::expected<void, std::string> create_tray(const std::string& id, const std::string& title,
                                             const std::optional<std::filesystem::path>& icon_file,
                                             const std::vector<TrayItem>& items,
                                             std::function<void(const std::string& id)> on_item) {
  for (auto& t : S().trays)
    if (t->id == id) return std::unexpected("tray icon " + id + " exists");
  auto tray = std::make_unique<Tray>();
  tray->id = id;
  tray->on_item = std::move(on_item);
  // The icon is named by its absolute path: tray hosts and the library's own
  // fallback both load a file given so. (A theme path is avoided: the
  // library's fallback reads past the theme's search path with one set.)
  std::string icon_name = icon_file ? icon_file->string() : std::string("application-x-executable");
  tray->indicator = app_indicator_new(id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!tray->indicator) return std::unexpected(std::string("tray icon could not be created"));
  app_indicator_set_title(tray->indicator, title.c_str());
  GtkWidget* menu = build_menu(tray.get(), items);
  app_indicator_set_menu(tray->indicator, GTK_MENU(menu));
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  S().trays.push_back(std::move(tray));
  return {};
}

bool set_tray_menu(const std::string& id, const std::vector<TrayItem>& items) {
  for (auto& t : S().trays) {
    if (t->id != id) continue;
    GtkWidget* menu = build_menu(t.get(), items);
    app_indicator_set_menu(t->indicator, GTK_MENU(menu));
    return true;
  }
  return false;
}

// ---- shortcuts -------------------------------------------------------------

void set_shortcut_handler(std::function<void(const std::string& shortcut)> on_press) {
  S().on_shortcut = std::move(on_press);
}

std::expected<void, std::string> register_shortcut(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::unexpected(std::string("no X11 display"));
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  unsigned mods = 0;
  KeySym sym = NoSymbol;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('+', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    std::string low = part;
    for (auto& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (part.empty()) return std::unexpected("bad shortcut " + text);
    if (low == "alt" || low == "option")
      mods |= Mod1Mask;
    else if (low == "shift")
      mods |= ShiftMask;
    else if (low == "ctrl" || low == "control")
      mods |= ControlMask;
    else if (low == "super" || low == "meta" || low == "cmd")
      mods |= Mod4Mask;
    else if (sym != NoSymbol)
      return std::unexpected("bad shortcut " + text);
    else if ((sym = key_by_name(part)) == NoSymbol)
      return std::unexpected("unknown key in " + text);
    start = end + 1;
  }
  if (sym == NoSymbol) return std::unexpected("no key in " + text);
  KeyCode code = XKeysymToKeycode(dpy, sym);
  if (!code) return std::unexpected("no key code for " + text);
  for (const auto& s : S().shortcuts)
    if (s.keycode == code && s.mods == mods) return std::unexpected("shortcut " + text + " registered twice");

  if (!S().filter_installed) {
    S().numlock_mask = find_numlock_mask(dpy);
    Bool supported = False;
    // Holding a key then sends repeated presses without releases in
    // between, so a held shortcut counts once.
    XkbSetDetectableAutoRepeat(dpy, True, &supported);
    gdk_window_add_filter(nullptr, shortcut_filter, nullptr);
    S().filter_installed = true;
  }
  Window root = DefaultRootWindow(dpy);
  const unsigned variants[] = {0, LockMask, S().numlock_mask, LockMask | S().numlock_mask};
  gdk_x11_display_error_trap_push(display);
  for (unsigned v : variants) XGrabKey(dpy, code, mods | v, root, False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    gdk_x11_display_error_trap_push(display);
    for (unsigned v : variants) XUngrabKey(dpy, code, mods | v, root);
    XSync(dpy, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    return std::unexpected("shortcut " + text + " is taken by another program");
  }
  S().shortcuts.push_back({text, code, mods, false});
  return {};
}

// ---- links -------------------------------------------------------------------

std::expected<void, std::string> reveal_folder(const std::filesystem::path& folder) {
  GFile* file = g_file_new_for_path(folder.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* err = nullptr;
  bool ok = uri && g_app_info_launch_default_for_uri(uri, nullptr, &err);
  g_free(uri);
  if (!ok) {
    std::string msg = err ? err->message : "cannot open the folder";
    g_clear_error(&err);
    return std::unexpected(msg);
  }
  return {};
}

bool is_web_url(std::string_view url) {
  auto p = parse_url(url);
  return p && (p->scheme == "http" || p->scheme == "https") && !p->host.empty();
}

std::expected<void, std::string> open_in_browser(const std::string& url) {
  if (!is_web_url(url)) return std::unexpected(std::string("only http and https links can be opened"));
  GError* err = nullptr;
  // Started through the desktop's default handler for the scheme, with the
  // URL as one argument: no shell ever sees it.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
    std::string msg = err ? err->message : "cannot open the link";
    g_clear_error(&err);
    return std::unexpected(msg);
  }
  return {};
}

}  // namespace qz::platform

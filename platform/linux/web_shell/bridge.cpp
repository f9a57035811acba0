// The page bridge: the injected script, the envelope of its messages, the
// answers to page calls (from any thread, delivered on the main loop), page
// events relayed to the program, and events delivered to a page.

#include "platform/linux/web_shell/bridge.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/json.h"
#include "platform/linux/web_shell/page_scheme.h"

namespace qz::platform {

namespace gtk {

namespace {

// The page-side bridge object, injected at document start into the top frame
// of every view. Calls, page events, link opening and the title bar's drag go
// through the one script message handler "qz", which answers each message
// with the envelope {"ok": true, "value": ...} or {"ok": false, "error": text}.
constexpr const char* BRIDGE_SCRIPT = R"JS((() => {
  if (window !== window.top || window.qzBridge) return;
  const LABEL = %LABEL%;
  const channel = window.webkit.messageHandlers.qz;
  const post = (message) => {
    let text;
    try { text = JSON.stringify(message); } catch (e) { return Promise.reject(String(e && e.message || e)); }
    return channel.postMessage(text).then(null, (e) => { throw typeof e === 'string' ? e : String(e && e.message || e); });
  };
  const send = (message) => post(message).then((answer) => {
    const r = JSON.parse(answer);
    if (r.ok) return r.value;
    throw String(r.error);
  });
  // An answer's value as its JSON text, cut out of the envelope unparsed
  // (the program writes every answer that resolves exactly so).
  const OK = '{"ok":true,"value":';
  const sendText = (message) => post(message).then((answer) => {
    if (answer.startsWith(OK)) return answer.slice(OK.length, -1);
    const r = JSON.parse(answer);
    if (r.ok) return JSON.stringify(r.value);
    throw String(r.error);
  });
  const listeners = new Map();
  const bridge = Object.freeze({
    label: LABEL,
    invoke(cmd, args) {
      return send({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? null : args });
    },
    invokeText(cmd, args) {
      return sendText({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? null : args });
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
      return send({ kind: 'open', url: String(url) });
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
  // The page tells when it has drawn its first frame after loading: the
  // program holds back the work that would compete with that frame until
  // then. A page that is not shown draws nothing and tells at once.
  let drawn = false;
  const tellDrawn = () => {
    if (drawn) return;
    drawn = true;
    send({ kind: 'drawn' }).catch(() => {});
  };
  addEventListener('load', () => {
    if (document.visibilityState === 'hidden') return tellDrawn();
    document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') tellDrawn(); });
    requestAnimationFrame(() => requestAnimationFrame(tellDrawn));
  }, { once: true });
})();)JS";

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
  // Written exactly so: the page's invokeText cuts the value's text out of it.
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

// Answers an internal message (emit, open, drag, drawn) at once on the main loop.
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
    if (shell_state().handlers.on_call) {
      shell_state().handlers.on_call(std::move(call), r);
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
    if (shell_state().handlers.on_page_emit)
      shell_state().handlers.on_page_emit(w->label, std::string(*event), payload);
  } else if (k == "open") {
    auto target = text_member(m, "url");
    if (!target || !is_web_url(*target)) {
      answer_now(reply, value, GtkReply::envelope_error("only http and https links can be opened"));
      return TRUE;
    }
    if (shell_state().handlers.on_open_url) {
      // The page is told when the browser could not be started.
      if (auto opened = shell_state().handlers.on_open_url(std::string(*target)); !opened) {
        answer_now(reply, value, GtkReply::envelope_error(opened.error()));
        return TRUE;
      }
    }
  } else if (k == "drag") {
    begin_drag(w);
  } else if (k == "drawn") {
    first_frame_passed(w);
  } else {
    answer_now(reply, value, GtkReply::envelope_error("unknown bridge message"));
    return TRUE;
  }
  answer_now(reply, value, "{\"ok\":true,\"value\":null}");
  return TRUE;
}

std::string script_for(const std::string& label) {
  std::string script = BRIDGE_SCRIPT;
  auto at = script.find("%LABEL%");
  script.replace(at, 7, core::write_compact(core::Json(label)));
  return script;
}

}  // namespace

WebKitUserContentManager* new_bridge_content(const WindowConfig& config, ShellWindow* window) {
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
  g_signal_connect(ucm, "script-message-with-reply-received::qz", G_CALLBACK(on_script_message), window);
  return ucm;
}

}  // namespace gtk

void emit_to_view(std::string_view label, std::string_view event, std::string_view payload_json) {
  auto* w = gtk::find_window(label);
  if (!w || !w->view) return;  // no page yet to hear it
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  std::string e(event), p(payload_json);
  g_variant_dict_insert(&dict, "e", "s", e.c_str());
  g_variant_dict_insert(&dict, "p", "s", p.c_str());
  GVariant* args = g_variant_dict_end(&dict);
  webkit_web_view_call_async_javascript_function(w->view, "if (window.__qzDeliver) window.__qzDeliver(e, p);", -1, args,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace qz::platform

// The desktop's processes (the program's one process lookup) and its windows from X11 with the
// window manager's EWMH hints.

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/linux/x11_connection.h"
#include "platform/windows.h"

namespace qz::platform {

namespace {

constexpr long ICONIC_STATE = 3;  // WM_STATE's state for a minimised window

// The look at one window that a loop following it makes at every tick, on
// a connection of its own (XCB) that sends every question at once, the
// window in front among them: one round trip where Xlib, which waits for
// each answer, takes six.
class WindowLook {
 public:
  WindowLook() = default;
  WindowLook(const WindowLook&) = delete;
  WindowLook& operator=(const WindowLook&) = delete;
  ~WindowLook() { close(); }

  // None when this connection cannot be had (the caller asks Xlib instead).
  std::optional<std::optional<WindowSystem::WindowState>> look(xcb_window_t w) {
    std::lock_guard lock(mu_);
    if (!open()) return std::nullopt;
    auto geometry = xcb_get_geometry(c_, w);
    auto attributes = xcb_get_window_attributes(c_, w);
    auto translated = xcb_translate_coordinates(c_, w, root_, 0, 0);
    auto pid = xcb_get_property(c_, 0, w, pid_atom_, XCB_ATOM_CARDINAL, 0, 1);
    auto wm_state = xcb_get_property(c_, 0, w, wm_state_atom_, wm_state_atom_, 0, 1);
    auto net_state = xcb_get_property(c_, 0, w, net_state_atom_, XCB_ATOM_ATOM, 0, 65536);
    auto active = xcb_get_property(c_, 0, root_, active_atom_, XCB_ATOM_WINDOW, 0, 1);
    // An error (the window is gone) comes with its reply, not as an event
    // that nobody would read.
    xcb_generic_error_t* errors[7] = {};
    auto* g = xcb_get_geometry_reply(c_, geometry, &errors[0]);
    auto* a = xcb_get_window_attributes_reply(c_, attributes, &errors[1]);
    auto* t = xcb_translate_coordinates_reply(c_, translated, &errors[2]);
    auto* p = xcb_get_property_reply(c_, pid, &errors[3]);
    auto* ws = xcb_get_property_reply(c_, wm_state, &errors[4]);
    auto* ns = xcb_get_property_reply(c_, net_state, &errors[5]);
    auto* fg = xcb_get_property_reply(c_, active, &errors[6]);
    for (auto* e : errors) std::free(e);
    std::optional<WindowSystem::WindowState> out;
    if (xcb_connection_has_error(c_)) {
      close();
    } else if (g && a) {
      WindowSystem::WindowState st;
      if (auto v = items(p, XCB_ATOM_CARDINAL); !v.empty()) st.pid = v[0];
      auto state = items(ws, wm_state_atom_);
      st.minimized = !state.empty() && state[0] == ICONIC;
      if (!st.minimized) {
        auto states = items(ns, XCB_ATOM_ATOM);
        st.minimized = std::find(states.begin(), states.end(), hidden_atom_) != states.end();
      }
      st.visible = a->map_state == XCB_MAP_STATE_VIEWABLE || st.minimized;
      if (t && t->same_screen) st.client = ScreenRect{t->dst_x, t->dst_y, g->width, g->height};
      if (auto v = items(fg, XCB_ATOM_WINDOW); !v.empty()) st.foreground = v[0];
      out = st;
    }
    for (void* reply : {static_cast<void*>(g), static_cast<void*>(a), static_cast<void*>(t), static_cast<void*>(p),
                        static_cast<void*>(ws), static_cast<void*>(ns), static_cast<void*>(fg)})
      std::free(reply);
    if (!c_) return std::nullopt;
    return out;
  }

 private:
  static constexpr std::uint32_t ICONIC = 3;

  // The 32-bit items of a property of that type (as Xlib's look reads it).
  static std::vector<std::uint32_t> items(const xcb_get_property_reply_t* r, xcb_atom_t type) {
    if (!r || r->type != type || r->format != 32) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    const int count = xcb_get_property_value_length(r) / 4;
    return data ? std::vector<std::uint32_t>(data, data + count) : std::vector<std::uint32_t>{};
  }

  bool open() {
    if (c_) return true;
    if (tried_) return false;
    tried_ = true;
    int screen = 0;
    c_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c_)) {
      close();
      return false;
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen && roots.rem; ++i) xcb_screen_next(&roots);
    if (!roots.rem) {
      close();
      return false;
    }
    root_ = roots.data->root;
    const char* names[] = {"_NET_WM_PID", "WM_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_ACTIVE_WINDOW"};
    constexpr int COUNT = static_cast<int>(std::size(names));
    xcb_intern_atom_cookie_t cookies[COUNT];
    for (int i = 0; i < COUNT; ++i)
      cookies[i] = xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t atoms[COUNT] = {};
    bool ok = true;
    for (int i = 0; i < COUNT; ++i) {
      xcb_generic_error_t* error = nullptr;
      auto* r = xcb_intern_atom_reply(c_, cookies[i], &error);
      std::free(error);
      ok = ok && r;
      if (r) atoms[i] = r->atom;
      std::free(r);
    }
    if (!ok) {
      close();
      return false;
    }
    pid_atom_ = atoms[0], wm_state_atom_ = atoms[1], net_state_atom_ = atoms[2], hidden_atom_ = atoms[3];
    active_atom_ = atoms[4];
    return true;
  }
  void close() {
    if (c_) xcb_disconnect(c_);
    c_ = nullptr;
  }

  std::mutex mu_;
  xcb_connection_t* c_ = nullptr;
  bool tried_ = false;
  xcb_window_t root_ = 0;
  xcb_atom_t pid_atom_ = 0, wm_state_atom_ = 0, net_state_atom_ = 0, hidden_atom_ = 0, active_atom_ = 0;
};

class X11Windows final : public WindowSystem {
 public:
  std::vector<ProcessEntry> processes() override { return machine_processes(); }
  std::optional<ProcessEntry> process(std::uint32_t pid) override { return machine_process(pid); }

  std::vector<TopWindow> top_level_windows(std::uint32_t only_pid) override {
    x11::Connection::Session s(x11::Connection::shared());
    std::vector<TopWindow> out;
    if (!s.display()) return out;
    for (Window w : stacking(s)) {
      const std::uint32_t pid = pid_of(s, w);
      if (only_pid != 0 && pid != only_pid) continue;
      out.push_back(describe(s, w, pid, is_viewable(s, w)));
    }
    s.clear_error();
    return out;
  }

  std::optional<TopWindow> top_window(WindowHandle window) override {
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display() || window == 0) return std::nullopt;
    const auto w = static_cast<Window>(window);
    auto a = attributes(s, w);
    if (!a) return std::nullopt;
    TopWindow t = describe(s, w, pid_of(s, w), a->map_state == IsViewable);
    s.clear_error();
    return t;
  }

  // One round trip on the look's own connection; without it, five or six
  // on the shared one (the attributes answer both "still there" and the
  // client's size) where the separate looks take ten.
  std::optional<WindowState> window_state(WindowHandle window) override {
    if (window == 0 || window > 0xFFFFFFFFu) return std::nullopt;
    if (auto looked = look_.look(static_cast<xcb_window_t>(window))) return *looked;
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display()) return std::nullopt;
    const auto w = static_cast<Window>(window);
    auto a = attributes(s, w);
    if (!a) return std::nullopt;
    WindowState st;
    st.pid = pid_of(s, w);
    st.minimized = minimized(s, w);
    st.visible = a->map_state == IsViewable || st.minimized;
    int x = 0, y = 0;
    Window child = 0;
    if (XTranslateCoordinates(s.display(), w, s.root(), 0, 0, &x, &y, &child))
      st.client = ScreenRect{x, y, a->width, a->height};
    auto active = s.longs(s.root(), s.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    if (active && !active->empty()) st.foreground = static_cast<WindowHandle>((*active)[0]);
    s.clear_error();
    return st;
  }

  WindowHandle foreground_window() override {
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display()) return 0;
    auto v = s.longs(s.root(), s.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    return v && !v->empty() ? static_cast<WindowHandle>((*v)[0]) : 0;
  }

  bool is_minimized(WindowHandle window) override {
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display() || window == 0) return false;
    return minimized(s, static_cast<Window>(window));
  }

  std::optional<ScreenRect> client_rect(WindowHandle window) override {
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display() || window == 0) return std::nullopt;
    return client(s, static_cast<Window>(window));
  }

  std::expected<ScreenRect, std::string> outer_rect(WindowHandle window) override {
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display()) return std::unexpected(s.open_error());
    s.clear_error();
    auto c = client(s, static_cast<Window>(window));
    if (!c) return std::unexpected(s.sync().value_or(bad_window_text(s)));
    auto e = extents(s, static_cast<Window>(window));
    return ScreenRect{c->x - e[0], c->y - e[2], c->w + e[0] + e[1], c->h + e[2] + e[3]};
  }

  std::expected<void, std::string> set_outer_size(WindowHandle window, std::int32_t w, std::int32_t h) override {
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display()) return std::unexpected(s.open_error());
    auto e = extents(s, static_cast<Window>(window));
    long cw = static_cast<long>(w) - e[0] - e[1];
    long ch = static_cast<long>(h) - e[2] - e[3];
    if (cw < 1 || ch < 1 || cw > 32767 || ch > 32767) return std::unexpected(system_error_text("BadValue", BadValue));
    s.clear_error();
    // A managed window gets a configure request that the window manager
    // carries out (or refuses, for a maximised window); position, stacking
    // and focus are left alone.
    XResizeWindow(s.display(), static_cast<Window>(window), static_cast<unsigned>(cw), static_cast<unsigned>(ch));
    if (auto error = s.sync()) return std::unexpected(*error);
    return {};
  }

  std::uint32_t own_pid() override { return static_cast<std::uint32_t>(::getpid()); }

  std::uint32_t window_pid(WindowHandle window) override {
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display() || window == 0) return 0;
    return pid_of(s, static_cast<Window>(window));
  }

 private:
  WindowLook look_;

  static std::string bad_window_text(x11::Connection::Session& s) {
    char text[256] = {};
    XGetErrorText(s.display(), BadWindow, text, sizeof text);
    return system_error_text(text, BadWindow);
  }

  // Client windows bottom to top: the window manager's stacking list, its
  // plain list, or (no window manager) the root's children.
  static std::vector<Window> stacking(x11::Connection::Session& s) {
    std::vector<Window> out;
    auto list = s.longs(s.root(), s.atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    if (!list) list = s.longs(s.root(), s.atom("_NET_CLIENT_LIST"), XA_WINDOW);
    if (list) {
      out.assign(list->begin(), list->end());
    } else {
      Window root_back = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (XQueryTree(s.display(), s.root(), &root_back, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) out.push_back(client_of(s, children[i]));
        if (children) XFree(children);
      }
    }
    std::reverse(out.begin(), out.end());
    return out;
  }

  // The application window inside a window manager's frame: the first
  // window at most two levels down that carries WM_STATE; else the frame.
  static Window client_of(x11::Connection::Session& s, Window frame) {
    Atom wm_state = s.atom("WM_STATE");
    if (s.longs(frame, wm_state, wm_state)) return frame;
    Window found = frame;
    std::vector<Window> level{frame};
    for (int depth = 0; depth < 2 && found == frame; ++depth) {
      std::vector<Window> next;
      for (Window w : level) {
        Window r = 0, p = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(s.display(), w, &r, &p, &children, &count)) continue;
        for (unsigned i = 0; i < count && found == frame; ++i) {
          if (s.longs(children[i], wm_state, wm_state)) found = children[i];
          next.push_back(children[i]);
        }
        if (children) XFree(children);
      }
      level = std::move(next);
    }
    return found;
  }

  // The window as a top-level window of the desktop; `viewable`: it is
  // mapped and shown.
  static TopWindow describe(x11::Connection::Session& s, Window w, std::uint32_t pid, bool viewable) {
    TopWindow t;
    t.handle = w;
    t.pid = pid;
    t.visible = viewable || minimized(s, w);
    XClassHint hint{};
    if (XGetClassHint(s.display(), w, &hint)) {
      if (hint.res_class) t.class_name = hint.res_class;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    return t;
  }

  static std::uint32_t pid_of(x11::Connection::Session& s, Window w) {
    auto v = s.longs(w, s.atom("_NET_WM_PID"), XA_CARDINAL);
    return v && !v->empty() ? static_cast<std::uint32_t>((*v)[0]) : 0;
  }

  // A window's attributes, with the session's errors cleared before and
  // after: a window that was destroyed answers BadWindow, which is none.
  static std::optional<XWindowAttributes> attributes(x11::Connection::Session& s, Window w) {
    XWindowAttributes a{};
    s.clear_error();
    const bool got = XGetWindowAttributes(s.display(), w, &a) != 0;
    s.clear_error();
    if (!got) return std::nullopt;
    return a;
  }

  static bool is_viewable(x11::Connection::Session& s, Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(s.display(), w, &a) && a.map_state == IsViewable;
  }

  static bool minimized(x11::Connection::Session& s, Window w) {
    Atom wm_state = s.atom("WM_STATE");
    if (auto v = s.longs(w, wm_state, wm_state); v && !v->empty() && static_cast<long>((*v)[0]) == ICONIC_STATE)
      return true;
    if (auto v = s.longs(w, s.atom("_NET_WM_STATE"), XA_ATOM)) {
      Atom hidden = s.atom("_NET_WM_STATE_HIDDEN");
      return std::find(v->begin(), v->end(), hidden) != v->end();
    }
    return false;
  }

  static std::optional<ScreenRect> client(x11::Connection::Session& s, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(s.display(), w, &a)) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(s.display(), w, s.root(), 0, 0, &x, &y, &child)) return std::nullopt;
    return ScreenRect{x, y, a.width, a.height};
  }

  // The frame's left, right, top and bottom widths; zeros without a frame.
  static std::array<std::int32_t, 4> extents(x11::Connection::Session& s, Window w) {
    std::array<std::int32_t, 4> e{0, 0, 0, 0};
    if (auto v = s.longs(w, s.atom("_NET_FRAME_EXTENTS"), XA_CARDINAL); v && v->size() >= 4)
      for (int i = 0; i < 4; ++i) e[i] = static_cast<std::int32_t>(std::min((*v)[i], 10000ul));
    return e;
  }
};

}  // namespace

std::shared_ptr<WindowSystem> x11_window_system() {
  static auto system = std::make_shared<X11Windows>();
  return system;
}

}  // namespace qz::platform

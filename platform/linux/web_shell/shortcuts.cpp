// Global shortcuts: grabbed on the X root window in every NumLock and
// CapsLock variant, one call per press however long the key is held.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/web_shell.h"

namespace qz::platform {

namespace {

struct Shortcut {
  std::string text;
  KeyCode keycode = 0;
  unsigned mods = 0;
  bool down = false;
};

struct ShortcutState {
  std::vector<Shortcut> shortcuts;
  std::function<void(const std::string&)> on_shortcut;
  bool filter_installed = false;
  unsigned numlock_mask = Mod2Mask;
};

ShortcutState& shortcut_state() {
  static ShortcutState state;
  return state;
}

unsigned clean_mods(unsigned state) {
  return state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask) & ~shortcut_state().numlock_mask;
}

GdkFilterReturn shortcut_filter(GdkXEvent* xevent, GdkEvent*, gpointer) {
  auto* ev = static_cast<XEvent*>(xevent);
  if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
  for (auto& s : shortcut_state().shortcuts) {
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
    if (shortcut_state().on_shortcut) {
      std::string text = s.text;
      post_to_main([text] {
        if (shortcut_state().on_shortcut) shortcut_state().on_shortcut(text);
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

}  // namespace

void set_shortcut_handler(std::function<void(const std::string& shortcut)> on_press) {
  shortcut_state().on_shortcut = std::move(on_press);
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
  for (const auto& s : shortcut_state().shortcuts)
    if (s.keycode == code && s.mods == mods) return std::unexpected("shortcut " + text + " registered twice");

  if (!shortcut_state().filter_installed) {
    shortcut_state().numlock_mask = find_numlock_mask(dpy);
    Bool supported = False;
    // Holding a key then sends repeated presses without releases in
    // between, so a held shortcut counts once.
    XkbSetDetectableAutoRepeat(dpy, True, &supported);
    gdk_window_add_filter(nullptr, shortcut_filter, nullptr);
    shortcut_state().filter_installed = true;
  }
  Window root = DefaultRootWindow(dpy);
  const unsigned variants[] = {0, LockMask, shortcut_state().numlock_mask, LockMask | shortcut_state().numlock_mask};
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
  shortcut_state().shortcuts.push_back({text, code, mods, false});
  return {};
}

}  // namespace qz::platform

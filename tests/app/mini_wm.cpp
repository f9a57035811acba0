// The smallest window manager the GUI tests need: it maps what asks to be
// mapped, minimises what asks to be minimised (ICCCM WM_CHANGE_STATE), and
// keeps WM_STATE (Normal, Iconic, Withdrawn) on each client as a real window
// manager does, so a test can tell a minimised window from a hidden one.
// Prints "ready" once it manages the screen.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <map>
#include <set>

namespace {

Atom WM_STATE, WM_CHANGE_STATE;
bool other_wm = false;

int on_error(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) other_wm = true;
  return 0;  // a window that went away meanwhile is no fault
}

void set_state(Display* d, Window w, long state) {
  long data[2] = {state, None};
  XChangeProperty(d, w, WM_STATE, WM_STATE, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  XSetErrorHandler(on_error);
  WM_STATE = XInternAtom(d, "WM_STATE", False);
  WM_CHANGE_STATE = XInternAtom(d, "WM_CHANGE_STATE", False);
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(d, False);
  if (other_wm) return 1;
  std::printf("ready\n");
  std::fflush(stdout);

  std::map<Window, long> states;  // absent: never mapped, i.e. withdrawn
  std::set<Window> iconifying;    // unmapped by us: their UnmapNotify is not a withdrawal
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    switch (e.type) {
      case MapRequest: {
        Window w = e.xmaprequest.window;
        // A window's initial state counts only when it leaves the withdrawn
        // state; a map request of a minimised window restores it.
        long state = NormalState;
        if (states[w] == WithdrawnState) {
          if (XWMHints* hints = XGetWMHints(d, w)) {
            if ((hints->flags & StateHint) && hints->initial_state == IconicState) state = IconicState;
            XFree(hints);
          }
        }
        if (state == NormalState) XMapWindow(d, w);
        states[w] = state;
        set_state(d, w, state);
        break;
      }
      case ConfigureRequest: {
        XWindowChanges c{};
        c.x = e.xconfigurerequest.x;
        c.y = e.xconfigurerequest.y;
        c.width = e.xconfigurerequest.width;
        c.height = e.xconfigurerequest.height;
        c.border_width = e.xconfigurerequest.border_width;
        c.sibling = e.xconfigurerequest.above;
        c.stack_mode = e.xconfigurerequest.detail;
        XConfigureWindow(d, e.xconfigurerequest.window, static_cast<unsigned>(e.xconfigurerequest.value_mask), &c);
        break;
      }
      case ClientMessage:
        if (e.xclient.message_type == WM_CHANGE_STATE && e.xclient.data.l[0] == IconicState) {
          iconifying.insert(e.xclient.window);
          XUnmapWindow(d, e.xclient.window);
          states[e.xclient.window] = IconicState;
          set_state(d, e.xclient.window, IconicState);
        }
        break;
      case UnmapNotify:
        if (iconifying.erase(e.xunmap.window) == 0) {
          states[e.xunmap.window] = WithdrawnState;
          set_state(d, e.xunmap.window, WithdrawnState);
        }
        break;
      default: break;
    }
    XFlush(d);
  }
}

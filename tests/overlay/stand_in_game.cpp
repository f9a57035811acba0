// A stand-in for the game's window on a bare X server: a process named
// "Raid.exe" with one window of the Unity player's class, which it marks as
// the active window (Xvfb has no window manager to do it). It prints its
// window id, then one line per mouse press it receives: "click X Y" in root
// coordinates.
//
//   overlay-stand-in-game X Y W H [PID]
//
// With a PID the window is that process's (the fake game's, which has no
// window of its own) and this process keeps its own name.
//
//   overlay-stand-in-game --exit
//
// Names itself "Raid.exe" and ends at once: until its parent reaps it, a
// dead process named like the game.

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--exit") {
    ::prctl(PR_SET_NAME, "Raid.exe", 0, 0, 0);
    return 0;
  }
  if (argc != 5 && argc != 6) return 2;
  if (argc == 5) ::prctl(PR_SET_NAME, "Raid.exe", 0, 0, 0);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  Window root = DefaultRootWindow(d);
  Window w =
      XCreateSimpleWindow(d, root, std::atoi(argv[1]), std::atoi(argv[2]), static_cast<unsigned>(std::atoi(argv[3])),
                          static_cast<unsigned>(std::atoi(argv[4])), 0, 0, 0x204060);
  unsigned long pid = argc == 6 ? std::strtoul(argv[5], nullptr, 10) : static_cast<unsigned long>(::getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XClassHint hint{const_cast<char*>("raid.exe"), const_cast<char*>("UnityWndClass")};
  XSetClassHint(d, w, &hint);
  XStoreName(d, w, "Raid: Shadow Legends");
  XSelectInput(d, w, ButtonPressMask | StructureNotifyMask);
  XMapWindow(d, w);
  for (XEvent e; XNextEvent(d, &e), e.type != MapNotify;) {
  }
  unsigned long active = w;
  XChangeProperty(d, root, XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&active), 1);
  XSync(d, False);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  std::printf("window %lu\n", static_cast<unsigned long>(w));
  std::fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == ButtonPress) {
      std::printf("click %d %d\n", e.xbutton.x_root, e.xbutton.y_root);
      std::fflush(stdout);
    }
  }
}

#pragma once
// What happens when the X server goes away (the player's session ends, or
// the server fails). Xlib's own handler and the GUI toolkit's both end the
// process on the spot, losing what the orderly exit would write. The handler
// is process-wide: this one returns, and each of the program's connections
// then does what its own exit handler (XSetIOErrorExitHandler) says: the
// toolkit's ends the main loop, the program's own connection fails its
// requests until it is opened again.

#include <X11/Xlib.h>

namespace qz::platform::x11 {

inline int on_display_gone(Display*) { return 0; }

// Call after the toolkit opened its display (it sets its own handler then)
// and before the program's own connection is used.
inline void keep_process_when_display_goes() { XSetIOErrorHandler(on_display_gone); }

}  // namespace qz::platform::x11

#pragma once
// The text of /proc/PID/maps read into mappings.

#include <string_view>
#include <vector>

#include "platform/process.h"

namespace qz::platform::linux_backend {

// One mapping per well-formed line, in the file's order; malformed lines are
// skipped. How a line becomes a mapping:
// - readable only with the "r" permission; areas without it are reserved or
//   guard areas and are never read;
// - [vvar] and [vvar_vclock] (kernel time data, refused by process reads),
//   [vsyscall] and device files under /dev/ (other than /dev/zero and
//   /dev/shm/) are not readable: they are not the game's memory, and reading
//   device memory fails or touches hardware;
// - no path, [heap], [stack], [anon:...] and other bracketed names: Private;
// - [vdso]: Image (code the kernel maps into every process);
// - a file: Image when it is a program or library (a name ending in .exe,
//   .dll, .drv, .sys, .ocx or .so, or holding ".so.", or any executable
//   mapping of the same file), else Mapped. A trailing " (deleted)" is kept
//   in the path but ignored for the name test.
std::vector<Mapping> parse_proc_maps(std::string_view text);

}  // namespace qz::platform::linux_backend

#!/usr/bin/env python3
"""Checks the include rules that the include roots of the build cannot see.

- A quoted include names a header by its path from the repository root
  ("core/json.h", "src/shell/call.h", "tests/support/temp_dir.h"): never
  relative to the including file, never "../". The one exception is a header
  generated into the build tree, named in GENERATED_HEADERS below.
  scripts/fix_includes.py rewrites includes to this form.
- Only platform/linux/ includes the GUI and desktop libraries' headers (GTK,
  GDK, GLib, WebKit, X11, cairo, libsoup, the tray, Tesseract): they sit on
  the compiler's default path, so no include root keeps them out. Tests may
  use GLib and X11 as oracles; the window benchmarks (bench/gui/) may build
  their minimal WebKitGTK baseline.

Prints each breach and exits 1 when there is one.
"""
import os
import re
import subprocess
import sys

# Headers written into the build tree at configure or build time (their name
# as included, and the library that adds their folder to its include path).
# None today; a new one is listed here.
GENERATED_HEADERS = {}

GUI_HEADERS = re.compile(
    r'^(gtk|gdk|gdk-pixbuf|glib|gio|glib-object|webkit2|jsc|X11|cairo|libsoup|libayatana-appindicator|'
    r'tesseract|leptonica)(/|[-.])')
INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^">]+)[">]')


def main():
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    out = subprocess.run(['git', 'ls-files', '-co', '--exclude-standard', '--', '*.cpp', '*.cc', '*.c', '*.h', '*.hpp',
                          '*.inc', '*.ipp'], capture_output=True, text=True, check=True).stdout
    breaches = []
    for path in sorted({f for f in out.split('\n') if f and os.path.isfile(f)}):
        here = os.path.dirname(path)
        with open(path, encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, name = m.groups()
                where = f'{path}:{number}'
                if kind == '"':
                    if name in GENERATED_HEADERS:
                        continue
                    near = os.path.normpath(os.path.join(here, name))
                    if name.startswith('.') or not os.path.isfile(name):
                        breaches.append(f'{where}: "{name}" is not a path from the repository root '
                                        '(scripts/fix_includes.py rewrites it)')
                    elif near != os.path.normpath(name) and os.path.isfile(near):
                        breaches.append(f'{where}: "{name}" finds {near} next to the including file first')
                elif GUI_HEADERS.match(name) and not path.startswith(('platform/linux/', 'tests/', 'bench/gui/')):
                    breaches.append(f'{where}: <{name}> belongs to platform/linux/ only')
    for b in breaches:
        print(b)
    return 1 if breaches else 0


if __name__ == '__main__':
    sys.exit(main())

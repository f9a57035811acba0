#!/usr/bin/env python3
"""Rewrites every quoted include to the header's path from the repository root.

    python3 scripts/fix_includes.py [--dry-run] [file ...]

Each quoted include that is not already a path from the repository root is
resolved the way the compiler resolved it before the include roots: first
next to the including file, then in the include folders the build used to
give (the repository root, src/, tests/, tests/support/ and the other test
and tool folders below, plus any folder a CMake file of this checkout still
names in target_include_directories). The header found is written back as
its path from the root ("src/shell/call.h", "tests/support/temp_dir.h").

The rewrite is idempotent, so it can be run again after every rebase. An
include it cannot find in the source tree (a header generated into the build
tree, see GENERATED_HEADERS in check_includes.py) is left as it is. An
include that two different headers could answer is left as it is and
reported; exit status 1 then. Files it changes are passed to clang-format,
which puts the includes back in order.

Without file arguments it rewrites every C and C++ file git knows of (tracked
or new, not ignored) and the #include lines that CMake files write into
generated sources.
"""
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))

# The include folders of the build before every library had its own include
# root, in the order the compiler was most often given them.
LEGACY_FOLDERS = [
    '',
    'src',
    'tests',
    'tests/support',
    'tests/fakegame',
    'tests/fakegame/accounts',
    'tests/fakegame/fights',
    'tests/reader',
    'tools',
]

# Headers that moved when the tests and the web shell backend took their
# folders, and the test helpers that several test folders share: an include
# of the old place is written as the new one.
MOVED = {
    'tests/gui/gui_harness.h': 'tests/support/gui_harness.h',
    'tests/app/gui_harness.h': 'tests/support/gui_harness.h',
    'tests/live/fake_clock.h': 'tests/support/fake_clock.h',
    'tests/platform/x_server.h': 'tests/support/x_server.h',
    'platform/linux/bridge.h': 'platform/linux/web_shell/bridge.h',
    'platform/linux/links.h': 'platform/linux/web_shell/links.h',
    'platform/linux/page_scheme.h': 'platform/linux/web_shell/page_scheme.h',
    'platform/linux/shell_state.h': 'platform/linux/web_shell/state.h',
}

SOURCE_PATTERNS = ['*.cpp', '*.cc', '*.c', '*.h', '*.hpp', '*.inc', '*.ipp']
CMAKE_PATTERNS = ['CMakeLists.txt', '*.cmake']

INCLUDE = re.compile(r'^(\s*#\s*include\s+)"([^"]+)"(.*)$', re.S)
# #include \"name\" inside a CMake string that becomes a generated source.
CMAKE_INCLUDE = re.compile(r'(#include \\")([^"\\]+)(\\")')
CMAKE_DIRS = re.compile(r'target_include_directories\s*\(([^)]*)\)', re.S)


def git_files(patterns):
    out = subprocess.run(['git', 'ls-files', '-co', '--exclude-standard', '--'] + patterns,
                         cwd=ROOT, capture_output=True, text=True, check=True).stdout
    return sorted({f for f in out.split('\n') if f and os.path.isfile(os.path.join(ROOT, f))})


def cmake_folders(cmake_files):
    """Folders that CMake files of this checkout still add to include paths."""
    found = []
    for path in cmake_files:
        with open(os.path.join(ROOT, path), encoding='utf-8', errors='replace') as f:
            text = f.read()
        here = os.path.dirname(path)
        for m in CMAKE_DIRS.finditer(text):
            for word in m.group(1).split():
                for var, base in (('${CMAKE_SOURCE_DIR}', ''), ('${PROJECT_SOURCE_DIR}', ''),
                                  ('${CMAKE_CURRENT_SOURCE_DIR}', here), ('${CMAKE_CURRENT_LIST_DIR}', here)):
                    if word.startswith(var):
                        rel = os.path.normpath(os.path.join(base, word[len(var):].lstrip('/')))
                        rel = '' if rel == '.' else rel
                        if not rel.startswith('..') and os.path.isdir(os.path.join(ROOT, rel)) and rel not in found:
                            found.append(rel)
    return found


def in_tree(rel):
    return not rel.startswith('..') and not os.path.isabs(rel)


def is_header(rel):
    return in_tree(rel) and os.path.isfile(os.path.join(ROOT, rel))


def resolve(name, including_dir, folders):
    """The root path the compiler would have found, or (None, reason)."""
    if including_dir is not None:
        near = os.path.normpath(os.path.join(including_dir, name))
        if is_header(near):
            return near, None
    if is_header(name):
        return name, None
    hits = []
    for folder in folders:
        moved = MOVED.get(os.path.normpath(os.path.join(folder, name)))
        if moved and is_header(moved) and moved not in hits:
            hits.append(moved)
        cand = os.path.normpath(os.path.join(folder, name))
        if is_header(cand) and cand not in hits:
            hits.append(cand)
    real = {os.path.realpath(os.path.join(ROOT, h)) for h in hits}
    if not hits:
        return None, 'not in the source tree'
    if len(real) > 1:
        return None, 'ambiguous: ' + ', '.join(hits)
    return hits[0], None


def generated_headers():
    sys.path.insert(0, os.path.join(ROOT, 'scripts'))
    try:
        from check_includes import GENERATED_HEADERS
        return set(GENERATED_HEADERS)
    except ImportError:
        return set()
    finally:
        sys.path.pop(0)


GENERATED = generated_headers()


def fix_line(line, including_dir, folders, where, problems):
    m = INCLUDE.match(line)
    if not m:
        return line
    head, name, tail = m.groups()
    if name in GENERATED:
        return line
    target, reason = resolve(name, including_dir, folders)
    if target is None:
        problems.append((where, name, reason))
        return line
    return line if target == name else f'{head}"{target}"{tail}'


def main(argv):
    dry = '--dry-run' in argv
    args = [a for a in argv if a != '--dry-run']
    cmake_files = git_files(CMAKE_PATTERNS)
    folders = LEGACY_FOLDERS + [f for f in cmake_folders(cmake_files) if f not in LEGACY_FOLDERS]
    sources = [os.path.relpath(os.path.abspath(a), ROOT) for a in args] if args else git_files(SOURCE_PATTERNS)
    changed, problems = [], []

    for path in sources:
        full = os.path.join(ROOT, path)
        with open(full, encoding='utf-8', newline='') as f:
            lines = f.readlines()
        here = os.path.dirname(path)
        out = [fix_line(l, here, folders, f'{path}:{i}', problems) for i, l in enumerate(lines, 1)]
        if out != lines:
            changed.append(path)
            if not dry:
                with open(full, 'w', encoding='utf-8', newline='') as f:
                    f.writelines(out)

    if not args:
        for path in cmake_files:
            full = os.path.join(ROOT, path)
            with open(full, encoding='utf-8', newline='') as f:
                text = f.read()

            def sub(m):
                # A generated source lives in the build tree: only the include
                # folders can answer it.
                target, reason = resolve(m.group(2), None, folders)
                if target is None:
                    problems.append((path, m.group(2), reason))
                    return m.group(0)
                return m.group(1) + target + m.group(3)

            new = CMAKE_INCLUDE.sub(sub, text)
            if new != text:
                changed.append(path)
                if not dry:
                    with open(full, 'w', encoding='utf-8', newline='') as f:
                        f.write(new)

    formattable = [p for p in changed if not p.endswith(('.txt', '.cmake'))]
    if formattable and not dry:
        if shutil.which('clang-format'):
            subprocess.run(['clang-format', '-i'] + formattable, cwd=ROOT, check=True)
        else:
            print('clang-format not found: run it on the changed files', file=sys.stderr)

    for path in changed:
        print(('would rewrite ' if dry else 'rewrote ') + path)
    ambiguous = False
    for where, name, reason in problems:
        print(f'{where}: "{name}" left as it is ({reason})', file=sys.stderr)
        ambiguous |= reason.startswith('ambiguous')
    return 1 if ambiguous else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

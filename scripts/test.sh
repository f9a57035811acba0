#!/usr/bin/env bash
# Sets up the machine with the test packages too, checks formatting, builds
# everything with the address and undefined-behaviour sanitizers and runs
# every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests

# Every C++ file must be formatted by .clang-format.
mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
if ((${#sources[@]})); then
  if ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/qz-format.log; then
    head -40 /tmp/qz-format.log
    echo "format check failed: run clang-format -i on the files above"
    exit 1
  fi
fi

# Includes are spelled from the repository root, and only platform/linux/
# includes GUI headers (the include roots of the build enforce the rest).
python3 scripts/check_includes.py

# The test build lives in build/ (CMakePresets.json), apart from the run
# command's optimised build-release/.
cmake --preset test >/dev/null
cmake --build --preset test

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
jobs=$(nproc)
ctest --test-dir build --output-on-failure -j "$jobs"

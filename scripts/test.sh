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

# Jobs: a compile shares the cores with whatever else the machine runs, and
# the scheduler shares them out per running process: more compiles than
# cores keep the build's part of a busy machine (with three compiles beside
# four other busy processes on two cores the build had 3/7 of them, with six
# 6/10). Memory bounds them: a sanitized compile of a large batch takes about
# 1 GB. The tests run two per core: most of them wait on a program, a
# display or a browser more than they compute. A page test file counts two
# of these slots (tests/pages/CMakeLists.txt), so no more than one browser
# runs per core.
cores=$(nproc)
avail_mb=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo)
build_jobs=$((cores * 3))
((avail_mb / 1500 < build_jobs)) && build_jobs=$((avail_mb / 1500))
((build_jobs < cores)) && build_jobs=$cores
test_jobs=$((cores * 2))
# Numbers set in the environment win: CMAKE_BUILD_PARALLEL_LEVEL (the
# compiles at once, as for any CMake build) and CTEST_PARALLEL_LEVEL (the
# tests at once).
for var in CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL; do
  if [ -n "${!var:-}" ] && ! [[ ${!var} =~ ^[1-9][0-9]*$ ]]; then
    echo "$var must be a whole number above 0, not '${!var}'"
    exit 1
  fi
done
build_jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$build_jobs}
test_jobs=${CTEST_PARALLEL_LEVEL:-$test_jobs}
echo "build jobs $build_jobs, test jobs $test_jobs ($cores cores, $avail_mb MB available)"

# The test build lives in build/ (CMakePresets.json), apart from the run
# command's optimised build-release/.
cmake --preset test >/dev/null
cmake --build --preset test -j "$build_jobs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir build --output-on-failure -j "$test_jobs"

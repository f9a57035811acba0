#!/usr/bin/env bash
# Sets up the machine, builds the optimised program in build-release/ and the
# developer tools in build/bin/, then runs the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target quorvane
# The developer tools belong to the test build (build/, see CMakePresets.json),
# which the test command keeps current too: alternating the two commands
# rebuilds nothing.
cmake --preset test >/dev/null
cmake --build --preset test --target qz_dev_tools
exec build-release/bin/quorvane "$@"

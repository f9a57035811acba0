#!/usr/bin/env bash
# Installs what building and running the program needs, builds the optimised
# program in build-release/ and runs it. (The tests, benchmarks and developer
# tools come with the test command, scripts/test.sh.)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target quorvane
exec build-release/bin/quorvane "$@"

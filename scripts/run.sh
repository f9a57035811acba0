#!/usr/bin/env bash
# Sets up the machine, builds the optimised program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZ_SANITIZE=OFF >/dev/null
cmake --build build --target quorvane
exec build/bin/quorvane "$@"

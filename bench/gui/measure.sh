#!/usr/bin/env bash
# Builds the program optimised (no sanitizers) in build-bench/ and measures
# its start-to-first-paint time, peak memory and second-start time under a
# private Xvfb, against a blank-page baseline in the same run.
#   bash bench/gui/measure.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQZ_SANITIZE=OFF >/dev/null
ninja -C build-bench -j"${QZ_BENCH_JOBS:-4}" quorvane-probe >/dev/null
python3 bench/gui/measure.py build-bench/bin/quorvane-probe "${1:-5}"

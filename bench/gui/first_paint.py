#!/usr/bin/env python3
"""First paint of a page of the program against a blank page, cold and warm,
under a private Xvfb, with the program's choice of how its web views draw
against the web engine's default (GL, here through the software driver
Xvfb gives). Cold: a new home with empty caches (the web engine's and the
graphics driver's shader cache). Warm: the same home started again after the
cold start has quit, its caches filled.
    python3 bench/gui/first_paint.py PROBE [runs] [page]
Prints the median start-to-first-paint times, the files the cold start left
in the graphics driver's shader cache, and the ratios to the blank page's;
the runs of every page and drawing are interleaved so all see the same load."""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from measure import environment, start_xvfb, stop, wait_report  # noqa: E402

BLANK = "dev/blank.html"


def start_to_paint(probe, env):
    """Milliseconds from starting the program to its first painted frame;
    the program is stopped afterwards."""
    try:
        os.remove(env["QZ_PROBE_OUT"])
    except FileNotFoundError:
        pass
    t0 = time.time() * 1000.0
    proc = subprocess.Popen([probe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        painted = wait_report(env["QZ_PROBE_OUT"], "first_paint:main")
        return painted - t0 if painted else float("nan")
    finally:
        stop(proc)


# How the web views draw: the program's choice (its rule, no override) and
# the engine's default (GL whatever the driver).
DRAWINGS = {"choice": "auto", "default": "gpu"}


def shader_cache_files(cache):
    """Files the graphics driver's shader cache holds under `cache`."""
    count = 0
    for name in os.listdir(cache):
        if name.startswith("mesa_shader_cache"):
            for _, _, files in os.walk(os.path.join(cache, name)):
                count += len(files)
    return count


def cold_and_warm(probe, display, page, drawing):
    with tempfile.TemporaryDirectory(prefix="qz-paint-", ignore_cleanup_errors=True) as root:
        env = environment(display, root, page)
        env["QZ_WEB_DRAWING"] = DRAWINGS[drawing]
        cold = start_to_paint(probe, env)
        shaders = shader_cache_files(env["XDG_CACHE_HOME"])
        warm = start_to_paint(probe, env)
        return cold, warm, shaders


def main():
    probe = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    page = sys.argv[3] if len(sys.argv) > 3 else "index.html"
    variants = [(p, d) for d in ("default", "choice") for p in (BLANK, page)]
    xvfb, display = start_xvfb()
    load = []
    try:
        rows = {v: [] for v in variants}
        for _ in range(runs):
            load.append(os.getloadavg()[0])
            for v in variants:
                rows[v].append(cold_and_warm(probe, display, *v))
        load.append(os.getloadavg()[0])
    finally:
        xvfb.terminate()
        xvfb.wait()
    med = {v: [statistics.median(r[i] for r in rows[v]) for i in (0, 1, 2)] for v in variants}
    print(f"{'page':20} {'drawing':8} {'cold ms':>9} {'warm ms':>9} {'shader cache files':>19}")
    for (p, d), (cold, warm, shaders) in med.items():
        print(f"{p:20} {d:8} {cold:9.0f} {warm:9.0f} {shaders:19.0f}")
    base = med[(BLANK, "default")]
    for d in ("default", "choice"):
        pc, pw, _ = med[(page, d)]
        own = med[(BLANK, d)]
        print(f"{page} {d:8}: cold {pc / base[0]:.2f} warm {pw / base[1]:.2f} to the blank page with the default; "
              f"cold {pc / own[0]:.2f} warm {pw / own[1]:.2f} to the blank page drawn alike")
    print(f"(medians of {runs} runs; load average {' '.join(f'{x:.1f}' for x in load)})")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""First paint of a page of the program against a blank page, cold and warm,
under a private Xvfb. Cold: a new home with empty caches (the web engine's
and the graphics driver's shader cache). Warm: the same home started again
after the cold start has quit, its caches filled.
    python3 bench/gui/first_paint.py PROBE [runs] [page]
Prints the median start-to-first-paint times and their ratios to the blank
page's; the runs of both pages are interleaved so both see the same load."""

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


def cold_and_warm(probe, display, page):
    with tempfile.TemporaryDirectory(prefix="qz-paint-", ignore_cleanup_errors=True) as root:
        env = environment(display, root, page)
        cold = start_to_paint(probe, env)
        warm = start_to_paint(probe, env)
        return cold, warm


def main():
    probe = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    page = sys.argv[3] if len(sys.argv) > 3 else "index.html"
    xvfb, display = start_xvfb()
    try:
        rows = {BLANK: [], page: []}
        for _ in range(runs):
            for p in rows:
                rows[p].append(cold_and_warm(probe, display, p))
    finally:
        xvfb.terminate()
        xvfb.wait()
    med = {p: [statistics.median(r[i] for r in rows[p]) for i in (0, 1)] for p in rows}
    print(f"{'page':20} {'cold ms':>9} {'warm ms':>9}")
    for p, (cold, warm) in med.items():
        print(f"{p:20} {cold:9.0f} {warm:9.0f}")
    (bc, bw), (pc, pw) = med[BLANK], med[page]
    print(f"{'ratio to blank':20} {pc / bc:9.2f} {pw / bw:9.2f}")
    print(f"(medians of {runs} runs; load average {os.getloadavg()[0]:.1f})")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Idle cost of the pages: processor time of the program's web processes over
one idle minute, a page of the program against a blank page in the same run,
under a private Xvfb.
    python3 bench/gui/idle.py PROBE [seconds] [page ...]
Prints, per page, the web processes' processor time as a share of one core."""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from measure import descendants, environment, start_xvfb, stop, wait_report  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def ticks_of(pids):
    """utime + stime of the web processes among `pids`."""
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/comm") as f:
                if not f.read().startswith("WebKitWebProces"):
                    continue
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, ValueError, IndexError):
            pass
    return total


def idle_share(probe, display, page, seconds):
    with tempfile.TemporaryDirectory(prefix="qz-idle-") as root:
        env = environment(display, root, page)
        proc = subprocess.Popen([probe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if wait_report(env["QZ_PROBE_OUT"], "first_paint:main") is None:
                return float("nan")
            time.sleep(5)  # start-up work settles
            start = ticks_of(descendants(proc.pid))
            t0 = time.time()
            time.sleep(seconds)
            used = ticks_of(descendants(proc.pid)) - start
            return used / TICK / (time.time() - t0)
        finally:
            stop(proc)


def main():
    probe = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    pages = sys.argv[3:] or ["dev/blank.html", "index.html"]
    xvfb, display = start_xvfb()
    try:
        shares = {page: idle_share(probe, display, page, seconds) for page in pages}
    finally:
        xvfb.terminate()
        xvfb.wait()
    base = shares[pages[0]]
    print(f"{'page':28} {'web process, % of a core':>25} {'ratio to ' + pages[0]:>24}")
    for page, share in shares.items():
        print(f"{page:28} {share * 100:25.1f} {share / base if base else float('nan'):24.1f}")
    print(f"(idle {seconds:.0f} s each; load average {os.getloadavg()[0]:.1f})")


if __name__ == "__main__":
    main()

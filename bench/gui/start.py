#!/usr/bin/env python3
"""The program's start as the player sees it, against a minimal WebKitGTK
program, under a private Xvfb: from exec to the main page's first frame
with its texts (its headline written in), against the minimal program
(bench/gui/blank_webkit.c) from exec to its blank page's first frame.
    python3 bench/gui/start.py PROBE BLANK [runs]
PROBE is the program with its probe (quorvane-probe), showing the real main
page and overlay page; BLANK is qz-bench-blank-webkit; both from an
optimised build (see bench/gui/measure.sh). Cold: a new home with empty
caches (the web engine's and the graphics driver's shader cache); warm: the
same home started again after the cold start has ended. The starts of the
two programs alternate, in an order that turns round from run to run, so
both see the same load. Prints the medians, the ratio of the medians and the
median of each run's own ratio (steadier under load), and the machine's
load average before each run and after the last."""

import argparse
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from measure import alternated_runs, environment, start_and_wait  # noqa: E402

# The main page's first frame with its texts: the frame drawn after the one
# in which its headline holds a text (a page without a headline, at once
# after its scripts ran), taken as the probe's blank page takes its own.
TEXTS_SCRIPT = """
(() => {
  const b = window.qzBridge;
  if (!b) return;
  const written = () => {
    const t = document.getElementById('hero-title');
    return !t || t.textContent.trim() !== '';
  };
  const frame = () => requestAnimationFrame(() => {
    if (!written()) return frame();
    requestAnimationFrame(() => b.invoke('probe_report', { key: 'first_paint:main', value: performance.timeOrigin + performance.now() }));
  });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', frame);
  else frame();
})();
"""


def exec_to_frame(binary, env):
    """Milliseconds from exec to the first frame the binary reports; the
    binary is ended afterwards."""
    t0, (painted,) = start_and_wait(binary, env, ["first_paint:main"])
    return painted - t0 if painted else float("nan")


def cold_and_warm(binary, display, program):
    with tempfile.TemporaryDirectory(prefix="qz-start-", ignore_cleanup_errors=True) as root:
        env = environment(display, root, "index.html")
        if program:
            env["QZ_PROBE_SCRIPT"] = TEXTS_SCRIPT
            env["QZ_PROBE_OVERLAY_PAGE"] = "overlay.html"
        return exec_to_frame(binary, env), exec_to_frame(binary, env)


def main():
    args = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    args.add_argument("probe")
    args.add_argument("blank")
    args.add_argument("runs", nargs="?", type=int, default=10)
    opts = args.parse_args()
    programs = {"minimal": (opts.blank, False), "program": (opts.probe, True)}

    def measure(display, name):
        binary, program = programs[name]
        return cold_and_warm(binary, display, program)

    rows, load = alternated_runs(opts.runs, list(programs), measure)
    valid = lambda xs: [x for x in xs if x == x] or [float("nan")]  # noqa: E731 (NaN: no frame seen)
    med = {n: [statistics.median(valid([r[i] for r in rows[n]])) for i in (0, 1)] for n in rows}
    print(f"{'exec to first frame':34} {'cold ms':>9} {'warm ms':>9}")
    print(f"{'minimal WebKitGTK, blank page':34} {med['minimal'][0]:9.0f} {med['minimal'][1]:9.0f}")
    print(f"{'program, main page with its texts':34} {med['program'][0]:9.0f} {med['program'][1]:9.0f}")
    paired = [valid([p[i] / m[i] for p, m in zip(rows["program"], rows["minimal"])]) for i in (0, 1)]
    print(f"ratio of the medians: cold {med['program'][0] / med['minimal'][0]:.2f} "
          f"warm {med['program'][1] / med['minimal'][1]:.2f}")
    print(f"median of each run's ratio: cold {statistics.median(paired[0]):.2f} warm {statistics.median(paired[1]):.2f}")
    print(f"(medians of {opts.runs} runs; load average {' '.join(f'{x:.1f}' for x in load)})")


if __name__ == "__main__":
    main()

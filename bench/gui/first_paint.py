#!/usr/bin/env python3
"""First paint of a page of the program against a blank page, cold and warm,
under a private Xvfb, with the program's choice of how its web views draw
against the web engine's default (GL, here through the software driver
Xvfb gives). Cold: a new home with empty caches (the web engine's and the
graphics driver's shader cache). Warm: the same home started again after the
cold start has quit, its caches filled.
    python3 bench/gui/first_paint.py PROBE [runs] [page] [--drawing choice|default]
Prints the median start-to-first-paint times, the page's own part of them
(from the start of its navigation to its first frame), the files the cold
start left in the graphics driver's shader cache, and the ratios to the
blank page's. The starts of every page and drawing are interleaved, in an
order that alternates from run to run, so all see the same load; the ratio
to the blank page drawn alike is also given as the median of each run's own
ratio (page over blank of the same run), which swings far less with the
machine's load than a ratio of medians: take 10 runs or more for a figure
that holds still."""

import argparse
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from measure import alternated_runs, environment, start_and_wait  # noqa: E402

BLANK = "dev/blank.html"


def start_to_paint(probe, env):
    """Milliseconds from starting the program to its first painted frame,
    and from the start of the page's navigation to that frame; the program
    is stopped afterwards."""
    t0, (painted, own) = start_and_wait(probe, env, ["first_paint:main", "page_paint:main"])
    if not painted:
        return float("nan"), float("nan")
    return painted - t0, own if own is not None else float("nan")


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
    """(cold ms, warm ms, shader cache files, cold page ms, warm page ms)."""
    with tempfile.TemporaryDirectory(prefix="qz-paint-", ignore_cleanup_errors=True) as root:
        env = environment(display, root, page)
        env["QZ_WEB_DRAWING"] = DRAWINGS[drawing]
        cold, cold_own = start_to_paint(probe, env)
        shaders = shader_cache_files(env["XDG_CACHE_HOME"])
        warm, warm_own = start_to_paint(probe, env)
        return cold, warm, shaders, cold_own, warm_own


def quartiles(values):
    q = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return f"{q[0]:.2f}-{q[2]:.2f}"


def main():
    args = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    args.add_argument("probe")
    args.add_argument("runs", nargs="?", type=int, default=5)
    args.add_argument("page", nargs="?", default="index.html")
    args.add_argument("--drawing", choices=sorted(DRAWINGS), action="append",
                      help="only this drawing (repeatable; both by default)")
    opts = args.parse_args()
    drawings = [d for d in ("default", "choice") if not opts.drawing or d in opts.drawing]
    variants = [(p, d) for d in drawings for p in (BLANK, opts.page)]
    rows, load = alternated_runs(opts.runs, variants, lambda display, v: cold_and_warm(opts.probe, display, *v))
    valid = lambda xs: [x for x in xs if x == x] or [float("nan")]  # noqa: E731 (NaN: no paint seen)
    med = {v: [statistics.median(valid([r[i] for r in rows[v]])) for i in range(5)] for v in variants}
    print(f"{'page':20} {'drawing':8} {'cold ms':>9} {'warm ms':>9} {'own cold':>9} {'own warm':>9} {'shader cache files':>19}")
    for (p, d), (cold, warm, shaders, cold_own, warm_own) in med.items():
        print(f"{p:20} {d:8} {cold:9.0f} {warm:9.0f} {cold_own:9.0f} {warm_own:9.0f} {shaders:19.0f}")
    print("(own: from the start of the page's navigation to its first frame)")
    base = med[(BLANK, drawings[0])]
    for d in drawings:
        pc, pw = med[(opts.page, d)][:2]
        own = med[(BLANK, d)]
        paired = [[r[i] / b[i] for r, b in zip(rows[(opts.page, d)], rows[(BLANK, d)])] for i in (0, 1)]
        paired = [valid(p) for p in paired]
        other = "" if d == drawings[0] else (f"cold {pc / base[0]:.2f} warm {pw / base[1]:.2f} to the blank page "
                                              f"with the {drawings[0]} drawing; ")
        print(f"{opts.page} {d:8}: {other}cold {pc / own[0]:.2f} warm {pw / own[1]:.2f} to the blank page drawn alike")
        print(f"{'':{len(opts.page)}} {d:8}: paired runs to the blank page drawn alike: cold "
              f"{statistics.median(paired[0]):.2f} ({quartiles(paired[0])}) warm "
              f"{statistics.median(paired[1]):.2f} ({quartiles(paired[1])}) (median, quartiles)")
    print(f"(medians of {opts.runs} runs; load average {' '.join(f'{x:.1f}' for x in load)})")


if __name__ == "__main__":
    main()

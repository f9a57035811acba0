#!/usr/bin/env python3
"""Start-to-first-paint, peak memory and second-start time of the program
under a private Xvfb, against a baseline in the same run: the same program
showing a blank page. Run through bench/gui/measure.sh (optimised build)."""

import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

PAINT_SCRIPT = """
(() => {
  const b = window.qzBridge;
  if (!b) return;
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => {
    const now = performance.now();
    b.invoke('probe_report', { key: 'page_paint:' + b.label, value: now });
    b.invoke('probe_report', { key: 'first_paint:' + b.label, value: performance.timeOrigin + now });
  }));
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', painted);
  else painted();
})();
"""


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    return proc, ":" + number.decode().strip()


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        except (OSError, ValueError):
            pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def memory_kib(pid):
    """Sum over the process tree: peak resident (VmHWM) and proportional set (Pss)."""
    hwm = pss = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        hwm += int(line.split()[1])
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return hwm, pss


def stop(proc):
    """Ends the program as its session would (SIGTERM), killing it if it
    has not gone within 10 s."""
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def environment(display, root, page):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "DISPLAY": display,
        "HOME": os.path.join(root, "home"),
        "XDG_DATA_HOME": os.path.join(root, "data"),
        "XDG_CONFIG_HOME": os.path.join(root, "config"),
        "XDG_CACHE_HOME": os.path.join(root, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(root, "run"),
        "QZ_PROBE_OUT": os.path.join(root, "reports.jsonl"),
        "QZ_PROBE_PAGE": page,
        "QZ_PROBE_SCRIPT": PAINT_SCRIPT,
        "NO_AT_BRIDGE": "1",
        "GDK_BACKEND": "x11",
    }
    for d in ("home", "data", "config", "cache", "run"):
        os.makedirs(os.path.join(root, d), mode=0o700, exist_ok=True)
    return env


def wait_report(path, key, timeout=60):
    end = time.time() + timeout
    while time.time() < end:
        try:
            with open(path) as f:
                for line in f:
                    r = json.loads(line)
                    if r.get("key") == key:
                        return r["value"]
        except (OSError, ValueError):
            pass
        time.sleep(0.01)
    return None


def start_and_wait(binary, env, keys, later_timeout=5):
    """Starts `binary` afresh (its probe's report file removed first), waits
    for the report of each of `keys` in turn (the first with wait_report's
    own limit, the others `later_timeout` s each; none after a report that
    did not come), and stops it. Answers the time of the start in ms since
    the epoch, as the pages' reports give theirs, and the reports' values in
    the order of `keys` (None: not seen)."""
    try:
        os.remove(env["QZ_PROBE_OUT"])
    except FileNotFoundError:
        pass
    t0 = time.time() * 1000.0
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    values = []
    try:
        for key in keys:
            path = env["QZ_PROBE_OUT"]
            value = wait_report(path, key, timeout=later_timeout) if values else wait_report(path, key)
            values.append(value)
            if value is None:
                break
    finally:
        stop(proc)
    return t0, values + [None] * (len(keys) - len(values))


def alternated_runs(runs, variants, measure):
    """Runs `measure(display, variant)` for every variant `runs` times under a
    private Xvfb, in an order that turns round from run to run, so that all
    see the same load. Answers each variant's list of results and the load
    average before each run and after the last."""
    xvfb, display = start_xvfb()
    rows = {v: [] for v in variants}
    load = []
    try:
        for run in range(runs):
            load.append(os.getloadavg()[0])
            for v in variants if run % 2 == 0 else variants[::-1]:
                rows[v].append(measure(display, v))
        load.append(os.getloadavg()[0])
    finally:
        xvfb.terminate()
        xvfb.wait()
    return rows, load


def one_run(probe, display, page):
    with tempfile.TemporaryDirectory(prefix="qz-bench-") as root:
        env = environment(display, root, page)
        t0 = time.time() * 1000.0
        proc = subprocess.Popen([probe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        painted = wait_report(env["QZ_PROBE_OUT"], "first_paint:main")
        paint_ms = painted - t0 if painted else float("nan")
        time.sleep(3)  # let start-up work settle before reading the peaks
        hwm, pss = memory_kib(proc.pid)
        t1 = time.time()
        second = subprocess.run([probe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        second_ms = (time.time() - t1) * 1000.0
        stop(proc)
        return {"paint_ms": paint_ms, "peak_kib": hwm, "pss_kib": pss, "second_ms": second_ms,
                "second_code": second.returncode}


def main():
    probe = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    xvfb, display = start_xvfb()
    try:
        results = {"baseline (blank page)": [], "program (index.html)": []}
        for _ in range(runs):  # interleaved, so both see the same machine load
            results["baseline (blank page)"].append(one_run(probe, display, "dev/blank.html"))
            results["program (index.html)"].append(one_run(probe, display, "index.html"))
    finally:
        xvfb.terminate()
        xvfb.wait()
    print(f"{'variant':24} {'first paint ms':>15} {'peak RSS MiB':>13} {'PSS MiB':>9} {'2nd start ms':>13}")
    med = {}
    for name, rows in results.items():
        m = {k: statistics.median(r[k] for r in rows) for k in ("paint_ms", "peak_kib", "pss_kib", "second_ms")}
        med[name] = m
        print(f"{name:24} {m['paint_ms']:15.0f} {m['peak_kib'] / 1024:13.1f} {m['pss_kib'] / 1024:9.1f} "
              f"{m['second_ms']:13.0f}")
        if any(r["second_code"] != 0 for r in rows):
            print(f"  a second start of {name} did not end with code 0")
    b, p = med["baseline (blank page)"], med["program (index.html)"]
    print(f"{'program - baseline':24} {p['paint_ms'] - b['paint_ms']:15.0f} "
          f"{(p['peak_kib'] - b['peak_kib']) / 1024:13.1f} {(p['pss_kib'] - b['pss_kib']) / 1024:9.1f}")
    print(f"(medians of {runs} runs; memory summed over the program and its web processes)")


if __name__ == "__main__":
    main()

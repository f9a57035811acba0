#!/usr/bin/env python3
"""The program's own cost while the player does nothing, under a private Xvfb
with a window manager (openbox), against two baselines in the same run:

  processor time over a fixed window, as a share of one core, of
  - "webkit": the minimal WebKitGTK program (blank_webkit.c: one window,
    one web view, a blank page), the least any program of one web view
    costs at rest;
  - the blank program: the same program with blank pages and none of its
    background loops (what the toolkit and the web engine cost alone, with
    the program's two web views);
  - the program with no game;
  - the program with the fake game running and the overlay shown over its
    window;
  each split into the program's own threads (its loops and command pool),
  its main thread, the rest of the process (the toolkit's threads) and its
  web processes;

  the whole tree of each (the process and every process under it: its web
  processes and the engine's network process), with the no-game tree
  against each baseline run by run, and each tree's proportional set and
  count of web processes at the window's end; each process of the tree and
  each thread of its web processes apart; and the machine's load (1-minute
  average) at each window's start and end, run by run;

  and the resident size of the main window's web process at start, after
  visiting every section of the main page, and a while later.

    python3 bench/gui/idle_cost.py [BUILD_DIR] [seconds] [runs]

BUILD_DIR (default build-release) holds the tests' programs: quorvane-probe,
fakegame, qz-bench-game, overlay-stand-in-game and qz-bench-blank-webkit;
configure it with `cmake --preset release -DQZ_BUILD_TESTS=ON` and build
those five targets. The runs take turns (each run all variants, one after
the other), so that each sees the same machine load; on a machine busy
with other work compare the windows whose loads match.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from measure import descendants, environment, memory_kib, start_xvfb, stop, wait_report  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
# The threads the program starts (its periodic workers carry their names,
# cut to 15 bytes by the system).
OWN_THREADS = {"overlay loop", "screen watcher", "update checker", "live loop", "routine schedul", "souls", "stats",
               "command pool", "inherited child"}
SETTLE_S = 8  # after the first paint, before anything is measured
GAME_WINDOW = (80, 60, 1024, 768)

# Reports the first paint; in the main window, once asked by the flag
# "visit", shows every section of the main page (its tabs, the tabs inside
# a section and the home tiles that lead to a section without a tab) and
# reports "visited".
SCRIPT = """
(() => {
  const b = window.qzBridge;
  if (!b) return;
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() =>
    b.invoke('probe_report', { key: 'first_paint:' + b.label, value: Date.now() })));
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', painted);
  else painted();
  if (b.label !== 'main') return;
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const show = async (el) => { el.click(); await frame(); await wait(1200); };
  async function visit() {
    const seen = [];
    for (const tab of document.querySelectorAll('.nav .tab[data-tab]')) {
      await show(tab);
      seen.push(tab.dataset.tab);
      for (const inner of document.querySelectorAll(`[data-page="${tab.dataset.tab}"] [role="tab"]`)) await show(inner);
    }
    for (const page of document.querySelectorAll('[data-page]')) {
      const name = page.dataset.page;
      const tile = document.querySelector(`[data-page="home"] [data-tile="${name}"]`);
      if (seen.includes(name) || !tile) continue;
      await show(document.querySelector('.nav .tab[data-tab="home"]'));
      await show(tile);
      seen.push(name);
    }
    await show(document.querySelector('.nav .tab[data-tab="home"]'));
    b.invoke('probe_report', { key: 'visited', value: seen });
  }
  const ask = async () => {
    if (await b.invoke('probe_flag', { name: 'visit' })) visit();
    else setTimeout(ask, 500);
  };
  if (window.__qzBenchVisit) setTimeout(ask, 500);
})();
"""


def stat_fields(path):
    with open(path) as f:
        text = f.read()
    return text[text.index("(") + 1:text.rindex(")")], text[text.rindex(")") + 2:].split()


def thread_ticks(pid):
    """{tid: (name, utime + stime)} of the process's threads; the main thread named "main thread"."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            name, fields = stat_fields(f"/proc/{pid}/task/{tid}/stat")
        except (OSError, ValueError):
            continue
        out[int(tid)] = ("main thread" if int(tid) == pid else name, int(fields[11]) + int(fields[12]))
    return out


def process_name(pid):
    try:
        return stat_fields(f"/proc/{pid}/stat")[0]
    except (OSError, ValueError):
        return None


def web_processes(pid):
    """The program's web processes, oldest first: [(pid, ticks, resident bytes)]."""
    found = []
    for p in descendants(pid):
        try:
            name, fields = stat_fields(f"/proc/{p}/stat")
            if not name.startswith("WebKitWebProces"):
                continue
            with open(f"/proc/{p}/statm") as f:
                resident = int(f.read().split()[1]) * PAGE
            found.append((int(fields[19]), p, int(fields[11]) + int(fields[12]), resident))
        except (OSError, ValueError, IndexError):
            pass
    return [(p, ticks, rss) for _, p, ticks, rss in sorted(found)]


def tree_ticks(pid):
    """Every process of the tree under `pid`: {pid: (process, ticks, {tid: (thread name, ticks)})}, the
    process's ticks counting its ended threads too, and the process named "program" (the root),
    "web 1", "web 2", ... (web processes, oldest first), "network" (the engine's network process) or
    by its own name."""
    procs = []
    for p in descendants(pid):
        try:
            name, fields = stat_fields(f"/proc/{p}/stat")
            procs.append((int(fields[19]), p, name, int(fields[11]) + int(fields[12])))
        except (OSError, ValueError, IndexError):
            pass
    out = {}
    webs = 0
    for _, p, name, ticks in sorted(procs):
        if p == pid:
            kind = "program"
        elif name.startswith("WebKitWebProces"):
            webs += 1
            kind = f"web {webs}"
        elif name.startswith("WebKitNetworkPr"):
            kind = "network"
        else:
            kind = name
        out[p] = (kind, ticks, thread_ticks(p))
    return out


ENDED = "(threads ended)"


def sample(pid, seconds):
    """Shares of one core over `seconds`: of the program's process and of its threads by name, of
    its web processes, of the whole tree, of each process of the tree and of each thread of its web
    processes by name, the time of threads that ended within the window apart; and the load at the
    window's start and end."""
    load0 = os.getloadavg()[0]
    before, t0 = tree_ticks(pid), time.time()
    time.sleep(seconds)
    after, elapsed = tree_ticks(pid), time.time() - t0
    processes, threads = {}, {}
    for p, (kind, ticks, tasks) in after.items():
        _, ticks0, tasks0 = before.get(p, (kind, 0, {}))
        used = (ticks - ticks0) / TICK / elapsed
        counted = 0
        for tid, (name, t) in tasks.items():
            share = (t - tasks0.get(tid, (name, 0))[1]) / TICK / elapsed
            threads[(kind, name)] = threads.get((kind, name), 0) + share
            counted += share
        if used - counted > 0:
            threads[(kind, ENDED)] = threads.get((kind, ENDED), 0) + used - counted
        # The system adjusts a process's time and its threads' apart: a
        # tick may show in one and not yet in the other.
        processes[kind] = processes.get(kind, 0) + max(used, counted)
    by_name = {name: v for (kind, name), v in threads.items() if kind == "program"}
    whole = processes.get("program", 0)
    own = sum(v for k, v in by_name.items() if k in OWN_THREADS)
    main = by_name.get("main thread", 0)
    web = sum(v for k, v in processes.items() if k.startswith("web "))
    # The whole tree's memory at the window's end: its proportional set
    # (shared pages split between the processes that map them) and how
    # many web processes it has.
    _, pss = memory_kib(pid)
    return {"whole": whole, "tree": sum(processes.values()), "own": own, "main": main,
            "toolkit": whole - own - main, "web": web, "threads": by_name, "processes": processes,
            "web_threads": {k: v for k, v in threads.items() if k[0].startswith("web ")},
            "pss": pss * 1024, "webs": sum(1 for k in processes if k.startswith("web ")),
            "load": (load0, os.getloadavg()[0])}


def xdo(env, *args):
    r = subprocess.run(["xdotool", *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return r.stdout.split()


def until(check, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if check():
            return True
        time.sleep(0.1)
    return False


class Program:
    """One run of the probe with its own private folders, stopped on exit."""

    def __init__(self, build, display, page, extra, minimized=False):
        self.root = tempfile.mkdtemp(prefix="qz-idle-")
        self.env = environment(display, self.root, page)
        self.env["QZ_PROBE_SCRIPT"] = ("window.__qzBenchVisit = true;" if extra.pop("visit", False) else "") + SCRIPT
        self.env["QZ_PROBE_FLAGS"] = os.path.join(self.root, "flags")
        os.makedirs(self.env["QZ_PROBE_FLAGS"])
        self.env.update(extra)
        # Minimised (in the window list: no tray) where the game must stay in front.
        args = [os.path.join(build, "bin", "quorvane-probe")] + (["--minimized"] if minimized else [])
        self.proc = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def painted(self):
        return wait_report(self.env["QZ_PROBE_OUT"], "first_paint:main") is not None

    def raise_flag(self, name):
        open(os.path.join(self.env["QZ_PROBE_FLAGS"], name), "w").close()

    def close(self):
        stop(self.proc)
        shutil.rmtree(self.root, ignore_errors=True)


def webkit_run(build, display, seconds):
    """Idle shares of the minimal WebKitGTK program (one web view, a blank page)."""
    root = tempfile.mkdtemp(prefix="qz-idle-")
    env = environment(display, root, "")
    proc = subprocess.Popen([os.path.join(build, "bin", "qz-bench-blank-webkit")], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if wait_report(env["QZ_PROBE_OUT"], "first_paint:main") is None:
            raise RuntimeError("webkit: no first paint")
        time.sleep(SETTLE_S)
        return sample(proc.pid, seconds)
    finally:
        stop(proc)
        shutil.rmtree(root, ignore_errors=True)


def cpu_run(build, display, variant, seconds, others):
    """Idle shares of one variant: "webkit", "blank", "program" or "game"."""
    if variant == "webkit":
        return webkit_run(build, display, seconds)
    extra = {"QZ_PROBE_OVERLAY_PAGE": "overlay.html", "QZ_PROBE_GAME_PID": str(others["nobody"])}
    page = "index.html"
    helpers = []
    if variant == "blank":
        page = "dev/blank.html"
        extra.update({"QZ_PROBE_OVERLAY_PAGE": "dev/blank.html", "QZ_PROBE_NO_LOOPS": "1"})
    if variant == "game":
        game = subprocess.Popen([os.path.join(build, "bin", "qz-bench-game")], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True)
        helpers.append(game)
        pid, game_build = game.stdout.readline().split()
        window = subprocess.Popen([os.path.join(build, "bin", "overlay-stand-in-game"),
                                   *map(str, GAME_WINDOW), pid], env={"DISPLAY": display},
                                  stdout=subprocess.DEVNULL)
        helpers.append(window)
        extra.update({"QZ_PROBE_GAME_PID": pid, "QZ_PROBE_GAME_BUILD": game_build})
    program = Program(build, display, page, extra, minimized=variant == "game")
    try:
        if variant != "game" and not program.painted():
            raise RuntimeError(f"{variant}: no first paint")
        if variant == "game" and not until(lambda: xdo(program.env, "search", "--onlyvisible", "--name",
                                                       "^Quorvane Overlay$"), 60):
            raise RuntimeError("the overlay was not shown over the game")
        time.sleep(SETTLE_S)
        return sample(program.proc.pid, seconds)
    finally:
        program.close()
        for h in reversed(helpers):
            if h.stdin:
                h.stdin.close()
            else:
                h.terminate()
            h.wait()


def memory_run(build, display, others):
    """Resident bytes of the main window's web process: at start, after every section, 20 s later."""
    program = Program(build, display, "index.html", {"QZ_PROBE_OVERLAY_PAGE": "overlay.html",
                                                     "QZ_PROBE_GAME_PID": str(others["nobody"]), "visit": True})
    try:
        if not program.painted():
            raise RuntimeError("memory: no first paint")
        time.sleep(SETTLE_S)
        # The main window's web process is the first the program starts.
        start = web_processes(program.proc.pid)[0][2]
        program.raise_flag("visit")
        if wait_report(program.env["QZ_PROBE_OUT"], "visited", timeout=120) is None:
            raise RuntimeError("memory: the sections were not all shown")
        time.sleep(5)
        visited = web_processes(program.proc.pid)[0][2]
        time.sleep(20)
        later = web_processes(program.proc.pid)[0][2]
        return {"start": start, "visited": visited, "later": later}
    finally:
        program.close()


def start_window_manager(display):
    wm = subprocess.Popen(["openbox", "--sm-disable"], env={"DISPLAY": display, "PATH": os.environ["PATH"]},
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    until(lambda: "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                env={"DISPLAY": display}, stdout=subprocess.PIPE,
                                                stderr=subprocess.DEVNULL, text=True).stdout, 20)
    return wm


def pct(v):
    return f"{v * 100:8.2f}"


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-release"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    xvfb, display = start_xvfb()
    wm = start_window_manager(display)
    # The program looks for the game among this process only: no game, yet
    # the machine's processes are walked as the real program walks them
    # (other programs named like the game may run on a test machine).
    others = {"nobody": os.getpid()}
    shares = {"webkit": [], "blank": [], "program": [], "game": []}
    memory = []
    try:
        for _ in range(runs):  # interleaved, so that each sees the same machine load
            for variant in shares:
                shares[variant].append(cpu_run(build, display, variant, seconds, others))
            memory.append(memory_run(build, display, others))
    finally:
        wm.terminate()
        wm.wait()
        xvfb.terminate()
        xvfb.wait()
    report(shares, memory, seconds, runs)


def report(shares, memory, seconds, runs):
    names = {"webkit": "minimal WebKitGTK program", "blank": "blank program", "program": "program, no game",
             "game": "program, game + overlay"}
    print(f"processor time, % of one core, idle {seconds:.0f} s, median of {runs} runs")
    print(f"{'':26}{'whole':>8} {'own':>8} {'main':>8} {'toolkit':>8} {'web':>8} {'tree':>8}")
    med = {}
    for variant, rows in shares.items():
        med[variant] = {k: statistics.median(r[k] for r in rows) for k in ("whole", "tree", "own", "main", "toolkit", "web")}
        m = med[variant]
        print(f"{names[variant]:26}{pct(m['whole'])} {pct(m['own'])} {pct(m['main'])} {pct(m['toolkit'])} "
              f"{pct(m['web'])} {pct(m['tree'])}")
    b, p = med["blank"], med["program"]
    print(f"{'program - blank':26}{pct(p['whole'] - b['whole'])} {pct(p['own'] - b['own'])} "
          f"{pct(p['main'] - b['main'])} {pct(p['toolkit'] - b['toolkit'])} {pct(p['web'] - b['web'])} "
          f"{pct(p['tree'] - b['tree'])}")
    # The program and its web processes against each baseline, each run's
    # pair from the same window of the machine's load.
    print("whole tree (the process and every process under it), % of one core, and the load (1-minute average) "
          "at the window's start and end, run by run:")
    for i in range(runs):
        print(f"  run {i + 1}: " + "; ".join(
            f"{names[v]} {shares[v][i]['tree'] * 100:.2f} (load {shares[v][i]['load'][0]:.1f}-"
            f"{shares[v][i]['load'][1]:.1f})" for v in shares))
    for base in ("blank", "webkit"):
        ratios = [p["tree"] / b["tree"] for p, b in zip(shares["program"], shares[base]) if b["tree"] > 0]
        print(f"no game / {names[base]}, paired runs: {' '.join(f'{r:.2f}' for r in ratios)} "
              f"(median {statistics.median(ratios) if ratios else 0:.2f})")

    def median_of(rows, key):
        found = {}
        for r in rows:
            for name, v in r[key].items():
                found.setdefault(name, []).append(v)
        return sorted(((statistics.median(v + [0] * (runs - len(v))), n) for n, v in found.items()), reverse=True)

    def listed(pairs, digits):
        return ", ".join(f"{n} {v * 100:.{digits}f}" for v, n in pairs if v > 0.00001) or "none measured"

    print("medians of the runs, % of one core:")
    for variant in shares:
        if variant in ("program", "game"):
            print(f"  {names[variant]}, the program's process by thread: "
                  f"{listed(median_of(shares[variant], 'threads'), 2)}")
        print(f"  {names[variant]}, by process: {listed(median_of(shares[variant], 'processes'), 2)}")
        busy = median_of(shares[variant], "web_threads")
        for web in sorted({n[0] for _, n in busy}):
            print(f"    {web} by thread: {listed([(v, n[1]) for v, n in busy if n[0] == web], 3)}")
    mib = 1024 * 1024
    print("whole tree, proportional set MiB (median) and web processes: " + ", ".join(
        f"{names[v]} {statistics.median(r['pss'] for r in shares[v]) / mib:.0f} ({shares[v][0]['webs']})"
        for v in shares))
    print(f"main web process, resident MiB (median of {runs}): at start "
          f"{statistics.median(m['start'] for m in memory) / mib:.0f}, after every section "
          f"{statistics.median(m['visited'] for m in memory) / mib:.0f}, 20 s later "
          f"{statistics.median(m['later'] for m in memory) / mib:.0f}")
    print("(own: the program's loops and command pool; main: its main thread; toolkit: the rest of the process; "
          "web: its web processes; tree: the process and every process under it; a process's time counts its "
          "threads that ended within the window, shown apart as (threads ended))")


if __name__ == "__main__":
    main()

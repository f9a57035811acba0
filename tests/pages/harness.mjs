// The page test harness: starts the browser test host (qz-pagehost), drives
// Debian's headless Chromium through playwright-core, and offers the host's
// control endpoints as plain functions.
//
//   const h = await openHarness();            // host + browser context
//   await h.answer('game_state', { value: OPEN_GAME });
//   const page = await h.openMain({ storage: { 'qh:lang': 'en' } });
//   await h.event('box-updated', summary);
//   const calls = await h.calls('settings_set');
//   await h.close();

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test as nodeTest } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..');

export const SITE = 'https://quorvane.app';

export function hostBinary() {
  const p = process.env.QZ_PAGEHOST || join(repo, 'build', 'bin', 'qz-pagehost');
  if (!existsSync(p)) throw new Error(`qz-pagehost not found at ${p}: build it first (ninja -C build qz-pagehost)`);
  return p;
}

// Debian's headless shell: the browser's engine without the browser's own
// window and pages, at under half the processor time a file costs in the
// full browser's headless mode. QZ_CHROMIUM names another binary; the full
// browser stands in where the shell is not installed.
const HEADLESS_SHELL = '/usr/bin/chromium-headless-shell';
export function chromiumBinary() {
  if (process.env.QZ_CHROMIUM) return process.env.QZ_CHROMIUM;
  return existsSync(HEADLESS_SHELL) ? HEADLESS_SHELL : '/usr/bin/chromium';
}

// A page test: node's own, with a limit of its own, so that a test that
// hangs fails by its name and the file goes on with the next.
// QZ_PAGE_TEST_LIMIT_MS sets the limit (CTest passes its own).
const TEST_LIMIT_MS = Number(process.env.QZ_PAGE_TEST_LIMIT_MS) || 180000;
export function test(name, opts, fn) {
  if (typeof opts === 'function') [opts, fn] = [{}, opts];
  return nodeTest(name, { timeout: TEST_LIMIT_MS, ...opts }, fn);
}

// Every host still running: a test stopped at its limit never closed its
// own, which closeBrowser() then stops.
const hosts = new Set();

// Starts qz-pagehost on a free port; answers once it printed its address.
export function startHost() {
  return new Promise((resolve, reject) => {
    const proc = spawn(hostBinary(), ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    hosts.add(proc);
    let out = '';
    const fail = (e) => reject(e instanceof Error ? e : new Error(String(e)));
    proc.on('error', fail);
    proc.on('exit', (code) => fail(new Error(`qz-pagehost exited with ${code} before listening`)));
    proc.stdout.on('data', (d) => {
      out += d;
      const first = out.split('\n')[0];
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(first);
      if (out.includes('\n')) {
        if (!m) return fail(new Error(`unexpected first line from qz-pagehost: ${first}`));
        proc.removeAllListeners('exit');
        proc.on('exit', () => hosts.delete(proc));
        resolve({ url: m[1], proc });
      }
    });
  });
}

// The browsers of this file, by whether they draw scroll bars: launched
// when first asked for.
const browsers = new Map();

// One headless browser per test file; each harness gets a context of its own
// (its own storage, cookies and permissions). Headless, the browser draws no
// scroll bars and gives them no room; `scrollBars` asks for a second browser
// that does, as the program's engine does, for a test of what a scroll bar
// takes or catches.
export function browser({ scrollBars = false } = {}) {
  if (!browsers.has(scrollBars)) {
    browsers.set(
      scrollBars,
      chromium.launch({
        executablePath: chromiumBinary(),
        headless: true,
        ...(scrollBars ? { ignoreDefaultArgs: ['--hide-scrollbars'] } : {}),
        // Playwright gives every launch a fresh, temporary user-data-dir.
        args: [
          '--no-sandbox',
          '--disable-gpu',
          '--no-first-run',
          '--disable-background-networking',
          '--disable-component-update',
          '--disable-sync',
          '--disable-default-apps',
        ],
      }),
    );
  }
  return browsers.get(scrollBars);
}

export async function closeBrowser() {
  for (const proc of hosts) proc.kill('SIGTERM');
  const open = [...browsers.values()];
  browsers.clear();
  for (const launch of open) await (await launch).close();
}

// The maker's site as the tests see it: nothing leaves the machine.
export function siteRoutes() {
  return {
    heroes: { status: 200, json: { heroes: [{ id: 120, name_ru: 'Кантра', name_en: 'Kantra' }] } },
  };
}

export async function openHarness(opts = {}) {
  const { url, proc } = await startHost();
  const b = await browser({ scrollBars: opts.scrollBars === true });
  const context = await b.newContext({ viewport: { width: 1040, height: 720 }, ...(opts.context || {}) });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: url.replace(/\/$/, '') });
  const site = siteRoutes();
  const siteHits = [];
  await context.route(`${SITE}/**`, (route) => {
    const u = new URL(route.request().url());
    siteHits.push(u.pathname);
    const cors = { 'access-control-allow-origin': '*' };
    if (u.pathname === '/zive-da/api/v1/heroes') {
      if (site.heroes === 'down') return route.abort('connectionrefused');
      return route.fulfill({ status: site.heroes.status, json: site.heroes.json, headers: cors });
    }
    return route.abort('connectionrefused');
  });
  // Anything else off this machine is refused outright.
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => {
    if (route.request().url().startsWith(SITE)) return route.fallback();
    return route.abort('connectionrefused');
  });

  async function control(path, body) {
    const r = await fetch(url + '__control/' + path, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) });
    if (!r.ok) throw new Error(`control ${path}: ${r.status} ${await r.text()}`);
    return r.json();
  }

  const h = {
    url,
    context,
    site,
    siteHits,
    // A fake answer: {value}, {error}, {fail} (the job fails with that text: the
    // command's substitute answers), {delay_ms} (the real answer, later) or
    // {hold: true} with either (held until release(cmd)).
    answer: (cmd, reply) => control('answer', { cmd, ...reply }),
    clearAnswer: (cmd) => control('answer', { cmd, clear: true }),
    // Lets one held call of the command go on ({hold: true} in its answer),
    // with the command's answer as set then, or with `reply` ({value} or
    // {error}) for that call alone.
    release: (cmd, reply) => control('release', { cmd, ...(reply || {}) }),
    // A native event to every window, or to one.
    event: (event, payload, label) => control('event', { event, payload, ...(label ? { label } : {}) }),
    calls: async (cmd) => {
      const all = await control('calls');
      return cmd ? all.filter((c) => c.cmd === cmd) : all;
    },
    emits: () => control('emits'),
    opened: () => control('opened'),
    listeners: () => control('listeners'),
    // The fake desktop behind the real command table: the main window, the
    // tray's language, the logon start entry and the settings file.
    shell: () => control('shell'),
    // The game window: what game_state answers from now on, and the event.
    async setGame(state) {
      await control('answer', { cmd: 'game_state', value: state });
      await control('event', { event: 'game-state', payload: state });
    },
    reset: () => control('reset', {}),

    // Opens a page of the program (index.html by default) with the given
    // local storage already in place, and waits until the frame has started
    // and the page listens for events.
    // `page` reuses an open page; `fresh` empties local storage first;
    // `clock` (true, or {time}) holds the page's clock from its first moment
    // (installClock), at `time` or now.
    async openPage({ path = 'index.html', storage = {}, label, bridge = true, waitReady = true, page, fresh = false, clock } = {}) {
      if (!page) page = await context.newPage();
      if (clock) await installClock(page, clock === true ? undefined : clock.time);
      if (fresh || Object.keys(storage).length) {
        await page.goto(url + 'img/emblem.svg');
        await page.evaluate(
          ([s, clear]) => {
            if (clear) localStorage.clear();
            for (const [k, v] of Object.entries(s)) localStorage.setItem(k, typeof v === 'string' ? v : JSON.stringify(v));
          },
          [storage, fresh],
        );
      }
      const q = [];
      if (label) q.push('label=' + encodeURIComponent(label));
      if (!bridge) q.push('bridge=0');
      await page.goto(url + path + (q.length ? '?' + q.join('&') : ''));
      if (waitReady) await pageReady(page);
      if (bridge) await h.waitListening(label || 'main');
      return page;
    },
    openMain(opts = {}) {
      return h.openPage(opts);
    },
    async waitListening(label, count = 1) {
      for (let i = 0; i < 800; i++) {
        const l = await h.listeners();
        if ((l[label] || 0) >= count) return;
        await new Promise((r) => setTimeout(r, 25));
      }
      throw new Error(`no page of ${label} listens for events`);
    },
    // Waits until the page has handled every event sent to it so far:
    // events reach a page in order, so once a marker sent after them has
    // arrived, they have been handled.
    async settle(page, label = 'main') {
      const n = ++markers;
      await page.evaluate(() => {
        if (window.__qzMarker === undefined) {
          window.__qzMarker = 0;
          window.qzBridge.listen('qz-test-marker', (m) => (window.__qzMarker = m));
        }
      });
      await h.event('qz-test-marker', n, label);
      await until(() => page.evaluate((k) => window.__qzMarker >= k, n), 20000, 'the page handled its events');
    },
    // Waits until every call the page has made so far is in the log: the
    // host logs a page's calls in the order it made them, so once a marker
    // call made after them is there, so are they. A test that looks for a
    // call the page must not make looks after this.
    async callsLogged(page) {
      const n = ++markers;
      await page.evaluate((k) => window.qzBridge.invoke('qz_test_marker', { n: k }).catch(() => {}), n);
      await until(async () => (await h.calls('qz_test_marker')).some((c) => c.args.n === n), 20000, 'the marker call');
    },
    // Every uncaught exception and console error of every page of this
    // harness, in order; close() fails the test on any the test did not allow.
    pageErrors: [],
    consoleErrors: [],
    // Errors a test provokes on purpose: each pattern is matched against
    // "page error: <text>" or "console error: <text> (<url>)".
    allowErrors(...patterns) {
      allowed.push(...patterns);
    },
    async close() {
      await context.close().catch(() => {});
      proc.kill('SIGTERM');
      const reported = [
        ...h.pageErrors.map((e) => `page error: ${e}`),
        ...h.consoleErrors.map((e) => `console error: ${e}`),
      ];
      const unexpected = reported.filter((r) => !allowed.some((re) => re.test(r)));
      if (unexpected.length) throw new Error(`the pages reported errors:\n${unexpected.join('\n')}`);
    },
  };
  const allowed = [];
  let markers = 0;
  context.on('page', (page) => {
    page.on('pageerror', (e) => h.pageErrors.push(String(e?.stack || e)));
    page.on('console', (m) => {
      if (m.type() === 'error') h.consoleErrors.push(`${m.text()} (${m.location()?.url || ''})`);
    });
  });
  return h;
}

// Polls fn until it answers a truthy value (or throws after `ms`); until(fn, what) waits 20 s.
export async function until(fn, ms = 20000, what = 'condition') {
  if (typeof ms === 'string') [ms, what] = [20000, ms];
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

// The contexts whose clock a test holds (a clock is its context's: every
// page of the context shares it).
const heldClocks = new WeakSet();
// Two animation frames and a task after them, on a held clock.
const FIRST_FRAMES_MS = 50;

// Waits until a page just opened has started (its body is marked ready).
// A held clock lets no frame through, and the main page's start waits for
// its first frame: these few milliseconds of the page's time draw it.
export async function pageReady(page) {
  if (heldClocks.has(page.context()) && !(await page.$('body[data-ready="1"]'))) await page.clock.runFor(FIRST_FRAMES_MS);
  await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });
}

// Installs the clock of a page's context at `time` (now by default) and
// stops it there at once, before the page loads: from the page's first
// moment its time moves only when the test moves it (runFor, fastForward),
// however long a busy machine takes to open it. Call before opening the page.
export async function installClock(page, time = Date.now()) {
  const ctx = page.context();
  // The first time, the clock is put in place already stopped: installed
  // running, it could pass `time` before the pause came (which cannot go
  // back). Held already, it is only set to `time`.
  if (heldClocks.has(ctx)) await page.clock.install({ time });
  await page.clock.pauseAt(time);
  heldClocks.add(ctx);
}

// A game window that is open, and one that is not.
export const OPEN_GAME = { running: true, pid: 4242, hwnd: 77, client: { x: 0, y: 0, w: 1280, h: 720 }, foreground: true, minimized: false };
export const NO_GAME = { running: false, pid: 0, hwnd: 0, client: { x: 0, y: 0, w: 0, h: 0 }, foreground: false, minimized: false };

export function idHash(n) {
  return (n.toString(16).padStart(16, '0') + 'ab'.repeat(24)).slice(0, 64);
}

export function summary(over = {}) {
  return {
    heroes: 120,
    artifacts: 950,
    relics: 7,
    resources: {},
    shards: {},
    game_version: '11.95.0',
    account: { id_hash: idHash(1), level: 60 },
    t: Date.now() - 5 * 60000,
    ...over,
  };
}

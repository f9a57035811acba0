// Small readers of the frame page shared by the browser tests.

import { until } from '../harness.mjs';

export const activityTexts = (page) => page.$$eval('#activity li span', (els) => els.map((e) => e.textContent));

export const toastText = async (page) => {
  const el = await page.waitForSelector('#toast:not([hidden])');
  return { text: await el.textContent(), error: await el.evaluate((e) => e.classList.contains('error')) };
};

export const stored = (page, name) => page.evaluate((n) => localStorage.getItem('qh:' + n), name);

export const text = (page, sel) => page.$eval(sel, (e) => e.textContent);

// Entries of an activity list in storage, newest first.
export function oldActivity(n, newestAgoMs) {
  const now = Date.now();
  return Array.from({ length: n }, (_, i) => ({ t: now - newestAgoMs - i * 60000, kind: 'read', text: `old ${i}` }));
}

// Lets the page run the handlers of what has already reached it: a few of its
// tasks go by (through a message channel, which no installed clock holds).
export async function afterTasks(page, n = 10) {
  await page.evaluate(async (count) => {
    const task = () =>
      new Promise((r) => {
        const c = new MessageChannel();
        c.port1.onmessage = r;
        c.port2.postMessage(0);
      });
    for (let i = 0; i < count; i++) await task();
  }, n);
}

// How many calls of `cmd` the page has had answered (or rejected), its own
// handlers of each answer already run.
export const settledCalls = (page, cmd) => page.evaluate((c) => window.__qzSettled[c] || 0, cmd);

// Waits until the page has no call in flight and its handlers of the last
// answers (and the calls those made, in turn) have run: on a busy machine
// answers arrive late, however long the page's own clock is held.
export async function allSettled(page, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    await afterTasks(page, 30);
    if ((await page.evaluate(() => window.__qzPending.count)) === 0) {
      await afterTasks(page, 30);
      if ((await page.evaluate(() => window.__qzPending.count)) === 0) return;
    }
    if (Date.now() > end) throw new Error('the page still had calls in flight');
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Counts every run of the page's own timers in window.__wakes.n: of all of
// them, or of those set from a script whose address matches `from` (a
// regular expression's source). Put in place after the page's clock, so
// that its fake timers are the ones wrapped.
export function countTimerRuns(page, from = null) {
  return page.addInitScript((source) => {
    const only = source === null ? null : new RegExp(source);
    const w = (window.__wakes = { n: 0 });
    for (const name of ['setInterval', 'setTimeout']) {
      const real = window[name];
      window[name] = function (fn, ms, ...rest) {
        if (typeof fn !== 'function' || (only && !only.test(new Error().stack || ''))) return real.call(window, fn, ms, ...rest);
        return real.call(
          window,
          function (...a) {
            w.n++;
            return fn.apply(this, a);
          },
          ms,
          ...rest,
        );
      };
    }
  }, from);
}

// Waits until the start's list of notices from the program was painted (the
// settings dialog's files line turns green: none). On a busy machine that
// answer can come after the page is ready, and its one paint must not fall
// into a count of repaints that starts later.
export const noticesPainted = (page) =>
  until(async () => (await page.$eval('[data-diag="files"] .dot', (e) => e.dataset.c)) === 'green', "the start's list of notices");

// Counts, from the page's first moment, what the page makes of the program's
// answers and what it builds: window.__made.parsed[cmd] (answers of that
// command parsed, whole or from their text), window.__made.stringified
// (JSON.stringify outside the bridge), window.__made.nodes (elements and
// text nodes created). The bridge's own message texts are not counted.
export function countMade(page) {
  return page.addInitScript(() => {
    const made = (window.__made = { parsed: {}, stringified: 0, nodes: 0 });
    const realParse = JSON.parse;
    const realStringify = JSON.stringify;
    const realFetch = window.fetch;
    const OK = '{"ok":true,"value":';
    // The value texts of the answers, by the command that answered them.
    const texts = new Map();
    const count = (cmd) => (made.parsed[cmd] = (made.parsed[cmd] || 0) + 1);
    window.fetch = function (input, init) {
      const answer = realFetch.call(this, input, init);
      if (String(input) !== '/__invoke' || !init || typeof init.body !== 'string') return answer;
      const cmd = realParse(init.body).cmd;
      return answer.then((r) => {
        const json = r.json.bind(r);
        const text = r.text.bind(r);
        r.json = () => {
          count(cmd);
          return json();
        };
        r.text = () =>
          text().then((t) => {
            if (t.startsWith(OK)) texts.set(t.slice(OK.length, -1), cmd);
            return t;
          });
        return r;
      });
    };
    JSON.parse = function (text, ...rest) {
      if (typeof text === 'string' && texts.has(text)) count(texts.get(text));
      return realParse.call(this, text, ...rest);
    };
    JSON.stringify = function (...a) {
      if (!/__bridge\.js/.test(new Error().stack || '')) made.stringified++;
      return realStringify.apply(this, a);
    };
    for (const name of ['createElement', 'createElementNS', 'createTextNode']) {
      const real = Document.prototype[name];
      Document.prototype[name] = function (...a) {
        made.nodes++;
        return real.apply(this, a);
      };
    }
  });
}

// A copy of the counts of countMade.
export const made = (page) => page.evaluate(() => ({ ...window.__made, parsed: { ...window.__made.parsed } }));

import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser, until, installClock } from '../harness.mjs';
import { openOverlay, counters, report, hero, expectedRects, near, visible } from './overlay_helpers.mjs';
import { allSettled, countTimerRuns, countMade, made } from './page_helpers.mjs';

after(closeBrowser);

const T0 = new Date('2025-03-10T12:00:00Z').getTime();

// Counts, from now on, every change to the page's DOM and every animation
// frame the page asks for.
function watch(page) {
  return page.evaluate(() => {
    const w = { changes: [], frames: 0 };
    window.__idle = w;
    const name = (n) => (n.nodeType === 1 ? n.id || n.className || n.tagName : n.parentElement ? n.parentElement.id || n.parentElement.className : '#text');
    new MutationObserver((recs) => {
      for (const r of recs) w.changes.push(`${r.type} ${name(r.target)} ${r.attributeName || ''}`.trim());
    }).observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (f) => {
      w.frames++;
      return raf(f);
    };
  });
}
const watched = (page) => page.evaluate(() => ({ changes: [...new Set(window.__idle.changes)], n: window.__idle.changes.length, frames: window.__idle.frames }));

// Moves the page's clock on in steps, each step's calls answered before the next.
async function steps(h, page, ms, step) {
  for (let t = 0; t < ms; t += step) {
    await page.clock.runFor(step);
    await h.callsLogged(page);
    await allSettled(page);
    await h.settle(page, 'overlay');
  }
}

test('nothing changes: the overlay writes nothing and asks for no frame while its timers and polls run; a change is still reported', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    // Cues beside the seal, a live fight in the meter, the countdown of no chest.
    await h.answer('counters', { value: counters({ mail: { with_prize: 4 }, resources: { cb_keys: 2 }, quests: { periodic: { daily: { claimable: 2 } } } }) });
    await h.answer('battle_state', { value: report() });
    const page = await openOverlay(h, { clock: { time: T0 } });
    // The new cues fold after a few seconds; the page is quiet after that.
    await steps(h, page, 6000, 500);
    assert.ok(await visible(page, '#meter'), 'live meter');
    assert.equal((await page.$$('#cues .cue')).length, 3, 'three cues');
    assert.equal(await page.$$eval('#cues .cue.open', (e) => e.length), 0, 'cues folded');

    await watch(page);
    const polls = (await h.calls('battle_state')).length;
    const counterPolls = (await h.calls('counters')).length;
    // Twenty seconds: the meter's polls, the panel's second tick and its
    // counters poll, the summon card's repaint, all with the same answers.
    await steps(h, page, 20000, 500);
    assert.ok((await h.calls('battle_state')).length >= polls + 30, 'the meter polled on');
    assert.ok((await h.calls('counters')).length > counterPolls, 'the counters were polled');
    const quiet = await watched(page);
    assert.deepEqual(quiet.changes, [], 'DOM writes with nothing changed');
    assert.equal(quiet.frames, 0, 'frames asked with nothing changed');

    // A fourth hero joins: the meter grows, and its new box goes out.
    const before = (await h.calls('overlay_hit_rects')).length;
    await h.answer('battle_state', { value: report({ heroes: [hero(1), hero(2), hero(3), hero(4), { side: 'enemy', id: 9, dealt: 1 }] }) });
    await until(async () => {
      await steps(h, page, 500, 500);
      return (await page.$$('#m-rows .m-row')).length === 4;
    }, 'the fourth row');
    await steps(h, page, 100, 50);
    const ids = await page.$$eval('.hit', (els) => els.filter((e) => !e.hidden && !e.closest('[hidden]') && e.getBoundingClientRect().width >= 1).map((e) => e.id));
    assert.deepEqual(ids, ['dock', 'meter']);
    const calls = await h.calls('overlay_hit_rects');
    assert.ok(calls.length > before, 'the grown meter was reported');
    near(calls.at(-1).args.rects, await expectedRects(page, ids), 'after the meter grew');
    assert.ok((await watched(page)).frames > 0);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

// The meter's poll (every 500 ms) and the screen poll (every 1.5 s) nearly
// always get the answer they got last time: no fight, the same screen. The
// page must not even parse it; a changed answer is painted at its poll.
test('a meter or screen poll whose answer is the last one again is not parsed; a changed one is painted at its poll', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    await h.answer('counters', { value: counters() });
    await h.answer('battle_state', { value: null });
    await h.answer('screen_state', { value: { screen: 'other', t: T0 - 1000, shard: null, results: false } });
    const page = await h.context.newPage();
    await countMade(page);
    await openOverlay(h, { page, clock: { time: T0 } });
    await steps(h, page, 6000, 500);
    assert.equal(await visible(page, '#meter'), false, 'no fight, no meter');
    assert.equal(await visible(page, '#summon'), false, 'no summon card');

    await watch(page);
    const count = async (cmd) => (await h.calls(cmd)).length;
    const before = { made: await made(page), battle: await count('battle_state'), screen: await count('screen_state') };
    await steps(h, page, 15000, 500);
    const after = await made(page);
    // Each poll kept its pace, and none of its answers was parsed.
    assert.ok((await count('battle_state')) - before.battle >= 29, 'meter polls in 15 s');
    assert.equal((await count('screen_state')) - before.screen, 10, 'screen polls in 15 s');
    for (const cmd of ['battle_state', 'screen_state']) assert.equal(after.parsed[cmd] || 0, before.made.parsed[cmd] || 0, `${cmd} answers parsed`);
    assert.deepEqual((await watched(page)).changes, [], 'DOM writes with nothing changed');

    // The summon screen: the card shows at the next screen poll.
    const now = await page.evaluate(() => Date.now());
    await h.answer('screen_state', { value: { screen: 'summon', t: now, shard: 'ancient', results: false } });
    await steps(h, page, 1500, 500);
    assert.ok(await visible(page, '#summon'), 'the summon card at the screen poll after the change');
    // A fight: the meter shows at its next poll.
    await h.answer('battle_state', { value: report() });
    await steps(h, page, 500, 500);
    assert.ok(await visible(page, '#meter'), 'the meter at the poll after the fight began');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('a chest countdown behind the closed panel and in a folded cue asks for no frame; opened, both show the time left', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    // Nothing waits but the chest: one quiet cue, folded into its dot.
    await h.answer('counters', { value: counters({ playtime: { ready: 0, next_in_s: 1260, chests: 6, taken: 2 } }) });
    await h.answer('battle_state', { value: null });
    const page = await openOverlay(h, { clock: { time: T0 } });
    await steps(h, page, 6000, 500);
    assert.deepEqual(await page.$$eval('#cues .cue', (els) => els.map((e) => [e.dataset.cue, e.classList.contains('open')])), [['playin', false]]);
    assert.ok(await page.$eval('#panel', (e) => e.hidden), 'the panel is closed');

    await watch(page);
    await steps(h, page, 10000, 500);
    assert.equal((await watched(page)).frames, 0, 'frames asked for a countdown nobody sees');

    // The panel opens: its row shows the time left now.
    const left = () => page.evaluate(() => document.querySelector('[data-rrow="playtime"] b').textContent);
    await page.click('#seal');
    await h.settle(page, 'overlay');
    const row = await left();
    assert.match(row, /^20:4\d$/);
    await steps(h, page, 1000, 500);
    assert.notEqual(await left(), row, 'the open row counts down');
    // Closed again, the cue unfolds under the pointer with the same time left.
    await page.click('#seal');
    await steps(h, page, 1000, 500);
    await page.$eval('#cues .cue', (e) => e.dispatchEvent(new PointerEvent('pointerenter')));
    await until(async () => page.$eval('#cues .cue', (e) => e.classList.contains('open')), 'the cue unfolds');
    const cue = await page.$eval('#cues .cue .cue-t', (e) => e.textContent);
    assert.equal(cue, `Сундук через ${await left()}`);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('the periodic work of every widget wakes the page on one half-second beat, each task at its own pace', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    await h.answer('counters', { value: counters({ mail: { with_prize: 4 } }) });
    await h.answer('battle_state', { value: report() });
    const page = await h.context.newPage();
    await installClock(page, T0);
    await countTimerRuns(page);
    await openOverlay(h, { page });
    await steps(h, page, 6000, 500);
    assert.ok(await visible(page, '#meter'), 'live meter');

    const wakes = () => page.evaluate(() => window.__wakes.n);
    const count = async (cmd) => (await h.calls(cmd)).length;
    const before = { wakes: await wakes(), battle: await count('battle_state'), screen: await count('screen_state'), counters: await count('counters') };
    await steps(h, page, 15000, 500);
    const woke = (await wakes()) - before.wakes;
    // Thirty beats in 15 s and a few one-off timers; the meter's poll, the
    // second ticks and the screen poll used to wake the page about a
    // hundred times.
    assert.ok(woke >= 30 && woke <= 40, `${woke} wakes in 15 s`);
    // Each task kept its pace: the meter every 500 ms, the screen every 1.5 s.
    const battle = (await count('battle_state')) - before.battle;
    const screen = (await count('screen_state')) - before.screen;
    assert.ok(battle >= 29 && battle <= 30, `${battle} meter polls in 15 s`);
    assert.equal(screen, 10, 'screen polls in 15 s');
    assert.ok((await count('counters')) > before.counters, 'the counters were polled');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('the beat keeps its half-second pace when its tasks take time', async () => {
  const h = await openHarness();
  try {
    const page = await openOverlay(h, { clock: { time: T0 } });
    // One more task on the page's beat: each run takes 300 ms of the page's
    // time (its clock moves on while the task works, as a busy page's does).
    await page.evaluate(async () => {
      const { every } = await import(new URL('overlay/frame.js', location.href).href);
      const clock = window.__pwClock.controller;
      window.__runs = [];
      every(500, () => {
        window.__runs.push(Date.now());
        clock.setSystemTime(Date.now() + 300);
      });
    });
    await page.clock.runFor(5000);
    const runs = await page.evaluate(() => window.__runs);
    assert.ok(runs.length >= 8, `${runs.length} runs`);
    // Each run half a second after the one before, not after its work ended.
    const gaps = runs.slice(1).map((t, i) => t - runs[i]);
    assert.deepEqual(gaps, gaps.map(() => 500));
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

// Makes the page's document hidden or shown, as the web view of a window
// that is unmapped (no game in front) or mapped again.
const setPageHidden = (page, hidden) =>
  page.evaluate((on) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (on ? 'hidden' : 'visible') });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => on });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);

test('hidden, the overlay page wakes only when a task has something to do, the chest still told on time; shown again, its countdown is right at once', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    await h.answer('counters', { value: counters({ playtime: { ready: 0, next_in_s: 60, chests: 6, taken: 2 } }) });
    await h.answer('battle_state', { value: null });
    const page = await h.context.newPage();
    await installClock(page, T0);
    // The runs of the timers the page's beat sets.
    await countTimerRuns(page, 'overlay/frame\\.js');
    await openOverlay(h, { page });
    await steps(h, page, 4000, 500);
    assert.ok((await page.evaluate(() => window.__wakes.n)) >= 4, 'the beat is counted while shown');
    await page.click('#seal');
    await h.settle(page, 'overlay');
    const row = () => page.evaluate(() => document.querySelector('[data-rrow="playtime"] b').textContent);
    const seconds = (text) => text.split(':').reduce((a, b) => a * 60 + Number(b), 0);
    const before = seconds(await row());
    assert.ok(before > 40 && before <= 60, `${before} s left`);

    // The game leaves the front: twenty seconds hidden wake the page twice
    // (the beat already set when it was hidden, and the spending limit's
    // reload every 20 s; the chest comes later), where the half-second beat
    // woke it forty times, and write nothing.
    await setPageHidden(page, true);
    await h.event('overlay-visible', false, 'overlay');
    await h.settle(page, 'overlay');
    await watch(page);
    const beats = () => page.evaluate(() => window.__wakes.n);
    const woke = await beats();
    await steps(h, page, 20000, 1000);
    assert.ok((await beats()) - woke <= 2, `${(await beats()) - woke} wakes in 20 s hidden`);
    assert.deepEqual((await watched(page)).changes, [], 'the hidden page wrote');

    // Shown again, before any beat and before the counters answer: the
    // countdown shows the time left now.
    await h.answer('counters', { value: counters({ playtime: { ready: 0, next_in_s: 40, chests: 6, taken: 2 } }), hold: true });
    await setPageHidden(page, false);
    await h.event('overlay-visible', true, 'overlay');
    await h.settle(page, 'overlay');
    assert.equal(seconds(await row()), before - 20);
    await h.release('counters');
    await allSettled(page);
    await h.settle(page, 'overlay');

    // Hidden while the chest comes: the page wakes for it (and for the
    // spending limit's reload), and its toast is shown when it is due.
    await setPageHidden(page, true);
    await h.event('overlay-visible', false, 'overlay');
    await h.settle(page, 'overlay');
    const hiddenAt = await beats();
    await steps(h, page, 39000, 1000);
    assert.ok(await page.$eval('#toast', (e) => e.hidden), 'the toast came early');
    await steps(h, page, 2000, 1000);
    assert.equal(await page.$eval('#toast', (e) => e.hidden), false, 'the chest was not told');
    assert.match(await page.$eval('#toast', (e) => e.textContent), /за время в игре/);
    assert.ok((await beats()) - hiddenAt <= 6, `${(await beats()) - hiddenAt} wakes in 41 s hidden`);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

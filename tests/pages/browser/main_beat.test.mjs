import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser, installClock, NO_GAME, OPEN_GAME, summary } from '../harness.mjs';
import { allSettled, countTimerRuns, countMade, made, text } from './page_helpers.mjs';

after(closeBrowser);

const T0 = new Date('2025-03-10T12:00:00Z').getTime();

// Opens the main page on a held clock, every run of the page's own timers
// counted (the wrapping comes after the clock's fake timers are in place,
// so that they are the ones wrapped).
async function openCounted(h, storage = {}) {
  const page = await h.context.newPage();
  await installClock(page, T0);
  await countTimerRuns(page);
  await h.openMain({ page, storage });
  return page;
}

// Moves the page's clock on in steps of the game poll, each step's calls
// answered and handled before the next: the page's own count of calls in
// flight, since a call the page made may not have reached the host's log
// yet on a busy machine (it would be counted in the next window).
async function run(page, ms) {
  for (let t = 0; t < ms; t += 4000) {
    await page.clock.runFor(4000);
    await allSettled(page);
  }
}

test('the main page wakes once for the periodic tasks due together, each at its own pace, shown or hidden', async () => {
  const h = await openHarness();
  try {
    await h.setGame(NO_GAME);
    // Home on screen: the game poll, the counters' poll, the content and
    // drops polls and repaints all run.
    const page = await openCounted(h, { 'qh:tab': 'home' });
    await run(page, 8000);
    const wakes = () => page.evaluate(() => window.__wakes.n);
    const polls = async () => (await h.calls('game_state')).length;
    for (const hidden of [false, true]) {
      if (hidden) {
        // Minimised: the web view's document is hidden.
        await page.evaluate(() => {
          Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
          Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
          document.dispatchEvent(new Event('visibilitychange'));
        });
      }
      const before = { wakes: await wakes(), polls: await polls() };
      await run(page, 120000);
      const woke = (await wakes()) - before.wakes;
      const polled = (await polls()) - before.polls;
      // The required game poll keeps its 4 s pace.
      assert.ok(polled >= 29 && polled <= 31, `${polled} game polls in 120 s (hidden: ${hidden})`);
      // One wake for each 4 s poll, plus the few moments a slower task
      // falls between them (on one beat, a multiple of 15 s not of 4 s),
      // and the odd one-off timer; a timer of each task's own woke the page
      // for every run of every task, about 55 times.
      assert.ok(woke <= 42, `${woke} wakes in 120 s (hidden: ${hidden})`);
    }
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

// A game poll nearly always gets the answer it got last time. The page must
// make nothing of it: no parse, no repaint's texts or nodes; yet a changed
// answer is painted at the poll that brings it, and the times the page shows
// as "… ago" still move on at the first poll after they read otherwise.
test('a poll whose answer is the last one again makes nothing; a changed one is painted at its poll, and "… ago" moves on', async () => {
  const h = await openHarness();
  try {
    await h.setGame(NO_GAME);
    const page = await h.context.newPage();
    await installClock(page, T0);
    await countMade(page);
    await h.openMain({ page, storage: { 'qh:tab': 'home', 'qh:lang': 'en' } });
    // The start, the sections mounted after the first frame, the first polls.
    await run(page, 12000);
    const polls = async () => (await h.calls('game_state')).length;
    // `ms` of polls, every answer (or, with the game open, whose account
    // and reader the page asks about as well, the game poll's) unparsed.
    const quiet = async (ms, what, only = null) => {
      const before = { made: await made(page), polls: await polls() };
      await run(page, ms);
      const after = await made(page);
      assert.ok((await polls()) - before.polls >= Math.floor(ms / 4000) - 1, `${what}: the game poll kept its pace`);
      const pick = (parsed) => (only ? { [only]: parsed[only] } : parsed);
      assert.deepEqual(pick(after.parsed), pick(before.made.parsed), `${what}: answers parsed`);
      if (only) return;
      assert.equal(after.stringified - before.made.stringified, 0, `${what}: texts written with JSON.stringify`);
      assert.equal(after.nodes - before.made.nodes, 0, `${what}: nodes made`);
    };
    await quiet(60000, 'no game');

    // An account read 20 s ago: "just now" until a minute has passed since
    // it, then "1 min ago" from the first poll after that, with nothing made
    // at the polls between.
    const now = await page.evaluate(() => Date.now());
    await h.event('box-updated', summary({ t: now - 20000 }));
    await h.settle(page);
    const boxLine = () => text(page, '#st-box');
    assert.equal(await boxLine(), 'Account read just now');
    await quiet(36000, 'before the minute');
    assert.equal(await boxLine(), 'Account read just now');
    await run(page, 8000);
    assert.equal(await boxLine(), 'Account read 1 min ago');

    // The game opens: the poll's answer changes (no event tells it), and the
    // next poll paints it.
    await h.answer('game_state', { value: OPEN_GAME });
    await run(page, 4000);
    assert.match(await text(page, '#chain-game-text'), /^Running · 1280×720/);
    await quiet(20000, 'the game open', 'game_state');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

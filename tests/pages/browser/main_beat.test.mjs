import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser, installClock, NO_GAME } from '../harness.mjs';
import { allSettled, countTimerRuns } from './page_helpers.mjs';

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

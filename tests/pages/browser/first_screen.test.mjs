import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser, until } from '../harness.mjs';
import { text } from './page_helpers.mjs';

after(closeBrowser);

// The first screen does not wait for the program: while it has not answered
// yet, the home section already reads what the page knows itself.
test('first screen: the headline, the status and the chain are written before the program answers', async () => {
  const h = await openHarness();
  try {
    for (const [lang, title, siteLine] of [
      ['ru', 'Запустите RAID', 'Сайт ещё не открывался'],
      ['en', 'Start RAID', 'Site not opened yet'],
    ]) {
      await h.reset();
      await h.answer('settings_get', { hold: true });
      const page = await h.context.newPage();
      await page.goto(h.url + 'img/emblem.svg');
      await page.evaluate((l) => localStorage.setItem('qh:lang', l), lang);
      await page.goto(h.url + 'index.html');
      await until(async () => (await h.calls('settings_get')).length === 1, 'the program asked');
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.equal(await text(page, '#hero-title'), title, lang);
      assert.equal(await text(page, '#st-site'), siteLine, lang);
      assert.notEqual(await text(page, '#chain-game-text'), '', lang);
      assert.equal(await page.evaluate(() => document.body.dataset.ready), undefined, 'the start is still waiting');
      await h.release('settings_get');
      await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });
      await page.close();
    }
  } finally {
    await h.close();
  }
});

import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser, until } from '../harness.mjs';
import { stored, text } from './page_helpers.mjs';

after(closeBrowser);

test('language: a switch relabels this window, tells the program and reaches the other window', async () => {
  const h = await openHarness();
  try {
    const main = await h.openMain();
    // A second page in the same browser context stands for the overlay window.
    const other = await h.openPage({ path: 'img/emblem.svg', label: 'overlay', waitReady: false, bridge: false });
    await other.goto(h.url + 'index.html?label=overlay');
    await other.waitForSelector('body[data-ready="1"]', { state: 'attached' });
    await h.waitListening('overlay');
    await other.evaluate(() => {
      window.__got = [];
      window.qzBridge.listen('lang', (l) => window.__got.push(['event', l]));
      window.addEventListener('storage', (e) => e.key === 'qh:lang' && window.__got.push(['storage', e.newValue]));
    });
    assert.equal(await text(main, '.nav [data-tab="home"] span'), 'Главная');
    assert.equal(await text(main, '.nav [data-tab="packs"] span'), 'Наборы');

    await main.click('.nav [data-settings]');
    await main.selectOption('#sel-lang', 'en');
    await until(async () => (await other.evaluate(() => window.__got.length)) === 2, 'both signals');
    assert.deepEqual((await other.evaluate(() => window.__got)).sort(), [
      ['event', 'en'],
      ['storage', 'en'],
    ]);
    assert.equal(await stored(main, 'lang'), 'en');
    // The other window can have both signals before the page's own call is in
    // the host's log.
    await h.callsLogged(main);
    assert.deepEqual((await h.calls('settings_set')).map((c) => c.args).filter((a) => a.key === 'lang'), [{ key: 'lang', value: 'en' }]);
    assert.deepEqual((await h.emits()).filter((e) => e.event === 'lang').map((e) => [e.payload, e.label]), [['en', 'main']]);

    // Everything visible follows: texts, labels, selects, chips and the status.
    assert.equal(await main.evaluate(() => document.documentElement.lang), 'en');
    assert.equal(await text(main, '.nav [data-tab="home"] span'), 'Home');
    assert.equal(await text(main, '.nav [data-tab="packs"] span'), 'Packs');
    assert.equal(await main.$eval('[data-window="close"]', (b) => b.getAttribute('aria-label')), 'Close');
    assert.equal(await main.$eval('#sel-theme option[value="quorvane"]', (o) => o.textContent), 'Quorvane (generic)');
    assert.equal(await text(main, '#set-chips .chip[data-widget="res"]'), 'Resources');
    assert.equal(await text(main, '#hero-title'), 'Start RAID');
    assert.equal(await text(main, '#activity li span'), 'Zeveru started', 'older entries are told again in the new language');
    // The other window, reloaded, reads the language from storage.
    await other.reload();
    await other.waitForSelector('body[data-ready="1"]', { state: 'attached' });
    assert.equal(await text(other, '#hero-title'), 'Start RAID');
  } finally {
    await h.close();
  }
});

test('language: anything but the two languages is ignored', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain({ storage: { 'qh:lang': 'de' } });
    assert.equal(await stored(page, 'lang'), 'ru');
    await page.evaluate(() => {
      const sel = document.getElementById('sel-lang');
      const o = document.createElement('option');
      o.value = 'EN';
      sel.append(o);
      sel.value = 'EN';
      sel.dispatchEvent(new Event('change'));
    });
    assert.equal(await stored(page, 'lang'), 'ru');
    await h.callsLogged(page);
    assert.deepEqual((await h.calls('settings_set')).filter((c) => c.args.key === 'lang'), []);
    // A JSON-quoted word is read too.
    const again = await h.openMain({ storage: { 'qh:lang': '"en"' }, fresh: true, page });
    assert.equal(await text(again, '#hero-title'), 'Start RAID');
  } finally {
    await h.close();
  }
});

import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser, until } from '../harness.mjs';
import { text } from './page_helpers.mjs';

after(closeBrowser);

test('update: the release notes from the server are shown as text only', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    const notes = '<img src="x" onerror="window.__pwned = 1">Исправления & <b>ускорение</b>';
    await h.event('update-available', { available: true, version: '0.7.8', current: '0.7.7', notes, date: null });
    await until(() => page.isVisible('#upd-btn'));
    assert.equal(await text(page, '#upd-btn'), 'Обновить до 0.7.8');
    assert.equal(await page.$eval('#upd-btn', (b) => b.title), notes);
    // The question before the install carries the notes as plain text.
    const asked = new Promise((resolve) => page.once('dialog', (d) => { resolve(d.message()); d.dismiss(); }));
    await page.click('#upd-btn');
    assert.equal(await asked, `Установить версию 0.7.8 и перезапустить помощник?\n\n${notes}`);
    assert.equal(await page.$$eval('img[src="x"]', (els) => els.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await h.callsLogged(page);
    assert.equal((await h.calls('update_install')).length, 0);

    // Without notes there is no tooltip and the question stands alone.
    await h.event('update-available', { available: true, version: '0.7.9', current: '0.7.7', notes: null, date: null });
    await until(async () => (await text(page, '#upd-btn')) === 'Обновить до 0.7.9');
    assert.equal(await page.$eval('#upd-btn', (b) => b.title), '');
  } finally {
    await h.close();
  }
});

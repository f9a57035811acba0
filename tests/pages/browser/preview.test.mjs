import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser } from '../harness.mjs';
import { text } from './page_helpers.mjs';

after(closeBrowser);

test('preview: without the bridge the page shows sample data and calls nothing', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain({ bridge: false });
    assert.equal(await page.evaluate(() => window.qzBridge), undefined);
    assert.equal(await text(page, '#hero-title'), 'Всё готово');
    assert.match(await text(page, '#chain-game-text'), /^Запущен · 1600×900/);
    assert.equal(await text(page, '#chain-app-text'), 'v0.7.7');
    assert.equal(await text(page, '#chain-site-text'), 'Preview');
    assert.equal(await text(page, '#tile-box-sub'), '412 героев · 2861 вещей');
    assert.deepEqual(await h.calls(), []);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('the pages load under the content security policy without errors', async () => {
  const h = await openHarness();
  try {
    const violations = [];
    const page = await h.context.newPage();
    page.on('console', (m) => /Content Security Policy/i.test(m.text()) && violations.push(m.text()));
    await page.goto(h.url + 'index.html');
    await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });
    assert.deepEqual(violations, []);
    // An inline script is refused: the policy is in force. The refusal is
    // reported on the console, which this test provokes on purpose.
    h.allowErrors(/^console error: Executing inline script violates the following Content Security Policy directive/);
    await page.evaluate(() => {
      const s = document.createElement('script');
      s.textContent = 'window.__inline = 1';
      document.head.append(s);
    });
    assert.equal(await page.evaluate(() => window.__inline), undefined);
  } finally {
    await h.close();
  }
});

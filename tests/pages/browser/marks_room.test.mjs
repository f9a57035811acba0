import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser, until } from '../harness.mjs';
import { openOverlay } from './overlay_helpers.mjs';

after(closeBrowser);

// Lines shown on screen that cut what runs past their end (a name in a
// header, a label, a diagnostics note) and leave less room above their
// letters than the marks over capitals (Ё, Й) need: such a line shows
// "Ёлка" as "Елка".
function tightLines() {
  const out = [];
  for (const el of document.querySelectorAll('body *')) {
    const s = getComputedStyle(el);
    if (s.whiteSpace !== 'nowrap' || !['hidden', 'clip'].includes(s.overflowY)) continue;
    const text = [...el.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
    if (!text || !el.getClientRects().length) continue;
    const range = document.createRange();
    range.selectNodeContents(text);
    const letters = range.getBoundingClientRect();
    const box = el.getBoundingClientRect();
    const top = box.top + parseFloat(s.borderTopWidth);
    // The letters' box is the font's height (1.2 em for the page's fonts).
    const em = letters.height / 1.2;
    if (letters.height && letters.top - top < 0.2 * em) out.push(`${el.id ? '#' + el.id : el.className || el.tagName} "${text.textContent.trim().slice(0, 24)}"`);
  }
  return out;
}

test('lines that cut their overflow keep room for the marks over capitals, in the overlay and the main page', async () => {
  const h = await openHarness();
  try {
    const overlay = await openOverlay(h);
    await overlay.click('#seal');
    await until(() => overlay.$eval('#fresh', (e) => e.getClientRects().length > 0), 'the panel open');
    await overlay.$eval('#fresh', (e) => (e.textContent = 'Ёлка · 3 мин назад'));
    assert.deepEqual(await overlay.evaluate(tightLines), [], 'overlay');

    const main = await h.openMain();
    await main.click('.nav [data-settings]');
    await main.waitForSelector('#diag-list .diag-note', { state: 'attached' });
    assert.deepEqual(await main.evaluate(tightLines), [], 'main page');
  } finally {
    await h.close();
  }
});

import { after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, openHarness, closeBrowser } from '../harness.mjs';

after(closeBrowser);

const artifacts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build', 'page-artifacts');
mkdirSync(artifacts, { recursive: true });

// Controls the web engine would draw in the desktop theme's own look (a
// light box on many desktops, whatever colours the page gives them), or
// drawn in light colours by the page.
function lightControls(selector) {
  const luminance = (rgb) => {
    const [r, g, b] = (rgb.match(/\d+(\.\d+)?/g) || []).map(Number);
    return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
  };
  return [...document.querySelectorAll(selector)].flatMap((el) => {
    const s = getComputedStyle(el);
    const name = `${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''}.${el.className} "${el.textContent.trim().slice(0, 20)}"`;
    const out = [];
    if (s.appearance !== 'none') out.push(`${name}: appearance ${s.appearance}`);
    if (luminance(s.backgroundColor) > 0.3) out.push(`${name}: background ${s.backgroundColor}`);
    if (el.tagName === 'SELECT' && !/^url\(/.test(s.backgroundImage)) out.push(`${name}: no arrow of its own`);
    return out;
  });
}

test('the routine editor and the settings draw their selects and buttons themselves, in the dark theme', async () => {
  const h = await openHarness();
  try {
    for (const lang of ['ru', 'en']) {
      const page = await h.openMain({ storage: { 'qh:tab': 'routine', 'qh:lang': lang }, fresh: true });
      await page.waitForSelector('#rt-add-kind option', { state: 'attached' });
      await page.waitForSelector('.rt-up', { state: 'attached' });
      const editor = '#rt-add-kind, #rt-add, .rt-up, .rt-down, .rt-gear, .rt-select, .rt-btn';
      assert.deepEqual(await page.evaluate(lightControls, editor), [], `routine editor, ${lang}`);
      await page.locator('.rt-gear').first().click();
      await page.waitForSelector('.rt-ed .rt-select, .rt-ed .rt-btn', { state: 'attached' });
      assert.deepEqual(await page.evaluate(lightControls, editor), [], `routine line editor, ${lang}`);
      await page.screenshot({ path: join(artifacts, `routine-controls-${lang}.png`), fullPage: true });
      await page.click('.nav [data-settings]');
      assert.deepEqual(await page.evaluate(lightControls, '#dlg-settings select'), [], `settings, ${lang}`);
      await page.close();
    }
  } finally {
    await h.close();
  }
});

test('settings: the game window card, folded, is as tall as its one line, at every window scale', async () => {
  const h = await openHarness();
  try {
    for (const scale of ['1', '1.5']) {
      const page = await h.openMain({ storage: { 'qh:scale': scale }, fresh: true });
      await page.click('.nav [data-settings]');
      const card = await page.waitForSelector('[data-slot="game-window"]:not([hidden]) details:not([open]) summary');
      const [cardH, lineH] = await card.evaluate((summary) => {
        const c = summary.closest('.card');
        const s = getComputedStyle(c);
        return [c.clientHeight - parseFloat(s.paddingTop) - parseFloat(s.paddingBottom), summary.offsetHeight];
      });
      assert.ok(cardH <= lineH + 2, `scale ${scale}: the card holds ${cardH} px for a line of ${lineH} px`);
      await page.close();
    }
  } finally {
    await h.close();
  }
});

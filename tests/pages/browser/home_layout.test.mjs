import { after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, openHarness, closeBrowser, until, OPEN_GAME } from '../harness.mjs';

after(closeBrowser);

const artifacts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build', 'page-artifacts');
mkdirSync(artifacts, { recursive: true });

const NOTICE = {
  ru: 'Файл settings.json был повреждён: он сохранён как settings.json.bad, а вместо него взяты значения по умолчанию',
  en: 'The file settings.json was damaged: it was kept as settings.json.bad and defaults are used instead',
};

// What of the home section is laid out wrongly: texts of the banner inside
// its art or outside the banner, node words cut or running out of their
// node, activity entries squeezed into a narrow column.
function faults() {
  const out = [];
  const box = (el) => el.getBoundingClientRect();
  const meets = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  const banner = box(document.getElementById('banner'));
  const art = box(document.querySelector('.banner-layer.shown'));
  for (const el of document.querySelectorAll('.banner-body h1, .banner-body p > span, #hero-line, .hero-actions .btn')) {
    const r = box(el);
    if (meets(r, art)) out.push(`${el.id || el.className || el.textContent} over the art`);
    if (r.left < banner.left || r.right > banner.right + 0.5 || r.bottom > banner.bottom + 0.5) out.push(`${el.id || el.textContent} outside the banner`);
  }
  for (const el of document.querySelectorAll('.node b, .node span')) {
    const node = box(el.closest('.node'));
    const r = box(el);
    if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1) out.push(`"${el.textContent}" cut`);
    if (r.right > node.right + 0.5 || r.bottom > node.bottom + 0.5) out.push(`"${el.textContent}" out of its node`);
  }
  // An entry's text has room for a good few words a line (in the page's own
  // pixels, whatever the zoom).
  for (const el of document.querySelectorAll('#activity li span')) {
    if (el.offsetWidth < 200) out.push(`activity entry ${el.offsetWidth} px wide`);
  }
  return out;
}

test('home at every window scale and size, in both languages: texts beside or below the art, node words whole, a wide activity list', async () => {
  const h = await openHarness();
  try {
    await h.answer('game_state', { value: OPEN_GAME });
    let page;
    for (const lang of ['ru', 'en']) {
      for (const scale of ['1', '1.25', '1.5']) {
        const activity = [{ t: Date.now() - 5000, kind: 'error', text: NOTICE[lang] }];
        page = await h.openMain({ storage: { 'qh:lang': lang, 'qh:scale': scale, 'qh:activity': activity }, fresh: true, page });
        await until(() => page.$eval('#chain-game', (e) => e.classList.contains('on')), 'the game open');
        for (const [width, height] of [[860, 600], [1040, 720], [1400, 900]]) {
          await page.setViewportSize({ width, height });
          const where = `${lang}, scale ${scale}, window ${width}×${height}`;
          // The layout follows the new size from its next frame on.
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
          assert.deepEqual(await page.evaluate(faults), [], where);
          if (width === 1040) await page.screenshot({ path: join(artifacts, `home-${lang}-${scale}.png`) });
        }
      }
    }
  } finally {
    await h.close();
  }
});

import { after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, openHarness, closeBrowser, until } from '../harness.mjs';
import { openOverlay, lastRects, untilNear, visible } from './overlay_helpers.mjs';

after(closeBrowser);

const artifacts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build', 'page-artifacts');

test('the click region: folded, open, edit mode, and no second report of the same boxes', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    const page = await openOverlay(h);
    // Folded: only the dock (the seal); the meter and the mercy card are hidden.
    await untilNear(h, page, ['dock'], 'folded');
    assert.equal(await visible(page, '#meter'), false);
    // The count starts once the page has sent what its own layout had
    // pending (a report near the boxes may still be followed by the exact
    // one, and a font that comes late lays the badge out again): its fonts
    // in, two frames, then every call made so far in the log.
    const frames = () =>
      page.evaluate(async () => {
        await document.fonts.ready;
        for (let i = 0; i < 2; i++) await new Promise((r) => requestAnimationFrame(r));
      });
    await frames();
    await h.callsLogged(page);
    const before = (await h.calls('overlay_hit_rects')).length;
    // A resize lays the page out again, at once and at the next frame.
    await page.evaluate(() => window.dispatchEvent(new Event('resize')));
    await frames();
    await h.callsLogged(page);
    // On a busy machine something the page had pending may still change the
    // boxes in that time: a report with new boxes is right, one that repeats
    // the boxes just sent is not.
    const sent = (await h.calls('overlay_hit_rects')).map((c) => JSON.stringify(c.args.rects));
    for (let i = Math.max(before, 1); i < sent.length; i++)
      assert.notEqual(sent[i], sent[i - 1], `report ${i + 1} repeats the boxes of the one before`);

    // Open: the dock with its panel.
    await page.click('#seal');
    await until(async () => (await lastRects(h)).some((r) => r.h > 200), 'the open panel in the region');
    await untilNear(h, page, ['dock'], 'open');

    // Edit mode: the meter, the mercy card, the offers list and the spending
    // limit's window show so they can be placed.
    await h.event('overlay-edit', true, 'overlay');
    await until(() => visible(page, '#meter'), 'meter in edit mode');
    await untilNear(h, page, ['dock', 'summon', 'meter', 'offers', 'limit'], 'edit');
    assert.equal(await visible(page, '#veil'), true);

    await h.event('overlay-edit', false, 'overlay');
    // After edit mode: the open dock's seal and panel alone again.
    await untilNear(h, page, ['dock'], 'after edit mode');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('device pixel ratio 1.5: boxes in physical pixels, radius following the scale', async () => {
  const h = await openHarness({ context: { viewport: { width: 1920, height: 1080 }, deviceScaleFactor: 1.5 } });
  try {
    const page = await openOverlay(h, { storage: { 'qh:pos': { dock: { x: 100 / 1920, y: 50 / 1080, a: 'l' } } } });
    // On a busy machine the test may look before the page has laid the dock
    // out at its stored place: wait for that layout and for its report.
    const css = await until(async () => {
      const b = await page.$eval('#seal', (e) => {
        const r = e.getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };
      });
      return b.left === 100 && b.top === 50 ? b : null;
    }, 'the folded dock: its seal alone at (100, 50)');
    const r = await until(async () => {
      const [last] = await lastRects(h);
      return last.x === 144 ? last : null;
    }, 'the report of the seal at (100, 50)');
    // u = 1080 / 1080 x 1: the folded dock is its seal alone, at (100, 50),
    // sent from (144, 69) as a circle 6 pixels wider than the seal.
    assert.equal(r.x, 144);
    assert.equal(r.y, 69);
    assert.ok(Math.abs(r.w - (css.width * 1.5 + 12)) < 0.01);
    assert.ok(Math.abs(r.h - (css.height * 1.5 + 12)) < 0.01);
    assert.ok(Math.abs(r.r - (css.width * 1.5 / 2 + 6)) < 0.01, `radius ${r.r}`);
  } finally {
    await h.close();
  }
});

test('dragging: the whole page catches the mouse, then the window is stored by its nearer side', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    const page = await openOverlay(h, { storage: { 'qh:pos': { dock: { x: 0.1, y: 0.2, a: 'l' } } } });
    await lastRects(h);
    const b = await page.$eval('#seal', (e) => e.getBoundingClientRect().toJSON());
    await page.mouse.move(b.x + 10, b.y + 10);
    await page.mouse.down();
    await page.mouse.move(b.x + 400, b.y + 20, { steps: 4 });
    await until(async () => (await lastRects(h)).length === 1 && (await lastRects(h))[0].w === 1280, 'whole page while dragging');
    assert.deepEqual((await lastRects(h))[0], { x: 0, y: 0, w: 1280, h: 720, r: 0 });
    await page.mouse.move(b.x + 1100, b.y + 20, { steps: 4 });
    await page.mouse.up();
    await until(async () => (await lastRects(h))[0].w < 200, 'the dock again after the release');
    const pos = JSON.parse(await page.evaluate(() => localStorage.getItem('qh:pos')));
    assert.equal(pos.dock.a, 'r', 'right of the middle: anchored by its right edge');
    const right = await page.$eval('#dock', (e) => e.getBoundingClientRect().right);
    assert.ok(Math.abs(pos.dock.x * 1280 - right) < 1);
    // The click that ends a drag does not open the panel.
    assert.equal(await visible(page, '#panel'), false);
    // A stored position off the page is clamped 4 pixels inside.
    await page.evaluate(() => localStorage.setItem('qh:pos', JSON.stringify({ dock: { x: 2, y: -1, a: 'l' } })));
    await page.reload();
    await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });
    const box = await page.$eval('#dock', (e) => e.getBoundingClientRect().toJSON());
    assert.equal(box.top, 4);
    assert.equal(Math.round(box.right), 1280 - 4);
  } finally {
    await h.close();
  }
});

test('tabs, folding and the overlay scale', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    // An older stored tab name opens the shards tab; the old main scale becomes the overlay scale.
    const page = await openOverlay(h, { storage: { 'qh:ptab': '"pity"', 'qh:scale': '1.25' } });
    await page.click('#seal');
    assert.equal(await page.evaluate(() => localStorage.getItem('qh:oscale')), '1.3');
    assert.equal(await page.$eval('#oz-val', (e) => e.textContent), '130%');
    assert.equal(await visible(page, '[data-ptab-body="shards"]'), true);
    assert.equal(await visible(page, '[data-ptab-body="overview"]'), false);
    await page.click('[data-ptab="overview"]');
    assert.equal(await page.evaluate(() => localStorage.getItem('qh:ptab')), '"overview"');
    assert.equal(await visible(page, '[data-ptab-body="overview"]'), true);

    // A block the player folds stays folded and is stored.
    await page.click('[data-fold="ready"] .blk-h');
    assert.equal(await page.$eval('[data-fold="ready"]', (e) => e.classList.contains('folded')), true);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('qh:ofold'))), { ready: 'closed' });
    await page.keyboard.press('Tab');
    await page.focus('[data-fold="ready"] .blk-h');
    await page.keyboard.press('Enter');
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('qh:ofold'))), { ready: 'open' });

    // A+ at the end of the list is disabled; A− steps down and stores.
    await page.click('#oz-up');
    assert.equal(await page.$eval('#oz-up', (e) => e.disabled), true);
    await page.click('#oz-dn');
    await page.click('#oz-dn');
    assert.equal(await page.evaluate(() => localStorage.getItem('qh:oscale')), '1.15');

    // With the mercy, routine and content widgets off only the overview is left: no tab bar.
    await h.event('widgets', { pity: false, routine: false, content: false }, 'overlay');
    await until(async () => !(await visible(page, '#ptabs')), 'tab bar hidden');
    assert.equal(await visible(page, '[data-ptab-body="overview"]'), true);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

// The demo: the page opened without the bridge.
async function demoPage(h, hash) {
  const page = await h.context.newPage();
  await page.goto(`${h.url}overlay.html?bridge=0#${hash}`);
  await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });
  // Fonts loaded, pictures decoded and windows placed (the placing runs on
  // the frames after a change).
  await page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all([...document.images].map((i) => i.decode().catch(() => {})));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
  return page;
}

test('the demo over a game-like picture, at two sizes in both themes (pictures under build/)', async () => {
  mkdirSync(artifacts, { recursive: true });
  for (const [w, hgt] of [
    [1280, 720],
    [1920, 1080],
  ]) {
    const h = await openHarness({ context: { viewport: { width: w, height: hgt } } });
    try {
      for (const theme of ['raid', 'quorvane']) {
        const page = await demoPage(h, `demo&theme=${theme}`);
        assert.equal(await visible(page, '#panel'), true);
        assert.equal(await visible(page, '#meter'), true);
        assert.equal(await visible(page, '#summon'), true);
        await page.screenshot({ path: join(artifacts, `overlay-demo-${w}x${hgt}-${theme}.png`) });
        const cues = await demoPage(h, `demo=cues&theme=${theme}&en`);
        await cues.screenshot({ path: join(artifacts, `overlay-cues-${w}x${hgt}-${theme}.png`) });
        await cues.close();
        await page.close();
      }
      assert.deepEqual(await h.calls(), [], 'the demo calls no command');
      assert.deepEqual(h.pageErrors, []);
    } finally {
      await h.close();
    }
  }
});

// The site view's host: what goes to the program per animation frame as
// the optimizer section is shown, hidden, covered by a dialog and resized.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { boxRect, makeSiteHost, sitePathFor } from '../../../ui/sections/site-host.js';

function world({ fail = null, scale = null, viewport = null } = {}) {
  const w = { calls: [], frames: [], rect: { left: 10.5, top: 60, width: 800, height: 500 }, current: true,
    preview: false, lang: 'ru', panel: null, failures: [] };
  w.host = makeSiteHost({
    call(cmd, args) {
      w.calls.push(args === undefined ? [cmd] : [cmd, args]);
      if (cmd === 'optimizer_open' && fail) return Promise.reject(fail);
      return Promise.resolve(null);
    },
    box: () => ({ getBoundingClientRect: () => w.rect }),
    current: () => w.current,
    preview: () => w.preview,
    lang: () => w.lang,
    panels: (p) => { w.panel = p; },
    failed: (reason) => w.failures.push(reason),
    frame: (fn) => { w.frames.push(fn); return w.frames.length; },
    ...(scale ? { scale: () => w.scale } : {}),
    ...(viewport ? { viewport: () => w.viewport } : {}),
  });
  w.viewport = viewport;
  w.scale = scale;
  // Runs the animation frames due now (and the answers they wait for).
  w.flush = async () => {
    for (let i = 0; i < 5; i++) {
      const due = w.frames.splice(0);
      for (const fn of due) fn();
      await new Promise((r) => setImmediate(r));
    }
  };
  w.take = () => w.calls.splice(0);
  return w;
}

const RECT = { x: 10.5, y: 60, w: 800, h: 500 };

test('site paths follow the page and the language', () => {
  assert.equal(sitePathFor('optimizer', 'ru'), '/zive-da/optimizer');
  assert.equal(sitePathFor('pity', 'en'), '/en/zive-da/optimizer#mercy');
  assert.equal(sitePathFor('sort', 'ru'), '/zive-da/optimizer#sort');
  assert.equal(sitePathFor('nonsense', 'en'), '/en/zive-da/optimizer');
});

test('showing opens with the rectangle and the page; coming back sends no page', async () => {
  const w = world();
  w.host.show('pity');
  assert.equal(w.panel, 'wait');
  await w.flush();
  assert.deepEqual(w.take(), [['optimizer_open', { rect: RECT, path: '/zive-da/optimizer#mercy' }]]);
  w.host.hide();
  assert.deepEqual(w.take(), [['optimizer_hide']]);
  // Back to the section (or a dialog closed over it): the same page, path null.
  w.host.show();
  await w.flush();
  assert.deepEqual(w.take(), [['optimizer_open', { rect: RECT, path: null }]]);
  assert.equal(w.host.page(), 'pity');
  // The language changed meanwhile (settings dialog): the English page.
  w.host.hide();
  w.take();
  w.lang = 'en';
  w.host.show();
  await w.flush();
  assert.deepEqual(w.take(), [['optimizer_open', { rect: RECT, path: '/en/zive-da/optimizer#mercy' }]]);
});

test('the rectangle goes once per frame and only when it changed', async () => {
  const w = world();
  w.host.show();
  await w.flush();
  w.take();
  for (let i = 0; i < 3; i++) w.host.sync();
  await w.flush();
  assert.deepEqual(w.take(), [], 'unchanged: nothing sent');
  w.rect = { left: 10.5, top: 60, width: 640, height: 0 };
  w.host.sync();
  w.host.sync();
  w.rect = { left: 10.5, top: 60, width: 641, height: 0 };
  await w.flush();
  assert.deepEqual(w.take(), [['optimizer_bounds', { rect: { x: 10.5, y: 60, w: 641, h: 1 } }]]);
  // Not shown, or under a dialog: nothing at all.
  w.current = false;
  w.rect = { left: 0, top: 0, width: 10, height: 10 };
  w.host.sync();
  await w.flush();
  assert.deepEqual(w.take(), []);
});

// Under the window's zoom an engine may measure the box in its own zoomed
// pixels: the factor the page measured turns it into viewport pixels, and a
// new factor alone (the scale changed, the box's own numbers did not) moves
// the view.
test('the rectangle goes in viewport pixels, by the measured factor', async () => {
  const w = world({ scale: 1.5 });
  w.host.show();
  await w.flush();
  assert.deepEqual(w.take(), [['optimizer_open', { rect: { x: 15.75, y: 90, w: 1200, h: 750 }, path: '/zive-da/optimizer' }]]);
  w.scale = 1.25;
  w.host.sync();
  await w.flush();
  assert.deepEqual(w.take(), [['optimizer_bounds', { rect: { x: 13.125, y: 75, w: 1000, h: 625 } }]]);
  // A box with no size stays at least a pixel, after the factor too.
  w.rect = { left: 0, top: 0, width: 0.4, height: 0 };
  w.host.sync();
  await w.flush();
  assert.deepEqual(w.take(), [['optimizer_bounds', { rect: { x: 0, y: 0, w: 1, h: 1 } }]]);
});

// The view keeps to the window: a box that runs past an edge (the section
// scrolls at a large scale) is sent as its part inside the viewport.
test('the rectangle is the part of the box inside the viewport', () => {
  const el = (left, top, width, height) => ({ getBoundingClientRect: () => ({ left, top, width, height }) });
  const vp = { w: 1040, h: 720 };
  const cases = [
    ['inside', el(222, 151.85, 449.33, 300), 1.5, { x: 333, y: 227.775, w: 673.995, h: 450 }],
    ['past the bottom edge', el(222, 151.85, 449.33, 420), 1.5, { x: 333, y: 227.775, w: 673.995, h: 720 - 227.775 }],
    ['scrolled up past the top edge', el(100, -50, 600, 500), 1, { x: 100, y: 0, w: 600, h: 450 }],
    ['past the right edge', el(900, 10, 400, 100), 1, { x: 900, y: 10, w: 140, h: 100 }],
    ['wholly below the window', el(100, 800, 600, 500), 1, { x: 100, y: 720, w: 600, h: 1 }],
  ];
  for (const [what, box, scale, want] of cases) {
    const got = boxRect(box, scale, vp);
    for (const k of ['x', 'y', 'w', 'h']) assert.ok(Math.abs(got[k] - want[k]) < 1e-6, `${what}: ${k} ${got[k]} != ${want[k]}`);
  }
  // Without a viewport the box is sent whole.
  assert.deepEqual(boxRect(el(0, 600, 100, 400), 1), { x: 0, y: 600, w: 100, h: 400 });
});

test('the host sends the box cut to the viewport, and again when the viewport grows', async () => {
  const w = world({ viewport: { w: 1040, h: 400 } });
  w.host.show();
  await w.flush();
  assert.deepEqual(w.take(), [['optimizer_open', { rect: { x: 10.5, y: 60, w: 800, h: 340 }, path: '/zive-da/optimizer' }]]);
  w.viewport = { w: 1040, h: 720 };
  w.host.sync();
  await w.flush();
  assert.deepEqual(w.take(), [['optimizer_bounds', { rect: RECT }]]);
});

test('a pending page survives a later request without one', async () => {
  const w = world();
  w.host.show('sort');
  w.host.show();
  await w.flush();
  assert.deepEqual(w.take(), [['optimizer_open', { rect: RECT, path: '/zive-da/optimizer#sort' }]]);
});

test('a view that cannot be made leaves the failure panel and asks no more', async () => {
  const w = world({ fail: 'нет главного окна' });
  w.host.show();
  await w.flush();
  assert.equal(w.take().length, 1);
  assert.equal(w.panel, 'fail');
  assert.deepEqual(w.failures, ['нет главного окна']);
  w.host.show('pity');
  w.host.sync();
  await w.flush();
  assert.deepEqual(w.take(), []);
  assert.equal(w.panel, 'fail');
});

test('the preview shows the sample panel and calls nothing', async () => {
  const w = world();
  w.preview = true;
  w.host.show();
  w.host.hide();
  await w.flush();
  assert.deepEqual(w.take(), []);
  assert.equal(w.panel, 'demo');
});

// The site view's host: what goes to the program per animation frame as
// the optimizer section is shown, hidden, covered by a dialog and resized.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeSiteHost, sitePathFor } from '../../../ui/sections/site-host.js';

function world({ fail = null, scale = null } = {}) {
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
  });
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

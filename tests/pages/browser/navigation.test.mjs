import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openHarness, closeBrowser, until, summary } from '../harness.mjs';
import { stored, toastText } from './page_helpers.mjs';

after(closeBrowser);

const shown = (page) => page.$$eval('[data-page]:not([hidden])', (els) => els.map((e) => e.dataset.page));
const current = (page) => page.$$eval('.nav [aria-current="page"]', (els) => els.map((e) => e.dataset.tab));

test('navigation: the stored section, old names and unknown names', async () => {
  const cases = [
    ['overlay', 'overlay'],
    ['about', 'home'],
    ['clicker', 'routine'],
    ['programs', 'routine'],
    ['battle', 'overlay'],
    ['purchases', 'account'],
    ['no-such-section', 'home'],
    ['"drops"', 'drops'],
  ];
  const h = await openHarness();
  try {
    let page;
    for (const [tab, want] of cases) {
      page = await h.openMain({ storage: { 'qh:tab': tab }, page, fresh: true });
      assert.deepEqual(await shown(page), [want], tab);
      assert.deepEqual(await current(page), [want], tab);
    }
  } finally {
    await h.close();
  }
});

test('navigation: tabs, tiles and the optimizer section, which is never remembered', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    await page.click('.nav [data-tab="overlay"]');
    assert.deepEqual(await shown(page), ['overlay']);
    assert.equal(await stored(page, 'tab'), 'overlay');
    await page.click('.nav [data-tab="optimizer"]');
    assert.deepEqual(await shown(page), ['optimizer']);
    assert.equal(await stored(page, 'tab'), 'overlay', 'the optimizer section is not stored');
    await page.click('.nav [data-tab="home"]');
    // No box read yet: the optimizer tile warns first, then opens the section.
    await page.click('.tile[data-tile="optimizer"]');
    assert.equal((await toastText(page)).text, 'Сначала считайте аккаунт — оптимизатор получит его сам');
    assert.deepEqual(await shown(page), ['optimizer']);
    await page.click('.nav [data-tab="home"]');
    await page.click('.tile[data-tile="pity"]');
    assert.equal(await page.textContent('#opt-title'), 'Гарант');
    await page.click('.nav [data-tab="home"]');
    await page.click('.tile[data-tile="souls"]');
    assert.deepEqual(await shown(page), ['souls']);
    await page.click('.nav [data-tab="home"]');
    await page.click('.tile[data-tile="box"]');
    assert.equal(await page.isVisible('#dlg-box'), true);
  } finally {
    await h.close();
  }
});

test('dialogs: one at a time, closed by their button, the backdrop and Escape', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    const open = () => page.$$eval('.backdrop:not([hidden])', (els) => els.map((e) => e.id));
    await page.click('.tile[data-tile="box"]');
    assert.deepEqual(await open(), ['dlg-box']);
    await page.evaluate(() => document.querySelector('.titlebar [data-settings]').click());
    assert.deepEqual(await open(), ['dlg-settings']);
    await page.keyboard.press('Escape');
    assert.deepEqual(await open(), []);
    await page.click('.nav [data-settings]');
    await page.mouse.click(5, 700); // the backdrop, outside the dialog
    assert.deepEqual(await open(), []);
    await page.click('.nav [data-settings]');
    await page.click('#dlg-settings [data-close]');
    assert.deepEqual(await open(), []);
    // A tab closes any dialog first.
    await page.click('.tile[data-tile="box"]');
    await page.evaluate(() => document.querySelector('.nav [data-tab="overlay"]').click());
    assert.deepEqual(await open(), []);
    assert.deepEqual(await shown(page), ['overlay']);
  } finally {
    await h.close();
  }
});

test('window buttons and the site view host follow the sections and dialogs', async () => {
  const h = await openHarness();
  try {
    await h.answer('box_summary', { value: summary() });
    await h.answer('optimizer_open', { value: null });
    await h.answer('optimizer_bounds', { value: null });
    await h.answer('optimizer_hide', { value: null });
    const page = await h.openMain();
    await page.click('[data-window="minimize"]');
    await page.click('[data-window="close"]');
    await until(async () => {
      const c = await h.calls('window_action');
      return c.length === 2 && c.every((x) => x.end !== null);
    });
    assert.deepEqual(
      (await h.calls('window_action')).map((c) => c.args),
      [{ action: 'minimize' }, { action: 'close' }],
    );
    // Closing with "hide to the tray" (the default) hides the window; the page
    // keeps running.
    const shell = await h.shell();
    assert.deepEqual([shell.minimized, shell.visible, shell.exit], [true, false, null]);
    await page.click('.nav [data-settings]');
    await page.selectOption('#sel-close', 'quit');
    await page.keyboard.press('Escape');
    await until(async () => (await h.shell()).settings_file?.close_to_tray === false);
    await page.click('[data-window="close"]');
    await until(async () => (await h.shell()).exit === 0, 'exit requested');
    // The site view: opened with the rectangle and the page, hidden under the
    // settings dialog, shown again (same page: no path), hidden with the section.
    const hidesBefore = (await h.calls('optimizer_hide')).length;
    await page.evaluate(() => document.querySelector('.nav [data-tab="optimizer"]').click());
    await until(async () => (await h.calls('optimizer_open')).length === 1, 20000, 'the view opened');
    await page.click('.nav [data-settings]');
    await page.keyboard.press('Escape');
    await until(async () => (await h.calls('optimizer_open')).length === 2, 20000, 'the view shown again');
    const box = await page.evaluate(() => {
      const r = document.getElementById('sitebox').getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    });
    await page.click('.nav [data-tab="home"]');
    await until(async () => (await h.calls('optimizer_hide')).length >= hidesBefore + 2, 20000, 'the view hidden');
    const opens = (await h.calls('optimizer_open')).map((c) => c.args);
    assert.deepEqual(opens.map((a) => a.path), ['/zive-da/optimizer', null]);
    assert.deepEqual(opens[1].rect, box, "the view lies over the section's box");
  } finally {
    await h.close();
  }
});

import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser, until, summary, SITE } from '../harness.mjs';
import { activityTexts, allSettled, stored, text, toastText } from './page_helpers.mjs';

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
    // The section's own answers (its site view fails here) are in before the toast below is read.
    await allSettled(page);
    await page.click('.nav [data-tab="home"]');
    // No box read yet: the optimizer tile warns first, then opens the section.
    await page.click('.tile[data-tile="optimizer"]');
    assert.equal((await toastText(page)).text, 'Аккаунт ещё не считан — оптимизатор откроется с примером');
    assert.deepEqual(await shown(page), ['optimizer']);
    await page.click('.nav [data-tab="home"]');
    await page.click('.tile[data-tile="pity"]');
    assert.equal(await page.textContent('#opt-title'), 'Гарант призыва');
    await page.click('.nav [data-tab="home"]');
    await page.click('.tile[data-tile="souls"]');
    assert.deepEqual(await shown(page), ['souls']);
    // Every section a tile reaches lights its item in the navigation.
    assert.deepEqual(await current(page), ['souls']);
    await page.click('.nav [data-tab="home"]');
    for (const tile of ['routine', 'overlay']) {
      await page.click(`.tile[data-tile="${tile}"]`);
      assert.deepEqual([await shown(page), await current(page)], [[tile], [tile]], tile);
      await page.click('.nav [data-tab="home"]');
    }
    await page.click('.tile[data-tile="box"]');
    assert.equal(await page.isVisible('#dlg-box'), true);
  } finally {
    await h.close();
  }
});

// The sections off screen at start are mounted after the first frame. A page
// that is never drawn (no animation frames) still gets them, and a click
// before they came in finds the section it asks for whole.
test('navigation: sections off screen at start, without a single frame drawn and clicked before the start ends', async () => {
  const h = await openHarness();
  try {
    const page = await h.context.newPage();
    await page.addInitScript(() => {
      window.requestAnimationFrame = () => 0;
    });
    await h.answer('settings_get', { hold: true });
    await h.openMain({ page, waitReady: false });
    await until(() => page.evaluate(() => document.querySelector('.nav [data-tab="routine"] span')?.textContent === 'Рутина'));
    await page.click('.nav [data-tab="routine"]');
    await until(async () => (await shown(page))[0] === 'routine', 'the routine section once its module came');
    assert.deepEqual(await shown(page), ['routine']);
    assert.equal(await page.locator('[data-page="routine"] .rt-host').count(), 1, 'the routine page is mounted');
    await h.release('settings_get');
    await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });
    assert.deepEqual(await shown(page), ['routine']);
    assert.equal(await page.locator('[data-page="routine"] .rt-host').count(), 1, 'mounted once');
    assert.equal(await page.locator('[data-page="souls"] > *').count() > 0, true, 'the other sections came in too');
  } finally {
    await h.close();
  }
});

// The modules of the sections off screen at start come after the first
// frame. Clicks that come before them wait for them and then do what they
// always do, each once and in turn; the page is ready only once they are in.
test('navigation: clicks on sections whose modules have not come yet', async () => {
  const h = await openHarness();
  try {
    await h.answer('overlay_edit', { value: null });
    const page = await h.context.newPage();
    let arrive;
    const held = new Promise((resolve) => (arrive = resolve));
    let asked = false;
    await page.route('**/sections/routine.js', async (route) => {
      asked = true;
      await held;
      await route.continue();
    });
    await h.openMain({ page, storage: { 'qh:tab': 'drops' }, waitReady: false });
    await until(() => asked, 'the routine module asked for');
    const label = (tab) => page.textContent(`.nav [data-tab="${tab}"] span`);
    assert.deepEqual([await label('routine'), await label('account'), await label('packs')], ['Рутина', 'Аккаунт', 'Наборы']);
    // An action of the overlay section, whose page is hidden, and a tab.
    await page.evaluate(() => document.querySelector('[data-page="overlay"] [data-action="ov-edit"]').click());
    await page.click('.nav [data-tab="routine"]');
    assert.deepEqual(await shown(page), ['home']);
    assert.equal(await page.locator('[data-page="routine"] .rt-host').count(), 0);
    assert.equal(await page.evaluate(() => document.body.dataset.ready), undefined, 'not ready before every section is in');
    await h.callsLogged(page);
    assert.deepEqual(await h.calls('overlay_edit'), []);
    arrive();
    await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });
    assert.deepEqual(await shown(page), ['routine'], 'the click turned to its section, and the start kept it');
    assert.equal(await page.locator('[data-page="routine"] .rt-host').count(), 1);
    // Its style sheet came with it, before the section was shown.
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.rt-bar')).display), 'flex');
    // The action's call may still be on its way to the host when the page is ready.
    await h.callsLogged(page);
    assert.equal((await h.calls('overlay_edit')).length, 1, 'the action ran once');
    assert.deepEqual([await label('routine'), await label('account'), await label('packs')], ['Рутина', 'Аккаунт', 'Наборы']);
  } finally {
    await h.close();
  }
});

// A section module that cannot be loaded leaves that section empty; the
// page starts and every other section works.
test('navigation: a section whose module fails to load', async () => {
  const h = await openHarness();
  h.allowErrors(/net::ERR_FAILED.*sections\/souls\.js/, /section "souls" could not be loaded/);
  try {
    const page = await h.context.newPage();
    await page.route('**/sections/souls.js', (route) => route.abort());
    await h.openMain({ page });
    await until(async () => (await h.calls('shell_log')).some((c) => /section "souls" could not be loaded/.test(c.args.line)), 'the failure logged');
    await page.click('.tile[data-tile="souls"]');
    assert.deepEqual(await shown(page), ['souls']);
    assert.equal(await page.locator('[data-page="souls"] > *').count(), 0, 'the section stays empty');
    await page.click('.nav [data-tab="routine"]');
    assert.deepEqual(await shown(page), ['routine']);
    assert.equal(await page.locator('[data-page="routine"] .rt-host').count(), 1);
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
    await answerSiteView(h);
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
    // A toast while the view lies over the box ends above the box, where the
    // view cannot hide it; under a dialog (the view hidden) it is back at the bottom.
    const toastBox = () =>
      page.evaluate(() => {
        const t = document.getElementById('toast').getBoundingClientRect();
        const b = document.getElementById('sitebox').getBoundingClientRect();
        return { toastTop: t.top, toastBottom: t.bottom, boxTop: b.top, height: window.innerHeight };
      });
    // Each new synchronisation pops up a toast of its own.
    let synced = 1714000000000;
    const freshToast = async () => {
      await page.evaluate(() => (document.getElementById('toast').hidden = true));
      synced += 60000;
      await h.event('site-report', { signed_in: true, name: 'Лена', synced_t: synced, box_t: null, t: Date.now() });
      await toastText(page);
      return toastBox();
    };
    let spot = await freshToast();
    assert.ok(spot.toastBottom <= spot.boxTop && spot.toastTop >= 0, JSON.stringify(spot));
    await page.click('.nav [data-settings]');
    spot = await freshToast();
    assert.ok(spot.toastBottom > spot.height - 40, JSON.stringify(spot));
    await page.keyboard.press('Escape');
    spot = await freshToast();
    assert.ok(spot.toastBottom <= spot.boxTop, JSON.stringify(spot));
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

// The window scale is a CSS zoom of the page. Whatever the engine measures a
// client rectangle in, the rectangle sent must be the box's place in the
// viewport: points just inside its edges hit the box, points just outside
// do not. At 150 % from the start, then at 125 % changed while shown.
// The site view's native side answers every call without a view.
async function answerSiteView(h) {
  await h.answer('optimizer_open', { value: null });
  await h.answer('optimizer_bounds', { value: null });
  await h.answer('optimizer_hide', { value: null });
}

test('the site view rectangle is the box in viewport pixels at every scale', async () => {
  const h = await openHarness();
  try {
    await answerSiteView(h);
    const page = await h.openMain({ storage: { 'qh:scale': '1.5', 'qh:optscale': '1' } });
    await page.click('.nav [data-tab="optimizer"]');
    await until(async () => (await h.calls('optimizer_open')).length === 1, 20000, 'the view opened');
    const misses = (rect) =>
      page.evaluate((r) => {
        const inBox = (x, y) => !!document.elementFromPoint(x, y)?.closest('#sitebox');
        const out = [];
        // The middle of each edge (the corners are rounded off).
        const cx = r.x + r.w / 2;
        const cy = r.y + r.h / 2;
        const points = [
          [r.x + 3, cy, true], [r.x - 3, cy, false], [r.x + r.w - 3, cy, true], [r.x + r.w + 3, cy, false],
          [cx, r.y + 3, true], [cx, r.y - 3, false], [cx, r.y + r.h - 3, true], [cx, r.y + r.h + 3, false],
        ];
        for (const [x, y, want] of points) {
          // A point past the window's edge hits nothing in any engine.
          if (x >= window.innerWidth || y >= window.innerHeight) continue;
          if (inBox(x, y) !== want) out.push([x, y, want]);
        }
        return out;
      }, rect);
    const opened = (await h.calls('optimizer_open'))[0].args.rect;
    assert.deepEqual(await misses(opened), [], JSON.stringify(opened));
    // At 150 % the box runs past the window's bottom edge (the section
    // scrolls): the view keeps to the window, and follows a scroll.
    const fit = await page.evaluate(() => ({
      w: innerWidth,
      h: innerHeight,
      bottom: document.getElementById('sitebox').getBoundingClientRect().bottom,
    }));
    assert.ok(fit.bottom > fit.h, `the box runs past the window: ${JSON.stringify(fit)}`);
    assert.ok(opened.y + opened.h <= fit.h + 0.01 && opened.x + opened.w <= fit.w + 0.01, JSON.stringify([opened, fit]));
    const scrolled = await page.evaluate(() => {
      let el = document.getElementById('sitebox').parentElement;
      while (el && !(el.scrollHeight > el.clientHeight + 10 && /auto|scroll/.test(getComputedStyle(el).overflowY))) el = el.parentElement;
      el = el || document.scrollingElement;
      el.scrollTop += 60;
      return el.scrollTop;
    });
    assert.ok(scrolled > 0, 'the section scrolls at 150 %');
    await until(async () => (await h.calls('optimizer_bounds')).length >= 1, 20000, 'the view followed the scroll');
    await h.settle(page);
    const afterScroll = (await h.calls('optimizer_bounds')).at(-1).args.rect;
    assert.ok(afterScroll.y < opened.y, JSON.stringify([opened, afterScroll]));
    assert.deepEqual(await misses(afterScroll), [], JSON.stringify(afterScroll));
    const boundsBefore = (await h.calls('optimizer_bounds')).length;
    await page.evaluate(() => {
      const s = document.getElementById('sel-scale');
      s.value = '1.25';
      s.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await until(async () => (await h.calls('optimizer_bounds')).length > boundsBefore, 20000, 'the view moved');
    await h.settle(page);
    const moved = (await h.calls('optimizer_bounds')).at(-1).args.rect;
    assert.deepEqual(await misses(moved), [], JSON.stringify(moved));
  } finally {
    await h.close();
  }
});

// The toast is placed in its own CSS pixels, which the window scale (a CSS
// zoom of the page) makes larger than viewport pixels: at every scale it ends
// just above the box the site view covers, inside the window.
test('a toast while the site view is shown ends just above its box at every window scale', async () => {
  const h = await openHarness();
  try {
    await answerSiteView(h);
    let synced = 1714000000000;
    for (const scale of ['1', '1.25', '1.5']) {
      const page = await h.openMain({ storage: { 'qh:scale': scale, 'qh:optscale': '1' } });
      const opens = (await h.calls('optimizer_open')).length;
      await page.click('.nav [data-tab="optimizer"]');
      await until(async () => (await h.calls('optimizer_open')).length > opens, 20000, 'the view opened');
      synced += 60000;
      await h.event('site-report', { signed_in: true, name: 'Лена', synced_t: synced, box_t: null, t: Date.now() });
      await toastText(page);
      const spot = await page.evaluate(() => {
        const t = document.getElementById('toast').getBoundingClientRect();
        const b = document.getElementById('sitebox').getBoundingClientRect();
        return { toastTop: t.top, toastBottom: t.bottom, boxTop: b.top };
      });
      assert.ok(spot.toastTop >= 0 && spot.toastBottom <= spot.boxTop && spot.toastBottom >= spot.boxTop - 30, `${scale}: ${JSON.stringify(spot)}`);
      await page.close();
    }
  } finally {
    await h.close();
  }
});

test('the optimizer section: the failure panel, the browser buttons and the sign-in chip, in both languages', async () => {
  const h = await openHarness();
  try {
    await h.answer('optimizer_open', { error: 'нет главного окна' });
    // The browser that cannot be started is a refused request to the host.
    h.allowErrors(/Failed to load resource: net::ERR_FAILED \(http:\/\/127\.0\.0\.1:\d+\/__open\)/);
    const page = await h.openMain();
    const hideToast = () => page.evaluate(() => (document.getElementById('toast').hidden = true));
    await page.click('.nav [data-tab="optimizer"]');
    // The view cannot be made: the failure panel, with the reason in the activity list.
    await until(() => page.isVisible('#site-fail'), 20000, 'the failure panel');
    assert.equal(await page.isVisible('#site-wait'), false);
    assert.equal(await text(page, '#site-fail h2'), 'Не удалось встроить сайт в окно');
    assert.match(await text(page, '#site-fail p'), /^Оптимизатор откроется в браузере\./);
    assert.equal((await activityTexts(page))[0], 'Не удалось встроить сайт в окно (нет главного окна)');
    assert.equal(await text(page, '#site-loading'), 'Загружаю quorvane.app…');

    // The browser opens: no toast at all.
    await hideToast();
    await page.click('#site-fail [data-action="site-browser"]');
    await until(async () => (await h.opened()).length === 1, 20000, 'the browser asked for');
    assert.deepEqual(await h.opened(), [SITE + '/zive-da/optimizer']);
    await h.settle(page);
    assert.equal(await page.isVisible('#toast'), false, 'nothing to tell when the browser opened');
    // The browser cannot be started: an error toast, never a success one.
    await page.route('**/__open', (route) => route.abort());
    await page.click('.page-head [data-action="site-browser"]');
    assert.match((await toastText(page)).text, /^Не удалось открыть ссылку в браузере\. Проверьте, что в системе выбран браузер по умолчанию/);
    await page.unroute('**/__open');

    // The sign-in chip and the activity lines follow the site's reports.
    const chip = () => text(page, '#opt-chip-text');
    const at = new Date();
    at.setHours(9, 5, 0, 0);
    const steps = [
      [{ signed_in: false, name: null, synced_t: null }, 'Войдите на сайте, чтобы синхронизировать', 'На сайте не выполнен вход'],
      [{ signed_in: true, name: 'Лена', synced_t: null }, 'Вход: Лена · ещё не синхронизировано', 'Вход на сайте: Лена'],
      [{ signed_in: true, name: 'Лена', synced_t: at.getTime() }, 'Синхронизировано: Лена, 09:05', 'Синхронизировано с аккаунтом Лена'],
      [{ signed_in: true, name: '', synced_t: at.getTime() + 60000 }, 'Синхронизировано: —, 09:06', 'Синхронизировано с аккаунтом —'],
    ];
    // The first report's chip text is the one shown before any report, so
    // the wait is on the report's activity line as well.
    for (const [report, wantChip, wantLine] of steps) {
      await h.event('site-report', { box_t: null, t: Date.now(), ...report });
      await until(async () => (await chip()) === wantChip && (await activityTexts(page))[0] === wantLine, 20000, wantLine);
    }
    assert.equal(await text(page, '#site-chip-text'), 'Синхронизировано: —, 09:06');

    // The same section in English.
    await page.click('.nav [data-tab="home"]');
    const en = await h.openMain({ storage: { 'qh:lang': 'en' } });
    await h.event('site-report', { signed_in: true, name: 'Lena', synced_t: null, box_t: null, t: Date.now() });
    await en.click('.tile[data-tile="pity"]');
    await until(() => en.isVisible('#site-fail'), 20000, 'the English failure panel');
    assert.equal(await text(en, '#opt-title'), 'Summon mercy');
    assert.equal(await text(en, '#site-fail h2'), 'Could not embed the site');
    assert.equal(await text(en, '#site-loading'), 'Loading quorvane.app…');
    await until(async () => (await text(en, '#opt-chip-text')) === 'Signed in: Lena · not synced yet');
    await en.route('**/__open', (route) => route.abort());
    await en.click('#site-fail [data-action="site-browser"]');
    assert.match((await toastText(en)).text, /^Could not open the link in a browser\. Check that a default browser is set in the system/);
  } finally {
    await h.close();
  }
});

// What of the navigation's site chip is not shown whole: its text cut or
// ending in an ellipsis, running out of the chip, the chip out of the
// navigation column.
function chipFaults() {
  const out = [];
  const nav = document.querySelector('.nav').getBoundingClientRect();
  const chip = document.getElementById('site-chip');
  const span = document.getElementById('site-chip-text');
  const c = chip.getBoundingClientRect();
  const s = span.getBoundingClientRect();
  if (span.scrollWidth > span.clientWidth + 1 || span.scrollHeight > span.clientHeight + 1) out.push('text cut');
  if (s.left < c.left - 0.5 || s.right > c.right + 0.5 || s.bottom > c.bottom + 0.5) out.push('text out of the chip');
  if (c.left < nav.left - 0.5 || c.right > nav.right + 0.5 || c.bottom > nav.bottom + 0.5) out.push('chip out of the navigation');
  return out;
}

test('the site chip shows its text whole at every window scale, in both languages', async () => {
  const h = await openHarness();
  try {
    const at = new Date();
    at.setHours(19, 45, 0, 0);
    const reports = [
      { signed_in: false, name: null, synced_t: null },
      { signed_in: true, name: 'Лена', synced_t: null },
      { signed_in: true, name: 'Лена', synced_t: at.getTime() },
      { signed_in: true, name: 'Очень_длинное_имя_игрока_на_сайте', synced_t: at.getTime() },
    ];
    let page;
    for (const lang of ['ru', 'en']) {
      for (const scale of ['1', '1.25', '1.5']) {
        page = await h.openMain({ storage: { 'qh:lang': lang, 'qh:scale': scale }, fresh: true, page });
        for (const [width, height] of [[860, 600], [1040, 720]]) {
          await page.setViewportSize({ width, height });
          for (const report of reports) {
            await h.event('site-report', { box_t: null, t: Date.now(), ...report });
            const name = report.name ?? '';
            await until(async () => {
              const shown = await text(page, '#site-chip-text');
              return report.signed_in ? shown.includes(name) && (report.synced_t === null) === !/\d\d:\d\d/.test(shown) : !/·/.test(shown);
            }, 20000, `the chip for ${JSON.stringify(report)}`);
            await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
            const where = `${lang}, scale ${scale}, window ${width}×${height}, "${await text(page, '#site-chip-text')}"`;
            assert.deepEqual(await page.evaluate(chipFaults), [], where);
          }
        }
      }
    }
  } finally {
    await h.close();
  }
});

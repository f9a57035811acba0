import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser, until, summary, OPEN_GAME, NO_GAME } from '../harness.mjs';
import { allSettled, noticesPainted, settledCalls, stored, toastText, text } from './page_helpers.mjs';

after(closeBrowser);

const setCalls = async (h) => (await h.calls('settings_set')).map((c) => c.args);

test('settings: each control sends or stores what it stands for', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    await page.click('.nav [data-settings]');
    // Page-only preferences never reach the program.
    const first = (await setCalls(h)).length;
    await page.selectOption('#sel-oscale', '1.15');
    await page.selectOption('#sel-theme', 'quorvane');
    await page.click('[data-notify="programs"]');
    assert.equal(await stored(page, 'oscale'), '1.15');
    assert.equal(await stored(page, 'theme'), 'quorvane');
    assert.deepEqual(JSON.parse(await stored(page, 'notify')), { read: true, sync: true, programs: false, errors: true });
    await h.callsLogged(page);
    assert.equal((await setCalls(h)).length, first);
    assert.deepEqual(
      await page.$$eval('#sel-oscale option', (os) => os.map((o) => o.textContent)),
      ['90%', '100%', '115%', '130%', '150%'],
    );
    const cases = [
      [() => page.click('#set-quiet'), { key: 'quiet', value: true }, ['quiet', 'true']],
      [() => page.click('#set-autostart'), { key: 'autostart', value: true }, null],
      [() => page.click('#set-live'), { key: 'live', value: false }, null],
      [() => page.selectOption('#sel-close', 'quit'), { key: 'close_to_tray', value: false }, null],
      [() => page.selectOption('#sel-optscale', '1.25'), { key: 'optscale', value: 1.25 }, ['optscale', '1.25']],
      [() => page.selectOption('#sel-scale', '1.5'), { key: 'scale', value: 1.5 }, ['scale', '1.5']],
    ];
    for (const [act, sent, keep] of cases) {
      const before = (await setCalls(h)).length;
      await act();
      await until(async () => (await setCalls(h)).length === before + 1, JSON.stringify(sent));
      assert.deepEqual((await setCalls(h)).at(-1), sent);
      if (keep) assert.equal(await stored(page, keep[0]), keep[1]);
    }
    assert.equal(await page.evaluate(() => document.documentElement.style.zoom), '1.5');
    assert.equal(await page.$eval('#quiet-btn', (b) => b.getAttribute('aria-pressed')), 'true');
  } finally {
    await h.close();
  }
});

// Quiet mode is the bell's only sign of itself: crossed out while on, a
// tooltip that says on or off, and a toast when the player switches it (not
// when the program's copy arrives), in the page language.
test('the quiet-mode bell shows its state: the icon, the tooltip and a toast on change', async () => {
  const h = await openHarness();
  try {
    const cases = [
      ['ru', 'Тихий режим включён: уведомления не всплывают', 'Тихий режим выключен: уведомления всплывают'],
      ['en', 'Quiet mode is on: no pop-up notifications', 'Quiet mode is off: notifications pop up'],
    ];
    let page;
    for (const [lang, on, off] of cases) {
      page = await h.openMain({ page, storage: { 'qh:lang': lang, 'qh:quiet': 'false' } });
      await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });
      const bell = () =>
        page.$eval('#quiet-btn', (b) => ({ pressed: b.getAttribute('aria-pressed'), icon: b.querySelector('use').getAttribute('href'), tip: b.title }));
      assert.deepEqual(await bell(), { pressed: 'false', icon: '#i-bell', tip: off });
      await page.click('#quiet-btn');
      await until(async () => (await bell()).pressed === 'true', 'turned on');
      assert.deepEqual(await bell(), { pressed: 'true', icon: '#i-bell-off', tip: on });
      assert.equal((await toastText(page)).text, on);
      await page.evaluate(() => (document.getElementById('toast').hidden = true));
      await page.click('#quiet-btn');
      await until(async () => (await bell()).pressed === 'false', 'turned off');
      assert.deepEqual(await bell(), { pressed: 'false', icon: '#i-bell', tip: off });
      assert.equal((await toastText(page)).text, off);
      // The program's own change (from the tray) shows, with no toast. It
      // comes after the program answered the player's change.
      await allSettled(page);
      await page.evaluate(() => (document.getElementById('toast').hidden = true));
      await h.event('quiet', true);
      await until(async () => (await bell()).pressed === 'true', 'the program turned it on');
      assert.deepEqual(await bell(), { pressed: 'true', icon: '#i-bell-off', tip: on });
      assert.equal(await page.isVisible('#toast'), false);
      await page.click('#quiet-btn');
      await until(async () => (await bell()).pressed === 'false', 'turned off again');
    }
  } finally {
    await h.close();
  }
});

// On a desktop without a tray closing minimises the window: the choice on
// close says that instead of offering the tray.
test('settings: without a tray the choice on close says the window is minimised', async () => {
  const h = await openHarness();
  try {
    const cases = [
      [false, 'ru', 'Сворачивать (трея нет)'],
      [false, 'en', 'Minimise (no tray)'],
      [true, 'en', 'Hide to the tray'],
      [null, 'ru', 'Прятать в трей'],
    ];
    let page;
    for (const [tray, lang, want] of cases) {
      const info = { version: '0.7.7', os: 'linux', arch: 'x86_64', optimizer_view: false, site: null };
      await h.answer('diag_info', { value: tray === null ? info : { ...info, tray } });
      page = await h.openMain({ page, storage: { 'qh:lang': lang } });
      await page.click('.nav [data-settings]');
      const option = () => page.$eval('#sel-close option[value="tray"]', (o) => o.textContent);
      await until(async () => (await option()) === want, 20000, want);
      await page.keyboard.press('Escape');
    }
  } finally {
    await h.close();
  }
});

// A select's list is the page's own, so the window scale reaches it: it
// opens right under its select, in the select's own type, and a choice in it
// is the select's change; Escape closes the list, not the dialog.
test('settings: the drop-down lists open in the page, at the window scale', async () => {
  const h = await openHarness();
  try {
    for (const scale of ['1', '1.5']) {
      const page = await h.openMain({ storage: { 'qh:scale': scale, 'qh:lang': 'ru' } });
      await page.click('.nav [data-settings]');
      // A press of the mouse opens the list (dispatched: the pointer's own
      // way there is not what is tested here).
      const press = (sel) =>
        page.evaluate((q) => document.querySelector(q).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 })), sel);
      for (const id of ['sel-lang', 'sel-scale', 'sel-close']) {
        await page.$eval(`#${id}`, (e) => e.scrollIntoView());
        await press(`#${id}`);
        await page.waitForSelector('.select-list');
        const seen = await page.evaluate((sid) => {
          const s = document.getElementById(sid).getBoundingClientRect();
          const list = document.querySelector('.select-list');
          const l = list.getBoundingClientRect();
          return {
            under: Math.abs(l.left - s.left) < 2 && l.top >= s.bottom - 1 && l.top < s.bottom + 6,
            font: getComputedStyle(list.querySelector('li')).fontSize === getComputedStyle(document.getElementById(sid)).fontSize,
            wide: l.width >= s.width - 1,
            items: [...list.querySelectorAll('li')].map((li) => li.textContent),
            options: [...document.getElementById(sid).options].map((o) => o.textContent),
          };
        }, id);
        assert.deepEqual([seen.under, seen.font, seen.wide], [true, true, true], `${id} at ${scale}: ${JSON.stringify(seen)}`);
        assert.deepEqual(seen.items, seen.options, id);
        await page.keyboard.press('Escape');
        assert.equal(await page.$('.select-list'), null, 'the list closed');
        assert.equal(await page.isVisible('#dlg-settings'), true, 'the dialog stays');
      }
      // A choice in the list is the select's own change.
      const before = (await setCalls(h)).length;
      const was = await page.$eval('#sel-close', (s) => s.value);
      await press('#sel-close');
      await page.waitForSelector('.select-list');
      await press('.select-list li[aria-selected="false"]');
      await until(async () => (await setCalls(h)).length === before + 1, 'close_to_tray sent');
      assert.deepEqual((await setCalls(h)).at(-1), { key: 'close_to_tray', value: was === 'quit' });
      assert.equal(await page.$eval('#sel-close', (s) => s.value), was === 'quit' ? 'tray' : 'quit');
      await page.close();
    }
  } finally {
    await h.close();
  }
});

// At 150 % a toast covers much of the dialog's lower part for seconds
// (here the one of a refused change, made in the dialog): a press on a
// drop-down there, through the toast, opens its list at once instead of
// wanting a second press once the toast has gone. The page's clock is held,
// so the toast stays.
test('settings at 150 %: a drop-down under a toast opens at the first press', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain({ clock: true, storage: { 'qh:scale': '1.5', 'qh:lang': 'ru' } });
    await page.click('.nav [data-settings]');
    await h.answer('settings_set', { error: 'нет папки настроек' });
    await page.$eval('#set-live', (e) => e.click());
    await toastText(page);
    // The drop-down the toast covers most, the dialog scrolled as far as it
    // takes for one to lie under it.
    const under = () =>
      page.evaluate(() => {
        const t = document.getElementById('toast').getBoundingClientRect();
        let best = null;
        for (const s of document.querySelectorAll('#dlg-settings select')) {
          const r = s.getBoundingClientRect();
          const w = Math.min(t.right, r.right) - Math.max(t.left, r.left);
          const h = Math.min(t.bottom, r.bottom) - Math.max(t.top, r.top);
          if (w >= 10 && h >= 10 && (!best || w * h > best.area)) best = { id: s.id, area: w * h, x: Math.max(t.left, r.left) + w / 2, y: Math.max(t.top, r.top) + h / 2 };
        }
        return best;
      });
    let spot = await under();
    for (let i = 0; i < 60 && !spot; i++) {
      await page.$eval('#dlg-settings .dialog', (d) => d.scrollBy(0, 20));
      spot = await under();
    }
    assert.ok(spot, 'a drop-down lies under the toast');
    await page.mouse.click(spot.x, spot.y);
    await until(async () => (await page.$('.select-list')) !== null, `the list of ${spot.id} opened`);
    assert.equal(await page.$eval(`#${spot.id}`, (e) => e.getAttribute('aria-expanded')), 'true');
    assert.equal(await page.isVisible('#toast'), true, 'the toast still shown');
  } finally {
    await h.close();
  }
});

test('settings: a refused change is shown and the control stays as the user set it', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    await page.click('.nav [data-settings]');
    await h.answer('settings_set', { error: 'нет папки настроек' });
    await page.click('#set-live');
    assert.deepEqual(await toastText(page), {
      text: 'Настройка не сохранена: не удалось записать файл настроек. Проверьте, что папка настроек доступна для записи и на диске есть место (нет папки настроек)',
      error: true,
    });
    assert.equal(await page.$eval('#set-live', (e) => e.checked), false);
  } finally {
    await h.close();
  }
});

test('settings: optimizer zoom buttons stop at the ends; the overlay scale follows the other window', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    const state = () => page.evaluate(() => [document.getElementById('opt-zoom-out').disabled, document.getElementById('opt-zoom-in').disabled, document.getElementById('opt-zoom-value').textContent]);
    await page.click('.nav [data-tab="optimizer"]');
    assert.deepEqual(await state(), [true, false, '100%']);
    // Three quick clicks: each call rewrites the settings file, so the page
    // sends the next only once the last is answered, and the last click's
    // value is the one that stays.
    await h.answer('settings_set', { value: null, hold: true });
    const sentBefore = (await setCalls(h)).length;
    await page.click('#opt-zoom-in');
    await page.click('#opt-zoom-in');
    assert.deepEqual(await state(), [false, true, '150%']);
    await page.click('#opt-zoom-out');
    assert.deepEqual(await state(), [false, false, '125%']);
    for (const [n, value] of [[1, 1.25], [2, 1.5], [3, 1.25]]) {
      await until(async () => (await setCalls(h)).length === sentBefore + n, `call ${n} sent`);
      // Held: nothing more goes out until it is answered.
      await h.callsLogged(page);
      assert.deepEqual((await setCalls(h)).slice(sentBefore), [1.25, 1.5, 1.25].slice(0, n).map((v) => ({ key: 'optscale', value: v })));
      await h.release('settings_set');
    }
    await h.clearAnswer('settings_set');

    const other = await h.openPage({ label: 'overlay' });
    await h.callsLogged(page);
    const before = (await h.calls()).length;
    await other.evaluate(() => localStorage.setItem('qh:oscale', '1.5'));
    await until(async () => (await page.$eval('#sel-oscale', (s) => s.value)) === '1.5');
    await h.callsLogged(page);
    const sentByMain = (await h.calls()).slice(before).filter((c) => c.label === 'main' && c.cmd !== 'game_state' && c.cmd !== 'qz_test_marker');
    assert.deepEqual(sentByMain, [], 'no command for a change made elsewhere');
  } finally {
    await h.close();
  }
});

test('settings: themes set the banner art and the swap button', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain({ storage: { 'qh:banner': 'scribe' } });
    const look = () =>
      page.evaluate(() => ({
        theme: document.body.dataset.theme,
        banner: getComputedStyle(document.querySelector('.banner-layer.shown')).backgroundImage,
        swap: !document.getElementById('banner-swap').hidden,
        tile: document.querySelector('[data-tile="box"] img').getAttribute('src'),
        glow: document.body.style.getPropertyValue('--theme-glow'),
      }));
    let l = await look();
    assert.equal(l.theme, 'raid');
    assert.match(l.banner, /img\/art\/raid\/hero-scribe\.webp/);
    assert.equal(l.swap, true);
    assert.equal(l.tile, 'img/art/raid/tile-box.webp');
    await page.click('#banner-swap');
    await until(async () => /hero-librarian\.webp/.test((await look()).banner), 'next banner');
    assert.equal(await stored(page, 'banner'), 'librarian');
    await page.click('.nav [data-settings]');
    await page.selectOption('#sel-theme', 'quorvane');
    l = await look();
    assert.equal(l.theme, 'quorvane');
    assert.match(l.banner, /img\/art\/quorvane\/hero\.webp/);
    assert.equal(l.swap, false);
    assert.equal(l.tile, 'img/art/quorvane/tile-box.webp');
    assert.equal(l.glow, 'rgb(234 163 92 / .55)');
  } finally {
    await h.close();
  }
});

test('diagnostics: the list and the seven copied lines', async () => {
  const h = await openHarness();
  try {
    await h.answer('box_summary', { value: summary({ heroes: 12, artifacts: 34, t: Date.UTC(2024, 4, 1, 10, 0, 0) }) });
    await h.answer('reader_diag', { error: 'no job' });
    await h.answer('diag_info', { value: { version: '0.7.7', os: 'linux', arch: 'x86_64', optimizer_view: false, site: null } });
    const page = await h.openMain({ storage: { 'qh:scale': '1.25' } });
    await h.setGame(OPEN_GAME);
    await page.click('.nav [data-settings]');
    const dots = () => page.$$eval('#diag-list li', (els) => els.map((li) => [li.dataset.diag, li.querySelector('.dot').dataset.c]));
    await until(async () => (await dots()).find(([k]) => k === 'battle')[1] === 'grey' && (await h.calls('reader_diag')).length === 1);
    await until(async () => (await dots()).find(([k]) => k === 'game')[1] === 'green');
    // The site probe fails in its own time (grey until then).
    await until(async () => (await dots()).find(([k]) => k === 'site')[1] !== 'grey');
    // The dialog is painted again once all its asks are answered.
    await allSettled(page);
    await noticesPainted(page);
    assert.deepEqual(await dots(), [
      ['game', 'green'],
      ['box', 'green'],
      ['site', 'red'],
      ['signin', 'red'],
      ['battle', 'grey'],
      ['capture', 'grey'], // unknown without the reader's diagnostics
      ['view', 'grey'], // no site view exists yet
      ['files', 'green'], // no damaged file, every data folder writable
    ]);
    assert.equal(await text(page, '[data-diag="battle"] small'), 'н/д');
    await page.click('[data-action="diag-copy"]');
    assert.equal((await toastText(page)).text, 'Диагностика скопирована');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.deepEqual(copied.split('\n'), [
      'Quorvane Zeveru v0.7.7 · linux x86_64',
      'lang ru · scale 1.25 · optimizer 1.25 · overlay 1.3 · quiet false · close_to_tray true · autostart false',
      'game: running true, window true, client 1280x720',
      'box: 12 heroes, 34 items, read 2024-05-01T10:00:00.000Z',
      'optimizer view: not open',
      'site reachable: false · signed in: false',
      'battle reader: n/a',
    ]);
    // With the reader answering, its dot and line follow. (The site probe is
    // an opaque request, which the browser harness cannot answer, so the
    // site counts as unreachable here.)
    await h.answer('reader_diag', { value: { session: true, last_error: '' } });
    await page.keyboard.press('Escape');
    await page.click('.nav [data-settings]');
    await until(async () => (await dots()).find(([k]) => k === 'battle')[1] === 'green');
    await page.click('[data-action="diag-copy"]');
    await until(async () => (await page.evaluate(() => navigator.clipboard.readText())).endsWith('battle reader: {"session":true,"last_error":""}'));
  } finally {
    await h.close();
  }
});

test('diagnostics: capture problems of the game window, red with their cause and time, in both languages', async () => {
  const h = await openHarness();
  try {
    const problem = { error: 'the game window reads black', at_ms: Date.UTC(2024, 4, 1, 10, 0, 0) };
    const diag = (capture) => ({ session: true, last_error: '', capture });
    const row = (page) =>
      page.$eval('[data-diag="capture"]', (li) => {
        const note = li.querySelector('.diag-note');
        return {
          dot: li.querySelector('.dot').dataset.c,
          label: li.querySelector('span').textContent,
          note: note.textContent,
          tip: note.title,
          red: note.hasAttribute('data-problem'),
        };
      });
    await h.answer('reader_diag', { value: diag(problem) });
    const page = await h.openMain();
    await page.click('.nav [data-settings]');
    await until(async () => (await row(page)).dot === 'red');
    assert.deepEqual(await row(page), {
      dot: 'red',
      label: 'Захват окна игры',
      note: '1 мая · не удалось снять окно игры (the game window reads black)',
      tip: '1 мая · не удалось снять окно игры (the game window reads black)',
      red: true,
    });
    // The copied line carries the whole answer, the capture member with it.
    await page.click('[data-action="diag-copy"]');
    await until(async () => (await page.evaluate(() => navigator.clipboard.readText())).endsWith(`battle reader: ${JSON.stringify(diag(problem))}`));

    const cases = [
      // [reader_diag answer, language, expected row]
      [{ value: diag(problem) }, 'en', { dot: 'red', label: 'Game window capture', note: 'May 1 · the game window could not be captured (the game window reads black)', tip: 'May 1 · the game window could not be captured (the game window reads black)', red: true }],
      [{ value: diag(null) }, 'en', { dot: 'green', label: 'Game window capture', note: '', tip: '', red: false }],
      [{ value: { session: true, last_error: '' } }, 'ru', { dot: 'grey', label: 'Захват окна игры', note: '', tip: '', red: false }],
      [{ error: 'no job' }, 'ru', { dot: 'grey', label: 'Захват окна игры', note: '', tip: '', red: false }],
    ];
    for (const [answer, lang, want] of cases) {
      await page.keyboard.press('Escape');
      // The last ask (the copy's, or the dialog's) is answered before the answer changes.
      await allSettled(page);
      await h.answer('reader_diag', answer);
      const calls = (await h.calls('reader_diag')).length;
      if ((await stored(page, 'lang')) !== lang) {
        await page.click('.nav [data-settings]');
        await page.selectOption('#sel-lang', lang);
        await page.keyboard.press('Escape');
      }
      await page.click('.nav [data-settings]');
      await until(async () => (await h.calls('reader_diag')).length > calls);
      await until(async () => JSON.stringify(await row(page)) === JSON.stringify(want), 20000, JSON.stringify(want));
    }
  } finally {
    await h.close();
  }
});

// The dialog's opening and the copy button each ask for the reader's state,
// and the program answers on several threads: the copy's ask can be
// answered after a later opening's. The later answer stays on the row.
test('diagnostics: an older ask answered after a newer one does not paint over it', async () => {
  const h = await openHarness();
  try {
    const working = { session: true, last_error: '' };
    const failing = { session: true, last_error: 'game not running' };
    await h.answer('reader_diag', { value: working });
    const page = await h.openMain();
    const battle = () => page.$eval('[data-diag="battle"] .dot', (e) => e.dataset.c);
    await page.click('.nav [data-settings]');
    await until(async () => (await battle()) === 'green', 'the working reader');
    await allSettled(page);
    // The copy's ask stays on its way.
    await h.answer('reader_diag', { value: failing, hold: true });
    const asks = (await h.calls('reader_diag')).length;
    await page.click('[data-action="diag-copy"]');
    await until(async () => (await h.calls('reader_diag')).length > asks, "the copy's ask on its way");
    // The reader fails meanwhile; the dialog opened again shows it.
    await h.answer('reader_diag', { value: failing });
    await page.keyboard.press('Escape');
    await page.click('.nav [data-settings]');
    await until(async () => (await battle()) === 'red', 'the failing reader');
    // The copy's ask is answered last, with the state from before.
    const settled = await settledCalls(page, 'reader_diag');
    await h.release('reader_diag', { value: working });
    await until(async () => (await settledCalls(page, 'reader_diag')) > settled, "the copy's answer");
    await allSettled(page);
    assert.equal(await battle(), 'red');
    assert.equal(await text(page, '[data-diag="battle"] .diag-note'), 'не удалось прочитать игру');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('the closed settings dialog is not repainted at each game poll; opened, it shows the game as it is now', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain({ clock: true });
    await noticesPainted(page);
    // Counts every look into the dialog's diagnostics list: each repaint of
    // the dialog makes some.
    await page.evaluate(() => {
      window.__looks = 0;
      const list = document.getElementById('diag-list');
      const own = list.querySelector.bind(list);
      list.querySelector = (sel) => {
        window.__looks++;
        return own(sel);
      };
    });
    const looks = () => page.evaluate(() => window.__looks);
    // Three game polls and a change of the game on the home section.
    await page.clock.runFor(3 * 4000);
    await h.setGame({ ...OPEN_GAME, client: { x: 0, y: 0, w: 1280, h: 720 } });
    await until(async () => (await text(page, '#hero-title')) === 'Игра найдена', 'the open game');
    await page.clock.runFor(4000);
    await h.settle(page);
    assert.equal(await looks(), 0, 'the closed dialog was repainted');

    // Opened, the dialog shows the game as it is now, and follows it while open.
    await page.click('.nav [data-settings]');
    assert.equal(await page.$eval('[data-diag="game"] .dot', (e) => e.dataset.c), 'green');
    await h.setGame(NO_GAME);
    await until(async () => (await page.$eval('[data-diag="game"] .dot', (e) => e.dataset.c)) === 'red', 'the closed game in the open dialog');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('diagnostics tell what really happened: no game, a site view, a copy that failed', async () => {
  const h = await openHarness();
  try {
    await h.answer('diag_info', { value: { version: '0.7.7', os: 'linux', arch: 'x86_64', optimizer_view: true, site: null } });
    await h.answer('game_state', { error: 'no game' });
    const page = await h.openMain();
    await page.click('.nav [data-settings]');
    const dot = (name) => page.$eval(`[data-diag="${name}"] .dot`, (el) => el.dataset.c);
    await until(async () => (await dot('view')) === 'green');
    assert.equal(await dot('game'), 'red');
    await h.setGame({ running: false, pid: 0, hwnd: 0, client: { x: 0, y: 0, w: 0, h: 0 }, foreground: false, minimized: false });
    await page.keyboard.press('Escape');
    await page.click('.nav [data-settings]');
    assert.equal(await dot('game'), 'red');

    // Neither the clipboard API nor the copy command works: no "copied".
    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new Error('denied'));
      document.execCommand = () => false;
    });
    await page.click('[data-action="diag-copy"]');
    assert.deepEqual(await toastText(page), { text: 'Не удалось скопировать диагностику', error: true });
  } finally {
    await h.close();
  }
});

test('arrange widgets shows its failure instead of the arrange hint', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    await page.click('.nav [data-tab="overlay"]');
    await h.answer('overlay_edit', { error: 'нет окна оверлея' });
    await page.click('[data-action="ov-edit"]');
    assert.deepEqual(await toastText(page), { text: 'Режим расстановки не включился. Включите оверлей и попробуйте ещё раз (нет окна оверлея)', error: true });
    await h.answer('overlay_edit', { value: null });
    await page.click('[data-action="ov-edit"]');
    await until(async () => (await toastText(page)).text.startsWith('Режим расстановки'));
  } finally {
    await h.close();
  }
});

test('settings: a build without an update key says so in the page language and never blames the network', async () => {
  const notSetUp = 'updates are not set up for this build (no update public key is set)';
  const cases = [
    ['ru', 'Обновления для этой сборки не настроены: в ней не задан ключ подписи обновлений'],
    ['en', 'Updates are not set up for this build: it has no update signing key'],
  ];
  for (const [lang, want] of cases) {
    const h = await openHarness();
    try {
      const page = await h.openMain({ storage: { 'qh:lang': lang } });
      await h.answer('update_check', { error: notSetUp });
      await page.click('.nav [data-settings]');
      await page.click('[data-action="update-check"]');
      await until(async () => (await text(page, '#toast')) === want, want);
      assert.equal(await page.$eval('#toast', (e) => e.classList.contains('error')), false);
      // Any other failure is still told as one, with its cause.
      await h.answer('update_check', { error: notSetUp + ' ' });
      await page.click('[data-action="update-check"]');
      await until(async () => (await page.$eval('#toast', (e) => e.classList.contains('error'))), lang);
    } finally {
      await h.close();
    }
  }
});

test('settings: update check and logs report their outcome', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    await page.click('.nav [data-settings]');
    const cases = [
      [{ value: { available: false, version: '0.7.7', current: '0.7.7', notes: '', date: '' } }, 'У вас последняя версия 0.7.7', false],
      [{ error: 'сеть недоступна' }, 'Не удалось обновить. Проверьте подключение к интернету и попробуйте позже (сеть недоступна)', true],
      [{ value: { available: true, version: '0.8.0', current: '0.7.7', notes: '', date: '' } }, 'Доступна версия 0.8.0', false],
    ];
    for (const [answer, want, error] of cases) {
      await h.answer('update_check', answer);
      await page.click('[data-action="update-check"]');
      await until(async () => (await text(page, '#toast')) === want, want);
      assert.equal(await page.$eval('#toast', (e) => e.classList.contains('error')), error);
    }
    assert.equal(await page.isVisible('#upd-btn'), true);
    assert.equal(await text(page, '#upd-btn'), 'Обновить до 0.8.0');
    await h.answer('open_logs', { error: 'нет папки логов' });
    await page.click('[data-action="logs"]');
    await until(async () => (await text(page, '#toast')).startsWith('Не удалось открыть папку логов. ') && (await text(page, '#toast')).endsWith(' (нет папки логов)'));
  } finally {
    await h.close();
  }
});

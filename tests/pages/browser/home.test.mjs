import { after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, openHarness, closeBrowser, until, summary, OPEN_GAME, NO_GAME, SITE, idHash } from '../harness.mjs';
import { activityTexts, afterTasks, allSettled, noticesPainted, settledCalls, toastText, text } from './page_helpers.mjs';

after(closeBrowser);

const artifacts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build', 'page-artifacts');
mkdirSync(artifacts, { recursive: true });

const STARTING = { ...NO_GAME, running: true, pid: 9 };
const MINIMISED = { ...OPEN_GAME, client: { x: 0, y: 0, w: 0, h: 0 } };

test('home: the headline follows reading, the game window and the box, in that order', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    const headline = async () => [await text(page, '#hero-title'), await text(page, '#chain-game-text')];
    const cases = [
      [NO_GAME, null, ['Запустите RAID', 'Не запущена']],
      [STARTING, null, ['Игра загружается', 'Запускается']],
      [OPEN_GAME, null, ['Игра найдена', 'Запущен · 1280×720']],
      [MINIMISED, null, ['Игра найдена', 'Свёрнута']],
      [NO_GAME, summary(), ['Аккаунт считан', 'Не запущена']],
      [STARTING, summary(), ['Игра загружается', 'Запускается']],
      [OPEN_GAME, summary({ account: { id_hash: idHash(3), level: 61 } }), ['Всё готово', 'Запущен · 1280×720 · Аккаунт 2 · ур. 61']],
    ];
    for (const [game, box, want] of cases) {
      if (box) await h.event('box-updated', box);
      await h.setGame(game);
      await until(async () => JSON.stringify(await headline()) === JSON.stringify(want), JSON.stringify(want));
    }
    // The game coming and going (not the first state) is recorded.
    const acts = await activityTexts(page);
    assert.equal(acts.filter((a) => a === 'Игра найдена').length, 2);
    assert.equal(acts.filter((a) => a === 'Игра закрыта').length, 1);
  } finally {
    await h.close();
  }
});

test('home: a game build without layouts is told as soon as it is seen, without a read, in both languages', async () => {
  const h = await openHarness();
  try {
    const info = (game) => ({ value: { version: '0.7.7', site: SITE, reader: true, game } });
    const page = await h.openMain({ clock: true });
    const headline = async () => [await text(page, '#hero-title'), await text(page, '#hero-line')];
    // The game starts and loads: the program cannot tell its build yet.
    await h.answer('app_info', info({ state: 'loading' }));
    await h.setGame(STARTING);
    await until(async () => (await headline())[0] === 'Игра загружается');
    // The page has the program's answer for the loading game: asked again
    // only at the next poll.
    await allSettled(page);
    // At the next game poll the build is known and has no layouts.
    await h.answer('app_info', info({ state: 'unknown_build', build: 'abcdef012345', game_version: null }));
    await h.setGame(OPEN_GAME);
    await page.clock.runFor(4000);
    const updated = ['Игра обновилась', 'Ждём обновления данных помощника (обычно 1–2 дня)'];
    await until(async () => JSON.stringify(await headline()) === JSON.stringify(updated), JSON.stringify(updated));
    await page.screenshot({ path: join(artifacts, 'home-updated-ru.png') });
    // A known build is not asked about again while the game runs.
    const asked = (await h.calls('app_info')).length;
    const polls = await settledCalls(page, 'game_state');
    await page.clock.runFor(3 * 4000);
    // A poll's answer is where the page would ask again: the three are
    // handled, and whatever they called is in the log, before the count.
    await until(async () => (await settledCalls(page, 'game_state')) >= polls + 3, 'three polls answered');
    await h.callsLogged(page);
    assert.equal((await h.calls('app_info')).length, asked);
    // The game closes; the next one (updated by then) is asked about afresh.
    await h.setGame(NO_GAME);
    await until(async () => (await headline())[0] === 'Запустите RAID');
    await h.answer('app_info', info({ state: 'ready', details: 'Ready' }));
    await h.setGame(OPEN_GAME);
    await until(async () => (await headline())[0] === 'Игра найдена');

    await h.answer('app_info', info({ state: 'unknown_build', build: 'abcdef012345', game_version: '10.5.0' }));
    const en = await h.openMain({ storage: { 'qh:lang': 'en' } });
    await until(async () => (await text(en, '#hero-title')) === 'The game was updated');
    assert.equal(await text(en, '#hero-line'), 'Waiting for the helper’s data for the new version (usually 1–2 days)');
    await en.screenshot({ path: join(artifacts, 'home-updated-en.png') });
  } finally {
    await h.close();
  }
});

test('home: a game poll answered after a newer game event does not undo it', async () => {
  const h = await openHarness();
  try {
    const info = (game) => ({ value: { version: '0.7.7', site: SITE, reader: true, game } });
    const page = await h.openMain({ clock: true });
    const headline = () => text(page, '#hero-title');
    await h.answer('app_info', info({ state: 'unknown_build', build: 'abcdef012345', game_version: null }));
    await h.setGame(OPEN_GAME);
    await until(async () => (await headline()) === 'Игра обновилась', 'the updated game');
    // A poll is asked while the game still runs, and answered only after the
    // game was seen closing.
    await h.answer('game_state', { value: OPEN_GAME, hold: true });
    await page.clock.runFor(4000);
    await until(async () => (await h.calls('game_state')).some((c) => c.end === null), 'a poll in flight');
    await h.event('game-state', NO_GAME);
    await until(async () => (await headline()) === 'Запустите RAID', 'the closed game');
    const late = page.waitForResponse((r) => r.url().endsWith('/__invoke') && (r.request().postData() || '').includes('"game_state"'));
    await h.release('game_state');
    await (await late).finished();
    // The answer's handlers run a few tasks after its body arrived (not on the
    // page's paused clock).
    await afterTasks(page);
    // The next game (updated by then) is asked about afresh, not taken for the old one.
    await h.answer('app_info', info({ state: 'ready', details: 'Ready' }));
    await h.setGame(OPEN_GAME);
    await until(async () => (await headline()) === 'Игра найдена', 'the new game');
  } finally {
    await h.close();
  }
});

test('home: the activity list speaks the language chosen later; long status lines stay inside their nodes', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    // The page's first game poll (no game) is in before the game comes, so
    // that the game is a change the list records.
    await until(async () => (await h.calls('game_state')).some((c) => c.end !== null), 'the first game poll');
    await afterTasks(page);
    await h.setGame(OPEN_GAME);
    await h.event('box-updated', summary({ account: { id_hash: idHash(3), level: 61 }, live: { first: true, heroes: 2 } }));
    await h.event('site-report', { signed_in: true, name: 'Очень длинное имя игрока на сайте', synced_t: Date.now(), box_t: null, t: Date.now() });
    const ru = ['Синхронизировано с аккаунтом Очень длинное имя игрока на сайте', 'Аккаунт обновлён вживую: считан сам при входе в игру, героев +2', 'Игра найдена', 'Помощник запущен'];
    await until(async () => JSON.stringify(await activityTexts(page)) === JSON.stringify(ru), JSON.stringify(ru));

    await page.click('.nav [data-settings]');
    await page.selectOption('#sel-lang', 'en');
    await page.keyboard.press('Escape');
    const en = ['Synced with account Очень длинное имя игрока на сайте', 'Account updated live: read by itself when the game started, champions +2', 'Game found', 'Zeveru started'];
    await until(async () => JSON.stringify(await activityTexts(page)) === JSON.stringify(en), JSON.stringify(en));
    // Still in the new language after a restart of the page.
    const again = await h.openMain({ page });
    assert.deepEqual((await activityTexts(again)).slice(-4), en);

    // The game's and the site's lines end inside their nodes, whole in their titles.
    for (const id of ['chain-game-text', 'chain-site-text']) {
      const [line, node, title] = await again.$eval('#' + id, (e) => [e.getBoundingClientRect().right, e.closest('.node').getBoundingClientRect().right, e.title]);
      assert.ok(line <= node, `${id} ends at ${line}, its node at ${node}`);
      assert.equal(title, await text(again, '#' + id));
    }
    await again.screenshot({ path: join(artifacts, 'home-activity-en.png') });
  } finally {
    await h.close();
  }
});

test('home: the game window reported again unchanged rewrites nothing; the game poll moves the "ago" times on', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain({ clock: true });
    await h.setGame(OPEN_GAME);
    await until(async () => (await text(page, '#chain-game-text')) === 'Запущен · 1280×720');
    const t0 = await page.evaluate(() => Date.now());
    await h.event('box-updated', summary({ t: t0 - 2 * 60000 }));
    await until(async () => (await text(page, '#st-box')) === 'Аккаунт считан 2 мин назад');

    await noticesPainted(page);
    await allSettled(page);
    // The program sends the game window five times a second: the same state
    // again must leave the page as it is, or the page redraws without end.
    await page.evaluate(() => {
      window.__seen = 0;
      window.__changed = [];
      new MutationObserver((records) => {
        for (const r of records) window.__changed.push(r.target.id || r.target.parentElement?.id || r.target.nodeName);
      }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      window.qzBridge.listen('game-state', () => window.__seen++);
    });
    for (let i = 0; i < 10; i++) await h.event('game-state', OPEN_GAME);
    await until(() => page.evaluate(() => window.__seen === 10), 'ten game-state events');
    assert.deepEqual(await page.evaluate(() => window.__changed), []);

    // A change is still painted at once.
    await h.event('game-state', MINIMISED);
    await until(async () => (await text(page, '#chain-game-text')).startsWith('Свёрнута'));

    // Nothing else happens; the times shown as "… ago" still move on.
    await page.clock.runFor(3 * 60000);
    await until(async () => (await text(page, '#st-box')) === 'Аккаунт считан 5 мин назад');
  } finally {
    await h.close();
  }
});

test('home: while the window is minimised the game poll repaints nothing; shown again, the "ago" times are those of now', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain({ clock: true });
    await h.setGame(NO_GAME);
    const t0 = await page.evaluate(() => Date.now());
    await h.event('box-updated', summary({ t: t0 - 2 * 60000 }));
    await until(async () => (await text(page, '#st-box')) === 'Аккаунт считан 2 мин назад');
    // Everything the account's arrival set going (its timers, its frames, the
    // answers of the calls it made) is done before the page is watched: on a
    // slow machine some of it is still pending when the clock stops.
    await page.clock.runFor(2 * 4000);
    await allSettled(page);
    await h.settle(page, 'main');
    await afterTasks(page, 30);

    // Minimised: the web view's document is hidden.
    const shown = (on) =>
      page.evaluate((visible) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (visible ? 'visible' : 'hidden') });
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => !visible });
        document.dispatchEvent(new Event('visibilitychange'));
      }, on);
    await shown(false);
    await page.evaluate(() => {
      window.__changed = [];
      new MutationObserver((records) => {
        for (const r of records) {
          const e = r.target.nodeType === 1 ? r.target : r.target.parentElement;
          const where = [];
          for (let x = e; x && where.length < 3; x = x.parentElement) where.push(x.tagName.toLowerCase() + (x.id ? '#' + x.id : x.className ? '.' + String(x.className).split(' ')[0] : ''));
          window.__changed.push(where.join('<') + (r.attributeName ? ' @' + r.attributeName : ''));
        }
      }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    const polls = (await h.calls('game_state')).length;
    for (let i = 0; i < 9; i++) {
      await page.clock.runFor(20000);
      await allSettled(page);
    }
    assert.ok((await h.calls('game_state')).length >= polls + 40, 'the game is still polled');
    await h.settle(page, 'main');
    assert.deepEqual(await page.evaluate(() => window.__changed), [], 'a hidden page repainted');

    assert.equal(await text(page, '#st-box'), 'Аккаунт считан 2 мин назад');
    // Shown again: the times are those of now, before the next poll.
    await shown(true);
    await until(async () => (await text(page, '#st-box')) === 'Аккаунт считан 5 мин назад');
  } finally {
    await h.close();
  }
});

test('home: reading needs an open game window; progress, success and failure', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    await page.click('.hero-actions [data-action="read"]');
    assert.deepEqual(await toastText(page), { text: 'Сначала запустите игру и дождитесь главного экрана', error: true });
    await h.callsLogged(page);
    assert.equal((await h.calls('read_box')).length, 0, 'no read without a game window');

    await h.setGame(OPEN_GAME);
    await until(async () => (await text(page, '#hero-title')) === 'Игра найдена');
    await h.answer('read_box', { value: summary({ heroes: 321, artifacts: 4567 }), hold: true });
    await page.click('.hero-actions [data-action="read"]');
    await until(async () => (await text(page, '#hero-title')) === 'Читаю аккаунт…');
    await h.event('reader-progress', 'Ищу героев…');
    await until(async () => (await text(page, '#hero-line')) === 'Ищу героев…');
    assert.equal(await page.$eval('.hero-actions [data-action="read"]', (b) => b.disabled), true);
    await page.click('.hero-actions [data-action="read"]', { force: true });
    await h.release('read_box');
    await until(async () => (await text(page, '#hero-title')) === 'Всё готово');
    await h.callsLogged(page);
    assert.equal((await h.calls('read_box')).length, 1, 'a second press during a read does nothing');
    assert.equal((await activityTexts(page))[0], 'Аккаунт считан: 321 героев, 4567 вещей');
    assert.equal(await page.$eval('.hero-actions [data-action="read"]', (b) => b.disabled), false);

    await h.answer('read_box', { error: 'Игра закрылась во время чтения' });
    await page.click('.hero-actions [data-action="read"]');
    await until(async () => (await activityTexts(page))[0] === 'Аккаунт не считан. Дождитесь главного экрана игры и попробуйте ещё раз (Игра закрылась во время чтения)');
    assert.equal(await page.$eval('#activity li', (li) => li.className), 'act act-error');
    assert.deepEqual(await toastText(page), { text: 'Аккаунт не считан. Дождитесь главного экрана игры и попробуйте ещё раз (Игра закрылась во время чтения)', error: true });
  } finally {
    await h.close();
  }
});

test('home: live updates name what changed', async () => {
  const cases = [
    [{ resources: true, heroes: 3 }, 'Аккаунт обновлён вживую: героев +3'],
    [{ resources: true }, 'Аккаунт обновлён вживую: ресурсы и шмот'],
    [{ first: true, summons: true, heroes: -1 }, 'Аккаунт обновлён вживую: считан сам при входе в игру, героев -1, призыв'],
    [{ account: true }, 'Аккаунт обновлён вживую: другой аккаунт'],
    [{}, 'Аккаунт обновлён вживую: —'],
  ];
  const h = await openHarness();
  try {
    const page = await h.openMain();
    for (const [live, want] of cases) {
      await h.event('box-updated', summary({ live }));
      await until(async () => (await activityTexts(page))[0] === want, want);
    }
    // An update without a live object is not an activity.
    const before = (await activityTexts(page)).length;
    await h.event('box-updated', summary({ heroes: 5 }));
    await until(async () => (await text(page, '#tile-box-sub')).startsWith('5 '));
    assert.equal((await activityTexts(page)).length, before);
    // Live entries never pop up.
    assert.equal(await page.isVisible('#toast'), false);
  } finally {
    await h.close();
  }
});

test('home: outside texts are shown as text, never as markup', async () => {
  const evil = '<img src=x onerror="window.__pwned=1"><b>boss</b>';
  const evilName = '<img src=x onerror=__pwned=2>'; // account names keep 40 characters
  const h = await openHarness();
  try {
    await h.answer('programs_list', { value: [{ id: 'mail', title: evil, title_en: 'Mail' }] });
    const page = await h.openMain();
    await h.event('site-report', { signed_in: true, name: evil, synced_t: Date.now(), box_t: null, t: Date.now() });
    await h.event('clicker-done', { program: 'mail', ok: false, error: evil, taps: 0 });
    await h.event('box-updated', summary({ account: { id_hash: idHash(9), level: 1, name: evilName } }));
    await h.setGame(OPEN_GAME);
    await until(async () => (await text(page, '#chain-site-text')) === evil);
    await until(async () => (await activityTexts(page)).includes(`✕ ${evil}: не выполнено (${evil})`));
    await until(async () => (await text(page, '#chain-game-text')).includes(evilName));
    await page.click('.tile[data-tile="box"]');
    assert.equal(await text(page, '#acct-list b'), evilName);
    assert.equal(await page.$$eval('img[src="x"], #activity b, .node b b', (els) => els.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  } finally {
    await h.close();
  }
});

test('home: update button, progress without a total, and a failed install', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    assert.equal(await page.isVisible('#upd-btn'), false);
    await h.event('update-available', { available: false, version: '0.7.8' });
    await h.event('update-available', { available: true, version: '0.7.8', current: '0.7.7', notes: '', date: '' });
    await until(() => page.isVisible('#upd-btn'));
    assert.equal(await text(page, '#upd-btn'), 'Обновить до 0.7.8');
    const cases = [
      [{ got: 50, total: 200 }, 'Загрузка обновления… 25%'],
      [{ got: 10, total: 0 }, 'Загрузка обновления… 0%'],
      [{ got: 10, total: null }, 'Загрузка обновления… 0%'],
      [{ got: 10 }, 'Загрузка обновления… 0%'],
      [{ got: 999, total: 10 }, 'Загрузка обновления… 100%'],
    ];
    for (const [p, want] of cases) {
      await h.event('update-progress', p);
      await until(async () => (await text(page, '#upd-btn')) === want, want);
    }
    await h.answer('update_install', { error: 'подпись не сходится' });
    page.once('dialog', (d) => d.accept());
    await page.click('#upd-btn');
    assert.deepEqual(await toastText(page), { text: 'Не удалось обновить. Проверьте подключение к интернету и попробуйте позже (подпись не сходится)', error: true });
    assert.equal(await page.$eval('#upd-btn', (b) => b.disabled), false);
    assert.equal(await text(page, '#upd-btn'), 'Обновить до 0.7.8');
    // Declining the question installs nothing.
    page.once('dialog', (d) => d.dismiss());
    await page.click('#upd-btn');
    await h.callsLogged(page);
    assert.equal((await h.calls('update_install')).length, 1);
  } finally {
    await h.close();
  }
});

test('activity from other scripts: topics pop up unless quiet or switched off', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain({ storage: { 'qh:notify': { programs: false } } });
    const cases = [
      [['read', 'прочитано', 'read'], 'прочитано'],
      [['program', 'программа', 'programs'], null],
      [['error', 'сбой', 'errors'], 'сбой'],
      [['game', 'без темы'], null],
    ];
    for (const [args, toast] of cases) {
      await page.evaluate(() => (document.getElementById('toast').hidden = true));
      await page.evaluate((a) => window.QHActivity(...a), args);
      assert.equal((await activityTexts(page))[0], args[1]);
      assert.equal(await page.isVisible('#toast'), toast !== null, args[1]);
      if (toast) assert.equal(await text(page, '#toast'), toast);
    }
    // Quiet mode, from the title bar, silences every topic; the program hears of it.
    await page.click('#quiet-btn');
    await until(async () => (await h.shell()).settings_file?.quiet === true);
    await page.evaluate(() => (document.getElementById('toast').hidden = true));
    await page.evaluate(() => window.QHActivity('error', 'тихо', 'errors'));
    assert.equal(await page.isVisible('#toast'), false);
    assert.equal((await activityTexts(page))[0], 'тихо');
  } finally {
    await h.close();
  }
});

test('save: the program refuses before any read, and the refusal is shown', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    await page.click('.tile[data-tile="box"]');
    await page.click('#dlg-box [data-action="save"]');
    assert.deepEqual(await toastText(page), { text: 'Сохранять пока нечего: сначала считайте аккаунт на главной', error: true });
    await h.answer('save_box', { value: '/home/user/Documents/Quorvane/raid-box-1.json' });
    await page.click('#dlg-box [data-action="save"]');
    await until(async () => (await text(page, '#toast')) === 'Сохранено: /home/user/Documents/Quorvane/raid-box-1.json');
  } finally {
    await h.close();
  }
});

test('home: no tool tile lays its texts over its picture, at any window width', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    for (const [width, height] of [[900, 700], [1040, 720], [1400, 900], [1920, 1080]]) {
      await page.setViewportSize({ width, height });
      const overlaps = await page.$$eval('.tile', (tiles) =>
        tiles.flatMap((tile) => {
          const pic = tile.querySelector('img').getBoundingClientRect();
          return [...tile.querySelectorAll('b, span')]
            .map((t) => t.getBoundingClientRect())
            .filter((r) => r.left < pic.right && pic.left < r.right && r.top < pic.bottom && pic.top < r.bottom)
            .map(() => tile.dataset.tile);
        }),
      );
      assert.deepEqual(overlaps, [], `window ${width}×${height}`);
    }
  } finally {
    await h.close();
  }
});

// Every write to the page while `during` runs, told by the element written
// (and the attribute), so that a failure names the parts.
async function writesDuring(page, during) {
  await page.evaluate(() => {
    const name = (n) => {
      const e = n.nodeType === 1 ? n : n.parentElement;
      const where = [];
      for (let x = e; x && where.length < 3; x = x.parentElement) where.push(x.tagName.toLowerCase() + (x.id ? '#' + x.id : x.className ? '.' + String(x.className).split(' ')[0] : ''));
      return where.join('<');
    };
    window.__writes = [];
    window.__watch = new MutationObserver((records) => {
      for (const r of records) window.__writes.push(`${name(r.target)}${r.attributeName ? ' @' + r.attributeName : ''}`);
    });
    window.__watch.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await during();
  return page.evaluate(() => {
    window.__watch.disconnect();
    return [...new Set(window.__writes)];
  });
}

test('frame: a game poll with nothing changed writes nothing to the page; a change is shown at the next poll', async () => {
  for (const game of [NO_GAME, OPEN_GAME]) {
    const h = await openHarness();
    try {
      await h.answer('game_state', { value: game });
      const page = await h.openMain({ clock: true });
      // The box was read five minutes before the page's own time: its age
      // moves only with the clock the test holds (from the test's wall
      // clock, a slow start could put it at a minute's rounding edge).
      const read = (await page.evaluate(() => Date.now())) - 5 * 60000;
      await h.event('box-updated', summary({ t: read }));
      // Every part painted once from this state.
      await page.clock.runFor(2 * 4000);
      await allSettled(page);
      const polls = await settledCalls(page, 'game_state');
      const quiet = await writesDuring(page, async () => {
        await page.clock.runFor(3 * 4000);
        await until(async () => (await settledCalls(page, 'game_state')) >= polls + 3, 'three polls answered');
        await afterTasks(page, 30);
      });
      assert.deepEqual(quiet, [], `the page was written with nothing changed (game running: ${game.running})`);

      // A new box and a bigger game window: the counts, and the routine's
      // window-size rows in the page and in the settings dialog, follow.
      const bigger = { ...OPEN_GAME, client: { x: 0, y: 0, w: 1920, h: 1200 } };
      await h.answer('game_state', { value: bigger });
      const changed = await writesDuring(page, async () => {
        await h.event('box-updated', summary({ heroes: 121, t: read }));
        await page.clock.runFor(4000);
        await until(async () => (await text(page, '#box-heroes')) === '121', 'the new count');
        // The row of the new size is marked as the game's own in both blocks
        // (with no game before, every button was already disabled).
        await until(
          async () =>
            page.$$eval('[data-rt-gs-rows] button[data-size="1920x1200"]', (bs) =>
              bs.length === 2 && bs.every((b) => b.disabled && b.parentElement.querySelector('.rt-chip--ok')),
            ),
          'the new window size in both size blocks',
        );
      });
      assert.ok(changed.some((w) => w.startsWith('b#box-heroes')), changed.join('\n'));
      assert.equal(await page.$$eval('[data-rt-gs-rows] button[data-size="1680x1050"]', (bs) => bs.some((b) => b.disabled)), false);
    } finally {
      await h.close();
    }
  }
});

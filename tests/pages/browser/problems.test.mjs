import { after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, openHarness, closeBrowser, until, OPEN_GAME } from '../harness.mjs';
import { activityTexts, settledCalls, text } from './page_helpers.mjs';
import { openOverlay } from './overlay_helpers.mjs';

after(closeBrowser);

// Screenshots of the page, kept as test artifacts.
const artifacts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build', 'page-artifacts');

const LOG = '/home/player/.local/share/app.quorvane.zeveru/logs/reader.log';

// What the system said, as a new user's desktop says it.
const READ_ONLY = 'Read-only file system';
const NO_OPENER = 'Operation not supported';
const NO_HANDLER = 'No application is registered as handling this file';

const WANT = {
  ru: {
    setting: `Настройка не сохранена: не удалось записать файл настроек. Проверьте, что папка настроек доступна для записи и на диске есть место (${READ_ONLY})`,
    logs: `Не удалось открыть папку логов. Откройте её в файловом менеджере: /home/player/.local/share/app.quorvane.zeveru/logs (${NO_OPENER})`,
    link: `Не удалось открыть ссылку в браузере. Проверьте, что в системе выбран браузер по умолчанию (${NO_HANDLER})`,
    read: 'Аккаунт не считан. Дождитесь главного экрана игры и попробуйте ещё раз (counters: game loading)',
    // The reader's own words (English log text) stay out of the row.
    reader: 'игра не запущена',
  },
  en: {
    setting: `The setting was not saved: the settings file could not be written. Check that the settings folder is writable and the disk has free space (${READ_ONLY})`,
    logs: `Could not open the logs folder. Open it in a file manager: /home/player/.local/share/app.quorvane.zeveru/logs (${NO_OPENER})`,
    link: `Could not open the link in a browser. Check that a default browser is set in the system (${NO_HANDLER})`,
    read: "The account was not read. Wait for the game's main screen and try again (counters: game loading)",
    reader: 'the game is not running',
  },
};

const toastNow = (page) => page.$eval('#toast', (e) => (e.hidden ? '' : e.textContent));
const hideToast = (page) => page.evaluate(() => (document.getElementById('toast').hidden = true));
// The read button asks for the account only once the page knows the game runs.
const gameSeen = (page) => until(async () => (await settledCalls(page, 'game_state')) >= 1, 'the running game seen');

test('failures are told in the page language, with what to do and the system words in parentheses', async () => {
  const h = await openHarness();
  try {
    await h.answer('reader_diag', {
      value: { session: false, last_error: 'session open: game not running', last_error_kind: 'not-running', log: LOG },
    });
    await h.answer('settings_set', { error: READ_ONLY });
    await h.answer('open_logs', { error: NO_OPENER });
    await h.answer('read_box', { error: 'counters: game loading' });
    await h.setGame(OPEN_GAME);
    for (const lang of ['ru', 'en']) {
      const page = await h.openMain({ storage: { 'qh:lang': lang } });
      const want = WANT[lang];
      await page.route('**/__open', (route) => route.fulfill({ json: { ok: false, error: NO_HANDLER } }));

      // The account read: an error line in the events and its toast.
      // The events list is kept across pages and told in the page's language:
      // the first page's line reads the same, so the look waits for this
      // page's read to be answered.
      await gameSeen(page);
      await page.click('.hero-actions [data-action="read"]');
      await until(async () => (await settledCalls(page, 'read_box')) >= 1, 'the read answered');
      await until(async () => (await activityTexts(page))[0] === want.read, 20000, want.read);
      assert.equal(await toastNow(page), want.read);

      // The diagnostics: the battle reader's cause, and two failing buttons.
      await page.click('.nav [data-settings]');
      const note = () => page.$eval('[data-diag="battle"] .diag-note', (e) => e.textContent);
      await until(async () => (await note()) === want.reader, 20000, want.reader);
      await hideToast(page);
      await page.click('#set-live');
      await until(async () => (await toastNow(page)) === want.setting, 20000, want.setting);
      assert.equal(await page.$eval('#toast', (e) => e.classList.contains('error')), true);
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: join(artifacts, `problems-settings-${lang}.png`) });
      await hideToast(page);
      await page.click('[data-action="logs"]');
      await until(async () => (await toastNow(page)) === want.logs, 20000, want.logs);
      await page.keyboard.press('Escape');

      // A link that no browser took. Every text the toast shows from the
      // click on is kept: the optimizer section's own notices may follow the
      // link's on a busy machine and take the toast before a look at it.
      await page.click('.nav [data-tab="optimizer"]');
      await hideToast(page);
      await page.evaluate(() => {
        const el = document.getElementById('toast');
        window.__toasts = [];
        const keep = () => {
          if (!el.hidden) window.__toasts.push(el.textContent);
        };
        new MutationObserver(keep).observe(el, { childList: true, characterData: true, subtree: true, attributes: true });
      });
      await page.click('.page-head [data-action="site-browser"]');
      await until(() => page.evaluate((text) => window.__toasts.includes(text), want.link), 20000, want.link);
      await page.click('.nav [data-tab="home"]');
      await page.close();
    }
  } finally {
    await h.close();
  }
});

test('a failure told in one language is told in the other after the switch; outside words stay text', async () => {
  const h = await openHarness();
  try {
    const evil = '<img src=x onerror="window.__pwned=1">';
    await h.answer('read_box', { error: evil });
    await h.setGame(OPEN_GAME);
    const page = await h.openMain();
    await gameSeen(page);
    await page.click('.hero-actions [data-action="read"]');
    await until(async () => (await activityTexts(page))[0] === `Аккаунт не считан. Дождитесь главного экрана игры и попробуйте ещё раз (${evil})`);
    await page.click('.nav [data-settings]');
    await page.selectOption('#sel-lang', 'en');
    await page.keyboard.press('Escape');
    await until(async () => (await activityTexts(page))[0] === `The account was not read. Wait for the game's main screen and try again (${evil})`);
    assert.equal(await page.$$eval('#activity img', (els) => els.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await text(page, '#activity li span'), `The account was not read. Wait for the game's main screen and try again (${evil})`);
  } finally {
    await h.close();
  }
});

// The program's notices about its files, as `notices` answers them.
const NOTICES = [
  { id: 'n7-1', kind: 'damaged', file: 'settings.json', kept: 'settings.json.bad', folder: '/home/player/.config/app.quorvane.zeveru', detail: 'settings.json unreadable', t: 1 },
  { id: 'n7-2', kind: 'damaged', file: 'offers/0123456789abcdef.json', kept: 'offers/0123456789abcdef.json.bad', folder: '/home/player/.local/share/app.quorvane.zeveru/offers', detail: 'syntax error at 1:12', t: 2 },
  { id: 'n7-3', kind: 'left', file: 'keep/mercy~0123456789abcdef.json', kept: '', folder: '/home/player/.local/share/app.quorvane.zeveru/keep', detail: 'keep file damaged: syntax error at 1:3', t: 3 },
  { id: 'n7-5', kind: 'unreadable', file: 'souls/0123456789abcdef.json', kept: '', folder: '/home/player/.local/share/app.quorvane.zeveru/souls', detail: 'not a plain file (a pipe)', t: 5 },
];
const UNWRITABLE = { id: 'n7-4', kind: 'unwritable', file: 'app.quorvane.zeveru', kept: '', folder: '/home/player/.local/share/app.quorvane.zeveru', detail: READ_ONLY, t: 4 };

// A damaged or unreadable file is told in the page language alone (its
// detail is the program's own English); the unwritable folder keeps the
// system's words in parentheses.
const NOTICE_TEXTS = {
  ru: [
    'Файл settings.json был повреждён: он сохранён как settings.json.bad, а вместо него взяты значения по умолчанию. Прежние данные можно восстановить из этой копии',
    'Файл offers/0123456789abcdef.json был повреждён: он сохранён как offers/0123456789abcdef.json.bad, а вместо него взяты значения по умолчанию. Прежние данные можно восстановить из этой копии',
    'Файл keep/mercy~0123456789abcdef.json повреждён: программа работает без него и не пишет поверх. Прежде чем записать его заново, она сохранит его рядом как keep/mercy~0123456789abcdef.json.bad',
    'Файл souls/0123456789abcdef.json не удалось прочитать: программа работает без него и не пишет поверх. Уберите его или замените обычным файлом',
    `В папку данных /home/player/.local/share/app.quorvane.zeveru нельзя записывать: изменения не сохранятся. Проверьте права на папку и место на диске (${READ_ONLY})`,
  ],
  en: [
    'The file settings.json was damaged: it was kept as settings.json.bad and defaults are used instead. The earlier data can be restored from that copy',
    'The file offers/0123456789abcdef.json was damaged: it was kept as offers/0123456789abcdef.json.bad and defaults are used instead. The earlier data can be restored from that copy',
    'The file keep/mercy~0123456789abcdef.json is damaged: the program works without it and does not write over it. Before writing it anew, it keeps it beside as keep/mercy~0123456789abcdef.json.bad',
    'The file souls/0123456789abcdef.json could not be read: the program works without it and does not write over it. Move it away or put a plain file in its place',
    `The data folder /home/player/.local/share/app.quorvane.zeveru cannot be written: changes will not be saved. Check the folder permissions and free disk space (${READ_ONLY})`,
  ],
};

test('notices about damaged and unreadable files and an unwritable folder: told once in the events, kept in the diagnostics, in both languages', async () => {
  const h = await openHarness();
  try {
    await h.answer('notices', { value: NOTICES });
    for (const lang of ['ru', 'en']) {
      const page = await h.openMain({ storage: { 'qh:lang': lang, 'qh:activity': '[]', 'qh:notices': '[]' } });
      const want = NOTICE_TEXTS[lang];
      const told = async () => (await activityTexts(page)).filter((t) => want.includes(t));
      await until(async () => (await told()).length === 4, 20000, 'four notices');
      // A notice that comes while the page runs is told at once, and a
      // repeated one is not told again.
      await h.event('notice', UNWRITABLE);
      await h.event('notice', NOTICES[0]);
      await h.settle(page);
      assert.deepEqual(await told(), [want[4], want[3], want[2], want[1], want[0]]);
      assert.equal(await page.$eval('#activity li', (li) => li.className), 'act act-error');

      // A reload of the page tells nothing again.
      await h.answer('notices', { value: [...NOTICES, UNWRITABLE] });
      await page.reload();
      await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });
      // The reloaded page's own handling of its notices answer, not only the call.
      await until(async () => (await settledCalls(page, 'notices')) >= 1, 20000, 'notices asked again and handled');
      await h.settle(page);
      assert.deepEqual(await told(), [want[4], want[3], want[2], want[1], want[0]]);
      await page.setViewportSize({ width: 1040, height: 900 });
      await page.evaluate(() => (document.getElementById('toast').hidden = true));
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: join(artifacts, `notices-home-${lang}.png`) });

      // The diagnostics keep all of this run's, red, with the kept names.
      await page.click('.nav [data-settings]');
      const row = () =>
        page.$eval('[data-diag="files"]', (li) => ({ dot: li.querySelector('.dot').dataset.c, label: li.querySelector('span').textContent, note: li.querySelector('.diag-note').textContent }));
      await until(async () => (await row()).dot === 'red');
      assert.deepEqual(await row(), {
        dot: 'red',
        label: lang === 'ru' ? 'Файлы данных' : 'Data files',
        note: 'settings.json → settings.json.bad; offers/0123456789abcdef.json → offers/0123456789abcdef.json.bad; keep/mercy~0123456789abcdef.json; souls/0123456789abcdef.json; /home/player/.local/share/app.quorvane.zeveru',
      });
      await page.$eval('[data-diag="files"]', (li) => li.scrollIntoView());
      await page.screenshot({ path: join(artifacts, `notices-diag-${lang}.png`) });
      await page.close();
      await h.answer('notices', { value: NOTICES });
    }
  } finally {
    await h.close();
  }
});

// A file the program could not read and left as it is, then kept beside at
// the player's change: the same notice comes again naming its copy, and is
// told once more, in the page language; the diagnostics name the copy.
test('a file left in place and later kept beside is told again with its copy, once, in both languages', async () => {
  const left = { id: 'n8-1', kind: 'unreadable-left', file: 'settings.json', kept: '', folder: '/home/player/.config/app.quorvane.zeveru', detail: 'not a plain file', t: 1 };
  const kept = { ...left, kept: 'settings.json.bad' };
  const want = {
    ru: [
      'Файл settings.json не удалось прочитать: программа работает со значениями по умолчанию и оставляет файл как есть. Когда вы измените настройку, она сначала сохранит его рядом под другим именем, а затем запишет новый',
      'Файл settings.json не удалось прочитать: прежде чем записать новый, программа сохранила его как settings.json.bad. Прежнее содержимое можно восстановить из этой копии',
    ],
    en: [
      'The file settings.json could not be read: the program works with the defaults and leaves the file as it is. When you change a setting, it first keeps the file beside under another name, then writes a new one',
      'The file settings.json could not be read: before writing a new one, the program kept it as settings.json.bad. What it held can be restored from that copy',
    ],
  };
  const h = await openHarness();
  try {
    for (const lang of ['ru', 'en']) {
      await h.answer('notices', { value: [left] });
      const page = await h.openMain({ storage: { 'qh:lang': lang, 'qh:activity': '[]', 'qh:notices': '[]' } });
      const told = async () => (await activityTexts(page)).filter((t) => want[lang].includes(t));
      await until(async () => (await told()).length === 1, 20000, 'the file left in place');
      await page.click('.nav [data-settings]');
      const note = () => page.$eval('[data-diag="files"] .diag-note', (e) => e.textContent);
      await until(async () => (await note()) === 'settings.json', 'the file alone');
      await h.event('notice', kept);
      await until(async () => (await told()).length === 2, 20000, 'the copy told');
      // Neither is told again: not the same notices once more, not the left one after its copy.
      await h.event('notice', kept);
      await h.event('notice', left);
      await h.settle(page);
      assert.deepEqual(await told(), [want[lang][1], want[lang][0]]);
      assert.equal(await note(), 'settings.json → settings.json.bad');
      // A reload that meets the notice with its copy tells nothing again.
      await h.answer('notices', { value: [kept] });
      await page.reload();
      await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });
      await until(async () => (await settledCalls(page, 'notices')) >= 1, 20000, 'notices asked again and handled');
      await h.settle(page);
      assert.deepEqual(await told(), [want[lang][1], want[lang][0]]);
      await page.close();
    }
  } finally {
    await h.close();
  }
});

test('no notices: the diagnostics say the files are fine; hostile names stay text', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain();
    await page.click('.nav [data-settings]');
    const dot = () => page.$eval('[data-diag="files"] .dot', (e) => e.dataset.c);
    await until(async () => (await dot()) === 'green');
    const evil = '<img src=x onerror="window.__pwned=1">';
    await h.event('notice', { id: 'n9-1', kind: 'damaged', file: evil, kept: evil + '.bad', folder: '/x', detail: evil, t: 1 });
    await until(async () => (await dot()) === 'red');
    assert.equal(await page.$$eval('img[src="x"]', (els) => els.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    // Garbage in place of a notice changes nothing.
    for (const junk of [null, 5, 'text', [], { id: '', kind: 'damaged' }, { id: 'n9-2' }]) await h.event('notice', junk);
    await h.settle(page);
    assert.equal(await page.$eval('[data-diag="files"] .diag-note', (e) => e.textContent), `${evil} → ${evil}.bad`);
  } finally {
    await h.close();
  }
});

test('a history the program cannot read is told in the section, in both languages', async () => {
  const h = await openHarness();
  try {
    await h.answer('account_stats', { value: { ok: false, error: 'stats read: Input/output error' } });
    const want = {
      ru: 'Статистику аккаунта не удалось прочитать. Если это повторяется, загляните в «Файлы данных» в диагностике настроек (stats read: Input/output error)',
      en: 'The account statistics could not be read. If this keeps happening, look at “Data files” in the settings diagnostics (stats read: Input/output error)',
    };
    for (const lang of ['ru', 'en']) {
      const page = await h.openMain({ storage: { 'qh:lang': lang } });
      await page.click('.nav [data-tab="account"]');
      await until(async () => (await page.$eval('#as-empty-error', (e) => (e.hidden ? '' : e.textContent))) === want[lang], 20000, want[lang]);
      await page.close();
    }
  } finally {
    await h.close();
  }
});

test('the overlay tells a failed read in its language; the program words are the tooltip', async () => {
  const h = await openHarness();
  try {
    await h.answer('read_box', { error: 'counters: game loading' });
    const want = { ru: 'не считано: откройте главный экран игры', en: "not read: open the game's main screen" };
    for (const lang of ['ru', 'en']) {
      const page = await openOverlay(h, { storage: { 'qh:lang': lang } });
      await page.click('#seal');
      await page.click('#refresh');
      await until(async () => (await page.$eval('#fresh', (e) => e.textContent)) === want[lang], 20000, want[lang]);
      assert.equal(await page.$eval('#fresh', (e) => e.title), 'counters: game loading');
      await page.close();
    }
  } finally {
    await h.close();
  }
});

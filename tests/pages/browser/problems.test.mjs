import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { openHarness, closeBrowser, until, OPEN_GAME } from '../harness.mjs';
import { activityTexts, text } from './page_helpers.mjs';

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
    reader: 'игра не запущена (session open: game not running)',
  },
  en: {
    setting: `The setting was not saved: the settings file could not be written. Check that the settings folder is writable and the disk has free space (${READ_ONLY})`,
    logs: `Could not open the logs folder. Open it in a file manager: /home/player/.local/share/app.quorvane.zeveru/logs (${NO_OPENER})`,
    link: `Could not open the link in a browser. Check that a default browser is set in the system (${NO_HANDLER})`,
    read: "The account was not read. Wait for the game's main screen and try again (counters: game loading)",
    reader: 'the game is not running (session open: game not running)',
  },
};

const toastNow = (page) => page.$eval('#toast', (e) => (e.hidden ? '' : e.textContent));
const hideToast = (page) => page.evaluate(() => (document.getElementById('toast').hidden = true));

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
      await page.click('.hero-actions [data-action="read"]');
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

      // A link that no browser took.
      await page.click('.nav [data-tab="optimizer"]');
      await hideToast(page);
      await page.click('.page-head [data-action="site-browser"]');
      await until(async () => (await toastNow(page)) === want.link, 20000, want.link);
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

import { after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, openHarness, closeBrowser, until } from '../harness.mjs';
import { openFolds, openOverlay } from './overlay_helpers.mjs';
import { settledCalls } from './page_helpers.mjs';
import { soulsAnswer } from '../fixtures/souls_history.mjs';

after(closeBrowser);

const artifacts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build', 'page-artifacts');

// What the full page shows, as plain texts.
const readPage = (page) =>
  page.evaluate(() => {
    const texts = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent);
    return {
      state: texts('#souls-host .so-state')[0],
      kpis: texts('#souls-host .so-kpi'),
      stones: texts('#souls-host .so-stone'),
      table: texts('#souls-host .so-table tbody tr'),
      bars: texts('#souls-host .so-bars').map((b) => b.replace(/\s+/g, ' ')),
      wish: texts('#souls-host .so-wish__line'),
      rows: document.querySelectorAll('#souls-host .so-hist .so-ev').length,
      more: texts('#souls-host .so-more')[0],
      first: texts('#souls-host .so-hist .so-ev')[0],
    };
  });

const settled = (page) => page.evaluate(() => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));

test('souls page: the real command of a new user, then a history in both languages (pictures under build/)', async () => {
  mkdirSync(artifacts, { recursive: true });
  const h = await openHarness({ context: { viewport: { width: 1100, height: 1700 } } });
  try {
    // No account has souls yet: the program's own answer, through its dispatcher.
    const page = await h.openMain({ storage: { 'qh:tab': 'souls' } });
    await page.waitForSelector('#souls-host .so-empty');
    const calls = await h.calls('souls_history');
    assert.deepEqual(calls[0].args, { ak: null, limit: 120 });
    assert.equal(await page.$eval('#souls-host .so-title', (e) => e.textContent), 'Души');
    assert.equal(await page.$$eval('#souls-host .so-state', (e) => e.length), 0);

    // A recorded history; a hero name from the site that would be markup stays text.
    await page.evaluate(() => {
      window.heroName = (id) => (id === 120 ? '<img src=x onerror="window.__pwned=1">Кантра' : '#' + id);
    });
    const now = Date.now();
    await h.answer('souls_history', { value: soulsAnswer(now) });
    await page.click('[data-tab="home"]');
    await page.click('.tile[data-tile="souls"]');
    await page.waitForSelector('#souls-host .so-kpis');
    const ru = await readPage(page);
    assert.match(ru.state, /^запись с \d+ \S+ · идёт запись$/);
    assert.deepEqual(ru.kpis, [
      'Душ выпало61по записи помощника',
      'Из списка желаний11 из 8 с известным героем',
      'Доля желанных12,5 %чем выше, тем лучше список',
      'Душ в коллекции311сейчас на аккаунте',
      'Душ потрачено17пробуждение, продажа',
    ]);
    assert.deepEqual(ru.stones, [
      'Тленные камни150 в наличиипризвано за всё время: 4\u00a0100призывов записано: 78',
      'Нетленные камни31 в наличиипризвано за всё время: 96призывов записано: 1',
      'Самоцветы0 в наличиипризвано за всё время: 0призывов записано: 0',
    ]);
    assert.deepEqual(ru.table, ['Тленные камни786011,7 %', 'Нетленные камни1100,0 %']);
    assert.deepEqual(ru.bars, [
      'По редкостиЛегендарныйжеланных 11Эпический3Редкий58',
      'По звёздам пробуждения6★желанных 115★33★58',
    ]);
    assert.deepEqual(ru.wish, ['Легендарный<img src=x onerror="window.__pwned=1">Кантра#900', 'Эпический#851']);
    assert.equal(ru.rows, 60);
    assert.equal(ru.more, 'ещё 1');
    assert.equal(ru.first, 'только чтоПризвано Тленные камни ×106★<img src=x onerror="window.__pwned=1">Кантражеланная5★#851 ×2душа №77ещё 1 без призыва (рынок, награды)');
    assert.equal(await page.$eval('#souls-host .so-hist .so-ev:nth-child(3)', (e) => e.className), 'so-ev so-ev--late');
    assert.equal(await page.$eval('#souls-host .so-hist .so-ev:nth-child(3) .so-ev__t', (e) => e.textContent), '89 мин назад');
    assert.equal(await page.$eval('#souls-host .so-hist .so-ev:nth-child(4) .so-ev__t', (e) => e.textContent), '2 ч назад');
    assert.equal(await page.$eval('#souls-host .so-hist .so-soul--r5', (e) => e.title), 'Легендарный · 6★ · совершенная · желанная');
    assert.equal(await page.$$eval('#souls-host img', (e) => e.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await settled(page);
    await page.screenshot({ path: join(artifacts, 'souls-page-ru.png'), fullPage: true });

    // English: the frame changes the page language, the page follows.
    await page.click('.nav [data-settings]');
    await page.selectOption('#sel-lang', 'en');
    await page.keyboard.press('Escape');
    await until(() => page.$eval('#souls-host', (e) => e.dataset.soLang === 'en'), 'the page in English');
    const en = await readPage(page);
    assert.deepEqual(en.kpis.slice(0, 3), [
      'Souls dropped61recorded by the zeveru',
      'From the wishlist11 of 8 with a known hero',
      'Wishlist share12,5 %the higher, the better your list',
    ]);
    assert.deepEqual(en.table, ['Mortal Soulstones786011,7 %', 'Immortal Soulstones1100,0 %']);
    assert.equal(en.more, '1 more');
    await settled(page);
    await page.screenshot({ path: join(artifacts, 'souls-page-en.png'), fullPage: true });
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('souls page: a failed call keeps the last good data, an answer without ok shows its error, a hidden page asks nothing', async () => {
  const h = await openHarness();
  try {
    const now = Date.now();
    await h.answer('souls_history', { value: soulsAnswer(now, { decoded: false, wish: {} }) });
    const page = await h.openMain({ storage: { 'qh:tab': 'souls' }, clock: { time: now } });
    await page.waitForSelector('#souls-host .so-kpis');
    assert.equal(await page.$eval('#souls-host .so-note', (e) => e.textContent), 'Названия душ ещё не прочитаны (таблица типов душ не найдена в памяти игры).');
    assert.equal(await page.$eval('#souls-host .so-wish p', (e) => e.textContent), 'Список желаний пуст: герои из него получают повышенный шанс на душу.');

    // The 8 s poll: a rejection keeps what is shown.
    await h.answer('souls_history', { error: 'игра не отвечает' });
    const taken = await settledCalls(page, 'souls_history');
    await page.clock.runFor(8000);
    await until(async () => (await settledCalls(page, 'souls_history')) > taken, 'the poll answered');
    assert.equal(await page.$$eval('#souls-host .so-kpis', (e) => e.length), 1);

    // An answer without ok replaces the data by its error text.
    await h.answer('souls_history', { value: { ok: false, error: 'job failed: souls exploded' } });
    await page.clock.runFor(8000);
    await page.waitForSelector('#souls-host .so-fail');
    assert.equal(
      await page.$eval('#souls-host', (e) => e.textContent),
      'Историю душ не удалось прочитать. Если это повторяется, загляните в «Файлы данных» в диагностике настроек (job failed: souls exploded)',
    );

    // Hidden: no asking, however long.
    await page.click('[data-tab="home"]');
    await h.callsLogged(page);
    const before = (await h.calls('souls_history')).length;
    await page.clock.runFor(40000);
    await h.callsLogged(page);
    assert.equal((await h.calls('souls_history')).length, before);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('souls page without the program: sample data with the sample note', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain({ storage: { 'qh:tab': 'souls', 'qh:lang': 'en' }, bridge: false });
    await page.waitForSelector('#souls-host .so-kpis');
    assert.match(await page.$eval('#souls-host .so-state', (e) => e.textContent), /^recording since .* · recording · Sample: numbers are invented$/);
    assert.equal(await page.$$eval('#souls-host .so-hist .so-ev', (e) => e.length), 24);
    assert.ok((await page.$$eval('#souls-host .so-soul b', (e) => e.map((x) => x.textContent))).includes('Эмбер'));
    assert.deepEqual(await h.calls('souls_history'), []);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test("overlay: the souls block of the shards tab, compact, in both languages (pictures under build/)", async () => {
  mkdirSync(artifacts, { recursive: true });
  const h = await openHarness({ context: { viewport: { width: 1280, height: 900 } } });
  try {
    const now = Date.now();
    await h.answer('souls_history', { value: soulsAnswer(now) });
    for (const lang of ['ru', 'en']) {
      const page = await openOverlay(h, { storage: { 'qh:ptab': 'shards', 'qh:lang': lang }, fresh: true });
      await page.click('#seal');
      await page.click('[data-ptab="shards"]');
      await openFolds(page, ['souls'], '#souls-host.so--compact .so-sum');
      const sum = await page.$eval('#souls-host .so-sum', (e) => e.textContent);
      assert.equal(
        sum,
        lang === 'ru' ? '61 душ · 1 желанных · камни: Тленные 150 · Нетленные 31' : '61 souls · 1 wishlist · stones: Mortal 150 · Immortal 31',
      );
      // The first five batches with souls, without the one that had none.
      assert.equal(await page.$$eval('#souls-host .so-ev', (e) => e.length), 5);
      assert.equal(await page.$$eval('#souls-host .so-ev .so-soul', (e) => e.length), 3 + 1 + 1 + 1 + 1);
      const calls = await h.calls('souls_history');
      assert.deepEqual(calls[calls.length - 1].args, { ak: null, limit: 20 });
      await page.locator('[data-fold="souls"]').scrollIntoViewIfNeeded();
      await settled(page);
      await page.locator('#panel').screenshot({ path: join(artifacts, `overlay-souls-${lang}.png`) });
      await page.close();
    }
    // Nothing recorded: the block says so.
    await h.answer('souls_history', { value: { ok: true, ak: null, empty: true, accounts: [] } });
    const page = await openOverlay(h, { storage: { 'qh:ptab': 'shards' }, fresh: true });
    await page.click('#seal');
    await page.click('[data-ptab="shards"]');
    await page.waitForSelector('#souls-host .so-muted');
    assert.equal(await page.$eval('#souls-host', (e) => e.textContent), 'Пока ни одной выпавшей души.');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

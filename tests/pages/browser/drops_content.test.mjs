import { after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, openHarness, closeBrowser, until } from '../harness.mjs';
import { openFolds, openOverlay } from './overlay_helpers.mjs';
import { allSettled, settledCalls } from './page_helpers.mjs';

after(closeBrowser);

const artifacts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build', 'page-artifacts');
const settled = (page) => page.evaluate(() => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));
const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const texts = (page, sel) => page.$$eval(sel, (list) => list.map((e) => e.textContent));

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const AK = '0123456789abcdef';

// A week of the current period and one before, with a hostile difficulty
// and reward name that must stay text.
function dropsAnswer(now) {
  const day = 86400000;
  const d = new Date(now);
  const back = (d.getUTCDay() + 6) % 7;
  const monday = Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate() - back);
  const key = (ms) => new Date(ms).toISOString().slice(0, 10);
  const w0 = key(monday - 7 * day);
  const w1 = key(monday);
  return {
    weeks: [
      `${w0}|clan_boss|ultra|7|7|@gear:12,i1002:2`,
      `${w0}|hydra|brutal|2|2|h6740:4`,
      `${w1}|clan_boss|ultra|5|4|@gear:9,i1002:1,i1003:1`,
      `${w1}|clan_boss|${HOSTILE}|1|1|${HOSTILE}:3`,
      `${w1}|hydra|brutal|3|3|h6740:6`,
      `${w1}|mix|mix|0|0|@gear:2`,
    ],
    months: [`${w1.slice(0, 7)}|clan_boss|ultra|12|11|@gear:21,i1002:3,i1003:1`, `${w1.slice(0, 7)}|hydra|brutal|5|5|h6740:10`],
    recent: [
      { t: now - 3600000, chests: [{ boss: 'hydra', diff: 'brutal', rev: 3 }], loot: { h6740: 2 }, seen: true, via: 'routine' },
      { t: now - 7200000, chests: [{ boss: 'clan_boss', diff: 'ultra', rev: 2, rank: 4 }, { boss: 'clan_boss', diff: HOSTILE, rev: 2 }], loot: {}, seen: false },
    ],
    t0: now - 30 * day,
    level: 70,
    last_t: now,
    chests: 18,
    accounts: [
      { ak: AK, level: 70, chests: 18 },
      { ak: 'fedcba9876543210', level: null, chests: 1 },
    ],
    ok: true,
    ak: AK,
    empty: false,
    watching: true,
  };
}

function contentAnswer(now) {
  const day = Math.floor(now / 86400000) * 86400000;
  const cbReset = now < day + 36000000 ? day + 36000000 : day + 122400000;
  return {
    keys: [
      { id: 'cb', value: 2, cap: null, reset_at: cbReset, remind: true, note: 'unspent' },
      { id: 'hydra', value: 1, cap: 3, reset_at: now + 2 * 86400000, remind: false, note: '' },
      { id: 'chimera', value: 0, cap: 2, reset_at: now + 86400000, remind: false, note: '', phase: 'downtime' },
      { id: 'arena', value: 10, cap: 10, reset_at: null, remind: true, note: 'full' },
      { id: 'doom_gold', value: 5, cap: null, reset_at: null, remind: false, note: '' },
    ],
    damage: [
      { stage: 4019024, cycle: 41200000, kind: 'clan_boss', boss: { ru: 'Владыка демонов', en: 'Demon Lord' }, difficulty: 'ultra', difficulty_names: null, affinity: 'spirit', affinity_names: null, best: 45000000, last: 41200000, hits: 12, last_at: now - 3600000, recent: [30000000, 41200000] },
      { stage: 8039003, cycle: 0, kind: 'hydra', boss: { ru: HOSTILE, en: HOSTILE }, difficulty: 'brutal', difficulty_names: null, affinity: null, affinity_names: null, best: 210000000, last: 190000000, hits: 4, last_at: now - 86400000 * 9, recent: [] },
    ],
    clan: { cb: { max: 6, current: 4 }, hydra: { max: null, current: null }, chimera: { max: null, current: null } },
    level: 70,
    read_at: now - 600000,
    remind: 2,
    t0: now - 40 * 86400000,
    ok: true,
    ak: AK,
    live: false,
    empty: false,
  };
}

function historyAnswer(now) {
  const days = [];
  for (let i = 13; i >= 0; i--) {
    const date = new Date(now - i * 86400000).toISOString().slice(0, 10);
    days.push({ date, keys: { cb: [3, 2 + (i % 2)], hydra: [3, 1] }, hits: { clan_boss: 2, hydra: i % 3 === 0 ? 1 : 0 } });
  }
  return { days, weeks: [{ from: days[0].date, keys: { cb: [21, 14] }, hits: { clan_boss: 14 } }], today: days[13].date, recorded_days: 14, t0: now - 40 * 86400000, ok: true, ak: AK, damage: contentAnswer(now).damage, empty: false };
}

async function toLanguage(page, lang) {
  await page.click('.nav [data-settings]');
  await page.selectOption('#sel-lang', lang);
  await page.keyboard.press('Escape');
  await until(() => page.evaluate((l) => document.documentElement.lang === l, lang), 'the page language');
}

// The player picks another account while the page's last ask is on its way:
// the chosen account is asked for as soon as that ask is answered.
test('main window: an account chosen while the drops are being asked for is asked for next', async () => {
  const h = await openHarness({ context: { viewport: { width: 1100, height: 1500 } } });
  try {
    await h.answer('drops_get', { value: dropsAnswer(Date.now()) });
    // The page's clock held: no timed ask comes in between.
    const page = await h.openMain({ clock: true, storage: { 'qh:tab': 'drops' } });
    await page.waitForSelector('.dr-acc select');
    await allSettled(page);
    // Shown again: an ask that stays on its way until released.
    await h.answer('drops_get', { value: dropsAnswer(Date.now()), hold: true });
    const asks = (await h.calls('drops_get')).length;
    await page.click('[data-tab="home"]');
    await page.click('[data-tab="drops"]');
    await until(async () => (await h.calls('drops_get')).length > asks, 'an ask on its way');
    await page.selectOption('.dr-acc select', 'fedcba9876543210');
    await h.clearAnswer('drops_get');
    await h.answer('drops_get', { value: dropsAnswer(Date.now()) });
    await h.release('drops_get');
    await until(async () => (await h.calls('drops_get')).some((c) => c.args.ak === 'fedcba9876543210'), 'drops_get for the chosen account');
  } finally {
    await h.close();
  }
});

test('main window: the content dashboard and the drops page, first empty from the real commands, then recorded, in both languages (pictures under build/)', async () => {
  mkdirSync(artifacts, { recursive: true });
  const h = await openHarness({ context: { viewport: { width: 1100, height: 1500 } } });
  try {
    // A new user: the program's own answers through its dispatcher.
    const page = await h.openMain({ storage: { 'qh:tab': 'drops' } });
    // Nothing read yet: the account has not been seen (before the first
    // answer the page says only that no chest is recorded).
    await page.waitForSelector('.dr-page .dr-empty');
    await until(async () => (await settledCalls(page, 'drops_get')) >= 1, 'the first drops answer');
    assert.equal(await text(page, '.dr-page .dr-empty'), 'Помощник ещё не читал этот аккаунт: откройте игру.');
    assert.deepEqual((await h.calls('drops_get'))[0].args, {});
    await page.click('[data-tab="routine"]');
    await page.waitForSelector('.ct--dash .ct-tiles');
    assert.deepEqual(await texts(page, '.ct--dash .ct-tile b'), ['—', '—', '—']);
    assert.ok((await h.calls('content_get')).length >= 1);

    // Recorded data.
    const now = Date.now();
    await h.answer('content_get', { value: contentAnswer(now) });
    await h.answer('content_history', { value: historyAnswer(now) });
    await h.answer('drops_get', { value: dropsAnswer(now) });
    await page.click('[data-tab="home"]');
    await page.click('[data-tab="routine"]');
    await until(() => page.$$eval('.ct--dash .ct-bar', (e) => e.length === 14), 'the history bars');
    assert.deepEqual(await texts(page, '.ct--dash .ct-tile b'), ['2', '1/3', '0/2']);
    assert.match(await text(page, '.ct--dash .ct-tile.hot'), /^Клан-босс2сброс через .+в цикле 4 · рекорд 6ударов за 7 дн\.: 14$/);
    assert.deepEqual(await texts(page, '.ct--dash .ct-dmg tr td:nth-child(2)'), ['45 млн', '210 млн']);
    assert.equal((await texts(page, '.ct--dash .ct-dmg tr td:first-child'))[1], `${HOSTILE} · Невозможный`);
    assert.match(await text(page, '.ct--dash .ct-stale'), /^по последнему чтению · 10 мин назад$/);
    await settled(page);
    await page.screenshot({ path: join(artifacts, 'content-dash-ru.png'), fullPage: true });

    await page.click('[data-tab="drops"]');
    await page.waitForSelector('.dr-page .dr-tiles');
    // Two accounts: the selector, the first six characters and the level.
    assert.deepEqual(await texts(page, '.dr-acc option'), ['012345 · 70', 'fedcba']);
    assert.deepEqual(await texts(page, '.dr-page .dr-tile b').then((l) => l.slice(0, 1)), ['18']);
    const recent = await texts(page, '.dr-page .dr-ev');
    assert.equal(recent.length, 2);
    assert.match(recent[1], new RegExp(`2× Клан-босс · Ультраадский, ${HOSTILE.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}содержимое не видно$`));
    assert.match(recent[0], /Гидра · НевозможныйРутина2$/);
    assert.equal(await page.$eval(".dr-page .dr-ev img", (e) => e.alt), "Митрала Гремучая");
    // A column chosen: its period by boss and difficulty, the hostile difficulty as text.
    await page.click('.dr-cols .dr-col:last-child');
    await page.waitForSelector('.dr-break');
    const rows = await texts(page, '.dr-break tr td:first-child');
    assert.deepEqual(rows, ['Клан-босс · Ультраадский', `Клан-босс · ${HOSTILE}`, 'Гидра · Невозможный', 'Общее для нескольких боссов']);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await settled(page);
    await page.screenshot({ path: join(artifacts, 'drops-page-ru.png'), fullPage: true });

    await toLanguage(page, 'en');
    await until(() => page.$eval('.dr-page h2', (e) => e.textContent.startsWith('Boss drops')), 'the drops page in English');
    assert.deepEqual(await texts(page, '.dr-break tr td:first-child').then((l) => l.slice(0, 1)), ['Clan Boss · Ultra-Nightmare']);
    await settled(page);
    await page.screenshot({ path: join(artifacts, 'drops-page-en.png'), fullPage: true });
    await page.click('[data-tab="routine"]');
    await page.waitForSelector('.ct--dash .ct-tiles');
    assert.match(await text(page, '.ct--dash h2'), /^Content: keys and damage$/);
    await settled(page);
    await page.screenshot({ path: join(artifacts, 'content-dash-en.png'), fullPage: true });

    // Choosing the other account asks for it.
    await page.click('[data-tab="drops"]');
    await page.selectOption('.dr-acc select', 'fedcba9876543210');
    await until(async () => (await h.calls('drops_get')).some((c) => c.args.ak === 'fedcba9876543210'), 'drops_get for the chosen account');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('overlay: the content tab, its reminders and the drops window, in both languages (pictures under build/)', async () => {
  mkdirSync(artifacts, { recursive: true });
  const h = await openHarness({ context: { viewport: { width: 1280, height: 900 } } });
  try {
    const now = Date.now();
    await h.answer('content_get', { value: contentAnswer(now) });
    await h.answer('drops_get', { value: dropsAnswer(now) });
    for (const lang of ['ru', 'en']) {
      const page = await openOverlay(h, { storage: { 'qh:ptab': 'content', 'qh:lang': lang }, fresh: true });
      // The reminders as one cue beside the seal while the panel is closed; outside text stays text.
      await until(() => page.$eval('#cues', (b) => !!b.querySelector('[data-cue="content"]')), 'the content cue');
      assert.equal(
        await text(page, '[data-cue="content"] .cue-t'),
        lang === 'ru' ? 'Ключи не потрачены: Клан-босс 2 · запас полон: Арена' : 'Keys unspent: Clan Boss 2 · stock full: Arena',
      );
      await page.click('#seal');
      await page.click('[data-ptab="content"]');
      await openFolds(page, ['ct-remind', 'ct-keys', 'ct-damage'], '[data-ct-slot="keys"] .ct-key');
      // Reminded rows first, then the boss keys; the chimera's next cycle while it is down.
      assert.deepEqual(await texts(page, '[data-ct-slot="keys"] .ct-key .n'), lang === 'ru' ? ['Клан-босс', 'Арена', 'Гидра', 'Химера'] : ['Clan Boss', 'Arena', 'Hydra', 'Chimera']);
      assert.deepEqual(await texts(page, '[data-ct-slot="keys"] .ct-key.hot .v'), ['2', '10/10']);
      assert.match((await texts(page, '[data-ct-slot="keys"] .ct-key .r'))[3], lang === 'ru' ? /^следующий цикл через 2[34] ч/ : /^next cycle starts in 2[34] h/);
      assert.equal((await texts(page, '[data-ct-slot="remind"] li'))[1], lang === 'ru' ? 'Арена: запас полон, жетоны перестают копиться' : 'Arena: stock is full, tokens stop regenerating');
      assert.deepEqual(await texts(page, '[data-ct-slot="damage"] .ct-boss-h b'), [lang === 'ru' ? 'Владыка демонов' : 'Demon Lord', HOSTILE]);
      // The «Добыча» buttons count this week's chests of their boss.
      await until(() => page.$$eval('[data-dr-open]', (l) => l.length === 2 && l[0].textContent !== ''), 'the drops buttons');
      assert.deepEqual(await texts(page, '[data-dr-open]'), lang === 'ru' ? ['Добыча · 6', 'Добыча · 3'] : ['Drops · 6', 'Drops · 3']);
      await page.click('[data-dr-open="hydra"]');
      await page.waitForSelector('#drops:not([hidden]) .dr-count');
      assert.equal(await text(page, '#drops .dr-count'), lang === 'ru' ? 'Сундуков: 3' : 'Chests: 3');
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      await settled(page);
      await page.screenshot({ path: join(artifacts, `overlay-content-${lang}.png`) });
      await page.close();
    }
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

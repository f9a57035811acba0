import { after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, openHarness, closeBrowser, until, OPEN_GAME, NO_GAME } from '../harness.mjs';
import { settledCalls } from './page_helpers.mjs';

after(closeBrowser);

// Screenshots of the page, kept as test artifacts.
const artifacts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build', 'page-artifacts');

const AK1 = '0000000000000001';
const AK2 = '0000000000000002';
const DAY = 86400000;
// No dot in it: it also names a battle area of a counter key ("b.<area>.win").
const HOSTILE = `<img src=x onerror="window['__pwned']=1">`;
const registry = (cur, list) => ({ v: 1, cur, migrated: true, list: list.map((e, i) => ({ n: i + 1, t0: 1, t: 10 - i, ...e })) });
const dayKey = (ms) => new Date(ms).toISOString().slice(0, 10);

// A history file in the statistics store's own format, `days` days up to today.
function history(days, { game = null, hostileArea = false } = {}) {
  const now = Date.now();
  const out = { v: 1, t0: now - days * DAY, last: null, days: {}, game, last_fight: 'arena:null:1:1:1' };
  for (let i = days - 1; i >= 0; i--) {
    const n = days - i;
    const c1 = { battles: 1000 + n * 12, 'b.dungeon.win': 500 + n * 8, 'b.dungeon.loss': 100 + n * 2, 'b.arena.win': 50 + n, summons: 10 + n, xp: 5000 + n * 100 };
    if (hostileArea) c1[`b.${HOSTILE}.win`] = 5 + n * 3;
    out.days[dayKey(now - i * DAY)] = {
      online_s: (40 + (n % 9) * 10) * 60,
      game_min: 50.5,
      res: { energy: [300 + n, 250], silver: [1200000 + n * 1000, 1500000], gems: [n % 5 === 0 ? 100 : 0, 20] },
      ...(i === days - 1 ? { c0: Object.fromEntries(Object.entries(c1).map(([k, v]) => [k, v - 5])) } : {}),
      c1,
      meter: { arena3x3: [2, 1, 1, 0] },
    };
  }
  return out;
}

const GAME = {
  battles: { total: 48211, by_area: { dungeon: { win: 30120, loss: 1400 }, arena: { win: 5200, loss: 2100, draw: 12 }, clan_boss: { win: 2400, loss: 0 } } },
  resources: { spent: { energy: 2140000, silver: 9810000000 }, gained: { energy: 2200000 }, gems_spent: 182000, gems_added: 190500 },
  quests: { daily_done: 5400 },
  online: { days: 912, registered_at: 1640995200, sessions: 4021 },
  clan: { cb_max: 61200000, hydra_max: 0 },
  level: HOSTILE,
  heroes_count: 612,
  summons: 3110,
  read_at: 1,
};

async function withStore(h, files) {
  const root = (await h.shell()).data_root;
  mkdirSync(join(root, 'stats'), { recursive: true });
  for (const [ak, body] of Object.entries(files)) writeFileSync(join(root, 'stats', `${ak}.json`), JSON.stringify(body));
}

const open = (h, storage = {}, page) => h.openMain({ page, storage: { 'qh:tab': 'account', ...storage } });
// Texts with Intl's no-break spaces made plain.
const txt = (page, sel) => page.$eval(sel, (e) => e.textContent.replace(/[\u00a0\u202f]/g, ' '));

async function hoverSlot(page, i) {
  await page.hover(`#as-chart .as-slot[data-i="${i}"]`);
  await page.waitForSelector('#as-tip:not([hidden])');
  return txt(page, '#as-tip');
}

test('account statistics: no account, an account without records, an empty history and its chart', async () => {
  const h = await openHarness();
  try {
    // The real command over an empty store.
    const page = await open(h);
    await page.waitForSelector('#as-empty:not([hidden])');
    // The empty state is shown from the start, before the program's answer:
    // the look at the call and the text waits for that answer.
    await until(async () => (await settledCalls(page, 'account_stats')) >= 1, 'the account_stats answer');
    assert.deepEqual((await h.calls('account_stats'))[0].args, { ak: null });
    assert.match(await txt(page, '#as-empty-text'), /Аккаунт ещё не прочитан/);
    assert.equal(await txt(page, '#as-who'), 'Аккаунт ещё не прочитан: откройте игру — помощник узнает его сам.');

    // A known account whose file holds nothing yet.
    await withStore(h, { [AK1]: { v: 0, t0: 0, last: null, days: {}, game: null } });
    await open(h, { 'qh:accounts': registry(AK1, [{ ak: AK1, level: 60 }]) }, page);
    await until(async () => (await txt(page, '#as-empty-text')).startsWith('Аккаунт найден'), 'wait text');

    // The game's counters arrived but no day is recorded: the page shows, the chart says it has no bars.
    await withStore(h, { [AK1]: { v: 1, t0: Date.now(), last: null, days: {}, game: GAME } });
    await h.openMain({ page });
    await page.waitForSelector('#as-body:not([hidden])');
    assert.equal(await txt(page, '#as-chart'), 'Столбцов пока нет: помощник записывает раз в минуту, пока открыты игра и он сам.');
    assert.equal(await txt(page, '#as-pe'), 'За этот период записей нет: помощник записывает, только пока открыты и игра, и он сам. «Всё время» показывает счётчики самой игры.');
    assert.deepEqual(await page.$$eval('#as-tiles .as-tile-value', (e) => e.slice(0, 2).map((x) => x.textContent)), ['—', '—']);
    // "All time" shows the game's own counters.
    await page.click('[data-period="all"]');
    assert.equal(await txt(page, '#as-tiles .as-tile:nth-child(2) .as-tile-value'), '48 211');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

// A statistics file that cannot be read (a folder in its place): the page
// tells that failure in its own language with only the system's words in
// parentheses, and tells the game's state as home does, not "nothing read".
// The card holds the failure alone: the empty state's title, list and
// promise of the first numbers a minute after the game is seen are not what
// will happen.
test('account statistics: an unreadable history is told in the page language, the game state as home tells it', async () => {
  const h = await openHarness();
  try {
    const root = (await h.shell()).data_root;
    mkdirSync(join(root, 'stats', `${AK1}.json`, 'x'), { recursive: true });
    const cases = [
      ['en', OPEN_GAME, 'The account statistics could not be read. If this keeps happening, look at “Data files” in the settings diagnostics (Is a directory)', 'Lena · lv. 60 · in the game now'],
      ['ru', OPEN_GAME, 'Статистику аккаунта не удалось прочитать. Если это повторяется, загляните в «Файлы данных» в диагностике настроек (Is a directory)', 'Lena · ур. 60 · сейчас в игре'],
      ['en', NO_GAME, 'The account statistics could not be read. If this keeps happening, look at “Data files” in the settings diagnostics (Is a directory)', 'Lena · lv. 60 · not in the game now'],
    ];
    let page;
    for (const [lang, game, error, who] of cases) {
      await h.setGame(game);
      page = await open(h, { 'qh:lang': lang, 'qh:accounts': registry(AK1, [{ ak: AK1, level: 60, name: 'Lena' }]) }, page);
      await until(async () => (await txt(page, '#as-empty-error')) === error, 20000, error);
      await until(async () => (await txt(page, '#as-who')) === who, 20000, who);
      assert.equal(await page.$eval('#as-empty', (e) => e.innerText.replace(/[\u00a0\u202f]/g, ' ').trim()), error, 'the failure alone in the card');
      if (lang === 'en') assert.doesNotMatch(await txt(page, '[data-page="account"]'), /[А-Яа-яЁё]{4,}/, 'no Russian words on the English page');
      if (game === OPEN_GAME) {
        mkdirSync(artifacts, { recursive: true });
        await page.screenshot({ path: join(artifacts, `account-unreadable-${lang}.png`) });
      }
    }
  } finally {
    await h.close();
  }
});

test('account statistics: one day, hover shows the date and the value', async () => {
  const h = await openHarness();
  try {
    await withStore(h, { [AK1]: history(1) });
    const page = await open(h, { 'qh:accounts': registry(AK1, [{ ak: AK1, level: 60 }]), 'qh:acct-period': 'week' });
    await page.waitForSelector('#as-body:not([hidden]) .as-svg');
    // Seven days, only today has a bar, in full amber.
    assert.equal(await page.$$eval('#as-chart .as-slot', (e) => e.length), 7);
    assert.deepEqual(await page.$$eval('#as-chart .as-bar', (e) => e.map((x) => x.getAttribute('class'))), ['as-bar as-bar-today']);
    const today = new Intl.DateTimeFormat('ru-RU', { timeZone: 'UTC', day: 'numeric', month: 'short' }).format(new Date());
    const tip = await hoverSlot(page, 6);
    assert.ok(tip.includes(today) && tip.endsWith(': 50 мин'), tip);
    assert.match(await hoverSlot(page, 0), /: 0 мин$/);
    // Another metric redraws the chart only.
    await page.selectOption('#as-metric', 'battles');
    assert.match(await hoverSlot(page, 6), /: 15$/);
    assert.equal(await page.evaluate(() => localStorage.getItem('qh:acct-metric')), '"battles"');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('account statistics: the battles of the routine, from its own statistics file, make their tile', async () => {
  const h = await openHarness();
  try {
    await withStore(h, { [AK1]: history(1) });
    // The routine's statistics file as the routine writes it: two lines fought today, one a week ago.
    const root = (await h.shell()).data_root;
    mkdirSync(join(root, 'routine'), { recursive: true });
    const line = (battles, wins, losses) => ({ runs: 1, battles, wins, losses, ms: 60000, spent: 0, gems: 0 });
    const routineDays = {
      [dayKey(Date.now())]: { runs: 2, ms: 120000, taps: 10, lines: { 'dungeon-dragon': line(5, 4, 1), 'arena-classic': line(3, 1, 2) }, tasks: {}, res: {} },
      [dayKey(Date.now() - 8 * DAY)]: { runs: 1, ms: 60000, taps: 5, lines: { 'dungeon-dragon': line(4, 4, 0) }, tasks: {}, res: {} },
    };
    writeFileSync(join(root, 'routine', `stats-${AK1}.json`), JSON.stringify({ days: routineDays }));
    const page = await open(h, { 'qh:accounts': registry(AK1, [{ ak: AK1, level: 60 }]), 'qh:acct-period': 'week' });
    await page.waitForSelector('#as-body:not([hidden])');
    const routineTile = () =>
      page.$$eval('#as-tiles .as-tile', (tiles) => {
        const t = tiles.find((e) => e.querySelector('.as-tile-label').textContent === 'Бои бота рутины');
        return t ? [t.querySelector('.as-tile-value').textContent, t.querySelector('.as-tile-sub').textContent] : null;
      });
    const [value, sub] = (await until(routineTile, 'the routine tile')) || [];
    assert.equal(value, '8');
    assert.match(sub, /5.*3/);
    // The month holds the earlier day too.
    await page.click('[data-period="month"]');
    await until(async () => ((await routineTile()) || [])[0] === '12', 'the month sums both days');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('account statistics: 400 days are drawn as weeks, hostile names stay text, screenshots in both languages', async () => {
  const h = await openHarness();
  try {
    await withStore(h, { [AK1]: history(400, { game: GAME, hostileArea: true }), [AK2]: history(3) });
    const accounts = registry(AK1, [{ ak: AK1, name: HOSTILE, level: 74 }, { ak: AK2 }]);
    const page = await open(h, { 'qh:accounts': accounts, 'qh:acct-period': 'all' });
    await page.setViewportSize({ width: 1280, height: 1500 });
    await page.waitForSelector('#as-body:not([hidden]) .as-svg');
    assert.equal(await txt(page, '#as-chart-title'), 'По неделям');
    // 400 daily points in weeks of 7: 58 bars, the last one of 1 day.
    assert.equal(await page.$$eval('#as-chart .as-slot', (e) => e.length), 58);
    const tip = await hoverSlot(page, 57);
    assert.match(tip, / — .*: \d/);
    assert.match(await hoverSlot(page, 10), /^\d+ [а-я]+\.? — \d+ [а-я]+\.?: \d+ ч/);

    // Hostile texts from the game and the accounts list are shown as text.
    assert.equal(await page.$$eval('.page-account img', (e) => e.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.ok((await txt(page, '#as-pick')).includes(HOSTILE));
    assert.ok((await txt(page, '#as-who')).startsWith(`${HOSTILE} · ур. 74 · `));
    assert.ok((await txt(page, '#as-game')).includes(HOSTILE));
    await page.click('[data-period="month"]');
    assert.ok((await page.$$eval('#as-modes td:first-child', (e) => e.map((x) => x.textContent))).includes(HOSTILE));
    assert.equal(await page.$$eval('.page-account img', (e) => e.length), 0);
    await page.click('[data-period="all"]');

    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'account-stats-ru.png'), fullPage: true });
    await page.evaluate(() => localStorage.setItem('qh:lang', 'en'));
    await h.openMain({ page });
    await page.waitForSelector('#as-body:not([hidden]) .as-svg');
    assert.equal(await txt(page, '#as-chart-title'), 'By week');
    assert.equal(await txt(page, '[data-acct-tab="stats"]'), 'Statistics');
    await page.click('[data-period="week"]');
    await page.screenshot({ path: join(artifacts, 'account-stats-en.png'), fullPage: true });

    // The other account, picked: its file, not recorded now.
    await page.selectOption('#as-pick', AK2);
    await until(async () => (await h.calls('account_stats')).at(-1).args.ak === AK2, 'picked account asked');
    await until(async () => (await txt(page, '#as-who')).endsWith('not in the game now'), 'who line');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('account tabs: arrows move between tabs, the open tab is remembered', async () => {
  const h = await openHarness();
  try {
    await h.answer('offers_history', { value: { ok: false, reason: 'no_history' } });
    const page = await open(h);
    await page.waitForSelector('#as-panel-stats:not([hidden])');
    await page.focus('[data-acct-tab="stats"]');
    await page.keyboard.press('ArrowRight');
    await page.waitForSelector('#as-panel-purchases:not([hidden]) #ps-empty:not([hidden])');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.acctTab), 'purchases');
    assert.equal(await page.$eval('[data-page="account"]', (e) => e.dataset.acct), 'purchases');
    await page.keyboard.press('End');
    await page.waitForSelector('#as-panel-limit:not([hidden]) #sl-on');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.acctTab), 'stats');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.evaluate(() => localStorage.getItem('qh:acct-tab')), 'limit');
    await h.openMain({ page });
    await page.waitForSelector('#as-panel-limit:not([hidden])');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

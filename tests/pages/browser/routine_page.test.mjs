// The routine page of the main window and the overlay's routine tab with
// its run block, in one browser: the checklist and the collect card from
// routine_get, a run started, its progress events, pause and stop, the end
// of the run, hostile outside texts staying text, texts already shown
// following a language switch, the page's guide, the demonstrations of both
// without the program, and screenshots of both in both languages.

import { after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, openHarness, closeBrowser, until, idHash, installClock, pageReady } from '../harness.mjs';
import { openOverlay } from './overlay_helpers.mjs';

after(closeBrowser);

const artifacts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build', 'page-artifacts');
const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const AK = idHash(1).slice(0, 16);
const H = 3600000;

function checklist(now) {
  const midnight = now - (now % 86400000) + 86400000;
  return [
    { id: 'mail', state: 'hot', value: 3, expiring: 1, reset_at: null },
    { id: 'quests-daily', state: 'hot', value: 2, reset_at: midnight },
    { id: 'quests-weekly', state: 'done', value: 0, reset_at: null },
    { id: 'quests-monthly', state: 'done', value: 0, reset_at: null },
    { id: 'playtime', state: 'wait', value: 0, taken: 3, max: 6, next_at: now + 600000, reset_at: midnight },
    { id: 'cb', state: 'hot', value: 2, max: null, reset_at: now + 2 * H },
    { id: 'arena', state: 'hot', value: 10, reset_at: null },
    { id: 'tag', state: 'info', value: 4, reset_at: null },
    { id: 'hydra', state: 'done', value: 0, max: 3, reset_at: now + 50 * H },
    { id: 'chimera', state: 'na', value: null },
    { id: 'energy', state: 'info', value: 310, reset_at: null },
    { id: 'quests-advanced', state: 'na', value: null },
    { id: 'pass', state: 'na', value: null },
    { id: 'login', state: 'manual', value: null, reset_at: midnight },
    { id: 'gem-mine', state: 'manual', value: null, reset_at: midnight },
    { id: 'clan', state: 'manual', value: null, reset_at: midnight },
  ];
}

const taskDay = (over = {}) => ({ runs: 0, count: 0, verified: 0, unverified: 0, fails: 0, off: false, battles: 0, wins: 0, losses: 0, last_t: 0, note: '', ...over });

// A routine_get answer as the program builds it (the members the pages read).
function view(now, over = {}) {
  return {
    kinds: [
      { id: 'clan-boss', title: 'Клан-босс', title_en: 'Clan Boss', about: '', about_en: '', planned: false, live_check: true, resource: 'cb_keys', region: [], pick: 'difficulty', tab: false, targets: [], difficulties: [{ id: 'brutal', title: 'Жестокий', title_en: 'Brutal', any: [] }], modes: [], stages: 0, stage_any: [], down_up: false, gems: false, max_defeats: 0 },
      { id: 'arena-classic', title: 'Классическая арена', title_en: 'Classic Arena', about: '', about_en: '', planned: false, live_check: false, task: 'arena-classic', resource: 'arena_tokens', region: [], pick: '', tab: false, targets: [], difficulties: [], modes: [], stages: 0, stage_any: [], down_up: false, gems: true, max_defeats: 0 },
    ],
    lines: [
      { id: 'clan-boss', kind: 'clan-boss', difficulty: 'brutal', on: true, mode: 'replay', stage: 0, max_battles: 0, max_defeats: 0, down_after: 0, up_after: 0, reserve: 0, gems: 0 },
      { id: 'arena-classic', kind: 'arena-classic', on: true, mode: 'replay', stage: 0, max_battles: 10, max_defeats: 3, down_after: 0, up_after: 0, reserve: 0, gems: 0 },
    ],
    plan: [
      { id: 'collect', kind: 'collect', state: 'ready', value: 5, tasks: ['mail', 'quests', 'playtime'] },
      { id: 'clan-boss', kind: 'clan-boss', on: true, state: 'ready', info: 2, have: 2, reserve: 0, battles: 0, max: 0, wins: 0, losses: 0, stage: 0, why: null, live_check: true },
      { id: 'arena-classic', kind: 'arena-classic', on: true, state: 'ready', info: 10, have: 10, reserve: 0, battles: 1, max: 10, wins: 1, losses: 0, stage: 0, why: null, live_check: false },
    ],
    stats_today: null,
    limits: { lines: 15, battles: 500, defeats: 10, step: 10, reserve: 100000, gems: 500 },
    account: { ak: AK, level: 71 },
    ak: AK,
    memory: true,
    checklist: checklist(now),
    tasks: [
      { id: 'mail', title: 'Почта', title_en: 'Mail', about: 'Награды из почты', about_en: 'Mail rewards', group: 'collect', program: 'mail', needs: 'mail', planned: false, live_check: false, companion: false, options: [], on: true, opts: {}, today: taskDay({ runs: 1, count: 2, unverified: 1, note: HOSTILE }), work: 3 },
      { id: 'quests', title: 'Задания', title_en: 'Quests', about: '', about_en: '', group: 'collect', program: 'quests', needs: 'quests', planned: false, live_check: false, companion: false, options: [], on: true, opts: {}, today: taskDay(), work: 2 },
      { id: 'playtime', title: 'Сундуки за время', title_en: 'Playtime chests', about: '', about_en: '', group: 'collect', program: 'playtime', needs: 'playtime', planned: false, live_check: false, companion: true, options: [], on: true, opts: {}, today: taskDay(), work: 0 },
      { id: 'missions', title: 'Миссии', title_en: 'Missions', about: '', about_en: '', group: 'collect', program: 'missions', planned: false, live_check: true, companion: false, options: [], on: false, opts: {}, today: taskDay(), work: null },
      { id: 'login', title: 'Награда за вход', title_en: 'Login reward', about: '', about_en: '', group: 'collect', planned: true, live_check: false, companion: false, why: 'ещё не готово', why_en: 'not ready yet', options: [], on: false, opts: {}, today: taskDay(), work: null },
      { id: 'arena-classic', title: 'Классическая арена', title_en: 'Classic Arena', about: '', about_en: '', group: 'battle', program: 'arena-classic', needs: 'arena_tokens', planned: false, live_check: false, companion: false, options: [], on: true, opts: {}, today: taskDay(), work: 10 },
    ],
    skip_list: [],
    today: { key: '2025-03-10', runs: 1, ms: 240000, battles: 0, tasks: {}, lines: {} },
    settings: { schedule: { enabled: true, idle_min: 10, idle_any: false, idle_gap_min: 180, windows: [], resume: true }, run_max_min: 20, day_max_min: 90 },
    windows: [{ id: 'before-reset', anchor: 'day', offset_min: -90, span_min: 75, on: true, next_open: now + 5 * H, open: false }],
    paused: false,
    running: false,
    confirmed: false,
    game: { running: true, foreground: true, ratio_ok: true, client: { w: 1680, h: 1050 } },
    foreign: null,
    now,
    ...over,
  };
}

// The main window scrolls inside its own frame: a tall window shows the whole section.
async function shootMain(page, name) {
  const size = page.viewportSize();
  const height = await page.$eval('[data-page="routine"]', (e) => Math.ceil(e.scrollHeight) + 80);
  await page.setViewportSize({ width: size.width, height: Math.max(size.height, height) });
  await settled(page);
  await page.screenshot({ path: join(artifacts, name) });
  await page.setViewportSize(size);
}
// Two of the browser's own frames (a page clock the test holds draws none of the page's).
const settled = (page) =>
  page.evaluate(() => {
    const frame = window.__pwClock ? window.__pwClock.builtins.requestAnimationFrame : requestAnimationFrame;
    return document.fonts.ready.then(() => new Promise((r) => frame(() => frame(r))));
  });
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()));
const argsOf = async (h, cmd) => (await h.calls(cmd)).map((c) => c.args);
const textOf = (page, sel) => page.$eval(sel, (e) => e.textContent);
// The overlay follows the language the main window stores.
const overlayLang = (page, lang) =>
  page.evaluate((l) => {
    localStorage.setItem('qh:lang', JSON.stringify(l));
    window.dispatchEvent(new StorageEvent('storage', { key: 'qh:lang', newValue: JSON.stringify(l) }));
  }, lang);
async function mainLang(page, lang) {
  await page.click('.nav [data-settings]');
  await page.selectOption('#sel-lang', lang);
  await page.click('[data-close]');
}

async function answerRoutine(h, v) {
  await h.answer('routine_get', { value: v });
  await h.answer('routine_log', { value: [] });
  await h.answer('routine_stats', { value: { days: 7, kept_days: 14, list: [{ key: '2025-03-10', runs: 1, ms: 240000, taps: 40, lines: { 'arena-classic': { runs: 1, battles: 4, wins: 3, losses: 1, ms: 120000, spent: 4, gems: 0 } }, tasks: { mail: { runs: 1, count: 2, verified: 0 } }, res: { arena_tokens: [4, 0] } }], total: { runs: 1, ms: 240000, taps: 40, lines: {}, tasks: {}, res: { arena_tokens: [4, 0] } } } });
  for (const cmd of ['routine_run', 'routine_stop', 'routine_confirm', 'routine_off', 'routine_set']) await h.answer(cmd, { value: null });
  await h.answer('routine_pause', { value: true });
}

test('routine page: checklist, collect card, a run with its progress, pause, stop and end; hostile texts stay text; screenshots', async () => {
  mkdirSync(artifacts, { recursive: true });
  const h = await openHarness({ context: { viewport: { width: 1280, height: 1000 } } });
  try {
    const now = Date.now();
    await answerRoutine(h, view(now));
    const page = await h.openMain({ clock: true });
    await page.click('.nav [data-tab="routine"]');
    await page.waitForSelector('.rt-tile');

    // Not an empty pane: the checklist, the collect card, the editor's lines and the content card.
    assert.equal((await page.$$('.rt-tile')).length, 16);
    assert.deepEqual((await texts(page, '.rt-tile__name')).slice(0, 6), ['Почта', 'Задания дня', 'Задания недели', 'Задания месяца', 'Продвинутые задания', 'Сундуки за время']);
    assert.equal(await page.$eval('[data-rt-pill]', (e) => e.textContent), 'дел: 4');
    assert.equal(await page.$eval('.rt-tile[data-id="mail"] .rt-tile__value', (e) => e.firstChild.textContent), '3');
    assert.deepEqual(await texts(page, '.rt-tile[data-id="mail"] .rt-tile__sub'), ['истекают за сутки: 1']);
    assert.match(await page.$eval('.rt-tile[data-id="playtime"] .rt-tile__timer', (e) => e.textContent), /^следующий через (10 мин|9 мин|\d+ с)$/);
    assert.equal(await page.$$eval('.rt-tile[data-id="cb"] .rt-go', (e) => e.length), 1, 'a hot tile with lines gets its ▶');
    assert.equal(await page.$$eval('.rt-tile[data-id="tag"] .rt-go', (e) => e.length), 0);
    assert.equal(await page.$eval('[data-rt-name]', (e) => e.textContent), 'аккаунт ' + AK.slice(0, 4) + '…');
    assert.equal(await page.$eval('[data-rt-sub]', (e) => e.textContent), 'ур. 71 · сегодня прогонов 1 · 4 из 90 мин');
    assert.equal(await page.$eval('[data-rt-notes]', (e) => e.textContent), 'Расписание включено, но ждёт подтверждения риска в этом запуске помощника — нажмите «Запустить всё» один раз.');
    assert.deepEqual(await page.$$eval('[data-rt-tasks] .rt-task', (ts) => ts.map((t) => t.dataset.id)), ['mail', 'quests']);
    assert.equal(await page.$eval('[data-rt-more-title]', (e) => e.textContent), 'Ещё задачи сбора: 2');
    const mailChip = await page.$eval('.rt-task[data-id="mail"] .rt-chip--warn', (e) => [e.textContent, e.title]);
    assert.deepEqual(mailChip, ['сегодня 2 · не подтверждено', HOSTILE]);
    assert.equal((await page.$$('#rt-lines > li')).length, 2);
    assert.ok(await page.$('[data-ct-slot="dash"]'), 'the content card stays in the section');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await page.waitForSelector('[data-rt-stats] table');
    await shootMain(page, 'routine-page-ru.png');

    // The game window's size: a 16:9 window opens the block by itself; a size button fits it.
    await h.setGame({ running: true, pid: 4242, hwnd: 77, client: { x: 0, y: 0, w: 1280, h: 720 }, foreground: true, minimized: false });
    await until(async () => (await page.$eval('[data-rt-gs]', (e) => [e.open, e.dataset.level])).join() === 'true,bad', 'the size block open');
    assert.equal(await page.$eval('[data-rt-gs-state]', (e) => e.textContent), 'Окно не 16:10: 1280×720');
    await h.answer('game_fit', { value: { ok: true, w: 1680, h: 1050, error: null } });
    await page.click('[data-rt-gs] button[data-size="1680x1050"]');
    await until(async () => (await page.$eval('[data-rt-gs-msg]', (e) => e.textContent)) === 'Готово: окно игры 1680×1050.', 'the fit');
    assert.deepEqual(await argsOf(h, 'game_fit'), [{ w: 1680, h: 1050 }]);
    await h.setGame({ running: true, pid: 4242, hwnd: 77, client: { x: 0, y: 0, w: 1680, h: 1050 }, foreground: true, minimized: false });
    await until(async () => (await page.$eval('[data-rt-gs]', (e) => e.dataset.level)) === 'rec', 'the recommended size');
    assert.equal(await page.$eval('[data-rt-gs] button[data-size="1680x1050"]', (e) => e.disabled), true, 'no button for the current size');
    // The same block in the settings dialog (opened by itself on the 16:9 window, as the page's):
    // the window's level there too, and its buttons fit the window.
    await page.click('.nav [data-settings]');
    const dialogBlock = '[data-slot="game-window"] [data-gamesize]';
    assert.deepEqual(await page.$eval(dialogBlock, (e) => [e.closest('[hidden]') === null, e.open, e.dataset.level, e.querySelector('[data-rt-gs-state]').textContent]), [true, true, 'rec', 'Рекомендуемый размер: 1680×1050']);
    await page.click(`${dialogBlock} button[data-size="1440x900"]`);
    await until(async () => (await h.calls('game_fit')).length === 2, 'the fit from the dialog');
    assert.deepEqual((await argsOf(h, 'game_fit'))[1], { w: 1440, h: 900 });
    await page.click('[data-close]');

    // A live start asks for the risk confirmation first, then counts down 3 s.
    await page.click('[data-rt-main]');
    assert.equal(await page.$eval('[data-rt-risk]', (e) => e.hidden), false);
    await h.callsLogged(page);
    assert.equal((await h.calls('routine_run')).length, 0);
    await page.click('[data-rt-risk-ok]');
    await until(async () => (await h.calls('routine_confirm')).length === 1, 'routine_confirm');
    assert.match(await page.$eval('[data-rt-status-text]', (e) => e.textContent), /^Начну через 3 с/);
    assert.equal(await page.$eval('[data-rt-stop]', (e) => e.textContent), 'Отмена');
    await page.clock.runFor(3100);
    await until(async () => (await h.calls('routine_run')).length === 1, 'routine_run');
    assert.deepEqual(await argsOf(h, 'routine_run'), [{ dry: false, only: null }]);
    assert.equal(await page.$eval('[data-rt-status-text]', (e) => e.textContent), 'Рутина выполняется — Esc или движение мыши остановят её');

    // Progress events: the timeline groups them by task; a hostile text stays text.
    await h.event('routine', { task: 'mail', kind: 'task', text: 'Почта: открываю', state: null, battles: null, wins: null, losses: null });
    await h.event('routine', { task: 'mail', kind: 'result', text: 'Почта: забрано 3', state: 'done', battles: null, wins: null, losses: null });
    await h.event('routine', { task: 'arena-classic', kind: 'progress', text: HOSTILE, state: null, battles: 2, wins: 1, losses: 1 });
    await h.settle(page);
    assert.deepEqual(await page.$$eval('[data-rt-tl] li', (ls) => ls.map((l) => [l.dataset.state, l.querySelector('.rt-tl__name').textContent])), [
      ['ok', 'Почта'],
      ['run', 'Классическая арена'],
    ]);
    assert.deepEqual(await texts(page, '[data-rt-tl] li:nth-child(2) .rt-tl__text'), [HOSTILE, 'боёв 2: 1 побед, 1 поражений']);
    assert.ok((await texts(page, '#rt-log .rt-log__line')).some((l) => l.endsWith(HOSTILE)));
    assert.equal(await page.$eval('[data-rt-tl-sub]', (e) => e.textContent), 'идёт сейчас');
    assert.equal(await page.$eval('[data-rt-main]', (e) => e.textContent), 'Стоп');

    // Pause takes the program's answer; Stop asks the program to stop.
    await page.click('[data-rt-pause]');
    await until(async () => (await page.$eval('[data-rt-pause]', (e) => e.textContent)) === 'Продолжить', 'paused');
    assert.deepEqual(await argsOf(h, 'routine_pause'), [{ paused: true }]);
    assert.equal(await page.$eval('[data-rt-status-text]', (e) => e.textContent), 'Пауза — нажатий нет. Прогон продолжится с того же места.');
    await h.event('routine', { task: null, kind: 'resumed', text: 'продолжаю' });
    await h.settle(page);
    assert.equal(await page.$eval('[data-rt-pause]', (e) => e.textContent), 'Пауза');
    await page.click('[data-rt-stop]');
    await until(async () => (await h.calls('routine_stop')).length === 1, 'routine_stop');

    // The end: a stop reads as a failed run with its text; view, log and statistics reload.
    const gets = (await h.calls('routine_get')).length;
    await h.event('routine-done', { ok: false, dry: false, trigger: 'button', error: 'остановлено: ' + HOSTILE, tasks: [{ id: 'mail', kind: null, state: 'done', count: 3, battles: 0 }], taps: 9, ms: 60000 });
    await h.settle(page);
    assert.equal(await page.$eval('[data-rt-status]', (e) => e.hidden), true);
    assert.ok((await texts(page, '#rt-log .rt-log__line')).some((l) => l.endsWith('Рутина остановлена: остановлено: ' + HOSTILE)));
    await until(async () => (await h.calls('routine_get')).length > gets, 'the view reloads');
    await until(async () => (await page.$eval('[data-rt-main]', (e) => e.textContent)) === 'Запустить всё', 'the run button again');

    // Another bot and a dry start: no confirmation, no countdown, only the one task.
    await answerRoutine(h, view(now, { foreign: HOSTILE }));
    await page.click('.nav [data-tab="home"]');
    await page.click('.nav [data-tab="routine"]');
    await until(async () => (await page.$eval('[data-rt-notes]', (e) => e.textContent)).includes('Запущен'), 'the note');
    assert.match(await page.$eval('[data-rt-notes]', (e) => e.textContent), /^Запущен <img src=x onerror="window.__pwned=1">: закройте его/);
    assert.equal(await page.$eval('[data-rt-main]', (e) => e.disabled), true, 'no start beside another bot');
    await answerRoutine(h, view(now));
    await page.click('.nav [data-tab="home"]');
    await page.click('.nav [data-tab="routine"]');
    await until(async () => !(await page.$eval('[data-rt-main]', (e) => e.disabled)), 'a start is possible again');
    await page.click('[data-rt-dry-box] input');
    assert.equal(await page.evaluate(() => localStorage.getItem('qh:rt-dry')), 'true');
    await page.click('.rt-task[data-id="quests"] .rt-go');
    await until(async () => (await h.calls('routine_run')).length === 2, 'the dry run');
    assert.deepEqual((await argsOf(h, 'routine_run'))[1], { dry: true, only: ['quests'] });
    await h.event('routine-done', { ok: true, dry: true, trigger: 'button', error: null, tasks: [{ id: 'quests', state: 'dry', count: 0, battles: 0 }] });
    await h.settle(page);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);

    // English.
    await page.click('.nav [data-settings]');
    await page.selectOption('#sel-lang', 'en');
    await page.click('[data-close]');
    await page.click('.nav [data-tab="routine"]');
    await until(async () => (await page.$eval('[data-rt-pill]', (e) => e.textContent)) === 'to do: 4', 'English');
    assert.equal(await page.$eval('.rt-tile[data-id="mail"] .rt-tile__name', (e) => e.textContent), 'Mail');
    assert.equal(await page.$eval('[data-rt-main]', (e) => e.textContent), 'Check all');
    // The size block's answer, shown before the switch, is told in English now.
    assert.equal(await textOf(page, '[data-rt-gs-msg]'), 'Done: the game window is 1680×1050.');
    await shootMain(page, 'routine-page-en.png');
  } finally {
    await h.close();
  }
});

test('routine page: its countdowns tick only while it is shown, are right again as soon as it is, and a tick rewrites only what changed', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 1000 } } });
  try {
    const T0 = Date.UTC(2025, 2, 10, 9, 0, 40);
    await answerRoutine(h, view(T0));
    const page = await h.context.newPage();
    await installClock(page, T0);
    // Counts the runs of the routine page's second tick, a task of the
    // page's shared beat: the module is served with the tick counted.
    await page.addInitScript(() => {
      window.__routineTicks = 0;
    });
    let counted = false;
    await page.route('**/routine/page.js', async (route) => {
      const original = await (await route.fetch()).text();
      const body = original.replace('every(1000, tickTimers)', 'every(1000, () => { window.__routineTicks++; tickTimers(); })');
      counted = body !== original;
      await route.fulfill({ body, contentType: 'text/javascript' });
    });
    await h.openMain({ page });
    const timer = '.rt-tile[data-id="playtime"] .rt-tile__timer';
    await page.click('.nav [data-tab="routine"]');
    await page.waitForSelector(timer);
    assert.ok(counted, 'the routine page\'s tick is counted');
    assert.equal(await textOf(page, timer), 'следующий через 10 мин');

    // Another section for four and a half minutes: not one tick of the routine page.
    await page.click('.nav [data-tab="home"]');
    const before = await page.evaluate(() => window.__routineTicks);
    await page.clock.runFor(270000);
    assert.equal(await page.evaluate(() => window.__routineTicks), before, 'the routine page ticked while hidden');

    // Shown again: the countdown is right before any tick and before the
    // fresh view answers.
    await h.answer('routine_get', { value: view(T0), hold: true });
    await page.$eval(timer, (e) => (e.__before = true));
    await page.click('.nav [data-tab="routine"]');
    assert.equal(await textOf(page, timer), 'следующий через 5 мин');
    await h.release('routine_get');
    await until(() => page.$eval(timer, (e) => !e.__before), 'the fresh view painted');

    // Shown, the countdowns tick each second, yet ten seconds within one
    // minute of every countdown leave every countdown on screen as it was
    // (a fresh view may still paint new ones meanwhile).
    await page.evaluate(() => {
      window.__timerWrites = [];
      for (const e of document.querySelectorAll('[data-page="routine"] [data-at]')) e.__watched = true;
      new MutationObserver((list) => {
        for (const m of list) {
          const e = m.target.nodeType === 1 ? m.target : m.target.parentElement;
          if (e.__watched) window.__timerWrites.push(`${m.type} ${m.attributeName || ''} ${e.dataset.key}`);
        }
      }).observe(document.querySelector('[data-page="routine"]'), { subtree: true, childList: true, characterData: true, attributes: true });
    });
    const ticked = await page.evaluate(() => window.__routineTicks);
    await page.clock.runFor(10000);
    assert.ok((await page.evaluate(() => window.__routineTicks)) - ticked >= 10, 'the countdowns tick while shown');
    assert.deepEqual(await page.evaluate(() => window.__timerWrites), [], 'unchanged countdowns written again');
    // A minute later the countdown has moved on.
    await page.clock.runFor(60000);
    assert.equal(await textOf(page, timer), 'следующий через 4 мин');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('overlay routine tab: shown with its widget, rows from the checklist, a dry run in the run block with pause, stop and off; screenshots', async () => {
  mkdirSync(artifacts, { recursive: true });
  const h = await openHarness({ context: { viewport: { width: 1280, height: 800 } } });
  try {
    const now = Date.now();
    await answerRoutine(h, view(now, { foreign: null }));
    await h.answer('routine_checklist', { value: checklist(now) });
    await h.answer('programs_list', { value: [] });

    // Without its widget (nor the arena card's) there is no routine tab.
    let page = await openOverlay(h, { storage: { 'qh:widgets': { routine: false, arena: false }, 'qh:ptab': 'routine' } });
    await page.click('#seal');
    assert.equal(await page.$eval('[data-ptab="routine"]', (e) => e.hidden), true);
    await page.close();

    page = await openOverlay(h, { storage: { 'qh:widgets': { routine: true, arena: true }, 'qh:rt-dry': true } });
    await page.click('#seal');
    assert.equal(await page.$eval('[data-ptab="routine"]', (e) => e.hidden), false);
    await page.click('[data-ptab="routine"]');
    await page.waitForSelector('#rt-rows .rt-r[data-rt="collect"]');
    await until(async () => (await page.$$('#rt-lines-list .rt-r')).length === 2, 'the lines');
    const rows = await page.$$eval('#rt-rows .rt-r', (rs) => rs.map((r) => [r.dataset.rt, r.dataset.state, r.querySelector('b').textContent, r.querySelector('small').textContent, r.querySelector('button').hidden]));
    // The collect row's chest timer ticks; the rest is fixed.
    assert.match(rows[0][3], /^почта 3 · задания 2 · сундук через \d+:\d\d$/);
    rows[0][3] = '';
    assert.deepEqual(rows, [
      ['collect', 'hot', '5', '', false],
      ['cb', 'hot', '2', '', false],
      ['arena', 'hot', '10', '', false],
      ['tag', 'info', '4', '', true],
      ['hydra', 'done', '0/3', '', true],
    ]);
    assert.equal(await page.$eval('#rt-pill', (e) => e.textContent), 'дел: 3');
    assert.equal(await page.$eval('#rt-run', (e) => e.textContent), 'Проверить всё');
    assert.deepEqual(await texts(page, '#rt-today-list .rt-res'), ['Почтане подтверждено · забрано 2']);
    assert.equal(await page.$eval('#rt-today-note', (e) => e.textContent), 'прогонов 1 · 4 мин');
    assert.deepEqual(await texts(page, '#arena-card'), ['Ещё не запускали']);
    await settled(page);
    await page.screenshot({ path: join(artifacts, 'overlay-routine-ru.png') });

    // A dry start of the collect row: at once, no confirmation, the planned tasks only.
    await page.click('#rt-rows .rt-r[data-rt="collect"] button');
    await until(async () => (await h.calls('routine_run')).length === 1, 'routine_run');
    assert.deepEqual(await argsOf(h, 'routine_run'), [{ dry: true, only: ['mail', 'quests', 'playtime'] }]);
    assert.equal((await h.calls('routine_confirm')).length, 0);
    await page.waitForSelector('#run:not([hidden])');
    assert.equal(await page.$eval('#run-text', (e) => e.textContent), 'Проверка без нажатий…');
    assert.equal(await page.$eval('#run-dry', (e) => e.hidden), false);
    // Progress: the "[проверка] " prefix goes; counters show; a hostile text stays text.
    await h.event('routine', { task: 'arena-classic', kind: 'progress', text: '[проверка] ' + HOSTILE, state: null, battles: 3, wins: 2, losses: 1 });
    await h.settle(page, 'overlay');
    assert.equal(await page.$eval('#run-name', (e) => e.textContent), 'Сбор наград · Классическая арена');
    assert.equal(await page.$eval('#run-text', (e) => e.textContent), HOSTILE);
    assert.equal(await page.$eval('#run-fights', (e) => e.textContent), 'боёв 3 · 2–1');
    // A language switch mid-run tells the block's own words again (the start's row, the task's
    // name from the view); the outside text stays as it came.
    await overlayLang(page, 'en');
    await until(async () => (await textOf(page, '#run-name')) === 'Rewards · Classic Arena', 'the run block in English');
    assert.equal(await textOf(page, '#run-fights'), '3 battles · 2–1');
    assert.equal(await textOf(page, '#run-text'), HOSTILE);
    await overlayLang(page, 'ru');
    await until(async () => (await textOf(page, '#run-name')) === 'Сбор наград · Классическая арена', 'the run block in Russian again');
    // Pause, Stop, and Off only on a second click.
    await page.click('#run-pause');
    await until(async () => (await page.$eval('#run-pause', (e) => e.textContent)) === 'Продолжить', 'paused');
    assert.deepEqual(await argsOf(h, 'routine_pause'), [{ paused: true }]);
    assert.match(await page.$eval('#run-text', (e) => e.textContent), /^На паузе · /);
    await page.click('#run-off');
    assert.equal(await page.$eval('#run-off', (e) => e.textContent), 'Точно выкл?');
    await h.callsLogged(page);
    assert.equal((await h.calls('routine_off')).length, 0);
    await page.click('#run-off');
    await until(async () => (await h.calls('routine_off')).length === 1, 'routine_off');
    await page.click('#run-stop');
    await until(async () => (await h.calls('routine_stop')).length === 1, 'routine_stop');
    await settled(page);
    await page.screenshot({ path: join(artifacts, 'overlay-run-ru.png') });
    // The end of the dry run.
    await h.event('routine-done', { ok: true, dry: true, trigger: 'button', error: null, tasks: [{ id: 'mail', state: 'dry', count: 0, battles: 0 }, { id: 'quests', state: 'skipped', count: 0, battles: 0 }] });
    await h.settle(page, 'overlay');
    assert.equal(await page.$eval('#run-text', (e) => e.textContent), 'Проверка закончена · задач с наградами: 1');
    assert.equal(await page.$eval('#run-stop', (e) => e.hidden), true);

    // A single program started elsewhere shows in the run block; its battles become the arena card.
    await h.event('clicker', { program: 'arena-classic', step: 1, kind: 'battle', text: 'бой 1', battles: 1, wins: 1, losses: 0, gems_spent: 0 });
    await h.settle(page, 'overlay');
    assert.equal(await page.$eval('#run-name', (e) => e.textContent), 'Помощник');
    await h.event('clicker-done', { program: 'arena-classic', ok: true, taps: 12, dry_run: false, battles: 1, wins: 1, losses: 0, gems_spent: 0 });
    await h.settle(page, 'overlay');
    assert.equal(await page.$eval('#run-text', (e) => e.textContent), 'Готово · нажатий: 12');
    assert.deepEqual(await page.$$eval('#arena-card b', (bs) => bs.map((b) => b.textContent)), ['1', '1', '0', '0']);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);

    // English.
    await page.evaluate(() => {
      localStorage.setItem('qh:lang', '"en"');
      window.dispatchEvent(new StorageEvent('storage', { key: 'qh:lang', newValue: '"en"' }));
    });
    await until(async () => (await page.$eval('#rt-run', (e) => e.textContent)) === 'Check all', 'English');
    assert.equal(await page.$eval('#rt-rows .rt-r[data-rt="cb"] .rt-r__l', (e) => e.textContent), 'CB keys');
    // The ended program's block, still shown, speaks English too.
    assert.deepEqual([await textOf(page, '#run-name'), await textOf(page, '#run-text')], ['Zeveru', 'Done · taps: 12']);
    await settled(page);
    await page.screenshot({ path: join(artifacts, 'overlay-routine-en.png') });
  } finally {
    await h.close();
  }
});

test('routine page without the program: the demonstration with a run going, the guide, a language switch mid-run, Stop; nothing reaches the host', async () => {
  mkdirSync(artifacts, { recursive: true });
  const h = await openHarness({ context: { viewport: { width: 1280, height: 1000 } } });
  try {
    const page = await h.context.newPage();
    await installClock(page);
    await page.goto(h.url + 'index.html?bridge=0#demo=routine&run');
    await pageReady(page);
    // The demonstration opens its own section, with made-up data of one account and a run going.
    await page.waitForSelector('[data-page="routine"]:not([hidden]) .rt-tile');
    assert.equal((await page.$$('.rt-tile')).length, 16);
    assert.equal(await textOf(page, '[data-rt-name]'), 'Аккаунт 1');
    assert.equal(await textOf(page, '[data-rt-status-text]'), 'Рутина выполняется — Esc или движение мыши остановят её');
    assert.equal(await textOf(page, '[data-rt-main]'), 'Стоп');
    await page.clock.runFor(1000);
    await until(async () => (await page.$$('[data-rt-tl] li')).length === 2, 'the run going');
    assert.deepEqual(await texts(page, '[data-rt-tl] .rt-tl__name'), ['Почта с наградами', 'Задания: день, неделя, месяц']);

    // The guide: open at first, the beginner's track, a "Show" button on every step that points somewhere.
    assert.equal(await page.$eval('[data-rt-guide]', (e) => e.open), true);
    assert.deepEqual(await texts(page, '[data-rt-guide-tracks] button'), ['Новичок: один аккаунт', 'Опытный: много аккаунтов']);
    assert.equal((await page.$$('[data-rt-guide-steps] > li')).length, 8);
    assert.deepEqual(await page.$$eval('[data-rt-guide-steps] button', (bs) => bs.map((b) => b.dataset.to)), ['bar', 'gs', 'tasks', 'bar', 'bar', 'lines', 'sched']);
    assert.equal(await textOf(page, '[data-rt-guide-steps] button'), 'Показать →');
    assert.equal((await page.$$('[data-rt-guide-safe] li')).length, 4);
    await page.click('[data-rt-guide-tracks] [data-track="pro"]');
    assert.equal((await page.$$('[data-rt-guide-steps] > li')).length, 9);
    assert.equal(await page.evaluate(() => localStorage.getItem('qh:rt-guide-track')), '"pro"');
    // "Show" opens the advanced section, scrolls to it and flashes it for 1.6 s.
    assert.equal(await page.$eval('[data-rt-adv]', (e) => e.open), false);
    // (Clicked and read in one go: the flash must not have ended before it is looked at.)
    const shown = await page.$eval('[data-rt-guide-steps] button[data-to="adv"]', (b) => {
      b.click();
      return [document.querySelector('[data-rt-adv]').open, document.querySelector('[data-rt-sec="adv"]').classList.contains('rt-flash')];
    });
    assert.deepEqual(shown, [true, true]);
    await until(() => page.evaluate(() => localStorage.getItem('qh:rt-adv') === 'true'), 'the advanced section kept open');
    await page.clock.runFor(1700);
    assert.equal(await page.$eval('[data-rt-sec="adv"]', (e) => e.classList.contains('rt-flash')), false);
    await page.click('[data-rt-guide] > summary');
    await until(() => page.evaluate(() => localStorage.getItem('qh:rt-guide') === '"closed"'), 'the guide kept closed');

    // English mid-run: the status already shown and the guide follow.
    await mainLang(page, 'en');
    await until(async () => (await textOf(page, '[data-rt-status-text]')) === 'The routine is running — Esc or moving the mouse stops it', 'the status in English');
    assert.equal(await textOf(page, '[data-rt-guide] > summary b'), 'Getting started');
    assert.deepEqual(await texts(page, '[data-rt-tl] .rt-tl__name'), ['Mail rewards', 'Quests: daily, weekly, monthly']);
    // Stop: the demonstration ends the run as the player's stop.
    await page.click('[data-rt-stop]');
    await page.clock.runFor(500);
    await until(async () => await page.$eval('[data-rt-status]', (e) => e.hidden), 'the run ended');
    assert.ok((await texts(page, '#rt-log .rt-log__line')).some((l) => l.endsWith('Routine stopped: остановлено игроком')));
    assert.equal(await textOf(page, '[data-rt-main]'), 'Run all');
    // The dry switch follows the overlay's, which shares its stored value.
    const dryFromOverlay = (on) =>
      page.evaluate((v) => {
        localStorage.setItem('qh:rt-dry', JSON.stringify(v));
        window.dispatchEvent(new StorageEvent('storage', { key: 'qh:rt-dry', newValue: JSON.stringify(v) }));
      }, on);
    await dryFromOverlay(true);
    assert.equal(await textOf(page, '[data-rt-main]'), 'Check all');
    await dryFromOverlay(false);
    assert.equal(await textOf(page, '[data-rt-main]'), 'Run all');
    // A live start from a row further down asks for the risk confirmation where the player sees it.
    await page.$eval('[data-rt-sec="tasks"]', (e) => e.scrollIntoView({ block: 'start' }));
    assert.equal(await page.$eval('[data-rt-sec="bar"]', (e) => e.getBoundingClientRect().bottom < 0), true);
    await page.click('.rt-task[data-id="mail"] .rt-go');
    await until(() => page.$eval('[data-rt-risk]', (e) => !e.hidden && e.getBoundingClientRect().top >= 0 && e.getBoundingClientRect().bottom <= innerHeight), 'the risk block in view');
    await page.click('[data-rt-risk-no]');

    // The page keeps the guide closed, its track and the advanced section across a reload.
    await page.reload();
    await pageReady(page);
    await page.waitForSelector('[data-page="routine"]:not([hidden]) .rt-tile');
    assert.deepEqual(await page.$eval('[data-rt-guide]', (e) => e.open), false);
    assert.equal((await page.$$('[data-rt-guide-steps] > li')).length, 9);
    assert.equal(await page.$eval('[data-rt-adv]', (e) => e.open), true);
    assert.deepEqual(await h.calls(), []);
  } finally {
    await h.close();
  }
});

test('overlay routine tab without the program: the demonstration answers the tab and plays a dry run in the run block', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 800 } } });
  try {
    const page = await h.context.newPage();
    await installClock(page);
    await page.goto(h.url + 'overlay.html?bridge=0&label=overlay#demo=routine');
    await pageReady(page);
    await page.waitForSelector('#rt-rows .rt-r[data-rt="collect"]');
    assert.equal(await page.$eval('[data-ptab="routine"]', (e) => e.getAttribute('aria-selected')), 'true');
    assert.deepEqual(await page.$$eval('#rt-rows .rt-r', (rs) => rs.map((r) => [r.dataset.rt, r.dataset.state])), [
      ['collect', 'hot'],
      ['cb', 'hot'],
      ['arena', 'hot'],
      ['tag', 'info'],
      ['hydra', 'done'],
    ]);
    assert.equal((await page.$$('#rt-lines-list .rt-r')).length, 3);
    // A dry start of the collect row goes at once and plays the made-up run to its end.
    await page.click('#rt-dry-box');
    await page.click('#rt-rows .rt-r[data-rt="collect"] button');
    await page.waitForSelector('#run:not([hidden])');
    assert.equal(await textOf(page, '#run-text'), 'Проверка без нажатий…');
    await page.clock.runFor(1500);
    await until(async () => (await textOf(page, '#run-text')) === 'Почта: забрано 4', 'the progress');
    assert.equal(await textOf(page, '#run-name'), 'Сбор наград · Почта с наградами');
    await page.clock.runFor(4000);
    await until(async () => (await textOf(page, '#run-text')) === 'Проверка закончена · задач с наградами: 2', 'the end');
    assert.deepEqual(await h.calls(), []);
  } finally {
    await h.close();
  }
});

// The checklist's columns as the page lays them out, against what its rule
// asks: tiles of at least 140 px where the tiles' box is at most 760 px wide
// (in the page's own pixels, whatever the window scale), 178 px elsewhere.
function tileColumns() {
  const box = document.querySelector('[data-rt-tiles]');
  const width = box.clientWidth;
  const least = width <= 760 ? 140 : 178;
  return {
    width,
    columns: getComputedStyle(box).gridTemplateColumns.split(' ').length,
    want: Math.max(1, Math.floor((width + 8) / (least + 8))),
    wide: Math.max(1, Math.floor((width + 8) / (178 + 8))),
  };
}

test('routine checklist: narrower tiles where the tiles have little room, at every window scale', async () => {
  const h = await openHarness();
  try {
    await answerRoutine(h, view(Date.now()));
    let page;
    let narrowSeen = false;
    for (const scale of ['1', '1.25', '1.5']) {
      page = await h.openMain({ storage: { 'qh:lang': 'ru', 'qh:scale': scale }, fresh: true, page });
      await page.click('.nav [data-tab="routine"]');
      await page.waitForSelector('.rt-tile');
      for (const [width, height] of [[860, 600], [1040, 720], [1400, 900]]) {
        await page.setViewportSize({ width, height });
        await settled(page);
        const got = await page.evaluate(tileColumns);
        assert.equal(got.columns, got.want, `scale ${scale}, window ${width}×${height}, tiles ${got.width} px`);
        if (got.want !== got.wide) narrowSeen = true;
      }
    }
    assert.ok(narrowSeen, 'some size where the narrow rule changes the columns');
  } finally {
    await h.close();
  }
});

import { after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, openHarness, closeBrowser, until } from '../harness.mjs';

after(closeBrowser);

const artifacts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build', 'page-artifacts');
const PATH = 'dev/routine-editor.html';
const HOSTILE = '<img src=x onerror="window.__pwned=1">';

// A routine_get answer with the members the editor reads.
function view(over = {}) {
  const now = Date.UTC(2024, 4, 2, 12);
  return {
    ak: '0123456789abcdef',
    running: false,
    settings: { schedule: { enabled: true, idle_min: 10, idle_any: false, idle_gap_min: 180, resume: true }, run_max_min: 0, day_max_min: 90 },
    windows: [
      { id: 'before-reset', anchor: 'day', offset_min: -90, span_min: 75, on: true, next_open: now + 9 * 3600000, open: false },
      { id: 'after-reset', anchor: 'day', offset_min: 30, span_min: 120, on: false, next_open: now + 12 * 3600000, open: false },
      { id: 'after-cb', anchor: 'clan_boss', offset_min: 15, span_min: 120, on: false, next_open: now - 600000, open: true },
      { id: 'before-cb', anchor: 'clan_boss', offset_min: -90, span_min: 75, on: false, next_open: now + 20 * 3600000, open: false },
    ],
    kinds: [
      { id: 'clan-boss', title: 'Клан-босс', title_en: 'Clan Boss', about: 'Ключи КБ', about_en: 'CB keys', planned: false, live_check: true, resource: 'cb_keys', pick: 'difficulty', targets: [], modes: [], stages: 0, gems: false, down_up: false, max_defeats: 0,
        difficulties: ['Простой', 'Обычный', 'Трудный', 'Невозможный', 'Адский', 'Ультраадский'].map((title, i) => ({ id: ['easy', 'normal', 'hard', 'brutal', 'nightmare', 'ultra'][i], title, title_en: ['Easy', 'Normal', 'Hard', 'Brutal', 'Nightmare', 'Ultra-Nightmare'][i] })) },
      { id: 'arena-classic', title: 'Классическая арена', title_en: 'Classic Arena', task: 'arena-classic', resource: 'arena_tokens', gems: true, planned: false, live_check: false, pick: '', targets: [], difficulties: [], modes: [], max_defeats: 0 },
      { id: 'dungeon', title: 'Подземелье', title_en: 'Dungeon', about: 'Этап подземелья энергией', about_en: 'A dungeon stage with energy', live_check: true, resource: 'energy', pick: 'stage', tab: true, down_up: true, max_defeats: 5, modes: ['replay', 'next'], stages: 0,
        targets: [{ id: 'dragon', title: 'Логово дракона', title_en: "Dragon's Lair", stages: 25, hard_stages: 10 }, { id: 'minotaur', title: 'Лабиринт Минотавра', title_en: "Minotaur's Labyrinth", stages: 15 }],
        difficulties: [{ id: 'normal', title: 'Обычный', title_en: 'Normal' }, { id: 'hard', title: 'Трудный', title_en: 'Hard' }] },
      { id: 'doom-tower', title: 'Роковая башня', title_en: 'Doom Tower', live_check: true, pick: 'stage', tab: true, max_defeats: 3, modes: [], stages: 0,
        targets: [{ id: 'floors', title: 'Этажи (золотые ключи)', title_en: 'Floors (gold keys)', stages: 120, resource: 'doom_gold_keys', modes: ['next', 'replay'] }, { id: 'boss', title: 'Босс (серебряные ключи)', title_en: 'Boss (silver keys)', stages: 120, step: 10, resource: 'doom_silver_keys', modes: ['replay'] }],
        difficulties: [{ id: 'normal', title: 'Обычный', title_en: 'Normal' }, { id: 'hard', title: 'Трудный', title_en: 'Hard' }] },
      { id: 'hydra', title: 'Гидра', title_en: 'Hydra', planned: true, resource: 'hydra_keys', targets: [], difficulties: [], modes: [] },
    ],
    lines: [
      { id: 'dungeon-dragon', kind: 'dungeon', target: 'dragon', difficulty: 'normal', on: true, mode: 'next', stage: 12, max_battles: 30, max_defeats: 5, down_after: 2, up_after: 3, reserve: 100, gems: 0, start_h: 6 },
      { id: 'clan-boss', kind: 'clan-boss', difficulty: 'brutal', on: true, mode: 'replay', stage: 0, max_battles: 0, max_defeats: 0, down_after: 0, up_after: 0, reserve: 0, gems: 0 },
      { id: 'arena-classic', kind: 'arena-classic', on: false, mode: 'replay', stage: 0, max_battles: 10, max_defeats: 3, down_after: 0, up_after: 0, reserve: 0, gems: 200 },
      { id: 'gone', kind: HOSTILE, on: false, mode: 'replay', stage: 1, max_battles: 10, max_defeats: 3, down_after: 0, up_after: 0, reserve: 0, gems: 0 },
    ],
    plan: {
      'dungeon-dragon': { state: 'done', why: 'поражений подряд: 3', stage: 11, battles: 14, wins: 11, losses: 3, have: 57 },
      'clan-boss': { state: 'ready', battles: 0, have: 2 },
    },
    limits: { lines: 15, battles: 500, defeats: 10, step: 10, reserve: 100000, gems: 500 },
    ...over,
  };
}

const sets = async (h) => (await h.calls('routine_set')).map((c) => c.args.patch);
const lineTexts = (page) => page.$$eval('#rt-lines > li', (ls) => ls.map((l) => l.querySelector('.rt-line__main').innerText.replace(/\s+/g, ' ').trim()));
const settled = (page) => page.evaluate(() => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));

// Waits for the n-th patch and for the page's reload after it, whose answer
// the page paints: a test that changes the fake's answer next must not have
// it taken by that reload.
async function waitSets(h, n, what) {
  await until(async () => {
    const all = await h.calls();
    let seen = 0;
    for (let i = 0; i < all.length; i++) {
      if (all[i].cmd === 'routine_set' && ++seen === n) return all.slice(i + 1).some((c) => c.cmd === 'routine_get');
    }
    return false;
  }, what);
  return sets(h);
}

// Clicks an element in one turn of the page's own script, found and clicked
// there at once. The page paints its lists again when the reload after a
// patch comes in; between a pointer's look and its click, or a handle's
// lookup and its use, a busy machine can let that paint replace the element,
// and a click on a removed checkbox or button changes nothing.
async function clickNow(page, sel) {
  await page.waitForSelector(`${sel}:not([disabled])`);
  const found = await page.evaluate((s) => {
    const e = document.querySelector(s);
    if (e) e.click();
    return !!e;
  }, sel);
  assert.ok(found, `${sel} is on the page`);
}

// Types into a number field and commits it (one change event); letters
// leave such a field empty.
async function typeNumber(page, sel, value) {
  await page.$eval(
    sel,
    (e, v) => {
      e.value = /^[a-z]+$/i.test(v) ? '' : v;
      e.dispatchEvent(new Event('change', { bubbles: true }));
    },
    value,
  );
}

test('routine editor: schedule, limits and lines send their patches (real routine_set), screenshots in both languages', async () => {
  mkdirSync(artifacts, { recursive: true });
  const h = await openHarness({ context: { viewport: { width: 1100, height: 1500 } } })
  try {
    await h.answer('routine_get', { value: view() });
    const page = await h.openPage({ path: PATH });
    await page.waitForSelector('#rt-lines > li');

    // What is shown, as text; a kind name that is markup stays text.
    const rows = await lineTexts(page);
    assert.equal(rows.length, 4);
    assert.match(rows[0], /^1 Логово дракона Подземелье · Обычный · этап 11 нужна живая проверка дальше ↑ стоп 5 пор\. ↓2 ↑3 запас 100 с \d\d:\d\d 14\/30 · 11 поб\. · 3 пор\. · энергия 57 на сегодня всё: поражений подряд: 3 ▲ ▼ ⚙$/);
    assert.equal(rows[3], `4 ${HOSTILE} 0/10 выключено ▲ ▼ ⚙`);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.$eval('#rt-lines-n', (e) => e.textContent), '4 / 15');
    assert.equal(await page.$eval('#rt-lines > li:nth-child(2)', (e) => e.dataset.state), 'ready');
    assert.deepEqual(await page.$$eval('#rt-add-kind option', (os) => os.map((o) => [o.textContent, o.disabled])), [
      ['Клан-босс', false], ['Классическая арена', true], ['Подземелье', false], ['Роковая башня', false], ['Гидра — скоро', true],
    ]);
    assert.equal(await page.$eval('#rt-add-kind', (e) => e.value), 'clan-boss', 'the first kind that can be taken');
    assert.equal(await page.$eval('#rt-add', (e) => e.disabled), false);
    assert.equal(await page.$eval('#rt-limits .rt-caps input', (e) => e.value), '20', 'a stored run cap of 0 shows 20');
    assert.equal(await page.$$eval('#rt-limits .rt-gap', (e) => e.length), 0);
    await settled(page);
    await page.screenshot({ path: join(artifacts, 'routine-editor-ru.png'), fullPage: true });

    // Numbers: rounded, defaulted and bounded before they are sent; the real command stores them.
    const numberCases = [
      ['#rt-limits .rt-idle input', '2', { settings: { schedule: { enabled: true, idle_min: 3, idle_any: false, idle_gap_min: 180, resume: true } } }],
      ['#rt-limits .rt-idle input', '500', { idle_min: 120 }],
      ['#rt-limits .rt-idle input', 'abc', { idle_min: 10 }],
      ['#rt-limits .rt-idle input', '7.6', { idle_min: 8 }],
      ['#rt-limits .rt-caps input >> nth=0', '0', { run_max_min: 5 }],
      ['#rt-limits .rt-caps input >> nth=1', '9000', { day_max_min: 600 }],
    ];
    let n = 0;
    for (const [sel, typed, want] of numberCases) {
      await typeNumber(page, sel, typed);
      const all = await waitSets(h, ++n, `${sel} ${typed}`);
      const got = all.at(-1);
      if ('run_max_min' in want || 'day_max_min' in want) assert.deepEqual(got, { settings: want }, typed);
      else if ('idle_min' in want) assert.equal(got.settings.schedule.idle_min, want.idle_min, typed);
      else for (const [k, v] of Object.entries(want.settings.schedule)) assert.equal(got.settings.schedule[k], k === 'idle_min' ? 3 : v, k);
    }
    // Every schedule patch is the whole schedule with the four windows.
    const sched = (await sets(h))[0].settings.schedule;
    assert.deepEqual(sched.windows.map((w) => Object.keys(w).join()), Array(4).fill('id,anchor,offset_min,span_min,on'));
    await until(async () => (await h.calls('routine_set')).every((c) => c.ok === true), 'the real routine_set took every patch');

    // A window switch sends the whole schedule with that window on.
    await clickNow(page, '#rt-sched .rt-window[data-id="after-reset"] input');
    const win = (await waitSets(h, ++n, 'window switch')).at(-1).settings.schedule;
    assert.deepEqual(win.windows.map((w) => w.on), [true, true, false, false]);
    assert.equal(win.enabled, true);

    // idle_any shows the gap row.
    await h.answer('routine_get', { value: view({ settings: { schedule: { enabled: true, idle_any: true } } }) });
    await clickNow(page, '#rt-limits .rt-idle-any input');
    await waitSets(h, ++n, 'idle_any');
    await page.waitForSelector('#rt-limits .rt-gap input');
    assert.equal(await page.$eval('#rt-limits .rt-gap input', (e) => e.value), '180');
    assert.equal(await page.$eval('#rt-limits .rt-resume input', (e) => e.checked), true, 'no stored resume shows on');
    await h.answer('routine_get', { value: view() });
    await page.reload();
    await page.waitForSelector('#rt-lines > li');

    // Lines: the row editor, moves and the add control; every patch is the cleaned list.
    await clickNow(page, '#rt-lines > li:nth-child(1) .rt-gear');
    await page.waitForSelector('#rt-lines > li:nth-child(1) .rt-ed');
    assert.equal(await page.$eval('.rt-ed-stage', (e) => e.textContent), 'Этап (1–25)');
    await typeNumber(page, '.rt-ed .rt-ed-stage input', '40');
    let lines = (await waitSets(h, ++n, 'stage')).at(-1).lines;
    assert.equal(lines[0].stage, 25);
    assert.deepEqual(Object.keys(lines[0]), ['id', 'kind', 'target', 'difficulty', 'on', 'mode', 'stage', 'max_battles', 'max_defeats', 'down_after', 'up_after', 'reserve', 'gems', 'start_h']);
    assert.equal(lines.length, 4);
    await page.selectOption('.rt-ed .rt-ed-start select', '');
    lines = (await waitSets(h, ++n, 'start at once')).at(-1).lines;
    assert.equal('start_h' in lines[0], false);
    await page.selectOption('.rt-ed .rt-ed-start select', '6');
    assert.equal((await waitSets(h, ++n, 'start 6')).at(-1).lines[0].start_h, 6);
    await clickNow(page, '#rt-lines > li:nth-child(1) .rt-down');
    lines = (await waitSets(h, ++n, 'move down')).at(-1).lines;
    assert.deepEqual(lines.map((l) => l.kind), ['clan-boss', 'dungeon', 'arena-classic', HOSTILE]);
    // The open editor followed its line (the fake view still has the old order).
    assert.equal(await page.evaluate(() => document.querySelectorAll('#rt-lines .rt-ed').length), 1);
    assert.equal(await page.$eval('#rt-lines > li:nth-child(1) .rt-up', (e) => e.disabled), true);
    assert.equal(await page.$eval('#rt-lines > li:nth-child(4) .rt-down', (e) => e.disabled), true);

    await page.selectOption('#rt-add-kind', 'clan-boss');
    await clickNow(page, '#rt-add');
    lines = (await waitSets(h, ++n, 'add')).at(-1).lines;
    assert.deepEqual(lines.at(-1), { kind: 'clan-boss', difficulty: 'brutal', on: false, mode: 'replay', stage: 0, max_battles: 0, max_defeats: 0, down_after: 0, up_after: 0, reserve: 0, gems: 0 });
    // The real routine_set refuses the list for its line of an unknown kind;
    // its text is shown as text.
    await until(async () => (await h.calls('routine_set')).at(-1).ok === false, 'the refusal');
    await until(() => page.$eval('#toast', (e) => !e.hidden && e.textContent === `неизвестный вид боя «${'<img src=x onerror="window.__pwned=1">'}»`), 'the toast');
    assert.equal(await page.$$eval('#toast img', (e) => e.length), 0);

    // English page.
    await page.evaluate(() => localStorage.setItem('qh:lang', '"en"'));
    await page.reload();
    await page.waitForSelector('#rt-lines > li');
    const en = await lineTexts(page);
    assert.match(en[0], /done for today: 3 defeats in a row/);
    assert.match(en[0], /^1 Dragon's Lair Dungeon · Normal · stage 11 needs a live check next ↑ stop 5 def\./);
    assert.equal(await page.$eval('#rt-sched .rt-row__label', (e) => e.textContent), 'Run by itself');
    await clickNow(page, '#rt-lines > li:nth-child(1) .rt-gear');
    await page.waitForSelector('.rt-ed');
    await settled(page);
    await page.screenshot({ path: join(artifacts, 'routine-editor-en.png'), fullPage: true });
  } finally {
    await h.close();
  }
});

test('routine editor: queued saves, the two-click confirm on a fake clock, errors as text, a run disables the lines', async () => {
  const h = await openHarness({ context: { viewport: { width: 1100, height: 1200 } } });
  try {
    await h.answer('routine_get', { value: view() });
    const page = await h.openPage({ path: PATH, clock: true });
    await page.waitForSelector('#rt-lines > li');

    // Two quick changes: the second is built after the first one's answer
    // and reload, so it carries the first.
    await h.answer('routine_set', { hold: true, value: null });
    await clickNow(page, '#rt-lines > li:nth-child(3) .rt-switch input');
    await until(async () => (await sets(h)).length === 1, 'first change sent');
    await clickNow(page, '#rt-lines > li:nth-child(2) .rt-switch input');
    await page.clock.runFor(500);
    await h.callsLogged(page);
    assert.equal((await sets(h)).length, 1, 'the second change waits for the first');
    const first = view();
    first.lines[2].on = true;
    await h.answer('routine_get', { value: first });
    await h.answer('routine_set', { value: null });
    await h.release('routine_set');
    const both = (await waitSets(h, 2, 'second change')).at(-1).lines;
    assert.deepEqual(both.map((l) => l.on), [true, false, true, false]);

    // Remove: the first click arms for 4 s, then the label comes back.
    await h.answer('routine_get', { value: view() });
    await page.reload();
    await page.waitForSelector('#rt-lines > li');
    await clickNow(page, '#rt-lines > li:nth-child(2) .rt-gear');
    const remove = '#rt-lines .rt-ed .rt-remove';
    await page.waitForSelector(remove);
    const before = (await sets(h)).length;
    const press = () => page.$eval(remove, (e) => e.click());
    // The page's time moves only when the test moves it: on a busy machine
    // the 100 ms left of the second arming could otherwise pass on their own.
    await press();
    assert.equal(await page.$eval(remove, (e) => e.textContent), 'Точно убрать?');
    await page.clock.runFor(4001);
    assert.equal(await page.$eval(remove, (e) => e.textContent), 'Убрать строку');
    await press();
    await page.clock.runFor(3900);
    assert.equal(await page.$eval(remove, (e) => e.textContent), 'Точно убрать?');
    await h.callsLogged(page);
    assert.equal((await sets(h)).length, before, 'arming sends nothing');
    await press();
    await page.clock.resume();
    const removed = (await waitSets(h, before + 1, 'remove')).at(-1).lines;
    assert.deepEqual(removed.map((l) => l.id), ['dungeon-dragon', 'arena-classic', 'gone']);
    assert.equal(await page.$$eval('#rt-lines .rt-ed', (e) => e.length), 0, 'the editor closed');

    // Reset: armed, then routine_line_reset with the line's id; its refusal shows as text.
    await clickNow(page, '#rt-lines > li:nth-child(1) .rt-gear');
    await h.answer('routine_line_reset', { error: HOSTILE + ' сброс не удался' });
    await clickNow(page, '#rt-lines .rt-ed .rt-reset');
    await clickNow(page, '#rt-lines .rt-ed .rt-reset');
    await until(async () => (await h.calls('routine_line_reset')).length === 1, 'reset sent');
    assert.deepEqual((await h.calls('routine_line_reset'))[0].args, { ak: '0123456789abcdef', id: 'dungeon-dragon' });
    await page.waitForSelector('#toast:not([hidden])');
    assert.equal(await page.$eval('#toast', (e) => e.textContent), HOSTILE + ' сброс не удался');
    assert.equal(await page.$$eval('#toast img', (e) => e.length), 0);
    assert.equal(await page.$eval('#toast', (e) => e.classList.contains('error')), true);

    // A refused routine_set (the real one) shows its text.
    await h.clearAnswer('routine_set');
    await h.answer('routine_get', { value: view({ lines: [{ kind: 'boss<i>x</i>', on: false }] }) });
    await page.reload();
    await page.waitForSelector('#rt-lines > li');
    await clickNow(page, '#rt-lines > li:nth-child(1) .rt-switch input');
    await until(async () => (await page.$eval('#toast', (e) => e.textContent)) === 'неизвестный вид боя «boss<i>x</i>»', 'the refusal shown');
    assert.equal(await page.$$eval('#toast i', (e) => e.length), 0);

    // While a run is in progress the lines cannot change; the schedule can.
    await h.answer('routine_get', { value: view({ running: true }) });
    await page.reload();
    await page.waitForSelector('#rt-lines > li');
    assert.deepEqual(await page.$$eval('#rt-lines .rt-switch input', (e) => e.map((x) => x.disabled)), [true, true, true, true]);
    assert.equal(await page.$eval('#rt-add', (e) => e.disabled), true);
    assert.equal(await page.$eval('#rt-lines > li:nth-child(1) .rt-badge', (e) => e.textContent), 'Идёт запуск: остановите его, чтобы менять строки');
    assert.equal(await page.$eval('#rt-sched .rt-switch input', (e) => e.disabled), false);
    await h.event('routine', { kind: 'task', task: 'clan-boss' });
    await until(() => page.$eval('#rt-lines > li:nth-child(2)', (e) => e.dataset.state === 'running'), 'the running line');
    assert.equal(await page.$eval('#rt-lines > li:nth-child(2) .rt-badge', (e) => e.textContent), 'идёт');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  } finally {
    await h.close();
  }
});

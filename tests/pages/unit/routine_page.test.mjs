// The routine page's pure parts: checklist tiles and the pill, what a tile
// starts, the bar's notes, a finished run's summary and the last run's
// timeline from the log.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as P from '../../../ui/routine/page-core.js';

const t = (k, v) => (v ? `${k}${JSON.stringify(v)}` : k);

test('tiles: value, sub-lines, timer and run target', () => {
  const data = {
    tasks: [
      { id: 'mail', title: 'Почта', title_en: 'Mail' },
      { id: 'quests', title: 'Задания', planned: true },
      { id: 'pass', title: 'Пропуск', companion: true },
    ],
    lines: [{ id: 'cb-1', kind: 'clan-boss' }, { id: 'cb-2', kind: 'clan-boss' }],
    kinds: [{ id: 'clan-boss', title: 'Клан-босс', title_en: 'Clan Boss' }],
  };
  const cases = [
    [{ id: 'mail', state: 'hot', value: 3, expiring: 1, reset_at: null }, { value: '3', sub: ['expiring{"n":1}'], timer: null, target: { only: ['mail'], label: 'Mail' } }],
    [{ id: 'mail', state: 'done', value: 0, expiring: null, reset_at: null }, { value: '0', sub: [], timer: null, target: null }],
    // A planned task and a companion are no run targets.
    [{ id: 'quests-daily', state: 'hot', value: 2, reset_at: 50 }, { value: '2', sub: [], timer: { key: 'reset_in', at: 50 }, target: null }],
    [{ id: 'pass', state: 'hot', value: 1, reset_at: null }, { value: '1', sub: [], timer: null, target: null }],
    // The playtime tile shows no maximum in its value, and its chest timer while waiting.
    [{ id: 'playtime', state: 'wait', value: 0, taken: 3, max: 6, next_at: 70, reset_at: 90 }, { value: '0', sub: ['chests{"a":3,"b":6}', 'pt.sub'], timer: { key: 'next_in', at: 70 }, target: null }],
    [{ id: 'cb', state: 'hot', value: 2, max: null, reset_at: 80 }, { value: '2', sub: ['spend'], timer: { key: 'reset_in', at: 80 }, target: { only: ['cb-1', 'cb-2'], label: 'Clan Boss' } }],
    [{ id: 'arena', state: 'hot', value: 10, reset_at: null }, { value: '10', sub: ['full'], timer: null, target: null }],
    [{ id: 'hydra', state: 'done', value: 0, max: 3, reset_at: 5 }, { value: '0 / 3', sub: ['hydra_win'], timer: { key: 'reset_in', at: 5 }, target: null }],
    [{ id: 'chimera', state: 'na', value: null }, { value: '—', sub: [], timer: null, target: null }],
    [{ id: 'login', state: 'manual', value: null, reset_at: 9 }, { value: '—', sub: ['manual'], timer: null, target: null }],
  ];
  for (const [row, want] of cases) {
    const m = P.tileModel(row, data, t, 'en');
    assert.deepEqual({ value: m.value, sub: m.sub, timer: m.timer, target: m.target }, want, JSON.stringify(row));
  }
});

test('tile order and the pill', () => {
  const rows = ['clan', 'mail', 'new-thing', 'energy'].map((id) => ({ id, state: 'done' }));
  assert.deepEqual(P.orderTiles(rows).map((r) => r.id), ['new-thing', 'mail', 'energy', 'clan']);
  const sixteen = (na, hot) => P.CHECK_ORDER.map((id, i) => ({ id, state: i < na ? 'na' : i < na + hot ? 'hot' : 'done' }));
  assert.deepEqual(P.pillText(sixteen(13, 0), t), { text: 'todo.na', state: 'na' });
  assert.deepEqual(P.pillText(sixteen(12, 2), t), { text: 'todo{"n":2}', state: 'hot' });
  assert.deepEqual(P.pillText(sixteen(0, 0), t), { text: 'todo.none', state: 'done' });
  assert.deepEqual(P.pillText([], t), { text: 'todo.na', state: 'na' });
});

test('bar: name, sub-line, notes and whether a start is possible', () => {
  const base = { account: { ak: 'abcdef0123456789', level: 60 }, game: { running: true, ratio_ok: true }, memory: true, today: { runs: 2, ms: 150000 }, settings: { day_max_min: 60, schedule: { enabled: false } } };
  assert.equal(P.accountName(base, () => null, t), 'sl.unknown{"ak":"abcd…"}');
  assert.equal(P.accountName(base, () => ({ n: 3 }), t), 'sl.acc{"n":3}');
  assert.equal(P.accountName(base, () => ({ name: 'Мой', n: 3 }), t), 'Мой');
  assert.equal(P.accountName({}, null, t), 'acc.none');
  assert.equal(P.subLine(base, t), 'acc.lv{"n":60} · today.sub2{"n":2,"min":3,"max":60}');
  assert.equal(P.subLine({ ...base, memory: false, today: {} }, t), 'acc.lv{"n":60} · acc.nomem');
  const cases = [
    [{}, ['g.off'], false],
    [{ game: { running: true, ratio_ok: false } }, ['g.ratio'], true],
    [{ game: { running: true, ratio_ok: true }, foreign: 'RSLBot.exe' }, ['g.foreign{"name":"RSLBot.exe"}'], false],
    [{ game: { running: true }, paused: true, settings: { schedule: { enabled: true } }, confirmed: false }, ['sc.paused', 'sc.needconfirm'], true],
    [{ game: { running: true }, settings: { schedule: { enabled: true } }, confirmed: true }, [], true],
  ];
  for (const [d, notes, can] of cases) {
    assert.deepEqual(P.notes(d, t), notes, JSON.stringify(d));
    assert.equal(P.canStart(d), can, JSON.stringify(d));
  }
});

test('a finished run: its summary, and the last live run of the log as a timeline', () => {
  const data = { tasks: [{ id: 'mail', title: 'Почта' }], lines: [{ id: 'cb', kind: 'clan-boss' }], kinds: [{ id: 'clan-boss', title: 'Клан-босс' }] };
  const done = { tasks: [{ id: 'mail', state: 'done', count: 3 }, { id: 'cb', state: 'unchecked', battles: 2, count: 0 }, { id: 'x', state: 'failed', count: 1 }] };
  assert.equal(P.doneSummary(done, data, t, 'ru'), 'Почта 3 · Клан-босс 2');
  assert.equal(P.doneSummary({ tasks: [{ id: 'x', state: 'skipped' }] }, data, t, 'ru'), 'todo.none');

  const log = [
    { kind: 'task', t: 1000, id: 'old', state: 'done', ms: 5, dry: false },
    { kind: 'run', t: 1000, ms: 10, dry: false, error: null },
    { kind: 'task', t: 9000, id: 'mail', state: 'done', ms: 300, dry: false, note: '' },
    { kind: 'task', t: 9000, id: 'cb', state: 'unverified', ms: 200, dry: false, battles: 2, wins: 1, losses: 1, note: 'не подтверждено' },
    { kind: 'run', t: 9000, ms: 1000, dry: false, error: 'окно игры пропало' },
    { kind: 'task', t: 9500, id: 'mail', state: 'dry', ms: 10, dry: true },
    { kind: 'run', t: 9500, ms: 10, dry: true, error: null },
  ];
  const last = P.lastRunOf(log);
  assert.equal(last.t, 8000);
  assert.equal(last.error, 'окно игры пропало');
  assert.deepEqual(last.groups.map((g) => [g.task, g.t, g.state, g.fights]), [
    ['mail', 8000, 'ok', null],
    ['cb', 8300, 'warn', { b: 2, w: 1, l: 1 }],
  ]);
  assert.equal(P.lastRunOf([{ kind: 'run', t: 1, dry: true }]), null);

  const live = P.timelineOf([
    { task: 'mail', kind: 'task', text: 'a', t: 1 },
    { task: 'cb', kind: 'progress', text: 'b', battles: 1, wins: 1, losses: 0, t: 2 },
    { task: 'mail', kind: 'result', text: 'не сходится', t: 3 },
    { task: null, kind: 'paused', text: 'пауза', t: 4 },
    { task: 'cb', kind: 'fail', text: 'сбой', t: 5 },
  ]);
  assert.deepEqual(live.map((g) => [g.task, g.state, g.texts.length]), [
    ['mail', 'warn', 2],
    ['cb', 'fail', 2],
  ]);
});

test('short spans round seconds up', () => {
  const cases = [
    [0, '0 s'],
    [1, '1 s'],
    [59000, '59 s'],
    [59001, '1 min'],
    [60000, '1 min'],
    [3600000, '1h 0 min'],
    [90061000, '1d 1h'],
  ];
  for (const [ms, want] of cases) assert.equal(P.shortSpan(ms, 'en'), want, String(ms));
  assert.equal(P.shortSpan(125000, 'ru'), '2 мин');
});

test("the game window's level for the bot", () => {
  const g = (over) => ({ running: true, hwnd: 7, minimized: false, client: { w: 1680, h: 1050 }, ...over });
  const cases = [
    [null, 'off', 'gs.off'],
    [g({ running: false }), 'off', 'gs.off'],
    [g({ hwnd: 0 }), 'off', 'gs.off'],
    [g({ minimized: true }), 'off', 'gs.mini'],
    [g({ client: { w: 0, h: 0 } }), 'off', 'gs.mini'],
    [g({ client: { w: 1280, h: 720 } }), 'bad', 'gs.bad'],
    [g({ client: { w: 1152, h: 720 } }), 'warn', 'gs.warn'],
    [g({}), 'rec', 'gs.rec'],
    [g({ client: { w: 1920, h: 1200 } }), 'ok', 'gs.okay'],
    // The view's form has no window handle: running alone counts.
    [{ running: true, client: { w: 1440, h: 900 } }, 'ok', 'gs.okay'],
  ];
  for (const [game, level, key] of cases) {
    const got = P.gameLevel(game);
    assert.deepEqual([got.level, got.key], [level, key], JSON.stringify(game));
  }
});

test('the guide: two tracks of 8 and 9 steps and 4 safety rules, every text in both languages, every "Show" pointing at a part of the page', async () => {
  const { GUIDE_TEXTS, GUIDE_TRACKS, GUIDE_SAFETY } = await import('../../../ui/routine/guide-texts.js');
  assert.deepEqual(Object.keys(GUIDE_TEXTS.en), Object.keys(GUIDE_TEXTS.ru));
  assert.deepEqual([GUIDE_TRACKS.new.length, GUIDE_TRACKS.pro.length, GUIDE_SAFETY.length], [8, 9, 4]);
  const sections = new Set(['gs', 'bar', 'tasks', 'lines', 'sched', 'adv']);
  const keys = [];
  for (const [key, to] of [...GUIDE_TRACKS.new, ...GUIDE_TRACKS.pro]) {
    keys.push(key, key + '.t');
    assert.ok(to === null || sections.has(to), `${key} → ${to}`);
  }
  keys.push(...GUIDE_SAFETY, 'gd.title', 'gd.new', 'gd.pro', 'gd.go', 'gd.safe');
  for (const lang of ['ru', 'en']) for (const k of keys) assert.ok((GUIDE_TEXTS[lang][k] || '').trim(), `${lang} ${k}`);
  assert.deepEqual([GUIDE_TEXTS.ru['gd.new'], GUIDE_TEXTS.en['gd.new'], GUIDE_TEXTS.ru['gd.pro'], GUIDE_TEXTS.en['gd.pro']], ['Новичок: один аккаунт', 'Beginner: one account', 'Опытный: много аккаунтов', 'Experienced: many accounts']);
  assert.deepEqual([GUIDE_TEXTS.ru['gd.go'], GUIDE_TEXTS.en['gd.go']], ['Показать', 'Show']);
});

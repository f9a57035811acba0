// The routine's demonstration: the routine page (main window) and the
// overlay's routine tab opened without the program answer their own calls
// from made-up data of one account, a game window of 1680×1050 and a day
// half done. With `run` the view says a run is going and a few of its
// progress events arrive. A start plays a short made-up run through the
// host's events; Stop ends it as the player's stop. Nothing here is used
// inside the program.
//
//   const demo = routineDemo({ run, emit: (event, payload) => ... });
//   demo.call(cmd, args) -> Promise (answer, or a rejection for commands it does not know)
//   demo.started() — the host shows the view: with `run`, the run's events follow

import { DEMO_KINDS, DEMO_TASKS } from './demo-catalog.js';

const H = 3600000;
const MIN = 60000;
const DAY = 86400000;
const AK = '0a1b2c3d4e5f6071';

const taskDay = (over = {}) => ({ runs: 0, count: 0, verified: 0, unverified: 0, fails: 0, off: false, battles: 0, wins: 0, losses: 0, last_t: 0, note: '', ...over });

function checklist(now) {
  const midnight = now - (now % DAY) + DAY;
  const cbReset = now - (now % DAY) + 10 * H + (now % DAY >= 10 * H ? DAY : 0);
  return [
    { id: 'mail', state: 'hot', value: 4, expiring: 1, reset_at: null },
    { id: 'quests-daily', state: 'hot', value: 3, reset_at: midnight },
    { id: 'quests-weekly', state: 'hot', value: 1, reset_at: null },
    { id: 'quests-monthly', state: 'done', value: 0, reset_at: null },
    { id: 'playtime', state: 'wait', value: 0, taken: 4, max: 6, next_at: now + 21 * MIN, reset_at: midnight },
    { id: 'cb', state: 'hot', value: 2, max: null, reset_at: cbReset },
    { id: 'arena', state: 'hot', value: 10, reset_at: null },
    { id: 'tag', state: 'info', value: 5, reset_at: null },
    { id: 'hydra', state: 'done', value: 0, max: 3, reset_at: now + 52 * H },
    { id: 'chimera', state: 'na', value: null },
    { id: 'energy', state: 'info', value: 1243, reset_at: null },
    { id: 'quests-advanced', state: 'na', value: null },
    { id: 'pass', state: 'na', value: null },
    { id: 'login', state: 'manual', value: null, reset_at: midnight },
    { id: 'gem-mine', state: 'manual', value: null, reset_at: midnight },
    { id: 'clan', state: 'manual', value: null, reset_at: midnight },
  ];
}

const LINES = [
  { id: 'clan-boss', kind: 'clan-boss', difficulty: 'brutal', on: true, mode: 'replay', stage: 0, max_battles: 0, max_defeats: 0, down_after: 0, up_after: 0, reserve: 0, gems: 0 },
  { id: 'arena-classic', kind: 'arena-classic', on: true, mode: 'replay', stage: 0, max_battles: 10, max_defeats: 3, down_after: 0, up_after: 0, reserve: 0, gems: 0 },
  { id: 'arena-tag', kind: 'arena-tag', on: false, mode: 'replay', stage: 0, max_battles: 5, max_defeats: 2, down_after: 0, up_after: 0, reserve: 0, gems: 0 },
  { id: 'dungeon-dragon', kind: 'dungeon', target: 'dragon', difficulty: 'normal', on: true, mode: 'next', stage: 14, max_battles: 8, max_defeats: 3, down_after: 2, up_after: 3, reserve: 200, gems: 0 },
];

const TODAY_TASKS = {
  mail: taskDay({ runs: 1, count: 3, verified: 1, last_t: 1 }),
  'arena-classic': taskDay({ runs: 1, count: 4, verified: 1, battles: 4, wins: 3, losses: 1, last_t: 1 }),
};

function view(now, running) {
  const on = { mail: true, quests: true, playtime: true, 'arena-classic': true, 'arena-tag': false };
  const work = { mail: 4, quests: 4, playtime: 0, 'arena-classic': 10, 'arena-tag': 5 };
  const tasks = DEMO_TASKS.map((t) => ({ ...t, on: !!on[t.id], opts: {}, today: TODAY_TASKS[t.id] || taskDay(), work: t.id in work ? work[t.id] : null }));
  const plan = [
    { id: 'collect', kind: 'collect', state: 'ready', value: 8, tasks: ['mail', 'quests', 'playtime'] },
    { id: 'clan-boss', kind: 'clan-boss', on: true, state: 'ready', info: 2, have: 2, reserve: 0, battles: 0, max: 0, wins: 0, losses: 0, stage: 0, why: null, live_check: true },
    { id: 'arena-classic', kind: 'arena-classic', on: true, state: 'ready', info: 10, have: 10, reserve: 0, battles: 4, max: 10, wins: 3, losses: 1, stage: 0, why: null, live_check: false },
    { id: 'arena-tag', kind: 'arena-tag', on: false, state: 'off', info: 5, have: 5, reserve: 0, battles: 0, max: 5, wins: 0, losses: 0, stage: 0, why: null, live_check: false },
    { id: 'dungeon-dragon', kind: 'dungeon', on: true, state: 'waiting', info: 1243, have: 1243, reserve: 200, battles: 0, max: 8, wins: 0, losses: 0, stage: 14, why: null, live_check: true },
  ];
  const windows = [
    { id: 'before-reset', anchor: 'day', offset_min: -90, span_min: 75, on: true },
    { id: 'after-reset', anchor: 'day', offset_min: 30, span_min: 120, on: false },
    { id: 'after-cb', anchor: 'clan_boss', offset_min: 15, span_min: 120, on: true },
    { id: 'before-cb', anchor: 'clan_boss', offset_min: -120, span_min: 90, on: false },
  ];
  const midnight = now - (now % DAY) + DAY;
  const cb = now - (now % DAY) + 10 * H + (now % DAY >= 10 * H ? DAY : 0);
  const anchorOf = (w) => (w.anchor === 'day' ? midnight : cb);
  return {
    kinds: DEMO_KINDS,
    lines: LINES.map((l) => ({ ...l })),
    plan,
    stats_today: null,
    limits: { lines: 15, battles: 500, defeats: 10, step: 10, reserve: 100000, gems: 500 },
    account: { ak: AK, level: 74 },
    ak: AK,
    memory: true,
    checklist: checklist(now),
    tasks,
    skip_list: [],
    today: { key: new Date(now).toISOString().slice(0, 10), runs: 2, ms: 11 * MIN, battles: 4, tasks: {}, lines: {} },
    settings: { schedule: { enabled: true, idle_min: 10, idle_any: false, idle_gap_min: 180, windows, resume: true }, run_max_min: 20, day_max_min: 90 },
    windows: windows.map((w) => {
      let open = anchorOf(w) + w.offset_min * MIN;
      if (open < now) open += DAY;
      return { ...w, next_open: open, open: false };
    }),
    paused: false,
    running,
    confirmed: false,
    game: { running: true, foreground: true, ratio_ok: true, client: { w: 1680, h: 1050 } },
    foreign: null,
    now,
  };
}

// Today's two runs in the day log: the collect trip and the arena.
function log(now) {
  const t1 = now - 3 * H;
  const t2 = now - 50 * MIN;
  return [
    { kind: 'task', t: t1, id: 'mail', state: 'done', count: 3, battles: 0, ms: 48000, dry: false },
    { kind: 'task', t: t1, id: 'quests', state: 'skipped', count: 0, battles: 0, ms: 5000, note: 'нечего забирать', dry: false },
    { kind: 'task', t: t1, id: 'playtime', state: 'done', count: 2, battles: 0, ms: 31000, dry: false },
    { kind: 'run', t: t1, ms: 84000, ok: true, trigger: 'window:before-reset', dry: false },
    { kind: 'task', t: t2, id: 'arena-classic', state: 'done', count: 4, battles: 4, wins: 3, losses: 1, ms: 540000, dry: false },
    { kind: 'run', t: t2, ms: 560000, ok: true, trigger: 'button', dry: false },
  ];
}

function stats(now, days) {
  const list = [];
  for (let i = days - 1; i >= 0; i--) {
    const w = (i % 3) + 2;
    list.push({
      key: new Date(now - i * DAY).toISOString().slice(0, 10),
      runs: 2,
      ms: (8 + w) * MIN,
      taps: 60 + w * 10,
      lines: {
        'arena-classic': { runs: 1, battles: w + 2, wins: w + 1, losses: 1, ms: (w + 4) * MIN, spent: w + 2, gems: 0 },
        'clan-boss': { runs: 1, battles: 2, wins: 2, losses: 0, ms: 6 * MIN, spent: 2, gems: 0 },
      },
      tasks: { mail: { runs: 1, count: w, verified: 1 }, playtime: { runs: 1, count: 2, verified: 1 } },
      res: { arena_tokens: [w + 2, 0], cb_keys: [2, 0], silver: [0, 120000 * w] },
    });
  }
  return { days, kept_days: 14, list };
}

// The progress of a made-up run, each step a "routine" event.
const STEPS = [
  { task: 'mail', kind: 'task', text: 'Почта: открываю' },
  { task: 'mail', kind: 'result', text: 'Почта: забрано 4', state: 'done' },
  { task: 'quests', kind: 'task', text: 'Задания: открываю' },
  { task: 'quests', kind: 'result', text: 'Задания: забрано 4', state: 'done' },
  { task: 'arena-classic', kind: 'progress', text: 'Арена: бой 3 из 10', battles: 2, wins: 2, losses: 0 },
];

export function routineDemo({ run = false, emit = () => {} } = {}) {
  let running = !!run;
  let confirmed = false;
  let paused = false;
  let timers = [];
  let begun = false;
  const later = (ms, fn) => timers.push(setTimeout(fn, ms));
  const clear = () => {
    for (const id of timers) clearTimeout(id);
    timers = [];
  };
  const step = (s, dry) => emit('routine', { battles: null, wins: null, losses: null, state: null, ...s, text: (dry ? '[проверка] ' : '') + s.text });

  function play(dry, only) {
    running = true;
    const steps = STEPS.filter((s) => !only || only.includes(s.task));
    steps.forEach((s, i) => later(700 * (i + 1), () => step(s, dry)));
    later(700 * (steps.length + 2), () => {
      running = false;
      const ids = [...new Set(steps.map((s) => s.task))];
      emit('routine-done', {
        ok: true,
        dry,
        trigger: 'button',
        error: null,
        tasks: ids.map((id) => ({ id, kind: null, state: dry ? 'dry' : 'done', count: 4, battles: id === 'arena-classic' ? 2 : 0, wins: 2, losses: 0, gems: 0 })),
      });
    });
  }

  const answers = {
    routine_get: () => ({ ...view(Date.now(), running), confirmed }),
    routine_checklist: () => checklist(Date.now()),
    routine_log: () => log(Date.now()),
    routine_stats: (a) => stats(Date.now(), [1, 7, 14].includes(a && a.days) ? a.days : 7),
    routine_set: () => null,
    routine_confirm: () => {
      confirmed = true;
      return null;
    },
    routine_run: (a) => {
      if (running) throw 'рутина уже выполняется';
      play(!!(a && a.dry), a && Array.isArray(a.only) ? a.only : null);
      return null;
    },
    routine_pause: (a) => {
      paused = !!(a && a.paused);
      return paused;
    },
    routine_stop: () => {
      if (!running) return null;
      clear();
      running = false;
      later(300, () => emit('routine-done', { ok: false, dry: false, trigger: 'button', error: 'остановлено игроком', tasks: [] }));
      return null;
    },
    routine_off: () => {
      emit('routine', { task: null, kind: 'off', text: 'расписание выключено' });
      return answers.routine_stop();
    },
    programs_list: () => [],
    game_fit: (a) => ({ ok: true, w: a.w, h: a.h, error: null }),
  };

  return {
    call(cmd, args) {
      const f = answers[cmd];
      if (!f) return Promise.reject('demo');
      return Promise.resolve().then(() => structuredClone(f(args || {})));
    },
    started() {
      if (!run || begun) return;
      begun = true;
      STEPS.slice(0, 4).forEach((s, i) => later(200 * (i + 1), () => step(s, false)));
    },
  };
}

// The overlay's demo: the page opened without the program (a plain browser)
// shows sample data over a game-like picture. "#demo=<mode>" picks what is
// shown, "&en" English, "&oscale=1.3" a scale, "&theme=quorvane" the theme.
// "#demo=routine" opens the routine tab over made-up routine data ("&run":
// with a run going).
// Nothing here runs inside the program.

import { ov, sset, openPanel, chooseTab, $ } from './frame.js';
import { paintCounters, paintBox } from './panel.js';
import { mercyState, mercy } from './mercy.js';
import { meter } from './meter.js';
import * as C from './calc.js';
import { routineEvent, loadRoutineNow } from './routine.js';
import { routineDemo } from '../routine/demo.js';

export function demoParams(hash) {
  const parts = String(hash || '')
    .replace(/^#/, '')
    .split('&')
    .filter(Boolean);
  const out = { mode: 'panel', lang: 'ru', oscale: null, theme: null, run: false, after: () => {} };
  for (const p of parts) {
    const [k, v] = p.split('=');
    if (k === 'demo' && v) out.mode = v;
    else if (k === 'en') out.lang = 'en';
    else if ((k === 'oscale' || k === 'scale') && C.OSCALES.includes(v)) out.oscale = v;
    else if (k === 'theme') out.theme = v;
    else if (k === 'run') out.run = true;
  }
  return out;
}

const H = 3600000;

function counters(now, extra = 0) {
  return {
    read_at: Math.floor(now / 1000),
    resources: {
      energy: 1243,
      silver: 48250000,
      gems: 3120,
      cb_keys: 2,
      arena_tokens: 10,
      tag_tokens: 5,
      live_tokens: 3,
      hydra_keys: 1,
      chimera_keys: 0,
      auto_battle_tickets: 42,
    },
    mail: { with_prize: 4, expiring_24h: 1 },
    quests: { periodic: { daily: { claimable: 3 }, weekly: { claimable: 1 }, monthly: { claimable: 0 } } },
    playtime: { ready: 0, next_in_s: 1260, chests: 6, taken: 4 },
    shards: { mystery: 46, ancient: 83 - extra, void: 12, sacred: 7, primal: 2, rainbow: 0 },
    summoned: {
      mystery: { 1: 512, 2: 301, 3: 96 },
      ancient: { 3: 2411 + (extra ? 9 : 0), 4: 201 + (extra ? 1 : 0), 5: 14 },
      void: { 3: 310, 4: 29, 5: 2 },
      sacred: { 4: 120, 5: 11 },
      primal: { 3: 60, 4: 12, 5: 3, 6: 1 },
    },
  };
}

function tracks(now) {
  return {
    'ancient-l': { n0: 162, tot0: 2626, hit0: 14, seen: 2626, approx: false, span: 0, bp: 0, t: now - 30 * H },
    'ancient-e': { n0: 4, tot0: 2626, hit0: 201, seen: 2626, approx: false, span: 0, bp: 0, t: now - 30 * H },
    'void-l': { n0: 205, tot0: 341, hit0: 2, seen: 341, approx: false, span: 0, bp: 0, t: now - 50 * H },
    'sacred-l': { n0: 9, tot0: 131, hit0: 11, seen: 131, approx: false, span: 0, bp: 0, t: now - 80 * H },
    'primal-l': { n0: 61, tot0: 76, hit0: 3, seen: 76, approx: false, span: 0, bp: 0, t: now - 90 * H },
  };
}

function log(now) {
  const day = new Date(now);
  const at = (dh, h, m) => new Date(day.getFullYear(), day.getMonth(), day.getDate() - dh, h, m).getTime();
  const today = Math.min(now - 60000, at(0, Math.max(0, day.getHours() - 1), 12));
  return [
    { t: at(1, 19, 40), shard: 'ancient', pulls: 10, got: { 3: 9, 4: 1 } },
    { t: at(1, 19, 42), shard: 'void', pulls: 1, got: { 4: 1 } },
    { t: at(1, 21, 5), shard: 'sacred', pulls: 2, got: { 4: 1, 5: 1 } },
    { t: today - 20 * 60000, shard: 'mystery', pulls: 10, got: { 1: 6, 2: 3, 3: 1 } },
    { t: today, shard: 'ancient', pulls: 10, got: { 3: 8, 4: 2 } },
  ];
}

const HEROES = [
  ['Кадра Огненная', 'Kadra the Flame', 1, 1, 30],
  ['Страж Врат', 'Gate Warden', 2, 2, 25],
  ['Лесная Дева', 'Forest Maiden', 3, 3, 20],
  ['Северный Ярл', 'Northern Jarl', 4, 4, 15],
  ['Сестра Милосердия', 'Sister of Mercy', 5, 5, 10],
];

// A five-hero clan boss fight of 37 turns.
export function sampleBattle(lang, finished, turns = 37) {
  const share = HEROES.map((h) => h[4]);
  const total = 38_400_000 * (turns / 37);
  const heroes = HEROES.map(([ru, en, id, slot, pct], i) => {
    const dealt = Math.round((total * pct) / 100);
    return {
      side: 'player',
      id,
      type: 1000 + id * 10,
      slot,
      name: lang === 'en' ? en : ru,
      dealt,
      heal: i === 4 ? 2_150_000 : i === 2 ? 640_000 : 0,
      shield: i === 1 ? 1_320_000 : 0,
      taken: 420_000 + i * 180_000,
      hits: 40 + i * 6,
      max_hit: Math.round(dealt / 9),
      hp: 30000 - i * 2500,
      hp_max: 42000,
      summoned: false,
      dead: i === 3 && finished,
      skills: [
        { id: (1000 + id * 10) + 1, slot: 'A1', dealt: Math.round(dealt * 0.35), hits: 20, cd: 0, ready: true },
        { id: (1000 + id * 10) + 2, slot: 'A2', dealt: Math.round(dealt * 0.4), hits: 10, cd: 2 },
        { id: (1000 + id * 10) + 3, slot: 'A3', dealt: Math.round(dealt * 0.2), hits: 6, cd: 0, ready: true },
        { id: 900 + i, dealt: Math.round(dealt * 0.05), hits: 4 },
      ],
    };
  });
  heroes.push({ side: 'enemy', id: 99, type: 9990, name: 'Demon Lord', dealt: 4_000_000, taken: total });
  const timeline = [];
  for (let n = 1; n <= turns; n++) {
    const by = {};
    HEROES.forEach(([, , id], i) => {
      by[String(id)] = Math.round(((total * share[i]) / 100) * (n / turns) ** (1 + i * 0.1));
    });
    timeline.push({ round: 1, turn: n, by_hero: by, ally_dealt: Object.values(by).reduce((a, b) => a + b, 0) });
  }
  return {
    kind: 'clan_boss',
    stage: 5,
    round: 1,
    turn: turns,
    player_turns: turns,
    total_dealt: total,
    finished,
    result: finished ? 'win' : undefined,
    finish_cause: finished ? 'turn_limit' : undefined,
    elapsed_s: turns * 9,
    battle_key: 'demo:clan_boss:5',
    timeline,
    heroes,
  };
}

export function startDemo(d) {
  const now = Date.now();
  const mode = d.mode;
  document.body.classList.add('demo');
  $('backdrop').hidden = false;
  for (const f of ['summon-all', 'summon-min', 'summon-fold']) sset(f, mode === f);
  ov.widgets = { ...C.WIDGET_DEFAULTS };
  const routine = mode === 'routine' ? routineDemo({ run: d.run, emit: routineEvent }) : null;
  if (routine) ov.widgets.arena = true;
  const keep = mode === 'keep' ? { pity: { v: 1, tracks: tracks(now) }, 'summon-log': log(now) } : null;
  ov.demoAnswer = (cmd, args) => {
    if (routine && (cmd.startsWith('routine_') || cmd === 'programs_list')) return routine.call(cmd, args);
    if (cmd === 'box_summary' || cmd === 'read_box') return null;
    if (cmd === 'counters') return counters(Date.now(), 1);
    if (cmd === 'keep_get' && keep) return keep[String(args.key).split(':')[0]] ?? null;
    return null;
  };
  d.after = () => {
    if (mode !== 'keep') {
      mercyState.record = { v: 1, tracks: tracks(now) };
      mercyState.log = log(now);
    }
    // One ×10 ancient summon between two counters documents (the routine's
    // demonstration without it, and without its toast).
    if (!routine) paintCounters(counters(now - 8000, 0));
    paintCounters(counters(now, 1));
    paintBox(null);
    const battle = { battle: [false], timeline: [false], summary: [true], slim: [false], closed: [false], panel: [false], cues: [false] }[mode];
    if (battle) {
      meter.update(sampleBattle(d.lang, battle[0]));
      if (mode === 'timeline') {
        meter.state.chart = true;
        meter.paint();
      }
      if (mode === 'slim') {
        meter.state.slim = true;
        meter.paint();
      }
      if (mode === 'closed') $('m-x').click();
    }
    if (mode === 'panel' || mode === 'pity' || mode === 'luck' || mode === 'keep') {
      openPanel(true);
      if (mode !== 'panel') chooseTab('shards');
    }
    if (routine) {
      openPanel(true);
      chooseTab('routine');
      loadRoutineNow().then(() => routine.started());
    }
    mercy.paintAll();
  };
}

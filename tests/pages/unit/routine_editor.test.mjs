import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  clean,
  roundClamp,
  newLine,
  maxStage,
  modesOf,
  lineChips,
  lineState,
  lineText,
  whyText,
  schedulePatch,
  resNameKey,
  lineName,
  utcHourToday,
} from '../../../ui/routine/editor-core.js';
import { EDITOR_TEXTS } from '../../../ui/routine/editor-texts.js';
import { makeTexts } from '../../../ui/i18n.js';
import { span } from '../../../ui/routine/common.js';

const texts = makeTexts(EDITOR_TEXTS);
const tr = (lang) => (k, v) => texts.lookup(lang, k, v);

// The catalog's kinds as routine_get sends them, cut to what the editor reads.
const KINDS = [
  { id: 'clan-boss', title: 'Клан-босс', title_en: 'Clan Boss', pick: 'difficulty', live_check: true, resource: 'cb_keys', max_defeats: 0, modes: [], targets: [],
    difficulties: ['easy', 'normal', 'hard', 'brutal', 'nightmare', 'ultra'].map((id) => ({ id, title: id, title_en: id })) },
  { id: 'arena-classic', title: 'Классическая арена', title_en: 'Classic Arena', task: 'arena-classic', resource: 'arena_tokens', gems: true, max_defeats: 0, modes: [], targets: [], difficulties: [] },
  { id: 'dungeon', title: 'Подземелье', title_en: 'Dungeon', pick: 'stage', down_up: true, resource: 'energy', max_defeats: 5, modes: ['replay', 'next'],
    targets: [{ id: 'dragon', title: 'Логово дракона', title_en: "Dragon's Lair", stages: 25, hard_stages: 10 }, { id: 'minotaur', title: 'Лабиринт Минотавра', title_en: "Minotaur's Labyrinth", stages: 15 }],
    difficulties: [{ id: 'normal', title: 'Обычный', title_en: 'Normal' }, { id: 'hard', title: 'Трудный', title_en: 'Hard' }] },
  { id: 'doom-tower', title: 'Роковая башня', title_en: 'Doom Tower', pick: 'stage', max_defeats: 3, modes: [],
    targets: [{ id: 'floors', title: 'Этажи', stages: 120, resource: 'doom_gold_keys', modes: ['next', 'replay'] }, { id: 'boss', title: 'Босс', stages: 120, step: 10, resource: 'doom_silver_keys', modes: ['replay'] }],
    difficulties: [{ id: 'normal', title: 'Обычный' }] },
  { id: 'faction-wars', title: 'Войны фракций', pick: 'stage', modes: ['replay', 'next'], targets: [{ id: 'orcs', title: 'Крипта Орков', stages: 21, resource: 'fw_keys_orcs' }], difficulties: [] },
];
const DATA = { kinds: KINDS };

test('numbers are rounded (halves up), defaulted and kept within their range', () => {
  const idle = { min: 3, max: 120, def: 10 };
  const cases = [['2', 3], ['500', 120], ['abc', 10], ['', 10], ['7.6', 8], ['7.5', 8], ['7.49', 7], [' 44 ', 44], ['1e1', 10], ['-0.5', 3]];
  for (const [typed, sent] of cases) assert.equal(roundClamp(typed, idle), sent, typed);
  assert.equal(roundClamp('0', { min: 5, max: 120, def: 20 }), 5);
  assert.equal(roundClamp('-2.5', { min: -10, max: 10, def: 0 }), -2);
});

test('clean keeps the stored members only, without undefined and null', () => {
  assert.deepEqual(clean({ id: 'a', kind: 'k', start_h: null, target: undefined, plan: { x: 1 }, stage: 0, on: false, extra: 'x' }), { id: 'a', kind: 'k', on: false, stage: 0 });
  assert.deepEqual(Object.keys(clean({ start_h: 3, id: 'x', gems: 0 })), ['id', 'gems', 'start_h']);
});

test('new lines take their kind defaults', () => {
  assert.deepEqual(newLine(DATA, 'clan-boss'), { kind: 'clan-boss', on: false, max_battles: 0, max_defeats: 0, down_after: 0, up_after: 0, reserve: 0, gems: 0, difficulty: 'brutal', mode: 'replay', stage: 0 });
  assert.deepEqual(newLine(DATA, 'dungeon'), { kind: 'dungeon', on: false, max_battles: 10, max_defeats: 5, down_after: 0, up_after: 0, reserve: 0, gems: 0, target: 'dragon', difficulty: 'normal', mode: 'replay', stage: 10 });
  const floors = newLine(DATA, 'doom-tower');
  assert.equal(floors.target, 'floors');
  assert.equal(floors.mode, 'next');
  assert.equal(newLine({ kinds: [{ id: 'cb2', difficulties: [{ id: 'a' }, { id: 'b' }] }, { id: 'clan-boss', difficulties: [{ id: 'a' }, { id: 'b' }] }] }, 'clan-boss').difficulty, 'b');
  assert.equal(newLine({ kinds: [{ id: 'x' }] }, 'x').max_defeats, 3);
  assert.equal(newLine(DATA, 'nope'), null);
});

test('stage bounds and modes follow the target', () => {
  const dungeon = KINDS[2];
  assert.equal(maxStage(dungeon, { target: 'dragon', difficulty: 'hard' }), 10);
  assert.equal(maxStage(dungeon, { target: 'dragon', difficulty: 'normal' }), 25);
  assert.equal(maxStage(dungeon, { target: 'minotaur', difficulty: 'hard' }), 15);
  assert.equal(maxStage(dungeon, { target: 'gone' }), 0);
  assert.deepEqual(modesOf(KINDS[3], { target: 'boss' }), ['replay']);
  assert.deepEqual(modesOf(KINDS[0], {}), ['replay']);
  assert.deepEqual(modesOf(dungeon, { target: 'dragon' }), ['replay', 'next']);
  assert.equal(resNameKey('fw_keys_orcs'), 'res.fw');
  assert.equal(resNameKey('energy'), 'res.energy');
  assert.equal(lineName(DATA, { kind: 'dungeon', target: 'dragon' }, 'en'), "Dragon's Lair");
  assert.equal(lineName(DATA, { kind: 'gone<b>' }, 'en'), 'gone<b>');
});

test('chips, states and the stop reasons on the English page', () => {
  const t = tr('ru');
  const hm = (ms) => new Date(ms).toISOString().slice(11, 16);
  const line = { kind: 'dungeon', mode: 'next', max_defeats: 3, down_after: 2, up_after: 1, reserve: 100, start_h: 6, gems: 5 };
  assert.deepEqual(lineChips(DATA, line, t, hm).map((c) => c.text), ['дальше ↑', 'стоп 3 пор.', '↓2', '↑1', 'запас 100', 'с 06:00', 'самоцв. 5']);
  assert.deepEqual(lineChips(DATA, { kind: 'clan-boss', mode: 'next' }, t, hm), []);
  assert.equal(utcHourToday(6, Date.UTC(2024, 4, 2, 23, 59)), Date.UTC(2024, 4, 2, 6));

  const en = tr('en');
  const data = { kinds: KINDS, plan: { a: { state: 'done', why: 'поражений подряд: 3' }, b: { state: 'empty' }, c: { state: 'waiting', info: Date.UTC(2024, 4, 2, 6) } } };
  const ctx = { running: false, runTask: null, lang: 'en', t: en, hm };
  assert.deepEqual(lineState(data, { id: 'a', kind: 'dungeon' }, ctx), { state: 'done', text: 'done for today: 3 defeats in a row' });
  assert.deepEqual(lineState(data, { id: 'b', kind: 'faction-wars', target: 'orcs' }, ctx), { state: 'empty', text: 'no crypt keys' });
  assert.deepEqual(lineState(data, { id: 'c', kind: 'dungeon' }, ctx), { state: 'waiting', text: 'waits for 06:00' });
  assert.deepEqual(lineState(data, { id: 'd', kind: 'dungeon', on: true }, ctx), { state: 'na', text: 'no data' });
  assert.deepEqual(lineState(data, { id: 'd', kind: 'dungeon', on: false }, ctx), { state: 'off', text: 'off' });
  assert.deepEqual(lineState(data, { id: 'a', kind: 'dungeon' }, { ...ctx, running: true, runTask: 'a' }), { state: 'running', text: 'running' });
  const reasons = [
    ['поражений подряд: 3 на этапе', '3 defeats in a row на этапе'],
    ['поражений: 4', '4 defeats'],
    ['сыграно боёв: 10', '10 battles played'],
    ['другой этап по памяти (7)', 'another stage in memory (7)'],
    ['два сбоя подряд', 'two failures in a row'],
    ['нет энергии', 'нет энергии'],
  ];
  for (const [ru, want] of reasons) {
    assert.equal(whyText(ru, 'en'), want);
    assert.equal(whyText(ru, 'ru'), ru);
  }
});

test('log lines', () => {
  const t = tr('ru');
  const opts = { t, span: (ms) => span(ms, 'ru'), taskTitle: (id) => (id === 'mail' ? 'Почта' : id) };
  assert.equal(lineText({ kind: 'run', ok: true, trigger: 'window:before-reset@2024-05-02', ms: 125000 }, opts), '✓ окно расписания · 2 мин');
  assert.equal(lineText({ kind: 'run', ok: false, trigger: 'button', error: 'окно игры пропало' }, opts), '✕ Запустить всё — окно игры пропало');
  assert.equal(lineText({ kind: 'run', ok: true, trigger: 'idle', ms: 0 }, opts), '✓ вы отошли · 0 с');
  assert.equal(lineText({ kind: 'task', id: 'mail', state: 'done', count: 3, note: 'x' }, opts), '  Почта: готово · забрано 3');
  assert.equal(lineText({ kind: 'task', id: 'd', state: 'failed', battles: 4, wins: 1, note: 'сбой' }, opts), '  d: сбой · боёв 4: 1 побед, 0 поражений — сбой');
  assert.equal(span(3 * 86400000 + 2 * 3600000, 'en'), '3d 2h');
  assert.equal(span(3600000 + 5 * 60000, 'ru'), '1 ч 5 мин');
});

test('a schedule patch is the whole schedule with the page windows and the change on top', () => {
  const data = {
    settings: { schedule: { enabled: false, idle_min: 12, idle_any: true, idle_gap_min: 200, resume: false, windows: [{ id: 'old' }] } },
    windows: [{ id: 'before-reset', anchor: 'day', offset_min: -90, span_min: 75, on: true, next_open: 1, open: false }],
  };
  assert.deepEqual(schedulePatch(data, { idle_min: 3 }), {
    settings: { schedule: { enabled: false, idle_min: 3, idle_any: true, idle_gap_min: 200, resume: false, windows: [{ id: 'before-reset', anchor: 'day', offset_min: -90, span_min: 75, on: true }] } },
  });
  assert.deepEqual(schedulePatch({}, {}), { settings: { schedule: { windows: [] } } });
});

test('both editor tables hold the same keys with the same placeholders', () => {
  const ph = (s) => [...s.matchAll(/\{([a-z_]+)\}/gi)].map((m) => m[1]).sort();
  assert.deepEqual(Object.keys(EDITOR_TEXTS.en), Object.keys(EDITOR_TEXTS.ru));
  for (const k of Object.keys(EDITOR_TEXTS.ru)) assert.deepEqual(ph(EDITOR_TEXTS.en[k]), ph(EDITOR_TEXTS.ru[k]), k);
});

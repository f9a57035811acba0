import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as C from '../../../ui/content/content-core.js';

const ru = { d: 'д', h: 'ч', m: 'мин', unit_b: 'млрд', unit_m: 'млн', unit_k: 'тыс.' };
const en = { d: 'd', h: 'h', m: 'min', unit_b: 'B', unit_m: 'M', unit_k: 'K' };

test('days: adding, the last days and hits in them', () => {
  assert.equal(C.addDays('2026-03-01', -1), '2026-02-28');
  assert.equal(C.addDays('2024-03-01', -1), '2024-02-29');
  const days = [
    { date: '2026-11-01', hits: { hydra: 100 } },
    { date: '2026-11-23', hits: { hydra: 10 } },
    { date: '2026-11-24', hits: { hydra: 5 } },
    { date: '2026-11-30', hits: { hydra: 1 } },
  ];
  assert.equal(C.hitsIn(days, 'hydra', '2026-11-30', 7), 6);
  assert.equal(C.hitsIn(days, 'hydra', '2026-11-30', 30), 116);
  assert.deepEqual(C.lastDays(days, '2026-11-30', 7).map((d) => d.date), ['2026-11-24', '2026-11-30']);
});

test('history kept for the view account only', () => {
  const a = { ok: true, ak: 'A', days: [] };
  const b = { ok: true, ak: 'B', days: [] };
  const cases = [
    ['A answer while B shown: dropped, and A kept history too', a, a, 'A', 'B', null],
    ['B keeps its own on a stray answer', b, a, 'A', 'B', b],
    ['B keeps its own on a failure', b, null, 'B', 'B', b],
    ['answer differing from the one asked for', b, { ok: true, ak: 'B' }, 'C', 'B', b],
    ['a good answer replaces', null, b, 'B', 'B', b],
  ];
  for (const [name, prev, resp, asked, viewAk, want] of cases) assert.equal(C.historyFor(prev, resp, asked, viewAk), want, name);
});

test('reminders are delivered once per reset window, full stocks once a day', () => {
  const set = new Set();
  const cb = { id: 'cb', note: 'unspent', reset_at: 1000 };
  assert.equal(C.deliver(set, 'A', [cb], '2026-12-14'), true);
  assert.equal(C.deliver(set, 'A', [cb], '2026-12-14'), false);
  assert.equal(C.deliver(set, 'B', [cb], '2026-12-14'), true);
  assert.equal(C.deliver(set, 'A', [{ ...cb, reset_at: 2000 }], '2026-12-14'), true);
  const arena = { id: 'arena', note: 'full', reset_at: null };
  assert.equal(C.deliver(set, 'A', [arena], '2026-12-14'), true);
  assert.equal(C.deliver(set, 'A', [arena], '2026-12-14'), false); // spent and full again the same day
  assert.equal(C.deliver(set, 'A', [arena], '2026-12-15'), true);
});

test('boss rows by difficulty, strongest first, and the Clan Boss line', () => {
  const row = (difficulty, best, last, last_at, cycle, hits, affinity = null) => ({ kind: 'clan_boss', difficulty, best, last, last_at, cycle, hits, affinity, boss: { ru: 'Б', en: 'B' } });
  const rows = C.bossRows(
    [
      row('nightmare', 50, 40, 10, 0, 2, 'void'),
      row('ultra', 30, 20, 5, 0, 1, 'magic'),
      row('nightmare', 70, 60, 20, 65, 3, 'force'),
      row(null, 9, 9, 1, 0, 1),
      row('legend', 9, 9, 1, 0, 1),
      { ...row('ultra', 1, 1, 1, 0, 1), kind: 'hydra' },
    ],
    'clan_boss',
  );
  assert.deepEqual(rows.map((r) => r.difficulty), ['ultra', 'nightmare', null, 'legend']);
  const nm = rows[1];
  assert.equal(nm.best, 70);
  assert.equal(nm.last, 60);
  assert.equal(nm.hits, 5);
  assert.equal(nm.aff.best, 'force');
  // Damage this cycle wins over a stronger old record.
  assert.equal(C.strongest(rows), nm);
  assert.deepEqual(C.cbLine(nm), { n: 5, value: 65, affinity: 'force', thisCycle: true });
  assert.deepEqual(C.cbLine(rows[0]), { n: 6, value: 30, affinity: 'magic', thisCycle: false });
  assert.equal(C.cbLine(rows[3]).n, null);
  assert.equal(C.strongest(C.bossRows([row('hard', 5, 5, 1, 0, 1), row('brutal', 0, 0, 1, 0, 1)], 'clan_boss')).difficulty, 'hard');
  assert.equal(C.needsDetail(rows), true);
});

test('times and big numbers in both languages', () => {
  const tr = (l) => (k) => l[k];
  const cases = [
    [30000, '1 мин'],
    [9000000, '2 ч 30 мин'],
    [36000000, '10 ч'],
    [180000000, '2 д 2 ч'],
    [-5000, '1 мин'],
  ];
  for (const [ms, want] of cases) assert.equal(C.left(ms, tr(ru)), want);
  assert.equal(C.big(79200000, 'ru', tr(ru)), '79,2 млн');
  assert.equal(C.big(79200000, 'en', tr(en)), '79.2 M');
  assert.equal(C.big(12345, 'ru', tr(ru)), '12 тыс.');
  assert.equal(C.big(9999, 'ru', tr(ru)), '9 999');
  assert.equal(C.valueText({ value: 2, cap: 3 }), '2/3');
  assert.equal(C.valueText({ value: 2, cap: null }), '2');
});

test('key rows by group and the sparkline', () => {
  const keys = [
    { id: 'cb', value: 0, reset_at: 1 },
    { id: 'iron_twins', value: 2, reset_at: 1 },
    { id: 'arena', value: 10, reset_at: null, remind: true },
    { id: 'doom_gold', value: 0, reset_at: null },
    { id: 'live', value: 3, reset_at: null },
  ];
  assert.deepEqual(C.keyRows(keys).map((r) => r.id), ['arena', 'cb', 'iron_twins', 'live']);
  assert.equal(C.sparkPoints([5]), null);
  assert.equal(C.sparkPoints([3, 3]), '0,10 72,10');
  assert.equal(C.sparkPoints([0, 10]), '0,18 72,2');
});

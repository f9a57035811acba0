import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as C from '../../../ui/overlay/calc.js';
import { OVERLAY_TEXTS } from '../../../ui/overlay/texts.js';
import { QHPityCore as P } from '../../../ui/pity-core.js';

const tx = (key, vals, n) => {
  const v = OVERLAY_TEXTS.ru[key];
  if (key === 'periods') return v;
  return C.fill(Array.isArray(v) ? C.plural('ru', n, v) : v, vals);
};

test('numbers, per cents, clocks and plural forms', () => {
  const nb = (s) => s.replace(/\s/g, ' ');
  const cases = [
    [null, '—', '—'],
    ['', '—', '—'],
    ['x', '—', '—'],
    [9999, '9 999', '9,999'],
    [12345, '12,3K', '12.3K'],
    [123456, '123K', '123K'],
    [1234567, '1,23M', '1.23M'],
    [12345678, '12,3M', '12.3M'],
    [123456789, '123M', '123M'],
    [1234567890, '1,23B', '1.23B'],
  ];
  for (const [n, ru, en] of cases) {
    assert.equal(nb(C.fmt('ru', n)), ru, `ru ${n}`);
    assert.equal(C.fmt('en', n), en, `en ${n}`);
  }
  assert.deepEqual(
    [0.995, 0.5, 0.1, 0.055, 0.005].map((x) => C.pct('ru', x)),
    ['100%', '50%', '10%', '5,5%', '0,5%'],
  );
  assert.deepEqual([0, 59.4, 1260, 3725].map(C.clock), ['0:00', '0:59', '21:00', '1:02:05']);
  const forms = ['ход', 'хода', 'ходов'];
  assert.deepEqual(
    [1, 2, 5, 11, 12, 21, 22, 111, 0].map((n) => C.plural('ru', n, forms)),
    ['ход', 'хода', 'ходов', 'ходов', 'ходов', 'ход', 'хода', 'ходов', 'ходов'],
  );
  assert.deepEqual([1, 2].map((n) => C.plural('en', n, ['turn', 'turns'])), ['turn', 'turns']);
  assert.equal(C.fill('{a} and {b}', { a: 1 }), '1 and {b}', 'unknown names stay');
});

test('the click region box and the scale', () => {
  assert.deepEqual(C.hitRect({ left: 100, top: 50, width: 200, height: 80 }, 1.5, 1), { x: 144, y: 69, w: 312, h: 132, r: 9 });
  // A part keeps its own corners, grown by the margin, never past a circle.
  const box = { left: 100, top: 50, width: 52, height: 52 };
  for (const [radius, dpr, r] of [
    ['50%', 1, 32],
    ['50%', 1.5, 45],
    ['14px', 1, 20],
    ['14px', 2, 34],
    ['40px', 1, 32],
    ['0px', 1, 6],
    ['', 1, 6],
    [undefined, 1, 6],
  ]) {
    assert.deepEqual(C.partRect(box, dpr, radius), { x: 100 * dpr - 6, y: 50 * dpr - 6, w: 52 * dpr + 12, h: 52 * dpr + 12, r }, `${radius} at ${dpr}`);
  }
  assert.deepEqual(C.scaleFrom(null, '1.25'), { value: '1.3', store: true });
  assert.deepEqual(C.scaleFrom('1.15', '1.25'), { value: '1.15', store: false });
  assert.equal(C.stepScale('1.5', 1), null);
  assert.equal(C.stepScale('0.9', -1), null);
  assert.deepEqual(C.placeAt({ x: 2, y: -1, a: 'l' }, 1000, 500, 100, 50), { left: 896, top: 4 });
  assert.deepEqual(C.placeAt({ x: 0.985, y: 0.32, a: 'r' }, 1000, 500, 100, 50), { left: 885, top: 160 });
  assert.deepEqual(C.dropPos(700, 100, 200, 1000, 500), { x: 0.9, y: 0.2, a: 'r' });
  assert.deepEqual(C.dropPos(100, 100, 200, 1000, 500), { x: 0.1, y: 0.2, a: 'l' });
  assert.deepEqual(C.readWidgets({ pity: false, battle: null, content: false, bogus: true }), { ...C.WIDGET_DEFAULTS, pity: false, content: false });
  assert.deepEqual(['pity', 'zeverus', 'bogus', 'content'].map(C.readTab), ['shards', 'routine', 'overview', 'content']);
});

test('the ready list', () => {
  const now = 1_000_000;
  const cases = [
    ['mail none', { mail: { with_prize: 0 } }, { mail: ['0', 'done', ''] }, 0, 'всё собрано'],
    ['mail waiting', { mail: { with_prize: 4, expiring_24h: 1 } }, { mail: ['4', 'hot', 'истекают за сутки: 1'] }, 1, 'дел: 1'],
    ['quests', { quests: { periodic: { daily: { claimable: 3 }, weekly: { claimable: 1 } } } }, { quests: ['4', 'hot', 'день 3 · неделя 1'] }, 1, 'дел: 1'],
    ['keys only', { resources: { cb_keys: 2 } }, { cb: ['2 ключа', 'hot', 'ключи не потрачены'] }, 0, 'дел: 1'],
    ['mail part failed', { mail: { error: 'x' } }, {}, 0, 'всё собрано'],
    ['playtime ready', { playtime: { ready: 2, chests: 6, taken: 3 } }, { playtime: ['2', 'hot', 'сундуков 3 из 6'] }, 1, 'дел: 1'],
    ['playtime all taken', { playtime: { ready: 0, chests: 6, taken: 6 } }, { playtime: ['0', 'done', 'сундуков 6 из 6'] }, 0, 'всё собрано'],
  ];
  for (const [what, doc, rows, hot, note] of cases) {
    const r = C.readyRows(doc, C.playDue(doc, now), now, tx);
    for (const [k, [value, state, n]] of Object.entries(rows)) assert.deepEqual([r.rows[k].value, r.rows[k].state, r.rows[k].note], [value, state, n], `${what}: ${k}`);
    assert.equal(r.hot, hot, `${what}: hot`);
    assert.equal(r.note, note, `${what}: note`);
  }
  const doc = { playtime: { ready: 0, next_in_s: 1260 } };
  const due = C.playDue(doc, now);
  assert.equal(C.readyRows(doc, due, now, tx).rows.playtime.value, '21:00');
  assert.equal(C.readyRows(doc, due, now + 1000, tx).rows.playtime.value, '20:59');
  assert.deepEqual(C.readyRows(doc, due, due, tx).rows.playtime.state, 'hot');
  assert.equal(C.readyRows(null, null, now, tx).note, '');
});

test('luck: expected rates with mercy, signs and tones', () => {
  // Expected drops per pull sit between the base chance and one per guarantee.
  for (const r of P.RULES) {
    const rate = C.rateOf(r);
    assert.ok(rate > r.base / 100 && rate <= 1 / (r.after + 1) + r.base, r.key);
  }
  const cases = [
    [0.004, false, '±0%', 'even'],
    [0.015, false, '+2%', 'even'],
    [0.02, false, '+2%', 'good'],
    [-0.02, false, '\u22122%', 'bad'],
    [0.5, true, '+50%', 'low'],
  ];
  for (const [luck, low, text, tone] of cases) {
    assert.equal(C.luckText({ luck }), text);
    assert.equal(C.luckTone({ luck, low }), tone, String(luck));
  }
  assert.equal(C.luckTone(null), 'low');
  const l = C.luckOf(P.RULE['sacred-l'], { tot: 10, per: { 5: 1 } });
  assert.equal(l.low, true, 'fewer pulls than 3 / rate');
  assert.equal(C.luckOf(P.RULE['sacred-l'], { tot: 0, per: {} }), null);
});

test('keep merges of mercy records and summon logs', () => {
  const tr = (t, n0) => ({ n0, tot0: 1, hit0: 0, seen: 1, t });
  const merged = C.mergeRecords({ v: 1, tracks: { a: tr(100, 1), b: tr(100, 2), c: tr(100, 3) } }, { v: 1, tracks: { a: tr(200, 9), b: tr(100, 8), d: tr(5, 4) } });
  assert.deepEqual(
    Object.fromEntries(Object.entries(merged.tracks).map(([k, v]) => [k, v.n0])),
    { a: 9, b: 2, c: 3, d: 4 },
  );
  assert.deepEqual(C.readRecord({ tracks: [] }), { v: 1, tracks: {} });
  assert.deepEqual(C.readRecord({ v: 7, x: 1, tracks: {} }), { v: 1, x: 1, tracks: {} });
  const b = (t, pulls = 10) => ({ t, shard: 'ancient', pulls, got: {} });
  assert.deepEqual(
    C.mergeLogs([b(3), b(1)], [b(1), b(2), b(1, 1)]).map((e) => [e.t, e.pulls]),
    [
      [1, 10],
      [1, 1],
      [2, 10],
      [3, 10],
    ],
  );
  const many = Array.from({ length: 3001 }, (_, i) => b(i));
  const kept = C.mergeLogs(many, []);
  assert.equal(kept.length, 3000);
  assert.equal(kept[0].t, 1, 'the oldest goes');
});

test('summon batches between two readings', () => {
  const prev = { ancient: { 3: 100, 4: 10 }, void: { 3: 1 }, primal: { 3: 0 } };
  assert.deepEqual(C.batchesBetween(prev, { ancient: { 3: 109, 4: 11 }, void: { 3: 1 }, primal: { 3: 1500 } }, 7), [{ t: 7, shard: 'ancient', pulls: 10, got: { 3: 9, 4: 1 } }]);
  assert.equal(C.anyLower(prev, { ancient: { 3: 100, 4: 9 }, void: { 3: 1 } }), true);
  assert.equal(C.anyLower(prev, { ancient: { 3: 101, 4: 10 }, void: { 3: 1 }, primal: {} }), false);
});

test('fight keys of readers without a battle key, and the timeline cut', () => {
  const r = (turn, over = {}) => ({ kind: 'clan_boss', stage: 4, turn, total_dealt: turn * 10, ...over });
  let k = C.fightKey(r(20), null, 0);
  assert.equal(k.key, 'clan_boss:4:0');
  k = C.fightKey(r(21), r(20), k.seq);
  assert.equal(k.key, 'clan_boss:4:0');
  k = C.fightKey(r(3), r(21), k.seq);
  assert.equal(k.key, 'clan_boss:4:1', 'the turn went down: a new fight');
  k = C.fightKey(r(4, { finished: false }), r(3, { finished: true }), k.seq);
  assert.equal(k.key, 'clan_boss:4:2');
  assert.equal(C.fightKey(r(1, { battle_key: 'k' }), null, 5).key, 'k');
  const tl = Array.from({ length: 400 }, (_, i) => ({ round: 1 + (i % 2), turn: 400 - i }));
  const pts = C.timelinePoints(tl);
  assert.equal(pts.length, 300);
  assert.deepEqual([pts[0].round, pts[299].round, pts[299].turn], [1, 2, 399]);
  assert.deepEqual(
    C.colourOrder([{ id: 3, slot: 2 }, { id: 1, summoned: true, slot: 1 }, { id: 2 }, { id: 4, slot: 1 }]).map((h) => h.id),
    [4, 3, 2, 1],
  );
  assert.equal(C.verdict({ finish_cause: 'victory' }), 'won');
  assert.equal(C.verdict({ result: 'loss', finish_cause: 'win' }), 'lost');
});

test('portraits only from the site over https', () => {
  const site = 'https://quorvane.app';
  const cases = [
    ['https://quorvane.app/media/a.webp', 'https://quorvane.app/media/a.webp'],
    ['http://quorvane.app/media/a.webp', null],
    ['https://evil.example/a.webp', null],
    ['javascript:alert(1)', null],
    ['https://quorvane.app.evil.example/a.webp', null],
    [42, null],
  ];
  for (const [url, want] of cases) assert.equal(C.safePortrait(url, site), want, String(url));
});

test('the text table: both languages hold the same keys', () => {
  const ru = Object.keys(OVERLAY_TEXTS.ru).sort();
  const en = Object.keys(OVERLAY_TEXTS.en).sort();
  assert.deepEqual(en, ru);
});

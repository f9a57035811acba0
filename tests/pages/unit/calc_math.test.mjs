import { test } from 'node:test';
import assert from 'node:assert/strict';
import { QHCalcMath as M } from '../../../ui/calc-math.js';
import { QHCalcData as D } from '../../../ui/calc-data.js';

const close = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-9, `${what}: ${a} != ${b}`);
const state = (over) => M.fix({ ...M.blank('USD'), ...over }, 'ru');

test('value, ratio, verdict, difference, per and vs base for a table of packs', () => {
  const gemMid = (0.01075 + 0.016) / 2; // 0.013375
  const cases = [
    // what, state, base, value, ratio, verdict, per
    ['one sacred shard at $9.99', { q: { sac: 1 }, p: '9.99' }, 0, 11, 11 / 9.99, 'good', 11 / 9.99],
    ['one sacred shard at $14.99', { q: { sac: 1 }, p: '14.99' }, 0, 11, 11 / 14.99, 'skip', 11 / 14.99],
    ['strict mode weighs the ideal price', { q: { sac: 1 }, p: '10', m: 'strict' }, 0, 8.6, 0.86, 'fair', 0.86],
    ['lenient mode takes the ok price', { q: { sac: 1 }, p: '10', m: 'ok' }, 0, 15, 1.5, 'good', 1.5],
    ['an unknown mode counts as mid', { q: { sac: 1 }, p: '11', m: 'greedy' }, 0, 11, 1, 'good', 1],
    ['30 days of 60 daily gems', { q: { gem: 60 }, p: '4.99', x: 30, d: { gem: 1 } }, 0, 60 * 30 * gemMid, (60 * 30 * gemMid) / 4.99, 'good', (60 * 30 * gemMid) / 4.99],
    ['the same gems without the subscription', { q: { gem: 60 }, p: '4.99' }, 0, 60 * gemMid, (60 * gemMid) / 4.99, 'skip', (60 * gemMid) / 4.99],
    ['days multiply only the items marked daily', { q: { gem: 60, anc: 1 }, p: '100', x: 10, d: { gem: 1 } }, 0, 600 * gemMid + 1.025, (600 * gemMid + 1.025) / 100, 'skip', (600 * gemMid + 1.025) / 100],
    ['roubles: per 100 roubles', { q: { sac: 1 }, p: '903,5246', c: 'RUB' }, 0, 11 * D.usd_rub, 1, 'good', 100],
    ['the other value adds dollars', { q: {}, p: '5', o: 5 }, 0, 5, 1, 'good', 1],
    ['a price typed as "1,5"', { q: { anc: 2 }, p: '1,5' }, 0, 2.05, 2.05 / 1.5, 'good', 2.05 / 1.5],
  ];
  for (const [what, over, base, value, ratio, verdict, per] of cases) {
    const r = M.compute(state(over), base);
    close(r.value, value, `${what} value`);
    close(r.ratio, ratio, `${what} ratio`);
    assert.equal(r.verdict, verdict, what);
    close(r.per, per, `${what} per`);
    close(r.diff, r.value - r.price, `${what} diff`);
    const gem = M.unit(M.byKey.get('gem'), over.m || 'mid');
    close(r.xBase, ratio / (gem * (base || 40)), `${what} vs base`);
  }
  // The subscription example of the page itself: 24.075 dollars, 4.82×.
  const daily = M.example(M.blank('USD'), 'daily', 'en');
  const r = M.compute(daily, 0);
  close(r.usd, 24.075, 'daily usd');
  assert.equal(r.ratio.toFixed(2), '4.82');
  // A catalog base replaces the 40 gems per dollar.
  close(M.compute(state({ q: { sac: 1 }, p: '11' }), 80).xBase, 1 / (gemMid * 80), 'catalog base');
});

test('no price or nothing ticked leaves every figure empty', () => {
  for (const over of [{ q: { sac: 1 }, p: '' }, { q: {}, p: '10' }, { q: { sac: 1 }, p: 'abc' }, { q: { sac: 1 }, p: '-5' }, { q: { sac: 1 }, p: '0' }]) {
    const r = M.compute(state(over), 40);
    assert.deepEqual([r.ratio, r.verdict, r.diff, r.per, r.xBase], [null, null, null, null, null], JSON.stringify(over));
  }
});

test('typed numbers, currency conversion and quantities', () => {
  const nums = [['1,5', 1.5], ['12.5abc', 12.5], [' 7', 7], ['abc', 0], ['-3', 0], ['', 0], [null, 0], [undefined, 0], ['1e3', 1000], ['Infinity', 0], [4, 4], [NaN, 0]];
  for (const [text, want] of nums) assert.equal(M.num(text), want, String(text));
  assert.equal(M.convert('999', 'RUB', 'USD'), '12.16');
  assert.equal(M.convert('12.16', 'USD', 'RUB'), '999');
  assert.equal(M.convert('', 'RUB', 'USD'), '');
  const S = state({});
  M.setQty(S, 'anc', 2.345);
  assert.equal(S.q.anc, 2.35);
  S.d.anc = 1;
  M.setQty(S, 'anc', -1);
  assert.deepEqual([S.q, S.d], [{}, {}]);
  M.setQty(S, 'nonsense', 5);
  assert.deepEqual(S.q, {});
});

test('stored state: only the known members, each type-checked; __proto__ changes nothing', () => {
  const cases = [
    ['x of 500 loads as 365', { q: { gem: 60 }, x: 500, d: { gem: 1 } }, { x: 365, d: { gem: 1 } }],
    ['x of 0 clears the marks', { q: { gem: 60 }, x: 0, d: { gem: 1 } }, { x: 0, d: {} }],
    ['a mode the table lacks loads as mid', { q: {}, m: 'turbo' }, { m: 'mid' }],
    ['an unknown currency takes the language', { q: {}, c: 'EUR' }, { c: 'RUB' }],
    ['marks of items not ticked go', { q: { gem: 1 }, x: 5, d: { gem: 1, anc: 1 } }, { d: { gem: 1 } }],
    ['unknown items and bad counts go', { q: { gem: '5', anc: 2, bogus: 3, sac: -1 } }, { q: { anc: 2 } }],
    ['wrong types are ignored', { q: {}, p: { a: 1 }, o: 'lots', e: 7, c: 5 }, { p: '', o: 0, e: '', c: 'RUB' }],
  ];
  for (const [what, stored, want] of cases) {
    const S = M.load(JSON.stringify(stored), 'ru');
    for (const [k, v] of Object.entries(want)) assert.deepEqual(S[k], v, `${what}: ${k}`);
  }
  // A state without "q" is not ours: the blank state (dollars in English).
  assert.deepEqual(M.load(JSON.stringify({ p: '99', m: 'ok' }), 'en'), M.blank('USD'));
  assert.deepEqual(M.load('{not json', 'ru'), M.blank('RUB'));
  assert.deepEqual(M.load('null', 'ru'), M.blank('RUB'));
  const hostile = M.load('{"q": {"__proto__": {"x": 1}, "gem": 10}, "__proto__": {"polluted": true}, "d": {"__proto__": 1}, "extra": 1}', 'ru');
  assert.deepEqual(Object.keys(hostile).sort(), ['c', 'd', 'e', 'm', 'o', 'p', 'q', 'x']);
  assert.deepEqual(hostile.q, { gem: 10 });
  assert.equal(Object.getPrototypeOf(hostile), Object.prototype);
  assert.equal({}.polluted, undefined);
  assert.equal(hostile.polluted, undefined);
});

test('examples: contents, marks and the price in the current currency', () => {
  const rub = M.example({ ...M.blank('RUB'), m: 'ok' }, 'elite-dev', 'ru');
  assert.deepEqual(rub.q, { lt: 14, en: 4900, slv: 700000 });
  assert.equal(rub.p, String(Math.round(69.99 * D.usd_rub)));
  assert.equal(rub.m, 'ok');
  assert.equal(rub.e, 'elite-dev');
  const pass = M.example(M.blank('USD'), 'pass', 'ru');
  assert.deepEqual([pass.p, pass.x, pass.d], ['9.99', 30, { gem: 1 }]);
  assert.equal(D.items.length, 35);
  assert.equal(D.examples.length, 15);
  for (const ex of D.examples) for (const k of Object.keys(ex.q)) assert.ok(M.byKey.has(k), `${ex.k}: ${k}`);
});

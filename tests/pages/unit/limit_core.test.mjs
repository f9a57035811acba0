import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as L from '../../../ui/limit/limit-core.js';
import { TX as ACCOUNT_TX } from '../../../ui/limit/account-limit.js';

const nb = (s) => s.replace(/[\u00a0\u202f]/g, ' ');

test('money in both languages, time spans and the rate', () => {
  const cases = [
    [8213.86, 'rub', 'ru', '8 214 ₽'],
    [8213.86, 'rub', 'en', 'RUB 8,214'],
    [13.5, 'usd', 'ru', '13,5 $'],
    [13.5, 'usd', 'en', '$13.5'],
    [100, 'usd', 'en', '$100'],
    [0.01, 'usd', 'en', '$0.01'],
    [null, 'usd', 'en', '$0'],
  ];
  for (const [v, cur, lang, want] of cases) assert.equal(nb(L.money(v, cur, lang)), want, `${v} ${cur} ${lang}`);

  const spans = [
    [26 * 3600 + 59, 'ru', '1 д 2 ч'],
    [2 * 86400 + 59 * 60, 'en', '2 d'],
    [3 * 3600 + 5 * 60 + 59, 'ru', '3 ч 5 мин'],
    [3 * 3600, 'en', '3 h'],
    [45 * 60 + 30, 'ru', '45 мин'],
    [59, 'ru', 'меньше минуты'],
    [-10, 'en', 'under a minute'],
  ];
  for (const [s, lang, want] of spans) assert.equal(L.span(s, lang), want, `${s} s`);
  assert.equal(nb(L.rateText(82.1386, 'ru')), '82,1');
  assert.equal(L.rateText(undefined, 'en'), '80');
});

test('the currency switch proposes a rounded amount, at least 1', () => {
  const rate = 82.1386;
  const cases = [
    [100, 'usd', 'rub', rate, 8200],
    [8200, 'rub', 'usd', rate, 100],
    [30, 'rub', 'usd', rate, 1],
    [0.5, 'usd', 'rub', rate, 41], // under a hundred: whole roubles
    [0.001, 'usd', 'rub', rate, 1],
    [100, 'usd', 'rub', undefined, 8000], // no rate: 80
    [55, 'usd', 'usd', rate, 55],
  ];
  for (const [a, from, to, r, want] of cases) assert.equal(L.convertAmount(a, from, to, r), want, `${a} ${from}→${to}`);
});

test('the amount and share fields', () => {
  const amounts = [['12,5', 12.5], [' 100 ', 100], ['1 000', 1000], ['.5', 0.5], ['0', null], ['-3', null], ['abc', null], ['1e3', null], ['', null], ['12,5,1', null]];
  for (const [text, want] of amounts) assert.equal(L.parseAmount(text), want, text);
  const shares = [['80', 80], ['79.6', 80], ['0', null], ['99.4', 99], ['100', null], ['', null]];
  for (const [text, want] of shares) assert.equal(L.parseNear(text), want, text);
});

test('the overlay window shows in the shop when near or over, hides by choice, and always on request', () => {
  const s = (state, over = {}) => ({ on: true, state, always: false, hidden_until: null, ...over });
  const cases = [
    ['near in the shop', { state: s('near'), shop: true }, true],
    ['over outside the shop', { state: s('over'), shop: false }, false],
    ['ok in the shop', { state: s('ok'), shop: true }, false],
    ['ok with always', { state: s('ok', { always: true }), shop: true }, true],
    ['off even with always', { state: s('off', { on: false, always: true }), shop: true }, false],
    ['hidden until the reset', { state: s('over', { hidden_until: 2e9 }), shop: true }, false],
    ['closed here while near, still near', { state: s('near'), shop: true, localHide: 'near' }, false],
    ['closed here while near, now over', { state: s('over'), shop: true, localHide: 'near' }, true],
    ['closed here while over', { state: s('over'), shop: true, localHide: 'over' }, false],
    ['no state yet', { state: null, shop: true }, false],
    ['edit mode shows it anywhere', { state: null, shop: false, edit: true }, true],
  ];
  for (const [name, args, want] of cases) assert.equal(L.windowShows(args), want, name);

  // The shop counts while the screen watcher's answer is under 6 s old.
  assert.equal(L.onShop({ screen: 'shop', t: 1000 }, 6999), true);
  assert.equal(L.onShop({ screen: 'shop', t: 1000 }, 7000), false);
  assert.equal(L.onShop({ screen: 'city', t: 1000 }, 1000), false);
});

test('an answer is taken only when no later call was answered and nothing was announced since its call', () => {
  // Each step: ['call', name] makes a call, ['answer', name, taken] answers it,
  // ['announce'] is an announcement of the program.
  const cases = [
    ['in order', [['call', 'a'], ['call', 'b'], ['answer', 'a', true], ['answer', 'b', true]]],
    ['overtaken', [['call', 'a'], ['call', 'b'], ['answer', 'b', true], ['answer', 'a', false]]],
    ['announced after the call', [['call', 'a'], ['announce'], ['answer', 'a', false]]],
    ['announced before the call', [['announce'], ['call', 'a'], ['answer', 'a', true]]],
    ['a call made after an announcement', [['call', 'a'], ['announce'], ['call', 'b'], ['answer', 'b', true], ['answer', 'a', false]]],
    ['one at a time', [['call', 'a'], ['answer', 'a', true], ['call', 'b'], ['answer', 'b', true]]],
  ];
  for (const [name, steps] of cases) {
    const order = L.answerOrder();
    const calls = {};
    for (const [what, call, taken] of steps) {
      if (what === 'call') calls[call] = order.made();
      else if (what === 'announce') order.announced();
      else assert.equal(order.fresh(calls[call]), taken, `${name}: ${call}`);
    }
  }
});

test('both languages have every text', () => {
  assert.deepEqual(Object.keys(ACCOUNT_TX.en).sort(), Object.keys(ACCOUNT_TX.ru).sort());
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tr, fmtPct, fmtAgo, fmtNum, chipOf, demoData, soulsDropped, L } from '../../../ui/souls/souls.js';

test('texts: the language, else Russian, else the key; placeholders without a value stay', () => {
  assert.equal(tr('en', 'more', { n: 3 }), '3 more');
  assert.equal(tr('de', 'more', { n: 3 }), 'ещё 3');
  assert.equal(tr('en', 'no_such_key'), 'no_such_key');
  assert.equal(tr('en', 'kpi_wish_sub', { n: 1 }), '1 of {m} with a known hero');
  assert.deepEqual(Object.keys(L.en).sort(), Object.keys(L.ru).sort());
});

test('numbers, percentages and times', () => {
  assert.equal(fmtNum(1234567.4, 'en'), '1,234,567');
  assert.equal(fmtNum(undefined, 'ru'), '—');
  assert.equal(fmtNum(Number.NaN, 'ru'), '—');
  for (const lang of ['ru', 'en']) {
    assert.equal(fmtPct(1, 8, lang), '12,5 %');
    assert.equal(fmtPct(3, 0, lang), '—');
  }
  const now = Date.UTC(2026, 11, 14, 23, 0, 0); // 36 h earlier is midday of the 13th in any time zone
  const min = 60000;
  const cases = [
    [now - 20 * 1000, 'ru', 'только что'],
    [now + 5 * min, 'en', 'just now'], // a time ahead of the clock counts as 0
    [now - 89 * min, 'en', '89 min ago'],
    [now - 90 * min, 'en', '2 h ago'],
    [now - 90 * min, 'ru', '2 ч назад'],
    [now - 2159 * min, 'en', '36 h ago'],
    [now - 36 * 60 * min, 'en', 'Dec 13'],
  ];
  for (const [t, lang, want] of cases) assert.equal(fmtAgo(t, now, lang), want, `${(now - t) / min} min ${lang}`);
});

test('soul chips: known souls carry rarity, stars and the wish mark; others are numbered', () => {
  const names = (id) => `hero ${id}`;
  const known = chipOf([120, 2, 6, 5, 1, 120, 1], 'en', names);
  assert.deepEqual(known, {
    classes: ['so-soul', 'so-soul--wish', 'so-soul--r5'],
    title: 'Legendary · 6★ · perfect · wishlist',
    grade: '6★',
    label: 'hero 120',
    count: '×2',
    wished: 'wishlist',
  });
  for (const row of [[77, 1, 0, 0, 0, 0, -1], [78, 1, 4, 0, 0, 5, 0], [79, 1, 4, 4, 0, 0, 0]]) {
    const c = chipOf(row, 'ru', names);
    assert.deepEqual(c.classes, ['so-soul']);
    assert.equal(c.title, null);
    assert.equal(c.label, `душа №${row[0]}`);
  }
});

test('sample data is the same every time and totals its own batches', () => {
  const now = Date.UTC(2026, 0, 1);
  const a = demoData(now);
  assert.deepEqual(demoData(now), a);
  assert.equal(a.events.length, 24);
  assert.equal(a.totals.events, 24);
  for (let i = 1; i < a.events.length; i++) assert.ok(a.events[i].t <= a.events[i - 1].t, 'newest first');
  assert.equal(a.totals.wish_known, soulsDropped(a));
  const rows = a.events.flatMap((e) => e.d);
  assert.equal(soulsDropped(a), rows.length);
  assert.equal(a.totals.wished, rows.filter((r) => r[6] === 1).length);
  assert.ok(rows.every((r) => [900, 901, 850, 851, 852, 800].includes(r[5])));
});

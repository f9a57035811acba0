import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as C from '../../../ui/account-core.js';

const U = { ru: { k: 'тыс.', mln: 'млн', bln: 'млрд', h: 'ч', m: 'мин' }, en: { k: 'K', mln: 'M', bln: 'B', h: 'h', m: 'min' } };
// Intl's grouping and decimal signs, with the narrow spaces made plain for the table.
const plainSpaces = (s) => s.replace(/[\u00a0\u202f]/g, ' ');

test('number formats: plain, large and minutes in both locales', () => {
  const cases = [
    [C.fmtPlain(1234567.4, 'ru'), '1 234 567'],
    [C.fmtPlain(1234567.5, 'en'), '1,234,568'],
    [C.fmtPlain(undefined, 'ru'), '—'],
    [C.fmtPlain(NaN, 'en'), '—'],
    [C.fmtLarge(99999, 'ru', U.ru), '99 999'],
    [C.fmtLarge(100000, 'ru', U.ru), '100 тыс.'],
    [C.fmtLarge(123456, 'en', U.en), '123 K'],
    [C.fmtLarge(1540000, 'ru', U.ru), '1,5 млн'],
    [C.fmtLarge(99960000, 'en', U.en), '100 M'],
    [C.fmtLarge(9810000000, 'en', U.en), '9.8 B'],
    [C.fmtLarge(-2500000, 'en', U.en), '-2.5 M'],
    [C.fmtMinutes(45.4, 'ru', U.ru), '45 мин'],
    [C.fmtMinutes(60, 'en', U.en), '1 h'],
    [C.fmtMinutes(185, 'en', U.en), '3 h 5 min'],
    [C.fmtMinutes(6005, 'ru', U.ru), '100 ч'],
    [C.fmtMinutes(75000, 'en', U.en), '1,250 h'],
  ];
  for (const [got, want] of cases) assert.equal(plainSpaces(got), want);
});

test('chart points: days ending today, and weeks past 62 points', () => {
  const rows = [
    { date: '2024-03-01', online_min: 5 },
    { date: '2024-05-13', online_min: 7 },
    { date: '2024-05-14', online_min: 9 },
  ];
  const week = C.chartPoints(rows, 'week', 'online_min', '2024-05-14');
  assert.equal(week.weeks, false);
  assert.deepEqual(week.points.map((p) => p.a), ['2024-05-08', '2024-05-09', '2024-05-10', '2024-05-11', '2024-05-12', '2024-05-13', '2024-05-14']);
  assert.deepEqual(week.points.map((p) => p.v), [0, 0, 0, 0, 0, 7, 9]);
  assert.deepEqual(week.points.map((p) => p.today), [false, false, false, false, false, false, true]);
  assert.equal(C.chartPoints(rows, 'day', 'online_min', '2024-05-14').points.length, 14);
  assert.equal(C.chartPoints(rows, 'month', 'online_min', '2024-05-14').points.length, 30);

  // The first row 74 days before today: 75 daily points, drawn as 11 weeks, the last of 5 days.
  const all = C.chartPoints(rows, 'all', 'online_min', '2024-05-14');
  assert.equal(all.weeks, true);
  assert.equal(all.points.length, 11);
  assert.deepEqual(all.points[0], { a: '2024-03-01', b: '2024-03-07', v: 5, today: false });
  assert.deepEqual(all.points[10], { a: '2024-05-10', b: '2024-05-14', v: 16, today: true });
  // Exactly 62 points stay days; no rows at all give one point, today.
  assert.equal(C.chartPoints([{ date: '2024-03-14', online_min: 1 }], 'all', 'online_min', '2024-05-14').weeks, false);
  assert.deepEqual(C.chartPoints([], 'all', 'battles', '2024-05-14').points, [{ a: '2024-05-14', b: '2024-05-14', v: 0, today: true }]);
  // 400 days: 58 weeks.
  const long = C.chartPoints([{ date: '2023-04-11', battles: 1 }], 'all', 'battles', '2024-05-14');
  assert.equal(long.points.length, Math.ceil(400 / 7));
});

test('scale steps: whole hours for long minute figures, else 1-2-2.5-5 steps', () => {
  const cases = [
    [3, false, 1],
    [7, false, 2.5],
    [29, false, 10],
    [31, false, 20],
    [150, false, 50],
    [181, true, 120],
    [180, true, 100],
    [1000, true, 360],
    [0, false, 1],
  ];
  for (const [max, minutes, want] of cases) assert.equal(C.scaleStep(max, minutes), want, `${max}`);
});

test('trends compare with the window before, only inside the record', () => {
  const today = '2024-05-14';
  const rows = [];
  for (let i = 0; i < 14; i++) rows.push({ date: C.addDays(today, -i), online_min: i < 7 ? 20 : 10 });
  const t0Days = (n) => C.dayMs(C.addDays(today, -n)) + 3600000;
  assert.deepEqual(C.trend('week', 'online_min', { online_min: 140 }, rows, today, t0Days(13)), { kind: 'vs', pc: 100, n: 7 });
  assert.equal(C.trend('week', 'online_min', { online_min: 140 }, rows, today, t0Days(12)), null);
  assert.deepEqual(C.trend('week', 'online_min', { online_min: 70 }, rows, today, t0Days(20)), { kind: 'same', n: 7 });
  assert.deepEqual(C.trend('day', 'online_min', {}, rows, today, t0Days(3)), { kind: 'yday', v: 20 });
  assert.equal(C.trend('month', 'online_min', {}, rows, today, t0Days(58)), null);
  assert.equal(C.trend('all', 'online_min', {}, rows, today, t0Days(90)), null);
  assert.equal(C.trend('week', 'online_min', {}, rows, today, 0), null);
  assert.equal(C.withoutRecord('week', { active_days: 0, online_min: 0, battles: 0 }), true);
  assert.equal(C.withoutRecord('week', { battles: 1 }), false);
  assert.equal(C.withoutRecord('all', {}), false);
});

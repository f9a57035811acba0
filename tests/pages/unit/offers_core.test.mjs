import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { QHOffers as O } from '../../../ui/offers-core.js';

const NNBSP = '\u202f';
afterEach(() => O.setLang('ru'));

function both(fn) {
  O.setLang('ru');
  const ru = fn();
  O.setLang('en');
  const en = fn();
  O.setLang('ru');
  return [ru, en];
}

test('money, counts and decimals in both languages, Russian groups with a narrow no-break space', () => {
  const price = { usd: 69.99, rub: 5749 };
  const cases = [
    [() => O.money(price, 'both'), [`5${NNBSP}749 ₽ · 69,99 $`, '5,749 ₽ · $69.99']],
    [() => O.money(price, 'usd'), ['69,99 $', '$69.99']],
    [() => O.money(price, 'rub'), [`5${NNBSP}749 ₽`, '5,749 ₽']],
    [() => O.money(price, 'anything'), [`5${NNBSP}749 ₽ · 69,99 $`, '5,749 ₽ · $69.99']],
    [() => O.money({ rub: 5749 }, 'both'), ['', '']],
    [() => O.money(null, 'both'), ['', '']],
    [() => O.moneyUsd(10, 82.1386, 'both'), ['821 ₽ · 10,00 $', '821 ₽ · $10.00']],
    [() => O.count(4900), [`4${NNBSP}900`, '4,900']],
    [() => O.count(700000), ['700 тыс.', '700K']],
    [() => O.count(1500000), ['1,5 млн', '1.5M']],
    [() => O.count(2.5), ['2,5', '2.5']],
    [() => O.count(-12000), ['-12 тыс.', '-12K']],
    [() => O.num(1234.5, 2), [`1${NNBSP}234,50`, '1,234.50']],
    [() => O.dec(2.05), ['2,05', '2.05']],
    [() => O.dec(1234.5), ['1234,50', '1234.50']],
    [() => O.cost({ 4: 300, 2: 150000 }), ['150 тыс. серебро, 300 рубины', '150K silver, 300 gems']],
  ];
  for (const [fn, want] of cases) assert.deepEqual(both(fn), want, fn.toString());
});

test('badges: calculator verdict, unvalued, free, partial tip, and the vs-base multiple', () => {
  const good = { ratio: 2.05, verdict: 'good' };
  assert.deepEqual(
    both(() => O.badge(good, 'mid').text),
    ['×2,05 · выгодно', '×2.05 · good deal'],
  );
  assert.equal(O.badge(good, 'mid').cls, 'good');
  assert.match(O.badge(good, 'strict').tip, /«Строго».*×2,05/);
  assert.match(O.badge(good, 'nonsense').tip, /«Средне»/);
  // A ratio without a verdict counts as skip.
  assert.equal(O.badge({ ratio: 0.5 }).cls, 'skip');
  assert.deepEqual(O.badge({}), { cls: 'unknown', text: 'не оценено', tip: '' });
  assert.deepEqual(O.badge({ free: true, ratio: 3 }), { cls: 'free', text: 'бесплатно', tip: '' });
  const partial = { partial: true, known: true, lines: [{ k: 'i:1003', n: 1, usd: 7 }, { k: 'heroes', n: 1, usd: null }, { k: 'i:77', n: 2 }] };
  assert.equal(O.badge(partial).tip, 'Оценено частично: у герои, предмет #77 нет оценки, они считаются как 0');
  assert.equal(O.partialTip({ lines: [] }), 'Оценено частично: у ? нет оценки, они считаются как 0');

  const b = O.baseText({ x_base: 2.3, band: 'very_good' }, { gems_per_usd: 37.6, from_catalog: true });
  assert.equal(b.text, 'к базе ×2,3');
  assert.equal(b.band, 'very_good');
  assert.equal(b.band_text, 'очень хорошо');
  assert.ok(b.tip.startsWith('очень хорошо. '), b.tip);
  assert.match(b.tip, /38 рубинов за \$ из каталога/);
  // No base given: the default base of 40 gems per dollar, not the catalog's.
  const d = O.baseText({ x_base: 1.04, band: 'odd' });
  assert.equal(d.band_text, '');
  assert.ok(d.tip.startsWith('Во сколько'), d.tip);
  assert.match(d.tip, /40 рубинов за \$/);
  assert.doesNotMatch(d.tip, /из каталога «Рубины»\)/);
  assert.equal(O.baseText({ ratio: 2 }), null);
  O.setLang('en');
  assert.equal(O.baseText({ x_base: 2.3 }).text, '×2.3 vs base');
});

test('timers, limits, sections and titles', () => {
  const now = 1_700_000_000;
  const cases = [
    [now + 4 * 86400 + 12 * 3600 + 59, ['ещё 4д 12ч', '4d 12h left']],
    [now + 3 * 3600 + 40 * 60, ['ещё 3ч 40мин', '3h 40min left']],
    [now + 2 * 3600, ['ещё 2ч', '2h left']],
    [now + 5 * 60 + 10, ['ещё 5 мин', '5 min left']],
    [now + 30, ['ещё 0 мин', '0 min left']],
    [now - 500, ['ещё 0 мин', '0 min left']],
    [0, ['', '']],
    [undefined, ['', '']],
  ];
  for (const [ends, want] of cases) assert.deepEqual(both(() => O.timer(ends, now)), want, String(ends));

  assert.equal(O.limit({ src: 'personal', limit: 3 }), 'лимит 0/3');
  assert.equal(O.limit({ limit: 2, bought: 1, limit_once: true }), 'лимит 1/2');
  assert.equal(O.limit({ src: 'shop', limit: 5 }), 'лимит 5');
  assert.equal(O.limit({ limit: 0 }), '');
  assert.equal(O.limit({}), '');

  assert.equal(O.cat({ src: 'personal' }), 'limited');
  assert.equal(O.cat({ src: 'shop', price: { usd: 1 } }), 'packs');
  assert.equal(O.cat({ src: 'shop' }), 'ingame');
  assert.equal(O.cat({ cat: 'bank', src: 'personal' }), 'bank');
  assert.equal(O.cat({ cat: 'elsewhere', src: 'personal' }), 'limited');
  assert.deepEqual(O.CATS, ['packs', 'bank', 'gems', 'daily', 'limited', 'ingame']);
  assert.deepEqual(both(() => O.catName('daily', true)), ['Ежедневные + Прогресс', 'Daily + Progress']);
  assert.equal(O.catName('nowhere'), 'nowhere');

  assert.equal(O.title({ title: 'Набор', type: 'trigger' }), 'Набор');
  assert.deepEqual(both(() => O.title({ type: 'combo_offer' })), ['Цепочка', 'Chain offer']);
  assert.deepEqual(both(() => O.title({ type: 'never_seen' })), ['Предложение', 'Offer']);
  assert.ok(O.NOSTEPS.includes('progress_pack'));
});

test('names of resources, potions and items, content lines and steps', () => {
  const cases = [
    ['r:142', ['Средние тайные зелья', 'Greater Arcane potions']],
    ['r:112', ['Средние зелья стихии', 'Greater potions']],
    ['r:101', ['Малые зелья стихии', 'Lesser potions']],
    ['r:143', ['Большие тайные зелья', 'Superior Arcane potions']],
    ['r:144', ['ресурс #144', 'resource #144']],
    ['r:999', ['ресурс #999', 'resource #999']],
    ['i:77', ['предмет #77', 'item #77']],
    ['i:1003', ['Сакральные осколки', 'Sacred Shards']],
    ['heroes', ['Герои', 'Champions']],
    ['whatever', ['whatever', 'whatever']],
    ['__proto__', ['__proto__', '__proto__']],
  ];
  for (const [k, want] of cases) assert.deepEqual(both(() => O.name(k)), want, k);

  const lines = [
    { k: 'r:4', n: 500 },
    { k: 'i:1002', n: 10 },
    { k: 'r:2', n: 700000 },
    { k: 'i:1003', n: 1 },
  ];
  assert.equal(O.line(lines[0]), 'рубины 500');
  assert.equal(O.line(lines[1]), 'древние осколки ×10');
  assert.equal(O.summary(lines), 'рубины 500 · древние осколки ×10 · серебро 700 тыс.');
  assert.equal(O.summary(lines, 1), 'рубины 500');
  assert.equal(O.summary(null), '');

  assert.equal(O.stepLabel({ i: 2 }), 'Шаг 2');
  assert.equal(O.stepLabel({ i: 3, meta: { DayIndex: 5 } }), 'Шаг 3 · день 5');
  assert.equal(O.stepLabel({ i: 3, meta: { other: 1 } }), 'Шаг 3');
});

test('texts: placeholders filled or kept, English falls back to Russian, groups as objects, escaping', () => {
  assert.equal(O.t('limit', { a: 1 }), 'лимит 1/{b}');
  assert.equal(O.t('steps_n', { n: 4 }), 'шагов: 4');
  assert.equal(O.t('no_such_key'), 'no_such_key');
  O.setLang('en');
  assert.equal(O.lang, 'en');
  assert.equal(O.t('steps_n', { n: 4 }), '4 steps');
  assert.deepEqual(Object.keys(O.t('cats')), ['limited', 'daily', 'packs', 'gems', 'bank', 'ingame']);
  O.setLang('de');
  assert.equal(O.lang, 'ru');
  assert.equal(O.esc(`<b onclick="x">'&'</b>`), '&lt;b onclick=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/b&gt;');
  assert.equal(O.esc(null), '');
  assert.equal(O.esc(undefined), '');
  assert.equal(O.esc(5), '5');
});

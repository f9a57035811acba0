import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeNames, namesFromAnswer, NAMES_KEY } from '../../../ui/names.js';
import { fakeStorage } from './fake_storage.mjs';

test('the site answer may be a heroes list, an items list or a bare list', () => {
  const cases = [
    [{ heroes: [{ id: 10, name_ru: 'Р', name: 'N', name_en: 'E' }] }, { 10: 'Р' }],
    [{ items: [{ id: 10, name: 'N', name_en: 'E' }] }, { 10: 'N' }],
    [[{ id: 10, name_en: 'E' }], { 10: 'E' }],
    [[{ id: 10 }, { name: 'no id' }, null, 5], {}],
    [{ heroes: 'nope', items: [{ id: 1, name: 'I' }] }, { 1: 'I' }],
    [null, {}],
  ];
  for (const [ans, want] of cases) assert.deepEqual(namesFromAnswer(ans), want, JSON.stringify(ans));
});

test('a hero type is named by its base type, else itself, else by number', () => {
  const s = fakeStorage({ [NAMES_KEY]: JSON.stringify({ t: 1, m: { 120: 'Кантра', 125: 'Особая' } }) });
  const { heroName } = makeNames(s);
  const cases = [
    [124, 'Кантра'],
    [120, 'Кантра'],
    [125, 'Кантра'],
    [999, '#999'],
    [null, '?'],
    [undefined, '?'],
  ];
  for (const [type, want] of cases) assert.equal(heroName(type), want, String(type));
});

test('the cache is used for a day, then refreshed from the site', async () => {
  let now = 10 * 86_400_000;
  const s = fakeStorage({ [NAMES_KEY]: JSON.stringify({ t: now - 3600_000, m: { 10: 'Old' } }) });
  const fetched = [];
  const fetchJson = async (url) => {
    fetched.push(url);
    return { heroes: [{ id: 10, name_ru: 'New' }] };
  };
  const n1 = makeNames(s, { now: () => now });
  assert.equal(await n1.load('https://site', fetchJson), false);
  assert.equal(n1.heroName(10), 'Old');
  now += 86_400_000;
  const n2 = makeNames(s, { now: () => now });
  assert.equal(n2.heroName(10), 'Old', 'the stale cache answers at once');
  assert.equal(await n2.load('https://site', fetchJson), true);
  assert.deepEqual(fetched, ['https://site/zive-da/api/v1/heroes']);
  assert.equal(n2.heroName(10), 'New');
  assert.deepEqual(JSON.parse(s.getItem(NAMES_KEY)), { t: now, m: { 10: 'New' } });
});

test('a failed fetch keeps the cached names', async () => {
  const s = fakeStorage({ [NAMES_KEY]: '{"t":0,"m":{"10":"Old"}}' });
  const n = makeNames(s, { now: () => 5 * 86_400_000 });
  assert.equal(
    await n.load('https://site', async () => {
      throw new Error('offline');
    }),
    false,
  );
  assert.equal(n.heroName(10), 'Old');
  assert.equal(s.getItem(NAMES_KEY), '{"t":0,"m":{"10":"Old"}}');
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeAccounts } from '../../../ui/accounts.js';
import { fakeStorage } from './fake_storage.mjs';

const hash = (n) => (n.toString(16).padStart(16, '0') + 'cd'.repeat(24)).slice(0, 64);
const ak = (n) => hash(n).slice(0, 16);
const T = 1_700_000_000_000;

test('only a 64-character lowercase hex hash makes an account key', () => {
  const acc = makeAccounts(fakeStorage());
  const cases = [
    [hash(1), ak(1)],
    [{ id_hash: hash(2), level: 3 }, ak(2)],
    [hash(1).toUpperCase(), null],
    [hash(1).slice(0, 63), null],
    [hash(1) + '0', null],
    [{ id_hash: 5 }, null],
    [null, null],
    [undefined, null],
  ];
  for (const [a, want] of cases) assert.equal(acc.akOf(a), want, JSON.stringify(a));
});

test('an unusable hash changes nothing', () => {
  const s = fakeStorage({ 'qh:pity': '{"x":1}' });
  const acc = makeAccounts(s);
  for (const bad of [hash(1).toUpperCase(), hash(1).slice(0, 63), { id_hash: 'zz' }]) assert.equal(acc.see(bad, T), null);
  assert.equal(s.writes, 0);
  assert.deepEqual(s.dump(), { 'qh:pity': '{"x":1}' });
});

test('the first account takes over the bare per-account values; a later one starts empty', () => {
  const s = fakeStorage({ 'qh:pity': '{"sacred":12}', 'qh:arena': '[1]' });
  const acc = makeAccounts(s);
  const r = acc.see({ id_hash: hash(1), level: 50 }, T);
  assert.equal(r.isNew, true);
  assert.equal(r.switched, false);
  assert.equal(s.getItem(`qh:pity@${ak(1)}`), '{"sacred":12}');
  assert.equal(s.getItem(`qh:arena@${ak(1)}`), '[1]');
  assert.equal(s.getItem('qh:pity'), null);
  assert.equal(s.getItem('qh:arena'), null);
  assert.equal(acc.read().migrated, true);
  s.setItem('qh:pity', '{"late":1}');
  const r2 = acc.see(hash(2), T + 1000);
  assert.equal(r2.switched, true);
  assert.equal(r2.prev, ak(1));
  assert.equal(acc.get('pity', null, ak(2)), null);
  assert.equal(s.getItem('qh:pity'), '{"late":1}');
});

test('an account key that already holds a value keeps it during the move', () => {
  const s = fakeStorage({ 'qh:pity': '"old"', [`qh:pity@${ak(1)}`]: '"mine"' });
  makeAccounts(s).see(hash(1), T);
  assert.equal(s.getItem(`qh:pity@${ak(1)}`), '"mine"');
  assert.equal(s.getItem('qh:pity'), null);
});

test('seeing an unchanged account writes at most once a minute', () => {
  const cases = [
    [30_000, 1],
    [59_999, 1],
    [60_000, 2],
    [70_000, 2],
  ];
  for (const [gap, writes] of cases) {
    const s = fakeStorage();
    const acc = makeAccounts(s);
    acc.see({ id_hash: hash(1), level: 5 }, T);
    acc.see({ id_hash: hash(1), level: 5 }, T + gap);
    assert.equal(s.writes, writes, `gap ${gap}`);
  }
  const s = fakeStorage();
  const acc = makeAccounts(s);
  acc.see({ id_hash: hash(1), level: 5 }, T);
  acc.see({ id_hash: hash(1), level: 6 }, T + 1000);
  assert.equal(s.writes, 2, 'a changed level is written at once');
  assert.equal(acc.current().level, 6);
  assert.equal(acc.current().t, T + 1000);
});

test('names are trimmed and cut to 40 characters; a blank name keeps the old one', () => {
  const acc = makeAccounts(fakeStorage());
  const long = '  ' + 'Ж'.repeat(30) + 'x'.repeat(20) + '  ';
  assert.equal(acc.see({ id_hash: hash(1), name: long }, T).entry.name, 'Ж'.repeat(30) + 'x'.repeat(10));
  assert.equal(acc.see({ id_hash: hash(1), name: '   ' }, T + 1).entry.name, 'Ж'.repeat(30) + 'x'.repeat(10));
  assert.equal(acc.see({ id_hash: hash(1), name: 7 }, T + 2).entry.name, 'Ж'.repeat(30) + 'x'.repeat(10));
});

test('the list shows the five seen last; numbers are never reused while their entry exists', () => {
  const acc = makeAccounts(fakeStorage());
  for (let i = 1; i <= 7; i++) acc.see(hash(i), T + i * 1000);
  assert.equal(acc.count(), 7);
  assert.deepEqual(
    acc.list().map((e) => e.n),
    [7, 6, 5, 4, 3],
  );
  assert.deepEqual(acc.forget(ak(3), T), { ok: true });
  assert.equal(acc.count(), 6);
  assert.equal(acc.see(hash(3), T + 9000).entry.n, 8);
  acc.forget(ak(3), T);
  acc.forget(ak(8), T);
  assert.equal(acc.see(hash(3), T + 9500).entry.n, 8);
});

test('forgetting removes the account, its values and its kept files, and clears the current account', () => {
  const s = fakeStorage({ 'qh:lang': 'en' });
  const kept = [];
  const acc = makeAccounts(s, { keepDelete: (k) => kept.push(k) });
  acc.see(hash(1), T);
  acc.see(hash(2), T + 1);
  acc.set('pity', { a: 1 }, ak(2));
  acc.set('summon-log', [1], ak(2));
  acc.set('pity', { b: 2 }, ak(1));
  acc.forget(ak(2), T + 2);
  assert.equal(acc.read().cur, null);
  assert.equal(acc.current(), null);
  assert.equal(s.getItem(`qh:pity@${ak(2)}`), null);
  assert.equal(s.getItem(`qh:summon-log@${ak(2)}`), null);
  assert.equal(s.getItem(`qh:pity@${ak(1)}`), '{"b":2}');
  assert.equal(s.getItem('qh:lang'), 'en');
  assert.deepEqual(kept, [`pity:${ak(2)}`, `summon-log:${ak(2)}`]);
  kept.length = 0;
  acc.forget('../../etc', T);
  assert.deepEqual(kept, [], 'no kept file is named from a bad key');
});

test('a damaged or foreign stored object counts as empty; bad entries are dropped', () => {
  const cases = [
    ['not json', 0],
    ['{"v":2,"cur":null,"list":[]}', 0],
    ['{"v":1,"cur":null,"list":{}}', 0],
    [`{"v":1,"cur":null,"list":[{"ak":"${ak(1)}","n":1,"t":5},{"n":2},7,null,{"ak":3}]}`, 1],
  ];
  for (const [raw, n] of cases) {
    const acc = makeAccounts(fakeStorage({ 'qh:accounts': raw }));
    assert.equal(acc.count(), n, raw);
    assert.equal(acc.read().v, 1);
  }
});

test('labels and keys', () => {
  const acc = makeAccounts(fakeStorage());
  assert.equal(acc.label({ n: 3 }, 'en'), 'Account 3');
  assert.equal(acc.label({ n: 3 }, 'ru'), 'Аккаунт 3');
  assert.equal(acc.label({}, 'ru'), 'Аккаунт 1');
  assert.equal(acc.label({ n: 2, name: 'Ника' }, 'en'), 'Ника');
  assert.equal(acc.label(null, 'en'), '');
  assert.equal(acc.key('pity'), 'qh:pity');
  assert.equal(acc.key('pity', ak(1)), `qh:pity@${ak(1)}`);
  assert.equal(acc.get('nothing', 42), 42);
  assert.deepEqual([acc.KEY, acc.ACCOUNT_KEYS, acc.MAX_SHOWN], ['qh:accounts', ['pity', 'summon-log', 'arena'], 5]);
});

// The pages ask for the current account at every paint of every widget: the
// stored list is parsed again only when its text changed, by this page or
// by the other window.
test('the readers that change nothing parse the stored list only when its text changed', () => {
  const s = fakeStorage();
  const acc = makeAccounts(s);
  acc.see({ id_hash: hash(1), level: 50, name: 'Первый' }, T);
  const realParse = JSON.parse;
  let parses = 0;
  JSON.parse = (...a) => {
    parses++;
    return realParse(...a);
  };
  try {
    for (let i = 0; i < 10; i++) {
      assert.equal(acc.current().ak, ak(1));
      assert.equal(acc.count(), 1);
      assert.equal(acc.list().length, 1);
    }
    assert.equal(parses, 1, 'one parse for thirty reads of the same text');
    // A copy handed out and changed leaves the list as stored.
    acc.current().name = 'changed';
    acc.list()[0].level = 1;
    assert.equal(acc.current().name, 'Первый');
    assert.equal(acc.current().level, 50);
    // The other window saw another account: the next read has it.
    const other = makeAccounts(s);
    other.see({ id_hash: hash(2), level: 20 }, T + 1000);
    assert.equal(acc.current().ak, ak(2));
    assert.equal(acc.count(), 2);
  } finally {
    JSON.parse = realParse;
  }
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as D from '../../../ui/drops/drops-core.js';
import { QHBossLoot as V } from '../../../ui/drops/boss-loot.js';

test('the reward document is the plain JSON object the program compiles in', () => {
  const text = readFileSync(new URL('../../../ui/drops/boss-loot.js', import.meta.url), 'utf8');
  const object = text.slice(text.indexOf('{'), text.lastIndexOf('}') + 1);
  assert.deepEqual(JSON.parse(object), V);
  assert.deepEqual(Object.keys(V.bosses), D.BOSSES);
});

test('period rows and recent items parse, bad ones are skipped', () => {
  assert.equal(D.parseRow('bad row'), null);
  assert.deepEqual(D.parseRow('2026-12-14|hydra|hard|3|2|'), { p: '2026-12-14', boss: 'hydra', diff: 'hard', n: 3, seen: 2, loot: {} });
  assert.deepEqual(D.parseRow('2026-12|clan_boss|ultra|x|1|i1002:2,:5,@gear:0,a:b:3,@silver:-4').loot, { i1002: 2, 'a:b': 3 });
  assert.deepEqual(D.parseRecent('1700|clan_boss:ultra,hydra:hard|0||h6740:2'), {
    t: 1700,
    chests: [
      { boss: 'clan_boss', diff: 'ultra', rank: null },
      { boss: 'hydra', diff: 'hard', rank: null },
    ],
    loot: { h6740: 2 },
    seen: false,
    via: '',
  });
  assert.equal(D.parseRecent('1|a|1|'), null);
  assert.deepEqual(D.parseRecent('1||1|routine|').chests, []);
  assert.deepEqual(D.parseRecent({ t: 5, chests: [{ boss: 'hydra', diff: 'hard', rev: 1, rank: 2 }], loot: { h6740: 1 }, seen: true, via: 'routine' }), {
    t: 5,
    chests: [{ boss: 'hydra', diff: 'hard', rank: 2 }],
    loot: { h6740: 1 },
    seen: true,
    via: 'routine',
  });
});

test('rates per chest count only the chests of bosses that give the reward', () => {
  const rows = [
    D.parseRow('2026-12-14|clan_boss|ultra|10|10|@gear:20'),
    D.parseRow('2026-12-14|hydra|hard|2|2|h6740:4'),
    D.parseRow('2026-12-14|mix|mix|0|0|@gear:6'),
  ];
  assert.equal(D.rateOf(rows, 'h6740', V), 2);
  assert.equal(D.rate(D.sum(rows), 'h6740'), 4 / 12);
  // Shared gear counts in the totals of all bosses but in no boss's rate.
  assert.equal(D.sum(rows).loot['@gear'], 26);
  assert.equal(D.rateOf(D.filter(rows, { boss: 'hydra' }), '@gear', V), 0);
  assert.equal(D.rate({ n: 3, seen: 0, loot: {} }, 'x'), null);
  assert.deepEqual(D.series(rows, 'h6740', {}, V), [{ p: '2026-12-14', v: 4, n: 2, seen: 2 }]);
  assert.deepEqual(
    D.breakdown([rows[2], rows[1], rows[0], D.parseRow('2026-12-14|clan_boss|brutal|1|1|')], '2026-12-14', V).map((r) => r.boss + ':' + r.diff),
    ['clan_boss:brutal', 'clan_boss:ultra', 'hydra:hard', 'mix:mix'],
  );
});

test('week and month keys, chests of the current period', () => {
  const mon = Date.UTC(2026, 11, 14);
  const cases = [
    [mon - 60000, '2026-12-07', '2026-12'],
    [mon, '2026-12-14', '2026-12'],
    [Date.UTC(2027, 0, 3, 23, 59), '2026-12-28', '2027-01'],
  ];
  for (const [ms, week, month] of cases) {
    assert.equal(D.weekKey(ms), week);
    assert.equal(D.monthKey(ms), month);
  }
  const rows = [D.parseRow('2026-12-14|hydra|hard|2|2|'), D.parseRow('2026-12-07|hydra|hard|5|5|')];
  assert.equal(D.chestsIn(rows, 'hydra', 'weeks', mon + 3600000), 2);
});

test('vocabulary: detail and group keys, names and icons', () => {
  assert.deepEqual(D.detailKeys(V, 'hydra'), ['h6740']);
  assert.ok(D.detailKeys(V, '').includes('i1002'));
  assert.ok(D.groupKeys(V, 'clan_boss', true).includes('@tome'));
  assert.ok(!D.groupKeys(V, 'clan_boss', false).includes('@tome'));
  assert.ok(D.groupKeys(V, 'clan_boss', false).includes('i5001'));
  assert.equal(D.nameOf('chests', 'ru', V), 'Сундуки');
  assert.equal(D.nameOf('@gear', 'en', V), 'Gear');
  assert.equal(D.nameOf('zzz', 'en', V), 'zzz');
  assert.equal(D.iconOf('@gear', V), 'gear');
  assert.equal(D.iconOf('@shard', V), '');
  assert.equal(D.gives('hydra', '@gear', V), true);
  assert.equal(D.gives('hydra', 'i1002', V), false);
  assert.equal(D.gives('nobody', 'chests', V), true);
});

test('numbers, kept choices and chest titles', () => {
  assert.equal(D.fmt(1234567, 'ru'), '1,2 млн');
  assert.equal(D.fmt(1234567, 'en'), '1.2M');
  assert.equal(D.fmt(4500, 'ru'), '4 500');
  assert.equal(D.fmt(null, 'ru'), '—');
  assert.equal(D.fmt(0.5, 'en', true), '0.5');
  assert.equal(D.keep('brutal', ['hard']), '');
  assert.equal(D.keep('hard', ['hard']), 'hard');
  const title = D.chestTitle(
    [
      { boss: 'clan_boss', diff: 'ultra' },
      { boss: 'hydra', diff: 'hard' },
      { boss: 'clan_boss', diff: 'nightmare' },
    ],
    (b) => b.toUpperCase(),
    (d) => d,
  );
  assert.equal(title, '2× CLAN_BOSS · ultra, nightmare; HYDRA · hard');
});

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { QHPityCore as P } from '../../../ui/pity-core.js';

const { RULE, chance, guarantee, readable, totalsOf, newTrack, trackNow, sync, placeDrop, inPortal, LOW_POLLS, PORTAL_HOLD, PULL_HOLD } = P;

// A "summoned" block with one shard type's totals.
const block = (shard, per) => ({ [shard]: per });
const now = (track, key, summoned) => trackNow(track, RULE[key], totalsOf(summoned, RULE[key].shard));

test('the guarantee and the chance of each rule', () => {
  const guarantees = { 'ancient-l': 220, 'ancient-e': 66, 'void-l': 220, 'void-e': 66, 'sacred-l': 59, 'primal-l': 174, 'primal-m': 210, 'rainbow-l': 44 };
  assert.deepEqual(Object.fromEntries(P.RULES.map((r) => [r.key, guarantee(r)])), guarantees);
  for (const r of P.RULES) assert.equal(chance(r, guarantee(r) - 1), 1, `${r.key} reaches 100 % on its guarantee pull`);
  const cases = [
    ['ancient-l', 0, 0.005],
    ['ancient-l', 199, 0.005],
    ['ancient-l', 200, 0.055],
    ['primal-m', 209, 1],
    ['primal-m', 5000, 1],
    ['sacred-l', 12, 0.08],
  ];
  for (const [key, n, c] of cases) assert.ok(Math.abs(chance(RULE[key], n) - c) < 1e-12, `${key} at ${n}`);
  assert.deepEqual(
    P.rulesOf('primal').map((r) => r.key),
    ['primal-l', 'primal-m'],
  );
  assert.equal(P.rulesOf('mystery'), null);
});

test('what counts as readable totals', () => {
  const cases = [
    [undefined, false],
    [null, false],
    [{}, false],
    [{ ancient: {} }, false],
    [{ error: 'x' }, false],
    [{ error: 'x', ancient: { 5: 1 } }, false],
    [{ ancient: { 5: 'x' } }, false],
    [[1, 2], false],
    [{ ancient: { 3: 0 } }, true],
    [{ ancient: { 3: '7' } }, true],
  ];
  for (const [s, want] of cases) assert.equal(readable(s), want, JSON.stringify(s));
  assert.deepEqual(totalsOf({ ancient: { 3: 9, 4: 1 } }, 'void'), { tot: 0, per: {} });
  assert.deepEqual(totalsOf({ ancient: { 3: 9, 4: 'bad' } }, 'ancient'), { tot: 9, per: { 3: 9, 4: 0 } });
  assert.equal(totalsOf({}, 'ancient'), null);
});

// A sequence of readings against one or more tracks: each step gives the
// totals, then the expected counters ("n" or "lo–hi") and drops.
function run(tracks, steps) {
  const lows = {};
  let t = 1000;
  for (const [i, step] of steps.entries()) {
    t += 1000;
    if (step.place) {
      const [key, k, ok] = step.place;
      assert.equal(placeDrop(tracks[key], k, t), ok, `step ${i}: place ${key} at ${k}`);
    } else {
      const r = sync(tracks, step.summoned, lows, t);
      if (step.drops) assert.deepEqual(r.drops, step.drops, `step ${i}: drops`);
      else assert.deepEqual(r.drops, [], `step ${i}: no drop`);
    }
    for (const [key, want] of Object.entries(step.want || {})) {
      const st = now(tracks[key], key, step.summoned ?? step.at);
      const got = st.approx ? `${st.n}–${st.hi}` : String(st.n);
      assert.equal(got, want, `step ${i}: ${key}`);
    }
  }
  return lows;
}

const primal = (tot5, tot6, rest) => block('primal', { 3: rest, 5: tot5, 6: tot6 });

test('single pulls count one by one and a drop in one resets exactly', () => {
  const tracks = { 'primal-l': newTrack(RULE['primal-l'], 50, totalsOf(primal(2, 0, 100), 'primal'), 0) };
  run(tracks, [
    { summoned: primal(2, 0, 101), want: { 'primal-l': '51' } },
    { summoned: primal(2, 0, 102), want: { 'primal-l': '52' } },
    { summoned: primal(2, 0, 103), want: { 'primal-l': '53' } },
    { summoned: primal(3, 0, 103), want: { 'primal-l': '0' }, drops: [{ key: 'primal-l', approx: false, pulls: 1, span: 0 }] },
    { summoned: primal(3, 0, 104), want: { 'primal-l': '1' } },
    { summoned: primal(3, 0, 107), want: { 'primal-l': '4' } },
    { summoned: primal(3, 0, 117), want: { 'primal-l': '14' } },
  ]);
});

test('a drop inside a ×10 makes a range until the player places it', () => {
  const start = primal(2, 1, 100);
  const tracks = {
    'primal-l': newTrack(RULE['primal-l'], 59, totalsOf(start, 'primal'), 0),
    'primal-m': newTrack(RULE['primal-m'], 3, totalsOf(start, 'primal'), 0),
  };
  const after = primal(3, 2, 108);
  run(tracks, [
    {
      summoned: after,
      want: { 'primal-l': '0–9', 'primal-m': '0–9' },
      drops: [
        { key: 'primal-l', approx: true, pulls: 10, span: 9 },
        { key: 'primal-m', approx: true, pulls: 10, span: 9 },
      ],
    },
    { summoned: primal(3, 2, 110), want: { 'primal-l': '2–11', 'primal-m': '2–11' } },
    { place: ['primal-l', 2, true], at: primal(3, 2, 110), want: { 'primal-l': '10' } },
    { place: ['primal-l', 3, false], at: primal(3, 2, 110), want: { 'primal-l': '10' } },
    { place: ['primal-m', 11, false], at: primal(3, 2, 110), want: { 'primal-m': '2–11' } },
    { place: ['primal-m', 0, false], at: primal(3, 2, 110), want: { 'primal-m': '2–11' } },
  ]);
  const st = now(tracks['primal-m'], 'primal-m', primal(3, 2, 110));
  assert.equal(st.left, 208);
  assert.equal(st.leftLo, 199);
  const l = trackNow(tracks['primal-l'], RULE['primal-l'], null);
  assert.equal(l.n, 8, 'without totals the counter is its baseline value');
});

test('two drops of one rarity in a ×10 narrow the range', () => {
  const tracks = { 'ancient-l': newTrack(RULE['ancient-l'], 40, { tot: 500, per: { 5: 3 } }, 0) };
  run(tracks, [{ summoned: block('ancient', { 3: 505, 5: 5 }), want: { 'ancient-l': '0–8' }, drops: [{ key: 'ancient-l', approx: true, pulls: 10, span: 8 }] }]);
});

test('a track set without totals takes the first readable ones as its baseline', () => {
  const tracks = { 'ancient-l': newTrack(RULE['ancient-l'], 130, null, 0) };
  assert.equal(tracks['ancient-l'].tot0, null);
  run(tracks, [
    { summoned: {}, want: { 'ancient-l': '130' } },
    { summoned: { error: 'not loaded' }, want: { 'ancient-l': '130' } },
    { summoned: block('ancient', { 3: 900, 4: 80, 5: 6 }), want: { 'ancient-l': '130' } },
    { summoned: block('ancient', { 3: 901, 4: 80, 5: 6 }), want: { 'ancient-l': '131' } },
    { summoned: {}, want: {} },
    { summoned: {}, want: {} },
    { summoned: block('ancient', { 3: 902, 4: 80, 5: 6 }), want: { 'ancient-l': '132' } },
  ]);
});

test('lower totals become the baseline only after holding for the low-poll count', () => {
  const high = block('void', { 3: 100, 4: 10, 5: 1 });
  const low = block('void', { 3: 50, 4: 10, 5: 1 });
  const tracks = { 'void-e': newTrack(RULE['void-e'], 5, totalsOf(high, 'void'), 0) };
  const lows = {};
  for (let i = 1; i < LOW_POLLS; i++) {
    const r = sync(tracks, low, lows, i);
    assert.equal(r.changed, false, `poll ${i}`);
    assert.equal(tracks['void-e'].tot0, 111);
    assert.equal(tracks['void-e'].seen, 111);
  }
  // An unreadable reading in between keeps the count.
  sync(tracks, {}, lows, 50);
  assert.equal(lows['void-e'], LOW_POLLS - 1);
  const r = sync(tracks, low, lows, 99);
  assert.deepEqual(r, { changed: true, drops: [] });
  assert.equal(tracks['void-e'].tot0, 61);
  assert.equal(lows['void-e'], 0);
  assert.equal(now(tracks['void-e'], 'void-e', low).n, 5);
});

test('a track saved before ranges had a width reads as a range of width 0', () => {
  const old = { n0: 0, tot0: 10, hit0: 1, seen: 10, approx: true };
  const st = now(old, 'sacred-l', block('sacred', { 4: 10, 5: 1, 3: 1 }));
  assert.equal(st.n, 2);
  assert.equal(st.hi, 2);
  assert.equal(st.approx, true);
  assert.equal(trackNow(null, RULE['sacred-l'], null), null);
  assert.equal(trackNow(old, undefined, null), null);
});

test('the phase of a track', () => {
  const cases = [
    [0, 'base'],
    [199, 'base'],
    [200, 'mercy'],
    [208, 'mercy'],
    [209, 'hot'],
  ];
  for (const [n, phase] of cases) assert.equal(trackNow({ n0: n, tot0: null }, RULE['ancient-l'], null).phase, phase, `at ${n}`);
});

test('tracks of unknown keys and other shapes are left alone', () => {
  const tracks = { nope: { n0: 1 }, 'ancient-l': 'garbage' };
  assert.deepEqual(sync(tracks, block('ancient', { 5: 1 }), {}, 1), { changed: false, drops: [] });
  assert.deepEqual(sync(null, block('ancient', { 5: 1 }), {}, 1), { changed: false, drops: [] });
});

test('the summon context', () => {
  const T = 1_000_000;
  const cases = [
    ['fresh summon screen', { screen: 'summon', t: T }, null, null, T, true],
    ['5 s after the portal on another screen', { screen: 'other', t: T + 5000 }, T, null, T + 5000, true],
    ['the portal hold ends', { screen: 'other', t: T + PORTAL_HOLD + 1 }, T, null, T + PORTAL_HOLD + 1, false],
    ['2 s after a summon on other', { screen: 'other', t: T - 10 }, 0, T, T + 2000, true],
    ['2 s after a summon on the city', { screen: 'city', t: T + 2000 }, 0, T, T + 2000, true],
    ['2 s after a summon in a battle', { screen: 'battle', t: T + 2000 }, 0, T, T + 2000, false],
    ['the summon hold ends', { screen: 'other', t: T }, 0, T, T + PULL_HOLD + 1, false],
    ['a fresh city 1 s after the portal', { screen: 'city', t: T + 1000 }, T, null, T + 1000, false],
    ['a summon state 7 s old', { screen: 'summon', t: T }, T, null, T + 7000, false],
    ['no state at all', null, null, null, T, false],
  ];
  for (const [what, st, portalAt, pulledAt, at, want] of cases) assert.equal(inPortal(st, portalAt, pulledAt, at), want, what);
});

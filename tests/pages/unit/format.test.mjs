import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  percentLabel,
  updatePercent,
  migrateScales,
  stepScale,
  SCALES,
  agoParts,
  agoChangesAt,
  activityTime,
  activityTimeChangesAt,
  liveParts,
  headline,
  gameView,
  siteReportEntry,
  siteReportName,
  diagLines,
  battleReaderOk,
} from '../../../ui/format.js';

test('update progress is a whole per cent between 0 and 100, never NaN', () => {
  const cases = [
    [50, 200, 25],
    [1, 3, 33],
    [2, 3, 67],
    [300, 200, 100],
    [10, 0, 0],
    [10, null, 0],
    [10, undefined, 0],
    [undefined, 100, 0],
    [10, 'x', 0],
    [10, -5, 0],
    [Infinity, 10, 0],
  ];
  for (const [got, total, want] of cases) assert.equal(updatePercent(got, total), want, `${got}/${total}`);
});

test('select labels are per cent to the nearest whole number', () => {
  assert.deepEqual(['0.9', '1', '1.15', '1.25', '1.3', '1.5'].map(percentLabel), ['90%', '100%', '115%', '125%', '130%', '150%']);
});

test('the old single scale is copied once into the optimizer and overlay scales', () => {
  const cases = [
    ['1.25', false, false, { optscale: '1.25', oscale: '1.3' }],
    ['1.5', false, false, { optscale: '1.5', oscale: '1.5' }],
    ['1', true, false, { oscale: '1' }],
    ['1.25', true, true, {}],
    ['2', false, false, {}],
    [null, false, false, {}],
  ];
  for (const [scale, hasOpt, hasO, want] of cases) assert.deepEqual(migrateScales(scale, hasOpt, hasO), want, String(scale));
});

test('the optimizer zoom steps through the list and stops at its ends', () => {
  assert.equal(stepScale(SCALES, '1', -1), null);
  assert.equal(stepScale(SCALES, '1', 1), '1.25');
  assert.equal(stepScale(SCALES, '1.25', 1), '1.5');
  assert.equal(stepScale(SCALES, '1.5', 1), null);
});

test('time since: now under a minute, minutes under an hour, else hours', () => {
  const now = 10_000_000_000;
  const cases = [
    [now - 59_999, ['time.now', null]],
    [now + 5000, ['time.now', null]],
    [now - 60_000, ['time.min', 1]],
    [now - 89_999, ['time.min', 1]],
    [now - 90_000, ['time.min', 2]],
    [now - 59 * 60_000, ['time.min', 59]],
    [now - 59.6 * 60_000, ['time.h', 1]],
    [now - 150 * 60_000, ['time.h', 3]],
  ];
  for (const [t, want] of cases) assert.deepEqual(agoParts(t, now), want, String(now - t));
});

// A time text's next change: the text holds up to the moment before and
// differs at it, so that a page repaints it exactly when it moves.
test('the texts of time say when they next read otherwise', () => {
  const now = 10_000_000_000;
  const ago = [now - 1000, now + 5000, now - 60_000, now - 89_999, now - 90_000, now - 29.5 * 60_000, now - 59 * 60_000, now - 59.6 * 60_000, now - 150 * 60_000, now - 30 * 3_600_000, 0];
  for (const t of ago) {
    const at = agoChangesAt(t, now);
    assert.ok(at > now, `ago ${now - t}: ${at} is not after now`);
    assert.deepEqual(agoParts(t, at - 1), agoParts(t, now), `ago ${now - t}: the text holds until ${at - now} ms`);
    assert.notDeepEqual(agoParts(t, at), agoParts(t, now), `ago ${now - t}: the text moves at ${at - now} ms`);
  }
  const local = (d, h, m = 0) => new Date(2025, 2, d, h, m).getTime();
  const days = [
    [local(10, 9), local(10, 12)],
    [local(10, 0), local(10, 23, 59)],
    [local(11, 8), local(10, 23)],
    [local(31, 22), local(31, 23)],
  ];
  for (const [t, at0] of days) {
    const at = activityTimeChangesAt(t, at0);
    assert.ok(at > at0);
    assert.equal(activityTime(t, at - 1, 'en'), activityTime(t, at0, 'en'));
    assert.notEqual(activityTime(t, at, 'en'), activityTime(t, at0, 'en'));
  }
  assert.equal(activityTimeChangesAt(local(9, 23), local(10, 1)), Infinity, 'an earlier day reads the same for ever');
});

test('a live update lists its parts in order; resources only alone', () => {
  const keys = (live) => liveParts(live).map(([k, v]) => (v ? `${k}:${v.n}` : k));
  const cases = [
    [{ resources: true, heroes: 3 }, ['live.heroes:+3']],
    [{ resources: true }, ['live.res']],
    [{ resources: true, summons: true }, ['live.summons']],
    [{ heroes: -2 }, ['live.heroes:-2']],
    [{ first: true, account: true, heroes: 1, summons: true }, ['live.first', 'live.acc', 'live.heroes:+1', 'live.summons']],
    [{ heroes: 0 }, []],
    [{}, []],
  ];
  for (const [live, want] of cases) assert.deepEqual(keys(live), want, JSON.stringify(live));
});

test('the home headline follows its order of priority', () => {
  const cases = [
    [{ reading: true, open: true, hasBox: true, updated: true }, 'hero.reading'],
    [{ open: true, hasBox: true, updated: true }, 'hero.updated'],
    [{ starting: true, updated: true }, 'hero.updated'],
    [{ hasBox: true, updated: true }, 'hero.offline'],
    [{ open: true, hasBox: true }, 'hero.ready'],
    [{ open: true }, 'hero.found'],
    [{ starting: true, hasBox: true }, 'hero.loading'],
    [{ hasBox: true }, 'hero.offline'],
    [{}, 'hero.nogame'],
  ];
  for (const [s, want] of cases) assert.equal(headline(s), want, JSON.stringify(s));
  assert.deepEqual(gameView({ running: true, hwnd: 0, client: { w: 0, h: 0 } }), { open: false, starting: true, w: 0, h: 0 });
  assert.deepEqual(gameView(null), { open: false, starting: false, w: 0, h: 0 });
});

test('site reports add sync, sign-in and sign-out entries', () => {
  const cases = [
    [null, { signed_in: true, synced_t: 5 }, ['sync', 'ev.synced', 'sync']],
    [{ signed_in: true, synced_t: 5 }, { signed_in: true, synced_t: 5 }, null],
    [{ signed_in: true, synced_t: 5 }, { signed_in: true, synced_t: 6 }, ['sync', 'ev.synced', 'sync']],
    [{ signed_in: false }, { signed_in: true, synced_t: null }, ['site', 'ev.signin', 'sync']],
    [{ signed_in: true, synced_t: 5 }, { signed_in: false, synced_t: null }, ['site', 'ev.signout', null]],
    [null, { signed_in: false }, ['site', 'ev.signout', null]],
    [{ signed_in: false }, { signed_in: false }, null],
    [null, { signed_in: true, synced_t: null }, ['site', 'ev.signin', 'sync']],
  ];
  for (const [prev, next, want] of cases) assert.deepEqual(siteReportEntry(prev, next), want, JSON.stringify([prev, next]));
  // The name the entries and the chip show: "—" when the site gave none.
  const names = [
    [{ name: 'Лена' }, 'Лена'],
    [{ name: '' }, '—'],
    [{ name: null }, '—'],
    [{ name: 5 }, '—'],
    [null, '—'],
  ];
  for (const [site, want] of names) assert.equal(siteReportName(site), want, JSON.stringify(site));
});

test('the diagnostics text has seven lines in their agreed form', () => {
  const d = {
    diagInfo: { version: '0.7.7', os: 'linux', arch: 'x86_64', optimizer_view: true },
    appInfo: { version: '0.7.6' },
    prefs: { lang: 'en', scale: '1.25', optscale: '1', oscale: '1.3', quiet: false, close_to_tray: true, autostart: false },
    game: { running: true, hwnd: 9, client: { x: 0, y: 0, w: 1280, h: 720 } },
    box: { heroes: 12, artifacts: 34, t: Date.UTC(2024, 4, 1, 10, 0, 0) },
    embedFailed: true,
    reachable: true,
    site: { signed_in: true, synced_t: Date.UTC(2024, 4, 1, 11, 0, 0) },
    readerDiag: { session: true, last_error: '' },
    readerDiagFailed: false,
  };
  assert.deepEqual(diagLines(d).split('\n'), [
    'Quorvane Zeveru v0.7.7 · linux x86_64',
    'lang en · scale 1.25 · optimizer 1 · overlay 1.3 · quiet false · close_to_tray true · autostart false',
    'game: running true, window true, client 1280x720',
    'box: 12 heroes, 34 items, read 2024-05-01T10:00:00.000Z',
    'optimizer view: open (embed failed, browser fallback)',
    'site reachable: true · signed in: true · synced 2024-05-01T11:00:00.000Z',
    'battle reader: {"session":true,"last_error":""}',
  ]);
  const bare = diagLines({ ...d, diagInfo: null, game: null, box: null, embedFailed: false, reachable: null, site: null, readerDiagFailed: true }).split('\n');
  assert.equal(bare.length, 7);
  assert.equal(bare[0], 'Quorvane Zeveru v0.7.6 ·  ');
  assert.equal(bare[2], 'game: running false, window false');
  assert.equal(bare[3], 'box: none');
  assert.equal(bare[4], 'optimizer view: not open');
  assert.equal(bare[5], 'site reachable: null · signed in: false');
  assert.equal(bare[6], 'battle reader: n/a');
  assert.equal(diagLines({ prefs: {} }).split('\n')[0], 'Quorvane Zeveru v? ·  ');
});

test('the battle reader is fine only with a session and no error', () => {
  assert.equal(battleReaderOk({ session: true, last_error: '' }, false), true);
  assert.equal(battleReaderOk({ session: true, last_error: 'x' }, false), false);
  assert.equal(battleReaderOk({ session: false, last_error: '' }, false), false);
  assert.equal(battleReaderOk(null, true), null);
});

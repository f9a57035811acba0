import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeBeat, BEAT_MS } from '../../../ui/beat.js';

// A beat on a fake clock: its timers run only when the test moves the time
// on, each at its moment.
function fakeBeat() {
  const f = { t: 0, timers: new Map(), nextId: 1, wakes: 0, log: [], errors: [] };
  f.beat = makeBeat({
    now: () => f.t,
    setTimer: (fn, ms) => {
      const id = f.nextId++;
      f.timers.set(id, { at: f.t + ms, fn });
      return id;
    },
    clearTimer: (id) => f.timers.delete(id),
    report: (e) => f.errors.push(String(e.message || e)),
  });
  f.runTo = (end) => {
    for (;;) {
      let first = null;
      for (const [id, timer] of f.timers) if (!first || timer.at < first[1].at) first = [id, timer];
      if (!first || first[1].at > end) break;
      f.timers.delete(first[0]);
      f.t = Math.max(f.t, first[1].at);
      f.wakes++;
      first[1].fn();
    }
    f.t = end;
  };
  f.task = (name, ms) => f.beat.every(ms, () => f.log.push(`${f.t} ${name}`));
  f.runs = (name) => f.log.filter((l) => l.endsWith(` ${name}`)).map((l) => Number(l.split(' ')[0]));
  return f;
}

test('tasks keep their own pace on one beat that wakes once per moment some task is due, in the order they were registered', () => {
  const f = fakeBeat();
  // The main page's periods: the game poll, the content poll, the souls and
  // drops polls, the counters and content repaint.
  const periods = { game: 4000, content: 15000, souls: 8000, drops: 20000, counters: 30000 };
  for (const [name, ms] of Object.entries(periods)) f.task(name, ms);
  f.runTo(120000);
  for (const [name, ms] of Object.entries(periods)) {
    assert.deepEqual(f.runs(name), Array.from({ length: 120000 / ms }, (_, i) => (i + 1) * ms), name);
  }
  // One wake for each moment: the multiples of 4 s and of 15 s.
  const moments = new Set(f.log.map((l) => l.split(' ')[0]));
  assert.equal(f.wakes, moments.size);
  assert.equal(moments.size, 30 + 8 - 2);
  // Due together, they run as registered.
  assert.deepEqual(f.log.filter((l) => l.startsWith('120000 ')), ['120000 game', '120000 content', '120000 souls', '120000 drops', '120000 counters']);
});

test('a task registered between beats joins the beat: its first run at most a beat early, then at its own pace', () => {
  const f = fakeBeat();
  f.task('game', 4000);
  f.runTo(1300);
  f.task('late', 4000);
  f.task('odd', 2600); // rounded to whole beats: 3 s
  f.runTo(13000);
  assert.deepEqual(f.runs('game'), [4000, 8000, 12000]);
  assert.deepEqual(f.runs('late'), [5000, 9000, 13000]);
  assert.deepEqual(f.runs('odd'), [4000, 7000, 10000, 13000]);
  // Never a wake between beats.
  assert.ok(f.log.every((l) => Number(l.split(' ')[0]) % BEAT_MS === 0));
});

test('cancelled tasks stop at once, even one due on the same beat; a failing task stops no other; with no task nothing waits', () => {
  const f = fakeBeat();
  let second = 0;
  f.beat.every(4000, () => {
    f.log.push(`${f.t} first`);
    f.beat.cancel(second);
  });
  second = f.task('second', 4000);
  const failing = f.beat.every(2000, () => {
    throw new Error('broken task');
  });
  f.task('third', 2000);
  f.beat.cancel(0);
  f.beat.cancel(12345);
  f.runTo(8000);
  assert.deepEqual(f.runs('second'), []);
  assert.deepEqual(f.runs('first'), [4000, 8000]);
  assert.deepEqual(f.runs('third'), [2000, 4000, 6000, 8000]);
  assert.deepEqual(f.errors, ['broken task', 'broken task', 'broken task', 'broken task']);
  f.beat.cancel(failing);
  f.beat.cancel(1);
  f.beat.cancel(4);
  assert.equal(f.timers.size, 0, 'a timer left with no task');
});

test('a beat that comes late runs each due task once and keeps its pace from there', () => {
  const f = fakeBeat();
  f.task('game', 4000);
  f.task('souls', 8000);
  // The page was suspended: the timer due at 4 s fires at 14 s.
  const [[id, timer]] = f.timers;
  f.timers.delete(id);
  f.t = 14000;
  timer.fn();
  assert.deepEqual(f.log, ['14000 game', '14000 souls']);
  f.runTo(24000);
  assert.deepEqual(f.runs('game'), [14000, 16000, 20000, 24000]);
  assert.deepEqual(f.runs('souls'), [14000, 16000, 24000]);
});

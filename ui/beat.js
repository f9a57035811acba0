// The page's one timer for its periodic work (the game poll, the slow
// reloads, the second ticks): every task runs on one beat, and the beat
// sleeps until the next moment some task is due, so that the web process
// wakes once for the tasks due together and not once for each task (every
// wake-up costs it its own follow-up work too).
//
// A task of `ms` (rounded to whole beats, at least one) runs every `ms` from
// the beat after it is registered, as its own interval would, at most a
// beat early the first time; tasks due on the same beat run in the order
// they were registered, a failing one not stopping the others (its error
// is reported as an uncaught one). A task that could not run on time (a busy
// or suspended page) runs once and keeps its pace from there. The time is
// the page's monotonic one: setting the wall clock moves no task.
//
//   const id = every(4000, poll);   // as setInterval(poll, 4000)
//   cancel(id);                     // as clearInterval(id); 0 and unknown ids do nothing

export const BEAT_MS = 1000;
// A timer may fire a hair early on the page's clock.
const EARLY_MS = 4;

// A beat of its own on the given clock and timer (the page's by default).
export function makeBeat({
  now = () => performance.now(),
  setTimer = (fn, ms) => setTimeout(fn, ms),
  clearTimer = (id) => clearTimeout(id),
  report = (e) => (typeof reportError === 'function' ? reportError(e) : console.error(e)),
} = {}) {
  const tasks = [];
  let lastId = 0;
  let timer = null;
  let timerDue = Infinity; // when the pending wake-up is due
  let origin = null; // the moment of beat 0

  function plan() {
    let due = Infinity;
    for (const task of tasks) due = Math.min(due, task.due);
    if (due === timerDue) return;
    if (timer !== null) clearTimer(timer);
    timerDue = due;
    timer = due === Infinity ? null : setTimer(beat, Math.max(0, due - now()));
  }

  function beat() {
    timer = null;
    timerDue = Infinity;
    const t = now();
    for (const task of tasks.slice()) {
      if (task.due > t + EARLY_MS || !tasks.includes(task)) continue;
      // The next run at the task's pace, past the runs it missed.
      task.due += task.period * Math.max(1, Math.ceil((t - task.due + 1) / task.period));
      try {
        task.fn();
      } catch (e) {
        report(e);
      }
    }
    plan();
  }

  function every(ms, fn) {
    const t = now();
    if (origin === null) origin = t;
    const beats = Math.max(1, Math.round(Number(ms) / BEAT_MS) || 1);
    const period = beats * BEAT_MS;
    // The first beat after now, then the rest of the period.
    const next = origin + (Math.floor((t - origin) / BEAT_MS) + 1) * BEAT_MS;
    tasks.push({ id: ++lastId, fn, period, due: next + period - BEAT_MS });
    plan();
    return lastId;
  }

  function cancel(id) {
    const i = tasks.findIndex((task) => task.id === id);
    if (i < 0) return;
    tasks.splice(i, 1);
    plan();
  }

  return { every, cancel };
}

const pageBeat = makeBeat();
export const every = pageBeat.every;
export const cancel = pageBeat.cancel;

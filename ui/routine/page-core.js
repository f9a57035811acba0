// Pure parts of the routine page: the checklist tiles, the header pill,
// what a tile or the bundle starts, the bar's name and notes, the end of a
// run as a summary line, the timeline of a run and the statistics rows.
// Nothing here touches the page; texts come through `t(key, vars)`.

export const CHECK_ORDER = ['mail', 'quests-daily', 'quests-weekly', 'quests-monthly', 'quests-advanced', 'playtime', 'pass', 'cb', 'arena', 'tag', 'hydra', 'chimera', 'energy', 'login', 'gem-mine', 'clan'];

const TASK_TARGETS = { mail: 'mail', 'quests-daily': 'quests', 'quests-weekly': 'quests', 'quests-monthly': 'quests', 'quests-advanced': 'quests-advanced', pass: 'pass' };
const KIND_TARGETS = { cb: 'clan-boss', arena: 'arena-classic', tag: 'arena-tag' };

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const list = (v) => (Array.isArray(v) ? v : []);
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

// A title in the page language.
export function titleOf(item, lang) {
  if (!isObj(item)) return '';
  return String((lang === 'en' && item.title_en) || item.title || item.id || '');
}

// The checklist rows in display order: unknown ids first, then CHECK_ORDER.
export function orderTiles(rows) {
  const known = list(rows).filter(isObj);
  const rank = (id) => {
    const i = CHECK_ORDER.indexOf(id);
    return i < 0 ? -1 : i;
  };
  return known.map((r, i) => [r, i]).sort((a, b) => rank(a[0].id) - rank(b[0].id) || a[1] - b[1]).map(([r]) => r);
}

// A remaining time in short form: "d h" above a day, "h min" above an hour,
// "min" above a minute, else seconds rounded up.
export function shortSpan(ms, lang) {
  const en = lang === 'en';
  const s = Math.max(0, Math.ceil(Number(ms) / 1000) || 0);
  const d = Math.floor(s / 86400);
  const h = Math.floor((s % 86400) / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (s >= 86400) return en ? `${d}d ${h}h` : `${d} д ${h} ч`;
  if (s >= 3600) return en ? `${h}h ${m} min` : `${h} ч ${m} мин`;
  if (s >= 60) return en ? `${m} min` : `${m} мин`;
  return en ? `${s} s` : `${s} с`;
}

// What a tile's ▶ starts: {only, label} or null.
export function tileTarget(data, id, lang) {
  const d = isObj(data) ? data : {};
  const taskId = TASK_TARGETS[id];
  if (taskId) {
    const task = list(d.tasks).find((x) => isObj(x) && x.id === taskId);
    if (!task || task.planned || task.companion) return null;
    return { only: [taskId], label: titleOf(task, lang) };
  }
  const kind = KIND_TARGETS[id];
  if (kind) {
    const ids = list(d.lines).filter((l) => isObj(l) && l.kind === kind).map((l) => String(l.id));
    if (!ids.length) return null;
    const k = list(d.kinds).find((x) => isObj(x) && x.id === kind);
    return { only: ids, label: k ? titleOf(k, lang) : kind };
  }
  return null;
}

// One tile: {id, state, name, stateLabel, value, sub: [texts], timer: {key, at} | null, target}.
export function tileModel(row, data, t, lang) {
  const state = String(row.state || 'na');
  const value = num(row.value);
  const max = num(row.max);
  let shown = '—';
  if (value !== null) shown = max !== null && row.id !== 'playtime' ? `${value} / ${max}` : String(value);
  const sub = [];
  if (row.id === 'mail' && num(row.expiring) !== null && row.expiring > 0) sub.push(t('expiring', { n: row.expiring }));
  if (row.id === 'playtime' && state !== 'na') {
    sub.push(t('chests', { a: num(row.taken) ?? 0, b: max ?? 0 }));
    sub.push(t('pt.sub'));
  }
  if (state === 'hot' && (row.id === 'arena' || row.id === 'tag')) sub.push(t('full'));
  if (state === 'hot' && (row.id === 'cb' || row.id === 'chimera')) sub.push(t('spend'));
  if (row.id === 'hydra') sub.push(t('hydra_win'));
  if (state === 'manual') sub.push(t('manual'));
  let timer = null;
  if (row.id === 'playtime' && state === 'wait' && num(row.next_at) !== null) timer = { key: 'next_in', at: row.next_at };
  else if (state !== 'manual' && num(row.reset_at) !== null) timer = { key: 'reset_in', at: row.reset_at };
  const target = state === 'hot' ? tileTarget(data, row.id, lang) : null;
  return { id: String(row.id), state, name: t('c.' + row.id), stateLabel: t('s.' + state), value: shown, sub, timer, target };
}

// The checklist's pill: no data when at least all but three tiles are "na".
export function pillText(rows, t) {
  const all = list(rows).filter(isObj);
  const na = all.filter((r) => r.state === 'na').length;
  if (all.length === 0 || na >= all.length - 3) return { text: t('todo.na'), state: 'na' };
  const hot = all.filter((r) => r.state === 'hot').length;
  return hot ? { text: t('todo', { n: hot }), state: 'hot' } : { text: t('todo.none'), state: 'done' };
}

// The collect bundle: every collect task that is on and not planned, the companion too.
export function bundle(data) {
  return list(isObj(data) ? data.tasks : null)
    .filter((x) => isObj(x) && x.group === 'collect' && x.on && !x.planned)
    .map((x) => String(x.id));
}

// The bar: the account's name and its sub-line.
export function accountName(data, accounts, t) {
  const acc = isObj(data) && isObj(data.account) ? data.account : null;
  if (!acc) return t('acc.none');
  const ak = String(acc.ak || '');
  const entry = accounts ? accounts(ak) : null;
  if (entry) return typeof entry.name === 'string' && entry.name ? entry.name : t('sl.acc', { n: Number.isFinite(entry.n) ? entry.n : 1 });
  return t('sl.unknown', { ak: ak.slice(0, 4) + '…' });
}

export function subLine(data, t) {
  const d = isObj(data) ? data : {};
  const out = [];
  if (isObj(d.account) && d.account.level !== null && d.account.level !== undefined) out.push(t('acc.lv', { n: d.account.level }));
  const gameOn = isObj(d.game) && d.game.running;
  if (gameOn && d.memory === false) out.push(t('acc.nomem'));
  const today = isObj(d.today) ? d.today : {};
  if (num(today.runs) > 0) {
    const max = isObj(d.settings) && num(d.settings.day_max_min) ? d.settings.day_max_min : 90;
    out.push(t('today.sub2', { n: today.runs, min: Math.round((num(today.ms) || 0) / 60000), max }));
  }
  return out.join(' · ');
}

// The bar's notes, in order; and whether a start is possible at all.
export function notes(data, t) {
  const d = isObj(data) ? data : {};
  const out = [];
  const gameOn = isObj(d.game) && !!d.game.running;
  if (!gameOn) out.push(t('g.off'));
  else {
    if (d.foreign) out.push(t('g.foreign', { name: d.foreign }));
    if (d.game.ratio_ok === false) out.push(t('g.ratio'));
  }
  if (d.paused) out.push(t('sc.paused'));
  const sched = isObj(d.settings) && isObj(d.settings.schedule) ? d.settings.schedule : {};
  if (sched.enabled && !d.confirmed) out.push(t('sc.needconfirm'));
  return out;
}

export function canStart(data) {
  const d = isObj(data) ? data : {};
  return isObj(d.game) && !!d.game.running && !d.foreign;
}

// The name of a task id or line id in a run's results.
export function itemTitle(data, id, lang) {
  const d = isObj(data) ? data : {};
  const task = list(d.tasks).find((x) => isObj(x) && x.id === id);
  if (task) return titleOf(task, lang);
  const line = list(d.lines).find((l) => isObj(l) && l.id === id);
  if (line) {
    const k = list(d.kinds).find((x) => isObj(x) && x.id === line.kind);
    const target = k ? list(k.targets).find((x) => isObj(x) && x.id === line.target) : null;
    return titleOf(target || k || line, lang);
  }
  return String(id ?? '');
}

// The summary of a finished run: the done and unchecked results, each as its
// title and its battles or else its count.
export function doneSummary(payload, data, t, lang) {
  const tasks = list(isObj(payload) ? payload.tasks : null).filter((r) => isObj(r) && (r.state === 'done' || r.state === 'unchecked'));
  if (!tasks.length) return t('todo.none');
  return tasks.map((r) => `${itemTitle(data, r.id, lang)} ${num(r.battles) > 0 ? r.battles : num(r.count) ?? 0}`).join(' · ');
}

// True for a "routine" event text that says the run failed or stopped.
export function isErrorKind(kind) {
  return kind === 'fail' || kind === 'stop';
}

// The timeline of live events: grouped by task in the order first seen.
export function timelineOf(events) {
  const groups = [];
  const byTask = new Map();
  for (const e of list(events)) {
    if (!isObj(e) || !e.task) continue;
    let g = byTask.get(e.task);
    if (!g) {
      g = { task: String(e.task), t: e.t, state: 'run', texts: [], fights: null };
      byTask.set(e.task, g);
      groups.push(g);
    }
    if (e.text) g.texts.push(String(e.text));
    if (num(e.battles) !== null) g.fights = { b: e.battles, w: num(e.wins) ?? 0, l: num(e.losses) ?? 0 };
    if (e.kind === 'skip') g.state = 'skip';
    else if (e.kind === 'fail') g.state = 'fail';
    else if (e.kind === 'result') g.state = /не подтвержд|не сходится|не уменьшил/.test(String(e.text || '')) ? 'warn' : 'ok';
  }
  return groups;
}

const LOG_STATE = { done: 'ok', unchecked: 'ok', skipped: 'skip', off: 'skip', unverified: 'warn' };

// The last live run of the log as a timeline: {t, groups, error} or null.
export function lastRunOf(records) {
  const recs = list(records).filter(isObj);
  for (let i = recs.length - 1; i >= 0; i--) {
    const run = recs[i];
    if (run.kind !== 'run' || run.dry) continue;
    const start = (num(run.t) ?? 0) - (num(run.ms) ?? 0);
    const tasks = recs.filter((r) => r.kind === 'task' && !r.dry && r.t === run.t);
    let at = start;
    const groups = tasks.map((r) => {
      const g = { task: String(r.id), t: at, state: LOG_STATE[r.state] || 'fail', texts: [], fights: null, word: String(r.state || '') };
      if (r.note) g.texts.push(String(r.note));
      if (num(r.battles) > 0) g.fights = { b: r.battles, w: num(r.wins) ?? 0, l: num(r.losses) ?? 0 };
      at += num(r.ms) ?? 0;
      return g;
    });
    return { t: start, groups, error: run.error ? String(run.error) : null };
  }
  return null;
}

// The statistics table: per battle line in the page's line order (others
// last), then the collected tasks and the resources.
export function statsRows(stats, data) {
  const days = list(isObj(stats) ? stats.list : null).filter(isObj);
  const lines = new Map();
  const tasks = new Map();
  for (const day of days) {
    for (const [id, l] of Object.entries(isObj(day.lines) ? day.lines : {})) {
      const s = lines.get(id) || { id, battles: 0, wins: 0, losses: 0, ms: 0, spent: 0 };
      for (const k of ['battles', 'wins', 'losses', 'ms', 'spent']) s[k] += num(l[k]) ?? 0;
      lines.set(id, s);
    }
    for (const [id, x] of Object.entries(isObj(day.tasks) ? day.tasks : {})) tasks.set(id, (tasks.get(id) || 0) + (num(x.count) ?? 0));
  }
  const order = list(isObj(data) ? data.lines : null).map((l) => (isObj(l) ? l.id : null));
  const rank = (id) => {
    const i = order.indexOf(id);
    return i < 0 ? order.length : i;
  };
  const rows = [...lines.values()].sort((a, b) => rank(a.id) - rank(b.id));
  for (const r of rows) r.rate = r.wins + r.losses > 0 ? Math.round((100 * r.wins) / (r.wins + r.losses)) : null;
  const total = isObj(stats) && isObj(stats.total) ? stats.total : {};
  const res = isObj(total.res) ? Object.entries(total.res).filter(([, v]) => Array.isArray(v)) : [];
  return { lines: rows, tasks: [...tasks.entries()], res, runs: num(total.runs) ?? 0, ms: num(total.ms) ?? 0 };
}

// The game window's sizes for the bot, in the order offered.
export const GAME_SIZES = [
  { w: 1680, h: 1050, tag: 'rec' },
  { w: 1920, h: 1200, tag: 'big' },
  { w: 1440, h: 900, tag: 'mid' },
  { w: 1280, h: 800, tag: 'min' },
];

// The game window's level: "off" (unknown, not running, minimised or
// without a size), "bad" (not 16:10), "warn" (below 1280×800), "rec"
// (exactly 1680×1050) or "ok".
export function gameLevel(game) {
  if (!isObj(game) || !game.running || ('hwnd' in game && !game.hwnd)) return { level: 'off', key: 'gs.off' };
  const c = isObj(game.client) ? game.client : {};
  const w = num(c.w) ?? 0;
  const h = num(c.h) ?? 0;
  if (game.minimized || w <= 0 || h <= 0) return { level: 'off', key: 'gs.mini' };
  if (Math.abs(w / h - 1.6) > 0.04) return { level: 'bad', key: 'gs.bad', w, h };
  if (w < 1280 || h < 800) return { level: 'warn', key: 'gs.warn', w, h };
  if (w === 1680 && h === 1050) return { level: 'rec', key: 'gs.rec', w, h };
  return { level: 'ok', key: 'gs.okay', w, h };
}

// The content pages' pure logic: UTC days, the key history, the reminders'
// delivery, boss damage rows by difficulty and the number and time texts.
// No page access: node's tests run it as it stands.

export const DIFFS = ['easy', 'normal', 'hard', 'brutal', 'nightmare', 'ultra'];
export const BOSS_KEYS = [
  ['cb', 'clan_boss'],
  ['hydra', 'hydra'],
  ['chimera', 'chimera'],
];
export const HISTORY_KEYS = ['cb', 'hydra', 'chimera', 'iron_twins', 'fw'];

const DAY_MS = 86400000;
const pad = (n) => String(n).padStart(2, '0');

export function utcDay(ms) {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
}

export function addDays(key, n) {
  const ms = Date.parse(key + 'T00:00:00Z');
  return utcDay(ms + n * DAY_MS);
}

// The rows of the last n calendar days up to today (a missing day stays missing).
export function lastDays(days, today, n) {
  const from = addDays(today, 1 - n);
  return (Array.isArray(days) ? days : []).filter((d) => d && typeof d.date === 'string' && d.date >= from && d.date <= today);
}

export function hitsIn(days, kind, today, n) {
  let s = 0;
  for (const d of lastDays(days, today, n)) s += Number(d.hits && d.hits[kind]) || 0;
  return s;
}

// Which history to keep after an answer: the new one when it is good and of
// the view's account (and of the account asked for), else the kept one when
// it is of the view's account, else none.
export function historyFor(prev, resp, askedAk, viewAk) {
  if (resp && resp.ok === true && resp.ak === viewAk && (askedAk === null || askedAk === undefined || askedAk === resp.ak)) return resp;
  if (prev && prev.ak === viewAk) return prev;
  return null;
}

export function deliveryKey(ak, row, today) {
  const when = row.note === 'full' ? 'full:' + today : row.reset_at !== null && row.reset_at !== undefined ? String(row.reset_at) : 'none';
  return [ak, row.id, when].join('|');
}

// Adds the reminders' keys to the delivered set; fresh when one was new.
export function deliver(set, ak, rows, today) {
  let fresh = false;
  for (const r of rows) {
    const k = deliveryKey(ak, r, today);
    if (!set.has(k)) {
      set.add(k);
      fresh = true;
    }
  }
  return fresh;
}

const diffRank = (d) => {
  const i = DIFFS.indexOf(d);
  return i < 0 ? -1 : i;
};

// The damage rows of one boss merged by difficulty, strongest first; a
// difficulty outside the order, or none, last.
export function bossRows(damage, kind) {
  const groups = new Map();
  for (const r of Array.isArray(damage) ? damage : []) {
    if (!r || r.kind !== kind) continue;
    const d = typeof r.difficulty === 'string' ? r.difficulty : null;
    if (!groups.has(d)) groups.set(d, []);
    groups.get(d).push(r);
  }
  const out = [];
  for (const [diff, rows] of groups) {
    const g = { difficulty: diff, best: 0, hits: 0, cycle: 0, last: 0, lastAt: -1, aff: { best: null, cycle: null, last: null }, boss: rows[0].boss, names: rows[0].difficulty_names || null };
    for (const r of rows) {
      const best = Number(r.best) || 0;
      const cycle = Number(r.cycle) || 0;
      const at = Number(r.last_at) || 0;
      if (g.aff.best === null || best > g.best) {
        g.best = best;
        g.aff.best = r.affinity || null;
      }
      if (cycle > g.cycle) {
        g.cycle = cycle;
        g.aff.cycle = r.affinity || null;
      }
      if (at > g.lastAt) {
        g.lastAt = at;
        g.last = Number(r.last) || 0;
        g.aff.last = r.affinity || null;
      }
      g.hits += Number(r.hits) || 0;
    }
    out.push(g);
  }
  out.sort((a, b) => {
    const ra = diffRank(a.difficulty);
    const rb = diffRank(b.difficulty);
    if (ra < 0 || rb < 0) return ra < 0 && rb < 0 ? 0 : ra < 0 ? 1 : -1;
    return rb - ra;
  });
  return out;
}

export function cbLine(row) {
  const i = diffRank(row.difficulty);
  const n = i < 0 ? null : i + 1;
  if (row.cycle > 0) return { n, value: row.cycle, affinity: row.aff.cycle, thisCycle: true };
  return { n, value: row.best, affinity: row.aff.best, thisCycle: false };
}

export function strongest(rows) {
  return rows.find((r) => r.cycle > 0) || rows.find((r) => r.best > 0) || null;
}

export const needsDetail = (rows) => rows.length > 1;

// ---- texts ---------------------------------------------------------------------------

export function dec(x, lang) {
  const s = String(Math.round(x * 10) / 10);
  return lang === 'ru' ? s.replace('.', ',') : s;
}

const groups = (n) => String(Math.round(n)).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');

// t(key) gives the unit texts unit_b, unit_m, unit_k.
export function big(n, lang, t) {
  const x = Number(n) || 0;
  const a = Math.abs(x);
  if (a >= 1e9) return dec(x / 1e9, lang) + ' ' + t('unit_b');
  if (a >= 1e6) return dec(x / 1e6, lang) + ' ' + t('unit_m');
  if (a >= 1e4) return Math.round(x / 1000) + ' ' + t('unit_k');
  return groups(x);
}

// t(key) gives the unit texts d, h, m.
export function left(ms, t) {
  const m = Math.max(0, Math.round(ms / 60000));
  if (m < 60) return Math.max(1, m) + ' ' + t('m');
  const h = Math.floor(m / 60);
  if (h < 48) return h + ' ' + t('h') + (h < 10 && m % 60 !== 0 ? ' ' + (m % 60) + ' ' + t('m') : '');
  return Math.floor(h / 24) + ' ' + t('d') + ' ' + (h % 24) + ' ' + t('h');
}

export const valueText = (row) => (row.cap !== null && row.cap !== undefined ? `${row.value}/${row.cap}` : String(row.value));

// Key rows sorted by group (reminded, boss keys, with a reset, others), the
// answer's order kept within a group, and only those worth a line.
export function keyRows(keys) {
  const bossIds = BOSS_KEYS.map(([k]) => k);
  const group = (r) => (r.remind ? 0 : bossIds.includes(r.id) ? 1 : r.reset_at !== null && r.reset_at !== undefined ? 2 : 3);
  return (Array.isArray(keys) ? keys : [])
    .map((r, i) => ({ r, i }))
    .sort((a, b) => group(a.r) - group(b.r) || a.i - b.i)
    .map((x) => x.r)
    .filter((r) => r.value > 0 || bossIds.includes(r.id) || r.remind);
}

// 72 x 20 points of a sparkline, or null for fewer than two values.
export function sparkPoints(values) {
  const v = (Array.isArray(values) ? values : []).map(Number).filter(Number.isFinite);
  if (v.length < 2) return null;
  const min = Math.min(...v);
  const max = Math.max(...v);
  return v
    .map((x, i) => {
      const px = (i * 72) / (v.length - 1);
      const py = max === min ? 10 : 20 - 2 - ((x - min) / (max - min)) * 16;
      return `${Math.round(px * 10) / 10},${Math.round(py * 10) / 10}`;
    })
    .join(' ');
}

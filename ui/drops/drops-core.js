// The drops pages' pure logic: parsing the period rows and recent chests of
// drops_get, filtering and summing them, rates per chest, the reward
// vocabulary (V, the boss reward document of boss-loot.js), period keys and
// number formatting. No page access: node's tests run it as it stands.

export const BOSSES = ['clan_boss', 'hydra', 'chimera'];
export const DIFF_ORDER = ['easy', 'normal', 'hard', 'brutal', 'nightmare', 'ultra'];

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const num = (v) => {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
};

// "key:n,key:n" -> {key: n}; items whose colon is first or whose number is not above 0 are skipped.
function parseLoot(text) {
  const loot = {};
  if (typeof text !== 'string' || text === '') return loot;
  for (const item of text.split(',')) {
    const at = item.lastIndexOf(':');
    if (at <= 0) continue;
    const n = Number(item.slice(at + 1));
    if (!(n > 0)) continue;
    const key = item.slice(0, at);
    loot[key] = (loot[key] || 0) + n;
  }
  return loot;
}

export function parseRow(s) {
  if (typeof s !== 'string') return null;
  const p = s.split('|');
  if (p.length < 6) return null;
  return { p: p[0], boss: p[1], diff: p[2], n: num(p[3]), seen: num(p[4]), loot: parseLoot(p[5]) };
}

export function parseRecent(x) {
  if (isObj(x)) {
    const chests = Array.isArray(x.chests)
      ? x.chests.filter(isObj).map((c) => ({ boss: String(c.boss ?? ''), diff: String(c.diff ?? ''), rank: c.rank ?? null }))
      : [];
    const loot = {};
    if (isObj(x.loot)) for (const [k, v] of Object.entries(x.loot)) if (Number(v) > 0) loot[k] = Number(v);
    return { t: num(x.t), chests, loot, seen: x.seen === true, via: typeof x.via === 'string' ? x.via : '' };
  }
  if (typeof x !== 'string') return null;
  const p = x.split('|');
  if (p.length < 5) return null;
  const chests = p[1] === '' ? [] : p[1].split(',').map((c) => {
    const [boss, diff] = c.split(':');
    return { boss: boss ?? '', diff: diff ?? '', rank: null };
  });
  return { t: num(p[0]), chests, loot: parseLoot(p[4]), seen: p[2] === '1', via: p[3] };
}

export function filter(rows, f = {}) {
  return rows.filter(
    (r) =>
      (!f.boss || r.boss === f.boss) &&
      (!f.diff || r.diff === f.diff) &&
      (!f.period || r.p === f.period) &&
      (!f.from || r.p >= f.from) &&
      (!f.to || r.p <= f.to),
  );
}

export function sum(rows) {
  const out = { n: 0, seen: 0, loot: {} };
  for (const r of rows) {
    out.n += r.n;
    out.seen += r.seen;
    for (const [k, v] of Object.entries(r.loot)) out.loot[k] = (out.loot[k] || 0) + v;
  }
  return out;
}

export const rate = (s, key) => (s.seen > 0 ? (s.loot[key] || 0) / s.seen : null);

const bossOf = (V, boss) => (V && isObj(V.bosses) && isObj(V.bosses[boss]) ? V.bosses[boss] : null);
const keysOf = (V, boss) => {
  const b = bossOf(V, boss);
  return b && Array.isArray(b.keys) ? b.keys : [];
};
const groupOf = (V, key) => (V && isObj(V.keys) && isObj(V.keys[key]) ? V.keys[key].g : undefined);

export function gives(boss, key, V) {
  if (key === 'chests' || !V) return true;
  if (key.startsWith('@')) return keysOf(V, boss).some((k) => groupOf(V, k) === key.slice(1));
  return keysOf(V, boss).includes(key);
}

export const rateOf = (rows, key, V) => rate(sum(rows.filter((r) => gives(r.boss, key, V))), key);

export const periods = (rows) => [...new Set(rows.map((r) => r.p))].sort();

export const isDetail = (key, V) => {
  const g = groupOf(V, key);
  return g === 'shard' || g === 'parts';
};

function keyList(V, boss) {
  if (boss && bossOf(V, boss)) return keysOf(V, boss);
  return V && isObj(V.keys) ? Object.keys(V.keys) : [];
}

export const detailKeys = (V, boss) => keyList(V, boss).filter((k) => isDetail(k, V));

export function groupKeys(V, boss, legacy) {
  const keys = keyList(V, boss);
  const present = new Set(keys.map((k) => groupOf(V, k)));
  const out = [];
  for (const g of V && Array.isArray(V.groups) ? V.groups : []) {
    if (g === 'shard' || g === 'parts' || !present.has(g)) continue;
    if (g === 'tome') {
      for (const k of keys) if (groupOf(V, k) === 'tome') out.push(k);
      if (legacy) out.push('@tome');
    } else {
      out.push('@' + g);
    }
  }
  return out;
}

export function nameOf(key, lang, V) {
  const l = lang === 'ru' ? 'ru' : 'en';
  if (key === 'chests') return l === 'ru' ? 'Сундуки' : 'Chests';
  if (key.startsWith('@')) {
    const g = V && isObj(V.group_names) ? V.group_names[key.slice(1)] : null;
    return isObj(g) && typeof g[l] === 'string' ? g[l] : key.slice(1);
  }
  const k = V && isObj(V.keys) ? V.keys[key] : null;
  return isObj(k) && typeof k[l] === 'string' ? k[l] : key;
}

export function iconOf(key, V) {
  if (key.startsWith('@')) {
    const g = V && isObj(V.group_names) ? V.group_names[key.slice(1)] : null;
    return isObj(g) && g.ic ? key.slice(1) : '';
  }
  const k = V && isObj(V.keys) ? V.keys[key] : null;
  return isObj(k) && k.ic ? key : '';
}

export function series(rows, key, f, V) {
  const picked = filter(rows, f);
  const out = [];
  for (const p of periods(picked)) {
    const inP = picked.filter((r) => r.p === p);
    const v = inP.reduce((a, r) => a + (key === 'chests' ? r.n : r.loot[key] || 0), 0);
    const giving = inP.filter((r) => gives(r.boss, key, V));
    out.push({ p, v, n: giving.reduce((a, r) => a + r.n, 0), seen: giving.reduce((a, r) => a + r.seen, 0) });
  }
  return out;
}

function diffRank(V, boss, diff) {
  if (diff === 'mix') return 1000;
  const b = bossOf(V, boss);
  const list = b && Array.isArray(b.diffs) ? b.diffs : DIFF_ORDER;
  const i = list.indexOf(diff);
  return i < 0 ? 999 : i;
}

export function breakdown(rows, period, V, f = {}) {
  const bossRank = (b) => {
    const i = BOSSES.indexOf(b);
    return i < 0 ? BOSSES.length : i;
  };
  return filter(rows, { ...f, period }).sort(
    (a, b) => bossRank(a.boss) - bossRank(b.boss) || diffRank(V, a.boss, a.diff) - diffRank(V, b.boss, b.diff),
  );
}

const pad = (n) => String(n).padStart(2, '0');
export function weekKey(ms) {
  const d = new Date(ms);
  const back = (d.getUTCDay() + 6) % 7;
  const m = new Date(Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate() - back));
  return `${m.getUTCFullYear()}-${pad(m.getUTCMonth() + 1)}-${pad(m.getUTCDate())}`;
}
export function monthKey(ms) {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}`;
}
export const periodKey = (span, ms) => (span === 'months' ? monthKey(ms) : weekKey(ms));

export const chestsIn = (rows, boss, span, now) =>
  filter(rows, { boss, period: periodKey(span, now) }).reduce((a, r) => a + r.n, 0);

function trimZeros(s) {
  return s.includes('.') ? s.replace(/0+$/, '').replace(/\.$/, '') : s;
}
function decimal(x, digits, lang) {
  const s = trimZeros(x.toFixed(digits));
  return lang === 'ru' ? s.replace('.', ',') : s;
}
function grouped(n, lang) {
  const s = String(Math.abs(Math.round(n)));
  const g = s.replace(/\B(?=(\d{3})+(?!\d))/g, lang === 'ru' ? ' ' : ',');
  return (n < 0 && Math.round(n) !== 0 ? '-' : '') + g;
}

export function fmt(n, lang, frac) {
  if (n === null || n === undefined || !Number.isFinite(Number(n))) return '—';
  const x = Number(n);
  const ru = lang === 'ru';
  if (frac) return decimal(x, Math.abs(x) < 10 ? 2 : 1, lang);
  const a = Math.abs(x);
  if (a >= 1e9) return decimal(x / 1e9, 1, lang) + (ru ? ' млрд' : 'B');
  if (a >= 1e6) return decimal(x / 1e6, 1, lang) + (ru ? ' млн' : 'M');
  if (a >= 1e5) return Math.round(x / 1e3) + (ru ? ' тыс.' : 'K');
  return grouped(x, lang);
}

export const keep = (value, offered) => (offered.includes(value) ? value : '');

export function chestTitle(chests, bossName, diffName) {
  const order = [];
  const by = new Map();
  for (const c of chests) {
    if (!by.has(c.boss)) {
      by.set(c.boss, []);
      order.push(c.boss);
    }
    by.get(c.boss).push(c);
  }
  return order
    .map((boss) => {
      const list = by.get(boss);
      const diffs = [...new Set(list.map((c) => diffName(c.diff)))];
      return (list.length > 1 ? `${list.length}× ` : '') + bossName(boss) + ' · ' + diffs.join(', ');
    })
    .join('; ');
}

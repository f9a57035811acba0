// Summon mercy rules: the counters of pulls without a drop ("tracks") kept
// against the game's lifetime totals of heroes summoned per shard type and
// rarity. The game keeps no mercy counter of its own; a track is started once
// by the player and then follows every new reading of the totals.
//
// Pure: no page, storage or commands. The same object is a global of the
// overlay page (QHPityCore) and the export of this module for node's tests.

// One row per track key: shard type, rarity id as in "summoned", base chance
// in per cent, pulls without a drop before the bonus starts, bonus per pull.
const RULES = [
  { key: 'ancient-l', shard: 'ancient', rarity: '5', base: 0.5, after: 200, step: 5 },
  { key: 'ancient-e', shard: 'ancient', rarity: '4', base: 8, after: 20, step: 2 },
  { key: 'void-l', shard: 'void', rarity: '5', base: 0.5, after: 200, step: 5 },
  { key: 'void-e', shard: 'void', rarity: '4', base: 8, after: 20, step: 2 },
  { key: 'sacred-l', shard: 'sacred', rarity: '5', base: 6, after: 12, step: 2 },
  { key: 'primal-l', shard: 'primal', rarity: '5', base: 1, after: 75, step: 1 },
  { key: 'primal-m', shard: 'primal', rarity: '6', base: 0.5, after: 200, step: 10 },
  { key: 'rainbow-l', shard: 'rainbow', rarity: '5', base: 6, after: 20, step: 4 },
];
for (const r of RULES) Object.freeze(r);
Object.freeze(RULES);

const RULE = Object.freeze(Object.fromEntries(RULES.map((r) => [r.key, r])));

// Lower totals must hold this many polls in a row before they count.
const LOW_POLLS = 8;
// How long the summon context holds after the portal was seen / after a summon.
const PORTAL_HOLD = 20000;
const PULL_HOLD = 30000;
// A screen state younger than this says where the player is now.
const SCREEN_FRESH_MS = 6000;

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const num = (v) => (typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN);

function rulesOf(shard) {
  const list = RULES.filter((r) => r.shard === shard);
  return list.length ? list : null;
}

// The chance of the next pull after n pulls without a drop, 0..1.
function chance(rule, n) {
  return Math.min(100, rule.base + rule.step * Math.max(0, n - rule.after + 1)) / 100;
}

// The pull whose chance reaches 100 %.
function guarantee(rule) {
  return rule.after + Math.ceil((100 - rule.base) / rule.step);
}

// An empty block comes from a client that has not loaded its statistics yet;
// taken as zero totals it would become the baseline and the next real reading
// would look like hundreds of pulls with drops.
function readable(summoned) {
  if (!isObj(summoned) || Object.prototype.hasOwnProperty.call(summoned, 'error')) return false;
  for (const per of Object.values(summoned)) {
    if (!isObj(per)) continue;
    for (const v of Object.values(per)) if (Number.isFinite(num(v))) return true;
  }
  return false;
}

function totalsOf(summoned, shard) {
  if (!readable(summoned)) return null;
  const raw = isObj(summoned[shard]) ? summoned[shard] : {};
  const per = {};
  let tot = 0;
  for (const [k, v] of Object.entries(raw)) {
    const n = num(v);
    per[k] = Number.isFinite(n) ? n : 0;
    tot += per[k];
  }
  return { tot, per };
}

function newTrack(rule, n, totals, now) {
  const has = !!totals;
  return {
    n0: Math.max(0, Math.round(Number(n) || 0)),
    tot0: has ? totals.tot : null,
    hit0: has ? Number(totals.per[rule.rarity]) || 0 : null,
    seen: has ? totals.tot : null,
    approx: false,
    span: 0,
    bp: 0,
    t: now,
  };
}

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

function trackNow(track, rule, totals) {
  if (!isObj(track) || !rule) return null;
  const n0 = Number(track.n0) || 0;
  const n = totals && isNum(track.tot0) ? n0 + Math.max(0, totals.tot - track.tot0) : n0;
  const approx = track.approx === true;
  const hi = approx ? n + (Number(track.span) || 0) : n;
  const g = guarantee(rule);
  const c = chance(rule, n);
  return {
    n,
    hi,
    c,
    chi: chance(rule, hi),
    left: Math.max(0, g - n),
    leftLo: Math.max(0, g - hi),
    p: Math.min(1, n / g),
    phase: c >= 0.5 ? 'hot' : n >= rule.after ? 'mercy' : 'base',
    approx,
  };
}

// Brings every track up to a new reading of the totals. Changes the tracks
// and the low-poll counts (kept by the caller between calls) in place.
function sync(tracks, summoned, lows, now) {
  const out = { changed: false, drops: [] };
  if (!isObj(tracks)) return out;
  for (const key of Object.keys(tracks)) {
    const rule = RULE[key];
    const tr = tracks[key];
    if (!rule || !isObj(tr)) continue;
    const totals = totalsOf(summoned, rule.shard);
    if (!totals) continue;
    const hits = Number(totals.per[rule.rarity]) || 0;
    const tot = totals.tot;
    // A half-loaded reading: lower totals count only once they hold.
    if (isNum(tr.tot0) && tot < tr.tot0) {
      lows[key] = (Number(lows[key]) || 0) + 1;
      if (lows[key] >= LOW_POLLS) {
        tr.tot0 = tot;
        tr.hit0 = hits;
        tr.seen = tot;
        lows[key] = 0;
        out.changed = true;
      }
      continue;
    }
    lows[key] = 0;
    if (!isNum(tr.tot0)) {
      // Set while the totals were unreadable: these are its baseline.
      tr.tot0 = tot;
      tr.hit0 = hits;
      tr.seen = tot;
      out.changed = true;
      continue;
    }
    const hit0 = Number(tr.hit0) || 0;
    if (hits > hit0 && tot > tr.tot0) {
      const base = !isNum(tr.seen) || tr.seen < tr.tot0 ? tr.tot0 : tr.seen;
      const pulls = tot - base;
      const d = hits - hit0;
      const approx = pulls > 1;
      const span = approx ? Math.max(0, pulls - d) : 0;
      tr.n0 = 0;
      tr.tot0 = tot;
      tr.hit0 = hits;
      tr.approx = approx;
      tr.span = span;
      tr.bp = approx ? pulls : 0;
      tr.t = now;
      out.changed = true;
      out.drops.push({ key, approx, pulls, span });
    }
    if (tr.seen !== tot) {
      tr.seen = tot;
      out.changed = true;
    }
  }
  return out;
}

// The player says at which pull k (1..bp) of the last batch the drop came.
function placeDrop(track, k, now) {
  if (!isObj(track) || track.approx !== true || !(Number(track.bp) > 1)) return false;
  const pull = Math.round(Number(k));
  if (!Number.isFinite(pull) || pull < 1 || pull > track.bp) return false;
  track.n0 = track.bp - pull;
  track.approx = false;
  track.span = 0;
  track.bp = 0;
  track.t = now;
  return true;
}

// The screen watcher sees the portal and the ×10 results, but the summon
// animation and a single reveal are "other" screens to it: the context holds
// for a while after the portal and after a summon.
function inPortal(screen, portalAt, pulledAt, now) {
  const st = isObj(screen) ? screen : {};
  const fresh = now - (Number(st.t) || 0) < SCREEN_FRESH_MS;
  if (fresh && st.screen === 'summon') return true;
  if (fresh && st.screen === 'other' && now - (Number(portalAt) || 0) < PORTAL_HOLD) return true;
  return pulledAt !== null && pulledAt !== undefined && now - pulledAt < PULL_HOLD && st.screen !== 'battle';
}

export const QHPityCore = Object.freeze({
  RULES,
  RULE,
  rulesOf,
  chance,
  guarantee,
  readable,
  totalsOf,
  newTrack,
  trackNow,
  sync,
  placeDrop,
  LOW_POLLS,
  inPortal,
  PORTAL_HOLD,
  PULL_HOLD,
});

if (typeof window !== 'undefined') window.QHPityCore = QHPityCore;

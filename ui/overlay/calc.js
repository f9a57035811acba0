// Pure helpers of the overlay page: numbers and times in the page's
// language, the click region, the ready list, luck, the keep merges, the
// summon log and the battle meter's fight keys. No page state here.

import { QHPityCore as P } from '../pity-core.js';

export const OSCALES = ['0.9', '1', '1.15', '1.3', '1.5'];
export const SHARDS = ['mystery', 'ancient', 'void', 'sacred', 'primal', 'rainbow'];
export const LOG_MAX = 3000;
export const BATCH_MAX = 1000;
export const TIMELINE_MAX = 300;

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// A text with its {name} placeholders filled; names not given stay as they are.
export function fill(text, vals) {
  if (typeof text !== 'string') return '';
  return text.replace(/\{([a-z_]+)\}/gi, (m, name) => (vals && Object.prototype.hasOwnProperty.call(vals, name) ? String(vals[name]) : m));
}

export function escapeHtml(s) {
  return String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

export function plural(lang, n, forms) {
  if (!Array.isArray(forms) || forms.length === 0) return '';
  const a = Math.abs(Math.trunc(Number(n) || 0));
  if (lang === 'en') return a === 1 ? forms[0] : (forms[1] ?? forms[0]);
  const m10 = a % 10;
  const m100 = a % 100;
  if (m10 === 1 && m100 !== 11) return forms[0];
  if (m10 >= 2 && m10 <= 4 && !(m100 >= 12 && m100 <= 14)) return forms[1] ?? forms[0];
  return forms[2] ?? forms[1] ?? forms[0];
}

const comma = (lang, s) => (lang === 'en' ? s : s.replace('.', ','));

export function fmt(lang, v) {
  if (v === null || v === undefined || v === '' || typeof v === 'boolean') return '—';
  const n = Number(v);
  if (!Number.isFinite(n)) return '—';
  const a = Math.abs(n);
  let s;
  if (a >= 1e9) s = (n / 1e9).toFixed(2) + 'B';
  else if (a >= 1e6) s = (n / 1e6).toFixed(a >= 1e8 ? 0 : a >= 1e7 ? 1 : 2) + 'M';
  else if (a >= 1e5) s = Math.round(n / 1e3) + 'K';
  else if (a >= 1e4) s = (n / 1e3).toFixed(1) + 'K';
  else return Math.round(n).toLocaleString(lang === 'en' ? 'en-US' : 'ru-RU');
  return comma(lang, s);
}

export function pct(lang, x) {
  const v = Number(x) || 0;
  let s;
  if (v >= 0.995) s = '100';
  else if (v >= 0.1) s = String(Math.round(v * 100));
  else s = (v * 100).toFixed(1);
  return comma(lang, s) + '%';
}

export function dec(lang, x) {
  return comma(lang, String(x));
}

export function clock(sec) {
  const s = Math.max(0, Math.round(Number(sec) || 0));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${r}` : `${m}:${r}`;
}

// ---- the click region ------------------------------------------------------

// A box in CSS pixels as the native side wants it: physical pixels with a
// margin of 6 around it and the corner radius following the scale.
export function hitRect(box, dpr, u) {
  return { x: box.left * dpr - 6, y: box.top * dpr - 6, w: box.width * dpr + 12, h: box.height * dpr + 12, r: 6 * dpr * u };
}

// One part of a window that is shaped to its parts (the dock: the round
// seal, each cue, the panel): the same margin of 6, its corners following
// the part's own rounding (`radius`: its CSS corner radius, a length or a
// percentage of its box), so that the region hugs a round seal and a pill.
export function partRect(box, dpr, radius) {
  const text = String(radius || '0');
  const css = text.trim().endsWith('%') ? (parseFloat(text) / 100) * Math.min(box.width, box.height) : parseFloat(text) || 0;
  const w = box.width * dpr + 12;
  const h = box.height * dpr + 12;
  return { x: box.left * dpr - 6, y: box.top * dpr - 6, w, h, r: Math.min(Math.max(0, css) * dpr + 6, Math.min(w, h) / 2) };
}

// The unit of every size: the page height over 1080, times the overlay scale.
export function unitOf(height, oscale) {
  return (Number(height) / 1080) * (Number(oscale) || 1);
}

// The overlay scale from storage; the main window's scale stands in once.
export function scaleFrom(oscale, mainScale) {
  if (OSCALES.includes(oscale)) return { value: oscale, store: false };
  if (mainScale === '1.25') return { value: '1.3', store: true };
  if (OSCALES.includes(mainScale)) return { value: mainScale, store: true };
  return { value: '1', store: oscale !== null && oscale !== undefined };
}

export function stepScale(value, dir) {
  const i = OSCALES.indexOf(value);
  const j = (i < 0 ? 1 : i) + dir;
  return j >= 0 && j < OSCALES.length ? OSCALES[j] : null;
}

// A window's left or top inside the page, 4 pixels from either edge.
export function clampPos(v, page, size) {
  return Math.max(4, Math.min(v, page - size - 4));
}

// Where a window stands: its stored or default position on the page.
export function placeAt(pos, pageW, pageH, w, h) {
  const x = pos.x * pageW - (pos.a === 'r' ? w : 0);
  return { left: clampPos(x, pageW, w), top: clampPos(pos.y * pageH, pageH, h) };
}

// The stored position after a drag: anchored by the nearer side.
export function dropPos(left, top, w, pageW, pageH) {
  const right = left + w / 2 > pageW / 2;
  return { x: (right ? left + w : left) / pageW, y: top / pageH, a: right ? 'r' : 'l' };
}

export const WIDGET_DEFAULTS = { res: true, shards: true, pity: true, ready: true, timers: true, battle: true, click: false, arena: false, routine: true, content: true };

export function readWidgets(stored) {
  const out = {};
  for (const [k, d] of Object.entries(WIDGET_DEFAULTS)) {
    const v = isObj(stored) ? stored[k] : undefined;
    out[k] = v === undefined || v === null ? d : !!v;
  }
  return out;
}

export function readTab(stored) {
  if (stored === 'pity') return 'shards';
  if (stored === 'zeverus') return 'routine';
  return ['overview', 'shards', 'routine', 'content'].includes(stored) ? stored : 'overview';
}

// ---- the panel's data -------------------------------------------------------

// A counters part, or null when it is missing or carries an error.
export function part(doc, name) {
  const p = isObj(doc) ? doc[name] : null;
  return isObj(p) && !Object.prototype.hasOwnProperty.call(p, 'error') ? p : null;
}

// The resources shown: the summary's overlaid by the counters' key by key.
export function resourcesOf(summary, counters) {
  return { ...(isObj(summary?.resources) ? summary.resources : {}), ...(part(counters, 'resources') || {}) };
}

export function playDue(counters, now) {
  const p = part(counters, 'playtime');
  if (!p || Number(p.ready) > 0 || !Number.isFinite(Number(p.next_in_s)) || p.next_in_s === null) return null;
  return now + Number(p.next_in_s) * 1000;
}

// The ready list: mail, quests, playtime, clan boss keys; each {value, note, state}.
export function readyRows(counters, due, now, tx) {
  const rows = {};
  const mail = part(counters, 'mail');
  if (mail) {
    const n = Number(mail.with_prize) || 0;
    const exp = Number(mail.expiring_24h) || 0;
    rows.mail = { value: String(n), state: n > 0 ? 'hot' : 'done', note: exp > 0 ? tx('expiring', { n: exp }) : '', n };
  }
  const quests = part(counters, 'quests');
  if (quests && isObj(quests.periodic)) {
    let n = 0;
    const notes = [];
    for (const p of ['daily', 'weekly', 'monthly']) {
      const c = Number(quests.periodic[p]?.claimable) || 0;
      n += c;
      if (c > 0) notes.push(`${tx('periods')[p]} ${c}`);
    }
    rows.quests = { value: String(n), state: n > 0 ? 'hot' : 'done', note: notes.join(' · '), n };
  }
  const play = part(counters, 'playtime');
  if (play) {
    const readyN = Number(play.ready) || 0;
    const ready = readyN > 0 || (due !== null && now >= due);
    const chests = Number(play.chests);
    const taken = Number(play.taken) || 0;
    const hasChests = play.chests !== undefined && play.chests !== null && Number.isFinite(chests);
    rows.playtime = {
      value: ready ? String(Math.max(1, readyN)) : due !== null ? clock((due - now) / 1000) : '0',
      state: ready ? 'hot' : hasChests && taken >= chests ? 'done' : '',
      note: hasChests ? tx('chests', { a: taken, b: chests }) : '',
      ready,
    };
  }
  const res = part(counters, 'resources');
  if (res && res.cb_keys !== undefined && res.cb_keys !== null) {
    const n = Number(res.cb_keys) || 0;
    rows.cb = { value: n > 0 ? `${n} ${tx('keys', null, n)}` : tx('done'), state: n > 0 ? 'hot' : 'done', note: n > 0 ? tx('keys_left') : '', n };
  }
  const hot = ['mail', 'quests', 'playtime'].filter((k) => rows[k] && rows[k].state === 'hot').length;
  const cbLeft = rows.cb && rows.cb.n > 0 ? 1 : 0;
  const todo = hot + cbLeft;
  const note = todo > 0 ? tx('todo', { n: todo }) : counters ? tx('all_done') : '';
  return { rows, hot, note };
}

// ---- luck ----------------------------------------------------------------------

const rates = new Map();
// Drops per pull in the long run, with mercy.
export function rateOf(rule) {
  if (rates.has(rule.key)) return rates.get(rule.key);
  let s = 1;
  let e = 0;
  for (let k = 0; k < 5000 && s > 1e-12; k++) {
    e += s;
    s *= 1 - P.chance(rule, k);
  }
  const r = 1 / e;
  rates.set(rule.key, r);
  return r;
}

export function luckOf(rule, totals) {
  if (!totals || !(totals.tot > 0)) return null;
  const rate = rateOf(rule);
  const hits = Number(totals.per[rule.rarity]) || 0;
  const exp = totals.tot * rate;
  return { hits, pulls: totals.tot, exp, luck: hits / exp - 1, low: totals.tot < 3 / rate, need: Math.ceil(3 / rate) };
}

export function accountLuck(summoned) {
  let pulls = 0;
  let hits = 0;
  let exp = 0;
  for (const rule of P.RULES) {
    if (rule.rarity !== '5') continue;
    const l = luckOf(rule, P.totalsOf(summoned, rule.shard));
    if (!l) continue;
    pulls += l.pulls;
    hits += l.hits;
    exp += l.exp;
  }
  if (!(exp > 0)) return null;
  return { pulls, hits, exp, luck: hits / exp - 1, low: exp < 3 };
}

export function luckText(l) {
  const v = Math.round(l.luck * 100);
  const s = v > 0 ? `+${v}` : v < 0 ? `\u2212${Math.abs(v)}` : '±0';
  return s + '%';
}

export function luckTone(l) {
  if (!l || l.low) return 'low';
  if (l.luck >= 0.02) return 'good';
  if (l.luck <= -0.02) return 'bad';
  return 'even';
}

export function expText(lang, e) {
  return e >= 10 ? String(Math.round(e)) : dec(lang, e.toFixed(1));
}

// ---- the keep mirror ---------------------------------------------------------------

export function readRecord(v) {
  if (isObj(v) && isObj(v.tracks)) return { ...v, v: 1 };
  return { v: 1, tracks: {} };
}

// Mercy records: the union of tracks; on both sides the later set wins
// (equal: the local one).
export function mergeRecords(local, kept) {
  const a = readRecord(local);
  const b = readRecord(kept);
  const tracks = { ...a.tracks };
  for (const [k, tr] of Object.entries(b.tracks)) {
    const mine = tracks[k];
    if (!isObj(mine) || (isObj(tr) && (Number(tr.t) || 0) > (Number(mine.t) || 0))) tracks[k] = tr;
  }
  return { ...b, ...a, v: 1, tracks };
}

export function readLog(v) {
  return Array.isArray(v) ? v.filter((e) => isObj(e) && typeof e.shard === 'string') : [];
}

// Summon logs: each batch once (same time, shard and pulls), by time, the newest LOG_MAX.
export function mergeLogs(local, kept) {
  const seen = new Set();
  const out = [];
  for (const e of [...readLog(local), ...readLog(kept)]) {
    const id = `${e.t}|${e.shard}|${e.pulls}`;
    if (seen.has(id)) continue;
    seen.add(id);
    out.push(e);
  }
  out.sort((x, y) => (Number(x.t) || 0) - (Number(y.t) || 0));
  return out.slice(-LOG_MAX);
}

export const sizeOf = (name, v) => (name === 'pity' ? Object.keys(readRecord(v).tracks).length : readLog(v).length);

// ---- the summon log ---------------------------------------------------------------------

// The batches between two readable blocks: per shard type the positive
// differences per rarity; a jump beyond BATCH_MAX pulls is a fresh read.
export function batchesBetween(prev, cur, now) {
  const out = [];
  for (const shard of SHARDS) {
    const a = isObj(prev[shard]) ? prev[shard] : {};
    const b = isObj(cur[shard]) ? cur[shard] : {};
    const got = {};
    let pulls = 0;
    for (const [r, v] of Object.entries(b)) {
      const d = (Number(v) || 0) - (Number(a[r]) || 0);
      if (d > 0) {
        got[r] = d;
        pulls += d;
      }
    }
    if (pulls > 0 && pulls <= BATCH_MAX) out.push({ t: now, shard, pulls, got });
  }
  return out;
}

// True when any rarity of any type reads lower than before.
export function anyLower(prev, cur) {
  for (const [shard, per] of Object.entries(prev)) {
    if (!isObj(per)) continue;
    const now = isObj(cur[shard]) ? cur[shard] : {};
    for (const [r, v] of Object.entries(per)) if ((Number(now[r]) || 0) < (Number(v) || 0)) return true;
  }
  return false;
}

// ---- the battle meter ----------------------------------------------------------------------

// The key of the fight a report belongs to. Readers without battle_key give
// kind:stage:sequence, the sequence growing whenever the fight went back.
export function fightKey(rep, prev, seq) {
  if (rep.battle_key !== undefined && rep.battle_key !== null && rep.battle_key !== '') return { key: String(rep.battle_key), seq };
  let s = seq;
  if (prev) {
    const n = (v) => Number(v) || 0;
    if (prev.kind !== rep.kind || prev.stage !== rep.stage || n(rep.turn) < n(prev.turn) || n(rep.total_dealt) < n(prev.total_dealt) || (prev.finished && !rep.finished)) s++;
  }
  return { key: `${rep.kind}:${rep.stage}:${s}`, seq: s };
}

export const alliesOf = (rep) => (Array.isArray(rep?.heroes) ? rep.heroes.filter((h) => h && typeof h === 'object' && h.side !== 'enemy') : []);

// Colour order: summoned last, then slot (missing last), then id.
export function colourOrder(allies) {
  const slot = (h) => (Number.isFinite(Number(h.slot)) && h.slot !== null ? Number(h.slot) : Infinity);
  return [...allies].sort((a, b) => (a.summoned ? 1 : 0) - (b.summoned ? 1 : 0) || slot(a) - slot(b) || (Number(a.id) || 0) - (Number(b.id) || 0));
}

// The last TIMELINE_MAX points, by round then turn.
export function timelinePoints(tl) {
  if (!Array.isArray(tl)) return [];
  const pts = tl.filter((p) => isObj(p));
  pts.sort((a, b) => (Number(a.round) || 0) - (Number(b.round) || 0) || (Number(a.turn) || 0) - (Number(b.turn) || 0));
  return pts.slice(-TIMELINE_MAX);
}

// The verdict of a finished fight: "won", "lost" or "".
export function verdict(rep) {
  if (rep.result === 'win') return 'won';
  if (rep.result === 'loss') return 'lost';
  if (!rep.result && typeof rep.finish_cause === 'string' && /win|victor/i.test(rep.finish_cause)) return 'won';
  return '';
}

// A portrait address is shown only when it is an https address on the site.
export function safePortrait(url, site) {
  if (typeof url !== 'string' || !url) return null;
  try {
    const u = new URL(url);
    return u.protocol === 'https:' && u.origin === new URL(site).origin ? u.href : null;
  } catch {
    return null;
  }
}

export function initials(name) {
  const words = String(name || '').trim().split(/\s+/).filter(Boolean);
  return words
    .slice(0, 2)
    .map((w) => Array.from(w)[0])
    .join('')
    .toUpperCase();
}

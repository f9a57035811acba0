// The pack calculator's arithmetic and state rules, without a document: what
// the ticked contents are worth in a mode, the ratio to the price with its
// verdict, the difference, the value per dollar or per 100 roubles, and the
// multiple of the gems the same money buys. The state is the object stored
// under "qh:calc"; only its known members are ever taken from storage.

import { QHCalcData as D } from './calc-data.js';

const own = (o, k) => o !== null && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k);
const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

const items = D.items;
const byKey = new Map(items.map((it) => [it.k, it]));
const X_MAX = 365;

// A typed number: the first "," read as ".", read from the start as far as it
// goes; anything not finite or not above 0 is 0.
function num(v) {
  if (typeof v === 'number') return Number.isFinite(v) && v > 0 ? v : 0;
  const m = /^\s*[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?/i.exec(String(v ?? '').replace(',', '.'));
  const n = m ? parseFloat(m[0]) : 0;
  return Number.isFinite(n) && n > 0 ? n : 0;
}

const rate = (cur) => (cur === 'USD' ? 1 : D.usd_rub);

function weights(m) {
  return (own(D.modes, m) ? D.modes[m] : D.modes.mid).w;
}

function unit(item, m) {
  const w = weights(m);
  return item.a * w[0] + item.b * w[1];
}

function mult(S, k) {
  return S.x && S.d && S.d[k] ? S.x : 1;
}

function blank(cur) {
  return { q: {}, p: '', c: cur === 'USD' ? 'USD' : 'RUB', m: 'mid', x: 0, d: {}, o: 0, e: '' };
}

function compute(S, gemsPerUsd) {
  const r = rate(S.c);
  let usd = 0;
  const groups = {};
  const lines = [];
  for (const it of items) {
    const n = own(S.q, it.k) ? Number(S.q[it.k]) : 0;
    if (!n) continue;
    const mu = mult(S, it.k);
    const v = unit(it, S.m) * n * mu;
    usd += v;
    if (!groups[it.g]) groups[it.g] = { n: 0, v: 0 };
    groups[it.g].n += 1;
    groups[it.g].v += v * r;
    lines.push({ k: it.k, n, mult: mu, v: v * r });
  }
  usd += Number(S.o) || 0;
  const value = usd * r;
  const price = num(S.p);
  const out = { usd, value, price, groups, lines, ratio: null, verdict: null, diff: null, per: null, xBase: null };
  if (price > 0 && value > 0) {
    out.ratio = value / price;
    const v = D.verdicts.find((vd) => !(vd.min > out.ratio));
    out.verdict = v ? v.k : null;
    out.diff = value - price;
    out.per = S.c === 'USD' ? out.ratio : out.ratio * 100;
    const gem = unit(byKey.get('gem'), S.m);
    const gpu = Number(gemsPerUsd) > 0 ? Number(gemsPerUsd) : 40;
    if (gem > 0 && gpu > 0) out.xBase = out.ratio / (gem * gpu);
  }
  return out;
}

// Brings a state within its rules; `lang` picks the currency of an unknown one.
function fix(S, lang) {
  if (!isObj(S.d)) S.d = {};
  if (!isObj(S.q)) S.q = {};
  const x = parseInt(String(S.x ?? ''), 10);
  S.x = Number.isFinite(x) ? Math.min(X_MAX, Math.max(0, x)) : 0;
  if (S.x === 0) S.d = {};
  for (const k of Object.keys(S.d)) if (!own(S.q, k) || !S.q[k]) delete S.d[k];
  if (!own(D.modes, S.m)) S.m = 'mid';
  if (S.c !== 'USD' && S.c !== 'RUB') S.c = lang === 'en' ? 'USD' : 'RUB';
  return S;
}

// A map of known item keys to positive numbers, from anything.
function countsOf(v) {
  const out = {};
  if (!isObj(v)) return out;
  for (const k of Object.keys(v)) {
    const n = v[k];
    if (byKey.has(k) && typeof n === 'number' && Number.isFinite(n) && n > 0) out[k] = n;
  }
  return out;
}

// The stored state: only the known members, each of its own type; anything
// else (a foreign object, "__proto__", damaged JSON) leaves the blank state.
function load(text, lang) {
  const S = blank(lang === 'en' ? 'USD' : 'RUB');
  let o = null;
  try {
    o = JSON.parse(text);
  } catch {
    o = null;
  }
  if (isObj(o) && own(o, 'q')) {
    S.q = countsOf(o.q);
    if (typeof o.p === 'string') S.p = o.p;
    else if (typeof o.p === 'number' && Number.isFinite(o.p)) S.p = String(o.p);
    if (typeof o.c === 'string') S.c = o.c;
    if (typeof o.m === 'string') S.m = o.m;
    if (typeof o.x === 'number' || typeof o.x === 'string') S.x = o.x;
    if (isObj(o.d)) {
      S.d = {};
      for (const k of Object.keys(o.d)) if (byKey.has(k) && o.d[k]) S.d[k] = 1;
    }
    if (typeof o.o === 'number' && Number.isFinite(o.o) && o.o > 0) S.o = o.o;
    if (typeof o.e === 'string') S.e = o.e;
  }
  return fix(S, lang);
}

function setQty(S, k, n) {
  if (!byKey.has(k)) return S;
  const v = Math.max(0, Math.round((Number(n) || 0) * 100) / 100);
  if (v > 0) S.q[k] = v;
  else {
    delete S.q[k];
    delete S.d[k];
  }
  S.e = '';
  return S;
}

// The price typed in one currency, in another.
function convert(p, from, to) {
  const v = num(p);
  if (!v || from === to) return from === to ? p : '';
  const out = (v / rate(from)) * rate(to);
  return String(to === 'USD' ? Math.round(out * 100) / 100 : Math.round(out));
}

// The state of an example pack, in the current currency and mode.
function example(S, key, lang) {
  const ex = D.examples.find((e) => e.k === key);
  if (!ex) return S;
  const out = blank(S.c);
  out.m = S.m;
  out.e = ex.k;
  out.p = String(S.c === 'USD' ? ex.usd : Math.round(ex.usd * D.usd_rub));
  out.x = ex.x;
  out.q = countsOf(ex.q);
  for (const k of ex.d) if (byKey.has(k)) out.d[k] = 1;
  return fix(out, lang);
}

export const QHCalcMath = { compute, unit, blank, num, rate, mult, fix, load, setQty, convert, example, items, byKey };

if (typeof window !== 'undefined') window.QHCalcMath = QHCalcMath;

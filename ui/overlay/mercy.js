// The mercy section of the overlay: the tracks and the summon log of the
// account open in the game (page storage, mirrored into the program's keep
// store), the recording of summon batches from the counters, luck, the
// shard tiles, track rows, luck and history blocks of the panel, the
// editor, and the summon card shown at the game's summon portal.

import { QHPityCore as P } from '../pity-core.js';
import * as C from './calc.js';
import { $, ov, hooks, call, screenState, onScreenBeat, every, t, th, tv, fmt, pct, dec, plural, aget, aset, sget, sset, currentAk, toast, openPop, closePop, hoverTip, place, soon, nextFrame, report, game, shardCounts, pollCounters, setText, setHidden, setAttr, setData, setChildren } from './frame.js';

const JUST_SPENT_MS = 90000;
const RESULTS_LAST_MS = 180000;
const KEEP_RETRY_MS = 30000;
const TOAST_MS = 7000;
const CARD_SHARDS = ['ancient', 'void', 'sacred', 'primal', 'rainbow'];

const st = {
  record: { v: 1, tracks: {} },
  log: [],
  lows: {},
  logLows: 0,
  prevSummoned: null,
  prevShards: null,
  lastPull: null,
  screen: null,
  portalAt: 0,
  dismissed: false,
  cardShown: false,
  keep: {}, // keep name -> {ready, busy, retryAt}
  lastN: {},
};
export const mercyState = st;

const keepName = (name, ak) => `${name}:${ak}`;
const summoned = () => {
  const s = game.counters ? game.counters.summoned : null;
  return P.readable(s) ? s : null;
};
const totals = (shard) => P.totalsOf(summoned(), shard);
const selected = () => {
  const s = sget('shardsel', 'ancient');
  return C.SHARDS.includes(s) ? s : 'ancient';
};
const flag = (name) => sget(name, false) === true;

function loadRecord() {
  st.record = C.readRecord(aget('pity', null));
  st.log = C.readLog(aget('summon-log', []));
}

// ---- the keep mirror ---------------------------------------------------------------

function localOf(name) {
  return name === 'pity' ? st.record : st.log;
}
function storeLocal(name, v) {
  if (name === 'pity') {
    st.record = C.readRecord(v);
    aset('pity', st.record);
  } else {
    st.log = C.readLog(v);
    aset('summon-log', st.log);
  }
}
function keepOf(name) {
  const ak = currentAk();
  if (!ak) return null;
  const k = keepName(name, ak);
  if (!st.keep[k]) st.keep[k] = { ready: false, busy: false, retryAt: 0 };
  return { key: k, s: st.keep[k], ak };
}

function keepSync(name) {
  const kp = keepOf(name);
  if (!kp) return;
  kp.s.busy = true;
  call('keep_get', { key: kp.key }).then(
    (kept) => {
      kp.s.busy = false;
      if (currentAk() !== kp.ak) return;
      const local = localOf(name);
      const merged = name === 'pity' ? C.mergeRecords(local, kept) : C.mergeLogs(local, kept);
      const size = C.sizeOf(name, merged);
      if (size > 0 && JSON.stringify(merged) !== JSON.stringify(name === 'pity' ? C.readRecord(local) : C.readLog(local))) {
        const wasEmpty = C.sizeOf(name, local) === 0;
        storeLocal(name, merged);
        paintAll();
        if (wasEmpty && C.sizeOf(name, kept) > 0) toast(th('keep_restored'), null, TOAST_MS);
      }
      kp.s.ready = true;
      if (size > 0 && JSON.stringify(merged) !== JSON.stringify(kept)) {
        call('keep_set', { key: kp.key, value: merged }).catch(() => {
          kp.s.ready = false;
        });
      }
    },
    () => {
      kp.s.busy = false;
      kp.s.retryAt = Date.now() + KEEP_RETRY_MS;
    },
  );
}

function keepEnsure() {
  if (!currentAk()) return;
  for (const name of ['pity', 'summon-log']) {
    const kp = keepOf(name);
    if (!kp.s.ready && !kp.s.busy && Date.now() >= kp.s.retryAt) keepSync(name);
  }
}

// Nothing is written before the key's merge, and an empty value only when
// the player removed the last track.
function writeThrough(name, force) {
  const kp = keepOf(name);
  if (!kp || !kp.s.ready) return;
  const v = localOf(name);
  if (!force && C.sizeOf(name, v) === 0) return;
  call('keep_set', { key: kp.key, value: v }).catch(() => {
    kp.s.ready = false;
  });
}

function saveRecord(force) {
  aset('pity', st.record);
  writeThrough('pity', force);
}

// ---- summons from the counters ----------------------------------------------------

function recordSummons(doc) {
  const now = Date.now();
  const shards = C.part(doc, 'shards');
  if (shards) {
    if (st.prevShards) {
      for (const s of C.SHARDS) if ((Number(shards[s]) || 0) < (Number(st.prevShards[s]) || 0)) st.lastPull = { shard: s, t: now };
    }
    st.prevShards = { ...shards };
  }
  const cur = P.readable(doc.summoned) ? doc.summoned : null;
  if (!cur) return;
  if (st.prevSummoned && C.anyLower(st.prevSummoned, cur)) {
    st.logLows++;
    if (st.logLows >= P.LOW_POLLS) {
      st.prevSummoned = structuredClone(cur);
      st.logLows = 0;
    }
    return;
  }
  st.logLows = 0;
  const batches = st.prevSummoned ? C.batchesBetween(st.prevSummoned, cur, now) : [];
  st.prevSummoned = structuredClone(cur);
  if (batches.length) {
    st.log = [...st.log, ...batches].slice(-C.LOG_MAX);
    aset('summon-log', st.log);
    writeThrough('summon-log');
    st.lastPull = { shard: batches[batches.length - 1].shard, t: now };
    paintHistory();
  }
}

function syncPity(doc) {
  const r = P.sync(st.record.tracks, P.readable(doc.summoned) ? doc.summoned : null, st.lows, Date.now());
  for (const d of r.drops) {
    const rule = P.RULE[d.key];
    let m = th('drop_toast', { rar: tv('rar')[rule.rarity][0].toLowerCase(), shard: tv('shard')[rule.shard] });
    if (d.approx) m += th('approx_x10', { b: d.pulls, s: d.span });
    toast(m, null, TOAST_MS);
  }
  if (r.changed) saveRecord(false);
}

function accountChanged() {
  loadRecord();
  st.prevSummoned = null;
  st.prevShards = null;
  st.lastPull = null;
  st.lows = {};
  st.logLows = 0;
  paintAll();
}

// The tracked rarity with the highest chance outside its base phase.
function topTrack() {
  let best = null;
  for (const [key, tr] of Object.entries(st.record.tracks)) {
    const rule = P.RULE[key];
    const s = P.trackNow(tr, rule, totals(rule?.shard));
    if (!s || s.phase === 'base') continue;
    if (!best || s.c > best.c) best = { key, shard: rule.shard, rarity: rule.rarity, c: s.c, phase: s.phase };
  }
  return best;
}

// ---- the summon context ---------------------------------------------------------------

function inContext() {
  if (ov.demo && /^(summon|panel)/.test(ov.demo)) return true;
  return P.inPortal(st.screen, st.portalAt, st.lastPull ? st.lastPull.t : null, Date.now());
}

function takeScreen(s) {
  // The answer taken last time, again: the 1 s repaint of the card follows the clock.
  if (!s || typeof s !== 'object' || s === st.screen) return;
  const prev = st.screen;
  st.screen = s;
  if (s.screen === 'summon') {
    st.portalAt = Number(s.t) || Date.now();
    if (!prev || prev.screen !== 'summon') pollCounters();
  }
  if (prev && (prev.shard !== s.shard || !!prev.results !== !!s.results)) {
    if (s.results && !prev.results) pollCounters();
    if (typeof s.shard === 'string' && C.SHARDS.includes(s.shard)) sset('shardsel', s.shard);
  }
  paintCard();
}

function pollScreen() {
  if (ov.demo || !window.qzBridge || !ov.widgets.pity || !ov.overlayVisible) return;
  screenState().then(takeScreen, () => {});
}

// ---- painting ---------------------------------------------------------------------------

const rangeText = (s) => (s.approx && s.hi !== s.n ? `${s.n}\u2013${s.hi}` : String(s.n));
const chanceText = (s) => (s.approx && s.chi !== s.c ? `${pct(s.c).replace('%', '')}\u2013${pct(s.chi)}` : pct(s.c));

function ring(rule, tr) {
  const NS = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('viewBox', '0 0 36 36');
  svg.setAttribute('class', 'ring');
  const s = tr ? P.trackNow(tr, rule, totals(rule.shard)) : null;
  const g = P.guarantee(rule);
  const circ = 97.39;
  const bg = document.createElementNS(NS, 'circle');
  bg.setAttribute('cx', '18');
  bg.setAttribute('cy', '18');
  bg.setAttribute('r', '15.5');
  bg.setAttribute('class', s ? 'rg-bg' : 'rg-bg unset');
  svg.append(bg);
  if (s) {
    const arc = document.createElementNS(NS, 'circle');
    arc.setAttribute('cx', '18');
    arc.setAttribute('cy', '18');
    arc.setAttribute('r', '15.5');
    arc.setAttribute('class', `rg-arc ${s.phase}`);
    arc.setAttribute('stroke-dasharray', `${(s.p * circ).toFixed(2)} ${circ}`);
    arc.setAttribute('transform', 'rotate(-90 18 18)');
    svg.append(arc);
  }
  const a = 2 * Math.PI * (rule.after / g) - Math.PI / 2;
  const tick = document.createElementNS(NS, 'line');
  tick.setAttribute('x1', String(18 + 13 * Math.cos(a)));
  tick.setAttribute('y1', String(18 + 13 * Math.sin(a)));
  tick.setAttribute('x2', String(18 + 18 * Math.cos(a)));
  tick.setAttribute('y2', String(18 + 18 * Math.sin(a)));
  tick.setAttribute('class', 'rg-tick');
  svg.append(tick);
  return svg;
}

const el = (tag, cls, text) => {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
};

function legendRule(shard) {
  return (P.rulesOf(shard) || []).find((r) => r.rarity === '5') || null;
}

function rainbowShown() {
  const counts = shardCounts();
  return (counts && Number(counts.rainbow) > 0) || selected() === 'rainbow' || !!st.record.tracks['rainbow-l'];
}

function tile(shard, fromOverview) {
  const b = el('button', 'stile');
  b.type = 'button';
  b.dataset.shard = shard;
  b.classList.toggle('sel', shard === selected());
  const counts = shardCounts();
  const rule = legendRule(shard);
  const pic = el('span', `spic s-${shard}`);
  if (rule) pic.append(ring(rule, st.record.tracks[rule.key]));
  b.append(pic);
  b.append(el('b', 'scount', counts && counts[shard] !== undefined ? fmt(counts[shard]) : '—'));
  if (rule) {
    const tr = st.record.tracks[rule.key];
    const s = tr ? P.trackNow(tr, rule, totals(shard)) : null;
    b.append(el('small', 'sn', s ? `${rangeText(s)}/${P.guarantee(rule)}` : t('mercy_q')));
  } else {
    b.append(el('small', 'sn', tv('shard_short')[shard]));
  }
  b.addEventListener('click', () => {
    sset('shardsel', shard);
    if (fromOverview) {
      import('./frame.js').then((f) => f.chooseTab('shards'));
    }
    paintAll();
  });
  hoverTip(b, () => {
    const rules = P.rulesOf(shard);
    if (!rules) return C.escapeHtml(t('mystery_none'));
    return rules
      .map((r) => {
        const tr = st.record.tracks[r.key];
        const s = tr ? P.trackNow(tr, r, totals(shard)) : null;
        const rar = tv('rar')[r.rarity][0];
        return s ? th('shard_line', { rar, n: rangeText(s), c: chanceText(s), left: s.left }) : `${C.escapeHtml(rar)}: ${C.escapeHtml(t('not_set'))}`;
      })
      .join('<br>');
  });
  return b;
}

function paintTiles() {
  const list = C.SHARDS.filter((s) => s !== 'rainbow' || rainbowShown());
  setChildren($('shard-row'), list.map((s) => tile(s, true)));
  setChildren($('shard-pick'), list.map((s) => tile(s, false)));
}

function paintTracks() {
  const box = $('tracks');
  const shard = selected();
  const rules = P.rulesOf(shard);
  const rows = [];
  if (!rules) rows.push(el('p', 'muted', t('mystery_none')));
  for (const rule of rules || []) {
    const tr = st.record.tracks[rule.key];
    const s = tr ? P.trackNow(tr, rule, totals(shard)) : null;
    const row = el('button', 'trk');
    row.type = 'button';
    row.dataset.track = rule.key;
    row.append(el('span', 'trk-r', tv('rar')[rule.rarity][0]));
    const line = el('span', 'trk-v');
    if (s) {
      const n = el('b', '', rangeText(s));
      line.append(n, ` · ${chanceText(s)} · ${t('trk_left', { n: s.approx && s.leftLo !== s.left ? `${s.leftLo}\u2013${s.left}` : s.left })}`);
      if (s.approx && tr.span === undefined) line.append(' ≈');
      row.dataset.phase = s.phase;
      if (st.lastN[rule.key] !== undefined && s.n > st.lastN[rule.key]) row.classList.add('bump');
      st.lastN[rule.key] = s.n;
    } else {
      line.append(el('i', '', `${t('st_unset')} · ${t('st_click')}`));
    }
    row.append(line);
    const bar = el('span', 'bar');
    const fill = el('i');
    fill.style.width = `${((s ? s.p : 0) * 100).toFixed(1)}%`;
    const tick = el('em');
    tick.style.left = `${((rule.after / P.guarantee(rule)) * 100).toFixed(1)}%`;
    bar.append(fill, tick);
    row.append(bar);
    row.addEventListener('click', () => openEditor(row, shard));
    rows.push(row);
  }
  if (shard === 'rainbow') rows.push(el('p', 'muted small', t('rainbow_epic')));
  if (Object.keys(st.record.tracks).length === 0) rows.push(el('p', 'muted small', t('pity_empty')));
  setChildren(box, rows);
}

function luckRow(label, l, tipMarkup) {
  const row = el('div', 'luck-row');
  row.dataset.tone = C.luckTone(l);
  const head = el('div', 'lr-h');
  head.append(el('span', '', label), el('b', '', l.low ? t('luck_low') : C.luckText(l)));
  row.append(head);
  row.append(el('small', '', t('luck_row', { hits: l.hits, pulls: fmt(l.pulls), exp: C.expText(ov.lang, l.exp) })));
  const bar = el('span', 'bar luck');
  const scale = 1.25 * Math.max(l.hits, l.exp) || 1;
  const fill = el('i');
  fill.style.width = `${Math.min(100, (l.hits / scale) * 100).toFixed(1)}%`;
  const tick = el('em');
  tick.style.left = `${Math.min(100, (l.exp / scale) * 100).toFixed(1)}%`;
  bar.append(fill, tick);
  row.append(bar);
  hoverTip(row, tipMarkup);
  return row;
}

function paintLuck() {
  const shard = selected();
  const rows = [];
  for (const rule of P.rulesOf(shard) || []) {
    const l = C.luckOf(rule, totals(shard));
    if (!l) continue;
    const rar = tv('rar')[rule.rarity][0];
    const rate = C.rateOf(rule);
    rows.push(
      luckRow(rar, l, () => (l.low ? th('luck_low_tip', { n: l.need }) : th('luck_tip', { rar, rate: pct(rate), e: Math.round(1 / rate) }))),
    );
  }
  const acc = C.accountLuck(summoned());
  const sum = $('luck-sum');
  const accRows = [];
  if (acc) {
    const r = luckRow(t('luck_acc'), acc, () => th('luck_x2'));
    r.querySelector('small').textContent = t('luck_acc_sub', { hits: acc.hits, pulls: fmt(acc.pulls), exp: C.expText(ov.lang, acc.exp) });
    accRows.push(r);
  }
  setChildren(sum, accRows);
  if (rows.length === 0) rows.push(el('p', 'muted small', t('luck_none')));
  else if (!acc) rows.push(el('p', 'muted small', t('luck_x2_note')));
  setChildren($('luck'), rows);
}

function gotText(got) {
  const parts = [];
  for (const r of ['6', '5', '4', '3', '2', '1']) {
    const n = Number(got?.[r]) || 0;
    if (n > 0) parts.push(`${n} ${plural(n, tv('rarn')[r])}`);
  }
  return parts;
}

function batchTime(tms, now) {
  const d = new Date(tms);
  const n = new Date(now);
  const day = (x) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  if (day(d) === day(n)) return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  if (day(n) - day(d) === 86400000 || (day(n) - day(d) > 80000000 && day(n) - day(d) < 93000000)) return t('yesterday');
  return d.toLocaleDateString(ov.lang === 'en' ? 'en-US' : 'ru-RU', { day: 'numeric', month: 'short' });
}

let histText = '';
function paintHistory() {
  const box = $('hist');
  const now = Date.now();
  const midnight = new Date(new Date(now).getFullYear(), new Date(now).getMonth(), new Date(now).getDate()).getTime();
  const today = st.log.filter((b) => Number(b.t) >= midnight);
  const key = JSON.stringify([ov.lang, ov.oscale, st.log.length, st.log[st.log.length - 1], midnight]);
  if (key === histText) return;
  histText = key;
  const out = [];
  if (st.log.length === 0) {
    out.push(el('p', 'muted small', t('hist_empty')));
  } else {
    const n = today.reduce((a, b) => a + (Number(b.pulls) || 0), 0);
    const top = today.reduce((a, b) => a + (Number(b.got?.['6']) || 0) + (Number(b.got?.['5']) || 0), 0);
    out.push(el('p', 'h-today', n > 0 ? t('today', { n, pulls: plural(n, tv('pulls')), got: top > 0 ? ` · ${top} ${plural(top, tv('rarn')['5'])}` : '' }) : t('today_none')));
    const count = Number(ov.oscale) >= 1.15 ? 5 : 6;
    for (const b of st.log.slice(-count).reverse()) {
      const row = el('div', 'h-row');
      row.append(el('time', '', batchTime(Number(b.t), now)), el('span', `spic mini s-${b.shard}`), el('b', '', `×${b.pulls}`));
      const got = gotText(b.got);
      row.append(el('span', 'h-got', got.length ? got.join(' · ') : '—'));
      out.push(row);
    }
  }
  box.replaceChildren(...out);
}

// ---- the editor -------------------------------------------------------------------------

function openEditor(anchor, shard) {
  const rules = P.rulesOf(shard);
  openPop(
    anchor,
    (pop) => {
      pop.append(el('h4', '', t('ed_title', { shard: tv('shard')[shard] })));
      if (!rules) {
        pop.append(el('p', 'muted', t('summon_mystery')));
        return;
      }
      const tot = totals(shard);
      for (const rule of rules) {
        const tr = st.record.tracks[rule.key];
        const s = tr ? P.trackNow(tr, rule, tot) : null;
        const rar = tv('rar')[rule.rarity];
        const box = el('div', 'ed');
        box.dataset.rule = rule.key;
        box.append(el('b', '', rar[0]));
        const input = el('input');
        input.type = 'number';
        input.min = '0';
        input.max = String(P.guarantee(rule));
        input.value = String(s ? s.n : 0);
        input.dataset.field = 'n';
        const lbl = el('label');
        lbl.append(input, el('small', '', s ? t('ed_now', { n: rangeText(s), c: chanceText(s), left: s.left }) : t('ed_pulls')));
        box.append(lbl);
        const acts = el('div', 'ed-acts');
        const save = el('button', 'gold', t('save'));
        save.type = 'button';
        save.dataset.act = 'save';
        save.addEventListener('click', () => {
          const v = Math.round(Number(input.value));
          setTrack(rule, Number.isFinite(v) && v > 0 ? v : 0);
          closePop();
        });
        const drop = el('button', '', t('ed_drop', { rar: rar[1] }));
        drop.type = 'button';
        drop.dataset.act = 'drop';
        drop.addEventListener('click', () => {
          setTrack(rule, 0);
          closePop();
        });
        acts.append(save, drop);
        if (tr && tr.approx === true && Number(tr.bp) > 1) {
          const pos = el('input');
          pos.type = 'number';
          pos.min = '1';
          pos.max = String(tr.bp);
          pos.dataset.field = 'pos';
          const pl = el('label', 'ed-pos');
          pl.append(el('small', '', t('ed_pos', { b: tr.bp, rar: rar[1] })), pos);
          box.append(pl);
          const set = el('button', '', t('ed_pos_set'));
          set.type = 'button';
          set.dataset.act = 'pos';
          set.addEventListener('click', () => {
            const k = Number(pos.value);
            if (pos.value !== '' && Number.isFinite(k) && P.placeDrop(tr, k, Date.now())) saveRecord(false);
            closePop();
            paintAll();
          });
          acts.append(set);
        }
        if (tr) {
          const off = el('button', '', t('ed_off'));
          off.type = 'button';
          off.dataset.act = 'off';
          off.addEventListener('click', () => {
            delete st.record.tracks[rule.key];
            saveRecord(true);
            closePop();
            paintAll();
          });
          acts.append(off);
        }
        box.append(acts);
        const base = ov.lang === 'en' ? String(rule.base) : dec(rule.base);
        box.append(el('p', 'muted small', t('rule', { base, after: rule.after, rar: rar[1], step: rule.step, g: P.guarantee(rule) }) + (shard === 'rainbow' ? t('rule_event') : '')));
        pop.append(box);
      }
      pop.append(el('p', tot ? 'muted small' : 'warn small', tot ? t('ed_note') : t('ed_nodata')));
    },
    'ed:' + shard,
  );
}

function setTrack(rule, n) {
  st.record.tracks[rule.key] = P.newTrack(rule, n, totals(rule.shard), Date.now());
  saveRecord(false);
  paintAll();
}

// ---- the summon card ----------------------------------------------------------------------

function cardShards() {
  if (flag('summon-all') && !flag('summon-min')) return CARD_SHARDS.filter((s) => s !== 'rainbow' || rainbowShown());
  const s = st.screen;
  const fresh = s && Date.now() - (Number(s.t) || 0) < 6000;
  if (fresh && s.screen === 'summon' && !s.results && C.SHARDS.includes(s.shard)) return [s.shard];
  if (fresh && C.SHARDS.includes(s.shard)) return [s.shard];
  if (st.lastPull && Date.now() - st.lastPull.t < JUST_SPENT_MS) return [st.lastPull.shard];
  return [selected()];
}

let cardKey = '';
function paintCard() {
  const card = $('summon');
  const ctx = inContext();
  if (!ctx) st.dismissed = false;
  const visible = ov.widgets.pity && (ov.edit || (ctx && !st.dismissed));
  const wasShown = !card.hidden;
  setHidden(card, !visible);
  setData(card, 'slim', flag('summon-min') ? '1' : '');
  card.classList.toggle('folded', flag('summon-fold'));
  setHidden($('summon-all'), flag('summon-min'));
  setHidden($('summon-fold'), flag('summon-min'));
  setAttr($('summon-all'), 'aria-pressed', String(flag('summon-all')));
  setAttr($('summon-min'), 'title', flag('summon-min') ? t('summon_max') : t('summon_min'));
  if (!visible) return;
  const shards = cardShards();
  const key = JSON.stringify([ov.lang, shards, st.record, game.countersAt, shardCounts()]);
  if (key !== cardKey || !wasShown) {
    cardKey = key;
    const rows = [];
    for (const shard of shards) {
      const row = el('div', 'c-row');
      row.dataset.shard = shard;
      const head = el('div', 'c-head');
      const counts = shardCounts();
      head.append(el('span', `spic mini s-${shard}`), el('b', '', tv('shard')[shard]), el('span', 'c-count', counts && counts[shard] !== undefined ? fmt(counts[shard]) : '—'));
      const lr = legendRule(shard);
      const l = lr ? C.luckOf(lr, totals(shard)) : null;
      const luck = el('span', 'c-luck', l && !l.low ? C.luckText(l) : '');
      luck.dataset.tone = C.luckTone(l);
      head.append(luck);
      row.append(head);
      const rules = P.rulesOf(shard);
      if (!rules) row.append(el('p', 'muted small', t('summon_mystery')));
      const tiles = el('div', 'c-tiles');
      for (const rule of rules || []) {
        const tr = st.record.tracks[rule.key];
        const s = tr ? P.trackNow(tr, rule, totals(shard)) : null;
        const b = el('button', 'c-tile');
        b.type = 'button';
        b.dataset.track = rule.key;
        if (s) b.dataset.phase = s.phase;
        const pic = el('span', 'ring-box');
        pic.append(ring(rule, tr));
        pic.append(el('b', 'c-n', s ? rangeText(s) : '?'));
        const txt = el('span', 'c-txt');
        txt.append(el('small', 'c-rar', tv('rar')[rule.rarity][0]));
        const line = el('small');
        line.innerHTML = s ? `${th('st_chance', { c: chanceText(s) })} · ${th('st_left', { n: s.left })}` : `${C.escapeHtml(t('st_unset'))} · ${C.escapeHtml(t('st_click'))}`;
        txt.append(line);
        b.append(pic, txt);
        b.addEventListener('click', () => openEditor(b, shard));
        tiles.append(b);
      }
      row.append(tiles);
      rows.push(row);
    }
    setChildren($('summon-body'), rows);
  }
  const last = st.log[st.log.length - 1];
  const s = st.screen;
  const hold = s && s.results ? RESULTS_LAST_MS : P.PULL_HOLD;
  const foot = $('summon-last');
  if (last && Date.now() - Number(last.t) < hold) {
    const got = gotText(last.got);
    setText(foot, t('summon_last', { n: last.pulls, pulls: plural(last.pulls, tv('pulls')), got: got.length ? ' · ' + got.join(' · ') : '' }));
    setHidden(foot, false);
  } else setHidden(foot, true);
  if (!wasShown) nextFrame(() => place(card));
}

function paintAll() {
  paintTiles();
  paintTracks();
  paintLuck();
  paintHistory();
  paintCard();
  soon();
}

function startMercy() {
  loadRecord();
  $('pity-help').addEventListener('click', (e) => e.stopPropagation());
  hoverTip($('pity-help'), () => C.escapeHtml(t('pity_help_tip')));
  hoverTip($('luck-help'), () => C.escapeHtml(t('luck_help_tip')));
  $('summon-x').addEventListener('click', () => {
    st.dismissed = true;
    paintCard();
  });
  for (const [id, name] of [
    ['summon-all', 'summon-all'],
    ['summon-fold', 'summon-fold'],
    ['summon-min', 'summon-min'],
  ]) {
    $(id).addEventListener('click', () => {
      sset(name, !flag(name));
      cardKey = '';
      paintCard();
      nextFrame(() => {
        place($('summon'));
        report();
      });
    });
  }
  hooks.paint.push(paintAll);
  hooks.lang.push(() => {
    histText = '';
    cardKey = '';
  });
  hooks.visible.push(pollScreen);
  onScreenBeat(pollScreen);
  every(1000, paintCard, { shown: true });
}

export const mercy = { keepEnsure, recordSummons, syncPity, accountChanged, topTrack, inContext, paintAll, start: startMercy, takeScreen, loadRecord };

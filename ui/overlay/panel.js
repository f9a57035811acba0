// The panel's data: the account summary and the counters poll, the account
// open in the game, resources and tokens, the ready list with the seal's
// badge, the freshness text, the cues beside the seal and the playtime
// countdown.

import { $, ov, hooks, call, every, listen, t, th, tv, fmt, clock, pct, txFn, accounts, accountLabel, toast, soon, widgetOn, game, resources, setText, setHidden, setAttr, setData, setHtml } from './frame.js';
import * as C from './calc.js';
import { mercy } from './mercy.js';
import { meter } from './meter.js';
import * as content from '../content/content.js';

const CUE_MS = 4000;
const CUE_MAX = 3;
const POLL_FAST_MS = 3000;
const POLL_SLOW_MS = 15000;
const SWITCH_TOAST_MS = 7000;

// The game data is the frame's (`game`); the rest is the panel's own.
const data = Object.assign(game, {
  due: null,
  dueFired: null,
  lastPoll: -Infinity,
  live: false,
});

// ---- polling -------------------------------------------------------------------

let polling = false;
export function pollCounters() {
  if (!ov.overlayVisible || (!ov.demo && !window.qzBridge)) return;
  data.lastPoll = Date.now();
  if (polling) return;
  polling = true;
  call('counters')
    .then(
      (doc) => {
        if (doc && typeof doc === 'object' && !Array.isArray(doc)) paintCounters(doc);
        // The content view follows each counters poll (it reuses this read).
        if (widgetOn('content')) content.poll();
      },
      () => {},
    )
    .finally(() => {
      polling = false;
    });
}

// ---- the account open in the game ------------------------------------------------

// True when the document's data may be used for the per-account records.
function useAccount(doc) {
  const A = accounts();
  if (!A) return true;
  const acc = C.part(doc, 'account');
  const seen = acc ? A.see(acc) : null;
  if (!seen) return A.count() === 0;
  const cur = ov.ak;
  if (seen.ak !== cur) {
    ov.ak = seen.ak;
    mercy.accountChanged();
    if (seen.switched || (seen.isNew && A.count() > 1)) {
      const label = accountLabel(seen.entry);
      toast(th(seen.switched && !seen.isNew ? 'acct_switch' : 'acct_new', { name: label }), null, SWITCH_TOAST_MS);
    }
  } else if (seen.isNew) {
    mercy.accountChanged();
  }
  return true;
}

export function paintCounters(doc) {
  const now = Date.now();
  data.counters = doc;
  data.countersAt = now;
  data.live = true;
  data.due = C.playDue(doc, now);
  if (useAccount(doc)) {
    mercy.keepEnsure();
    mercy.recordSummons(doc);
    mercy.syncPity(doc);
  }
  paintData();
}

export function paintBox(summary) {
  if (!summary || typeof summary !== 'object') return;
  data.summary = summary;
  data.live = true;
  paintData();
}

function paintData() {
  paintResources();
  paintReady();
  paintFresh();
  $('live-dot').classList.toggle('on', data.live);
  hooks.paint.forEach((f) => f());
}


const TOKENS = [
  ['arena_tokens', 'tok_arena'],
  ['tag_tokens', 'tok_tag'],
  ['live_tokens', 'tok_live'],
  ['hydra_keys', 'tok_hydra'],
  ['chimera_keys', 'tok_chimera'],
  ['auto_battle_tickets', 'tok_auto'],
];

function paintResources() {
  const res = resources();
  for (const cell of document.querySelectorAll('[data-res]')) setText(cell.querySelector('b'), fmt(res[cell.dataset.res]));
  const box = $('tokens');
  const want = TOKENS.filter(([k]) => res[k] !== undefined && res[k] !== null);
  if (box.childElementCount !== want.length || [...box.children].some((c, i) => c.dataset.tok !== want[i][0])) {
    box.replaceChildren(
      ...want.map(([k]) => {
        const d = document.createElement('div');
        d.className = 'tok';
        d.dataset.tok = k;
        d.append(document.createElement('b'), document.createElement('small'));
        return d;
      }),
    );
  }
  for (const [i, [k, key]] of want.entries()) {
    const d = box.children[i];
    const forms = tv(key);
    setText(d.children[0], fmt(res[k]));
    setText(d.children[1], forms[0]);
    setAttr(d, 'title', forms[1]);
    d.classList.toggle('lit', (k === 'hydra_keys' || k === 'chimera_keys') && Number(res[k]) > 0);
  }
}

let readyState = { rows: {}, hot: 0, note: '' };
function paintReady() {
  const now = Date.now();
  readyState = C.readyRows(data.counters, data.due, now, txFn);
  for (const row of document.querySelectorAll('[data-rrow]')) {
    const r = readyState.rows[row.dataset.rrow];
    setText(row.querySelector('b'), r ? r.value : '—');
    setText(row.querySelector('small'), r ? r.note : '');
    row.classList.toggle('hot', !!r && r.state === 'hot');
    row.classList.toggle('done', !!r && r.state === 'done');
  }
  setText($('ready-note'), readyState.note);
  const badge = $('seal-badge');
  setHidden(badge, !ov.widgets.ready || readyState.hot === 0);
  setText(badge, String(readyState.hot));
  paintCues();
}

export function paintFresh() {
  const at = Math.max(Number(data.summary?.t) || 0, data.countersAt || 0);
  const el = $('fresh');
  if (el.dataset.err) return;
  if (!at) {
    setText(el, t('fresh_none'));
    return;
  }
  const m = Math.round((Date.now() - at) / 60000);
  let s = m < 1 ? t('just_now') : m < 60 ? t('min_ago', { n: m }) : t('h_ago', { n: Math.round(m / 60) });
  const A = accounts();
  const cur = A ? A.current() : null;
  if (A && cur && A.count() > 1) s = accountLabel(cur) + ' · ' + s;
  setText(el, s);
}

// ---- cues ------------------------------------------------------------------------------

const seenSig = new Map(); // key -> the last signature seen
const openUntil = new Map(); // key -> time its text folds
const hovered = new Set();

function cueList() {
  const list = [];
  const m = meter.closedCue();
  if (m) list.push({ key: 'meter', tone: 'act', sig: m.key, markup: `${th('meter_open')} ${fmt(m.total)}`, action: () => meter.reopen(), title: t('meter_open_tip') });
  const rows = readyState.rows;
  if (ov.widgets.timers && ov.widgets.ready !== false) {
    if (rows.mail && rows.mail.n > 0) list.push({ key: 'mail', tone: 'hot', sig: String(rows.mail.n), markup: th('cue_mail', { n: rows.mail.n }) });
    if (rows.quests && rows.quests.n > 0) list.push({ key: 'quests', tone: 'hot', sig: String(rows.quests.n), markup: th('cue_quests', { n: rows.quests.n }) });
    if (rows.playtime && rows.playtime.ready) list.push({ key: 'play', tone: 'hot', sig: 'ready', markup: th('chip_play_ready') });
    if (rows.cb && rows.cb.n > 0) list.push({ key: 'cb', tone: 'hot', sig: String(rows.cb.n), markup: th('cue_cb', { n: rows.cb.n }) });
  }
  if (widgetOn('content')) {
    // Unspent keys before a reset and full token stocks: one cue, unfolded
    // once per reminder and reset window.
    const c = content.cue();
    if (c) list.push({ key: 'content', tone: 'hot', sig: c.sig, quiet: !c.fresh, markup: c.html });
  }
  if (ov.widgets.pity && ov.widgets.timers) {
    const top = mercy.topTrack();
    if (top) {
      list.push({
        key: 'mercy',
        tone: 'rift',
        sig: `${top.key}:${top.phase}`,
        markup: th('chip_mercy', { shard: tv('shard')[top.shard], rar: tv('rar')[top.rarity][1], c: pct(top.c) }),
      });
    }
  }
  if (rows.playtime && !rows.playtime.ready && data.due !== null) {
    list.push({ key: 'playin', tone: '', sig: 'in', quiet: true, markup: th('chip_play_in', { t: clock((data.due - Date.now()) / 1000) }) });
  }
  return list;
}

export function paintCues() {
  const box = $('cues');
  const list = cueList();
  const now = Date.now();
  const keys = new Set(list.map((c) => c.key));
  for (const k of [...seenSig.keys()]) if (!keys.has(k)) seenSig.delete(k);
  for (const c of list) {
    if (seenSig.get(c.key) !== c.sig) {
      seenSig.set(c.key, c.sig);
      if (!c.quiet && list.indexOf(c) < CUE_MAX) openUntil.set(c.key, now + CUE_MS);
    }
  }
  const show = ov.panelOpen ? [] : list.slice(0, CUE_MAX);
  const buttons = new Map([...box.children].map((b) => [b.dataset.cue, b]));
  const order = [];
  for (const c of show) {
    let b = buttons.get(c.key);
    if (!b) {
      b = document.createElement('button');
      b.type = 'button';
      b.className = 'cue';
      b.dataset.cue = c.key;
      b.dataset.hitPart = '';
      b.innerHTML = '<i class="dot"></i><span class="cue-t"></span>';
      b.addEventListener('click', () => cueClick(b.dataset.cue));
      b.addEventListener('pointerenter', () => {
        hovered.add(c.key);
        paintCues();
      });
      b.addEventListener('pointerleave', () => {
        setTimeout(() => {
          hovered.delete(c.key);
          paintCues();
        }, 450);
      });
    }
    b._cue = c;
    const span = b.querySelector('.cue-t');
    const open = hovered.has(c.key) || (openUntil.get(c.key) || 0) > now;
    // A folded cue shows its dot only: its text (a countdown moves each
    // second) is written when it unfolds or its state changes.
    if (open || b._sig !== c.sig || !span.textContent) {
      b._sig = c.sig;
      setHtml(span, c.markup);
      setAttr(b, 'aria-label', span.textContent);
    }
    setData(b, 'tone', c.tone || '');
    setAttr(b, 'title', c.title || null);
    b.classList.toggle('open', open);
    order.push(b);
  }
  for (const [k, b] of buttons) if (!show.some((c) => c.key === k)) b.remove();
  order.forEach((b, i) => {
    if (box.children[i] !== b) box.insertBefore(b, box.children[i] || null);
  });
  setHidden(box, show.length === 0);
  soon();
}

function cueClick(key) {
  const b = $('cues').querySelector(`[data-cue="${key}"]`);
  const c = b && b._cue;
  if (c && c.action) return c.action();
  openUntil.set(key, Date.now() + CUE_MS);
  paintCues();
}

// ---- the 1-second timer ------------------------------------------------------------------------

// The playtime chest's due time and the counters' poll follow the clock
// even while the page is hidden (the toast and the poll come when they are
// due); the countdowns, the cues and the freshness text are only painted,
// by paintTick, which waits while the page is hidden.
function tick() {
  const now = Date.now();
  if (data.due !== null && now >= data.due && data.dueFired !== data.due) {
    data.dueFired = data.due;
    paintReady();
    if (ov.widgets.timers) toast(th('toast_play'), null);
    setTimeout(pollCounters, 4000);
  }
  const wait = mercy.inContext() ? POLL_FAST_MS : POLL_SLOW_MS;
  if (now - data.lastPoll >= wait) pollCounters();
}

function paintTick() {
  if (data.due !== null) {
    const row = document.querySelector('[data-rrow="playtime"]');
    if (row && !row.classList.contains('hot')) setText(row.querySelector('b'), clock((data.due - Date.now()) / 1000));
  }
  paintCues();
  paintFresh();
}

export function startPanel() {
  $('refresh').addEventListener('click', () => {
    const el = $('fresh');
    el.textContent = t('reading');
    call('read_box').then(
      (s) => {
        delete el.dataset.err;
        el.removeAttribute('title');
        paintBox(s);
        paintFresh();
      },
      (e) => {
        el.dataset.err = '1';
        // The line is short: what to do fits, the program's words are the tooltip.
        el.textContent = t('read_fail');
        el.title = String(e);
        setTimeout(() => delete el.dataset.err, 15000);
      },
    );
  });
  $('meter-open').addEventListener('click', () => meter.reopen());
  hooks.visible.push(() => pollCounters());
  hooks.poll.push(() => pollCounters());
  hooks.cues.push(() => paintCues());
  hooks.lang.push(() => paintData());
  hooks.accounts.push(() => {
    mercy.accountChanged();
    paintFresh();
  });
  listen('box-updated', (s) => paintBox(s));
  call('box_summary').then(paintBox, () => {});
  setTimeout(pollCounters, 1500);
  // Hidden, the counters are not polled: the tick has nothing to do until
  // a chest's due time still to come.
  every(1000, tick, { quietFor: () => (data.due === null || data.dueFired === data.due ? Infinity : data.due - Date.now()) });
  every(1000, paintTick, { shown: true });
}

// The overlay page's frame: state, texts and language, page storage (plain
// and per account), the bridge, sizing and placement of the floating
// windows, the click region reported to the program, dragging, the panel's
// tabs and folding, the popover, tooltip and toast, and edit mode.
//
// The widget sections (panel data, mercy, battle meter) register hooks
// (`hooks.paint`, `hooks.lang`, ...) and use what this module exports.

import { OVERLAY_TEXTS } from './texts.js';
import * as C from './calc.js';
import { answerWatch, UNCHANGED } from '../bridge.js';
import '../accounts.js';

export const $ = (id) => document.getElementById(id);

const bridge = typeof window !== 'undefined' && window.qzBridge && typeof window.qzBridge.invoke === 'function' ? window.qzBridge : null;

// What the frame knows; the sections read it.
export const ov = {
  lang: 'ru',
  theme: 'raid',
  oscale: '1',
  u: 1,
  edit: false,
  overlayVisible: true,
  widgets: C.readWidgets(null),
  tab: 'overview',
  demo: null, // the demo mode's name when the page runs without the program
  demoAnswer: null, // (cmd, args) => answer, set by the demo
  dragging: false,
  panelOpen: false,
  site: 'https://quorvane.app',
};

// `poll` and `cues` are the panel's: a widget asks for a counters poll or a
// repaint of the cues beside the seal through pollCounters() and paintCues().
// `visible` runs when the overlay is shown (polls at once), `hidden` when it
// stops being shown.
export const hooks = { paint: [], lang: [], tabs: [], visible: [], hidden: [], accounts: [], poll: [], cues: [] };
const run = (list, ...a) => {
  for (const f of list) {
    try {
      f(...a);
    } catch (e) {
      console.error(e);
    }
  }
};
export const repaint = () => run(hooks.paint);
export const pollCounters = () => run(hooks.poll);
export const paintCues = () => run(hooks.cues);

// ---- the game data -----------------------------------------------------------

// What the panel last read of the game, which every widget reads.
export const game = { summary: null, counters: null, countersAt: 0 };

// The summary counts only while it belongs to the account open now.
export function summaryShown() {
  const s = game.summary;
  if (!s) return null;
  const A = accounts();
  const cur = A ? A.current() : null;
  if (!cur) return s;
  return A.akOf(s.account) === cur.ak ? s : null;
}

export const resources = () => C.resourcesOf(summaryShown(), game.counters);
export function shardCounts() {
  const p = C.part(game.counters, 'shards');
  if (p) return p;
  const s = summaryShown();
  return s && s.shards && typeof s.shards === 'object' ? s.shards : null;
}

// ---- the bridge ------------------------------------------------------------

export const hasBridge = () => !!bridge;

// A command; in the demo the demo's sample answer. Rejections are plain texts.
export function call(cmd, args = {}) {
  if (!bridge) return ov.demoAnswer ? Promise.resolve().then(() => ov.demoAnswer(cmd, args)) : Promise.reject('no program');
  try {
    return Promise.resolve(bridge.invoke(cmd, args));
  } catch (e) {
    return Promise.reject(String(e));
  }
}

// A poll's answers, each compared with the last before it is parsed (see
// answerWatch of ../bridge.js): `answers().ask(cmd, args)` resolves with
// UNCHANGED when the answer is the last one again.
export function answers() {
  return answerWatch(bridge, call);
}
export { UNCHANGED };

// The page's one timer: every periodic task of the widgets (the meter's
// poll, the second ticks, the screen polls, the slow reloads) runs on this
// beat, so that the web process wakes twice a second and not once for each
// task. A task of `ms` (a multiple of the beat) runs every `ms` from the
// moment it is registered, as its own interval would; tasks due on the same
// beat run in the order they were registered, a failing one not stopping
// the others.
//
// While the page is hidden (no game in front: the window is not mapped)
// nothing it draws is seen, yet every wake-up costs the web process its
// work. A task that matters only on screen (`shown`: it paints, or polls
// only while the overlay is shown) then waits, and runs at once when the
// page is shown again, keeping its pace from there. The beat then wakes only
// when another task is due, skipping the runs of one whose `quietFor()`
// tells how long (ms, Infinity: until further notice) it has nothing to do;
// shown again, it beats as before, the other tasks keeping the moments they
// were due at.
const BEAT_MS = 500;
const beatTasks = [];
let beatTimer = 0;
let beatPlanned = 0; // the beats the pending wake-up stands for
let beatAt = 0; // when the last beat ran
let beatSleeping = false; // planned while hidden

export function every(ms, fn, { shown = false, quietFor = null } = {}) {
  const beats = Math.max(1, Math.round(ms / BEAT_MS));
  if (!beatTasks.length) beatAt = Date.now();
  else if (beatSleeping) catchUp();
  beatTasks.push({ beats, left: beats, fn, shown, quietFor, waited: shown && !pageShown() });
  if (beatTasks.length === 1 || beatSleeping) planBeat();
}

// The beats until a task's next run that has something to do: its next run
// at its own pace once its quiet time is over.
function beatsUntilDue(task) {
  const quiet = task.quietFor ? Number(task.quietFor()) : 0;
  if (!(quiet > 0)) return task.left;
  if (quiet === Infinity) return Infinity;
  const after = Math.ceil(quiet / BEAT_MS);
  return after <= task.left ? task.left : task.left + task.beats * Math.ceil((after - task.left) / task.beats);
}

function planBeat() {
  let beats = 1;
  beatSleeping = !pageShown();
  if (beatSleeping) {
    beats = Infinity;
    for (const task of beatTasks) if (!task.shown) beats = Math.min(beats, beatsUntilDue(task));
  }
  beatPlanned = beats;
  // Counted from the last beat, so that the beat keeps its pace however
  // long its tasks take.
  beatTimer = beats === Infinity ? 0 : setTimeout(beat, Math.max(0, beatAt + beats * BEAT_MS - Date.now()));
}

function beat() {
  const skipped = beatPlanned - 1;
  const hidden = !pageShown();
  const now = Date.now();
  beatAt += beatPlanned * BEAT_MS;
  // Fallen a beat behind (a busy or throttled page) or a clock set back: the pace starts afresh.
  if (now - beatAt >= BEAT_MS || now < beatAt) beatAt = now;
  for (const task of beatTasks.slice()) {
    if (hidden && task.shown) {
      task.waited = true;
      continue;
    }
    if (!task.shown) task.left = Math.max(1, task.left - skipped);
    if (--task.left > 0) continue;
    task.left = task.beats;
    run([task.fn]);
  }
  planBeat();
}

// Stops a wake-up planned while hidden and counts the beats that passed
// meanwhile off the tasks that keep running then.
function catchUp() {
  clearTimeout(beatTimer);
  const passed = Math.floor((Date.now() - beatAt) / BEAT_MS);
  beatAt += passed * BEAT_MS;
  for (const task of beatTasks) if (!task.shown) task.left = Math.max(1, task.left - passed);
}

// The page is shown: the tasks that waited run, and the beat goes on.
function wakeBeat() {
  if (!beatSleeping) return;
  catchUp();
  for (const task of beatTasks.slice()) {
    if (!task.waited) continue;
    task.waited = false;
    task.left = task.beats;
    run([task.fn]);
  }
  planBeat();
}

// The game's screen, which the mercy card, the offers and the spending
// limit each ask for on one 1.5 s beat: a call still under way answers the
// next widget too, so a beat costs the program one call. An answer that is
// the last one again (the watcher stored nothing since) is not parsed: the
// widgets get the very object they got last time, and a widget that took
// that object already has nothing new to do with it.
const SCREEN_BEAT_MS = 1500;
const screenBeat = [];
export function onScreenBeat(poll) {
  // While the overlay is not shown the polls ask nothing and only paint.
  if (!screenBeat.length) every(SCREEN_BEAT_MS, () => run(screenBeat), { shown: true });
  screenBeat.push(poll);
}
let screenAsked = null;
const screenAnswers = answers();
export function screenState() {
  if (!screenAsked) {
    screenAsked = screenAnswers.ask('screen_state', {}).then((s) => (s === UNCHANGED ? screenAnswers.value : s));
    const done = () => {
      screenAsked = null;
    };
    screenAsked.then(done, done);
  }
  return screenAsked;
}

export function listen(event, handler) {
  if (!bridge) return;
  try {
    bridge.listen(event, (p) => {
      try {
        handler(p);
      } catch (e) {
        console.error(e);
      }
    });
  } catch {
    /* no events: the page still works from its polls */
  }
}

// ---- texts -----------------------------------------------------------------

function raw(key) {
  const own = OVERLAY_TEXTS[ov.lang];
  if (own && Object.prototype.hasOwnProperty.call(own, key)) return own[key];
  return Object.prototype.hasOwnProperty.call(OVERLAY_TEXTS.ru, key) ? OVERLAY_TEXTS.ru[key] : key;
}
// A text; a list answers its first form (or the plural form of n).
export function t(key, vals, n) {
  const v = raw(key);
  if (Array.isArray(v)) return C.fill(n === undefined ? v[0] : C.plural(ov.lang, n, v), vals);
  return typeof v === 'string' ? C.fill(v, vals) : key;
}
// A text that holds markup, its values escaped.
export function th(key, vals, n) {
  const esc = {};
  for (const [k, v] of Object.entries(vals || {})) esc[k] = C.escapeHtml(v);
  return t(key, esc, n);
}
// A list or map of the table as it stands.
export const tv = (key) => raw(key);
export const plural = (n, forms) => C.plural(ov.lang, n, forms);
export const fmt = (n) => C.fmt(ov.lang, n);
export const pct = (x) => C.pct(ov.lang, x);
export const dec = (x) => C.dec(ov.lang, x);
export const clock = C.clock;
export const txFn = (key, vals, n) => (key === 'periods' ? tv(key) : t(key, vals, n));

// ---- page storage ------------------------------------------------------------

let storage = null;
try {
  storage = window.localStorage;
} catch {
  storage = null;
}
export function rawGet(k) {
  try {
    return storage ? storage.getItem(k) : null;
  } catch {
    return null;
  }
}
export function rawSet(k, v) {
  try {
    if (storage) storage.setItem(k, v);
  } catch {
    /* dropped */
  }
}
export function sget(name, dflt) {
  const s = rawGet('qh:' + name);
  if (s === null) return dflt;
  try {
    const v = JSON.parse(s);
    return v === null || v === undefined ? dflt : v;
  } catch {
    return dflt;
  }
}
export const sset = (name, v) => rawSet('qh:' + name, JSON.stringify(v));
// A word stored raw or as a JSON string.
export function sword(name) {
  let s = rawGet('qh:' + name);
  if (s !== null && s.length >= 2 && s.startsWith('"') && s.endsWith('"')) s = s.slice(1, -1);
  return s;
}

export const accounts = () => (typeof window !== 'undefined' ? window.QHAccounts : null);

// Per-account values: under the current account; before any account was
// seen under the plain key; with accounts known but none current, nowhere.
export function aget(name, dflt) {
  const A = accounts();
  if (!A) return sget(name, dflt);
  const cur = A.current();
  if (cur) return A.get(name, dflt, cur.ak);
  return A.count() === 0 ? sget(name, dflt) : dflt;
}
export function aset(name, v) {
  const A = accounts();
  if (!A) return sset(name, v);
  const cur = A.current();
  if (cur) return A.set(name, v, cur.ak);
  if (A.count() === 0) sset(name, v);
}
export function currentAk() {
  const A = accounts();
  const cur = A ? A.current() : null;
  return cur ? cur.ak : null;
}
export function accountLabel(e) {
  if (!e) return '';
  return typeof e.name === 'string' && e.name ? e.name : t('acct_n', { n: Number.isFinite(e.n) ? e.n : 1 });
}

// ---- texts bound in the page ---------------------------------------------------

export function applyLang(lang) {
  ov.lang = lang === 'en' ? 'en' : 'ru';
  document.documentElement.lang = ov.lang;
  for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
  for (const el of document.querySelectorAll('[data-i18n-html]')) el.innerHTML = t(el.dataset.i18nHtml);
  for (const el of document.querySelectorAll('[data-i18n-alt]')) el.alt = t(el.dataset.i18nAlt);
  for (const el of document.querySelectorAll('[data-i18n-aria]')) el.setAttribute('aria-label', t(el.dataset.i18nAria));
  for (const el of document.querySelectorAll('[data-i18n-title]')) el.title = t(el.dataset.i18nTitle);
  closePop();
  hideTip();
  run(hooks.lang);
  paintWidgets();
}

// ---- sizing and placement -------------------------------------------------------------

const DEFAULT_POS = {
  dock: { x: 0.985, y: 0.32, a: 'r' },
  meter: { x: 0.015, y: 0.16, a: 'l' },
  summon: { x: 0.285, y: 0.2, a: 'l' },
  run: { x: 0.015, y: 0.78, a: 'l' },
  drops: { x: 0.3, y: 0.1, a: 'l' },
  offers: { x: 0.94, y: 0.09, a: 'r' },
  limit: { x: 0.015, y: 0.8, a: 'l' },
};
let positions = {};
export function readPositions() {
  const p = sget('pos', {});
  positions = p && typeof p === 'object' && !Array.isArray(p) ? p : {};
}
function posOf(key) {
  const p = positions[key];
  if (p && Number.isFinite(Number(p.x)) && Number.isFinite(Number(p.y))) return { x: Number(p.x), y: Number(p.y), a: p.a === 'r' ? 'r' : 'l' };
  return DEFAULT_POS[key] || { x: 0.1, y: 0.1, a: 'l' };
}

const shown = (el) => el && !el.hidden && getComputedStyle(el).display !== 'none';

export function place(el) {
  if (!el || !shown(el)) return;
  const key = el.dataset.drag;
  const at = C.placeAt(posOf(key), window.innerWidth, window.innerHeight, el.offsetWidth, el.offsetHeight);
  el.style.left = at.left + 'px';
  el.style.top = at.top + 'px';
}

export function setUnit() {
  ov.u = C.unitOf(window.innerHeight, ov.oscale);
  document.documentElement.style.setProperty('--u', ov.u.toFixed(4) + 'px');
}

const WINDOWS = ['dock', 'meter', 'summon', 'run', 'drops', 'offers', 'limit'];
export function layout() {
  setUnit();
  fitPanel();
  for (const id of WINDOWS) place($(id));
  report();
}

// ---- shown or not ------------------------------------------------------------------------

// The overlay counts as shown while the program says so and the page itself
// is not hidden: the window is hidden until a game comes to the front, and
// the program tells only of changes after it was first shown, so a page that
// never saw the game would poll it for nothing. A hidden page also gets no
// animation frames. `told`: the program has just said "shown", which polls
// at once even when the overlay was shown already.
let shownByProgram = true;
const pageShown = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';
export function followVisibility(told) {
  const was = ov.overlayVisible;
  ov.overlayVisible = shownByProgram && pageShown();
  if (ov.overlayVisible && (told || !was)) run(hooks.visible);
  else if (!ov.overlayVisible && was) run(hooks.hidden);
  if (pageShown()) wakeBeat();
}

// ---- the click region -----------------------------------------------------------------

let lastSent = null;
export function hitRects() {
  const dpr = window.devicePixelRatio || 1;
  if (ov.dragging) return [{ x: 0, y: 0, w: window.innerWidth * dpr, h: window.innerHeight * dpr, r: 0 }];
  const out = [];
  const shown = (el) => !el.hidden && !el.closest('[hidden]') && getComputedStyle(el).display !== 'none';
  for (const el of document.querySelectorAll('.hit')) {
    if (!shown(el)) continue;
    const b = el.getBoundingClientRect();
    if (b.width < 1 || b.height < 1) continue;
    if (!('hitParts' in el.dataset)) {
      out.push(C.hitRect(b, dpr, ov.u));
      continue;
    }
    // A window shaped to its parts: the space between them (beside the
    // seal, left of a short cue) lets the game show and the clicks through.
    for (const part of el.querySelectorAll('[data-hit-part]')) {
      if (!shown(part) || part.getClientRects().length === 0) continue;
      const p = part.getBoundingClientRect();
      if (p.width < 1 || p.height < 1) continue;
      out.push(C.partRect(p, dpr, getComputedStyle(part).borderTopLeftRadius));
    }
  }
  return out;
}
export function report() {
  if (!bridge) return;
  const rects = hitRects();
  const text = JSON.stringify(rects);
  if (text === lastSent) return;
  lastSent = text;
  call('overlay_hit_rects', { rects }).catch(() => {});
}

// Writes that leave the page alone when the value is already there: a
// repaint with nothing new makes no DOM change, so nothing is laid out again
// and no frame is asked for.
export function setText(el, s) {
  if (el.textContent !== s) el.textContent = s;
}
export function setHidden(el, hide) {
  if (el.hidden !== !!hide) el.hidden = !!hide;
}
// An attribute; null removes it.
export function setAttr(el, name, v) {
  if (v === null || v === undefined) {
    if (el.hasAttribute(name)) el.removeAttribute(name);
  } else if (el.getAttribute(name) !== String(v)) el.setAttribute(name, String(v));
}
export function setData(el, key, v) {
  if (el.dataset[key] !== v) el.dataset[key] = v;
}
// Markup, compared with the markup last written there and what the browser
// made of it (its serialisation may differ from the markup).
const htmlOf = new WeakMap();
export function setHtml(el, markup) {
  const last = htmlOf.get(el);
  if (last && last.markup === markup && last.out === el.innerHTML) return;
  el.innerHTML = markup;
  htmlOf.set(el, { markup, out: el.innerHTML });
}

// Children built anew each repaint take the place of the ones shown only
// when they would show something else.
const nodeText = (n) => (n.nodeType === 1 ? '<' + n.outerHTML : n.nodeType === 3 ? '"' + n.data : '');
export function setChildren(box, nodes) {
  const kids = box.childNodes;
  if (kids.length === nodes.length && nodes.every((n, i) => nodeText(n) === nodeText(kids[i]))) return;
  box.replaceChildren(...nodes);
}
// The same, for a repaint that fills a box: it fills a detached one.
export function fillBox(box, fill) {
  if (!box) return;
  const scratch = document.createElement(box.tagName);
  fill(scratch);
  setChildren(box, [...scratch.childNodes]);
}

// Every change to the page since the last fit-and-report: a call of soon()
// with none asks for no frame, as the boxes cannot have moved. Sizes that
// change without a DOM change (the window, pictures, fonts) come through the
// resize listeners, which ask for a frame in any case.
// A change inside a hidden part of the page (the rows of the closed panel, a
// hidden window) shows nothing and moves no box: the countdown in the closed
// panel's ready list asks for no frame each second.
function shows(record) {
  const t = record.target;
  const el = t.nodeType === 1 ? t : t.parentElement;
  if (!el) return true;
  // Hiding or showing an element counts unless something around it is hidden.
  const from = record.type === 'attributes' && record.attributeName === 'hidden' ? el.parentElement : el;
  return !from || !from.closest('[hidden]');
}
let changed = true;
const changes =
  typeof MutationObserver === 'undefined'
    ? null
    : new MutationObserver((records) => {
        if (records.some(shows)) changed = true;
      });
if (changes) changes.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
function takeChanges() {
  if (!changes) return true;
  const any = changed || changes.takeRecords().some(shows);
  changed = false;
  return any;
}

// At most one fit-and-report per animation frame.
let soonQueued = false;
export function soon(force) {
  if (soonQueued) return;
  if (!takeChanges() && force !== true) return;
  soonQueued = true;
  requestAnimationFrame(() => {
    soonQueued = false;
    fitPanel();
    report();
    // What the fit itself changed is in the boxes just reported.
    takeChanges();
  });
}
export function nextFrame(f) {
  requestAnimationFrame(() => f());
}

// ---- widget switches, tabs and folding ----------------------------------------------------

export const widgetOn = (name) => (name === 'content' ? ov.widgets.content !== false : !!ov.widgets[name]);

// A tab is available when its widget is on and its module is on the page.
export const tabModules = { routine: false, content: false };
function tabAvailable(tab) {
  if (tab === 'overview') return true;
  if (tab === 'shards') return ov.widgets.pity;
  if (tab === 'routine') return tabModules.routine && (ov.widgets.routine || ov.widgets.arena);
  if (tab === 'content') return tabModules.content && widgetOn('content');
  return false;
}
export function paintTabs() {
  if (!tabAvailable(ov.tab)) ov.tab = 'overview';
  let n = 0;
  for (const b of document.querySelectorAll('[data-ptab]')) {
    const ok = tabAvailable(b.dataset.ptab);
    b.hidden = !ok;
    if (ok) n++;
    b.setAttribute('aria-selected', String(b.dataset.ptab === ov.tab));
  }
  $('ptabs').hidden = n < 2;
  for (const body of document.querySelectorAll('[data-ptab-body]')) body.hidden = body.dataset.ptabBody !== ov.tab;
}
export function chooseTab(tab) {
  ov.tab = tab;
  sset('ptab', tab);
  closePop();
  hideTip();
  paintTabs();
  run(hooks.tabs, tab);
  fitPanel();
  soon();
}

export function paintWidgets() {
  for (const el of document.querySelectorAll('#panel [data-widget]')) {
    const w = el.dataset.widget;
    el.hidden = w === 'arena' ? !ov.widgets.arena : !widgetOn(w);
  }
  $('cues').hidden = false;
  paintTabs();
  repaint();
  soon();
}

const folds = () => {
  const f = sget('ofold', {});
  return f && typeof f === 'object' && !Array.isArray(f) ? f : {};
};
// The panel fits the page: blocks the player folded stay folded, the others
// open; while the content is too high, blocks fold on their own (first the
// marked ones, then from the bottom), except those the player chose and
// those of a tab where the player opened a block (that tab scrolls).
export function fitPanel() {
  const panel = $('panel');
  panel.classList.toggle('dense', Number(ov.oscale) >= 1.15);
  if (panel.hidden) return;
  const choice = folds();
  const blocks = [...panel.querySelectorAll('[data-fold]')].filter((b) => !b.hidden && !b.closest('[hidden]'));
  for (const b of blocks) b.classList.toggle('folded', choice[b.dataset.fold] === 'closed');
  const scroller = $('p-scroll');
  const body = panel.querySelector(`[data-ptab-body="${ov.tab}"]`);
  const playerOpened = body && [...body.querySelectorAll('[data-fold]')].some((b) => choice[b.dataset.fold] === 'open');
  if (playerOpened) return;
  const free = blocks.filter((b) => !(b.dataset.fold in choice));
  const order = [...free.filter((b) => b.hasAttribute('data-fold-first')), ...free.filter((b) => !b.hasAttribute('data-fold-first')).reverse()];
  for (const b of order) {
    if (!(scroller.scrollHeight > scroller.clientHeight + 1)) break;
    b.classList.add('folded');
  }
}
function toggleFold(block) {
  const f = folds();
  f[block.dataset.fold] = block.classList.contains('folded') ? 'open' : 'closed';
  sset('ofold', f);
  fitPanel();
  soon();
}

export function openPanel(open) {
  ov.panelOpen = open;
  $('panel').hidden = !open;
  $('dock').classList.toggle('open', open);
  if (!open) closePop();
  run(hooks.tabs, ov.tab);
  fitPanel();
  nextFrame(() => {
    place($('dock'));
    report();
  });
}

// ---- tooltip, popover, toast --------------------------------------------------------------

export function showTip(x, y, markup) {
  const tip = $('tip');
  tip.innerHTML = markup;
  tip.hidden = false;
  const gap = 12 * ov.u;
  let left = x + gap;
  let top = y + gap;
  if (left + tip.offsetWidth > window.innerWidth - 4) left = x - gap - tip.offsetWidth;
  if (top + tip.offsetHeight > window.innerHeight - 4) top = y - gap - tip.offsetHeight;
  tip.style.left = Math.max(4, left) + 'px';
  tip.style.top = Math.max(4, top) + 'px';
}
export function hideTip() {
  $('tip').hidden = true;
}
// Shows a tooltip while the pointer is over the element; `markup` is a
// function so that the text is always the current one.
export function hoverTip(el, markup) {
  el.addEventListener('pointermove', (e) => {
    if (!ov.edit) showTip(e.clientX, e.clientY, markup());
  });
  el.addEventListener('pointerleave', hideTip);
}

let popId = null;
export function openPop(anchor, build, id) {
  const pop = $('pop');
  if (popId === id && !pop.hidden) return closePop();
  popId = id;
  pop.replaceChildren();
  build(pop);
  pop.hidden = false;
  const a = anchor.getBoundingClientRect();
  const host = (anchor.closest('.win, #dock') || anchor).getBoundingClientRect();
  const gap = 8 * ov.u;
  const w = pop.offsetWidth;
  const h = pop.offsetHeight;
  let left;
  let top = Math.max(4, Math.min(a.top, window.innerHeight - h - 4));
  if (host.left - gap - w >= 4) left = host.left - gap - w;
  else if (host.right + gap + w <= window.innerWidth - 4) left = host.right + gap;
  else {
    left = Math.max(4, a.left + a.width / 2 - w / 2);
    top = Math.max(4, Math.min(a.bottom + gap, window.innerHeight - h - 4));
  }
  pop.style.left = left + 'px';
  pop.style.top = top + 'px';
  soon();
}
export function closePop() {
  const pop = $('pop');
  if (pop.hidden) return;
  pop.hidden = true;
  popId = null;
  soon();
}

let toastTimer = 0;
let toastAction = null;
export function toast(markup, action, ms) {
  $('toast-text').innerHTML = markup;
  const btn = $('toast-act');
  toastAction = action ? action.run : null;
  btn.hidden = !action;
  if (action) btn.textContent = action.label;
  $('toast').hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(hideToast, ms || 9000);
  soon();
}
export function hideToast() {
  clearTimeout(toastTimer);
  $('toast').hidden = true;
  soon();
}

// ---- edit mode ------------------------------------------------------------------------------

export function setEdit(on) {
  ov.edit = !!on;
  $('veil').hidden = !ov.edit;
  document.body.classList.toggle('editing', ov.edit);
  closePop();
  hideTip();
  repaint();
  nextFrame(() => {
    for (const id of WINDOWS) place($(id));
    report();
  });
}

// ---- dragging ----------------------------------------------------------------------------------

let swallowUntil = 0;
function startDrag(win, grip, press, slop) {
  const box = win.getBoundingClientRect();
  const dx = press.clientX - box.left;
  const dy = press.clientY - box.top;
  const x0 = press.clientX;
  const y0 = press.clientY;
  let begun = false;
  try {
    grip.setPointerCapture(press.pointerId);
  } catch {
    /* a synthetic press has no pointer to capture */
  }
  const begin = () => {
    begun = true;
    ov.dragging = true;
    document.body.classList.add('dragging');
    closePop();
    hideTip();
    report();
  };
  if (slop === 0) begin();
  const move = (e) => {
    if (!begun && Math.hypot(e.clientX - x0, e.clientY - y0) >= slop) begin();
    if (!begun) return;
    win.style.left = C.clampPos(e.clientX - dx, window.innerWidth, win.offsetWidth) + 'px';
    win.style.top = C.clampPos(e.clientY - dy, window.innerHeight, win.offsetHeight) + 'px';
  };
  const end = () => {
    grip.removeEventListener('pointermove', move);
    grip.removeEventListener('pointerup', end);
    grip.removeEventListener('pointercancel', end);
    if (!begun) return;
    ov.dragging = false;
    document.body.classList.remove('dragging');
    swallowUntil = performance.now() + 250;
    positions[win.dataset.drag] = C.dropPos(win.offsetLeft, win.offsetTop, win.offsetWidth, window.innerWidth, window.innerHeight);
    sset('pos', positions);
    place(win);
    report();
  };
  grip.addEventListener('pointermove', move);
  grip.addEventListener('pointerup', end);
  grip.addEventListener('pointercancel', end);
}

function wireDrag() {
  document.addEventListener(
    'click',
    (e) => {
      if (performance.now() < swallowUntil) {
        e.stopPropagation();
        e.preventDefault();
      }
    },
    true,
  );
  document.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    const win = e.target.closest('[data-drag]');
    if (!win) return;
    if (ov.edit) return startDrag(win, win, e, 0);
    if (e.target.closest('#seal')) return startDrag(win, e.target.closest('#seal'), e, 5);
    const handle = e.target.closest('[data-handle]');
    if (!handle || e.target.closest('button, input, a, [data-ptab]')) return;
    startDrag(win, handle, e, 3);
  });
}

// ---- scale -----------------------------------------------------------------------------------------

export function applyScale(value, store) {
  ov.oscale = C.OSCALES.includes(value) ? value : '1';
  if (store) rawSet('qh:oscale', ov.oscale);
  $('oz-val').textContent = Math.round(Number(ov.oscale) * 100) + '%';
  $('oz-dn').disabled = C.stepScale(ov.oscale, -1) === null;
  $('oz-up').disabled = C.stepScale(ov.oscale, 1) === null;
  layout();
  nextFrame(layout);
}

export function readScale() {
  const s = C.scaleFrom(sword('oscale'), sword('scale'));
  if (s.store) rawSet('qh:oscale', s.value);
  return s.value;
}

// ---- wiring -------------------------------------------------------------------------------------------

export function wireFrame() {
  ov.overlayVisible = shownByProgram && pageShown();
  ov.widgets = C.readWidgets(sget('widgets', null));
  readPositions();
  ov.tab = C.readTab(sget('ptab', null));
  wireDrag();
  $('seal').addEventListener('click', () => {
    if (!ov.edit) openPanel(!ov.panelOpen);
  });
  for (const b of document.querySelectorAll('[data-ptab]')) b.addEventListener('click', () => chooseTab(b.dataset.ptab));
  $('panel').addEventListener('click', (e) => {
    const h = e.target.closest('.blk-h');
    if (!h || ov.edit || e.target.closest('button, a')) return;
    toggleFold(h.closest('[data-fold]'));
  });
  $('panel').addEventListener('keydown', (e) => {
    const h = e.target.closest('.blk-h');
    if (!h || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    toggleFold(h.closest('[data-fold]'));
  });
  $('oz-dn').addEventListener('click', () => {
    const v = C.stepScale(ov.oscale, -1);
    if (v) applyScale(v, true);
  });
  $('oz-up').addEventListener('click', () => {
    const v = C.stepScale(ov.oscale, 1);
    if (v) applyScale(v, true);
  });
  $('toast-x').addEventListener('click', hideToast);
  $('toast-act').addEventListener('click', () => {
    const a = toastAction;
    hideToast();
    if (a) a();
  });
  $('pop').addEventListener('click', (e) => {
    if (e.target.closest('[data-close]')) closePop();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') closePop();
  });
  window.addEventListener('resize', layout);
  const ro = new ResizeObserver(() => {
    for (const id of WINDOWS) place($(id));
    soon(true);
  });
  for (const id of WINDOWS) if ($(id)) ro.observe($(id));
  ro.observe(document.body);
  new MutationObserver((records) => {
    if (records.some(shows)) soon();
  }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden', 'style', 'data-slim', 'data-open'] });

  // A window that slides in is reported where it comes to rest.
  document.addEventListener('animationend', () => soon(true));
  document.addEventListener('transitionend', () => soon(true));
  listen('overlay-edit', (on) => setEdit(on === true));
  listen('overlay-geometry', () => nextFrame(layout));
  listen('overlay-visible', (v) => {
    shownByProgram = v !== false;
    followVisibility(shownByProgram);
  });
  document.addEventListener('visibilitychange', () => followVisibility(false));
  listen('widgets', (w) => {
    ov.widgets = C.readWidgets(w);
    paintWidgets();
  });
  window.addEventListener('storage', (e) => {
    if (e.key === 'qh:widgets') {
      ov.widgets = C.readWidgets(sget('widgets', null));
      paintWidgets();
    } else if (e.key === 'qh:lang') applyLang(sword('lang'));
    else if (e.key === 'qh:oscale') applyScale(readScale(), false);
    else if (e.key === 'qh:accounts') run(hooks.accounts);
  });
}

// The frame of the main page, as every part of the page sees it: what the
// frame knows (`state`), the page texts, local storage, the bridge's
// commands and events, notifications, the activity list, and the switching
// between sections and dialogs.
//
// The page is made of parts. The frame's own parts live beside this file and
// are listed in parts.js; the sections live in ui/sections/ and are listed
// in ui/sections.js. A part is a plain object; every member is optional:
//
//   name        sections only: the data-page it fills ("routine")
//   texts       {ru: {...}, en: {...}}: the part's own texts, beside the frame's
//   actions     {name: (element) => ...}: what a click on [data-action="name"] does
//   remembered  sections only: false keeps the section out of the stored "tab"
//   mount()     once at start, before the first paint: wire controls, read
//               local storage, listen to events; paints nothing with text.
//               A section not on screen at start (its module loaded only
//               then when ui/sections.js lists a placeholder) is mounted just
//               after the page's first frame (mountLater), or as soon as it is
//               in when the user turns to a section or a dialog before that;
//               no other hook of a part runs before its mount()
//   ready()     once at start, when the program's state is known
//   relabel()   after the page language changed (and once at start)
//   paint()     after any change of what the frame knows
//   shown(page) sections only: the section is on screen, showing `page` when
//               one was asked for ("pity" of the optimizer section); called
//               again with the same page when a dialog over it closes
//   hidden()    sections only: the section is not on screen; called on every
//               switch to another section and whenever a dialog opens, so it
//               must be harmless when the section was hidden already
//   dialogOpened(id)  a dialog ("dlg-settings", "dlg-box") has just opened
//   toastLimit()  sections only: the viewport y above which a toast must stay
//               while the section is shown (a native view covers the page
//               below it), or null
//
// The frame talks to the program only through the bridge and to the overlay
// page only through local storage and page events.

import { getBridge, errorText, answerWatch } from '../bridge.js';
import { TEXTS } from '../texts.js';
import { makeTexts, applyTexts, says, isSaid, speak } from '../i18n.js';
import { makeStore } from '../store.js';
import { previewInvoke } from '../preview.js';
import { activityTime } from '../format.js';
import { effectiveZoom } from './room.js';

const DEFAULT_SITE = 'https://quorvane.app';
const TOAST_MS = 3600;
const ACTIVITY_MAX = 40;
const KIND_ICONS = { read: 'refresh', sync: 'link', site: 'globe', program: 'cursor', error: 'alert', game: 'sword', start: 'power' };
// Names of sections from older versions, as a stored tab or a link.
const ALIASES = { about: 'home', clicker: 'routine', programs: 'routine', battle: 'overlay', purchases: 'account', calc: 'packs' };

const bridge = getBridge();
const texts = makeTexts(TEXTS);

let storage = null;
try {
  storage = window.localStorage;
} catch {
  storage = null;
}

// Everything the frame knows; the parts paint from it.
export const state = {
  lang: 'ru',
  theme: 'raid',
  banner: null,
  quiet: false,
  notify: {},
  activity: [],
  scale: '1',
  optscale: '1',
  oscale: '1',
  native: { close_to_tray: true, quiet: false, lang: 'ru', scale: 1, optscale: null, live: true, autostart: false },
  appInfo: null,
  box: null,
  site: null,
  programs: [],
  game: null,
  gameSeen: false,
  reading: false,
  progress: '',
  update: null,
  updating: false,
  readerDiag: null,
  readerDiagFailed: false,
  reachable: null,
  section: 'home',
  sectionPage: undefined,
  dialog: null,
  embedFailed: false,
  optimizerView: null, // diag_info: whether the site view exists; null before it answered
  trayShown: null, // diag_info: whether the tray icon is shown; null before it answered
};

export const store = makeStore(storage);

// The raw local storage (null when the page may not use it).
export function localStore() {
  return storage;
}

export function byId(id) {
  return document.getElementById(id);
}

// Writes that leave an unchanged part alone (the page repaints after every
// report of the program).
export { setText, setData, setProp, setOptions, fillOnChange } from '../paint.js';

// The element a part fills: [data-slot="name"].
export function slot(name) {
  return document.querySelector(`[data-slot="${CSS.escape(name)}"]`);
}

// ---- texts -------------------------------------------------------------------

// The text of a key in the page language.
export function text(key, vars) {
  return texts.lookup(state.lang, key, vars);
}

// The text of a key in a given language (the language select names each
// language in its own words).
export function textIn(lang, key, vars) {
  return texts.lookup(lang, key, vars);
}

// ---- the bridge ----------------------------------------------------------------

// A page command; without the bridge (preview mode) a sample answer.
export function call(cmd, args) {
  if (!bridge) return previewInvoke(cmd, args);
  try {
    return Promise.resolve(bridge.invoke(cmd, args === undefined ? {} : args));
  } catch (e) {
    return Promise.reject(errorText(e));
  }
}

// A poll's answers, each compared with the last before it is parsed (see
// answerWatch of ../bridge.js): `answers().ask(cmd, args)` resolves with
// UNCHANGED when the answer is the last one again.
export function answers() {
  return answerWatch(bridge, call);
}

// A native or page event; a handler that throws never stops the others.
export function listen(event, handler) {
  if (!bridge) return () => {};
  try {
    return bridge.listen(event, (payload) => {
      try {
        handler(payload);
      } catch (e) {
        console.error(e);
      }
    });
  } catch {
    return () => {};
  }
}

// A page event to the pages of every window.
export function emit(event, payload) {
  if (!bridge) return;
  try {
    bridge.emit(event, payload);
  } catch {
    /* the other window follows local storage anyway */
  }
}

// Opens an http or https link in the system browser (nothing in preview
// mode). Resolves once the browser was started; rejects with the reason.
export function openUrl(url) {
  if (!bridge) return Promise.resolve();
  return Promise.resolve(bridge.openUrl(url));
}

// The maker's site as the program names it, else the built-in one.
export function siteBase() {
  const site = state.appInfo && typeof state.appInfo.site === 'string' ? state.appInfo.site : '';
  return /^https:\/\/[^/]+$/.test(site) ? site : DEFAULT_SITE;
}

// ---- notifications ---------------------------------------------------------------

let toastTimer = 0;
export function toast(message, isError) {
  const el = byId('toast');
  el.textContent = message;
  el.classList.toggle('error', !!isError);
  el.hidden = false;
  placeToast();
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    el.hidden = true;
  }, TOAST_MS);
}

// A native view lies over part of the page (the site view over the optimizer
// section's box) and covers whatever the page draws there. The section under
// such a view names the line the toast must stay above (`toastLimit()`, a
// y in viewport pixels, or null when nothing covers the page now); the toast
// then ends just above that line instead of at the bottom of the window. The
// toast's own offset is in its CSS pixels, which the window scale (a CSS zoom
// of the page) makes larger than viewport pixels. Called on every toast and
// whenever the section, a dialog or the window's size changes.
export function placeToast() {
  const el = byId('toast');
  if (!el || el.hidden) return;
  const section = state.dialog ? null : sections.get(state.section);
  const limit = section && typeof section.toastLimit === 'function' ? section.toastLimit() : null;
  const zoom = effectiveZoom(el);
  const bottom = typeof limit === 'number' && Number.isFinite(limit) ? `${Math.max(0, (window.innerHeight - limit) / zoom + 8)}px` : '';
  if (el.style.bottom !== bottom) el.style.bottom = bottom;
}

// ---- activity ----------------------------------------------------------------------

// A text that is told again in the page's language whenever it is shown
// (`says` of ../i18n.js).
export { says };
export const spoken = (v) => speak(v, text);

// A new entry first in the list, kept and logged; with a topic it also pops
// up, unless quiet mode is on or that topic is switched off.
// `message` is a text, or a said text
// (`says`), which the list shows in whatever language the page has then.
export function activity(kind, message, topic) {
  const entry = { t: Date.now(), kind: String(kind), text: spoken(message) };
  if (isSaid(message)) entry.said = message;
  state.activity = [entry, ...state.activity].slice(0, ACTIVITY_MAX);
  store.set('activity', state.activity);
  paintActivity();
  call('shell_log', { line: `${entry.kind}: ${entry.text}` }).catch(() => {});
  if (topic && !state.quiet && state.notify[topic] !== false) toast(entry.text, entry.kind === 'error');
}

export function readActivity() {
  const stored = store.get('activity', []);
  if (!Array.isArray(stored)) return [];
  return stored.filter((e) => e && typeof e === 'object' && typeof e.text === 'string').slice(0, ACTIVITY_MAX);
}

export function paintActivity() {
  const list = byId('activity');
  list.replaceChildren();
  const now = Date.now();
  for (const entry of state.activity) {
    const li = document.createElement('li');
    li.className = `act act-${KIND_ICONS[entry.kind] ? entry.kind : 'game'}`;
    const time = document.createElement('time');
    time.textContent = activityTime(entry.t, now, state.lang);
    li.append(time, icon(KIND_ICONS[entry.kind] || 'sword'));
    const span = document.createElement('span');
    span.textContent = isSaid(entry.said) ? spoken(entry.said) : entry.text;
    li.append(span);
    list.append(li);
  }
  byId('activity-empty').hidden = state.activity.length > 0;
}

function icon(name) {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('class', 'icon');
  const use = document.createElementNS(ns, 'use');
  use.setAttribute('href', `#i-${name}`);
  svg.append(use);
  return svg;
}

// ---- the parts -------------------------------------------------------------------------

let parts = [];
let sections = new Map();
const actions = new Map();
// Parts whose mount() has run, and the sections left for mountLater.
const mounted = new Set();
let later = [];
// mountLater's work once begun (a promise), and whether it has ended.
let laterWork = null;
let laterIn = false;

// Style sheets of the sections loaded later, put into the page with them.
let laterStyles = [];

// Takes the frame's own parts and the sections, in the order their hooks
// run. A section may come as a placeholder (its name, the texts of its tab
// and `load()` answering its module), which mountLater puts the module's
// section in place of, once its module and `styles` (the style sheets of
// those sections, paths from the page) are in. A section named twice or an
// action claimed by two parts is a mistake in the page's own code and stops
// the page at once.
export function hostParts(frameParts, sectionParts, styles = []) {
  laterStyles = [...styles];
  parts = [...frameParts, ...sectionParts];
  sections = new Map();
  for (const section of sectionParts) {
    if (typeof section.name !== 'string' || !section.name) throw new Error('a section without a name');
    if (sections.has(section.name)) throw new Error(`section "${section.name}" listed twice`);
    sections.set(section.name, section);
  }
  actions.clear();
  for (const part of parts) {
    if (part.texts) texts.add(part.texts);
    claimActions(part);
  }
  mounted.clear();
  later = [];
  laterWork = null;
  laterIn = false;
}

function claimActions(part) {
  const own = Object.keys(part.actions || {});
  for (const name of own) if (actions.has(name)) throw new Error(`action "${name}" claimed twice`);
  for (const name of own) actions.set(name, part.actions[name]);
}

const isPlaceholder = (part) => typeof part.load === 'function';

function each(hook, ...args) {
  for (const part of parts) if (mounted.has(part) && typeof part[hook] === 'function') part[hook](...args);
}

function mount(list) {
  for (const part of list) {
    mounted.add(part);
    if (typeof part.mount === 'function') part.mount();
  }
}

// Mounts the frame's parts and the sections on screen now; the sections whose
// page is hidden, and those whose module is not loaded yet, wait for
// mountLater, so that the first frame does not wait for their work.
export function mountParts() {
  const offScreen = (part) => {
    if (!sections.has(part.name) || sections.get(part.name) !== part) return false;
    if (isPlaceholder(part)) return true;
    const page = document.querySelector(`[data-page="${CSS.escape(part.name)}"]`);
    return !!page && page.hidden;
  };
  later = parts.filter(offScreen);
  mount(parts.filter((part) => !offScreen(part)));
}

// Loads the modules of the placeholder sections, puts each section in its
// placeholder's place (its texts and actions with it), mounts them and the
// sections mountParts left, in their order, then gives every part the
// page's texts and what the frame knows. Answers a promise that resolves
// once they are in; called again, the same one. A module that fails to
// load leaves its placeholder: that section stays empty, the others work.
export function mountLater() {
  if (!laterWork) {
    laterWork = loadSections()
      .then(() => {
        const list = later.map((part) => sections.get(part.name) || part).filter((part) => !isPlaceholder(part));
        later = [];
        mount(list);
        relabel();
      })
      .finally(() => {
        laterIn = true;
      });
  }
  return laterWork;
}

// Runs `fn` at once when mountLater's work has ended, else starts that work
// and runs `fn` right after it, in the order of the calls: a click or a turn
// to a section that comes before the sections finds them all in, whole.
function withSections(fn) {
  if (laterIn) return fn();
  const run = () => fn();
  mountLater().then(run, run);
}

async function loadSections() {
  const waiting = later.filter(isPlaceholder);
  const styles = waiting.length ? addStyles(laterStyles) : Promise.resolve();
  const loaded = await Promise.allSettled(waiting.map((placeholder) => Promise.resolve().then(() => placeholder.load())));
  await styles;
  loaded.forEach((result, i) => {
    const placeholder = waiting[i];
    try {
      if (result.status === 'rejected') throw result.reason;
      adopt(placeholder, result.value && result.value.default);
    } catch (e) {
      console.error(`section "${placeholder.name}" could not be loaded:`, e);
      call('shell_log', { line: `error: section "${placeholder.name}" could not be loaded: ${errorText(e)}` }).catch(() => {});
    }
  });
}

// Puts the style sheets into the page's head, after those it came with and
// in their order; resolves once each has loaded or failed (a sheet that
// fails is logged and its sections show unstyled).
function addStyles(list) {
  return Promise.all(
    list.map(
      (href) =>
        new Promise((resolve) => {
          const link = document.createElement('link');
          link.rel = 'stylesheet';
          link.href = href;
          link.addEventListener('load', () => resolve(), { once: true });
          link.addEventListener(
            'error',
            () => {
              call('shell_log', { line: `error: style sheet "${href}" could not be loaded` }).catch(() => {});
              resolve();
            },
            { once: true },
          );
          document.head.appendChild(link);
        }),
    ),
  );
}

// The loaded section in its placeholder's place, where its hooks run.
function adopt(placeholder, section) {
  if (!section || typeof section !== 'object' || section.name !== placeholder.name) {
    throw new Error('the module does not describe this section');
  }
  claimActions(section);
  if (section.texts) texts.add(section.texts);
  parts[parts.indexOf(placeholder)] = section;
  sections.set(section.name, section);
}

export const readyParts = () => each('ready');

// The texts of time a repaint writes ("… ago", a clock time today) move on
// with the clock, not with what the frame knows. A part that paints one
// tells when it will next read otherwise (`timesMoveAt`, a Unix ms time);
// a poll that brought nothing new repaints only once that moment has come
// (`repaintWhenTimesMove`), not at every poll.
let timesDue = Infinity;
export function timesMoveAt(ms) {
  if (ms < timesDue) timesDue = ms;
}
export function repaintWhenTimesMove() {
  if (Date.now() >= timesDue) repaint();
}

// Repaints everything painted from `state`.
export function repaint() {
  timesDue = Infinity;
  each('paint');
  // A repaint may move what the toast stays clear of.
  placeToast();
}

// Rewrites every text of the page in the current language, then repaints.
export function relabel() {
  applyTexts(document, state.lang, texts.lookup);
  paintActivity();
  each('relabel');
  repaint();
}

// ---- sections and dialogs -------------------------------------------------------------

// Turns to a section; before every section is in, once they are (see
// withSections).
export function showSection(name, page) {
  withSections(() => turnTo(name, page));
}

function turnTo(name, page) {
  let shown = ALIASES[name] || name;
  if (!document.querySelector(`[data-page="${CSS.escape(shown)}"]`)) shown = 'home';
  closeDialog();
  state.section = shown;
  state.sectionPage = page;
  for (const el of document.querySelectorAll('[data-page]')) el.hidden = el.dataset.page !== shown;
  for (const el of document.querySelectorAll('.nav [data-tab]')) {
    if (el.classList.contains('site-chip')) continue;
    if (el.dataset.tab === shown) el.setAttribute('aria-current', 'page');
    else el.removeAttribute('aria-current');
  }
  byId('main').scrollTop = 0;
  for (const [sectionName, section] of sections) if (sectionName !== shown && section.hidden) section.hidden();
  const section = sections.get(shown);
  if (section && section.shown) section.shown(page);
  placeToast();
  if (!section || section.remembered !== false) store.setPlain('tab', shown);
  // Scripts outside the parts follow the current section through this event.
  window.dispatchEvent(new CustomEvent('qh:section', { detail: shown }));
}

// Opens a dialog; before every section is in, once they are.
export function openDialog(id) {
  withSections(() => open(id));
}

function open(id) {
  closeDialog();
  state.dialog = id;
  byId(id).hidden = false;
  // Dialogs cover every section.
  for (const section of sections.values()) if (section.hidden) section.hidden();
  placeToast();
  each('dialogOpened', id);
}

export function closeDialog() {
  if (!state.dialog) return;
  byId(state.dialog).hidden = true;
  state.dialog = null;
  const section = sections.get(state.section);
  if (section && section.shown) section.shown(state.sectionPage);
  placeToast();
}

// ---- clicks ------------------------------------------------------------------------------

// Tiles of the home section and the my-account dialog.
function openTile(tile) {
  if (tile === 'box') return openDialog('dlg-box');
  if (tile === 'overlay' || tile === 'routine' || tile === 'souls') return showSection(tile);
  if (tile === 'optimizer' || tile === 'sort' || tile === 'pity') {
    if (tile === 'optimizer' && !state.box) toast(text('toast.nobox'));
    return showSection('optimizer', tile);
  }
}

// One listener for the whole page: a click is resolved to the nearest
// element that names a tab, tile, action, dialog or window button.
export function wireClicks() {
  document.addEventListener('click', (ev) => {
    // What a click starts may need any section: one that comes before they
    // are all in is handled once they are, in turn with any other.
    const el = ev.target.closest('[data-tab],[data-tile],[data-action],[data-settings],[data-close],[data-window]');
    const backdrop = !el && !!ev.target.classList && ev.target.classList.contains('backdrop');
    withSections(() => handleClick(el, backdrop));
  });
  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') closeDialog();
  });
}

// `el`: the nearest element of the click that names a tab, tile, action,
// dialog or window button; `backdrop`: the click was on a dialog's backdrop.
function handleClick(el, backdrop) {
  if (!el) {
    if (backdrop) closeDialog();
    return;
  }
  if (el.disabled) return;
  if (el.hasAttribute('data-close')) return closeDialog();
  if (el.hasAttribute('data-settings')) return openDialog('dlg-settings');
  if (el.dataset.window) return void call('window_action', { action: el.dataset.window }).catch(() => {});
  if (el.dataset.tab) return showSection(el.dataset.tab);
  if (el.dataset.tile) return openTile(el.dataset.tile);
  const handler = actions.get(el.dataset.action);
  if (handler) handler(el);
}

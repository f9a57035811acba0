// The main window's frame: title bar, navigation, home, the overlay section's
// switches, the settings and my-account dialogs, notifications and the
// activity list. It talks to the program only through the bridge (commands
// and events) and to the overlay page through local storage and page events.

import { getBridge, errorText } from './bridge.js';
import { TEXTS } from './texts.js';
import { LANGS, makeTexts, applyTexts } from './i18n.js';
import { makeStore } from './store.js';
import { THEMES, THEME_IDS, themeOf, bannerOf, nextBanner } from './themes.js';
import { makeNames } from './names.js';
import { previewInvoke } from './preview.js';
import { SECTION_TEXTS } from './sections.js';
import {
  SCALES,
  OSCALES,
  percentLabel,
  updatePercent,
  migrateScales,
  stepScale,
  agoParts,
  activityTime,
  liveParts,
  gameView,
  headline,
  siteState,
  siteReportEntry,
  diagLines,
  battleReaderOk,
} from './format.js';

const DEFAULT_SITE = 'https://quorvane.app';
const TOAST_MS = 3600;
const GAME_POLL_MS = 4000;
const COUNTERS_POLL_MS = 30000;
const ACTIVITY_MAX = 40;
const START_QUIET_MS = 60000;
const FORGET_ARM_MS = 4000;
const WIDGETS = ['res', 'shards', 'pity', 'ready', 'timers', 'battle', 'routine', 'offers', 'click', 'arena'];
const WIDGETS_OFF = ['click', 'arena'];
const NOTIFY_TOPICS = ['read', 'sync', 'programs', 'errors'];
const KIND_ICONS = { read: 'refresh', sync: 'link', site: 'globe', program: 'cursor', error: 'alert', game: 'sword', start: 'power' };
const ALIASES = { about: 'home', clicker: 'routine', programs: 'routine', battle: 'overlay', purchases: 'account' };
const SITE_PAGES = { optimizer: '/zive-da/optimizer', sort: '/zive-da/optimizer#sort', pity: '/zive-da/optimizer#mercy' };

const bridge = getBridge();
const texts = makeTexts(TEXTS);
texts.add(SECTION_TEXTS);
let storage = null;
try {
  storage = window.localStorage;
} catch {
  storage = null;
}
const store = makeStore(storage);
const $ = (id) => document.getElementById(id);

// Everything the frame knows; painted by paint().
const S = {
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
  sitePage: 'optimizer',
  dialog: null,
  embedFailed: false,
};

function t(key, vars) {
  return texts.t(S.lang, key, vars);
}

function call(cmd, args) {
  if (!bridge) return previewInvoke(cmd, args);
  try {
    return Promise.resolve(bridge.invoke(cmd, args === undefined ? {} : args));
  } catch (e) {
    return Promise.reject(errorText(e));
  }
}

function listen(event, handler) {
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

function emit(event, payload) {
  if (!bridge) return;
  try {
    bridge.emit(event, payload);
  } catch {
    /* the other window follows local storage anyway */
  }
}

function siteBase() {
  const s = S.appInfo && typeof S.appInfo.site === 'string' ? S.appInfo.site : '';
  return /^https:\/\/[^/]+$/.test(s) ? s : DEFAULT_SITE;
}

// ---- notifications ---------------------------------------------------------

let toastTimer = 0;
function toast(text, isError) {
  const el = $('toast');
  el.textContent = text;
  el.classList.toggle('error', !!isError);
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    el.hidden = true;
  }, TOAST_MS);
}

// ---- activity --------------------------------------------------------------

function activity(kind, text, topic) {
  const entry = { t: Date.now(), kind: String(kind), text: String(text) };
  S.activity = [entry, ...S.activity].slice(0, ACTIVITY_MAX);
  store.set('activity', S.activity);
  paintActivity();
  call('shell_log', { line: `${entry.kind}: ${entry.text}` }).catch(() => {});
  if (topic && !S.quiet && S.notify[topic] !== false) toast(entry.text, entry.kind === 'error');
}

function readActivity() {
  const a = store.get('activity', []);
  if (!Array.isArray(a)) return [];
  return a.filter((e) => e && typeof e === 'object' && typeof e.text === 'string').slice(0, ACTIVITY_MAX);
}

function paintActivity() {
  const ul = $('activity');
  ul.replaceChildren();
  const now = Date.now();
  for (const e of S.activity) {
    const li = document.createElement('li');
    li.className = `act act-${KIND_ICONS[e.kind] ? e.kind : 'game'}`;
    const time = document.createElement('time');
    time.textContent = activityTime(e.t, now, S.lang);
    li.append(time, icon(KIND_ICONS[e.kind] || 'sword'));
    const span = document.createElement('span');
    span.textContent = e.text;
    li.append(span);
    ul.append(li);
  }
  $('activity-empty').hidden = S.activity.length > 0;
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

// ---- accounts --------------------------------------------------------------

function accounts() {
  return window.QHAccounts || null;
}

function onAccount(a) {
  const acc = accounts();
  if (!acc || !a) return;
  const r = acc.see(a);
  if (r && r.switched) {
    toast(t('acct.switch', { name: acc.label(r.entry, S.lang) }));
    activity('game', t('acct.switch', { name: t('acct.n', { n: r.entry.n }) }));
  }
  paintStatus();
}

const forgetArmed = new Map();
function paintAccounts() {
  const acc = accounts();
  const box = $('acct-box');
  const n = acc ? acc.count() : 0;
  box.hidden = n === 0;
  if (!acc || n === 0) return;
  const cur = acc.read().cur;
  const ul = $('acct-list');
  ul.replaceChildren();
  const now = Date.now();
  for (const e of acc.list()) {
    const li = document.createElement('li');
    li.dataset.ak = e.ak;
    const who = document.createElement('div');
    const b = document.createElement('b');
    b.textContent = acc.label(e, S.lang);
    const small = document.createElement('small');
    const parts = [];
    if (typeof e.level === 'number') parts.push(t('acct.lv', { n: e.level }));
    if (e.ak === cur) parts.push(t('acct.now'));
    else {
      const [k, v] = agoParts(e.t, now);
      parts.push(t(k, { n: v }));
    }
    small.textContent = parts.join(' · ');
    who.append(b, small);
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'btn btn-small';
    btn.dataset.action = 'forget';
    btn.dataset.ak = e.ak;
    btn.textContent = forgetArmed.has(e.ak) ? t('acct.sure') : t('acct.forget');
    li.append(who, btn);
    ul.append(li);
  }
  const more = n - acc.list().length;
  $('acct-more').hidden = more <= 0;
  $('acct-more').textContent = more > 0 ? t('acct.more', { n: more }) : '';
}

function pressForget(ak) {
  const acc = accounts();
  if (!acc || !ak) return;
  if (forgetArmed.has(ak)) {
    clearTimeout(forgetArmed.get(ak));
    forgetArmed.delete(ak);
    const entry = acc.read().list.find((e) => e.ak === ak);
    const label = acc.label(entry, S.lang);
    acc.forget(ak);
    toast(t('acct.forgot', { name: label }));
    paintStatus();
    return;
  }
  forgetArmed.set(
    ak,
    setTimeout(() => {
      forgetArmed.delete(ak);
      paintAccounts();
    }, FORGET_ARM_MS),
  );
  paintAccounts();
}

// ---- status ----------------------------------------------------------------

function paintStatus() {
  const gv = gameView(S.game);
  const key = headline({ reading: S.reading, open: gv.open, starting: gv.starting, hasBox: !!S.box });
  $('hero-title').textContent = t(key);
  $('hero-line').textContent = S.reading ? S.progress || '' : t(`${key}.sub`);

  const st = siteState(S.site);
  const dot = st === 'signed' ? 'green' : st === 'known' ? 'amber' : 'grey';
  $('st-dot').dataset.c = dot;
  $('st-site').textContent = t(st === 'signed' ? 'live.synced' : st === 'known' ? 'live.signin' : 'live.unknown');
  $('st-box').textContent = S.box ? t('box.sent', { time: ago(S.box.t) }) : t('box.none');

  // Status chain: the game, this program, the site.
  const game = $('chain-game');
  game.classList.toggle('on', gv.open);
  game.classList.toggle('warn', gv.starting);
  let gtext = gv.open ? (gv.w > 0 ? t('chain.running', { w: gv.w, h: gv.h }) : t('chain.minimized')) : gv.starting ? t('chain.starting') : t('chain.off');
  const acc = accounts();
  const cur = acc ? acc.current() : null;
  if (gv.open && cur) {
    gtext += ' · ' + acc.label(cur, S.lang);
    if (typeof cur.level === 'number') gtext += ' · ' + t('acct.lv', { n: cur.level });
  }
  $('chain-game-text').textContent = gtext;
  $('chain-link-a').classList.toggle('on', gv.open);
  $('chain-app-text').textContent = S.appInfo && S.appInfo.version ? `v${S.appInfo.version}` : '—';
  const site = $('chain-site');
  site.classList.toggle('on', st === 'signed');
  $('chain-link-b').classList.toggle('on', st === 'signed');
  $('chain-site-text').textContent = st === 'signed' ? siteName() : st === 'known' ? t('chain.signin') : t('chain.notopen');

  for (const id of ['site-chip', 'opt-chip']) {
    const chipDot = $(`${id}-dot`);
    chipDot.dataset.c = dot;
    $(`${id}-text`).textContent = siteChipText();
  }

  // Home tile and my-account dialog.
  $('tile-box-sub').textContent = S.box ? t('tile.box.sub', { heroes: S.box.heroes, arts: S.box.artifacts }) : t('tile.box.empty');
  $('box-heroes').textContent = S.box ? String(S.box.heroes) : '—';
  $('box-arts').textContent = S.box ? String(S.box.artifacts) : '—';
  $('box-relics').textContent = S.box ? String(S.box.relics) : '—';
  $('box-when').textContent = S.box ? ago(S.box.t) : '—';
  for (const b of document.querySelectorAll('[data-action="read"]')) b.disabled = S.reading;
  $('read-progress').hidden = !S.reading;
  $('read-progress-text').textContent = S.progress || t('hero.reading');
  paintAccounts();
  settings.repaint();
}

function ago(tm) {
  const [k, v] = agoParts(tm, Date.now());
  return t(k, { n: v });
}

function siteName() {
  return S.site && typeof S.site.name === 'string' && S.site.name ? S.site.name : t('set.site');
}

function siteChipText() {
  const st = siteState(S.site);
  if (st !== 'signed') return t('live.signin');
  if (S.site.synced_t !== null && S.site.synced_t !== undefined) return t('site.chip.synced', { name: siteName(), time: ago(S.site.synced_t) });
  return t('site.chip.signed', { name: siteName() });
}

// ---- game window -----------------------------------------------------------

function onGameState(gs) {
  if (!gs || typeof gs !== 'object') return;
  const was = gameView(S.game).open;
  const now = gameView(gs).open;
  S.game = gs;
  if (S.gameSeen && was !== now) activity('game', t(now ? 'ev.game' : 'ev.gamegone'));
  S.gameSeen = true;
  paintStatus();
}

function pollGame() {
  call('game_state')
    .then(onGameState)
    .catch(() => {});
}

function pollCounters() {
  if (document.visibilityState !== 'visible' || !gameView(S.game).open || !accounts()) return;
  call('counters')
    .then((c) => {
      const a = c && typeof c === 'object' ? c.account : null;
      if (a && typeof a === 'object' && !a.error) onAccount(a);
    })
    .catch(() => {});
}

// ---- account read ----------------------------------------------------------

async function readBox() {
  if (S.reading) return;
  if (!gameView(S.game).open) {
    toast(t('toast.needgame'), true);
    return;
  }
  S.reading = true;
  S.progress = '';
  paintStatus();
  try {
    const sum = await call('read_box');
    if (sum && typeof sum === 'object') {
      S.box = sum;
      onAccount(sum.account);
      activity('read', t('ev.read', { heroes: sum.heroes, arts: sum.artifacts }), 'read');
    }
  } catch (e) {
    activity('error', errorText(e), 'errors');
  } finally {
    S.reading = false;
    S.progress = '';
    paintStatus();
  }
}

function onBoxUpdated(p) {
  if (!p || typeof p !== 'object') return;
  S.box = p;
  onAccount(p.account);
  if (p.live && typeof p.live === 'object') {
    const what = liveParts(p.live)
      .map(([k, v]) => t(k, v))
      .join(', ');
    activity('read', t('ev.live', { what: what || '—' }));
  }
  paintStatus();
}

// ---- site ------------------------------------------------------------------

// The site view host (the optimizer's own script) replaces these; the frame
// only asks it to show or hide the view.
function siteHost() {
  const h = window.QHSiteHost;
  return h && typeof h.show === 'function' && typeof h.hide === 'function' ? h : { show() {}, hide() {} };
}

function onSiteReport(p) {
  const next = p && typeof p === 'object' ? p : null;
  const entry = siteReportEntry(S.site, next);
  S.site = next;
  if (entry) activity(entry[0], t(entry[1]), entry[2]);
  paintStatus();
}

function sitePath(page) {
  const p = SITE_PAGES[page] || SITE_PAGES.optimizer;
  return (S.lang === 'en' ? '/en' : '') + p;
}

async function probeSite() {
  try {
    await fetch(siteBase() + '/favicon.ico', { mode: 'no-cors', cache: 'no-store' });
    S.reachable = true;
  } catch {
    S.reachable = false;
  }
  return S.reachable;
}

// ---- navigation ------------------------------------------------------------

function showSection(name, page) {
  let sec = ALIASES[name] || name;
  if (!document.querySelector(`[data-page="${CSS.escape(sec)}"]`)) sec = 'home';
  closeDialog();
  S.section = sec;
  for (const el of document.querySelectorAll('[data-page]')) el.hidden = el.dataset.page !== sec;
  for (const el of document.querySelectorAll('.nav [data-tab]')) {
    if (el.classList.contains('site-chip')) continue;
    if (el.dataset.tab === sec) el.setAttribute('aria-current', 'page');
    else el.removeAttribute('aria-current');
  }
  $('main').scrollTop = 0;
  if (sec === 'optimizer') {
    S.sitePage = page || 'optimizer';
    retitleOptimizer();
    siteHost().show(S.sitePage);
  } else {
    siteHost().hide();
    store.setPlain('tab', sec);
  }
  // The sections' own scripts (the battle meter, for one) start and stop
  // their polls on this.
  window.dispatchEvent(new CustomEvent('qh:section', { detail: sec }));
}

function retitleOptimizer() {
  const key = S.sitePage === 'sort' ? 'page.sort' : S.sitePage === 'pity' ? 'page.pity' : 'nav.optimizer';
  $('opt-title').dataset.t = key;
  $('opt-title').textContent = t(key);
}

function openTile(tile) {
  if (tile === 'box') return openDialog('dlg-box');
  if (tile === 'overlay' || tile === 'routine' || tile === 'souls') return showSection(tile);
  if (tile === 'optimizer' || tile === 'sort' || tile === 'pity') {
    if (tile === 'optimizer' && !S.box) toast(t('toast.nobox'));
    return showSection('optimizer', tile);
  }
}

function openDialog(id) {
  closeDialog();
  S.dialog = id;
  $(id).hidden = false;
  siteHost().hide();
  if (id === 'dlg-settings') settings.opened();
  else paintStatus();
}

function closeDialog() {
  if (!S.dialog) return;
  $(S.dialog).hidden = true;
  S.dialog = null;
  if (S.section === 'optimizer') siteHost().show(S.sitePage);
}

const ACTIONS = {
  read: () => readBox(),
  save: () =>
    call('save_box').then(
      (path) => toast(t('toast.saved', { path })),
      (e) => toast(errorText(e), true),
    ),
  swap: () => swapBanner(),
  quiet: () => settings.setQuiet(!S.quiet, true),
  'ov-edit': () =>
    call('overlay_edit', { on: true }).then(
      () => toast(t('toast.edit')),
      () => {},
    ),
  'update-install': () => installUpdate(),
  'update-check': () => checkUpdate(),
  'diag-copy': () => settings.copyDiag(),
  logs: () => call('open_logs').catch((e) => toast(errorText(e), true)),
  'site-open': () => showSection('optimizer'),
  'site-reload': () => call('optimizer_reload').catch(() => {}),
  'site-browser': () => {
    toast(t('toast.browser'));
    if (bridge) bridge.openUrl(siteBase() + sitePath(S.sitePage));
  },
  'zoom-in': () => settings.stepOptscale(1),
  'zoom-out': () => settings.stepOptscale(-1),
  forget: (el) => pressForget(el.dataset.ak),
};

function onClick(ev) {
  const el = ev.target.closest('[data-tab],[data-tile],[data-action],[data-settings],[data-close],[data-window]');
  if (!el) {
    // A click on a dialog's backdrop closes it.
    if (ev.target.classList && ev.target.classList.contains('backdrop')) closeDialog();
    return;
  }
  if (el.disabled) return;
  if (el.hasAttribute('data-close')) return closeDialog();
  if (el.hasAttribute('data-settings')) return openDialog('dlg-settings');
  if (el.dataset.window) return void call('window_action', { action: el.dataset.window }).catch(() => {});
  if (el.dataset.tab) return showSection(el.dataset.tab);
  if (el.dataset.tile) return openTile(el.dataset.tile);
  const fn = ACTIONS[el.dataset.action];
  if (fn) fn(el);
}

// ---- updates ---------------------------------------------------------------

function paintUpdate() {
  const btn = $('upd-btn');
  btn.hidden = !(S.update && S.update.available === true);
  if (btn.hidden) return;
  if (!S.updating) btn.textContent = t('upd.btn', { v: S.update.version });
  btn.disabled = S.updating;
}

function onUpdateAvailable(p) {
  if (p && typeof p === 'object' && p.available === true) {
    S.update = p;
    paintUpdate();
  }
}

function onUpdateProgress(p) {
  const pct = updatePercent(p && p.got, p && p.total);
  $('upd-btn').textContent = t('upd.loading', { p: pct });
}

async function checkUpdate() {
  try {
    const r = await call('update_check');
    if (r && r.available === true) {
      S.update = r;
      paintUpdate();
      toast(t('upd.found', { v: r.version }));
    } else {
      toast(t('upd.none', { v: (r && r.current) || (S.appInfo && S.appInfo.version) || '' }));
    }
  } catch (e) {
    toast(t('upd.fail', { e: errorText(e) }), true);
  }
}

async function installUpdate() {
  if (!S.update || S.updating) return;
  if (!window.confirm(t('upd.ask', { v: S.update.version }))) return;
  S.updating = true;
  paintUpdate();
  try {
    await call('update_install');
  } catch (e) {
    S.updating = false;
    paintUpdate();
    toast(t('upd.fail', { e: errorText(e) }), true);
  }
}

// ---- overlay switches and widgets -------------------------------------------

function widgetMap() {
  const stored = store.get('widgets', {});
  const m = {};
  for (const w of WIDGETS) {
    const v = stored && typeof stored === 'object' ? stored[w] : undefined;
    m[w] = typeof v === 'boolean' ? v : !WIDGETS_OFF.includes(w);
  }
  return m;
}

function paintChips() {
  const m = widgetMap();
  for (const box of document.querySelectorAll('[data-chips]')) {
    box.replaceChildren();
    for (const w of WIDGETS) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'chip';
      b.dataset.widget = w;
      b.setAttribute('aria-pressed', String(m[w]));
      b.textContent = t(`w.${w}`);
      box.append(b);
    }
  }
}

function toggleWidget(w) {
  const m = widgetMap();
  m[w] = !m[w];
  store.set('widgets', m);
  emit('widgets', m);
  paintChips();
}

function overlayOn() {
  const v = store.get('overlay', true);
  return typeof v === 'boolean' ? v : true;
}

function paintOverlaySwitches(on) {
  for (const el of document.querySelectorAll('[data-overlay-switch]')) el.checked = on;
}

function setOverlay(on) {
  store.set('overlay', on);
  paintOverlaySwitches(on);
  call('overlay_enable', { on }).catch(() => {});
}

// ---- theme and banner ------------------------------------------------------

function applyTheme(id) {
  S.theme = themeOf(id);
  const th = THEMES[S.theme];
  document.body.dataset.theme = S.theme;
  for (const [k, v] of Object.entries(th.vars)) document.body.style.setProperty(k, v);
  for (const img of document.querySelectorAll('img[data-art]')) img.src = th.art + img.dataset.art;
  const b = bannerOf(S.theme, store.plain('banner', null, null));
  showBanner(b, false);
  $('banner-swap').hidden = th.banners.length < 2;
}

let bannerFront = 'banner-a';
function bannerStyle(el, b) {
  el.style.backgroundImage = `url("${THEMES[S.theme].art}${b.file}")`;
  el.style.backgroundPosition = b.pos;
}

function showBanner(b, fade) {
  S.banner = b.id;
  const front = $(bannerFront);
  const backId = bannerFront === 'banner-a' ? 'banner-b' : 'banner-a';
  const back = $(backId);
  if (!fade) {
    bannerStyle(front, b);
    front.classList.add('shown');
    back.classList.remove('shown');
    return;
  }
  bannerStyle(back, b);
  // Cross-fade only once the picture is decoded, so it never pops in.
  const img = new Image();
  img.src = `${THEMES[S.theme].art}${b.file}`;
  const swap = () => {
    back.classList.add('shown');
    front.classList.remove('shown');
    bannerFront = backId;
  };
  img.decode().then(swap, swap);
}

function swapBanner() {
  const b = nextBanner(S.theme, S.banner);
  store.setPlain('banner', b.id);
  showBanner(b, true);
}

// ---- language and scale ----------------------------------------------------

function applyZoom() {
  document.documentElement.style.zoom = S.scale;
}

function relabel() {
  applyTexts(document, S.lang, texts.t);
  retitleOptimizer();
  paintChips();
  paintActivity();
  paintUpdate();
  settings.fillSelects();
  paintStatus();
}

// ---- the settings dialog -----------------------------------------------------

const settings = (() => {
  const sel = (id) => $(id);

  function send(key, value) {
    return call('settings_set', { key, value }).catch((e) => toast(errorText(e), true));
  }

  function fillSelect(el, items, value) {
    el.replaceChildren();
    for (const [v, label] of items) {
      const o = document.createElement('option');
      o.value = v;
      o.textContent = label;
      el.append(o);
    }
    el.value = value;
  }

  function fillSelects() {
    fillSelect(
      sel('sel-lang'),
      LANGS.map((l) => [l, texts.t(l, 'lang.name')]),
      S.lang,
    );
    fillSelect(
      sel('sel-theme'),
      THEME_IDS.map((id) => [id, t(`theme.${id}`)]),
      S.theme,
    );
    fillSelect(
      sel('sel-scale'),
      SCALES.map((s) => [s, percentLabel(s)]),
      S.scale,
    );
    fillSelect(
      sel('sel-optscale'),
      SCALES.map((s) => [s, percentLabel(s)]),
      S.optscale,
    );
    fillSelect(
      sel('sel-oscale'),
      OSCALES.map((s) => [s, percentLabel(s)]),
      S.oscale,
    );
    paintOptZoom();
  }

  function paintOptZoom() {
    $('opt-zoom-value').textContent = percentLabel(S.optscale);
    $('opt-zoom-out').disabled = stepScale(SCALES, S.optscale, -1) === null;
    $('opt-zoom-in').disabled = stepScale(SCALES, S.optscale, 1) === null;
  }

  function paintNotify() {
    for (const el of document.querySelectorAll('[data-notify]')) el.checked = S.notify[el.dataset.notify] !== false;
  }

  function setQuiet(on, sendIt) {
    S.quiet = !!on;
    store.set('quiet', S.quiet);
    $('quiet-btn').setAttribute('aria-pressed', String(S.quiet));
    $('set-quiet').checked = S.quiet;
    if (sendIt) send('quiet', S.quiet);
  }

  function setLang(lang) {
    if (!LANGS.includes(lang)) return;
    S.lang = lang;
    store.setPlain('lang', lang);
    send('lang', lang);
    emit('lang', lang);
    relabel();
  }

  function setScale(v) {
    if (!SCALES.includes(v)) return;
    S.scale = v;
    applyZoom();
    store.setPlain('scale', v);
    send('scale', Number(v));
  }

  function setOptscale(v) {
    if (!SCALES.includes(v)) return;
    S.optscale = v;
    store.setPlain('optscale', v);
    sel('sel-optscale').value = v;
    paintOptZoom();
    send('optscale', Number(v));
  }

  function stepOptscale(dir) {
    const v = stepScale(SCALES, S.optscale, dir);
    if (v !== null) setOptscale(v);
  }

  function dotOf(el, v) {
    el.querySelector('.dot').dataset.c = v === true ? 'green' : v === false ? 'red' : 'grey';
  }

  function repaint() {
    const n = S.native;
    sel('set-autostart').checked = n.autostart === true;
    sel('set-live').checked = n.live !== false;
    sel('set-quiet').checked = S.quiet;
    sel('sel-close').value = n.close_to_tray === false ? 'quit' : 'tray';
    paintNotify();
    const st = siteState(S.site);
    sel('set-site-text').textContent =
      st === 'signed'
        ? S.site.synced_t !== null && S.site.synced_t !== undefined
          ? t('site.chip.synced', { name: siteName(), time: ago(S.site.synced_t) })
          : t('site.chip.signed', { name: siteName() })
        : t('live.signin');
    sel('set-site-btn').textContent = t(st === 'signed' ? 'set.site.open' : 'set.site.signin');
    sel('set-version').textContent = t('set.version', { v: S.appInfo && S.appInfo.version ? S.appInfo.version : '—' });
    const list = sel('diag-list');
    const gv = gameView(S.game);
    dotOf(list.querySelector('[data-diag="game"]'), S.game ? gv.open : undefined);
    dotOf(list.querySelector('[data-diag="box"]'), !!S.box);
    dotOf(list.querySelector('[data-diag="site"]'), S.reachable === null ? undefined : S.reachable);
    dotOf(list.querySelector('[data-diag="signin"]'), st === 'signed');
    const battle = list.querySelector('[data-diag="battle"]');
    const ok = battleReaderOk(S.readerDiag, S.readerDiagFailed);
    dotOf(battle, S.readerDiag === null && !S.readerDiagFailed ? undefined : ok);
    battle.querySelector('.diag-note').textContent =
      ok === null ? t('na') : ok === false && S.readerDiag && S.readerDiag.last_error ? String(S.readerDiag.last_error) : '';
    dotOf(list.querySelector('[data-diag="view"]'), !S.embedFailed);
  }

  async function askReaderDiag() {
    try {
      S.readerDiag = await call('reader_diag');
      S.readerDiagFailed = false;
    } catch {
      S.readerDiag = null;
      S.readerDiagFailed = true;
    }
  }

  function opened() {
    repaint();
    Promise.all([probeSite(), askReaderDiag()]).then(repaint);
  }

  async function copyDiag() {
    const [, , info] = await Promise.all([probeSite(), askReaderDiag(), call('diag_info').catch(() => null)]);
    const text = diagLines({
      diagInfo: info && typeof info === 'object' ? info : null,
      appInfo: S.appInfo,
      prefs: {
        lang: S.lang,
        scale: S.scale,
        optscale: S.optscale,
        oscale: S.oscale,
        quiet: S.quiet,
        close_to_tray: S.native.close_to_tray,
        autostart: S.native.autostart,
      },
      game: S.game,
      box: S.box,
      embedFailed: S.embedFailed,
      reachable: S.reachable,
      site: S.site,
      readerDiag: S.readerDiag,
      readerDiagFailed: S.readerDiagFailed,
    });
    repaint();
    let done = false;
    try {
      await navigator.clipboard.writeText(text);
      done = true;
    } catch {
      done = false;
    }
    if (!done) {
      const ta = document.createElement('textarea');
      ta.value = text;
      ta.setAttribute('readonly', '');
      ta.className = 'offscreen';
      document.body.append(ta);
      ta.select();
      try {
        document.execCommand('copy');
      } catch {
        /* nothing else to try */
      }
      ta.remove();
    }
    toast(t('d.copied'));
  }

  function wire() {
    sel('set-quiet').addEventListener('change', (e) => setQuiet(e.target.checked, true));
    sel('set-autostart').addEventListener('change', (e) => {
      S.native.autostart = e.target.checked;
      send('autostart', e.target.checked);
    });
    sel('set-live').addEventListener('change', (e) => {
      S.native.live = e.target.checked;
      send('live', e.target.checked);
    });
    sel('sel-close').addEventListener('change', (e) => {
      S.native.close_to_tray = e.target.value !== 'quit';
      send('close_to_tray', S.native.close_to_tray);
    });
    sel('sel-lang').addEventListener('change', (e) => setLang(e.target.value));
    sel('sel-theme').addEventListener('change', (e) => {
      applyTheme(e.target.value);
      store.setPlain('theme', S.theme);
    });
    sel('sel-scale').addEventListener('change', (e) => setScale(e.target.value));
    sel('sel-optscale').addEventListener('change', (e) => setOptscale(e.target.value));
    sel('sel-oscale').addEventListener('change', (e) => {
      if (!OSCALES.includes(e.target.value)) return;
      S.oscale = e.target.value;
      store.setPlain('oscale', S.oscale);
    });
    for (const el of document.querySelectorAll('[data-notify]')) {
      el.addEventListener('change', () => {
        S.notify = { ...S.notify, [el.dataset.notify]: el.checked };
        store.set('notify', S.notify);
      });
    }
  }

  return { fillSelects, repaint, setQuiet, setLang, stepOptscale, opened, copyDiag, wire, paintNotify };
})();

// ---- start -------------------------------------------------------------------

function readNotify() {
  const n = store.get('notify', {});
  const out = {};
  for (const k of NOTIFY_TOPICS) out[k] = !(n && typeof n === 'object' && n[k] === false);
  return out;
}

function wireEvents() {
  document.addEventListener('click', (ev) => {
    const chip = ev.target.closest('.chip[data-widget]');
    if (chip) return toggleWidget(chip.dataset.widget);
    onClick(ev);
  });
  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') closeDialog();
  });
  for (const el of document.querySelectorAll('[data-overlay-switch]')) el.addEventListener('change', (e) => setOverlay(e.target.checked));
  settings.wire();
  window.addEventListener('storage', (ev) => {
    if (ev.key === 'qh:oscale') {
      const v = store.plain('oscale', OSCALES, null);
      if (v) {
        S.oscale = v;
        $('sel-oscale').value = v;
      }
    } else if (ev.key === 'qh:accounts') {
      paintStatus();
    } else if (ev.key === 'qh:widgets') {
      paintChips();
    }
  });
}

async function start() {
  // 1. What the page keeps itself.
  S.lang = store.plain('lang', LANGS, 'ru');
  applyTheme(store.plain('theme', null, 'raid'));
  S.quiet = store.get('quiet', false) === true;
  S.notify = readNotify();
  S.activity = readActivity();

  // 2. Older pages kept a single scale for everything.
  const oldScale = store.plain('scale', null, null);
  const moved = migrateScales(oldScale, store.has('optscale'), store.has('oscale'));
  if (moved.optscale) store.setPlain('optscale', moved.optscale);
  if (moved.oscale) store.setPlain('oscale', moved.oscale);

  // 3. Apply without saving anything but the plain words.
  store.setPlain('lang', S.lang);
  store.setPlain('theme', S.theme);
  S.scale = store.plain('scale', SCALES, '1');
  S.optscale = store.plain('optscale', SCALES, '1');
  S.oscale = store.plain('oscale', OSCALES, '1');
  applyZoom();
  wireEvents();
  relabel();
  paintOverlaySwitches(overlayOn());
  settings.setQuiet(S.quiet, false);

  // 4. The page's language and scales win over the program's copy; each
  // correction rewrites the whole settings file, so they go one at a time.
  let native = null;
  try {
    native = await call('settings_get');
  } catch {
    native = null;
  }
  if (native && typeof native === 'object') {
    S.native = { ...S.native, ...native };
    const fixes = [];
    if (native.lang !== S.lang) fixes.push(['lang', S.lang]);
    if (native.scale !== Number(S.scale)) fixes.push(['scale', Number(S.scale)]);
    if (native.optscale !== Number(S.optscale)) fixes.push(['optscale', Number(S.optscale)]);
    for (const [key, value] of fixes) {
      try {
        await call('settings_set', { key, value });
      } catch {
        /* start-up corrections are silent */
      }
    }
    if (typeof native.quiet === 'boolean') settings.setQuiet(native.quiet, false);
  }

  // 5. Events, and what the program knows already.
  listen('quiet', (v) => settings.setQuiet(v === true, false));
  listen('game-state', onGameState);
  listen('site-report', onSiteReport);
  listen('box-sent', () => activity('sync', t('ev.sent'), 'sync'));
  listen('reader-progress', (p) => {
    S.progress = typeof p === 'string' ? p : '';
    paintStatus();
  });
  listen('box-updated', onBoxUpdated);
  listen('update-available', onUpdateAvailable);
  listen('update-progress', onUpdateProgress);
  listen('overlay-enabled', (on) => {
    if (typeof on !== 'boolean') return;
    store.set('overlay', on);
    paintOverlaySwitches(on);
  });
  listen('clicker-done', onClickerDone);

  const [info, box, site, programs] = await Promise.allSettled([call('app_info'), call('box_summary'), call('site_status'), call('programs_list')]);
  if (info.status === 'fulfilled' && info.value && typeof info.value === 'object') S.appInfo = info.value;
  if (box.status === 'fulfilled' && box.value && typeof box.value === 'object') S.box = box.value;
  if (site.status === 'fulfilled' && site.value && typeof site.value === 'object') {
    S.site = site.value;
  }
  if (programs.status === 'fulfilled' && Array.isArray(programs.value)) S.programs = programs.value;

  // 6. Paint and follow the game window.
  paintStatus();
  pollGame();
  setInterval(pollGame, GAME_POLL_MS);
  setInterval(pollCounters, COUNTERS_POLL_MS);

  // 7. The overlay as the user left it; a start entry unless the program
  // was running a moment ago.
  call('overlay_enable', { on: overlayOn() }).catch(() => {});
  if (S.activity.length === 0 || !(Date.now() - (Number(S.activity[0].t) || 0) < START_QUIET_MS)) activity('start', t('ev.start'));

  // 8. The section the user saw last.
  showSection(store.plain('tab', null, 'home') || 'home');
  document.body.dataset.ready = '1';
  names.load(siteBase(), fetchJson);
}

function onClickerDone(p) {
  if (!p || typeof p !== 'object') return;
  const prog = S.programs.find((x) => x && x.id === p.program);
  let title = String(p.program ?? '');
  if (prog) title = S.lang === 'en' && typeof prog.title_en === 'string' && prog.title_en ? prog.title_en : String(prog.title ?? title);
  if (p.ok) activity('program', t('prog.done', { title, taps: p.taps ?? 0 }), 'programs');
  else activity('error', t('prog.fail', { title, error: p.error ?? '' }), 'errors');
}

async function fetchJson(url) {
  const r = await fetch(url, { cache: 'no-store' });
  if (!r.ok) throw new Error(String(r.status));
  return r.json();
}

const names = makeNames(storage || { getItem: () => null, setItem() {} });
window.heroName = names.heroName;
window.QHActivity = (kind, text, topic) => activity(kind, text, topic);

start();

// The settings dialog and the page preferences behind it: language, scales,
// quiet mode, notifications, theme (stored by the page, the program keeps
// its own copy of language, scales and quiet mode), the program's own
// settings, the site account, the version and the diagnostics card.

import { errorText, answerOrder } from '../bridge.js';
import { LANGS } from '../i18n.js';
import { THEME_IDS } from '../themes.js';
import { SCALES, OSCALES, percentLabel, migrateScales, stepScale, gameView, siteState, diagLines, battleReaderOk, captureProblem, activityTime, activityTimeChangesAt } from '../format.js';
import { state, store, text, textIn, call, listen, emit, toast, relabel, repaint, timesMoveAt, showSection, byId, setText, setData, setProp, setOptions } from './frame.js';
import { applyTheme } from './theme.js';
import { probeSite, siteChipText } from './status.js';
import { failureText, readerProblemText } from './problems.js';

const NOTIFY_TOPICS = ['read', 'sync', 'programs', 'errors'];

// Each settings_set rewrites the whole settings file, and calls in flight
// together may be handled in any order: they go one after the other, so the
// last change made is the one that stays. `sync` marks the start's
// corrections of the program's copy, which are no change of the player's: a
// settings file the program could not read is never written over for them.
let settingsQueue = Promise.resolve();
function setInTurn(key, value, sync = false) {
  const args = sync ? { key, value, sync: true } : { key, value };
  const done = settingsQueue.then(() => call('settings_set', args));
  settingsQueue = done.catch(() => {});
  return done;
}

function send(key, value) {
  return setInTurn(key, value).catch((e) => toast(failureText('err.setting', errorText(e)), true));
}

// ---- preferences -----------------------------------------------------------------

function readNotify() {
  const stored = store.get('notify', {});
  const out = {};
  for (const topic of NOTIFY_TOPICS) out[topic] = !(stored && typeof stored === 'object' && stored[topic] === false);
  return out;
}

// A page that has no language or scale of its own yet (a fresh storage)
// takes the program's, from its settings file, once the program answers:
// until then it shows the default and stores nothing. A choice made in the
// dialog before that answer stays.
const fromProgram = new Set();

function programValue(native, key, allowed) {
  if (!fromProgram.has(key) || !native || native[key] === undefined || native[key] === null) return null;
  const value = String(native[key]);
  return allowed.includes(value) ? value : null;
}

function adoptFromProgram(native) {
  const lang = programValue(native, 'lang', LANGS);
  if (lang && lang !== state.lang) {
    state.lang = lang;
    relabel();
  }
  const scale = programValue(native, 'scale', SCALES);
  if (scale && scale !== state.scale) {
    state.scale = scale;
    byId('sel-scale').value = scale;
    rezoom();
  }
  const optscale = programValue(native, 'optscale', SCALES);
  if (optscale && optscale !== state.optscale) {
    state.optscale = optscale;
    byId('sel-optscale').value = optscale;
    repaint();
  }
  for (const key of fromProgram) store.setPlain(key, state[key]);
  fromProgram.clear();
}

// What the page keeps itself: language, quiet mode, notification switches
// and the three scales (older pages kept a single scale for everything).
function loadPreferences() {
  const lang = store.plain('lang', LANGS, null);
  state.lang = lang || 'ru';
  if (!lang) fromProgram.add('lang');
  state.quiet = store.get('quiet', false) === true;
  state.notify = readNotify();
  const moved = migrateScales(store.plain('scale', null, null), store.has('optscale'), store.has('oscale'));
  if (moved.optscale) store.setPlain('optscale', moved.optscale);
  if (moved.oscale) store.setPlain('oscale', moved.oscale);
  if (lang) store.setPlain('lang', state.lang);
  for (const key of ['scale', 'optscale']) {
    const value = store.plain(key, SCALES, null);
    state[key] = value || '1';
    if (!value) fromProgram.add(key);
  }
  state.oscale = store.plain('oscale', OSCALES, '1');
}

function applyZoom() {
  document.documentElement.style.zoom = state.scale;
}

// A new window scale moves whatever a native view lies over (the site view
// over its box) even where the page's own sizes stay: the parts repaint, and
// the site view follows.
function rezoom() {
  applyZoom();
  repaint();
}

// The settings' own texts: the quiet-mode bell's state and the choice on
// close where there is no tray.
const SETTINGS_TEXTS = {
  ru: {
    'quiet.on': 'Тихий режим включён: уведомления не всплывают',
    'quiet.off': 'Тихий режим выключен: уведомления всплывают',
    'set.close.min': 'Сворачивать (трея нет)',
  },
  en: {
    'quiet.on': 'Quiet mode is on: no pop-up notifications',
    'quiet.off': 'Quiet mode is off: notifications pop up',
    'set.close.min': 'Minimise (no tray)',
  },
};

// The bell tells quiet mode's state: crossed out while it is on, with a
// tooltip that says on or off.
function paintQuiet() {
  const btn = byId('quiet-btn');
  btn.setAttribute('aria-pressed', String(state.quiet));
  btn.dataset.tTitle = state.quiet ? 'quiet.on' : 'quiet.off';
  btn.title = text(btn.dataset.tTitle);
  const use = btn.querySelector('use');
  if (use) use.setAttribute('href', state.quiet ? '#i-bell-off' : '#i-bell');
}

// `sendIt`: the player changed it here (the bell or the dialog's switch):
// the program is told and a short toast says what the bell now does.
export function setQuiet(on, sendIt) {
  const changed = !!on !== state.quiet;
  state.quiet = !!on;
  store.set('quiet', state.quiet);
  paintQuiet();
  byId('set-quiet').checked = state.quiet;
  if (!sendIt) return;
  send('quiet', state.quiet);
  if (changed) toast(text(state.quiet ? 'quiet.on' : 'quiet.off'));
}

function setLang(lang) {
  if (!LANGS.includes(lang)) return;
  fromProgram.delete('lang');
  state.lang = lang;
  store.setPlain('lang', lang);
  send('lang', lang);
  emit('lang', lang);
  relabel();
}

function setScale(value) {
  if (!SCALES.includes(value)) return;
  fromProgram.delete('scale');
  state.scale = value;
  rezoom();
  store.setPlain('scale', value);
  send('scale', Number(value));
}

function setOptscale(value) {
  if (!SCALES.includes(value)) return;
  fromProgram.delete('optscale');
  state.optscale = value;
  store.setPlain('optscale', value);
  byId('sel-optscale').value = value;
  repaint();
  send('optscale', Number(value));
}

// One step along the scales (the optimizer section's − and + buttons).
export function stepOptscale(dir) {
  const value = stepScale(SCALES, state.optscale, dir);
  if (value !== null) setOptscale(value);
}

// The page's language and scales (when it has them) win over the program's copy; each
// correction rewrites the whole settings file, so they go one at a time.
// The program decides quiet mode.
export async function syncWithProgram() {
  let native = null;
  try {
    native = await call('settings_get');
  } catch {
    native = null;
  }
  if (native && typeof native !== 'object') native = null;
  adoptFromProgram(native);
  if (!native) return;
  state.native = { ...state.native, ...native };
  const fixes = [];
  if (native.lang !== state.lang) fixes.push(['lang', state.lang]);
  if (native.scale !== Number(state.scale)) fixes.push(['scale', Number(state.scale)]);
  if (native.optscale !== Number(state.optscale)) fixes.push(['optscale', Number(state.optscale)]);
  for (const [key, value] of fixes) {
    try {
      await setInTurn(key, value, true);
    } catch {
      /* start-up corrections are silent */
    }
  }
  if (typeof native.quiet === 'boolean') setQuiet(native.quiet, false);
}

// ---- the dialog --------------------------------------------------------------------

function fillSelect(el, items, value) {
  setOptions(el, items);
  el.value = value;
}

function fillSelects() {
  fillSelect(
    byId('sel-lang'),
    LANGS.map((lang) => [lang, textIn(lang, 'lang.name')]),
    state.lang,
  );
  fillSelect(
    byId('sel-theme'),
    THEME_IDS.map((id) => [id, text(`theme.${id}`)]),
    state.theme,
  );
  fillSelect(
    byId('sel-scale'),
    SCALES.map((scale) => [scale, percentLabel(scale)]),
    state.scale,
  );
  fillSelect(
    byId('sel-optscale'),
    SCALES.map((scale) => [scale, percentLabel(scale)]),
    state.optscale,
  );
  fillSelect(
    byId('sel-oscale'),
    OSCALES.map((scale) => [scale, percentLabel(scale)]),
    state.oscale,
  );
}

function paintNotify() {
  for (const el of document.querySelectorAll('[data-notify]')) el.checked = state.notify[el.dataset.notify] !== false;
}

// A diagnostics line's dot: green for yes, red for no, grey when unknown.
function paintDot(el, value) {
  setData(el.querySelector('.dot'), 'c', value === true ? 'green' : value === false ? 'red' : 'grey');
}

function paintDialog() {
  const native = state.native;
  byId('set-autostart').checked = native.autostart === true;
  byId('set-live').checked = native.live !== false;
  byId('set-quiet').checked = state.quiet;
  byId('sel-close').value = native.close_to_tray === false ? 'quit' : 'tray';
  // Without a tray closing minimises the window: the choice says so.
  const toTray = byId('sel-close').querySelector('option[value="tray"]');
  toTray.dataset.t = state.trayShown === false ? 'set.close.min' : 'set.close.tray';
  setText(toTray, text(toTray.dataset.t));
  paintNotify();
  const signedIn = siteState(state.site) === 'signed';
  setText(byId('set-site-text'), siteChipText());
  setText(byId('set-site-btn'), text(signedIn ? 'set.site.open' : 'set.site.signin'));
  setText(byId('set-version'), text('set.version', { v: state.appInfo && state.appInfo.version ? state.appInfo.version : '—' }));
  const list = byId('diag-list');
  const line = (name) => list.querySelector(`[data-diag="${name}"]`);
  // Without a game window state the program found no game: that is a no.
  paintDot(line('game'), state.game ? gameView(state.game).open : false);
  paintDot(line('box'), !!state.box);
  paintDot(line('site'), state.reachable === null ? undefined : state.reachable);
  paintDot(line('signin'), signedIn);
  const battle = line('battle');
  const battleOk = battleReaderOk(state.readerDiag, state.readerDiagFailed);
  paintDot(battle, state.readerDiag === null && !state.readerDiagFailed ? undefined : battleOk);
  const battleNote = battle.querySelector('.diag-note');
  setText(
    battleNote,
    battleOk === null ? text('na') : battleOk === false && state.readerDiag && state.readerDiag.last_error ? readerProblemText(state.readerDiag) : '',
  );
  // A long cause is cut at the row's end; the whole text is the tooltip.
  setProp(battleNote, 'title', battleNote.textContent);
  // Red with the cause and its time while captures of the game window fail.
  const capture = line('capture');
  const problem = captureProblem(state.readerDiag, state.readerDiagFailed);
  paintDot(capture, problem === undefined ? undefined : problem === null);
  const note = capture.querySelector('.diag-note');
  // The time first: a long cause is cut at the row's end, the whole text is the tooltip.
  const now = Date.now();
  if (problem) timesMoveAt(activityTimeChangesAt(problem.at_ms, now));
  setText(note, problem ? `${activityTime(problem.at_ms, now, state.lang)} · ${failureText('d.capture.fail', problem.error)}` : '');
  setProp(note, 'title', note.textContent);
  note.toggleAttribute('data-problem', !!problem);
  // Embedded only once a site view exists; grey until then.
  paintDot(line('view'), state.embedFailed ? false : state.optimizerView === true ? true : undefined);
}

// The logs folder is where reader.log lies (the reader diagnostics name it).
function logsFailure(e) {
  const log = state.readerDiag && typeof state.readerDiag.log === 'string' ? state.readerDiag.log : '';
  const cut = log.lastIndexOf('/');
  return cut > 0 ? failureText('err.logs', errorText(e), { path: log.slice(0, cut) }) : failureText('err.logs.nopath', errorText(e));
}

// The dialog's opening and the copy button each ask again: the newest
// answer stands, whichever comes last.
const readerDiagOrder = answerOrder();
const diagInfoOrder = answerOrder();

async function askReaderDiag() {
  const n = readerDiagOrder.made();
  let answer = null;
  let failed = false;
  try {
    answer = await call('reader_diag');
  } catch {
    failed = true;
  }
  if (!readerDiagOrder.fresh(n)) return;
  state.readerDiag = answer;
  state.readerDiagFailed = failed;
}

async function askDiagInfo() {
  const n = diagInfoOrder.made();
  const info = await call('diag_info').catch(() => null);
  if (info && typeof info === 'object' && diagInfoOrder.fresh(n)) {
    state.optimizerView = info.optimizer_view === true;
    state.trayShown = typeof info.tray === 'boolean' ? info.tray : null;
  }
  return info;
}

function opened() {
  paintDialog();
  Promise.all([probeSite(), askReaderDiag(), askDiagInfo()]).then(paintDialog);
}

// Puts the text on the clipboard the user pastes with Ctrl+V; false when no
// way worked (a selected field alone only fills the primary selection).
async function toClipboard(lines) {
  try {
    await navigator.clipboard.writeText(lines);
    return true;
  } catch {
    /* the older way below */
  }
  const area = document.createElement('textarea');
  area.value = lines;
  area.setAttribute('readonly', '');
  area.className = 'offscreen';
  document.body.append(area);
  area.select();
  let done = false;
  try {
    done = document.execCommand('copy') === true;
  } catch {
    done = false;
  }
  area.remove();
  return done;
}

async function copyDiag() {
  const [, , info] = await Promise.all([probeSite(), askReaderDiag(), askDiagInfo()]);
  const lines = diagLines({
    diagInfo: info && typeof info === 'object' ? info : null,
    appInfo: state.appInfo,
    prefs: {
      lang: state.lang,
      scale: state.scale,
      optscale: state.optscale,
      oscale: state.oscale,
      quiet: state.quiet,
      close_to_tray: state.native.close_to_tray,
      autostart: state.native.autostart,
    },
    game: state.game,
    box: state.box,
    embedFailed: state.embedFailed,
    reachable: state.reachable,
    site: state.site,
    readerDiag: state.readerDiag,
    readerDiagFailed: state.readerDiagFailed,
  });
  paintDialog();
  if (await toClipboard(lines)) toast(text('d.copied'));
  else toast(text('d.copy.fail'), true);
}

function wireControls() {
  byId('set-quiet').addEventListener('change', (e) => setQuiet(e.target.checked, true));
  byId('set-autostart').addEventListener('change', (e) => {
    state.native.autostart = e.target.checked;
    send('autostart', e.target.checked);
  });
  byId('set-live').addEventListener('change', (e) => {
    state.native.live = e.target.checked;
    send('live', e.target.checked);
  });
  byId('sel-close').addEventListener('change', (e) => {
    state.native.close_to_tray = e.target.value !== 'quit';
    send('close_to_tray', state.native.close_to_tray);
  });
  byId('sel-lang').addEventListener('change', (e) => setLang(e.target.value));
  byId('sel-theme').addEventListener('change', (e) => {
    applyTheme(e.target.value);
    store.setPlain('theme', state.theme);
  });
  byId('sel-scale').addEventListener('change', (e) => setScale(e.target.value));
  byId('sel-optscale').addEventListener('change', (e) => setOptscale(e.target.value));
  byId('sel-oscale').addEventListener('change', (e) => {
    if (!OSCALES.includes(e.target.value)) return;
    state.oscale = e.target.value;
    store.setPlain('oscale', state.oscale);
  });
  for (const el of document.querySelectorAll('[data-notify]')) {
    el.addEventListener('change', () => {
      state.notify = { ...state.notify, [el.dataset.notify]: el.checked };
      store.set('notify', state.notify);
    });
  }
  // The overlay page applies the overlay scale and may change it itself.
  window.addEventListener('storage', (ev) => {
    if (ev.key !== 'qh:oscale') return;
    const value = store.plain('oscale', OSCALES, null);
    if (value) {
      state.oscale = value;
      byId('sel-oscale').value = value;
    }
  });
}

export default {
  texts: SETTINGS_TEXTS,
  actions: {
    quiet: () => setQuiet(!state.quiet, true),
    'diag-copy': () => copyDiag(),
    logs: () => call('open_logs').catch((e) => toast(logsFailure(e), true)),
    'site-open': () => showSection('optimizer'),
  },
  mount() {
    loadPreferences();
    applyZoom();
    wireControls();
    setQuiet(state.quiet, false);
    listen('quiet', (on) => setQuiet(on === true, false));
  },
  dialogOpened(id) {
    if (id === 'dlg-settings') opened();
  },
  relabel() {
    fillSelects();
    paintQuiet();
  },
  // The dialog is painted while it is open, and whenever it opens
  // (opened()): the page repaints at every game poll, and a closed dialog
  // is seen by nobody.
  paint() {
    if (state.dialog === 'dlg-settings') paintDialog();
  },
};

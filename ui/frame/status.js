// What the frame follows of the program: the game window, the account read
// and its live updates, the accounts seen on this PC, the site sign-in and
// the programs started from the overlay. Each change lands in `state` and
// the page is repainted; the home section, the dialogs and the navigation
// paint from there.

import { errorText, UNCHANGED } from '../bridge.js';
import { failure } from './problems.js';
import { activityTime, activityTimeChangesAt, agoChangesAt, agoParts, gameView, liveParts, siteState, siteReportEntry, siteReportName } from '../format.js';
import { state, text, says, call, answers, listen, toast, activity, repaint, repaintWhenTimesMove, timesMoveAt, siteBase, byId, setText, setData } from './frame.js';
import { every } from '../beat.js';

const GAME_POLL_MS = 4000;
const COUNTERS_POLL_MS = 30000;

// ---- texts shared by the parts that show the status ------------------------------

// How long ago a Unix ms time was, in words (painted: the repaint moves it on).
export function ago(time) {
  const now = Date.now();
  timesMoveAt(agoChangesAt(time, now));
  const [key, n] = agoParts(time, now);
  return text(key, { n });
}

export function siteName() {
  return state.site && typeof state.site.name === 'string' && state.site.name ? state.site.name : text('set.site');
}

// The site account as the chips and the settings dialog show it: the name
// ("—" when the site gave none) and the time of the last synchronisation as
// a clock time today, else as the day and the short month.
export function siteChipText() {
  if (siteState(state.site) !== 'signed') return text('live.signin');
  const name = siteReportName(state.site);
  const synced = state.site.synced_t;
  if (synced !== null && synced !== undefined) {
    const now = Date.now();
    timesMoveAt(activityTimeChangesAt(synced, now));
    return text('site.chip.synced', { name, time: activityTime(synced, now, state.lang) });
  }
  return text('site.chip.signed', { name });
}

// The colour of the site's dot: signed in, known but signed out, unknown.
export function siteDot() {
  const site = siteState(state.site);
  return site === 'signed' ? 'green' : site === 'known' ? 'amber' : 'grey';
}

// ---- accounts --------------------------------------------------------------------------

// The accounts module of the page (accounts.js), once it has loaded.
export function accounts() {
  return window.QHAccounts || null;
}

// An account block from the reader: a switch to another account is told by
// name on screen, but by number only in the stored and logged activity list.
function onAccount(block) {
  const known = accounts();
  if (!known || !block) return;
  const seen = known.see(block);
  if (seen && seen.switched) {
    toast(text('acct.switch', { name: known.label(seen.entry, state.lang) }));
    activity('game', says('acct.switch', { name: says('acct.n', { n: seen.entry.n }) }));
  }
  repaint();
}

// ---- the reader's view of the game ---------------------------------------------------

// What the reader makes of the running game: the "game" part of app_info
// ("no_game", "loading", "unavailable", "unknown_build" or "ready").
export function readerState() {
  const game = state.appInfo && state.appInfo.game;
  return game && typeof game === 'object' && typeof game.state === 'string' ? game.state : null;
}

// A build is known once and for all while the game runs; until then (the game
// is still loading, or could not be opened) the program is asked again at
// each game poll, so a build without layouts is told at once, not first
// after a read.
const SETTLED = ['ready', 'unknown_build'];
let askingReader = false;
// Counts the games seen closing: an answer about a game that has closed since
// it was asked for is not the next game's.
let gamesClosed = 0;
function askReader() {
  if (askingReader) return;
  askingReader = true;
  const asked = gamesClosed;
  call('app_info')
    .then((info) => {
      if (info && typeof info === 'object' && asked === gamesClosed) {
        state.appInfo = info;
        repaint();
      }
    })
    .catch(() => {})
    .finally(() => {
      askingReader = false;
    });
}
function followReader() {
  const game = gameView(state.game);
  if (game.open || game.starting) {
    if (!SETTLED.includes(readerState())) askReader();
  } else if (state.appInfo && readerState() !== 'no_game') {
    // The game closed: the next one is asked about afresh.
    state.appInfo = { ...state.appInfo, game: { state: 'no_game' } };
    gamesClosed++;
  }
}

// ---- game window ---------------------------------------------------------------------

// The program reports the game window five times a second, nearly always
// unchanged; only a change repaints the page. Answers whether it repainted.
function onGameState(game) {
  if (!game || typeof game !== 'object') return false;
  if (state.gameSeen && JSON.stringify(game) === JSON.stringify(state.game)) return false;
  const wasOpen = gameView(state.game).open;
  const isOpen = gameView(game).open;
  state.game = game;
  if (state.gameSeen && wasOpen !== isOpen) activity('game', says(isOpen ? 'ev.game' : 'ev.gamegone'));
  state.gameSeen = true;
  followReader();
  repaint();
  return true;
}

// The game poll's answers: one that is the last again is not even parsed.
const gameAnswers = answers();

// Counts the program's game-state events: a poll's answer that arrives after
// an event newer than the poll itself is stale and is dropped. An event's
// state is not the poll's: the poll's next answer is taken as new.
let gameEvents = 0;
function onGameEvent(game) {
  gameEvents++;
  gameAnswers.forget();
  onGameState(game);
}

// A poll that brings nothing new repaints only when the times the page shows
// as "… ago" have moved on, and not while the page is hidden (the window
// minimised or in the tray), where nobody sees them: it repaints once shown
// again.
const pageHidden = () => document.visibilityState === 'hidden';
function pollGame() {
  const events = gameEvents;
  gameAnswers
    .ask('game_state')
    .then((game) => {
      // An event came meanwhile and painted its newer state.
      if (events !== gameEvents) {
        if (!pageHidden()) repaintWhenTimesMove();
      } else if (game === UNCHANGED || !onGameState(game)) {
        followReader();
        if (!pageHidden()) repaintWhenTimesMove();
      }
    })
    .catch(() => {});
}

function pollCounters() {
  if (document.visibilityState !== 'visible' || !gameView(state.game).open || !accounts()) return;
  call('counters')
    .then((counters) => {
      const block = counters && typeof counters === 'object' ? counters.account : null;
      if (block && typeof block === 'object' && !block.error) onAccount(block);
    })
    .catch(() => {});
}

// Asks for the game window now and from now on; the account in the game is
// checked every 30 s while the page is visible.
export function followGame() {
  document.addEventListener('visibilitychange', () => {
    if (!pageHidden()) repaint();
  });
  pollGame();
  every(GAME_POLL_MS, pollGame);
  every(COUNTERS_POLL_MS, pollCounters);
}

// ---- account read ------------------------------------------------------------------------

async function readBox() {
  if (state.reading) return;
  if (!gameView(state.game).open) {
    toast(text('toast.needgame'), true);
    return;
  }
  state.reading = true;
  state.progress = '';
  repaint();
  try {
    const summary = await call('read_box');
    if (summary && typeof summary === 'object') {
      state.box = summary;
      onAccount(summary.account);
      activity('read', says('ev.read', { heroes: summary.heroes, arts: summary.artifacts }), 'read');
    }
  } catch (e) {
    activity('error', failure('err.read', errorText(e)), 'errors');
  } finally {
    state.reading = false;
    state.progress = '';
    repaint();
  }
}

function onBoxUpdated(summary) {
  if (!summary || typeof summary !== 'object') return;
  state.box = summary;
  onAccount(summary.account);
  if (summary.live && typeof summary.live === 'object') {
    const what = liveParts(summary.live).map(([key, vars]) => says(key, vars));
    activity('read', says('ev.live', { what: what.length ? what : '—' }));
  }
  repaint();
}

// ---- site --------------------------------------------------------------------------------

function onSiteReport(report) {
  const next = report && typeof report === 'object' ? report : null;
  const entry = siteReportEntry(state.site, next);
  state.site = next;
  if (entry) activity(entry[0], says(entry[1], { name: siteReportName(next) }), entry[2]);
  repaint();
}

// Whether the maker's site answers at all (any answer counts).
export async function probeSite() {
  try {
    await fetch(siteBase() + '/favicon.ico', { mode: 'no-cors', cache: 'no-store' });
    state.reachable = true;
  } catch {
    state.reachable = false;
  }
  return state.reachable;
}

// ---- programs started from the overlay ----------------------------------------------------

function onClickerDone(report) {
  if (!report || typeof report !== 'object') return;
  const program = state.programs.find((p) => p && p.id === report.program);
  let title = String(report.program ?? '');
  if (program) title = state.lang === 'en' && typeof program.title_en === 'string' && program.title_en ? program.title_en : String(program.title ?? title);
  if (report.ok) activity('program', text('prog.done', { title, taps: report.taps ?? 0 }), 'programs');
  else activity('error', failure('prog.fail', typeof report.error === 'string' ? report.error : '', { title }), 'errors');
}

// ---- the part -------------------------------------------------------------------------------

export default {
  actions: {
    read: () => readBox(),
  },
  mount() {
    listen('game-state', onGameEvent);
    listen('site-report', onSiteReport);
    listen('box-sent', () => activity('sync', says('ev.sent'), 'sync'));
    listen('reader-progress', (progress) => {
      state.progress = typeof progress === 'string' ? progress : '';
      repaint();
    });
    listen('box-updated', onBoxUpdated);
    listen('clicker-done', onClickerDone);
    // Another window saw an account.
    window.addEventListener('storage', (ev) => {
      if (ev.key === 'qh:accounts') repaint();
    });
  },
  paint() {
    // No second read while one runs, from any of its buttons.
    for (const button of document.querySelectorAll('[data-action="read"]')) button.disabled = state.reading;
    // The navigation's site chip.
    setData(byId('site-chip-dot'), 'c', siteDot());
    setText(byId('site-chip-text'), siteChipText());
  },
};

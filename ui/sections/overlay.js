// The overlay section: the switch for the overlay over the game, the widget
// chips, edit mode and its shortcuts, and the table of the battle in the game
// (polled while the section is shown). The switch and the chips are also in
// the settings dialog's overlay card; both copies are painted here. The
// overlay page reads "qh:widgets" and hears the page event "widgets". The
// battle meter's panel ([data-slot="battle"]) is filled by its own script.
// The overlay's values live in local storage, which the overlay page reads.

import { errorText, UNCHANGED } from '../bridge.js';
import { failureText } from '../frame/problems.js';
import { state, store, text, call, answers, listen, emit, toast, byId } from '../frame/frame.js';
import { every, cancel } from '../beat.js';

const BATTLE_POLL_MS = 1000;

// In the order the chips are shown; the ones in WIDGETS_OFF start switched off.
const WIDGETS = ['res', 'shards', 'pity', 'ready', 'timers', 'battle', 'routine', 'content', 'offers', 'click', 'arena'];
const WIDGETS_OFF = ['click', 'arena'];

// Every widget's value, stored or default.
function widgetMap() {
  const stored = store.get('widgets', {});
  const map = {};
  for (const widget of WIDGETS) {
    const value = stored && typeof stored === 'object' ? stored[widget] : undefined;
    map[widget] = typeof value === 'boolean' ? value : !WIDGETS_OFF.includes(widget);
  }
  return map;
}

function paintChips() {
  const map = widgetMap();
  for (const box of document.querySelectorAll('[data-chips]')) {
    box.replaceChildren();
    for (const widget of WIDGETS) {
      const chip = document.createElement('button');
      chip.type = 'button';
      chip.className = 'chip';
      chip.dataset.action = 'widget';
      chip.dataset.widget = widget;
      chip.setAttribute('aria-pressed', String(map[widget]));
      chip.textContent = text(`w.${widget}`);
      box.append(chip);
    }
  }
}

function toggleWidget(widget) {
  const map = widgetMap();
  map[widget] = !map[widget];
  store.set('widgets', map);
  emit('widgets', map);
  paintChips();
}

function overlayOn() {
  const stored = store.get('overlay', true);
  return typeof stored === 'boolean' ? stored : true;
}

function paintSwitches(on) {
  for (const el of document.querySelectorAll('[data-overlay-switch]')) el.checked = on;
}

function setOverlay(on) {
  store.set('overlay', on);
  paintSwitches(on);
  call('overlay_enable', { on }).catch(() => {});
}

// ---- the battle table ----------------------------------------------------------

let battle = null;
let battleTimer = 0;
let battleBusy = false;

// The player's heroes of a battle report; none when there is no fight.
export function battleRows(rep, nameOf) {
  if (!rep || typeof rep !== 'object' || !Array.isArray(rep.heroes)) return null;
  const allies = rep.heroes.filter((h) => h && typeof h === 'object' && h.side !== 'enemy');
  if (allies.length === 0) return null;
  const n = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
  const total = allies.reduce((a, h) => a + n(h.dealt), 0) || 1;
  return allies.map((h) => ({
    name: typeof h.name === 'string' && h.name ? h.name : nameOf(h.type),
    dealt: n(h.dealt),
    share: `${Math.round((n(h.dealt) * 100) / total)}%`,
    taken: n(h.taken),
  }));
}

function paintBattle() {
  const rows = battleRows(battle, (type) => (typeof window.heroName === 'function' ? window.heroName(type) : `#${type}`));
  const table = byId('battle-table');
  byId('battle-empty').hidden = !!rows;
  table.hidden = !rows;
  if (!rows) return;
  const nf = new Intl.NumberFormat(state.lang === 'en' ? 'en-US' : 'ru-RU');
  table.tBodies[0].replaceChildren(
    ...rows.map((r) => {
      const tr = document.createElement('tr');
      for (const v of [r.name, nf.format(r.dealt), r.share, nf.format(r.taken)]) {
        const td = document.createElement('td');
        td.textContent = v;
        tr.append(td);
      }
      return tr;
    }),
  );
}

// An answer that is the last one again is not parsed, and the table stays.
const battleAnswers = answers();
function pollBattle() {
  if (battleBusy) return;
  battleBusy = true;
  battleAnswers
    .ask('battle_state')
    .then(
      (rep) => {
        if (rep === UNCHANGED) return;
        battle = rep;
        paintBattle();
      },
      () => {},
    )
    .finally(() => {
      battleBusy = false;
    });
}

export default {
  name: 'overlay',
  actions: {
    widget: (el) => toggleWidget(el.dataset.widget),
    'ov-edit': () =>
      call('overlay_edit', { on: true }).then(
        () => toast(text('toast.edit')),
        (e) => toast(failureText('err.edit', errorText(e)), true),
      ),
  },
  mount() {
    for (const el of document.querySelectorAll('[data-overlay-switch]')) el.addEventListener('change', (e) => setOverlay(e.target.checked));
    paintSwitches(overlayOn());
    // The global shortcut switched the overlay.
    listen('overlay-enabled', (on) => {
      if (typeof on !== 'boolean') return;
      store.set('overlay', on);
      paintSwitches(on);
    });
    window.addEventListener('storage', (ev) => {
      if (ev.key === 'qh:widgets') paintChips();
    });
  },
  // The program is told whether the overlay is on, as the user left it.
  ready() {
    call('overlay_enable', { on: overlayOn() }).catch(() => {});
  },
  relabel() {
    paintChips();
    paintBattle();
  },
  // The battle is polled only while the section is on screen, and never in
  // the preview.
  shown() {
    if (battleTimer || !window.qzBridge) return;
    pollBattle();
    battleTimer = every(BATTLE_POLL_MS, pollBattle);
  },
  hidden() {
    cancel(battleTimer);
    battleTimer = 0;
  },
};

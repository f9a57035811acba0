// The overlay section: the switch for the overlay over the game, the widget
// chips, edit mode and its shortcuts. The switch and the chips are also in
// the settings dialog's overlay card; both copies are painted here. The
// overlay page reads "qh:widgets" and hears the page event "widgets". The
// battle meter's panel ([data-slot="battle"]) is filled by its own script.
// The overlay's values live in local storage, which the overlay page reads.

import { store, text, call, listen, emit, toast } from '../frame/frame.js';

// In the order the chips are shown; the ones in WIDGETS_OFF start switched off.
const WIDGETS = ['res', 'shards', 'pity', 'ready', 'timers', 'battle', 'routine', 'offers', 'click', 'arena'];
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

export default {
  name: 'overlay',
  actions: {
    widget: (el) => toggleWidget(el.dataset.widget),
    'ov-edit': () =>
      call('overlay_edit', { on: true }).then(
        () => toast(text('toast.edit')),
        () => {},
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
  },
};

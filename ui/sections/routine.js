// The routine section: the routine page (ui/routine/page.js: the day
// checklist, the collect card, runs with their status and timeline, the
// battle lines, schedule, limits and log of the routine editor, the
// statistics), and below it the content tracker's dashboard
// (ui/content/content.js: keys with their resets, the key history and the
// boss damage). The game window's size block is also painted into the
// settings dialog's slot "game-window".
//
// Opened without the program, "#demo=routine" (or "#demo=programs") shows
// the page with made-up data of one account ("&run": a run going); without
// the program and without that every routine call fails quietly.

import { slot, state, store, call, listen, toast, activity } from '../frame/frame.js';
import { getBridge } from '../bridge.js';
import { mountRoutinePage } from '../routine/page.js';
import { routineDemo } from '../routine/demo.js';
import * as content from '../content/content.js';

let page = null;
let demo = null;

// The demonstration's commands and events, or the program's; without the
// program and outside the demonstration nothing answers.
function wiring() {
  if (getBridge()) return { call, listen, game: () => state.game, account: accountOf };
  const m = /(?:^#|&)demo=(routine|programs)(?:&|$)/.exec(location.hash);
  if (!m) return { call: () => Promise.reject('no program'), listen: () => () => {}, game: () => null, account: () => null };
  const handlers = new Map();
  const emit = (event, payload) => {
    for (const fn of handlers.get(event) || []) fn(payload);
  };
  demo = routineDemo({ run: /&run(?:&|$)/.test(location.hash), emit });
  const game = { running: true, pid: 4242, hwnd: 1, client: { x: 0, y: 0, w: 1680, h: 1050 }, foreground: true, minimized: false };
  return {
    call: demo.call,
    listen(event, fn) {
      handlers.set(event, [...(handlers.get(event) || []), fn]);
      return () => handlers.set(event, (handlers.get(event) || []).filter((f) => f !== fn));
    },
    game: () => game,
    // The made-up account is the first one seen on this PC.
    account: (ak) => (ak ? { ak, n: 1, name: '' } : null),
  };
}

function accountOf(ak) {
  const A = typeof window !== 'undefined' ? window.QHAccounts : null;
  if (!A || !ak) return null;
  try {
    return A.list().find((e) => e && e.ak === ak) || null;
  } catch {
    return null;
  }
}

export default {
  name: 'routine',
  texts: { ru: { 'nav.routine': 'Рутина' }, en: { 'nav.routine': 'Routine' } },
  mount() {
    const section = slot('routine');
    if (!section) return;
    const host = document.createElement('div');
    host.className = 'rt-host';
    section.append(host);
    const wire = wiring();
    page = mountRoutinePage(host, {
      call: wire.call,
      listen: wire.listen,
      toast,
      activity,
      lang: () => state.lang,
      game: wire.game,
      account: wire.account,
    });
    const dash = document.createElement('div');
    dash.dataset.ctSlot = 'dash';
    host.querySelector('[data-rt-extra]').append(dash);
    const gs = slot('game-window');
    if (gs) {
      page.mountSizeBlock(gs);
      gs.hidden = false;
    }
    content.start();
  },
  ready() {
    // The demonstration opens on its own section (the frame shows the stored one next).
    if (demo) store.setPlain('tab', 'routine');
  },
  relabel() {
    if (page) page.relabel();
  },
  paint() {
    // The frame's game state moves the size blocks.
    if (page) page.paintGame();
  },
  dialogOpened(id) {
    if (id === 'dlg-settings' && page) page.paintGame();
  },
  shown() {
    if (page) page.shown();
    if (demo) demo.started();
    content.poll(true);
  },
  hidden() {
    if (page) page.hidden();
  },
};

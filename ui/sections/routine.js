// The routine section: the routine page (ui/routine/page.js: the day
// checklist, the collect card, runs with their status and timeline, the
// battle lines, schedule, limits and log of the routine editor, the
// statistics), and below it the content tracker's dashboard
// (ui/content/content.js: keys with their resets, the key history and the
// boss damage).

import { slot, state, call, listen, toast, activity } from '../frame/frame.js';
import { mountRoutinePage } from '../routine/page.js';
import * as content from '../content/content.js';

let page = null;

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
    page = mountRoutinePage(host, {
      call,
      listen,
      toast,
      activity,
      lang: () => state.lang,
      game: () => state.game,
      account: accountOf,
    });
    const dash = document.createElement('div');
    dash.dataset.ctSlot = 'dash';
    host.querySelector('[data-rt-extra]').append(dash);
    content.start();
  },
  relabel() {
    if (page) page.relabel();
  },
  paint() {
    // The frame's game state moves the size block.
    if (page) page.paintGame();
  },
  shown() {
    if (page) page.shown();
    content.poll(true);
  },
  hidden() {
    if (page) page.hidden();
  },
};

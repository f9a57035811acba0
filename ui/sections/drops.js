// The drops section: the page «Добыча» (ui/drops/drops.js) in the section's
// element. The page polls drops_get at start, when it is shown and every
// 20 s while it is on screen.

import { slot } from '../frame/frame.js';
import * as drops from '../drops/drops.js';

export default {
  name: 'drops',
  texts: { ru: { 'nav.drops': 'Добыча' }, en: { 'nav.drops': 'Drops' } },
  mount() {
    const section = slot('drops');
    if (!section) return;
    const host = document.createElement('div');
    host.className = 'dr-page';
    host.dataset.drSlot = 'page';
    section.append(host);
    drops.start();
  },
  shown() {
    drops.poll();
  },
};

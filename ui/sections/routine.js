// The routine section. Its first card is the content tracker's dashboard
// (ui/content/content.js: keys with their resets, the key history and the
// boss damage); the routine's own parts come below it.

import { slot } from '../frame/frame.js';
import * as content from '../content/content.js';

export default {
  name: 'routine',
  texts: { ru: { 'nav.routine': 'Рутина' }, en: { 'nav.routine': 'Routine' } },
  mount() {
    const section = slot('routine');
    if (!section) return;
    const dash = document.createElement('div');
    dash.dataset.ctSlot = 'dash';
    section.append(dash);
    content.start();
  },
  shown() {
    content.poll(true);
  },
};

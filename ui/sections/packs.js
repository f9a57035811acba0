// The packs section: the pack calculator (ui/offers/calc-page.js). The
// purchase history lives in the account section's purchases tab.
//
// Opened without the program, "#demo=packs" shows the calculator ("&ex=" and
// an example's key).

import { store, call, localStore } from '../frame/frame.js';
import { getBridge } from '../bridge.js';
import { mountCalc, relabelCalc, calcShown, calcExample } from '../offers/calc-page.js';

let host = null;
let demo = false;

export default {
  name: 'packs',
  texts: {
    ru: { 'nav.packs': 'Наборы', 'pk.calc': 'Калькулятор' },
    en: { 'nav.packs': 'Packs', 'pk.calc': 'Calculator' },
  },
  mount() {
    host = document.querySelector('[data-page="packs"]');
    demo = !getBridge() && /(?:^#|&)demo=packs(?:&|$)/.test(location.hash);
    host.classList.add('page-packs');
    host.innerHTML = `<div id="pk-calc" class="pk-page"><div id="pk-root"></div></div>`;
    mountCalc({ panel: host.querySelector('#pk-root'), storage: localStore() || { getItem: () => null, setItem() {} }, call, hasBridge: () => !!getBridge() });
  },
  ready() {
    // The demonstration opens on its own section (the frame shows the stored one next).
    if (demo) store.setPlain('tab', 'packs');
  },
  relabel() {
    relabelCalc();
  },
  shown() {
    calcShown();
    if (demo) {
      const m = /[#&]ex=([a-z0-9-]+)/.exec(location.hash);
      if (m) calcExample(m[1]);
    }
  },
};

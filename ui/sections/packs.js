// The packs section: the purchase history of a game account (the purchases
// page, ui/offers/purchases.js) and the pack calculator
// (ui/offers/calc-page.js), one at a time behind two tabs. The section
// element carries the picked account (data-ak) and the open tab
// (data-acct, "purchases" or "calc"), and sends "qh:acct-pick" and
// "qh:acct-tab" to the purchases page when either changes.
//
// Opened without the program, "#demo=purchases" (or "#demo=account") shows
// the purchases page with invented data ("purchases-set" with its settings
// open) and "#demo=packs" the calculator ("&ex=" and an example's key).

import { state, store, text, call, listen, localStore } from '../frame/frame.js';
import { getBridge } from '../bridge.js';
import { mountPurchases, purchasesShown, paintPurchases } from '../offers/purchases.js';
import { mountCalc, relabelCalc, calcShown, calcExample } from '../offers/calc-page.js';
import { demoHistory } from '../offers/purchases-demo.js';

const TABS = ['purchases', 'calc'];

let host = null;
let demo = null; // 'purchases' or 'packs' when the page runs its demonstration

function demoMode() {
  if (getBridge()) return null;
  const m = /(?:^#|&)demo=([a-z-]+)/.exec(location.hash);
  if (!m) return null;
  if (m[1] === 'purchases' || m[1] === 'account' || m[1] === 'purchases-set') return 'purchases';
  if (m[1] === 'packs') return 'packs';
  return null;
}

// Commands of the purchases page: the program's, or in the demo invented ones.
function purchasesCall(cmd, args) {
  if (demo !== 'purchases') return call(cmd, args);
  const settings = demoSettings;
  if (cmd === 'offers_history') return Promise.resolve(demoHistory(Math.floor(Date.now() / 1000), settings));
  if (cmd === 'offers_settings_get') return Promise.resolve(settings);
  if (cmd === 'offers_settings_set') {
    Object.assign(demoSettings, args && args.patch);
    return Promise.resolve({ ...demoSettings });
  }
  return Promise.reject('demo');
}
const demoSettings = { consent: false, consent_t: null, currency: 'both', scale: 'both', mode: 'mid', auto_open: true, ingame: false, cards: true };

function demoAccounts() {
  const registry = { v: 1, cur: '0123456789abcdef', list: [{ ak: '0123456789abcdef', n: 1, name: 'Demo' }], migrated: true };
  return { read: () => registry };
}

function setTab(tab) {
  const next = TABS.includes(tab) ? tab : 'purchases';
  host.dataset.acct = next;
  for (const b of host.querySelectorAll('[data-pk-tab]')) b.setAttribute('aria-selected', String(b.dataset.pkTab === next));
  host.querySelector('#pk-purchases').hidden = next !== 'purchases';
  host.querySelector('#pk-calc').hidden = next !== 'calc';
  host.dispatchEvent(new CustomEvent('qh:acct-tab', { detail: next }));
  if (next === 'calc') calcShown();
}

// The account picker: shown when more than one account is known.
function paintPicker() {
  const select = host.querySelector('#pk-acct');
  const A = demo === 'purchases' ? demoAccounts() : window.QHAccounts;
  const list = A ? A.read().list : [];
  select.replaceChildren();
  for (const e of list) {
    const o = document.createElement('option');
    o.value = e.ak;
    o.textContent = typeof e.name === 'string' && e.name ? e.name : text('pk.acct', { n: Number.isFinite(e.n) ? e.n : 1 });
    select.append(o);
  }
  const cur = host.dataset.ak || (A ? A.read().cur : '') || '';
  select.value = cur;
  host.querySelector('.pk-acct-box').hidden = list.length < 2;
}

export default {
  name: 'packs',
  texts: {
    ru: { 'nav.packs': 'Паки', 'pk.purchases': 'Покупки', 'pk.calc': 'Калькулятор', 'pk.acct_label': 'Аккаунт', 'pk.acct': 'Аккаунт {n}' },
    en: { 'nav.packs': 'Packs', 'pk.purchases': 'Purchases', 'pk.calc': 'Calculator', 'pk.acct_label': 'Account', 'pk.acct': 'Account {n}' },
  },
  mount() {
    host = document.querySelector('[data-page="packs"]');
    demo = demoMode();
    host.classList.add('page-packs');
    host.innerHTML = `<div class="pk-tabs" role="tablist"><button type="button" role="tab" data-pk-tab="purchases" data-t="pk.purchases"></button><button type="button" role="tab" data-pk-tab="calc" data-t="pk.calc"></button>
<label class="pk-acct-box" hidden><span data-t="pk.acct_label"></span><select id="pk-acct"></select></label></div>
<div id="pk-purchases" class="ps-page"></div><div id="pk-calc" class="pk-page" hidden><div id="pk-root"></div></div>`;
    host.dataset.ak = '';
    host.dataset.acct = demo === 'packs' ? 'calc' : 'purchases';
    for (const b of host.querySelectorAll('[data-pk-tab]')) b.addEventListener('click', () => setTab(b.dataset.pkTab));
    host.querySelector('#pk-acct').addEventListener('change', (e) => {
      host.dataset.ak = e.target.value;
      host.dispatchEvent(new CustomEvent('qh:acct-pick', { detail: e.target.value }));
    });
    mountPurchases({
      host,
      panel: host.querySelector('#pk-purchases'),
      call: purchasesCall,
      listen,
      accounts: () => (demo === 'purchases' ? demoAccounts() : window.QHAccounts || null),
      lang: () => state.lang,
      now: () => Date.now(),
      tzMin: () => new Date().getTimezoneOffset(),
      visible: () => document.visibilityState === 'visible',
    });
    mountCalc({ panel: host.querySelector('#pk-root'), storage: localStore() || { getItem: () => null, setItem() {} }, call, hasBridge: () => !!getBridge() });
    window.addEventListener('storage', (e) => {
      if (e.key === 'qh:accounts' && host) paintPicker();
    });
  },
  ready() {
    // The demonstration opens on its own section (the frame shows the stored one next).
    if (demo) store.setPlain('tab', 'packs');
  },
  relabel() {
    relabelCalc();
    paintPurchases();
  },
  paint() {
    if (host) paintPicker();
  },
  shown() {
    setTab(host.dataset.acct);
    paintPicker();
    purchasesShown();
    if (demo === 'purchases' && /purchases-set/.test(location.hash)) host.querySelector('#ps-gear').click();
    if (demo === 'packs') {
      const m = /[#&]ex=([a-z0-9-]+)/.exec(location.hash);
      if (m) calcExample(m[1]);
    }
  },
};

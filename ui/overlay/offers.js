// The overlay's offers widget: the list of the shop's offers for the current
// account (offers_list), split into tabs like the game's shop menu, best
// first, each row with its value badge, contents, price, limit and timer;
// and the card badges drawn over the price buttons of the offer cards that
// offers_cards recognised on the shop screen. Read-only: nothing here taps
// the game or buys anything. Every text from the game or the recogniser is
// set as text, never as markup.

import { QHOffers as O } from '../offers-core.js';
import { $, ov, call, screenState, onScreenBeat, every, listen, hooks, sget, place, soon, nextFrame } from './frame.js';

const TX = {
  ru: {
    title: 'Предложения',
    open: 'Предложения',
    fold: 'Свернуть',
    close: 'Скрыть до следующего входа в магазин',
    gear: 'Настройки',
    more: 'Ещё {n}',
    less: 'Свернуть список',
    none: 'Сейчас нет предложений за деньги.',
    nodata: 'Список появится, когда помощник прочитает игру (магазин открывать не нужно).',
    note: 'Ценность — по калькулятору сайта в режиме «{mode}»{base}. Помощник ничего не покупает и не нажимает.',
    note_base: ' · база {g} рубинов за $',
    partial_n: 'частично: {n}',
    value: 'ценность {v}',
    err: 'часть данных не прочиталась',
    tabs: 'Разделы магазина',
    tab_sub: '{n} · до {x}',
    tab_tip: '{name}: {n} шт., лучшее — {best}',
    tab_game: 'открыт в игре',
    card_tip: '{title} — {badge}. Нажмите, чтобы открыть в списке',
  },
  en: {
    title: 'Offers',
    open: 'Offers',
    fold: 'Collapse',
    close: 'Hide until the next shop visit',
    gear: 'Settings',
    more: '{n} more',
    less: 'Show fewer',
    none: 'No real-money offers right now.',
    nodata: 'The list appears once the zeveru has read the game (no need to open the shop).',
    note: "Values by the site's calculator in the mode «{mode}»{base}. The zeveru never buys or taps anything.",
    note_base: ' · base {g} gems per $',
    partial_n: 'partly: {n}',
    value: 'value {v}',
    err: 'some data could not be read',
    tabs: 'Shop sections',
    tab_sub: '{n} · up to {x}',
    tab_tip: '{name}: {n}, best {best}',
    tab_game: 'open in the game',
    card_tip: '{title} — {badge}. Click to open it in the list',
  },
};

const DEFAULTS = { currency: 'both', scale: 'both', mode: 'mid', auto_open: true, ingame: false, consent: false, cards: true };
const LIST_MS = 30000;
const SHOP_FRESH_MS = 6000;
const BADGE_MS = 4000;
const ROWS = 8;
const STEPS = 8;

const own = (o, k) => o !== null && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k);
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const arr = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object' && !Array.isArray(x)) : []);

const st = {
  data: null,
  settings: { ...DEFAULTS },
  screen: { screen: 'other', t: 0 },
  taken: null, // the screen_state answer `screen` was taken from
  manual: false,
  dismissed: false,
  fold: false,
  gear: false,
  all: false,
  open: null,
  loading: false,
  tab: null,
  picked: false,
  section: null,
  cards: { at: 0, list: [] },
  cardsBusy: false,
  seen: new Map(),
  seenCat: new Map(),
  shown: false,
  edit: false,
  lang: null,
};

function tx(key, vars) {
  const v = own(TX[ov.lang], key) ? TX[ov.lang][key] : TX.ru[key] ?? key;
  return String(v).replace(/\{([a-z_]+)\}/gi, (m, name) => (vars && vars[name] !== undefined ? String(vars[name]) : m));
}

function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined && text !== null) node.textContent = text;
  return node;
}

// ---- rules -------------------------------------------------------------------------

function widgetOn() {
  const w = sget('widgets', null);
  return !(w && typeof w === 'object' && w.offers === false);
}
const onShop = () => st.screen.screen === 'shop' && Date.now() - st.screen.t < SHOP_FRESH_MS;
const listWanted = () => widgetOn() && (ov.edit || st.manual || (onShop() && st.settings.auto_open !== false && !st.dismissed));
const badgesWanted = () => widgetOn() && st.settings.cards !== false && ov.overlayVisible && !ov.edit && onShop();
const entries = () => (st.data && st.data.ok === true ? arr(st.data.entries) : []);
const keyOf = (e) => (typeof e.key === 'string' ? e.key : '');
const sectionOf = (e) => st.seenCat.get(keyOf(e)) || O.cat(e);
const titleOf = (e) => (typeof e.title === 'string' && e.title ? e.title : st.seen.get(keyOf(e)) || O.title(e));

function bandClass(band) {
  if (band === 'excellent' || band === 'very_good') return 'good';
  if (band === 'reasonable' || band === 'mediocre') return 'fair';
  if (band === 'poor') return 'skip';
  return 'unknown';
}

// The main badge, the second scale and the partial mark of an entry or card.
function scales(e) {
  const calc = O.badge(e, st.data && st.data.mode);
  const base = O.baseText(e, st.data && st.data.base);
  let main = calc;
  let second = null;
  if (st.settings.scale === 'base' && base) {
    main = { cls: bandClass(base.band), text: base.text, tip: base.tip };
    second = calc.cls === 'unknown' || calc.cls === 'free' ? null : calc;
  } else if (st.settings.scale !== 'calc' && base) second = { cls: '', text: base.text, tip: base.tip };
  return { main, second, partial: e.partial === true && e.known === true && isNum(e.ratio), calc };
}

function badgeNodes(e) {
  const s = scales(e);
  const nodes = [];
  const main = el('span', `qo-badge ${s.main.cls}`, s.main.text);
  if (s.main.tip) main.title = s.main.tip;
  nodes.push(main);
  if (s.second) {
    const second = el('small', 'of-second', s.second.text);
    if (s.second.tip) second.title = s.second.tip;
    nodes.push(second);
  }
  if (s.partial) {
    const mark = el('small', 'qo-partial', O.t('partial'));
    mark.title = O.partialTip(e);
    nodes.push(mark);
  }
  return nodes;
}

// A title read on a card, made readable: fewer than 4 letters gives nothing;
// shouted titles are written as a sentence.
export function readableTitle(text) {
  if (typeof text !== 'string') return null;
  const s = text.replace(/\s+/g, ' ').trim();
  const letters = s.match(/\p{L}/gu) || [];
  if (letters.length < 4) return null;
  const caps = letters.filter((c) => c !== c.toLowerCase() && c === c.toUpperCase()).length;
  if (caps / letters.length > 0.6) return s.charAt(0) + s.slice(1).toLowerCase();
  return s;
}

// ---- tabs ------------------------------------------------------------------------------

function groups() {
  const by = new Map();
  for (const e of entries()) {
    const c = sectionOf(e);
    if (!by.has(c)) by.set(c, []);
    by.get(c).push(e);
  }
  return O.CATS.filter((c) => by.has(c)).map((c) => ({ cat: c, list: by.get(c) }));
}

function chooseTab(gs) {
  if (st.tab && gs.some((g) => g.cat === st.tab)) return st.tab;
  st.picked = false;
  if (st.section && gs.some((g) => g.cat === st.section)) return st.section;
  const first = entries()[0];
  return first ? sectionOf(first) : null;
}

function bestValue(list) {
  const best = list.find((e) => e.free !== true);
  if (!best) return null;
  if (st.settings.scale === 'base' && isNum(best.x_base)) return { e: best, x: '×' + O.dec(best.x_base).replace(/0$/, '') };
  if (isNum(best.ratio)) return { e: best, x: '×' + O.dec(best.ratio) };
  return { e: best, x: null };
}

function paintTabs(gs) {
  let strip = $('offers').querySelector('.of-tabs');
  if (!strip) {
    strip = el('div', 'of-tabs');
    strip.setAttribute('role', 'tablist');
    $('of-list').before(strip);
  }
  strip.setAttribute('aria-label', tx('tabs'));
  strip.hidden = gs.length < 2;
  strip.replaceChildren();
  for (const g of gs) {
    const b = el('button', 'of-tab');
    b.type = 'button';
    b.setAttribute('role', 'tab');
    b.dataset.cat = g.cat;
    b.setAttribute('aria-selected', String(g.cat === st.tab));
    const best = bestValue(g.list);
    b.dataset.edge = best ? scales(best.e).main.cls : 'unknown';
    b.append(el('b', null, O.catName(g.cat)), el('small', null, best && best.x ? tx('tab_sub', { n: g.list.length, x: best.x }) : String(g.list.length)));
    let tip = tx('tab_tip', { name: O.catName(g.cat, true), n: g.list.length, best: best ? scales(best.e).main.text : '—' });
    if (g.cat === st.section) {
      b.classList.add('in-game');
      tip += ' · ' + tx('tab_game');
    }
    b.title = tip;
    b.addEventListener('click', () => {
      if (st.tab === g.cat) return;
      st.tab = g.cat;
      st.picked = true;
      st.all = false;
      st.open = null;
      paintList();
    });
    strip.append(b);
  }
}

// ---- the list ------------------------------------------------------------------------------

function priceText(e) {
  const m = O.money(e.price, st.settings.currency);
  if (m) return m;
  const c = O.cost(e.cost);
  if (c) return c;
  return e.free === true ? O.t('free') : '';
}

function contentsText(e) {
  const steps = arr(e.steps);
  const lines = arr(e.lines);
  let s = steps.length ? O.t('steps_n', { n: steps.length }) + ' · ' + O.summary(lines, 2) : O.summary(lines, 3);
  if (!lines.length) s = steps.length ? O.t('steps_n', { n: steps.length }) : '';
  return s || '—';
}

function details(e) {
  const box = el('div', 'of-more');
  const rate = st.data && st.data.usd_rub;
  const cur = st.settings.currency;
  const steps = arr(e.steps);
  if (steps.length) {
    const priced = steps.some((s) => s.price !== undefined && s.price !== null);
    if (!priced) box.append(el('p', 'of-cap', O.t('steps_cap')));
    const list = el('ol', 'of-steps');
    for (const s of steps.slice(0, STEPS)) {
      let value;
      if (s.price !== undefined && s.price !== null) value = O.t('step_buy', { p: O.money(s.price, cur) }) + (isNum(s.ratio) ? ' · ×' + O.dec(s.ratio) : '');
      else if (isNum(s.value_usd)) value = O.moneyUsd(s.value_usd, rate, cur);
      else value = O.t('step_incl');
      const li = el('li');
      li.append(el('b', null, O.stepLabel(s)), el('span', null, O.summary(arr(s.lines), 3) || '—'), el('small', null, value));
      list.append(li);
    }
    box.append(list);
    if (steps.length > STEPS) box.append(el('p', 'of-cap', O.t('steps_more', { n: steps.length - STEPS })));
    if (priced && isNum(e.paid_usd)) box.append(el('p', 'of-cap', O.t('steps_paid', { p: O.moneyUsd(e.paid_usd, rate, cur) })));
  } else {
    const list = el('ul', 'of-lines');
    for (const l of arr(e.lines)) {
      const li = el('li');
      li.append(el('span', null, O.line(l)), el('small', null, isNum(l.usd) ? O.moneyUsd(l.usd, rate, cur) : '—'));
      list.append(li);
    }
    box.append(list);
  }
  if (isNum(e.value_usd)) box.append(el('p', 'of-cap', tx('value', { v: O.moneyUsd(e.value_usd, rate, cur) })));
  if (e.partial === true && e.known === true) box.append(el('p', 'of-cap', O.partialTip(e)));
  const unpriced = (e.price === undefined || e.price === null) && e.free !== true && !isNum(e.ratio);
  if (unpriced && O.NOSTEPS.includes(e.type)) box.append(el('p', 'of-cap', O.t('no_steps')));
  return box;
}

function row(e) {
  const s = scales(e);
  const r = el('div', `of-row ${s.calc.cls}`);
  r.dataset.key = keyOf(e);
  r.setAttribute('role', 'button');
  r.tabIndex = 0;
  const badge = el('div', 'of-badge-col');
  badge.append(...badgeNodes(e));
  const what = el('div', 'of-what');
  what.append(el('b', null, titleOf(e)), el('small', null, contentsText(e)));
  const price = el('div', 'of-price');
  price.append(el('b', null, priceText(e)), el('small', null, [O.timer(e.ends_t, Date.now() / 1000), O.limit(e)].filter(Boolean).join(' · ')));
  r.append(badge, what, price);
  if (st.open === keyOf(e)) {
    r.classList.add('open');
    r.append(details(e));
  }
  r.addEventListener('click', (ev) => {
    if (ev.target.closest('.of-more')) return;
    st.open = st.open === keyOf(e) ? null : keyOf(e);
    paintList();
  });
  return r;
}

function paintList() {
  O.setLang(ov.lang);
  const box = $('offers');
  box.dataset.fold = String(st.fold);
  $('of-title').textContent = tx('title');
  $('of-gear').title = tx('gear');
  $('of-gear').setAttribute('aria-pressed', String(st.gear));
  $('of-fold').title = tx('fold');
  $('of-close').title = tx('close');
  const set = $('of-set');
  set.hidden = !st.gear;
  if (st.gear) O.settingsForm(set, st.settings, saveSettings, st.data && st.data.usd_rub);
  const list = $('of-list');
  list.replaceChildren();
  const note = $('of-note');
  if (!st.data || st.data.ok !== true) {
    const strip = box.querySelector('.of-tabs');
    if (strip) strip.hidden = true;
    $('of-sub').textContent = '';
    note.textContent = tx('nodata');
    return;
  }
  const gs = groups();
  st.tab = chooseTab(gs);
  paintTabs(gs);
  const group = gs.find((g) => g.cat === st.tab);
  const rows = group ? group.list : [];
  let sub = String(entries().length);
  if (st.fold && rows[0]) sub += ' · ' + titleOf(rows[0]) + ' · ' + scales(rows[0]).calc.text;
  $('of-sub').textContent = sub;
  if (rows.length === 0) list.append(el('p', 'of-none', tx('none')));
  const openAt = rows.findIndex((e) => keyOf(e) === st.open);
  const showAll = st.all || openAt >= ROWS;
  for (const e of showAll ? rows : rows.slice(0, ROWS)) list.append(row(e));
  if (rows.length > ROWS) {
    const b = el('button', 'of-rows', showAll ? tx('less') : tx('more', { n: rows.length - ROWS }));
    b.type = 'button';
    b.addEventListener('click', () => {
      if (showAll) {
        st.all = false;
        if (openAt >= ROWS) st.open = null;
      } else st.all = true;
      paintList();
    });
    list.append(b);
  }
  const modes = O.t('modes');
  const mode = own(modes, st.data.mode) ? modes[st.data.mode] : modes.mid;
  const base = st.data.base && st.data.base.from_catalog === true && isNum(st.data.base.gems_per_usd) ? tx('note_base', { g: Math.round(st.data.base.gems_per_usd) }) : '';
  const parts = [tx('note', { mode, base })];
  const partial = st.data.counts && isNum(st.data.counts.partial) ? st.data.counts.partial : 0;
  if (partial > 0) parts.push(tx('partial_n', { n: partial }));
  const errors = st.data.errors && typeof st.data.errors === 'object' ? st.data.errors : {};
  if (errors.catalog === true || errors.offers === true) parts.push(tx('err'));
  note.textContent = parts.join(' · ');
}

// ---- visibility and placement ----------------------------------------------------------

function updateVisibility() {
  const box = $('offers');
  const want = listWanted();
  if (want && !st.shown) {
    if (!st.manual && !ov.edit && st.settings.cards !== false) st.fold = true;
    box.hidden = false;
    st.shown = true;
    paintList();
    loadList(false);
    nextFrame(() => place(box));
  } else if (!want && st.shown) {
    box.hidden = true;
    st.shown = false;
  }
  $('offers-open').hidden = !widgetOn();
}

function loadList(force) {
  if (st.loading || !ov.overlayVisible) return;
  st.loading = true;
  call('offers_list', { force })
    .then((a) => {
      if (a && typeof a === 'object') {
        st.data = a;
        if (a.settings && typeof a.settings === 'object') st.settings = { ...DEFAULTS, ...a.settings };
      }
      if (st.shown) paintList();
      updateVisibility();
      paintBadges();
    })
    .catch(() => {})
    .finally(() => {
      st.loading = false;
    });
}

// ---- card badges ---------------------------------------------------------------------------

function cardPoll() {
  if (!badgesWanted() || st.cardsBusy) return paintBadges();
  st.cardsBusy = true;
  call('offers_cards', {})
    .then((a) => {
      if (!a || a.ok !== true) {
        paintBadges();
        return;
      }
      const list = arr(a.cards).filter((c) => c.btn && typeof c.btn === 'object');
      const sec = O.CATS.includes(a.section) ? a.section : null;
      let changed = false;
      for (const c of list) {
        const key = keyOf(c);
        if (!(typeof c.title === 'string' && c.title)) {
          const title = readableTitle(c.seen_title);
          if (title && st.seen.get(key) !== title) {
            st.seen.set(key, title);
            changed = true;
          }
        }
        if (sec) {
          if (st.seenCat.get(key) !== sec) {
            st.seenCat.set(key, sec);
            changed = true;
          }
          c.section = sec;
        }
      }
      st.cards = { at: Date.now(), list };
      if (sec && sec !== st.section) {
        st.section = sec;
        st.tab = sec;
        st.picked = false;
        st.all = false;
        changed = true;
      }
      if (changed && st.shown) paintList();
      paintBadges();
    })
    .catch(() => paintBadges())
    .finally(() => {
      st.cardsBusy = false;
    });
}

function layer() {
  let l = document.querySelector('.of-cards');
  if (!l) {
    l = el('div', 'of-cards');
    document.body.append(l);
  }
  return l;
}

function paintBadges() {
  const l = layer();
  const fresh = badgesWanted() && Date.now() - st.cards.at < BADGE_MS;
  const list = fresh ? st.cards.list : [];
  const buttons = [...l.children];
  for (let i = 0; i < list.length; i++) {
    const c = list[i];
    let b = buttons[i];
    if (!b) {
      b = el('button', 'hit of-card');
      b.type = 'button';
      b.addEventListener('click', () => openFromCard(b._card));
      l.append(b);
    }
    b._card = c;
    const s = scales(c);
    const cls = `hit of-card ${s.calc.cls}`;
    if (b.className !== cls) b.className = cls;
    const sig = JSON.stringify([s.main.text, s.second && s.second.text, s.partial, ov.lang]);
    if (b.dataset.sig !== sig) {
      b.dataset.sig = sig;
      b.replaceChildren(...badgeNodes(c));
    }
    const tip = tx('card_tip', { title: titleOf(c), badge: s.main.text });
    if (b.title !== tip) b.title = tip;
    const left = Math.round((Number(c.btn.x) + Number(c.btn.w) / 2) * window.innerWidth);
    const top = Math.round((Number(c.btn.y) - 1.6 * Number(c.btn.h)) * window.innerHeight);
    if (b.style.left !== left + 'px') b.style.left = left + 'px';
    if (b.style.top !== top + 'px') b.style.top = top + 'px';
    b.dataset.key = keyOf(c);
  }
  for (const b of buttons.slice(list.length)) b.remove();
  soon();
}

function openFromCard(card) {
  if (!card) return;
  const key = keyOf(card).split('#')[0];
  st.manual = true;
  st.dismissed = false;
  st.gear = false;
  if (card.section) {
    st.tab = card.section;
    st.picked = true;
  }
  st.open = key;
  st.fold = false;
  updateVisibility();
  paintList();
  const r = [...$('of-list').querySelectorAll('.of-row')].find((x) => x.dataset.key === key);
  if (r) r.scrollIntoView({ block: 'nearest' });
}

// ---- polls, controls and settings ------------------------------------------------------------

function screenPoll() {
  if (!ov.overlayVisible || !widgetOn() || (st.settings.auto_open === false && st.settings.cards === false)) {
    updateVisibility();
    paintBadges();
    return;
  }
  screenState()
    .then((s) => {
      const before = st.screen.screen;
      // The answer taken last time, again (the watcher stored nothing since), holds nothing new.
      if (s && typeof s === 'object' && s !== st.taken) {
        st.taken = s;
        st.screen = { screen: String(s.screen), t: Number(s.t) || 0 };
      }
      const now = st.screen.screen;
      if (before === 'shop' && now !== 'shop') {
        st.dismissed = false;
        st.section = null;
        st.picked = false;
        st.tab = null;
      } else if (before !== 'shop' && now === 'shop') loadList(true);
      updateVisibility();
      cardPoll();
    })
    .catch(() => {
      updateVisibility();
      paintBadges();
    });
}

function saveSettings(patch) {
  st.settings = { ...st.settings, ...patch };
  paintList();
  paintBadges();
  call('offers_settings_set', { patch })
    .then((s) => {
      if (s && typeof s === 'object') st.settings = { ...DEFAULTS, ...s };
      loadList(true);
    })
    .catch(() => {});
}

function repaintAll() {
  if (st.shown) paintList();
  layer().replaceChildren();
  paintBadges();
  $('offers-open').textContent = tx('open');
}


// ---- demo --------------------------------------------------------------------------------------

// Invented offers for the page opened without the program: "#demo=offers"
// (and offers-set, offers-fold, offers-chain, offers-energy, offers-cards).
function demoList() {
  const rub = (usd) => ({ usd, rub: Math.round(usd * 82.1386) });
  const e = (key, over) => ({ key, src: 'shop', cat: 'packs', available: true, known: true, partial: false, ...over });
  return {
    ok: true,
    ak: null,
    read_at: Math.floor(Date.now() / 1000),
    mode: 'mid',
    base: { gems_per_usd: 74.6, from_catalog: true, gem_usd: 0.0134 },
    usd_rub: 82.1386,
    entries: [
      e('p:501', { src: 'personal', cat: 'limited', type: 'trigger', price: rub(4.99), ratio: 3.12, verdict: 'good', x_base: 2.3, band: 'very_good', limit: 1, ends_t: Math.floor(Date.now() / 1000) + 3 * 3600 + 40 * 60, lines: [{ k: 'i:1004', n: 5, usd: 11.25 }, { k: 'r:4', n: 300, usd: 4.01 }], value_usd: 15.26 }),
      e('p:502', { title: 'Элитный набор осколков', price: rub(69.99), ratio: 1.43, verdict: 'good', x_base: 1.1, band: 'reasonable', lines: [{ k: 'i:1002', n: 10, usd: 10.25 }, { k: 'i:1003', n: 3, usd: 33 }, { k: 'i:1004', n: 5, usd: 11.25 }], value_usd: 54.5, limit: 1, limit_once: true }),
      e('p:503', { title: 'Цепочка наград', type: 'combo_offer', cat: 'daily', steps_priced: true, price: null, paid_usd: 12.97, lines: [], steps: [
        { i: 1, price: null, value_usd: 1.2, lines: [{ k: 'r:1', n: 300, usd: 1.25 }] },
        { i: 2, price: rub(4.99), ratio: 1.1, lines: [{ k: 'i:1002', n: 5, usd: 5.13 }] },
        { i: 3, price: rub(7.98), ratio: 0.9, meta: { day: 3 }, lines: [{ k: 'i:5003', n: 2, usd: 8.5 }] },
      ] }),
      e('p:504', { title: 'Энергия', cat: 'daily', price: rub(1.99), ratio: 0.86, verdict: 'fair', lines: [{ k: 'i:1', n: 3, usd: 1.62 }], value_usd: 1.62 }),
      e('p:505', { title: 'Рубины', cat: 'gems', price: rub(9.99), ratio: 0.78, verdict: 'skip', x_base: 1, band: 'mediocre', lines: [{ k: 'r:4', n: 750, usd: 10.03 }], value_usd: 10.03 }),
      e('p:506', { title: 'Подарок дня', cat: 'daily', free: true, price: null, lines: [{ k: 'r:2', n: 150000, usd: 0.15 }] }),
    ],
    counts: { all: 9, available: 7, partial: 0 },
    settings: { ...DEFAULTS },
    errors: { catalog: false, offers: false },
  };
}

function startDemo() {
  const mode = typeof ov.demo === 'string' && ov.demo.startsWith('offers') ? ov.demo : null;
  if (!mode) return;
  const sample = demoList();
  const cards = {
    ok: true,
    w: 1600,
    h: 900,
    section: 'packs',
    cards: [
      { x: 0.3, y: 0.25, w: 0.2, h: 0.5, btn: { x: 0.36, y: 0.68, w: 0.08, h: 0.04 }, score: 6, seen_title: 'ЭЛИТНЫЙ НАБОР ОСКОЛКОВ', ...sample.entries[1] },
      { x: 0.55, y: 0.25, w: 0.2, h: 0.5, btn: { x: 0.61, y: 0.68, w: 0.08, h: 0.04 }, score: 4, seen_title: null, ...sample.entries[0] },
    ],
  };
  const before = ov.demoAnswer;
  ov.demoAnswer = (cmd, args) => {
    if (cmd === 'offers_list') return sample;
    if (cmd === 'offers_settings_get') return { ...sample.settings };
    if (cmd === 'offers_settings_set') return Object.assign(sample.settings, args && args.patch);
    if (cmd === 'screen_state') return { screen: mode === 'offers-cards' ? 'shop' : 'other', t: Date.now(), shard: null, results: false };
    if (cmd === 'offers_cards') return cards;
    return before ? before(cmd, args) : null;
  };
  if (mode === 'offers-cards') {
    // An imitation of the shop: two cards under their badges.
    const shop = el('div', 'of-demo-shop');
    for (const c of cards.cards) {
      const card = el('div', 'of-demo-card', c.title);
      Object.assign(card.style, { left: c.x * 100 + '%', top: c.y * 100 + '%', width: c.w * 100 + '%', height: c.h * 100 + '%' });
      card.append(el('span', 'of-demo-btn', O.money(c.price, 'rub')));
      shop.append(card);
    }
    $('backdrop').after(shop);
    return;
  }
  st.manual = true;
  st.gear = mode === 'offers-set';
  st.fold = mode === 'offers-fold';
  if (mode === 'offers-chain') st.open = 'p:503';
  if (mode === 'offers-energy') st.open = 'p:504';
  if (st.open) st.tab = 'daily';
  st.data = sample;
}

export function startOffers() {
  startDemo();
  $('offers-open').textContent = tx('open');
  $('of-fold').addEventListener('click', () => {
    st.fold = !st.fold;
    paintList();
  });
  $('of-close').addEventListener('click', () => {
    if (st.manual) st.manual = false;
    else st.dismissed = true;
    updateVisibility();
  });
  $('of-gear').addEventListener('click', () => {
    st.gear = !st.gear;
    if (st.gear) st.fold = false;
    paintList();
  });
  $('offers-open').addEventListener('click', () => {
    st.manual = $('offers').hidden ? true : !st.manual;
    st.dismissed = false;
    updateVisibility();
    if (st.shown) {
      st.fold = false;
      paintList();
      loadList(true);
    }
  });
  listen('offers-settings', (s) => {
    if (s && typeof s === 'object') st.settings = { ...DEFAULTS, ...s };
    if (st.shown) paintList();
    paintBadges();
    loadList(true);
  });
  hooks.hidden.push(paintBadges);
  hooks.visible.push(screenPoll);
  hooks.lang.push(repaintAll);
  hooks.paint.push(() => {
    if (st.edit !== ov.edit) {
      st.edit = ov.edit;
      updateVisibility();
      paintBadges();
    }
  });
  window.addEventListener('storage', (e) => {
    if (e.key === 'qh:widgets') {
      updateVisibility();
      paintBadges();
    }
  });
  call('offers_settings_get', {})
    .then((s) => {
      if (s && typeof s === 'object') st.settings = { ...DEFAULTS, ...s };
    })
    .catch(() => {});
  onScreenBeat(screenPoll);
  every(LIST_MS, () => {
    if (!st.shown) return;
    loadList(false);
    if (st.data && st.data.ok === true) paintList();
  });
  updateVisibility();
}

// The overlay's spending-limit window: a small card over the game that shows
// while the game's shop is on screen and the limit is near or used up (or
// always, when the player asked for that), with a close button that hides it
// until the period ends. It talks only to spend_limit_get, spend_limit_hide
// and screen_state, listens to "spend-limit" and follows the overlay being
// shown.
// Players who do not use the limit cause no screen recognition work.
//
// Without the program, "#demo=limit-near" and "#demo=limit-over" show it
// over the demo's picture of the game.

import * as L from '../limit/limit-core.js';
import { $, ov, call, screenState, onScreenBeat, every, listen, hooks, place, nextFrame, setText, setAttr, setData } from './frame.js';

export const TX = {
  ru: {
    title: 'Лимит трат',
    close: 'Скрыть до сброса лимита',
    per: { day: 'за день', week: 'за неделю', month: 'за месяц' },
    near: 'Почти лимит',
    over: 'Лимит исчерпан',
    ok: 'В пределах лимита',
    left: 'осталось {v}',
    over_by: 'сверх лимита {v}',
    of: '{a} из {b}',
    reset: 'сброс через {t}',
  },
  en: {
    title: 'Spending limit',
    close: 'Hide until the limit resets',
    per: { day: 'per day', week: 'per week', month: 'per month' },
    near: 'Near the limit',
    over: 'Limit reached',
    ok: 'Within the limit',
    left: '{v} left',
    over_by: '{v} over the limit',
    of: '{a} of {b}',
    reset: 'resets in {t}',
  },
};

const LOAD_MS = 20000;
const REPAINT_MS = 30000;

const st = {
  state: null,
  screen: { screen: 'other', t: 0 },
  taken: null, // the screen_state answer `screen` was taken from
  edit: false,
  visible: true,
  localHide: null, // the state word when closed here, until the next "spend-limit"
  loading: false,
  shop: false, // the shop was on screen at the last poll
  shown: false,
  order: L.answerOrder(),
};

const lang = () => (document.documentElement.lang === 'en' ? 'en' : 'ru');
function tx(key, vars) {
  const v = L.own(TX[lang()], key) ? TX[lang()][key] : TX.ru[key];
  if (typeof v !== 'string') return v;
  return v.replace(/\{([a-z]+)\}/g, (all, name) => (vars && vars[name] !== undefined ? String(vars[name]) : all));
}

const onShop = () => L.onShop(st.screen, Date.now());
// In edit mode: the real state when the limit is on, else a sample to place.
const shownState = () => (ov.edit && !(st.state && st.state.on === true) ? L.sampleState(Math.floor(Date.now() / 1000)) : st.state);

// ---- painting -------------------------------------------------------------------

function paintWindow() {
  const s = shownState();
  const box = $('limit');
  if (!s) return;
  const word = s.state === 'over' ? 'over' : s.state === 'near' ? 'near' : 'ok';
  const l = lang();
  const cur = s.currency === 'rub' ? 'rub' : 'usd';
  const m = (v) => L.money(v, cur, l);
  setData(box, 'state', word);
  setText($('lw-title'), tx('title'));
  setText($('lw-period'), tx('per')[s.period] || tx('per').month);
  const close = $('lw-close');
  setAttr(close, 'title', tx('close'));
  setAttr(close, 'aria-label', tx('close'));
  setText($('lw-word'), tx(word));
  let main;
  if (word === 'over') main = L.isNum(s.over_by) && s.over_by > 0 ? tx('over_by', { v: m(s.over_by) }) : tx('over');
  else main = tx('left', { v: m(s.left) });
  setText($('lw-main'), main);
  const pct = L.isNum(s.pct) ? Math.max(0, Math.min(100, s.pct)) : 0;
  if ($('lw-fill').style.width !== `${pct}%`) $('lw-fill').style.width = `${pct}%`;
  const resetIn = (L.isNum(s.reset_at) ? s.reset_at : 0) - Date.now() / 1000;
  setText($('lw-sub'), `${tx('of', { a: m(s.spent), b: m(s.amount) })} · ${tx('reset', { t: L.span(resetIn, l) })}`);
}

function update() {
  const box = $('limit');
  const want = L.windowShows({ state: st.state, edit: ov.edit, shop: onShop(), localHide: st.localHide });
  if (want) paintWindow();
  if (want && !st.shown) {
    box.hidden = false;
    st.shown = true;
    // Placed at the next frame, once it has its size; not while dragged.
    nextFrame(() => {
      if (!ov.dragging && !box.hidden) place(box);
    });
  } else if (!want && st.shown) {
    box.hidden = true;
    st.shown = false;
  }
}

// ---- loading and polls --------------------------------------------------------------

function load(fresh) {
  if (st.loading) return;
  st.loading = true;
  const n = st.order.made();
  call('spend_limit_get', { tzMin: new Date().getTimezoneOffset(), fresh: !!fresh })
    .then((a) => {
      if (L.isState(a) && st.order.fresh(n)) st.state = a;
    })
    .catch(() => {})
    .finally(() => {
      st.loading = false;
      update();
    });
}

function screenPoll() {
  if (!st.visible || !(st.state && st.state.on === true)) {
    update();
    return;
  }
  screenState()
    .then((s) => {
      // The answer taken last time, again (the watcher stored nothing since), holds nothing new.
      if (s && typeof s === 'object' && s !== st.taken) {
        st.taken = s;
        st.screen = { screen: String(s.screen), t: Number(s.t) || 0 };
      }
      const shop = onShop();
      if (shop && !st.shop) load(true);
      st.shop = shop;
      update();
    })
    .catch(() => update());
}

function closeWindow() {
  if (ov.edit) return;
  st.localHide = st.state && typeof st.state.state === 'string' ? st.state.state : 'ok';
  update();
  const n = st.order.made();
  call('spend_limit_hide', {})
    .then((a) => {
      if (L.isState(a) && st.order.fresh(n)) st.state = a;
      update();
    })
    .catch(() => {});
}

// ---- the demonstration ------------------------------------------------------------

function startDemo() {
  const mode = typeof ov.demo === 'string' && /^limit-(near|over)$/.test(ov.demo) ? ov.demo.slice(6) : null;
  if (!mode) return;
  const now = Math.floor(Date.now() / 1000);
  const sample = L.sampleState(now);
  if (mode === 'over') Object.assign(sample, { spent: 112.47, left: 0, over_by: 12.47, pct: 112, state: 'over' });
  const before = ov.demoAnswer;
  ov.demoAnswer = (cmd, args) => {
    if (cmd === 'spend_limit_get') return sample;
    if (cmd === 'spend_limit_hide') return { ...sample, hidden_until: sample.reset_at };
    if (cmd === 'screen_state') return { screen: 'shop', t: Date.now(), shard: null, results: false };
    return before ? before(cmd, args) : null;
  };
}

export function startLimit() {
  st.visible = ov.overlayVisible;
  startDemo();
  $('lw-close').addEventListener('click', closeWindow);
  listen('spend-limit', (s) => {
    if (!L.isState(s)) return;
    st.order.announced();
    st.state = s;
    st.localHide = null;
    update();
  });
  hooks.visible.push(() => {
    const was = st.visible;
    st.visible = true;
    if (!was) {
      load(false);
      screenPoll();
    }
  });
  hooks.hidden.push(() => {
    st.visible = false;
  });
  hooks.lang.push(() => {
    if (st.shown) paintWindow();
  });
  hooks.paint.push(() => {
    if (st.edit !== ov.edit) {
      st.edit = ov.edit;
      update();
    }
  });
  onScreenBeat(screenPoll);
  every(LOAD_MS, () => load(onShop() && st.shown));
  every(
    REPAINT_MS,
    () => {
      if (st.shown) paintWindow();
    },
    { shown: true },
  );
  load(false);
}

// The account page's spending-limit tab: the settings form (switch, amount,
// currency, period, warning share, "always" switch), the current state with
// spent, left and the time until the reset, and a mark on the tab when the
// limit is near or used up. It talks only to spend_limit_get and
// spend_limit_set and listens to "spend-limit".
//
// It fills one panel element; the host element (the account section) says
// which tab is open (data-acct) and announces tab changes ("qh:acct-tab").
// The form is built once, so typing is never interrupted by a repaint.
//
// Opened without the program, "#demo=account-limit" (and "-over", "-off")
// shows invented purchases, computed by the same rules, changes kept here.

import * as L from './limit-core.js';
import { every, cancel } from '../beat.js';

export const TX = {
  ru: {
    lead: 'Задайте, сколько готовы тратить на покупки за деньги. Когда лимит близко, помощник покажет в магазине игры маленькое окно с остатком; когда он исчерпан, окно станет красным. Помощник ничего не блокирует и не покупает: решает игрок.',
    set: 'Настройка',
    on: 'Лимит включён',
    amount: 'Сумма',
    currency: 'Валюта',
    period: 'Период',
    near: 'Предупреждать с',
    near_sub: 'от какой доли суммы показывать окно',
    always: 'Показывать окно всегда',
    always_sub: 'в магазине, даже пока до лимита далеко',
    cur: { rub: '₽ рубли', usd: '$ доллары' },
    per: { day: 'День', week: 'Неделя', month: 'Месяц' },
    per_in: { day: 'за день', week: 'за неделю', month: 'за месяц' },
    st: 'Сейчас',
    st_ok: 'В пределах лимита',
    st_near: 'Близко к лимиту',
    st_over: 'Лимит исчерпан',
    st_off: 'Лимит выключен',
    off_text: 'Включите лимит слева: помощник начнёт считать траты за выбранный период и покажет остаток в магазине игры.',
    spent: 'Потрачено',
    left: 'Осталось',
    over_by: 'Сверх лимита',
    reset: 'До сброса',
    reset_at: 'сброс {d}',
    of: '{a} из {b} ({p} %)',
    hidden: 'Окно в магазине скрыто до сброса ({d}).',
    unhide: 'Показать снова',
    err_amount: 'Введите сумму больше нуля.',
    err_near: 'Доля от 1 до 99 %.',
    err_save: 'Не удалось сохранить.',
    was_reset: 'Лимит сброшен к значениям по умолчанию: его файл был повреждён или не читался ({why}). Если лимит был включён, задайте его снова.',
    was_reset_kept: 'Прежний файл сохранён рядом как {kept}.',
    note: 'Считаются покупки по журналу платежей игры, по всем аккаунтам на этом ПК, без возвратов. Новая покупка появляется в подсчёте в течение минуты после того, как помощник её увидит. Периоды календарные, по вашему времени; рубли — по курсу калькулятора ({r} ₽ за $). Всё хранится только на этом ПК.',
    tab_near: 'Лимит трат: близко к лимиту',
    tab_over: 'Лимит трат: лимит исчерпан',
    locked_browser: 'Лимит доступен в приложении помощника.',
  },
  en: {
    lead: "Set how much you are willing to spend on real-money purchases. When the limit is close the zeveru shows a small window with what is left in the game's shop; when it is reached the window turns red. The zeveru blocks and buys nothing: the decision is yours.",
    set: 'Setup',
    on: 'Limit is on',
    amount: 'Amount',
    currency: 'Currency',
    period: 'Period',
    near: 'Warn from',
    near_sub: 'from what share of the amount the window shows',
    always: 'Always show the window',
    always_sub: 'in the shop, even while the limit is far',
    cur: { rub: '₽ roubles', usd: '$ dollars' },
    per: { day: 'Day', week: 'Week', month: 'Month' },
    per_in: { day: 'per day', week: 'per week', month: 'per month' },
    st: 'Now',
    st_ok: 'Within the limit',
    st_near: 'Close to the limit',
    st_over: 'Limit reached',
    st_off: 'Limit is off',
    off_text: "Turn the limit on at the left: the zeveru starts adding up spending for the chosen period and shows what is left in the game's shop.",
    spent: 'Spent',
    left: 'Left',
    over_by: 'Over the limit',
    reset: 'Until reset',
    reset_at: 'resets {d}',
    of: '{a} of {b} ({p}%)',
    hidden: 'The window in the shop is hidden until the reset ({d}).',
    unhide: 'Show again',
    err_amount: 'Enter an amount above zero.',
    err_near: 'A share from 1 to 99 %.',
    err_save: 'Could not save.',
    was_reset: 'The limit was reset to its defaults: its file was damaged or could not be read ({why}). If you had a limit on, set it again.',
    was_reset_kept: 'The earlier file is kept beside it as {kept}.',
    note: "Purchases come from the game's payment log, all accounts on this PC, refunds excluded. A new purchase is counted within a minute of the zeveru seeing it. Periods are calendar periods in your local time; roubles use the calculator's rate ({r} ₽ per $). Everything stays on this PC.",
    tab_near: 'Spending limit: close to the limit',
    tab_over: 'Spending limit: limit reached',
    locked_browser: 'The limit is available in the zeveru app.',
  },
};

const RELOAD_MS = 30000;
const ERROR_MS = 4000;
const CURRENCIES = ['rub', 'usd'];
const PERIODS = ['day', 'week', 'month'];

let o = null; // the mount's options
let panel = null;
let state = null;
let failed = false;
let built = false;
let errorKey = null;
let errorTimer = 0;
let timer = 0;
let demo = null;

const lang = () => (o && o.lang() === 'en' ? 'en' : 'ru');
function t(key, vars) {
  const table = TX[lang()];
  const v = L.own(table, key) ? table[key] : TX.ru[key];
  if (typeof v !== 'string') return v === undefined ? key : v;
  return v.replace(/\{([a-z_]+)\}/gi, (all, name) => (vars && vars[name] !== undefined ? String(vars[name]) : all));
}
const $ = (id) => document.getElementById(id);
function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = text;
  return e;
}
const limitOpen = () => o.host.dataset.acct === 'limit';

// ---- commands ---------------------------------------------------------------

function call(cmd, args) {
  if (demo) return demo.call(cmd, args);
  return o.call(cmd, args);
}

// One load at a time. A fresh one asked for while a load that is not fresh
// is on its way follows it, so that opening the tab at that moment still
// brings the newest purchases.
let loading = null;
let freshNext = false;
let order = L.answerOrder();
function load(fresh) {
  if (loading) {
    if (fresh && loading !== 'fresh') freshNext = true;
    return;
  }
  loading = fresh ? 'fresh' : 'plain';
  const n = order.made();
  call('spend_limit_get', { tzMin: o.tzMin(), fresh: !!fresh })
    .then((answer) => {
      if (L.isState(answer) && order.fresh(n)) state = answer;
      failed = false;
    })
    .catch(() => {
      failed = true;
    })
    .finally(() => {
      loading = null;
      paint();
      if (freshNext) {
        freshNext = false;
        load(true);
      }
    });
}

function send(change, local = true) {
  if (local && state) {
    state = { ...state, ...change };
    paint();
  }
  const n = order.made();
  call('spend_limit_set', { patch: { tz_min: o.tzMin(), ...change } })
    .then((answer) => {
      if (L.isState(answer) && order.fresh(n)) state = answer;
      paint();
    })
    .catch(() => {
      showError('err_save');
      load(false);
    });
}

function showError(key) {
  errorKey = key;
  clearTimeout(errorTimer);
  errorTimer = setTimeout(() => {
    if (errorKey === key) {
      errorKey = null;
      paint();
    }
  }, ERROR_MS);
  paint();
}

// ---- the form, built once ---------------------------------------------------

const FORM = `<p class="sl-lead" data-sl="lead"></p><p class="sl-reset" id="sl-reset" role="status" hidden></p><div class="sl-grid">
<section class="card sl-set"><h3 data-sl="set"></h3>
<label class="sl-switch"><input type="checkbox" id="sl-on"><span class="sl-knob" aria-hidden="true"></span><span data-sl="on"></span></label>
<div class="sl-field"><label for="sl-amount" data-sl="amount"></label><input id="sl-amount" type="text" inputmode="decimal" autocomplete="off"></div>
<div class="sl-field"><span data-sl="currency" id="sl-cur-label"></span><div class="sl-seg" role="group" aria-labelledby="sl-cur-label"><button type="button" data-sl-cur="rub"></button><button type="button" data-sl-cur="usd"></button></div></div>
<div class="sl-field"><span data-sl="period" id="sl-per-label"></span><div class="sl-seg" role="group" aria-labelledby="sl-per-label"><button type="button" data-sl-per="day"></button><button type="button" data-sl-per="week"></button><button type="button" data-sl-per="month"></button></div></div>
<div class="sl-field"><label for="sl-near" data-sl="near"></label><div class="sl-near"><input id="sl-near" type="number" min="1" max="99" step="5"><span>%</span></div><small data-sl="near_sub"></small></div>
<label class="sl-switch"><input type="checkbox" id="sl-always"><span class="sl-knob" aria-hidden="true"></span><span><span data-sl="always"></span><small data-sl="always_sub"></small></span></label>
<p class="sl-error" id="sl-error" role="alert" hidden></p></section>
<section class="card sl-status" id="sl-status" aria-live="polite"></section></div>
<p class="sl-note" id="sl-note"></p>`;

function build() {
  panel.innerHTML = FORM;
  $('sl-on').addEventListener('change', (e) => send({ on: e.target.checked }));
  $('sl-always').addEventListener('change', (e) => send({ always: e.target.checked }));
  $('sl-amount').addEventListener('change', (e) => {
    const v = L.parseAmount(e.target.value);
    if (v === null) {
      e.target.value = state && L.isNum(state.amount) ? String(state.amount) : '';
      showError('err_amount');
      return;
    }
    send({ amount: v });
  });
  $('sl-near').addEventListener('change', (e) => {
    const v = L.parseNear(e.target.value);
    if (v === null) {
      e.target.value = String(state && L.isNum(state.near_pct) ? state.near_pct : 80);
      showError('err_near');
      return;
    }
    e.target.value = String(v);
    send({ near_pct: v });
  });
  for (const b of panel.querySelectorAll('[data-sl-cur]')) {
    b.addEventListener('click', () => {
      const to = b.dataset.slCur;
      const from = state && state.currency === 'rub' ? 'rub' : 'usd';
      if (to === from) return;
      const amount = L.convertAmount(state && L.isNum(state.amount) ? state.amount : 100, from, to, L.rateOf(state));
      send({ currency: to, amount });
    });
  }
  for (const b of panel.querySelectorAll('[data-sl-per]')) {
    b.addEventListener('click', () => {
      if (state && state.period === b.dataset.slPer) return;
      send({ period: b.dataset.slPer });
    });
  }
  built = true;
}

// ---- painting ---------------------------------------------------------------

function paintForm() {
  for (const e of panel.querySelectorAll('[data-sl]')) e.textContent = t(e.dataset.sl);
  for (const b of panel.querySelectorAll('[data-sl-cur]')) {
    b.textContent = t('cur')[b.dataset.slCur];
    b.setAttribute('aria-pressed', String(!!state && (state.currency === 'rub' ? 'rub' : 'usd') === b.dataset.slCur));
  }
  for (const b of panel.querySelectorAll('[data-sl-per]')) {
    b.textContent = t('per')[b.dataset.slPer];
    b.setAttribute('aria-pressed', String(!!state && state.period === b.dataset.slPer));
  }
  const on = !!state && state.on === true;
  $('sl-on').checked = on;
  $('sl-always').checked = !!state && state.always === true;
  $('sl-always').disabled = !on;
  $('sl-always').closest('.sl-switch').classList.toggle('off', !on);
  const focused = document.activeElement;
  if (focused !== $('sl-amount')) $('sl-amount').value = state && L.isNum(state.amount) ? String(state.amount) : '';
  if (focused !== $('sl-near')) $('sl-near').value = String(state && L.isNum(state.near_pct) ? state.near_pct : 80);
  // A limit reset because its file could not be used: said until it is set again.
  const reset = $('sl-reset');
  const r = state && state.reset && typeof state.reset === 'object' ? state.reset : null;
  reset.hidden = !r;
  if (r) {
    const why = typeof r.why === 'string' ? r.why : '';
    const kept = typeof r.kept === 'string' ? r.kept : '';
    reset.textContent = t('was_reset', { why }) + (kept ? ' ' + t('was_reset_kept', { kept }) : '');
  } else {
    reset.textContent = '';
  }
  const err = $('sl-error');
  err.hidden = !errorKey;
  err.textContent = errorKey ? t(errorKey) : '';
  $('sl-note').textContent = t('note', { r: L.rateText(state && L.isNum(state.usd_rub) ? state.usd_rub : L.FALLBACK_RATE, lang()) });
}

function tile(label, value, sub) {
  const box = el('div', 'sl-tile');
  box.append(el('span', 'sl-tile-label', label), el('b', 'sl-tile-value', value));
  if (sub) box.append(el('small', 'sl-tile-sub', sub));
  return box;
}

function paintStatus() {
  const box = $('sl-status');
  box.replaceChildren();
  // A failed load keeps the last state, shown as no longer fresh.
  box.classList.toggle('sl-stale', failed && !!state);
  const head = el('div', 'sl-status-head');
  head.append(el('h3', '', t('st')));
  box.append(head);
  if (!state) {
    box.dataset.state = '';
    box.append(el('p', 'sl-wait', failed && !o.bridged() && !demo ? t('locked_browser') : '…'));
    return;
  }
  const word = ['ok', 'near', 'over'].includes(state.state) ? state.state : 'off';
  box.dataset.state = word;
  head.append(el('span', `sl-chip sl-chip-${word}`, t(`st_${word}`)));
  if (word === 'off') {
    box.append(el('p', 'sl-off', t('off_text')));
    return;
  }
  const l = lang();
  const cur = state.currency === 'rub' ? 'rub' : 'usd';
  const m = (v) => L.money(v, cur, l);
  const pct = L.isNum(state.pct) ? state.pct : 0;
  const line = el('p', 'sl-line');
  line.append(el('b', '', t('of', { a: m(state.spent), b: m(state.amount), p: pct })), document.createTextNode(' ' + (t('per_in')[state.period] || t('per_in').month)));
  box.append(line);
  const bar = el('div', 'sl-bar');
  bar.setAttribute('role', 'progressbar');
  bar.setAttribute('aria-valuemin', '0');
  bar.setAttribute('aria-valuemax', '100');
  bar.setAttribute('aria-valuenow', String(Math.max(0, Math.min(100, pct))));
  const fill = el('i', 'sl-fill');
  fill.style.width = `${Math.max(0, Math.min(100, pct))}%`;
  const mark = el('i', 'sl-mark');
  mark.style.left = `${Math.max(0, Math.min(100, L.isNum(state.near_pct) ? state.near_pct : 80))}%`;
  bar.append(fill, mark);
  box.append(bar);
  const tiles = el('div', 'sl-tiles');
  const over = word === 'over' && L.isNum(state.over_by) && state.over_by > 0;
  const now = L.isNum(state.now) ? state.now : Math.floor(o.now() / 1000);
  const resetAt = L.isNum(state.reset_at) ? state.reset_at : now;
  tiles.append(
    tile(t('spent'), m(state.spent)),
    over ? tile(t('over_by'), m(state.over_by)) : tile(t('left'), m(state.left)),
    tile(t('reset'), L.span(resetAt - now, l), t('reset_at', { d: L.moment(resetAt, l) })),
  );
  box.append(tiles);
  if (L.isNum(state.hidden_until)) {
    const hid = el('div', 'sl-hidden');
    hid.append(el('p', '', t('hidden', { d: L.moment(state.hidden_until, l) })));
    const b = el('button', 'sl-unhide', t('unhide'));
    b.type = 'button';
    b.addEventListener('click', () => send({ unhide: true }, false));
    hid.append(b);
    box.append(hid);
  }
}

function paintTab() {
  const tab = o.host.querySelector('[data-acct-tab="limit"]');
  if (!tab) return;
  let mark = tab.querySelector('.sl-tab-mark');
  const word = state && (state.state === 'near' || state.state === 'over') ? state.state : null;
  if (!word) {
    if (mark) mark.remove();
    tab.removeAttribute('title');
    tab.removeAttribute('aria-label');
    return;
  }
  if (!mark) {
    mark = el('span', 'sl-tab-mark');
    mark.setAttribute('aria-hidden', 'true');
    tab.append(mark);
  }
  mark.dataset.state = word;
  mark.textContent = t(`st_${word}`);
  tab.title = t(`tab_${word}`);
  tab.setAttribute('aria-label', t(`tab_${word}`));
}

export function paintLimit() {
  if (!panel) return;
  if (!built) build();
  paintForm();
  paintStatus();
  paintTab();
}
const paint = paintLimit;

// ---- the demonstration ------------------------------------------------------

function demoMode() {
  if (o.bridged()) return null;
  const m = /(?:^#|&)demo=(account-limit(?:-over|-off)?)(?:&|$)/.exec(location.hash);
  return m ? m[1] : null;
}

// Invented purchases measured by the limit's rules (a copy of the program's,
// kept small: this month's purchases in dollars, no books, no files).
function makeDemo(mode) {
  const nowS = () => Math.floor(o.now() / 1000);
  const limit = { on: mode !== 'account-limit-off', amount: 100, currency: 'usd', period: 'month', near_pct: 80, always: false, hidden_until: null, hidden_state: null, tz_min: o.tzMin() };
  const spentUsd = mode === 'account-limit-over' ? 112.47 : 84.96;
  const rate = 82.1386;
  const windowOf = (now) => {
    const off = limit.tz_min * 60;
    const d = Math.floor((now - off) / 86400);
    if (limit.period === 'day') return [d, d + 1].map((x) => x * 86400 + off);
    if (limit.period === 'week') {
      const s = d - ((((d + 3) % 7) + 7) % 7);
      return [s * 86400 + off, (s + 7) * 86400 + off];
    }
    const date = new Date(d * 86400000);
    const y = date.getUTCFullYear();
    const mo = date.getUTCMonth();
    return [Date.UTC(y, mo, 1) / 1000 + off, Date.UTC(y, mo + 1, 1) / 1000 + off];
  };
  const status = () => {
    const now = nowS();
    const [start, end] = windowOf(now);
    const rub = limit.currency === 'rub';
    const spent = rub ? Math.round(spentUsd * rate) : Math.round(spentUsd * 100) / 100;
    const a = limit.amount;
    let word = 'off';
    if (limit.on && a > 0) word = spent + 0.005 >= a ? 'over' : spent >= (limit.near_pct * a) / 100 ? 'near' : 'ok';
    const hidden = limit.hidden_until !== null && now < limit.hidden_until && !(limit.hidden_state === 'near' && word === 'over');
    return {
      on: limit.on,
      amount: a,
      currency: limit.currency,
      period: limit.period,
      near_pct: limit.near_pct,
      always: limit.always,
      period_start: start,
      reset_at: end,
      spent,
      left: Math.round(Math.max(a - spent, 0) * 100) / 100,
      over_by: Math.round(Math.max(spent - a, 0) * 100) / 100,
      pct: a > 0 ? Math.round((spent / a) * 100) : 0,
      state: word,
      hidden_until: hidden ? limit.hidden_until : null,
      usd_rub: rate,
      tz_min: limit.tz_min,
      now,
    };
  };
  return {
    call(cmd, args) {
      if (cmd === 'spend_limit_get') return Promise.resolve(status());
      if (cmd === 'spend_limit_set') {
        const p = (args && args.patch) || {};
        for (const [k, v] of Object.entries(p)) {
          if (k === 'unhide') {
            if (v === true) limit.hidden_until = null;
          } else if (k in limit) limit[k] = v;
        }
        if (['on', 'amount', 'currency', 'period', 'near_pct'].some((k) => k in p)) limit.hidden_until = null;
        return Promise.resolve(status());
      }
      return Promise.reject('demo');
    },
  };
}

// ---- mounting -----------------------------------------------------------------

// opts: host (the account section), panel (the tab's element), call(cmd,
// args) → Promise, listen(event, handler), lang() → "ru" | "en", now() → ms,
// tzMin() → the page's getTimezoneOffset(), visible() → document shown,
// bridged() → the program is there.
export function mountLimit(opts) {
  o = opts;
  panel = opts.panel;
  state = null;
  order = L.answerOrder();
  built = false;
  demo = null;
  const mode = demoMode();
  if (mode) demo = makeDemo(mode);
  paint();
  load(false);
  o.host.addEventListener('qh:acct-tab', () => {
    if (limitOpen() && !o.host.hidden) load(true);
  });
  new MutationObserver(() => {
    if (!o.host.hidden) load(limitOpen());
  }).observe(o.host, { attributes: true, attributeFilter: ['hidden'] });
  if (o.listen) {
    o.listen('spend-limit', (s) => {
      if (L.isState(s)) {
        order.announced();
        state = s;
        paint();
      }
    });
  }
  cancel(timer);
  timer = every(RELOAD_MS, () => {
    if (!o.host.hidden && o.visible()) load(limitOpen());
  });
}

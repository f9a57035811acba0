// The spending limit's page rules shared by the account tab and the overlay
// window: money and time-span texts, the currency switch's proposal, the
// amount field's reading, the overlay window's visibility, and the sample
// state shown while the player places the window. No DOM here.

const own = (o, k) => o !== null && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k);
export const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
export const locale = (lang) => (lang === 'en' ? 'en-US' : 'ru-RU');

// The rate the pages use when the state has none.
export const FALLBACK_RATE = 80;
export const rateOf = (state) => (state && isNum(state.usd_rub) && state.usd_rub > 0 ? state.usd_rub : FALLBACK_RATE);

// Money in the state's currency: whole roubles, dollars with up to 2 decimals.
export function money(value, currency, lang) {
  const rub = currency === 'rub';
  const v = isNum(value) ? value : 0;
  return new Intl.NumberFormat(locale(lang), {
    style: 'currency',
    currency: rub ? 'RUB' : 'USD',
    minimumFractionDigits: 0,
    maximumFractionDigits: rub ? 0 : 2,
  }).format(v);
}

const UNITS = { ru: { d: 'д', h: 'ч', min: 'мин', under: 'меньше минуты' }, en: { d: 'd', h: 'h', min: 'min', under: 'under a minute' } };

// A span of seconds from its whole minutes: days and hours, else hours and
// minutes, else minutes; parts that are 0 are left out.
export function span(seconds, lang) {
  const u = UNITS[lang === 'en' ? 'en' : 'ru'];
  const minutes = Math.max(0, Math.floor((isNum(seconds) ? seconds : 0) / 60));
  const d = Math.floor(minutes / 1440);
  const h = Math.floor((minutes % 1440) / 60);
  const m = minutes % 60;
  if (d > 0) return h > 0 ? `${d} ${u.d} ${h} ${u.h}` : `${d} ${u.d}`;
  if (h > 0) return m > 0 ? `${h} ${u.h} ${m} ${u.min}` : `${h} ${u.h}`;
  if (m > 0) return `${m} ${u.min}`;
  return u.under;
}

// A moment (Unix seconds): day, short month, hour and minute.
export function moment(seconds, lang) {
  return new Intl.DateTimeFormat(locale(lang), { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' }).format(new Date(seconds * 1000));
}

// The rate with at most one decimal.
export function rateText(rate, lang) {
  return new Intl.NumberFormat(locale(lang), { maximumFractionDigits: 1 }).format(isNum(rate) ? rate : FALLBACK_RATE);
}

// The amount proposed when the currency changes: converted at the rate, to
// whole hundreds of roubles (whole roubles when that gives 0) or whole
// dollars, at least 1.
export function convertAmount(amount, from, to, rate) {
  if (from === to) return amount;
  const r = isNum(rate) && rate > 0 ? rate : FALLBACK_RATE;
  const a = isNum(amount) ? amount : 0;
  const x = from === 'usd' ? a * r : a / r;
  if (to === 'rub') {
    const hundreds = Math.round(x / 100) * 100;
    return Math.max(1, hundreds === 0 ? Math.round(x) : hundreds);
  }
  return Math.max(1, Math.round(x));
}

// The amount field: a decimal comma is a point; anything that is not a
// finite number above 0 is none.
export function parseAmount(text) {
  const s = String(text ?? '').trim().replace(/\s+/g, '').replace(',', '.');
  if (!/^[+]?(\d+\.?\d*|\.\d+)$/.test(s)) return null;
  const v = Number(s);
  return Number.isFinite(v) && v > 0 ? v : null;
}

// The warning share field: rounded, 1 to 99, else none.
export function parseNear(text) {
  const s = String(text ?? '').trim().replace(',', '.');
  if (s === '') return null;
  const v = Math.round(Number(s));
  return Number.isFinite(v) && v >= 1 && v <= 99 ? v : null;
}

export const SHOP_FRESH_MS = 6000;

// Whether the screen watcher's last answer says the shop is on screen now.
export function onShop(screen, nowMs) {
  return !!screen && screen.screen === 'shop' && isNum(screen.t) && nowMs - screen.t < SHOP_FRESH_MS;
}

// Whether the overlay's limit window shows. `localHide` is the state word
// when the player closed it here (until the next "spend-limit"), else null.
export function windowShows({ state, edit, shop, localHide }) {
  if (edit) return true;
  if (!state || typeof state !== 'object' || state.on !== true || !shop) return false;
  const word = state.state;
  if (localHide && !(localHide === 'near' && word === 'over')) return false;
  if (isNum(state.hidden_until)) return false;
  if (word === 'near' || word === 'over') return true;
  return word === 'ok' && state.always === true;
}

// The state shown for placing the window while the limit is off.
export function sampleState(nowSeconds) {
  return {
    on: true,
    amount: 100,
    currency: 'usd',
    period: 'month',
    near_pct: 80,
    always: false,
    period_start: nowSeconds - 86400,
    reset_at: nowSeconds + 26 * 3600,
    spent: 86.5,
    left: 13.5,
    over_by: 0,
    pct: 87,
    state: 'near',
    hidden_until: null,
    usd_rub: 82.1386,
    tz_min: 0,
    now: nowSeconds,
  };
}

export { answerOrder } from '../bridge.js';

// A state the pages accept: an object with a state word.
export const isState = (v) => !!v && typeof v === 'object' && typeof v.state === 'string';
export { own };

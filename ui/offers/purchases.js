// The purchases page: the purchase history of one game account from the
// command offers_history — spending by month and by device, the value of each
// purchase, the best and worst deals, the personal offers, what the last 30
// days of purchases brought against the stock change, the full list, and a
// button that deletes the account's history from this PC.
//
// It fills one panel element. The host element (`host`) tells it which
// account is picked (data-ak) and which of its tabs is open (data-acct), and
// sends it the events "qh:acct-pick" and "qh:acct-tab". Every text from the
// game or the book goes in escaped or as text; nothing here is raw markup.

import { QHOffers as O } from '../offers-core.js';
import { every, cancel } from '../beat.js';
import { UNCHANGED } from '../bridge.js';

const TX = {
  ru: {
    gear: 'Настройки покупок',
    lead: 'Траты и ценность покупок по журналу платежей самой игры: вся история аккаунта, устройство каждой покупки и состав там, где его хранит игра. Хранится только на этом ПК, в журналы помощника суммы не попадают.',
    empty_title: 'Здесь появится история покупок',
    empty: 'Помощник читает журнал платежей самой игры: ничего покупать и открывать магазин не нужно.',
    empty_l1: 'Траты по месяцам и по устройствам, каждая покупка с составом и оценкой выгоды.',
    empty_l2: 'Личные предложения: сколько показано, куплено и пропущено.',
    empty_when:
      'Журнал приходит одним чтением, когда помощник увидит открытую игру: вся история аккаунта сразу, дальше новые покупки добавляются в течение минуты. Пока игра не открывалась вместе с помощником, истории нет.',
    spent: 'Потрачено',
    n: 'Покупок',
    value: 'Ценность купленного',
    good_share: 'Выгодных',
    refunds: 'возвратов: {n}',
    value_sub: 'по калькулятору, где состав известен',
    of: '{a} из {b}',
    months: 'По месяцам',
    months_sub: '₽ по курсу калькулятора · {r} ₽ за $',
    best: 'Самые выгодные',
    worst: 'Самые невыгодные',
    offers: 'Личные предложения',
    o_offered: 'показано',
    o_bought: 'куплено',
    o_skipped: 'пропущено',
    o_open: 'открыто сейчас',
    o_note: 'С тех пор, как помощник следит за магазином.',
    sources: 'Ресурсы за 30 дней',
    s_item: 'Что',
    s_bought: 'Из покупок',
    s_change: 'Изменение запаса',
    s_note: 'Покупки — сумма известных составов ({k} из {all}). Запас — первый и последний снимок дня за период ({n} снимков).',
    s_none: 'Нужны хотя бы два дневных снимка или покупки с известным составом.',
    all: 'Все покупки',
    th_date: 'Дата',
    th_what: 'Что',
    th_dev: 'Где куплено',
    th_price: 'Цена',
    th_value: 'Ценность',
    more: 'Показать все ({n})',
    devices: 'По устройствам',
    devices_sub: 'где куплено',
    dev_none: 'Игра не сообщила устройство ни у одной покупки.',
    dev_n: '{n} пок.',
    dev_unknown: 'не указано',
    readable: 'Что видно из игры',
    f_all: 'Журнал игры хранит всю историю аккаунта: {n} покупок, первая — {d}',
    f_dev: 'Устройство записано у {a} из {b} покупок.',
    f_contents: 'Состав известен у {a} из {b} покупок: у остальных игра его не хранит.',
    f_price: 'Цены в журнале в долларах; рубли — по курсу калькулятора.',
    unknown_what: 'состав неизвестен',
    refunded: 'возврат',
    forget: 'Удалить историю трат с этого ПК',
    forget_sure: 'Точно удалить? Нажмите ещё раз',
    privacy: 'Суммы и составы покупок не уходят ни в журналы, ни в диагностику, ни на сайт. Переключатель кабинета в настройках пока только запоминает ваш выбор.',
    none: '—',
    group: { pc: 'ПК', mobile: 'телефон или планшет', web: 'браузер', other: 'прочее' },
    kind: {
      battle_pass: 'Боевой пропуск',
      subscription: 'Подписка',
      static_offer: 'Набор магазина',
      offer: 'Предложение',
      revival_path: 'Путь возрождения',
      conquest_event: 'Событие',
      google_points: 'Google Points',
      other: 'Покупка',
    },
    plat: {
      windows: 'Windows',
      mac: 'Mac',
      linux: 'Linux',
      desktop: 'ПК',
      ms_store: 'Microsoft Store',
      epic_store: 'Epic Games Store',
      steam: 'Steam',
      ios: 'iOS',
      android: 'Android',
      amazon: 'Amazon',
      independent_apk: 'Android (APK)',
      samsung_store: 'Samsung Store',
      aptoide: 'Aptoide',
      web: 'Браузер',
      webgl: 'Браузер',
      web_store: 'Веб-магазин',
      fb_gameroom: 'Facebook',
      fb_cloud: 'Facebook',
      ok_app: 'Одноклассники',
      unknown: 'не указано',
    },
  },
  en: {
    gear: 'Purchase settings',
    lead: "Spending and purchase value from the game's own payment log: the whole account history, the device of each purchase and the contents where the game keeps them. Kept on this PC only; amounts never reach the zeveru's logs.",
    empty_title: 'The purchase history will appear here',
    empty: "The zeveru reads the game's own payment log: nothing to buy and no need to open the shop.",
    empty_l1: 'Spending by month and by device, every purchase with its contents and a value verdict.',
    empty_l2: 'Personal offers: how many were shown, bought and skipped.',
    empty_when:
      'The log arrives in one read once the zeveru sees the open game: the whole account history at once, new purchases are added within a minute. No history exists until the game has been open with the zeveru.',
    spent: 'Spent',
    n: 'Purchases',
    value: 'Value bought',
    good_share: 'Good deals',
    refunds: 'refunds: {n}',
    value_sub: 'by the calculator, where contents are known',
    of: '{a} of {b}',
    months: 'By month',
    months_sub: "₽ at the calculator's rate · {r} ₽ per $",
    best: 'Best deals',
    worst: 'Worst deals',
    offers: 'Personal offers',
    o_offered: 'offered',
    o_bought: 'bought',
    o_skipped: 'skipped',
    o_open: 'open now',
    o_note: 'Since the zeveru started watching the shop.',
    sources: 'Resources, last 30 days',
    s_item: 'What',
    s_bought: 'From purchases',
    s_change: 'Stock change',
    s_note: 'Purchases: sum of known contents ({k} of {all}). Stock: first and last daily snapshot of the period ({n} snapshots).',
    s_none: 'Needs at least two daily snapshots or purchases with known contents.',
    all: 'All purchases',
    th_date: 'Date',
    th_what: 'What',
    th_dev: 'Bought on',
    th_price: 'Price',
    th_value: 'Value',
    more: 'Show all ({n})',
    devices: 'By device',
    devices_sub: 'where it was bought',
    dev_none: 'The game did not report a device for any purchase.',
    dev_n: '{n} pcs',
    dev_unknown: 'not reported',
    readable: 'What the game shows',
    f_all: "The game's log holds the whole account history: {n} purchases, the first on {d}.",
    f_dev: 'The device is recorded for {a} of {b} purchases.',
    f_contents: 'Contents are known for {a} of {b} purchases: the game does not keep them for the rest.',
    f_price: "Prices in the log are in dollars; roubles use the calculator's rate.",
    unknown_what: 'contents unknown',
    refunded: 'refunded',
    forget: 'Delete the spending history from this PC',
    forget_sure: 'Sure? Click again',
    privacy: 'Purchase amounts and contents never go to logs, diagnostics or the site. The cabinet switch in the settings only remembers your choice for now.',
    none: '—',
    group: { pc: 'PC', mobile: 'phone or tablet', web: 'browser', other: 'other' },
    kind: {
      battle_pass: 'Battle Pass',
      subscription: 'Subscription',
      static_offer: 'Shop pack',
      offer: 'Offer',
      revival_path: 'Revival Path',
      conquest_event: 'Event',
      google_points: 'Google Points',
      other: 'Purchase',
    },
    plat: {
      windows: 'Windows',
      mac: 'Mac',
      linux: 'Linux',
      desktop: 'PC',
      ms_store: 'Microsoft Store',
      epic_store: 'Epic Games Store',
      steam: 'Steam',
      ios: 'iOS',
      android: 'Android',
      amazon: 'Amazon',
      independent_apk: 'Android (APK)',
      samsung_store: 'Samsung Store',
      aptoide: 'Aptoide',
      web: 'Browser',
      webgl: 'Browser',
      web_store: 'Web store',
      fb_gameroom: 'Facebook',
      fb_cloud: 'Facebook',
      ok_app: 'Odnoklassniki',
      unknown: 'not reported',
    },
  },
};

const PAGE_SIZE = 25;
const SOURCES_MAX = 12;
const FORGET_MS = 4000;
const RELOAD_MS = 60000;
const DEFAULT_RATE = 82;
const SOURCE_ORDER = ['r:4', 'i:1002', 'i:1004', 'i:1003', 'i:1005', 'i:1001', 'r:1', 'r:2'];

const own = (o, k) => o !== null && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k);
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const arr = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);
const esc = O.esc;

let lang = 'ru';
function tx(key, vars) {
  const v = own(TX[lang], key) ? TX[lang][key] : own(TX.ru, key) ? TX.ru[key] : key;
  if (typeof v !== 'string') return v;
  return v.replace(/\{([a-z_]+)\}/gi, (m, name) => (vars && vars[name] !== undefined ? String(vars[name]) : m));
}
const label = (group, key) => {
  const table = tx(group);
  return own(table, key) ? table[key] : null;
};

// ---- the page -----------------------------------------------------------------

const S = { data: null, settings: null, gear: false, showAll: false, forgetArmed: 0 };
let env = null; // {host, panel, call, answers, listen, accounts, now, tzMin, visible}
// The history's answers (env.answers(): see answerWatch of ../bridge.js): the
// reload's answer is nearly always the last one again, which is then not
// parsed and paints nothing. What the panel shows comes from the last answer
// taken, but for the settings, which also come from the gear's calls and
// the "offers-settings" event: the answer after any of those is taken anew.
let history = null;
let timer = 0;

const $ = (id) => env.panel.querySelector('#' + id);

const MARKUP = `
<div class="ps-head"><p class="ps-lead" data-ps="lead"></p>
<button type="button" class="icon-btn ps-gear" id="ps-gear" aria-pressed="false" data-ps-aria="gear"><svg><use href="#i-gear"/></svg></button></div>
<div class="ps-set" id="ps-set" hidden></div>
<div class="card ps-empty" id="ps-empty" hidden><h3 id="ps-empty-title"></h3><p id="ps-empty-text"></p><ul id="ps-empty-list"></ul><p class="hint" id="ps-empty-when"></p></div>
<div id="ps-body" hidden>
  <div class="ps-stats" id="ps-stats"></div>
  <div class="card"><h3 data-ps="months"></h3><p class="hint" id="ps-months-sub"></p><div id="ps-months"></div></div>
  <div class="ps-cols"><div class="card"><h3 data-ps="best"></h3><div id="ps-best"></div></div><div class="card"><h3 data-ps="worst"></h3><div id="ps-worst"></div></div></div>
  <div class="ps-cols"><div class="card"><h3 data-ps="offers"></h3><div class="ps-tiles" id="ps-offers"></div><p class="hint" data-ps="o_note"></p></div>
  <div class="card"><h3 data-ps="sources"></h3><div id="ps-sources"></div><p class="hint" id="ps-sources-note"></p></div></div>
  <div class="ps-cols"><div class="card"><h3 data-ps="devices"></h3><p class="hint" data-ps="devices_sub"></p><div id="ps-devices"></div></div>
  <div class="card"><h3 data-ps="readable"></h3><ul class="ps-facts" id="ps-facts"></ul></div></div>
  <div class="card"><h3 data-ps="all"></h3><div id="ps-all"></div><button type="button" class="btn" id="ps-more" hidden></button></div>
</div>
<footer class="ps-foot"><p class="hint" data-ps="privacy"></p><button type="button" class="btn" id="ps-forget"></button></footer>`;

function locale() {
  return lang === 'en' ? 'en-US' : 'ru-RU';
}
function date(t) {
  if (!isNum(t)) return tx('none');
  return new Date(t * 1000).toLocaleDateString(locale(), { day: 'numeric', month: 'short', year: 'numeric' });
}
function monthHeading(m) {
  const x = /^(\d{4})-(\d{2})$/.exec(String(m));
  if (!x) return String(m);
  return new Date(Number(x[1]), Number(x[2]) - 1, 1).toLocaleDateString(locale(), { month: 'long', year: 'numeric' });
}
function rate() {
  return S.data && isNum(S.data.usd_rub) ? S.data.usd_rub : DEFAULT_RATE;
}
function money(usd) {
  return O.moneyUsd(usd, rate(), (S.settings && S.settings.currency) || 'both') || tx('none');
}

function badgeHtml(cls, text, tip) {
  return `<span class="qo-badge ${esc(cls)}"${tip ? ` title="${esc(tip)}"` : ''}>${esc(text)}</span>`;
}
function bandClass(band) {
  if (band === 'excellent' || band === 'very_good') return 'good';
  if (band === 'reasonable' || band === 'mediocre') return 'fair';
  if (band === 'poor') return 'skip';
  return 'unknown';
}
function valueCell(p) {
  if (p.refunded === true) return `<div class="ps-val">${badgeHtml('unknown', tx('refunded'), '')}</div>`;
  const scale = (S.settings && S.settings.scale) || 'both';
  const base = O.baseText(p, S.data && S.data.base);
  let out;
  if (scale === 'base' && base) out = badgeHtml(bandClass(base.band), base.text, base.tip);
  else {
    const b = O.badge(p, S.data && S.data.mode);
    out = badgeHtml(b.cls, b.text, b.tip);
    if (scale === 'both' && base) out += `<small class="qo-base" title="${esc(base.tip)}">${esc(base.text)}</small>`;
  }
  if (p.partial === true && p.known === true && isNum(p.ratio)) out += `<small class="qo-partial" title="${esc(O.partialTip(p))}">${esc(O.t('partial'))}</small>`;
  return `<div class="ps-val">${out}</div>`;
}
function whatOf(p) {
  if (typeof p.title === 'string' && p.title) return p.title;
  if (own(O.TYPES, p.type)) return O.title({ type: p.type });
  return label('kind', p.kind) || label('kind', 'other');
}
function summaryOf(p) {
  return p.known === true && Array.isArray(p.lines) ? O.summary(p.lines, 3) : tx('unknown_what');
}
function platLabel(platform) {
  if (typeof platform !== 'string' || !platform) return tx('dev_unknown');
  return label('plat', platform) || platform;
}

function paintStats(d) {
  const totals = d.totals && typeof d.totals === 'object' ? d.totals : {};
  const live = arr(d.purchases).filter((p) => p.refunded !== true);
  let V = 0;
  let P = 0;
  let G = 0;
  let J = 0;
  for (const p of live) {
    if (isNum(p.value_usd) && isNum(p.usd) && p.usd > 0) {
      V += p.value_usd;
      P += p.usd;
    }
    if (p.verdict === 'good') G += 1;
    if (isNum(p.ratio)) J += 1;
  }
  const tile = (key, big, small) =>
    `<div class="ps-tile" data-tile="${key}"><span>${esc(tx(key))}</span><b>${esc(big)}</b>${small ? `<small>${esc(small)}</small>` : ''}</div>`;
  const refunded = isNum(totals.refunded) ? totals.refunded : 0;
  $('ps-stats').innerHTML =
    tile('spent', money(isNum(totals.usd) ? totals.usd : 0), refunded !== 0 ? tx('refunds', { n: refunded }) : '') +
    tile('n', String(isNum(totals.n) ? totals.n : 0), '') +
    tile('value', P > 0 ? '×' + O.dec(V / P) : tx('none'), P > 0 ? money(V) + ' · ' + tx('value_sub') : tx('value_sub')) +
    tile('good_share', J > 0 ? Math.round((G / J) * 100) + '%' : tx('none'), J > 0 ? tx('of', { a: G, b: J }) : '');
}

function barRow(head, pct, amount, second, tip) {
  return `<div class="ps-bar-row"${tip ? ` title="${esc(tip)}"` : ''}><span class="ps-bar-l">${esc(head)}</span><span class="ps-bar"><i style="width:${pct.toFixed(2)}%"></i></span><b class="ps-bar-a">${esc(amount)}</b><div class="ps-bar-s">${second}</div></div>`;
}

function paintMonths(d) {
  $('ps-months-sub').textContent = tx('months_sub', { r: O.dec(rate()) });
  const months = arr(d.months);
  const top = Math.max(1, ...months.map((m) => (isNum(m.usd) ? m.usd : 0)));
  $('ps-months').innerHTML = months
    .map((m) => {
      const usd = isNum(m.usd) ? m.usd : 0;
      const head = monthHeading(m.m);
      let second = '';
      for (const v of ['good', 'fair', 'skip', 'unknown']) {
        if (isNum(m[v]) && m[v] !== 0) second += `<span class="ps-cnt"><i class="sq ${v}"></i>${esc(O.t(v))} ${esc(m[v])}</span>`;
      }
      let x = '';
      if (isNum(m.valued_usd) && m.valued_usd !== 0 && isNum(m.value_usd)) {
        x = '×' + O.dec(m.value_usd / m.valued_usd);
        second += `<span class="ps-cnt ps-x">${esc(x)}</span>`;
      }
      const n = isNum(m.n) ? m.n : 0;
      const tip = `${head}: ${money(usd)}, ${n} ${tx('n').toLowerCase()}${x ? ' · ' + x : ''}`;
      return barRow(head, Math.max(1.5, (usd / top) * 100), money(usd), second, tip);
    })
    .join('');
}

function dealList(list) {
  if (list.length === 0) return `<p class="muted">${esc(tx('none'))}</p>`;
  return list
    .map(
      (p) =>
        `<div class="ps-deal">${valueCell(p)}<div class="ps-deal-w"><b>${esc(whatOf(p))}</b><small>${esc(summaryOf(p))}</small></div><div class="ps-deal-m"><b>${esc(money(p.usd))}</b><small>${esc(date(p.t))}</small></div></div>`,
    )
    .join('');
}

function paintDeals(d) {
  const best = arr(d.best);
  const worst = arr(d.worst).filter((w) => !best.some((b) => b.t === w.t && b.usd === w.usd));
  $('ps-best').innerHTML = dealList(best);
  $('ps-worst').innerHTML = dealList(worst);
}

function paintOffers(d) {
  const o = d.offers && typeof d.offers === 'object' ? d.offers : {};
  $('ps-offers').innerHTML = ['offered', 'bought', 'skipped', 'open']
    .map((k) => `<div class="ps-tile ps-small" data-o="${k}"><b>${esc(isNum(o[k]) ? o[k] : 0)}</b><span>${esc(tx('o_' + k))}</span></div>`)
    .join('');
}

function signed(n) {
  if (!isNum(n)) return tx('none');
  return (n > 0 ? '+' : n < 0 ? '\u2212' : '') + O.count(Math.abs(n));
}

function paintSources(d) {
  const src = d.sources && typeof d.sources === 'object' ? d.sources : {};
  const rank = (k) => {
    const i = SOURCE_ORDER.indexOf(k);
    return i < 0 ? SOURCE_ORDER.length : i;
  };
  const rows = arr(src.rows)
    .filter((r) => isNum(r.bought) || isNum(r.change))
    .map((r, i) => ({ r, i }))
    .sort((a, b) => rank(String(a.r.k)) - rank(String(b.r.k)) || (isNum(b.r.bought) ? b.r.bought : 0) - (isNum(a.r.bought) ? a.r.bought : 0) || a.i - b.i)
    .slice(0, SOURCES_MAX)
    .map((x) => x.r);
  if (rows.length === 0) $('ps-sources').innerHTML = `<p class="muted">${esc(tx('s_none'))}</p>`;
  else {
    $('ps-sources').innerHTML =
      `<table class="ps-table"><thead><tr><th>${esc(tx('s_item'))}</th><th>${esc(tx('s_bought'))}</th><th>${esc(tx('s_change'))}</th></tr></thead><tbody>` +
      rows
        .map(
          (r) =>
            `<tr data-k="${esc(r.k)}"><td>${esc(O.name(r.k))}</td><td>${esc(isNum(r.bought) ? '+' + O.count(r.bought) : tx('none'))}</td><td>${esc(signed(r.change))}</td></tr>`,
        )
        .join('') +
      '</tbody></table>';
  }
  const known = isNum(src.purchases_known) ? src.purchases_known : 0;
  const unknown = isNum(src.purchases_unknown) ? src.purchases_unknown : 0;
  $('ps-sources-note').textContent = tx('s_note', { k: known, all: known + unknown, n: isNum(src.snapshots) ? src.snapshots : 0 });
}

function paintDevices(d) {
  const rows = arr(d.platforms);
  if (rows.length === 0) {
    $('ps-devices').innerHTML = `<p class="muted">${esc(tx('dev_none'))}</p>`;
    return;
  }
  const top = Math.max(1, ...rows.map((r) => (isNum(r.usd) ? r.usd : 0)));
  $('ps-devices').innerHTML = rows
    .map((r) => {
      const usd = isNum(r.usd) ? r.usd : 0;
      const group = label('group', r.device);
      const second = `<span class="ps-cnt">${esc((group ? group + ' · ' : '') + tx('dev_n', { n: isNum(r.n) ? r.n : 0 }))}</span>`;
      return barRow(platLabel(r.platform), Math.max(1.5, (usd / top) * 100), money(usd), second, '');
    })
    .join('');
}

function paintFacts(d) {
  const all = arr(d.purchases);
  const times = all.map((p) => p.t).filter(isNum);
  const first = times.length ? Math.min(...times) : null;
  const withPlat = all.filter((p) => typeof p.platform === 'string' && p.platform).length;
  const items = [
    tx('f_all', { n: all.length, d: first === null ? tx('none') : date(first) }),
    withPlat > 0 ? tx('f_dev', { a: withPlat, b: all.length }) : tx('dev_none'),
    tx('f_contents', { a: all.filter((p) => p.known === true).length, b: all.length }),
    tx('f_price'),
  ];
  $('ps-facts').innerHTML = items.map((s) => `<li>${esc(s)}</li>`).join('');
}

function paintAll(d) {
  const all = arr(d.purchases);
  const shown = S.showAll ? all : all.slice(0, PAGE_SIZE);
  $('ps-all').innerHTML =
    `<table class="ps-table ps-list"><thead><tr>${['th_date', 'th_what', 'th_dev', 'th_price', 'th_value'].map((k) => `<th>${esc(tx(k))}</th>`).join('')}</tr></thead><tbody>` +
    shown
      .map(
        (p) =>
          `<tr${p.refunded === true ? ' class="ps-refunded"' : ''}><td>${esc(date(p.t))}</td><td class="ps-what"><b>${esc(whatOf(p))}</b><small>${esc(summaryOf(p))}</small></td><td>${esc(typeof p.platform === 'string' ? platLabel(p.platform) : tx('none'))}</td><td>${esc(money(p.usd))}</td><td>${valueCell(p)}</td></tr>`,
      )
      .join('') +
    '</tbody></table>';
  const more = $('ps-more');
  more.textContent = tx('more', { n: all.length });
  more.hidden = S.showAll || all.length <= PAGE_SIZE;
}

function fillStatics() {
  for (const el of env.panel.querySelectorAll('[data-ps]')) el.textContent = tx(el.dataset.ps);
  for (const el of env.panel.querySelectorAll('[data-ps-aria]')) {
    el.setAttribute('aria-label', tx(el.dataset.psAria));
    el.setAttribute('title', tx(el.dataset.psAria));
  }
  for (const el of env.panel.querySelectorAll('[data-ps-title]')) el.setAttribute('title', tx(el.dataset.psTitle));
  const forget = $('ps-forget');
  forget.textContent = tx(S.forgetArmed && env.now() - S.forgetArmed <= FORGET_MS ? 'forget_sure' : 'forget');
  // Nothing to delete before an answer names the account.
  forget.disabled = !(S.data && typeof S.data.ak === 'string');
}

function paint() {
  if (!env) return;
  lang = env.lang();
  O.setLang(lang);
  fillStatics();
  $('ps-gear').setAttribute('aria-pressed', String(S.gear));
  const set = $('ps-set');
  set.hidden = !(S.gear && S.settings);
  if (!set.hidden) O.settingsForm(set, S.settings, saveSettings, S.data && S.data.usd_rub);
  const d = S.data;
  const body = !!(d && d.ok === true && d.empty !== true);
  $('ps-body').hidden = !body;
  // Until a history arrives (or while the program cannot give one) the page
  // tells what will appear here.
  $('ps-empty').hidden = body;
  if (!body) {
    $('ps-empty-title').textContent = tx('empty_title');
    $('ps-empty-text').textContent = tx('empty');
    $('ps-empty-list').innerHTML = `<li>${esc(tx('empty_l1'))}</li><li>${esc(tx('empty_l2'))}</li>`;
    $('ps-empty-when').textContent = tx('empty_when');
    return;
  }
  paintStats(d);
  paintMonths(d);
  paintDeals(d);
  paintOffers(d);
  paintSources(d);
  paintDevices(d);
  paintFacts(d);
  paintAll(d);
}

// ---- data --------------------------------------------------------------------------

function pickedAk() {
  const A = env.accounts();
  const reg = A ? A.read() : { cur: null, list: [] };
  const ak = env.host.dataset.ak || reg.cur;
  return ak && reg.list.some((e) => e.ak === ak) ? ak : null;
}

function load() {
  history
    .ask('offers_history', { ak: pickedAk(), tzMin: env.tzMin() })
    .then((answer) => {
      if (answer === UNCHANGED || !answer || typeof answer !== 'object') return;
      S.data = answer;
      if (answer.settings && typeof answer.settings === 'object') S.settings = answer.settings;
      paint();
    })
    .catch(() => {
      if (!S.data) paint();
    });
}

function saveSettings(patch) {
  history.forget();
  S.settings = { ...(S.settings || {}), ...patch };
  paint();
  env
    .call('offers_settings_set', { patch })
    .then((s) => {
      history.forget();
      if (s && typeof s === 'object') S.settings = s;
      load();
    })
    .catch(() => {});
}

function isShown() {
  return !env.host.hidden && env.host.dataset.acct === 'purchases';
}

// Wires the panel into `deps.panel` inside `deps.host`; see the top of the file.
export function mountPurchases(deps) {
  env = deps;
  history = env.answers();
  env.panel.innerHTML = MARKUP;
  fillStatics();
  $('ps-gear').addEventListener('click', () => {
    S.gear = !S.gear;
    if (S.gear && !S.settings) {
      env
        .call('offers_settings_get', {})
        .then((s) => {
          history.forget();
          if (s && typeof s === 'object') S.settings = s;
          paint();
        })
        .catch(() => {});
    }
    paint();
  });
  $('ps-more').addEventListener('click', () => {
    S.showAll = true;
    paint();
  });
  $('ps-forget').addEventListener('click', () => {
    const ak = S.data && typeof S.data.ak === 'string' ? S.data.ak : null;
    if (!ak) return;
    const now = env.now();
    if (S.forgetArmed && now - S.forgetArmed <= FORGET_MS) {
      S.forgetArmed = 0;
      paint();
      env
        .call('offers_forget', { ak })
        .then(load)
        .catch(() => {});
      return;
    }
    S.forgetArmed = now;
    paint();
  });
  env.host.addEventListener('qh:acct-pick', () => {
    history.forget();
    S.data = null;
    S.showAll = false;
    S.forgetArmed = 0;
    if (isShown()) load();
    else paint();
  });
  env.host.addEventListener('qh:acct-tab', () => {
    if (isShown()) load();
  });
  env.listen('offers-settings', (s) => {
    history.forget();
    if (s && typeof s === 'object') S.settings = s;
    paint();
  });
  cancel(timer);
  timer = every(RELOAD_MS, () => {
    if (isShown() && env.visible()) load();
  });
}

// The host was shown or hidden, or the language changed.
export function purchasesShown() {
  if (env && isShown()) load();
}
export function paintPurchases() {
  paint();
}

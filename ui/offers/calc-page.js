// The pack calculator page: tick what a shop pack holds, enter its price, and
// see what the contents are worth against it. The arithmetic is
// ../calc-math.js; this builds the page, keeps the state in "qh:calc" and
// takes the shop's gem base from offers_list when the program is there.

import { QHCalcData as D } from '../calc-data.js';
import { QHCalcMath as M } from '../calc-math.js';

const TX = {
  ru: {
    title: 'Наборы',
    lead: 'Калькулятор выгоды: сколько стоит содержимое набора по оценкам сообщества и сколько просят за него. Это те же оценки, что в списке предложений магазина и в калькуляторе сайта Quorvane.',
    examples: 'Примеры',
    ex_back: 'Предыдущие примеры',
    ex_more: 'Следующие примеры',
    price: 'Цена набора',
    cur: { RUB: 'Рубли', USD: 'Доллары' },
    mode: 'Строгость оценки',
    pick: 'Отметьте содержимое',
    sub: 'Подписка',
    sub_days: 'дней',
    sub_note: 'Отметьте «в день» у предметов, которые приходят ежедневно: дни умножают только их. Цена — за всю подписку.',
    daily: 'в день',
    each: ' за 1',
    per: ' за ',
    other: 'Прочее',
    other_sub: 'Своя оценка того, чего нет в списке',
    clear: 'Очистить',
    value: 'Ценность',
    prompt: 'Введите цену и отметьте содержимое набора.',
    diff: 'Разница',
    per1: { USD: 'На 1 $', RUB: 'На 100 ₽' },
    base: 'К базе',
    base_tip: 'Во сколько раз больше, чем рубины за те же деньги (база — {g} рубинов за $)',
    base_cat: 'из каталога магазина',
    base_def: 'оценка сообщества (рубины за $ в обычных наборах магазина)',
    less: 'Меньше',
    more: 'Больше',
    days: ' × {n} дн.',
    list: 'Состав',
    none: 'Ничего не отмечено',
    how: 'Как считаем',
    how1: 'Каждый предмет получает цену в долларах — оценки сообщества (две планки: идеальная и нормальная) или цену Рынка клиента в рубинах × ценность рубина. Режим смешивает планки: «Строго» 80/20, «Средне» 50/50, «Мягко» только нормальная.',
    how2: 'Ценность набора = сумма «количество × цена предмета». Отношение к цене: от 1× набор выгоден, от 0,8× нормальный, ниже — лучше пропустить. Героев, сундуки артефактов, глифы и материалы Кузни не оцениваем: добавьте их вручную в «Прочее».',
    how3: 'Курс {r} ₽ за $1. Это те же оценки, что использует оверлей магазина: список «Предложения» и значки на карточках. Билеты мультибоя оцениваются по цене Рынка (×10 — 6, ×20 — 11, ×50 — 23 рубина); на сайте их в калькуляторе нет.',
    note_ex: 'Примеры — типичные составы; группа «В магазине {d}» — состав и цена с экрана магазина игры.',
  },
  en: {
    title: 'Packs',
    lead: "Value calculator: what the pack contents are worth by community estimates against the price. These are the numbers of the shop's offers list and of the Quorvane site's calculator.",
    examples: 'Examples',
    ex_back: 'Previous examples',
    ex_more: 'More examples',
    price: 'Pack price',
    cur: { RUB: 'Rubles', USD: 'US dollars' },
    mode: 'Strictness',
    pick: 'Tick the contents',
    sub: 'Subscription',
    sub_days: 'days',
    sub_note: 'Mark «daily» on the items you get every day: the days multiply only those. The price is for the whole subscription.',
    daily: 'daily',
    each: ' each',
    per: ' per ',
    other: 'Other',
    other_sub: 'Your own value for anything not listed',
    clear: 'Clear',
    value: 'Value',
    prompt: 'Enter the price and tick the pack contents.',
    diff: 'Difference',
    per1: { USD: 'Per $1', RUB: 'Per 100 ₽' },
    base: 'vs base',
    base_tip: 'How many times more than gems for the same money (base: {g} gems per $)',
    base_cat: "from the shop's catalog",
    base_def: "a community estimate (gems per $ in the shop's regular packs)",
    less: 'Less',
    more: 'More',
    days: ' × {n} days',
    list: 'Contents',
    none: 'Nothing ticked',
    how: 'How we count',
    how1: "Every item gets a dollar value: community estimates (two bars, ideal and OK) or the client Market's gem price × the gem's value. The mode blends the bars: Strict 80/20, Mid 50/50, Lenient only OK.",
    how2: 'Pack value = the sum of count × item value. Against the price: from 1× the pack is a good deal, from 0.8× fair, below that skip it. Champions, artifact chests, glyphs and Forge materials are not valued: add them by hand in «Other».',
    how3: "Rate {r} ₽ per $1. These are the numbers the shop overlay uses: the «Offers» list and the badges on the cards. Multi-Battle tickets are valued by the Market price (×10 — 6, ×20 — 11, ×50 — 23 gems); the site's calculator has none.",
    note_ex: "Examples are typical contents; «In the shop on {d}» is the contents and price from the game's shop screen.",
  },
};

const OPEN_AT_START = ['res', 'shards'];
const own = (o, k) => o !== null && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k);

let env = null; // {panel, storage, call, hasBridge, lang}
let lang = 'ru';
let S = M.blank('RUB');
let base = { gpu: 40, fromCatalog: false };
const openGroups = new Set(OPEN_AT_START);

function tx(key, vars) {
  const v = own(TX[lang], key) ? TX[lang][key] : own(TX.ru, key) ? TX.ru[key] : key;
  if (typeof v !== 'string') return v;
  return v.replace(/\{([a-z_]+)\}/gi, (m, name) => (vars && vars[name] !== undefined ? String(vars[name]) : m));
}
const loc = () => (lang === 'en' ? 'en-US' : 'ru-RU');
const fmtN = (v, min, max) => v.toLocaleString(loc(), { minimumFractionDigits: min, maximumFractionDigits: max }).replace(/\u00a0/g, '\u202f');

// Money in the current currency (amount already in that currency).
function money(v, cur = S.c) {
  if (v === null || v === undefined || !Number.isFinite(v)) return '–';
  const sign = v < 0 ? '\u2212' : '';
  const a = Math.abs(v);
  if (cur === 'USD') {
    const d = a < 0.01 && a !== 0 ? 4 : 2;
    return sign + '$' + fmtN(a, d, d);
  }
  return sign + fmtN(a, 0, a < 10 ? 2 : 0) + ' ₽';
}
const countText = (n) => fmtN(n, 0, 2);
const presetText = (v, cur) => (cur === 'USD' ? '$' + v : fmtN(v, 0, 2) + ' ₽');

function el(tag, attrs = {}, ...kids) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = v;
    else node.setAttribute(k, v);
  }
  for (const k of kids) if (k) node.append(k);
  return node;
}
// Each item's mark: a coloured disc by its picture's name (no image files).
const icon = (file) => el('span', { class: 'pk-ic', 'data-ic': String(file).replace(/\.png$/, ''), 'aria-hidden': 'true' });
const q = (sel) => env.panel.querySelector(sel);
const qa = (sel) => [...env.panel.querySelectorAll(sel)];

// ---- state ---------------------------------------------------------------------

function save() {
  try {
    env.storage.setItem('qh:calc', JSON.stringify(S));
  } catch {
    /* not kept */
  }
}
function loadState() {
  let text = null;
  try {
    text = env.storage.getItem('qh:calc');
  } catch {
    text = null;
  }
  S = M.load(text, lang);
}
function pickLang() {
  let s = null;
  try {
    s = env.storage.getItem('qh:lang');
  } catch {
    s = null;
  }
  if (typeof s === 'string' && s.replace(/^"|"$/g, '') === 'en') return 'en';
  if (typeof s === 'string' && s.replace(/^"|"$/g, '') !== '') return 'ru';
  return document.documentElement.lang === 'en' ? 'en' : 'ru';
}

// ---- build -------------------------------------------------------------------------

function build() {
  lang = pickLang();
  const root = env.panel;
  // A rebuild (an example picked, the currency switched) keeps the examples
  // where the player scrolled them.
  const was = root.querySelector('.pk-examples');
  const exAt = was ? was.scrollLeft : 0;
  root.replaceChildren();
  root.append(el('div', { class: 'pk-head' }, el('h1', { text: tx('title') }), el('p', { class: 'pk-lead', text: tx('lead') })));

  const left = el('div', { class: 'pk-left' });
  const step = (dir, key, mark) => {
    const b = el('button', { type: 'button', class: 'pk-ex-step', 'data-ex-step': String(dir), title: tx(key), 'aria-label': tx(key), text: mark });
    b.addEventListener('click', () => stepExamples(dir));
    return b;
  };
  left.append(el('div', { class: 'pk-ex-head' }, el('h3', { text: tx('examples') }), step(-1, 'ex_back', '‹'), step(1, 'ex_more', '›')));
  const exRow = el('div', { class: 'pk-examples' });
  for (const g of D.example_groups) {
    const cards = el('div', { class: 'pk-exg-cards' });
    for (const ex of D.examples.filter((e) => e.g === g.k)) {
      const first = M.byKey.get(Object.keys(ex.q)[0]);
      cards.append(
        el(
          'button',
          { type: 'button', class: 'pk-ex', 'data-ex': ex.k },
          first ? icon(first.i) : null,
          el('span', { class: 'pk-ex-n', text: ex[lang] || ex.ru }),
          el('small', { class: 'pk-ex-p', text: presetText(S.c === 'USD' ? ex.usd : Math.round(ex.usd * D.usd_rub), S.c) }),
        ),
      );
    }
    exRow.append(el('div', { class: 'pk-exg' }, el('span', { class: 'pk-exg-h', text: String(g[lang] || g.ru).replace('{d}', D.seen) }), cards));
  }
  exRow.addEventListener('scroll', () => paintExSteps(exRow), { passive: true });
  left.append(exRow, el('h3', { text: tx('pick') }));
  for (const g of D.groups) {
    const its = D.items.filter((it) => it.g === g.k);
    if (its.length === 0) continue;
    const det = el('details', { class: 'pk-group', 'data-group': g.k });
    if (openGroups.has(g.k) || its.some((it) => own(S.q, it.k))) det.open = true;
    det.addEventListener('toggle', () => (det.open ? openGroups.add(g.k) : openGroups.delete(g.k)));
    det.append(
      el(
        'summary',
        {},
        icon(its[0].i),
        el('b', { text: g[lang] || g.ru }),
        el('span', { class: 'pk-g-n' }),
        el('span', { class: 'pk-g-v' }),
      ),
    );
    for (const it of its) {
      const input = el('input', { class: 'pk-n', type: 'text', inputmode: 'decimal', 'aria-label': it[lang] || it.ru });
      input.addEventListener('input', () => {
        M.setQty(S, it.k, M.num(input.value));
        repaint();
      });
      const step = (dir) => () => {
        M.setQty(S, it.k, (Number(S.q[it.k]) || 0) + dir * it.s);
        repaint();
      };
      const daily = el('button', { type: 'button', class: 'pk-daily', 'aria-pressed': 'false', text: tx('daily') });
      daily.addEventListener('click', () => {
        if (S.d[it.k]) delete S.d[it.k];
        else S.d[it.k] = 1;
        S.e = '';
        repaint();
      });
      const minus = el('button', { type: 'button', class: 'pk-step', 'data-step': '-1', title: tx('less'), text: '−' });
      const plus = el('button', { type: 'button', class: 'pk-step', 'data-step': '1', title: tx('more'), text: '+' });
      minus.addEventListener('click', step(-1));
      plus.addEventListener('click', step(1));
      det.append(
        el(
          'div',
          { class: 'pk-row', 'data-item': it.k },
          icon(it.i),
          el('div', { class: 'pk-row-t' }, el('b', { text: it[lang] || it.ru }), el('small', { class: 'pk-unit' }), el('small', { class: 'pk-total' })),
          daily,
          el('div', { class: 'pk-stepper' }, minus, input, plus),
        ),
      );
    }
    left.append(det);
  }
  const other = el('input', { id: 'pk-other', class: 'pk-n', type: 'text', inputmode: 'decimal', 'aria-label': tx('other') });
  other.addEventListener('input', () => {
    S.o = M.num(other.value) / M.rate(S.c);
    S.e = '';
    repaint();
  });
  left.append(el('div', { class: 'pk-row pk-other' }, el('div', { class: 'pk-row-t' }, el('b', { text: tx('other') }), el('small', { text: tx('other_sub') })), other));

  const right = el('div', { class: 'pk-right' });
  const price = el('input', { id: 'pk-price', type: 'text', inputmode: 'decimal', 'aria-label': tx('price') });
  price.addEventListener('input', () => {
    S.p = price.value;
    S.e = '';
    repaint();
  });
  const curs = el('div', { class: 'seg pk-cur' });
  for (const c of ['RUB', 'USD']) {
    const b = el('button', { type: 'button', 'data-cur': c, title: tx('cur')[c], text: c === 'RUB' ? '₽' : '$' });
    b.addEventListener('click', () => {
      if (S.c === c) return;
      const oldP = S.p;
      S.p = M.convert(oldP, S.c, c);
      S.c = c;
      build();
    });
    curs.append(b);
  }
  const presets = el('div', { class: 'pk-presets' });
  for (const v of D.presets[S.c]) {
    const b = el('button', { type: 'button', 'data-preset': String(v), text: presetText(v, S.c) });
    b.addEventListener('click', () => {
      S.p = String(v);
      S.e = '';
      price.value = S.p;
      repaint();
    });
    presets.append(b);
  }
  const modes = el('div', { class: 'seg pk-modes' });
  for (const [k, m] of Object.entries(D.modes)) {
    const b = el('button', { type: 'button', 'data-mode': k, text: m[lang] || m.ru });
    b.addEventListener('click', () => {
      S.m = k;
      repaint();
    });
    modes.append(b);
  }
  const subOn = el('input', { id: 'pk-sub', type: 'checkbox', class: 'switch' });
  const days = el('input', { id: 'pk-days', type: 'text', inputmode: 'numeric', 'aria-label': tx('sub_days') });
  const setDays = (x) => {
    S.x = Math.min(365, Math.max(1, x));
    S.e = '';
    repaint();
  };
  subOn.addEventListener('change', () => {
    if (!subOn.checked) {
      S.x = 0;
      S.d = {};
    } else {
      const x = parseInt(days.value, 10);
      S.x = Math.min(365, Math.max(1, Number.isFinite(x) ? x : 30));
      S.d = {};
      for (const k of Object.keys(S.q)) S.d[k] = 1;
    }
    S.e = '';
    repaint();
  });
  days.addEventListener('input', () => {
    const x = parseInt(days.value, 10);
    setDays(Number.isFinite(x) ? x : 1);
  });
  const dayDn = el('button', { type: 'button', class: 'pk-step', id: 'pk-days-dn', text: '−' });
  const dayUp = el('button', { type: 'button', class: 'pk-step', id: 'pk-days-up', text: '+' });
  dayDn.addEventListener('click', () => setDays(S.x - 1));
  dayUp.addEventListener('click', () => setDays(S.x + 1));
  right.append(
    el(
      'div',
      { class: 'card pk-price-card' },
      el('h3', { text: tx('price') }),
      el('div', { class: 'pk-price-row' }, price, curs),
      presets,
      el('h4', { text: tx('mode') }),
      modes,
      el('label', { class: 'row switch-row' }, el('span', { text: tx('sub') }), subOn),
      el('div', { class: 'pk-sub', id: 'pk-sub-box' }, el('div', { class: 'pk-stepper' }, dayDn, days, dayUp), el('span', { text: tx('sub_days') }), el('p', { class: 'hint', text: tx('sub_note') })),
    ),
  );
  const fig = (id, key) => el('div', { class: 'pk-fig' }, el('span', { id: id + '-l', text: typeof tx(key) === 'string' ? tx(key) : '' }), el('b', { id }));
  const clear = el('button', { type: 'button', class: 'btn', id: 'pk-clear', text: tx('clear') });
  clear.addEventListener('click', () => {
    const m = S.m;
    S = M.blank(S.c);
    S.m = m;
    price.value = '';
    build();
  });
  right.append(
    el(
      'div',
      { class: 'card pk-result', id: 'pk-result' },
      el('div', { class: 'pk-verdict' }, el('b', { id: 'pk-ratio' }), el('b', { id: 'pk-word' }), el('p', { id: 'pk-expl' })),
      el('div', { class: 'pk-figs' }, fig('pk-value', 'value'), fig('pk-diff', 'diff'), fig('pk-per', 'per1'), fig('pk-xbase', 'base')),
      el('p', { class: 'hint', id: 'pk-base-note' }),
      el('h4', { text: tx('list') }),
      el('ul', { class: 'pk-list', id: 'pk-list' }),
      clear,
    ),
  );
  root.append(el('div', { class: 'pk-cols' }, left, right));
  root.append(
    el(
      'details',
      { class: 'pk-how' },
      el('summary', { text: tx('how') }),
      el('p', { text: tx('how1') }),
      el('p', { text: tx('how2') }),
      el('p', { text: tx('how3', { r: fmtN(D.usd_rub, 0, 4) }) }),
      el('p', { text: tx('note_ex', { d: D.seen }) }),
    ),
  );
  for (const b of qa('[data-ex]')) {
    b.addEventListener('click', () => {
      S = M.example(S, b.dataset.ex, lang);
      for (const k of Object.keys(S.q)) openGroups.add(M.byKey.get(k).g);
      build();
    });
  }
  price.value = S.p;
  repaint();
  fitExamples(exRow);
  exRow.scrollLeft = exAt;
  paintExSteps(exRow);
  exResize.disconnect();
  exResize.observe(exRow);
}

// ---- the examples' row -----------------------------------------------------------

// One row that scrolls sideways and shows whole cards only: as many cards as
// its width holds at their least width (8.5rem, the style sheet's too),
// widened to fill it, in whole pixels (what is left over stays at the row's
// end, narrower than a gap), and scrolled a card at a time (the style
// sheet's snapping). The row draws no scroll bar: the program's engine turns
// the wheel sideways over one, where the player scrolls the page; the
// buttons beside the heading say that the row goes on and move it a row's
// width of cards at a time (a touchpad or Shift with the wheel move it too).
const EX_LEAST_REM = 8.5;

function fitExamples(row) {
  // The used width, fractions kept (clientWidth rounds them, up as well).
  const width = parseFloat(getComputedStyle(row).width) || 0;
  if (!width) return;
  const least = EX_LEAST_REM * (parseFloat(getComputedStyle(document.documentElement).fontSize) || 16);
  const gap = Math.round(parseFloat(getComputedStyle(row).columnGap) || 0);
  const n = Math.max(1, Math.floor((width + gap) / (least + gap)));
  row.style.setProperty('--pk-ex-gap', `${gap}px`);
  row.style.setProperty('--pk-ex-w', `${Math.max(1, Math.floor((width - (n - 1) * gap) / n))}px`);
  paintExSteps(row);
}

const exResize = typeof ResizeObserver === 'function' ? new ResizeObserver((entries) => entries.forEach((e) => fitExamples(e.target))) : { observe() {}, disconnect() {} };

function paintExSteps(row) {
  const end = row.scrollWidth - row.clientWidth;
  for (const b of qa('[data-ex-step]')) b.disabled = b.dataset.exStep === '-1' ? row.scrollLeft < 1 : row.scrollLeft > end - 1;
}

function stepExamples(dir) {
  const row = q('.pk-examples');
  const card = row && row.querySelector('.pk-ex');
  if (!card) return;
  const gap = parseFloat(getComputedStyle(row).columnGap) || 0;
  const pitch = card.offsetWidth + gap;
  const width = parseFloat(getComputedStyle(row).width) || 0;
  row.scrollBy({ left: dir * Math.max(1, Math.floor((width + gap) / pitch)) * pitch });
}

// ---- repaint ---------------------------------------------------------------------

function repaint() {
  const r = M.rate(S.c);
  const res = M.compute(S, base.gpu);
  const focused = document.activeElement;
  for (const row of qa('.pk-row[data-item]')) {
    const it = M.byKey.get(row.dataset.item);
    const n = own(S.q, it.k) ? S.q[it.k] : 0;
    const mu = M.mult(S, it.k);
    row.classList.toggle('on', n > 0);
    row.querySelector('.pk-unit').textContent = money(M.unit(it, S.m) * it.u * r) + (it.u === 1 ? tx('each') : tx('per') + countText(it.u));
    row.querySelector('.pk-total').textContent = n > 0 ? money(M.unit(it, S.m) * n * mu * r) + (mu > 1 ? tx('days', { n: S.x }) : '') : '';
    const daily = row.querySelector('.pk-daily');
    daily.hidden = !(S.x > 0 && n > 0);
    daily.setAttribute('aria-pressed', String(!!S.d[it.k]));
    const input = row.querySelector('.pk-n');
    if (input !== focused) input.value = n > 0 ? String(n) : '';
  }
  for (const det of qa('.pk-group')) {
    const g = res.groups[det.dataset.group];
    det.querySelector('.pk-g-n').textContent = g ? String(g.n) : '';
    det.querySelector('.pk-g-v').textContent = g ? money(g.v) : '';
  }
  const other = q('#pk-other');
  if (other !== focused) other.value = S.o ? String(Math.round(S.o * r * 100) / 100) : '';

  q('#pk-value').textContent = res.value ? money(res.value) : '–';
  q('#pk-per-l').textContent = tx('per1')[S.c];
  const card = q('#pk-result');
  if (res.ratio === null) {
    card.dataset.verdict = '';
    q('#pk-ratio').textContent = '';
    q('#pk-word').textContent = '';
    q('#pk-expl').textContent = tx('prompt');
    for (const id of ['#pk-diff', '#pk-per', '#pk-xbase']) q(id).textContent = '–';
  } else {
    const v = D.verdicts.find((x) => x.k === res.verdict);
    card.dataset.verdict = res.verdict;
    q('#pk-ratio').textContent = fmtN(res.ratio, 2, 2) + '×';
    q('#pk-word').textContent = v ? (v[lang] || v.ru)[0] : '';
    q('#pk-expl').textContent = v ? (v[lang] || v.ru)[1] : '';
    q('#pk-diff').textContent = (res.value >= res.price ? '+' : '') + money(res.diff);
    q('#pk-per').textContent = money(res.per);
    q('#pk-xbase').textContent = res.xBase === null ? '–' : '×' + fmtN(res.xBase, 1, 1);
  }
  q('#pk-base-note').textContent = tx('base_tip', { g: Math.round(base.gpu) }) + ' · ' + tx(base.fromCatalog ? 'base_cat' : 'base_def');
  const list = q('#pk-list');
  list.replaceChildren();
  for (const line of res.lines) {
    const it = M.byKey.get(line.k);
    const n = countText(line.n);
    list.append(
      el(
        'li',
        { 'data-k': line.k },
        icon(it.i),
        el('span', { text: (it[lang] || it.ru) + (line.mult > 1 ? ' ' + n + tx('days', { n: line.mult }) : ' ×' + n) }),
        el('b', { text: money(line.v) }),
      ),
    );
  }
  if (S.o) list.append(el('li', { 'data-k': 'other' }, el('span', { text: tx('other') }), el('b', { text: money(S.o * r) })));
  if (!list.firstChild) list.append(el('li', { class: 'muted', text: tx('none') }));
  q('#pk-sub').checked = S.x > 0;
  q('#pk-sub-box').hidden = !(S.x > 0);
  if (q('#pk-days') !== focused) q('#pk-days').value = S.x > 0 ? String(S.x) : '';
  for (const b of qa('[data-cur]')) b.setAttribute('aria-pressed', String(b.dataset.cur === S.c));
  for (const b of qa('[data-mode]')) b.setAttribute('aria-pressed', String(b.dataset.mode === S.m));
  for (const b of qa('[data-preset]')) b.setAttribute('aria-pressed', String(b.dataset.preset === S.p));
  for (const b of qa('[data-ex]')) b.setAttribute('aria-pressed', String(b.dataset.ex === S.e));
  save();
}

// ---- wiring --------------------------------------------------------------------------

// Builds the calculator into deps.panel; see the top of the file.
export function mountCalc(deps) {
  env = deps;
  lang = pickLang();
  loadState();
  build();
}

// The page language changed: rebuilt, the state kept.
export function relabelCalc() {
  if (env) build();
}

// The page is on screen: the shop's gem base, when the program is there.
export function calcShown() {
  if (!env || !env.hasBridge()) return;
  env
    .call('offers_list', { force: false })
    .then((a) => {
      if (a && a.ok === true && a.base && typeof a.base.gems_per_usd === 'number' && a.base.gems_per_usd > 0) {
        base = { gpu: a.base.gems_per_usd, fromCatalog: a.base.from_catalog === true };
        repaint();
      }
    })
    .catch(() => {});
}

// Demo: an example picked by its key.
export function calcExample(key) {
  if (!env || !D.examples.some((e) => e.k === key)) return;
  S = M.example(S, key, lang);
  for (const k of Object.keys(S.q)) openGroups.add(M.byKey.get(k).g);
  build();
}

// The souls page: soul stones in hand and spent, what dropped from them for
// which heroes, how much came from the wish list, totals by stone, rarity and
// awakening stars, the wish list and the history of summon batches. One
// module for two places: full size as the main window's page "souls", and
// compact as the overlay's souls block. Its data is the answer of the
// command "souls_history"; without the program it shows invented sample data.
//
//   const view = mount(host, { compact, head, demo, ak });
//   view.refresh(); view.destroy();
//
// Every text from outside (hero names, error texts) is set as text, never as
// markup.

import { every, cancel } from '../beat.js';

const POLL_MS = 8000;
const KNOWN_STONES = ['12001', '12002', '12003', '10700'];
const HISTORY_ROWS = 60;
const COMPACT_ROWS = 5;

export const L = {
  ru: {
    title: 'Души',
    lead: 'Какие души выпали из камней душ в Алтаре душ, для каких героев, сколько камней потрачено и осталось, и сколько выпало из списка желаний. Помощник записывает, пока открыта игра; всё хранится только на этом ПК.',
    empty: 'Записи пока нет. Откройте игру с помощником и призовите души в Алтаре душ: каждый призыв попадёт сюда.',
    since: 'запись с {d}',
    recording: 'идёт запись',
    paused: 'сейчас не в игре',
    stones: 'Камни душ',
    have: 'в наличии',
    life: 'призвано за всё время',
    summons_rec: 'призывов записано',
    s12001: 'Тленные камни',
    s12002: 'Нетленные камни',
    s12003: 'Вечные камни',
    s10700: 'Самоцветы',
    kpi_drops: 'Душ выпало',
    kpi_drops_sub: 'по записи помощника',
    kpi_wish: 'Из списка желаний',
    kpi_wish_sub: '{n} из {m} с известным героем',
    kpi_rate: 'Доля желанных',
    kpi_rate_sub: 'чем выше, тем лучше список',
    kpi_coll: 'Душ в коллекции',
    kpi_coll_sub: 'сейчас на аккаунте',
    kpi_used: 'Душ потрачено',
    kpi_used_sub: 'пробуждение, продажа',
    th_stone: 'Камень',
    th_sum: 'Призывов',
    th_drop: 'Душ',
    th_wish: 'Желанных',
    th_rate: '% желанных',
    by_rarity: 'По редкости',
    by_grade: 'По звёздам пробуждения',
    of_wish: 'желанных {n}',
    wishlist: 'Список желаний',
    wish_none: 'Список желаний пуст: герои из него получают повышенный шанс на душу.',
    history: 'История',
    hist_none: 'Пока ни одной выпавшей души.',
    hist_fail: 'Историю душ не удалось прочитать. Если это повторяется, загляните в «Файлы данных» в диагностике настроек ({e})',
    late: 'пока помощник не смотрел',
    other: 'ещё {n} без призыва (рынок, награды)',
    summoned: 'Призвано',
    wished: 'желанная',
    perfect: 'совершенная',
    split: 'осколочная',
    unknown_soul: 'душа №{id}',
    undecoded: 'Названия душ ещё не прочитаны (таблица типов душ не найдена в памяти игры).',
    r3: 'Редкий',
    r4: 'Эпический',
    r5: 'Легендарный',
    r6: 'Мифический',
    star: '★',
    ago_m: '{n} мин назад',
    ago_h: '{n} ч назад',
    just: 'только что',
    c_sum: '{d} душ · {w} желанных',
    c_stone: 'камни: {x}',
    demo: 'Пример: числа выдуманы',
    more: 'ещё {n}',
  },
  en: {
    title: 'Souls',
    lead: 'Which souls dropped from soulstones in the Altar of Souls, for which heroes, how many stones were spent and are left, and how many dropped from the wishlist. The zeveru records while the game is open; everything stays on this PC.',
    empty: 'No record yet. Open the game with the zeveru and summon souls at the Altar of Souls: every summon will show up here.',
    since: 'recording since {d}',
    recording: 'recording',
    paused: 'game is not running',
    stones: 'Soulstones',
    have: 'in hand',
    life: 'summoned all time',
    summons_rec: 'summons recorded',
    s12001: 'Mortal Soulstones',
    s12002: 'Immortal Soulstones',
    s12003: 'Eternal Soulstones',
    s10700: 'Prism Jewels',
    kpi_drops: 'Souls dropped',
    kpi_drops_sub: 'recorded by the zeveru',
    kpi_wish: 'From the wishlist',
    kpi_wish_sub: '{n} of {m} with a known hero',
    kpi_rate: 'Wishlist share',
    kpi_rate_sub: 'the higher, the better your list',
    kpi_coll: 'Souls in collection',
    kpi_coll_sub: 'on the account now',
    kpi_used: 'Souls used',
    kpi_used_sub: 'awakening, selling',
    th_stone: 'Stone',
    th_sum: 'Summons',
    th_drop: 'Souls',
    th_wish: 'Wishlist',
    th_rate: '% wishlist',
    by_rarity: 'By rarity',
    by_grade: 'By awakening stars',
    of_wish: 'wishlist {n}',
    wishlist: 'Wishlist',
    wish_none: 'The wishlist is empty: its heroes get a higher chance for their souls.',
    history: 'History',
    hist_none: 'No souls dropped yet.',
    hist_fail: 'The souls history could not be read. If this keeps happening, look at “Data files” in the settings diagnostics ({e})',
    late: 'while the zeveru was not watching',
    other: '{n} more without a summon (market, rewards)',
    summoned: 'Summoned',
    wished: 'wishlist',
    perfect: 'perfect',
    split: 'split',
    unknown_soul: 'soul #{id}',
    undecoded: "Soul names are not read yet (the soul type table was not found in the game's memory).",
    r3: 'Rare',
    r4: 'Epic',
    r5: 'Legendary',
    r6: 'Mythical',
    star: '★',
    ago_m: '{n} min ago',
    ago_h: '{n} h ago',
    just: 'just now',
    c_sum: '{d} souls · {w} wishlist',
    c_stone: 'stones: {x}',
    demo: 'Sample: numbers are invented',
    more: '{n} more',
  },
};

// ---- texts and formats (pure) ----------------------------------------------

// The text of a key in a language, else in Russian, else the key itself;
// "{name}" is replaced from `vars` and stays when no value is given.
export function tr(lang, key, vars) {
  const own = L[lang] && Object.prototype.hasOwnProperty.call(L[lang], key) ? L[lang][key] : undefined;
  const base = own !== undefined ? own : Object.prototype.hasOwnProperty.call(L.ru, key) ? L.ru[key] : key;
  return String(base).replace(/\{(\w+)\}/g, (m, name) => (vars && vars[name] !== undefined && vars[name] !== null ? String(vars[name]) : m));
}

const locale = (lang) => (lang === 'en' ? 'en-US' : 'ru-RU');

export function fmtNum(v, lang) {
  const n = typeof v === 'number' ? v : Number.NaN;
  if (!Number.isFinite(n)) return '—';
  return new Intl.NumberFormat(locale(lang), { maximumFractionDigits: 0 }).format(Math.round(n));
}

// a of b in percent to a tenth, with a decimal comma in both languages.
export function fmtPct(a, b) {
  if (!(typeof b === 'number' && b > 0) || typeof a !== 'number' || !Number.isFinite(a)) return '—';
  return (Math.round((a / b) * 1000) / 10).toFixed(1).replace('.', ',') + ' %';
}

export function fmtDate(t, lang) {
  return new Date(t).toLocaleDateString(locale(lang), { day: 'numeric', month: 'short' });
}

// How long ago an event was, in minutes, hours or as a date.
export function fmtAgo(t, now, lang) {
  const m = Math.max(0, Math.round((now - t) / 60000));
  if (m < 1) return tr(lang, 'just');
  if (m < 90) return tr(lang, 'ago_m', { n: m });
  if (m < 2160) return tr(lang, 'ago_h', { n: Math.round(m / 60) });
  return fmtDate(t, lang);
}

export const stoneName = (lang, id) => (L.ru['s' + id] !== undefined ? tr(lang, 's' + id) : '#' + id);
export const rarityName = (lang, r) => (L.ru['r' + r] !== undefined ? tr(lang, 'r' + r) : '#' + r);

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// Souls dropped: the drops of every stone's totals.
export function soulsDropped(data) {
  const bs = data && isObj(data.totals) && isObj(data.totals.by_stone) ? data.totals.by_stone : {};
  let sum = 0;
  for (const v of Object.values(bs)) sum += isObj(v) ? num(v.drops) : 0;
  return sum;
}

// What a soul chip shows of one row [id, souls, grade, rarity, perfect, hero, wished].
export function chipOf(row, lang, heroName) {
  const [id, souls, grade, rarity, perfect, hero, wished] = Array.isArray(row) ? row.map(num) : [];
  const known = rarity > 0 && hero > 0;
  const classes = ['so-soul'];
  if (wished === 1) classes.push('so-soul--wish');
  if (known) classes.push('so-soul--r' + rarity);
  let title = null;
  if (known) {
    const parts = [rarityName(lang, rarity), grade + tr(lang, 'star'), tr(lang, perfect ? 'perfect' : 'split')];
    if (wished === 1) parts.push(tr(lang, 'wished'));
    title = parts.join(' · ');
  }
  return {
    classes,
    title,
    grade: grade !== 0 ? grade + tr(lang, 'star') : null,
    label: known ? heroName(hero) : tr(lang, 'unknown_soul', { id }),
    count: souls > 1 ? '×' + souls : null,
    wished: wished === 1 ? tr(lang, 'wished') : null,
  };
}

// ---- sample data -----------------------------------------------------------

const DEMO_HEROES = [
  [900, 5, 'Эмбер'],
  [901, 5, 'Лорд'],
  [850, 4, 'Талия'],
  [851, 4, 'Рэйн'],
  [852, 4, 'Корнелий'],
  [800, 3, 'Лис'],
];
const DEMO_WISHED = [900, 901, 850];
const DEMO_NAMES = Object.fromEntries(DEMO_HEROES.map(([id, , name]) => [id, name]));
const GRADE_BY_RARITY = { 5: 6, 4: 5, 3: 3 };

// Invented data, the same every time (only the times follow `now`).
export function demoData(now = Date.now()) {
  let seed = 7;
  const rnd = () => {
    seed = (seed * 16807) % 2147483647;
    return seed / 2147483647;
  };
  const events = [];
  let t = now - 40 * 60000;
  for (let i = 0; i < 24; i++) {
    t -= Math.floor(rnd() * 90 * 60000);
    const stone = rnd() < 0.65 ? 12001 : 12002;
    const summons = rnd() < 0.3 ? 10 : 1 + Math.floor(rnd() * 3);
    const d = [];
    for (let r = 0; r < Math.min(3, summons); r++) {
      const [hero, rarity] = DEMO_HEROES[Math.min(DEMO_HEROES.length - 1, Math.floor(rnd() * DEMO_HEROES.length))];
      const grade = GRADE_BY_RARITY[rarity];
      d.push([100 + hero - 800, 1, grade, rarity, grade >= 5 ? 1 : 0, hero, DEMO_WISHED.includes(hero) ? 1 : 0]);
    }
    const o = rnd() < 0.1 ? 1 : 0;
    const late = rnd() < 0.08;
    events.push({ t, s: { [stone]: summons }, d, o, h: { [stone]: 200 - 3 * i }, late });
  }
  const totals = { events: events.length, by_stone: {}, by_rarity: {}, by_grade: {}, wished: 0, wish_known: 0, other: 1, used: 17 };
  for (const e of events) {
    const [stone, summons] = Object.entries(e.s)[0];
    const bs = (totals.by_stone[stone] ||= { summons: 0, drops: 0, wished: 0 });
    bs.summons += summons;
    for (const [, souls, grade, rarity, , , wished] of e.d) {
      const wn = wished === 1 ? souls : 0;
      bs.drops += souls;
      bs.wished += wn;
      totals.wished += wn;
      const br = (totals.by_rarity[rarity] ||= { drops: 0, wished: 0 });
      br.drops += souls;
      br.wished += wn;
      const bg = (totals.by_grade[grade] ||= { drops: 0, wished: 0 });
      bg.drops += souls;
      bg.wished += wn;
    }
  }
  totals.wish_known = Object.values(totals.by_stone).reduce((a, v) => a + v.drops, 0);
  return {
    since: now - 9 * 86400000,
    read_at: now - 3000,
    stones: { 12001: { have: 188, life: 410 }, 12002: { have: 31, life: 96 }, 12003: { have: 4, life: 12 } },
    wish: { 5: [900, 901], 4: [850] },
    collection: 311,
    decoded: true,
    totals,
    events,
    ok: true,
    ak: 'demo',
    recording: true,
    empty: false,
    accounts: [],
  };
}

// ---- drawing ---------------------------------------------------------------

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}

function readLang() {
  let s = null;
  try {
    s = window.localStorage.getItem('qh:lang');
  } catch {
    s = null;
  }
  if (typeof s === 'string') s = s.replace(/^"|"$/g, '');
  return s === 'en' ? 'en' : 'ru';
}

function getBridge() {
  const b = typeof window !== 'undefined' ? window.qzBridge : undefined;
  return b && typeof b.invoke === 'function' ? b : null;
}

function errorText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

export function mount(host, options = {}) {
  const opts = {
    compact: !!options.compact,
    head: options.head !== false,
    demo: options.demo !== undefined ? !!options.demo : !getBridge() || /demo=souls/.test(location.hash),
    ak: typeof options.ak === 'string' ? options.ak : null,
  };
  const inst = { lang: readLang(), data: null, fail: null, destroyed: false, seq: 0 };
  const T = (key, vars) => tr(inst.lang, key, vars);
  const N = (v) => fmtNum(v, inst.lang);
  const heroName = (id) => {
    if (opts.demo && DEMO_NAMES[id]) return DEMO_NAMES[id];
    return typeof window.heroName === 'function' ? String(window.heroName(id)) : '#' + id;
  };

  host.classList.add('so', opts.compact ? 'so--compact' : 'so--full');

  function chip(row) {
    const c = chipOf(row, inst.lang, heroName);
    const e = el('span', c.classes.join(' '));
    if (c.title) e.title = c.title;
    if (c.grade) e.append(el('i', 'so-soul__g', c.grade));
    e.append(el('b', null, c.label));
    if (c.count) e.append(document.createTextNode(' ' + c.count));
    if (c.wished) e.append(el('span', 'so-soul__w', c.wished));
    return e;
  }

  function chips(e) {
    const box = el('span', 'so-chips');
    for (const row of Array.isArray(e.d) ? e.d : []) box.append(chip(row));
    return box;
  }

  function eventRow(e, now) {
    const row = el('div', 'so-ev' + (e.late ? ' so-ev--late' : ''));
    row.append(el('span', 'so-ev__t', fmtAgo(num(e.t), now, inst.lang)));
    const s = el('span', 'so-ev__s');
    const stones = isObj(e.s) ? Object.entries(e.s) : [];
    if (stones.length) {
      s.append(el('small', 'so-muted', T('summoned') + ' '));
      s.append(document.createTextNode(stones.map(([id, n]) => `${stoneName(inst.lang, id)} ×${N(n)}`).join(', ')));
    }
    if (e.late) s.append(el('small', 'so-muted so-ev__late', T('late')));
    row.append(s);
    const c = chips(e);
    if (num(e.o) !== 0) c.append(el('small', 'so-muted', T('other', { n: N(e.o) })));
    row.append(c);
    return row;
  }

  function card(cls, title) {
    const c = el('section', 'so-card' + (cls ? ' ' + cls : ''));
    if (title) c.append(el('h3', 'so-card__h', title));
    return c;
  }

  function emptyCard() {
    const c = card('so-empty');
    c.append(el('p', null, T('empty')));
    return c;
  }

  function head(box) {
    if (!opts.head) return;
    const h = el('header', 'so-head');
    h.append(el('h2', 'so-title', T('title')), el('p', 'so-lead', T('lead')));
    box.append(h);
  }

  function tile(label, value, sub, cls) {
    const t = el('div', 'so-kpi' + (cls ? ' ' + cls : ''));
    t.append(el('small', 'so-kpi__l', label), el('b', 'so-kpi__v', value), el('small', 'so-kpi__s', sub));
    return t;
  }

  function bars(title, map, label) {
    const keys = Object.keys(map)
      .map(Number)
      .filter(Number.isFinite)
      .sort((a, b) => b - a);
    const c = card('so-bars', title);
    const max = Math.max(0, ...keys.map((k) => num(map[k] && map[k].drops)));
    for (const k of keys) {
      const v = isObj(map[k]) ? map[k] : {};
      const row = el('div', 'so-bar');
      row.append(el('span', 'so-bar__l', label(k)));
      const track = el('span', 'so-bar__track');
      const fill = el('span', 'so-bar__fill');
      fill.style.width = (max > 0 ? Math.max(3, (num(v.drops) / max) * 100) : 0) + '%';
      track.append(fill);
      if (num(v.wished) !== 0) track.append(el('small', 'so-muted so-bar__w', T('of_wish', { n: N(v.wished) })));
      row.append(track, el('b', 'so-bar__n', N(v.drops)));
      c.append(row);
    }
    return c;
  }

  function full(box, d) {
    const now = Date.now();
    head(box);
    const state = [];
    if (num(d.since) !== 0) state.push(T('since', { d: fmtDate(d.since, inst.lang) }));
    state.push(T(d.recording ? 'recording' : 'paused'));
    if (opts.demo) state.push(T('demo'));
    box.append(el('p', 'so-state so-muted', state.join(' · ')));
    const events = Array.isArray(d.events) ? d.events : [];
    const stones = isObj(d.stones) ? d.stones : {};
    if (!events.length && !Object.keys(stones).length && (d.collection === null || d.collection === undefined)) {
      box.append(emptyCard());
      return;
    }
    const totals = isObj(d.totals) ? d.totals : {};
    const byStone = isObj(totals.by_stone) ? totals.by_stone : {};
    const dropped = soulsDropped(d);

    const kpis = el('div', 'so-kpis');
    kpis.append(
      tile(T('kpi_drops'), N(dropped), T('kpi_drops_sub')),
      tile(T('kpi_wish'), N(totals.wished), T('kpi_wish_sub', { n: N(totals.wished), m: N(totals.wish_known) })),
      tile(T('kpi_rate'), fmtPct(num(totals.wished), totals.wish_known), T('kpi_rate_sub')),
      tile(T('kpi_coll'), N(d.collection), T('kpi_coll_sub')),
    );
    if (num(totals.used) !== 0) kpis.append(tile(T('kpi_used'), N(totals.used), T('kpi_used_sub')));
    box.append(kpis);

    const shown = KNOWN_STONES.filter((id) => id in stones || id in byStone);
    if (shown.length) {
      const c = card('so-stones', T('stones'));
      const tiles = el('div', 'so-stone-tiles');
      for (const id of shown) {
        const st = isObj(stones[id]) ? stones[id] : {};
        const t = el('div', 'so-stone');
        t.append(el('b', 'so-stone__name', stoneName(inst.lang, id)));
        const have = el('div', 'so-stone__have');
        have.append(el('span', 'so-amount', N(st.have)), el('small', 'so-muted', ' ' + T('have')));
        t.append(have);
        t.append(el('small', 'so-muted', `${T('life')}: ${N(num(st.life))}`));
        t.append(el('small', 'so-muted', `${T('summons_rec')}: ${N(isObj(byStone[id]) ? num(byStone[id].summons) : 0)}`));
        tiles.append(t);
      }
      c.append(tiles);
      const ids = Object.keys(byStone).sort((a, b) => Number(a) - Number(b));
      if (ids.length) {
        const table = el('table', 'so-table');
        const hr = el('tr');
        for (const k of ['th_stone', 'th_sum', 'th_drop', 'th_wish', 'th_rate']) hr.append(el('th', null, T(k)));
        const thead = el('thead');
        thead.append(hr);
        table.append(thead);
        const body = el('tbody');
        for (const id of ids) {
          const v = isObj(byStone[id]) ? byStone[id] : {};
          const tr = el('tr');
          tr.append(el('td', null, stoneName(inst.lang, id)), el('td', null, N(v.summons)), el('td', null, N(v.drops)));
          tr.append(el('td', null, N(v.wished)), el('td', null, fmtPct(num(v.wished), v.drops)));
          body.append(tr);
        }
        table.append(body);
        c.append(table);
      }
      box.append(c);
    }

    const byRarity = isObj(totals.by_rarity) ? totals.by_rarity : {};
    const byGrade = isObj(totals.by_grade) ? totals.by_grade : {};
    if (Object.keys(byRarity).length || Object.keys(byGrade).length) {
      const row = el('div', 'so-bars-row');
      if (Object.keys(byRarity).length) row.append(bars(T('by_rarity'), byRarity, (k) => rarityName(inst.lang, k)));
      if (Object.keys(byGrade).length) row.append(bars(T('by_grade'), byGrade, (k) => k + T('star')));
      box.append(row);
    }

    const wl = card('so-wish', T('wishlist'));
    const wish = isObj(d.wish) ? d.wish : {};
    const rarities = Object.keys(wish)
      .filter((r) => Array.isArray(wish[r]) && wish[r].length)
      .sort((a, b) => Number(b) - Number(a));
    for (const r of rarities) {
      const line = el('div', 'so-wish__line');
      line.append(el('span', 'so-wish__r', rarityName(inst.lang, r)));
      const heroes = el('span', 'so-chips');
      for (const h of wish[r]) {
        const c = el('span', `so-soul so-soul--wish so-soul--r${r}`);
        c.append(el('b', null, heroName(h)));
        heroes.append(c);
      }
      line.append(heroes);
      wl.append(line);
    }
    if (!rarities.length) wl.append(el('p', 'so-muted', T('wish_none')));
    box.append(wl);

    if (d.decoded === false) box.append(el('p', 'so-note so-muted', T('undecoded')));

    const hist = card('so-hist', T('history'));
    for (const e of events.slice(0, HISTORY_ROWS)) if (isObj(e)) hist.append(eventRow(e, now));
    if (events.length > HISTORY_ROWS) hist.append(el('p', 'so-muted so-more', T('more', { n: N(events.length - HISTORY_ROWS) })));
    if (!events.length) hist.append(el('p', 'so-muted', T('hist_none')));
    box.append(hist);
  }

  function compact(box, d) {
    const now = Date.now();
    const totals = isObj(d.totals) ? d.totals : {};
    const sum = el('div', 'so-sum');
    const parts = [T('c_sum', { d: N(soulsDropped(d)), w: N(totals.wished) })];
    const stones = isObj(d.stones) ? d.stones : {};
    const inHand = Object.keys(stones)
      .sort((a, b) => Number(a) - Number(b))
      .filter((id) => isObj(stones[id]) && num(stones[id].have) > 0);
    if (inHand.length) {
      const x = inHand.map((id) => `${stoneName(inst.lang, id).split(' ')[0]} ${N(stones[id].have)}`).join(' · ');
      parts.push(T('c_stone', { x }));
    }
    sum.textContent = parts.join(' · ');
    box.append(sum);
    const events = (Array.isArray(d.events) ? d.events : []).filter((e) => isObj(e) && Array.isArray(e.d) && e.d.length);
    for (const e of events.slice(0, COMPACT_ROWS)) {
      const row = el('div', 'so-ev');
      row.append(el('span', 'so-ev__t', fmtAgo(num(e.t), now, inst.lang)), chips(e));
      box.append(row);
    }
    if (!events.length) box.append(el('p', 'so-muted', T('hist_none')));
  }

  function draw() {
    if (inst.destroyed) return;
    const box = document.createDocumentFragment();
    const d = inst.data;
    if (!d) {
      if (inst.fail) box.append(el('p', 'so-muted so-fail', T('hist_fail', { e: inst.fail })));
    } else if (d.ak === null || d.ak === undefined || d.empty === true) {
      if (opts.compact) {
        box.append(el('p', 'so-muted', T('hist_none')));
      } else {
        head(box);
        box.append(emptyCard());
      }
    } else if (opts.compact) {
      compact(box, d);
    } else {
      full(box, d);
    }
    host.replaceChildren(box);
    host.dataset.soLang = inst.lang;
  }

  function request() {
    if (inst.destroyed) return;
    if (opts.demo) {
      inst.data = demoData();
      inst.fail = null;
      draw();
      return;
    }
    const bridge = getBridge();
    if (!bridge) return;
    const seq = ++inst.seq;
    let p;
    try {
      p = Promise.resolve(bridge.invoke('souls_history', { ak: opts.ak, limit: opts.compact ? 20 : 120 }));
    } catch (e) {
      p = Promise.reject(e);
    }
    p.then(
      (ans) => {
        if (seq !== inst.seq) return;
        if (isObj(ans) && ans.ok === true) {
          inst.data = ans;
          inst.fail = null;
        } else {
          inst.data = null;
          inst.fail = isObj(ans) && typeof ans.error === 'string' ? ans.error : '';
        }
        draw();
      },
      (e) => {
        if (seq !== inst.seq) return;
        inst.fail = errorText(e);
        draw();
      },
    );
  }

  // The page language lives in "qh:lang"; the frames set the document's
  // "lang" attribute whenever it changes.
  const watcher = new MutationObserver(() => {
    const lang = readLang();
    if (lang !== inst.lang) {
      inst.lang = lang;
      draw();
    }
  });
  watcher.observe(document.documentElement, { attributes: true, attributeFilter: ['lang'] });

  // Asks again every 8 s while the host is on screen.
  const timer = every(POLL_MS, () => {
    if (host.isConnected && host.offsetParent !== null) request();
  });

  draw();
  request();

  return {
    refresh: request,
    destroy() {
      inst.destroyed = true;
      cancel(timer);
      watcher.disconnect();
      host.replaceChildren();
      host.classList.remove('so', 'so--compact', 'so--full');
      delete host.dataset.soLang;
    },
  };
}

export const QHSouls = { mount, L, demoData };
if (typeof window !== 'undefined') window.QHSouls = QHSouls;

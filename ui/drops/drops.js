// The drops pages: the boss chests of an account and what was in them, in
// two places: the page «Добыча» of the main window (an element with
// data-dr-slot="page") and the overlay's small window #drops, opened by the
// «Добыча · N» buttons (data-dr-open) of the overlay's content tab. The data
// come from drops_get; every figure is computed here from its period rows
// and nothing stored is ever changed. Without the program the page shows a
// generated sample. Names and texts from outside are set as text.
//
//   import * as drops from './drops/drops.js';
//   drops.start({ place });   // once per page; `place(el)` positions the overlay window
//   drops.poll(); drops.open('hydra');

import * as D from './drops-core.js';
import { QHBossLoot as V } from './boss-loot.js';
import { every } from '../beat.js';

const POLL_MS = 20000;
const PAGE_RECENT = 15;
const WIN_RECENT = 4;

export const L = {
  ru: {
    nav: 'Добыча',
    title: 'Добыча с боссов',
    tag: 'β',
    lead: 'Сундуки Кланового босса, Гидры и Химеры, которые вы забрали, и что в них было — по неделям и месяцам. Осколки, частицы героев и книги считаются по видам, остальное — итогами групп. Помощник видит сундук по памяти игры, пока он открыт; всё хранится на этом ПК, на сайт уходят только итоги (если вы вошли).',
    btn: 'Добыча · {n}',
    btn_tip: 'Сундуки за эту неделю; нажмите — окно добычи',
    win: 'Добыча',
    close: 'Закрыть',
    weeks: 'Недели',
    months: 'Месяцы',
    week: 'Неделя',
    month: 'Месяц',
    all: 'Всё',
    boss_all: 'Все боссы',
    diff_all: 'Все сложности',
    reward: 'Что считать',
    chests: 'Сундуки',
    per: 'на сундук',
    total: 'всего',
    n_chests: 'Сундуков: {n}',
    n_seen: 'содержимое видно у {n}',
    groups: 'Остальное',
    recent: 'Последние сундуки',
    none: 'Сундуков пока не записано. Помощник считает сундуки, которые вы заберёте, пока он открыт и видит игру.',
    wait: 'Помощник ещё не читал этот аккаунт: откройте игру.',
    unseen: 'содержимое не видно',
    via_routine: 'Рутина',
    demo: 'Пример: числа выдуманы',
    sel: '{p}: по боссам и сложностям',
    sel_hint: 'Нажмите на столбец, чтобы разобрать период по боссам и сложностям.',
    week_of: 'неделя с {d}',
    boss: 'Босс',
    rate_note: '«На сундук» — только по сундукам, содержимое которых помощник видел.',
    account: 'Аккаунт',
    'b.clan_boss': 'Клан-босс',
    'b.hydra': 'Гидра',
    'b.chimera': 'Химера',
    'b.mix': 'Общее для нескольких боссов',
    'd.easy': 'Простой',
    'd.normal': 'Обычный',
    'd.hard': 'Трудный',
    'd.brutal': 'Невозможный',
    'd.nightmare': 'Адский',
    'd.ultra': 'Ультраадский',
    'd.mix': 'Смешанно',
  },
  en: {
    nav: 'Drops',
    title: 'Boss drops',
    tag: 'β',
    lead: 'The Clan Boss, Hydra and Chimera chests you took and what was in them, by week and month. Shards, champion fragments and skill tomes are counted by type, the rest as group totals. The zeveru sees a chest in the game\u2019s memory while it is open; everything stays on this PC, only totals go to the site (when you are signed in).',
    btn: 'Drops · {n}',
    btn_tip: 'Chests this week; click for the drop window',
    win: 'Drops',
    close: 'Close',
    weeks: 'Weeks',
    months: 'Months',
    week: 'Week',
    month: 'Month',
    all: 'All',
    boss_all: 'All bosses',
    diff_all: 'All difficulties',
    reward: 'Show',
    chests: 'Chests',
    per: 'per chest',
    total: 'total',
    n_chests: 'Chests: {n}',
    n_seen: 'contents seen for {n}',
    groups: 'Everything else',
    recent: 'Last chests',
    none: 'No chests recorded yet. The zeveru counts the chests you take while it is open and sees the game.',
    wait: 'The zeveru has not read this account yet: open the game.',
    unseen: 'contents not seen',
    via_routine: 'Routine',
    demo: 'Sample: invented numbers',
    sel: '{p}: by boss and difficulty',
    sel_hint: 'Click a column to break the period down by boss and difficulty.',
    week_of: 'week of {d}',
    boss: 'Boss',
    rate_note: '\u201cPer chest\u201d counts only chests whose contents the zeveru saw.',
    account: 'Account',
    'b.clan_boss': 'Clan Boss',
    'b.hydra': 'Hydra',
    'b.chimera': 'Chimera',
    'b.mix': 'Shared by several bosses',
    'd.easy': 'Easy',
    'd.normal': 'Normal',
    'd.hard': 'Hard',
    'd.brutal': 'Brutal',
    'd.nightmare': 'Nightmare',
    'd.ultra': 'Ultra-Nightmare',
    'd.mix': 'Mixed',
  },
};

const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
export const lang = () => (String(document.documentElement.lang || '').startsWith('en') ? 'en' : 'ru');

export function t(key, params = {}) {
  const l = lang();
  let s = has(L[l], key) ? L[l][key] : has(L.ru, key) ? L.ru[key] : key;
  for (const [k, v] of Object.entries(params)) s = s.split(`{${k}}`).join(String(v));
  return s;
}
const bossName = (b) => (has(L.ru, 'b.' + b) ? t('b.' + b) : b);
const diffName = (d) => (has(L.ru, 'd.' + d) ? t('d.' + d) : d);
const fmt = (n, frac) => D.fmt(n, lang(), frac);

// ---- state ------------------------------------------------------------------------

const state = {
  doc: null,
  busy: false,
  again: false, // asked for while busy: one more ask once the answer is in
  demo: false,
  place: null,
  started: false,
};
export const view = () => state.doc;

function bridge() {
  const b = typeof window !== 'undefined' ? window.qzBridge : undefined;
  return b && typeof b.invoke === 'function' ? b : null;
}

function readStore(key, defaults) {
  let v = null;
  try {
    v = JSON.parse(window.localStorage.getItem(key));
  } catch {
    v = null;
  }
  return v && typeof v === 'object' && !Array.isArray(v) ? { ...defaults, ...v } : { ...defaults };
}
function writeStore(key, value) {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    /* storage refused: the choice lasts as long as the page */
  }
}
const winPrefs = () => readStore('qh:dr-win', { boss: 'clan_boss', span: 'weeks', diff: '' });
const pagePrefs = () => readStore('qh:dr-page', { ak: '', boss: '', diff: '', key: 'chests', span: 'weeks', sel: '' });

// The last good answer, parsed.
export function parseDoc(a) {
  if (!a || typeof a !== 'object' || a.ok !== true) return null;
  const rows = (list) => (Array.isArray(list) ? list.map(D.parseRow).filter(Boolean) : []);
  return {
    ak: typeof a.ak === 'string' ? a.ak : null,
    accounts: Array.isArray(a.accounts) ? a.accounts.filter((x) => x && typeof x.ak === 'string') : [],
    empty: a.empty === true,
    watching: a.watching === true,
    weeks: rows(a.weeks),
    months: rows(a.months),
    recent: Array.isArray(a.recent) ? a.recent.map(D.parseRecent).filter(Boolean) : [],
  };
}

const pageHosts = () => [...document.querySelectorAll('[data-dr-slot="page"]')];
const visible = (el) => !!el && !el.hidden && !el.closest('[hidden]') && el.getClientRects().length > 0;
const winEl = () => document.getElementById('drops');
const pageVisible = () => pageHosts().some(visible);

// One ask at a time. An ask wanted meanwhile (another account chosen, the
// page shown) follows the answer, since that answer may be for what the page
// showed before.
export function poll() {
  if (state.busy) {
    state.again = true;
    return Promise.resolve();
  }
  const b = bridge();
  if (!b) {
    if (!state.doc) state.doc = parseDoc(demoDoc(Date.now()));
    state.demo = true;
    paint();
    return Promise.resolve();
  }
  state.busy = true;
  const ak = pagePrefs().ak;
  const args = ak && pageVisible() ? { ak } : {};
  return Promise.resolve()
    .then(() => b.invoke('drops_get', args))
    .then(
      (a) => {
        const doc = parseDoc(a);
        if (doc) state.doc = doc;
      },
      () => {},
    )
    .finally(() => {
      state.busy = false;
      paint();
      if (state.again) {
        state.again = false;
        poll();
      }
    });
}

export function paint() {
  fillButtons();
  for (const host of pageHosts()) paintPage(host);
  paintWindow();
}

// ---- elements ----------------------------------------------------------------------

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}
function chip(label, on, click) {
  const b = el('button', 'dr-chip' + (on ? ' on' : ''), label);
  b.type = 'button';
  b.setAttribute('aria-pressed', String(!!on));
  b.addEventListener('click', click);
  return b;
}
function reward(key, n, named = false) {
  const box = el('span', 'dr-rw');
  const id = D.iconOf(key, V);
  const name = D.nameOf(key, lang(), V);
  if (id) {
    const img = el('img', 'dr-ic');
    img.src = `img/drops/${id}.webp`;
    img.alt = name;
    img.title = name;
    img.width = 24;
    img.height = 24;
    box.append(img);
    if (named) box.append(el('span', 'dr-rn', name));
  } else {
    box.append(el('span', 'dr-rn', name));
  }
  if (n !== undefined) box.append(el('b', null, fmt(n)));
  return box;
}
const pad = (n) => String(n).padStart(2, '0');
function localStamp(ms) {
  const d = new Date(ms);
  return `${pad(d.getDate())}.${pad(d.getMonth() + 1)} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}
function recentLine(r) {
  const li = el('li', 'dr-ev');
  li.append(el('time', null, localStamp(r.t)));
  li.append(el('span', 'dr-ev-t', D.chestTitle(r.chests, bossName, diffName)));
  if (r.via === 'routine') li.append(el('span', 'dr-tag', t('via_routine')));
  const loot = el('span', 'dr-ev-l');
  if (!r.seen) loot.append(el('i', null, t('unseen')));
  else {
    const keys = Object.keys(r.loot);
    const detail = keys.filter((k) => D.isDetail(k, V));
    const rest = keys.filter((k) => !D.isDetail(k, V));
    for (const k of [...detail, ...rest]) loot.append(reward(k, r.loot[k]));
    if (keys.length === 0) loot.append(el('span', null, '—'));
  }
  li.append(loot);
  return li;
}
const holds = (r, boss, diff) => r.chests.some((c) => c.boss === boss) && (!diff || r.chests.some((c) => c.diff === diff));

function emptyText(doc) {
  return doc && !doc.watching ? t('wait') : t('none');
}
const nothing = (doc) => !doc || (doc.empty && doc.weeks.length === 0);

// ---- the overlay's buttons and window -------------------------------------------------

export function fillButtons() {
  const now = Date.now();
  for (const b of document.querySelectorAll('[data-dr-open]')) {
    const boss = b.dataset.drOpen;
    const n = state.doc ? D.chestsIn(state.doc.weeks, boss, 'weeks', now) : 0;
    const text = t('btn', { n });
    if (b.textContent !== text) b.textContent = text;
    if (b.title !== t('btn_tip')) b.title = t('btn_tip');
    if (!b.dataset.drWired) {
      b.dataset.drWired = '1';
      b.addEventListener('click', (e) => {
        e.stopPropagation();
        open(b.dataset.drOpen);
      });
    }
  }
  for (const e of document.querySelectorAll('[data-dr]')) if (e.textContent !== t(e.dataset.dr)) e.textContent = t(e.dataset.dr);
  for (const e of document.querySelectorAll('[data-dr-title]')) if (e.title !== t(e.dataset.drTitle)) e.title = t(e.dataset.drTitle);
}

export function open(boss) {
  const p = winPrefs();
  writeStore('qh:dr-win', { ...p, boss: D.BOSSES.includes(boss) ? boss : 'clan_boss', diff: '' });
  const w = winEl();
  if (w) w.hidden = false;
  paintWindow();
  poll();
}

function closeWindow() {
  const w = winEl();
  if (w) w.hidden = true;
  if (state.place) state.place(null);
}

function paintWindow() {
  const w = winEl();
  if (!w || w.hidden) return;
  const title = document.getElementById('dw-title');
  const spans = document.getElementById('dw-spans');
  const body = document.getElementById('dw-body');
  const close = document.getElementById('dw-close');
  if (close) {
    close.title = t('close');
    close.setAttribute('aria-label', t('close'));
  }
  if (title) title.textContent = t('win');
  const p = winPrefs();
  if (spans) {
    spans.replaceChildren(
      ...['weeks', 'months', 'all'].map((s) =>
        chip(t(s), p.span === s, () => {
          writeStore('qh:dr-win', { ...winPrefs(), span: s });
          paintWindow();
        }),
      ),
    );
  }
  if (!body) return;
  const doc = state.doc;
  const parts = [];
  if (nothing(doc)) {
    parts.push(el('p', 'dr-empty', emptyText(doc)));
  } else {
    const rows = p.span === 'weeks' ? doc.weeks : doc.months;
    const bossRows = D.filter(rows, { boss: p.boss });
    const offered = diffsOffered(bossRows, p.boss);
    const diff = D.keep(p.diff, offered);
    const f = { boss: p.boss, diff: diff || undefined };
    if (p.span !== 'all') f.period = D.periodKey(p.span, Date.now());
    const s = D.sum(D.filter(rows, f));
    const tabs = el('div', 'dr-tabs');
    for (const b of D.BOSSES)
      tabs.append(
        chip(bossName(b), b === p.boss, () => {
          writeStore('qh:dr-win', { ...winPrefs(), boss: b, diff: '' });
          paintWindow();
        }),
      );
    parts.push(tabs);
    if (offered.length > 1) {
      const chips = el('div', 'dr-chips');
      chips.append(chip(t('diff_all'), !diff, () => setWin({ diff: '' })));
      for (const d of offered) chips.append(chip(diffName(d), d === diff, () => setWin({ diff: d })));
      parts.push(chips);
    }
    const head = el('p', 'dr-count', t('n_chests', { n: fmt(s.n) }));
    if (s.seen < s.n) head.textContent += ' · ' + t('n_seen', { n: fmt(s.seen) });
    parts.push(head);
    const table = el('table', 'dr-table');
    for (const k of D.detailKeys(V, p.boss)) {
      const tr = el('tr');
      const name = el('td');
      name.append(reward(k, undefined, true));
      tr.append(name, el('td', 'num', fmt(s.loot[k] || 0)), el('td', 'num dim', fmt(D.rate(s, k), true) + ' ' + t('per')));
      table.append(tr);
    }
    parts.push(table);
    const groups = D.groupKeys(V, p.boss, true).filter((k) => s.loot[k] > 0);
    if (groups.length) {
      parts.push(el('h5', null, t('groups')));
      const box = el('div', 'dr-groups');
      for (const k of groups) box.append(reward(k, s.loot[k]));
      parts.push(box);
    }
    const recent = doc.recent.filter((r) => holds(r, p.boss, '')).slice(0, WIN_RECENT);
    if (recent.length) {
      parts.push(el('h5', null, t('recent')));
      const ul = el('ul', 'dr-recent');
      for (const r of recent) ul.append(recentLine(r));
      parts.push(ul);
    }
  }
  if (state.demo) parts.push(el('p', 'dr-demo', t('demo')));
  body.replaceChildren(...parts);
  if (state.place) state.place(w);
}

function setWin(change) {
  writeStore('qh:dr-win', { ...winPrefs(), ...change });
  paintWindow();
}

function diffsOffered(rows, boss) {
  const b = V && V.bosses && V.bosses[boss];
  const order = b && Array.isArray(b.diffs) ? b.diffs : D.DIFF_ORDER;
  const present = new Set(rows.map((r) => r.diff));
  const out = order.filter((d) => present.has(d));
  for (const d of present) if (!out.includes(d) && d !== 'mix') out.push(d);
  if (present.has('mix')) out.push('mix');
  return out;
}

// ---- the main window's page -------------------------------------------------------

function setPage(change, again) {
  writeStore('qh:dr-page', { ...pagePrefs(), ...change });
  if (again) poll();
  else paint();
}

function paintPage(host) {
  const doc = state.doc;
  const p = pagePrefs();
  const parts = [];
  const head = el('header', 'dr-head');
  const h = el('h2', null, t('title'));
  h.append(el('span', 'beta', t('tag')));
  head.append(h, el('p', 'dr-lead', t('lead')));
  parts.push(head);
  if (nothing(doc)) {
    parts.push(el('p', 'dr-empty', emptyText(doc)));
    if (state.demo) parts.push(el('p', 'dr-demo', t('demo')));
    host.replaceChildren(...parts);
    return;
  }
  // The account selector, only with more than one account.
  if (doc.accounts.length > 1) {
    const label = el('label', 'dr-acc');
    label.append(el('span', null, t('account')));
    const sel = el('select');
    for (const a of doc.accounts) {
      const o = el('option', null, a.ak.slice(0, 6) + (a.level !== null && a.level !== undefined ? ' · ' + a.level : ''));
      o.value = a.ak;
      o.selected = a.ak === doc.ak;
      sel.append(o);
    }
    sel.addEventListener('change', () => setPage({ ak: sel.value, diff: '', sel: '' }, true));
    label.append(sel);
    parts.push(label);
  }
  const rows = p.span === 'months' ? doc.months : doc.weeks;
  const boss = D.BOSSES.includes(p.boss) ? p.boss : '';
  const present = new Set(D.filter(rows, { boss: boss || undefined }).map((r) => r.diff));
  const offered = [...D.DIFF_ORDER, 'mix'].filter((d) => present.has(d));
  const diff = D.keep(p.diff, offered);
  const rewardKeys = ['chests', ...D.detailKeys(V, boss), ...D.groupKeys(V, boss, false)];
  const key = D.keep(p.key, rewardKeys) || 'chests';
  const f = { boss: boss || undefined, diff: diff || undefined };

  const bar = el('div', 'dr-bar');
  const bosses = el('div', 'dr-chips');
  bosses.append(chip(t('boss_all'), !boss, () => setPage({ boss: '', diff: '' })));
  for (const b of D.BOSSES) bosses.append(chip(bossName(b), b === boss, () => setPage({ boss: b, diff: '' })));
  const spans = el('div', 'dr-chips');
  for (const s of ['weeks', 'months']) spans.append(chip(t(s), (p.span === 'months' ? 'months' : 'weeks') === s, () => setPage({ span: s, sel: '' })));
  const diffSel = el('select', 'dr-diff');
  diffSel.setAttribute('aria-label', t('diff_all'));
  for (const d of ['', ...offered]) {
    const o = el('option', null, d ? diffName(d) : t('diff_all'));
    o.value = d;
    o.selected = d === diff;
    diffSel.append(o);
  }
  diffSel.addEventListener('change', () => setPage({ diff: diffSel.value }));
  const keySel = el('select', 'dr-key');
  keySel.setAttribute('aria-label', t('reward'));
  for (const k of rewardKeys) {
    const o = el('option', null, D.nameOf(k, lang(), V));
    o.value = k;
    o.selected = k === key;
    keySel.append(o);
  }
  keySel.addEventListener('change', () => setPage({ key: keySel.value }));
  const keyLabel = el('label', 'dr-keyl');
  keyLabel.append(el('span', null, t('reward')), keySel);
  bar.append(bosses, spans, diffSel, keyLabel);
  parts.push(bar);

  // Tiles: chests, then the detail rewards.
  const picked = D.filter(rows, f);
  const s = D.sum(picked);
  const tiles = el('div', 'dr-tiles');
  const chestTile = el('button', 'dr-tile' + (key === 'chests' ? ' on' : ''));
  chestTile.type = 'button';
  chestTile.append(el('small', null, t('chests')), el('b', null, fmt(s.n)));
  if (s.seen < s.n) chestTile.append(el('span', null, t('n_seen', { n: fmt(s.seen) })));
  chestTile.addEventListener('click', () => setPage({ key: 'chests' }));
  tiles.append(chestTile);
  for (const k of D.detailKeys(V, boss)) {
    if (!boss && !(s.loot[k] > 0)) continue;
    const tile = el('button', 'dr-tile' + (key === k ? ' on' : ''));
    tile.type = 'button';
    const name = el('small');
    name.append(reward(k, undefined, true));
    tile.append(name, el('b', null, fmt(s.loot[k] || 0)), el('span', null, fmt(D.rateOf(picked, k, V), true) + ' ' + t('per')));
    tile.addEventListener('click', () => setPage({ key: k }));
    tiles.append(tile);
  }
  parts.push(tiles);

  // Columns of the chosen reward by period.
  const ser = D.series(rows, key, f, V);
  const top = Math.max(1, ...ser.map((x) => x.v));
  let selected = p.sel && ser.some((x) => x.p === p.sel) ? p.sel : '';
  const cols = el('div', 'dr-cols');
  for (const x of ser) {
    const c = el('button', 'dr-col' + (x.p === selected ? ' on' : ''));
    c.type = 'button';
    const barEl = el('i');
    barEl.style.height = Math.round((x.v / top) * 100) + '%';
    const weekly = p.span !== 'months';
    const label = weekly ? `${x.p.slice(8, 10)}.${x.p.slice(5, 7)}` : x.p;
    c.append(el('span', 'v', fmt(x.v)), barEl, el('span', 'l', label));
    const r = key === 'chests' ? null : x.seen > 0 ? x.v / x.seen : null;
    c.title = [weekly ? t('week_of', { d: label }) : x.p, fmt(x.v), r !== null ? fmt(r, true) + ' ' + t('per') : null, t('n_chests', { n: fmt(x.n) })]
      .filter(Boolean)
      .join(' · ');
    c.addEventListener('click', () => setPage({ sel: x.p === selected ? '' : x.p }));
    cols.append(c);
  }
  parts.push(cols);

  if (selected) {
    parts.push(el('h3', null, t('sel', { p: p.span !== 'months' ? t('week_of', { d: `${selected.slice(8, 10)}.${selected.slice(5, 7)}` }) : selected })));
    parts.push(breakdownTable(D.breakdown(rows, selected, V, f)));
  } else {
    parts.push(el('p', 'dr-hint', t('sel_hint')));
  }
  parts.push(el('p', 'dr-note', t('rate_note')));

  const recent = doc.recent.filter((r) => (!boss || holds(r, boss, diff)) && (boss || !diff || r.chests.some((c) => c.diff === diff))).slice(0, PAGE_RECENT);
  if (recent.length) {
    parts.push(el('h3', null, t('recent')));
    const ul = el('ul', 'dr-recent');
    for (const r of recent) ul.append(recentLine(r));
    parts.push(ul);
  }
  if (state.demo) parts.push(el('p', 'dr-demo', t('demo')));
  host.replaceChildren(...parts);
}

function breakdownTable(list) {
  const detail = D.detailKeys(V, '').filter((k) => list.some((r) => r.loot[k] > 0));
  const rest = D.groupKeys(V, '', true).filter((k) => list.some((r) => r.loot[k] > 0));
  const table = el('table', 'dr-table dr-break');
  const head = el('tr');
  head.append(el('th', null, t('boss')), el('th', 'num', t('chests')));
  for (const k of detail) {
    const th = el('th', 'num');
    th.append(reward(k));
    head.append(th);
  }
  if (rest.length) head.append(el('th', null, t('groups')));
  table.append(head);
  for (const r of list) {
    const tr = el('tr');
    tr.append(el('td', null, r.boss === 'mix' ? bossName('mix') : `${bossName(r.boss)} · ${diffName(r.diff)}`));
    tr.append(el('td', 'num', fmt(r.n) + (r.seen < r.n ? ` (${fmt(r.seen)})` : '')));
    for (const k of detail) {
      if (!D.gives(r.boss, k, V) && r.boss !== 'mix') tr.append(el('td', 'num dim', '—'));
      else {
        const v = r.loot[k] || 0;
        const rr = r.seen > 0 ? v / r.seen : null;
        tr.append(el('td', 'num', fmt(v) + (rr !== null && r.boss !== 'mix' ? ` · ${fmt(rr, true)}` : '')));
      }
    }
    if (rest.length) {
      const td = el('td', 'dr-groups');
      for (const k of rest) if (r.loot[k] > 0) td.append(reward(k, r.loot[k]));
      tr.append(td);
    }
    table.append(tr);
  }
  return table;
}

// ---- the sample ---------------------------------------------------------------------

// A drops_get answer of invented numbers: twelve weeks of the three bosses
// and five recent chests, from a Park-Miller generator with seed 7.
export function demoDoc(now = Date.now()) {
  let s = 7;
  const rnd = () => (s = (s * 16807) % 2147483647) / 2147483647;
  const int = (a, b) => a + Math.floor(rnd() * (b - a + 1));
  const weeks = [];
  const months = new Map();
  const monday = Date.parse(D.weekKey(now) + 'T00:00:00Z');
  for (let w = 11; w >= 0; w--) {
    const ms = monday - w * 7 * 86400000;
    const p = D.weekKey(ms);
    const m = D.monthKey(ms);
    const add = (boss, diff, n, loot) => {
      const seen = Math.max(0, n - int(0, 1));
      const text = Object.entries(loot)
        .filter(([, v]) => v > 0)
        .sort(([a], [b]) => (a < b ? -1 : 1))
        .map(([k, v]) => `${k}:${v}`)
        .join(',');
      weeks.push(`${p}|${boss}|${diff}|${n}|${seen}|${text}`);
      const key = `${m}|${boss}|${diff}`;
      const prev = months.get(key) || { n: 0, seen: 0, loot: {} };
      prev.n += n;
      prev.seen += seen;
      for (const [k, v] of Object.entries(loot)) prev.loot[k] = (prev.loot[k] || 0) + v;
      months.set(key, prev);
    };
    add('clan_boss', 'ultra', 7, { i1002: int(0, 3), i1003: int(0, 1), '@gear': int(6, 12), '@silver': int(200000, 600000), '@potion': int(10, 40) });
    add('clan_boss', 'nightmare', int(0, 7), { i1002: int(0, 2), '@gear': int(2, 8) });
    add('hydra', 'brutal', int(1, 3), { h6740: int(0, 4), '@gear': int(1, 4), '@soul': int(0, 2) });
    add('chimera', 'hard', int(0, 2), { h9200: int(0, 3), '@coin': int(50, 150) });
    add('mix', 'mix', 0, { '@gear': int(0, 3) });
  }
  const monthRows = [...months.entries()]
    .sort(([a], [b]) => (a < b ? -1 : 1))
    .map(([k, v]) => {
      const text = Object.entries(v.loot)
        .filter(([, x]) => x > 0)
        .sort(([a], [b]) => (a < b ? -1 : 1))
        .map(([key, x]) => `${key}:${x}`)
        .join(',');
      return `${k}|${v.n}|${v.seen}|${text}`;
    });
  weeks.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const recent = [];
  for (let i = 0; i < 5; i++) {
    const boss = D.BOSSES[i % 3];
    recent.push({
      t: now - (i + 1) * 5400000,
      chests: [{ boss, diff: boss === 'clan_boss' ? 'ultra' : boss === 'hydra' ? 'brutal' : 'hard', rev: i + 1 }],
      loot: boss === 'clan_boss' ? { i1002: 1, '@gear': 2 } : boss === 'hydra' ? { h6740: 2 } : { h9200: 1 },
      seen: i !== 3,
      ...(i === 1 ? { via: 'routine' } : {}),
    });
  }
  return {
    weeks,
    months: monthRows,
    recent,
    t0: now - 84 * 86400000,
    level: 70,
    last_t: now,
    chests: 120,
    accounts: [{ ak: 'demo000000000000', level: 70, chests: 120 }],
    ok: true,
    ak: 'demo000000000000',
    empty: false,
    watching: true,
  };
}

// ---- start ---------------------------------------------------------------------------

// Wires the page once: the overlay window's close button and header, the
// polls (at start, every 20 s while something of it is shown), the page's
// language and the content tab's "qh:content" event (its buttons).
export function start(opts = {}) {
  if (state.started) return;
  state.started = true;
  state.place = typeof opts.place === 'function' ? opts.place : null;
  const close = document.getElementById('dw-close');
  if (close) close.addEventListener('click', closeWindow);
  window.addEventListener('qh:content', () => fillButtons());
  new MutationObserver(() => paint()).observe(document.documentElement, { attributes: true, attributeFilter: ['lang'] });
  window.addEventListener('qh:section', (e) => {
    if (e.detail === 'drops') poll();
  });
  every(POLL_MS, () => {
    const w = winEl();
    if (pageVisible() || (w && !w.hidden) || document.querySelector('[data-dr-open]')) poll();
  });
  poll();
}

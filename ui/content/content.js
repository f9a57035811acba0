// The content tracker's pages: keys and tokens of every content with their
// resets and reminders, the damage on the three bosses, and the key history.
// It draws into every element with data-ct-slot: in the overlay "summary"
// (the overview's block), "keys", "damage" and "remind" (the content tab);
// in the main window "dash" (the dashboard card). The numbers come from
// content_get and content_history; the page stores nothing but the open
// detail lists ("qh:ct-det"). Without the program it shows sample data.
// After every repaint the window event "qh:content" is raised.
//
//   import * as content from './content/content.js';
//   content.start({ drops: true });  // drops: the overlay's «Добыча» buttons
//   content.poll(force); content.cue();

import * as C from './content-core.js';
import { every } from '../beat.js';
import { answerWatch, UNCHANGED } from '../bridge.js';

const POLL_DASH_MS = 15000;
const REPAINT_MS = 30000;
const HISTORY_EVERY_MS = 20000;
const HISTORY_DAYS = 30;

export const L = {
  ru: {
    tab: 'Контент',
    keys: 'Ключи',
    damage: 'Урон по боссам',
    remind: 'Напоминания',
    summary: 'Контент',
    title: 'Контент: ключи и урон',
    demo: 'Пример: числа выдуманы',
    reset_in: 'сброс через {t}',
    next_cycle: 'следующий цикл через {t}',
    starts_in: 'старт через {t}',
    full_short: 'запас полон',
    n_unspent: '{name}: {n} не потрачено, сброс через {t}',
    n_full: '{name}: запас полон, жетоны перестают копиться',
    cue: 'Ключи не потрачены: {list}',
    cue_full: 'запас полон: {list}',
    no_remind: 'Напоминаний нет: всё потрачено или до сброса далеко.',
    none: 'Данных ещё нет: откройте игру с помощником.',
    stale: 'по последнему чтению',
    det: 'Все сложности',
    best: 'лучший',
    last: 'последний',
    hits: 'ударов',
    cycle: 'в цикле',
    record: 'рекорд',
    dmg_none: 'Ударов по боссам пока не записано: запись начинается с первого боя после установки.',
    d: 'д',
    h: 'ч',
    m: 'мин',
    ago: '{t} назад',
    unit_b: 'млрд',
    unit_m: 'млн',
    unit_k: 'тыс.',
    'diff.unknown': 'сложность не определена',
    cb_n: '{n} КБ',
    lead: 'Ключи и жетоны по всему контенту, урон по боссам и история. Помощник считает, пока открыта игра; всё хранится только на этом ПК и не уходит в сеть.',
    hist: 'История',
    days: 'Дни',
    weeks: 'Недели',
    spent: 'потрачено',
    avail: 'было доступно',
    hits7: 'ударов за 7 дн.',
    week_of: 'неделя с {d}',
    hist_note: 'Доступно = ключи при первом чтении за день + полученные. Считается только пока помощник видит игру.',
    hist_none: 'История ключей копится: первое чтение ещё не записано.',
    when: 'когда',
    trend: 'динамика',
    boss: 'Босс',
    link: 'Ключи, урон по боссам и история — на странице «Рутина»',
    open: 'Открыть',
    'k.cb': 'Клан-босс',
    'k.hydra': 'Гидра',
    'k.chimera': 'Химера',
    'k.iron_twins': 'Железные близнецы',
    'k.fw': 'Войны фракций (склепы)',
    'k.doom_gold': 'Башня: золото',
    'k.doom_silver': 'Башня: серебро',
    'k.arena': 'Арена',
    'k.tag': 'Групп. арена',
    'k.live': 'Живая арена',
    'k.cursed_city': 'Проклятый город',
    'k.forest_energy': 'Лес: энергия',
    'k.forest_normal': 'Лес: ключи',
    'k.forest_hard': 'Лес: ключи (тр.)',
    'k.siege_battle': 'Осада: бой',
    'k.siege_defense': 'Осада: защита',
    'k.siege_rematch': 'Осада: реванш',
    'k.journey': 'Путь чемпиона',
    'k.auto_battle': 'Автобой',
    'diff.easy': 'Простой',
    'diff.normal': 'Обычный',
    'diff.hard': 'Трудный',
    'diff.brutal': 'Невозможный',
    'diff.nightmare': 'Адский',
    'diff.ultra': 'Ультраадский',
    'aff.magic': 'Магия',
    'aff.force': 'Сила',
    'aff.spirit': 'Дух',
    'aff.void': 'Тьма',
  },
  en: {
    tab: 'Content',
    keys: 'Keys',
    damage: 'Boss damage',
    remind: 'Reminders',
    summary: 'Content',
    title: 'Content: keys and damage',
    demo: 'Sample: numbers are invented',
    reset_in: 'resets in {t}',
    next_cycle: 'next cycle starts in {t}',
    starts_in: 'starts in {t}',
    full_short: 'stock full',
    n_unspent: '{name}: {n} unspent, resets in {t}',
    n_full: '{name}: stock is full, tokens stop regenerating',
    cue: 'Keys unspent: {list}',
    cue_full: 'stock full: {list}',
    no_remind: 'No reminders: everything is spent or the reset is far away.',
    none: 'No data yet: open the game with the zeveru.',
    stale: 'from the last read',
    det: 'All difficulties',
    best: 'best',
    last: 'last',
    hits: 'hits',
    cycle: 'this cycle',
    record: 'record',
    dmg_none: 'No boss hits recorded yet: recording starts with the first battle after install.',
    d: 'd',
    h: 'h',
    m: 'min',
    ago: '{t} ago',
    unit_b: 'B',
    unit_m: 'M',
    unit_k: 'K',
    'diff.unknown': 'difficulty unknown',
    cb_n: 'CB {n}',
    lead: 'Keys and tokens across all content, boss damage and history. The zeveru counts while the game is open; everything stays on this PC and never goes online.',
    hist: 'History',
    days: 'Days',
    weeks: 'Weeks',
    spent: 'spent',
    avail: 'was available',
    hits7: 'hits in 7 days',
    week_of: 'week of {d}',
    hist_note: 'Available = keys at the first read of the day + gained. Counted only while the zeveru sees the game.',
    hist_none: 'The key history is building: no first read recorded yet.',
    when: 'when',
    trend: 'trend',
    boss: 'Boss',
    link: 'Keys, boss damage and history live on the Routine page',
    open: 'Open',
    'k.cb': 'Clan Boss',
    'k.hydra': 'Hydra',
    'k.chimera': 'Chimera',
    'k.iron_twins': 'Iron Twins Fortress',
    'k.fw': 'Faction Wars (crypts)',
    'k.doom_gold': 'Tower: gold',
    'k.doom_silver': 'Tower: silver',
    'k.arena': 'Arena',
    'k.tag': 'Tag Arena',
    'k.live': 'Live Arena',
    'k.cursed_city': 'Cursed City',
    'k.forest_energy': 'Forest: energy',
    'k.forest_normal': 'Forest: keys',
    'k.forest_hard': 'Forest: keys (hard)',
    'k.siege_battle': 'Siege: battle',
    'k.siege_defense': 'Siege: defense',
    'k.siege_rematch': 'Siege: rematch',
    'k.journey': 'Champion Journey',
    'k.auto_battle': 'Auto-battle',
    'diff.easy': 'Easy',
    'diff.normal': 'Normal',
    'diff.hard': 'Hard',
    'diff.brutal': 'Brutal',
    'diff.nightmare': 'Nightmare',
    'diff.ultra': 'Ultra-Nightmare',
    'aff.magic': 'Magic',
    'aff.force': 'Force',
    'aff.spirit': 'Spirit',
    'aff.void': 'Void',
  },
};

const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
export const lang = () => (document.documentElement.lang === 'en' ? 'en' : 'ru');
export function t(key, params = {}) {
  const l = lang();
  let s = has(L[l], key) ? L[l][key] : has(L.ru, key) ? L.ru[key] : key;
  for (const [k, v] of Object.entries(params)) s = s.split(`{${k}}`).join(String(v));
  return s;
}
const keyName = (id) => (has(L.ru, 'k.' + id) ? t('k.' + id) : id);
const diffName = (d) => (d && has(L.ru, 'diff.' + d) ? t('diff.' + d) : d ? d : t('diff.unknown'));
const affName = (a) => (a && has(L.ru, 'aff.' + a) ? t('aff.' + a) : a || '');
const big = (n) => C.big(n, lang(), t);
const left = (ms) => C.left(ms, t);
function bossName(row, kind) {
  const b = row && row.boss;
  if (b && typeof b === 'object') {
    const own = b[lang()];
    if (typeof own === 'string') return own;
    if (typeof b.ru === 'string') return b.ru;
  }
  return kind;
}

// ---- state ----------------------------------------------------------------------------

const state = {
  view: null,
  hist: null,
  histAt: 0,
  busy: false,
  failed: false,
  demo: false,
  drops: false,
  slots: [],
  delivered: new Set(),
  dashKey: 'cb',
  dashSpan: 'days',
  started: false,
};
export const view = () => state.view;

function bridge() {
  const b = typeof window !== 'undefined' ? window.qzBridge : undefined;
  return b && typeof b.invoke === 'function' ? b : null;
}

function readDet() {
  try {
    const v = JSON.parse(window.localStorage.getItem('qh:ct-det'));
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}
function writeDet(kind, open) {
  const d = readDet();
  if (open) d[kind] = true;
  else delete d[kind];
  try {
    window.localStorage.setItem('qh:ct-det', JSON.stringify(d));
  } catch {
    /* kept for the page's life only */
  }
}

const visible = (el) => !!el && !el.hidden && !el.closest('[hidden]') && el.getClientRects().length > 0;

export function register(element) {
  if (state.slots.some((s) => s.element === element)) return;
  const kind = element.dataset.ctSlot;
  element.classList.add('ct', kind === 'dash' ? 'ct--dash' : 'ct--compact');
  state.slots.push({ element, kind });
}

// The answers of content_get: one that is the last again is not parsed, and
// a poll that brings nothing new (no new view, no history asked) draws no
// slot again; the times the slots show move on with the 30 s repaint.
let viewAnswers = null;

export function poll(force = false) {
  if (state.busy) return Promise.resolve();
  const b = bridge();
  const needHistory = state.slots.some((s) => s.kind === 'dash' && visible(s.element));
  if (!b) {
    state.demo = true;
    const now = Date.now();
    state.view = demoView(now);
    state.hist = demoHistory(now);
    repaint();
    return Promise.resolve();
  }
  if (!viewAnswers) viewAnswers = answerWatch(b, (cmd, args) => Promise.resolve(b.invoke(cmd, args)));
  state.busy = true;
  let fresh = force;
  return Promise.resolve()
    .then(() => viewAnswers.ask('content_get', {}))
    .then(
      (v) => {
        if (v === UNCHANGED) return;
        fresh = true;
        if (v && typeof v === 'object' && v.ok === true) {
          if (!state.view || state.view.ak !== v.ak) state.hist = null;
          state.view = v;
          state.failed = false;
        } else state.failed = true;
      },
      () => {
        fresh = true;
        state.failed = true;
      },
    )
    .then(() => {
      const ak = state.view && state.view.ak;
      if (!needHistory || !ak || !(force || !state.hist || Date.now() - state.histAt > HISTORY_EVERY_MS)) return null;
      fresh = true;
      state.histAt = Date.now();
      return Promise.resolve()
        .then(() => b.invoke('content_history', { ak, days: HISTORY_DAYS }))
        .then(
          (h) => {
            state.hist = C.historyFor(state.hist, h, ak, state.view && state.view.ak);
          },
          () => {
            state.hist = C.historyFor(state.hist, null, ak, state.view && state.view.ak);
          },
        );
    })
    .finally(() => {
      state.busy = false;
      if (fresh) repaint();
    });
}

// ---- drawing helpers ------------------------------------------------------------------

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}
function affIcon(aff) {
  const i = el('i', 'ct-aff' + (aff ? ' ct-aff--' + aff : ''));
  if (aff) i.title = affName(aff);
  return i;
}
function resetText(row, now) {
  if (row.reset_at === null || row.reset_at === undefined) return '';
  const l = left(row.reset_at - now);
  return row.phase === 'downtime' ? t('next_cycle', { t: l }) : t('reset_in', { t: l });
}
function shortReset(row, now) {
  if (row.reset_at === null || row.reset_at === undefined) return '';
  const l = left(row.reset_at - now);
  return row.phase === 'downtime' ? t('starts_in', { t: l }) : l;
}
function ago(ms, now) {
  return !ms ? '—' : t('ago', { t: left(now - ms) });
}
function cycleLine(kindKey) {
  const clan = state.view && state.view.clan && typeof state.view.clan === 'object' ? state.view.clan[kindKey] : null;
  if (!clan || (clan.current === null && clan.max === null)) return '';
  return `${t('cycle')} ${big(clan.current || 0)} · ${t('record')} ${big(clan.max || 0)}`;
}
function emptyNote() {
  const v = state.view;
  return el('p', 'ct-none', v && v.empty === false ? t('dmg_none') : t('none'));
}
function staleNote(now) {
  const v = state.view;
  if (!v || v.live !== false || state.demo) return null;
  return el('p', 'ct-stale', `${t('stale')} · ${ago(v.read_at, now)}`);
}
const keysOf = () => (state.view && Array.isArray(state.view.keys) ? state.view.keys : []);
const rowOf = (id) => keysOf().find((r) => r.id === id) || null;

// ---- slots ------------------------------------------------------------------------------

function drawKeys(now) {
  if (!state.view || keysOf().length === 0) return [emptyNote()];
  const rows = C.keyRows(keysOf());
  const list = el('div', 'ct-keys');
  const chips = el('div', 'ct-chips');
  for (const r of rows) {
    if ((r.reset_at !== null && r.reset_at !== undefined) || r.remind) {
      const line = el('div', 'ct-key' + (r.remind ? ' hot' : ''));
      line.append(el('span', 'n', keyName(r.id)), el('b', 'v', C.valueText(r)), el('span', 'r', r.remind && r.note === 'full' ? t('full_short') : resetText(r, now)));
      list.append(line);
    } else {
      const c = el('div', 'ct-chip');
      c.append(el('span', 'n', keyName(r.id)), el('b', 'v', C.valueText(r)));
      chips.append(c);
    }
  }
  const out = [list];
  if (chips.childElementCount) out.push(chips);
  const stale = staleNote(now);
  if (stale) out.push(stale);
  return out;
}

function hitLine(row) {
  const parts = [];
  if (row.cycle > 0) parts.push(`${t('cycle')} ${big(row.cycle)}`);
  parts.push(`${t('best')} ${big(row.best)}`, `${t('last')} ${big(row.last)}`, `${t('hits')} ${row.hits}`);
  const line = el('div', 'ct-hit');
  line.append(el('span', 'ct-diff', diffName(row.difficulty)), el('span', 'ct-nums', parts.join(' · ')));
  return line;
}

function drawDamage(compact) {
  const damage = state.view && Array.isArray(state.view.damage) ? state.view.damage : [];
  const out = [];
  for (const [key, kind] of C.BOSS_KEYS) {
    const rows = C.bossRows(damage, kind);
    const cyc = cycleLine(key);
    if (rows.length === 0 && !cyc) continue;
    const block = el('div', 'ct-boss');
    const head = el('div', 'ct-boss-h');
    head.append(el('b', null, rows.length ? bossName(rows[0], keyName(key)) : keyName(key)));
    if (compact && state.drops) {
      const b = el('button', 'ct-drops');
      b.type = 'button';
      b.dataset.drOpen = kind;
      head.append(b);
    }
    block.append(head);
    if (cyc) block.append(el('div', 'ct-cyc', cyc));
    if (kind === 'clan_boss') {
      for (const r of rows) {
        const c = C.cbLine(r);
        const line = el('div', 'ct-cb' + (c.thisCycle ? '' : ' old'));
        line.append(affIcon(c.affinity), el('span', 'ct-n', c.n ? t('cb_n', { n: c.n }) : ''), el('span', 'ct-diff', diffName(r.difficulty)), el('b', null, big(c.value)), el('span', 'ct-rec', c.thisCycle ? '' : t('record')));
        line.title = [affName(c.affinity), `${t('best')} ${big(r.best)}`, `${t('last')} ${big(r.last)}`, `${t('hits')} ${r.hits}`].filter(Boolean).join(' · ');
        block.append(line);
      }
    } else if (rows.length) {
      const top = C.strongest(rows) || rows[0];
      block.append(hitLine(top));
      if (C.needsDetail(rows)) {
        const det = el('details', 'ct-det');
        det.open = !!readDet()[kind];
        det.append(el('summary', null, `${t('det')} · ${rows.length}`));
        for (const r of rows) det.append(hitLine(r));
        det.addEventListener('toggle', () => writeDet(kind, det.open));
        block.append(det);
      }
    }
    out.push(block);
  }
  if (out.length === 0) out.push(el('p', 'ct-none', t('dmg_none')));
  return out;
}

function reminders() {
  return keysOf().filter((r) => r.remind);
}
function reminderText(r, now) {
  return r.note === 'full' ? t('n_full', { name: keyName(r.id) }) : t('n_unspent', { name: keyName(r.id), n: r.value, t: left(r.reset_at - now) });
}

function drawRemind(now) {
  const list = reminders();
  const note = document.getElementById('ct-remind-note');
  if (note) note.textContent = list.length ? String(list.length) : '';
  if (!list.length) return [el('p', 'ct-none', t('no_remind'))];
  const ul = el('ul', 'ct-remind');
  for (const r of list) ul.append(el('li', 'hot', reminderText(r, now)));
  return [ul];
}

function drawSummary(now) {
  if (!state.view || keysOf().length === 0) return [emptyNote()];
  const damage = Array.isArray(state.view.damage) ? state.view.damage : [];
  const out = [];
  for (const [key, kind] of C.BOSS_KEYS) {
    const r = rowOf(key);
    if (!r) continue;
    const line = el('div', 'ct-sum' + (r.remind ? ' hot' : ''));
    line.append(el('span', 'n', keyName(key)), el('b', 'v', C.valueText(r)), el('span', 'r', shortReset(r, now)));
    const top = C.strongest(C.bossRows(damage, kind));
    const dmg = el('span', 'd', top ? `${big(top.best)} / ${big(top.last)}` : '');
    if (top) dmg.title = diffName(top.difficulty);
    line.append(dmg);
    out.push(line);
  }
  const other = reminders().filter((r) => !C.BOSS_KEYS.some(([k]) => k === r.id));
  if (other.length) out.push(el('p', 'ct-other hot', other.map((r) => `${keyName(r.id)} ${C.valueText(r)}`).join(' · ')));
  if (state.demo) out.push(el('p', 'ct-demo', t('demo')));
  return out;
}

function chipBtn(label, on, click) {
  const b = el('button', 'ct-tgl' + (on ? ' on' : ''), label);
  b.type = 'button';
  b.setAttribute('aria-pressed', String(!!on));
  b.addEventListener('click', click);
  return b;
}

function drawDash(now) {
  if (!state.view) return [el('p', 'ct-none', t('none'))];
  const out = [];
  const head = el('header', 'ct-dash-h');
  head.append(el('h2', null, t('title')), el('p', 'ct-lead', t('lead')));
  out.push(head);
  const today = C.utcDay(now);
  const histDays = state.hist && Array.isArray(state.hist.days) ? state.hist.days : [];
  const tiles = el('div', 'ct-tiles');
  for (const [key, kind] of C.BOSS_KEYS) {
    const r = rowOf(key);
    const tile = el('div', 'ct-tile' + (r && r.remind ? ' hot' : ''));
    tile.append(el('small', null, keyName(key)), el('b', null, r ? C.valueText(r) : '—'));
    tile.append(el('span', 'r', r ? resetText(r, now) : ''));
    const cyc = cycleLine(key);
    if (cyc) tile.append(el('span', 'c', cyc));
    tile.append(el('span', 'c', `${t('hits7')}: ${C.hitsIn(histDays, kind, today, 7)}`));
    tiles.append(tile);
  }
  out.push(tiles);

  out.push(el('h3', null, t('hist')));
  const toggles = el('div', 'ct-tgls');
  for (const k of C.HISTORY_KEYS)
    toggles.append(
      chipBtn(keyName(k), state.dashKey === k, () => {
        state.dashKey = k;
        repaint();
      }),
    );
  for (const s of ['days', 'weeks'])
    toggles.append(
      chipBtn(t(s), state.dashSpan === s, () => {
        state.dashSpan = s;
        repaint();
      }),
    );
  out.push(toggles);
  const entries = !state.hist ? [] : state.dashSpan === 'days' ? C.lastDays(histDays, today, 14) : Array.isArray(state.hist.weeks) ? state.hist.weeks : [];
  if (!entries.length) out.push(el('p', 'ct-none', t('hist_none')));
  else {
    const pairs = entries.map((e) => {
      const p = e.keys && Array.isArray(e.keys[state.dashKey]) ? e.keys[state.dashKey] : [0, 0];
      return { label: String(e.date || e.from || '').slice(5), avail: Number(p[0]) || 0, spent: Number(p[1]) || 0 };
    });
    const top = Math.max(1, ...pairs.map((p) => p.avail));
    const bars = el('div', 'ct-bars');
    for (const p of pairs) {
      const col = el('div', 'ct-bar');
      const box = el('div', 'ct-bar-b');
      const a = el('i', 'a');
      a.style.height = Math.round((p.avail / top) * 100) + '%';
      const s = el('i', 's');
      s.style.height = Math.round((Math.min(p.spent, top) / top) * 100) + '%';
      box.append(a, s);
      col.append(el('span', 'cap', `${p.spent}/${p.avail}`), box, el('span', 'l', p.label));
      col.title = `${p.label}: ${t('spent')} ${p.spent} / ${t('avail')} ${p.avail}`;
      bars.append(col);
    }
    out.push(bars);
  }
  out.push(el('p', 'ct-note', t('hist_note')));
  const weeks = state.hist && Array.isArray(state.hist.weeks) ? [...state.hist.weeks].reverse() : [];
  if (weeks.length) {
    const table = el('table', 'ct-table');
    const hr = el('tr');
    hr.append(el('th', null, ''));
    for (const [key] of C.BOSS_KEYS) hr.append(el('th', 'num', keyName(key)));
    hr.append(el('th', 'num', t('hits')));
    table.append(hr);
    for (const w of weeks) {
      const tr = el('tr');
      tr.append(el('td', null, t('week_of', { d: String(w.from || '').slice(5) })));
      for (const [key] of C.BOSS_KEYS) {
        const p = w.keys && Array.isArray(w.keys[key]) ? w.keys[key] : [0, 0];
        tr.append(el('td', 'num', `${p[1]}/${p[0]}`));
      }
      const hits = C.BOSS_KEYS.reduce((a, [, kind]) => a + (Number(w.hits && w.hits[kind]) || 0), 0);
      tr.append(el('td', 'num', hits));
      table.append(tr);
    }
    out.push(table);
  }
  out.push(el('h3', null, t('damage')));
  const damage = state.hist && Array.isArray(state.hist.damage) ? state.hist.damage : Array.isArray(state.view.damage) ? state.view.damage : [];
  if (!damage.length) out.push(el('p', 'ct-none', t('dmg_none')));
  else {
    const table = el('table', 'ct-table ct-dmg');
    const hr = el('tr');
    for (const [k, cls] of [['boss', null], ['best', 'num'], ['last', 'num'], ['trend', null], ['hits', 'num'], ['when', null]]) hr.append(el('th', cls, t(k)));
    table.append(hr);
    for (const r of damage) {
      const tr = el('tr');
      const name = el('td');
      name.append(affIcon(r.affinity), el('span', null, `${bossName(r, r.kind)} · ${diffName(r.difficulty)}`));
      const spark = el('td', 'ct-spark');
      const pts = C.sparkPoints(r.recent);
      if (pts) {
        const NS = 'http://www.w3.org/2000/svg';
        const svg = document.createElementNS(NS, 'svg');
        svg.setAttribute('viewBox', '0 0 72 20');
        svg.setAttribute('width', '72');
        svg.setAttribute('height', '20');
        const line = document.createElementNS(NS, 'polyline');
        line.setAttribute('points', pts);
        svg.append(line);
        spark.append(svg);
      }
      tr.append(name, el('td', 'num', big(r.best)), el('td', 'num', big(r.last)), spark, el('td', 'num', r.hits), el('td', null, ago(r.last_at, now)));
      table.append(tr);
    }
    out.push(table);
  }
  const stale = staleNote(now);
  if (stale) out.push(stale);
  if (state.demo) out.push(el('p', 'ct-demo', t('demo')));
  return out;
}

export function repaint() {
  const now = Date.now();
  for (const s of state.slots) {
    let parts;
    if (s.kind === 'keys') parts = drawKeys(now);
    else if (s.kind === 'damage') parts = drawDamage(true);
    else if (s.kind === 'remind') parts = drawRemind(now);
    else if (s.kind === 'summary') parts = drawSummary(now);
    else if (s.kind === 'dash') parts = drawDash(now);
    else continue;
    // A slot is filled again only when it would show something else: the
    // same parts leave the page (and what others added to them) alone.
    const built = parts.map((p) => (p.nodeType === 1 ? '<' + p.outerHTML : '"' + p.textContent)).join('');
    if (s.built === built && s.element.childNodes.length === parts.length) continue;
    s.built = built;
    s.element.replaceChildren(...parts);
  }
  fillLabels();
  window.dispatchEvent(new CustomEvent('qh:content'));
}

function fillLabels() {
  for (const e of document.querySelectorAll('[data-ct]')) {
    const text = t(e.dataset.ct);
    if (e.textContent !== text) e.textContent = text;
  }
}

// The overlay's cue: the reminders as one line, or null.
export function cue() {
  const list = reminders();
  if (!list.length) return null;
  const today = C.utcDay(Date.now());
  const fresh = C.deliver(state.delivered, (state.view && state.view.ak) || '', list, today);
  const unspent = list.filter((r) => r.note !== 'full').map((r) => `${keyName(r.id)} ${r.value}`);
  const full = list.filter((r) => r.note === 'full').map((r) => keyName(r.id));
  const parts = [];
  if (unspent.length) parts.push(t('cue', { list: unspent.join(', ') }));
  if (full.length) parts.push(t('cue_full', { list: full.join(', ') }));
  return { sig: 'w' + state.delivered.size, fresh, html: escapeHtml(parts.join(' · ')), n: list.length };
}

function escapeHtml(s) {
  return String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// ---- sample data --------------------------------------------------------------------

const NAMES = {
  clan_boss: { ru: 'Владыка демонов', en: 'Demon Lord' },
  hydra: { ru: 'Гидра', en: 'Hydra' },
  chimera: { ru: 'Химера', en: 'Chimera' },
};
export function demoView(now = Date.now()) {
  const day = Math.floor(now / 86400000) * 86400000;
  const cbReset = now < day + 36000000 ? day + 36000000 : day + 122400000;
  const row = (id, value, cap, reset_at, remind, note, extra = {}) => ({ id, value, cap, reset_at, remind, note, ...extra });
  const dmg = (stage, kind, difficulty, affinity, best, last, cycle, hits, ago) => ({
    stage, cycle, kind, boss: NAMES[kind], difficulty, difficulty_names: null, affinity, affinity_names: null,
    best, last, hits, last_at: now - ago, recent: [best * 0.8, best * 0.9, last, best].map(Math.round),
  });
  return {
    keys: [
      row('cb', 2, null, cbReset, cbReset - now <= 10800000, cbReset - now <= 10800000 ? 'unspent' : ''),
      row('hydra', 1, 3, now + 2 * 86400000, false, ''),
      row('chimera', 2, 2, now + 3 * 86400000, false, '', { phase: 'active' }),
      row('iron_twins', 3, null, day + 86400000, false, ''),
      row('fw', 4, null, day + 86400000, false, ''),
      row('doom_gold', 6, null, null, false, ''),
      row('arena', 10, 10, null, true, 'full'),
      row('tag', 4, 10, null, false, ''),
      row('live', 2, null, null, false, ''),
      row('forest_energy', 0, null, null, false, ''),
    ],
    damage: [
      dmg(4019024, 'clan_boss', 'ultra', 'spirit', 41200000, 38900000, 39500000, 58, 3600000),
      dmg(4019020, 'clan_boss', 'nightmare', 'spirit', 79200000, 77000000, 0, 31, 9 * 86400000),
      dmg(8049004, 'hydra', 'nightmare', null, 210000000, 187000000, 187000000, 12, 2 * 86400000),
      dmg(8039003, 'hydra', 'brutal', null, 302000000, 290000000, 0, 20, 20 * 86400000),
      dmg(13019004, 'chimera', 'brutal', null, 54000000, 51000000, 51000000, 9, 86400000),
    ],
    clan: { cb: { max: 6, current: 4 }, hydra: { max: 2, current: 1 }, chimera: { max: null, current: null } },
    level: 70,
    read_at: now,
    remind: 2,
    t0: now - 60 * 86400000,
    ok: true,
    ak: 'demo000000000000',
    live: true,
    empty: false,
  };
}

export function demoHistory(now = Date.now()) {
  let s = 7;
  const rnd = () => (s = (s * 16807) % 2147483647) / 2147483647;
  const today = C.utcDay(now);
  const days = [];
  for (let i = 29; i >= 0; i--) {
    const date = C.addDays(today, -i);
    const cb = 2 + Math.floor(rnd() * 2);
    days.push({
      date,
      keys: { cb: [cb, cb - Math.floor(rnd() * 2)], hydra: [3, Math.floor(rnd() * 2)], chimera: [2, Math.floor(rnd() * 2)], iron_twins: [6, 4 + Math.floor(rnd() * 3)], fw: [4, Math.floor(rnd() * 5)] },
      hits: { clan_boss: 1 + Math.floor(rnd() * 3), hydra: Math.floor(rnd() * 2) },
    });
  }
  const weeks = new Map();
  for (const d of days) {
    const ms = Date.parse(d.date + 'T00:00:00Z');
    const from = C.addDays(d.date, -((new Date(ms).getUTCDay() + 6) % 7));
    const w = weeks.get(from) || { from, keys: {}, hits: {} };
    for (const [k, p] of Object.entries(d.keys)) {
      const q = w.keys[k] || [0, 0];
      w.keys[k] = [q[0] + p[0], q[1] + p[1]];
    }
    for (const [k, n] of Object.entries(d.hits)) w.hits[k] = (w.hits[k] || 0) + n;
    weeks.set(from, w);
  }
  return { days, weeks: [...weeks.values()], today, recorded_days: 30, t0: now - 60 * 86400000, ok: true, ak: 'demo000000000000', damage: demoView(now).damage, empty: false };
}

// ---- start ------------------------------------------------------------------------------

export function start(opts = {}) {
  if (state.started) return;
  state.started = true;
  state.drops = !!opts.drops;
  for (const e of document.querySelectorAll('[data-ct-slot]')) register(e);
  for (const b of document.querySelectorAll('[data-ct-open]'))
    b.addEventListener('click', () => {
      const tab = document.querySelector('[data-tab="routine"]');
      if (tab) tab.click();
    });
  fillLabels();
  new MutationObserver(() => repaint()).observe(document.documentElement, { attributes: true, attributeFilter: ['lang'] });
  const routine = document.querySelector('[data-page="routine"]');
  if (routine) {
    new MutationObserver(() => {
      if (!routine.hidden) poll(true);
    }).observe(routine, { attributes: true, attributeFilter: ['hidden'] });
  }
  every(POLL_DASH_MS, () => {
    if (state.slots.some((s) => s.kind === 'dash' && visible(s.element))) poll(false);
  });
  every(REPAINT_MS, () => {
    if (state.slots.some((s) => visible(s.element))) repaint();
  });
  poll(true);
}

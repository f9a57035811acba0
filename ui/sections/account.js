// The account section: the page head with the account picker, the tab strip
// (statistics, purchases, spending limit) and the whole statistics tab, from
// one account_stats answer: tiles per period, a bar chart per day or week,
// battles by mode, the game's own all-time counters and notes.
//
// The section element carries the picked account (data-ak) and the open tab
// (data-acct), and fires "qh:acct-pick" and "qh:acct-tab" on itself; the
// purchases page (ui/offers/purchases.js) and the spending limit
// (ui/limit/account-limit.js) fill their tabs from them.
//
// Opened without the program, "#demo=account" shows invented statistics of
// two accounts ("-empty": none, "-quiet": nothing in the last 9 days, "-p":
// the period "all"), "#demo=purchases" the purchases tab, "#demo=account-limit"
// (and "-over", "-off") the spending-limit tab.

import { state, store, call, listen, setText, setProp, setOptions, fillOnChange } from '../frame/frame.js';
import { getBridge, answerWatch, UNCHANGED } from '../bridge.js';
import { gameView } from '../format.js';
import { fill } from '../i18n.js';
import { mountPurchases, purchasesShown, paintPurchases } from '../offers/purchases.js';
import { demoHistory } from '../offers/purchases-demo.js';
import { mountLimit, paintLimit } from '../limit/account-limit.js';
import * as C from '../account-core.js';
import { TX, MODE_NAMES } from './account-texts.js';
import { demoStats } from './account-demo.js';
import { every, cancel } from '../beat.js';

const TABS = ['stats', 'purchases', 'limit'];
const RELOAD_MS = 60000;
const CHART_H = 168;
const M = { l: 44, b: 22, t: 8, r: 4 };
const SVG = 'http://www.w3.org/2000/svg';
const NO_RATE = ['clan_boss', 'hydra', 'chimera', 'world_boss'];

let host = null;
let demo = null;
let period = 'week';
let metric = 'online_min';
let data = null;
let failed = false;
let failure = '';
let chartWidth = 0;
let timer = 0;
let resizeObs = null;

const $ = (id) => document.getElementById(id);
const lang = () => (state.lang === 'en' ? 'en' : 'ru');
function t(key, vars) {
  const table = TX[lang()];
  const s = Object.prototype.hasOwnProperty.call(table, key) ? table[key] : TX.ru[key];
  if (s === undefined) return key;
  // Placeholders without a value are left as they are.
  return s.replace(/\{([a-z_]+)\}/gi, (all, name) => (vars && vars[name] !== undefined && vars[name] !== null ? fill(`{${name}}`, vars) : all));
}
const units = () => ({ k: t('k'), mln: t('mln'), bln: t('bln'), h: t('h'), m: t('m') });
const plain = (v) => C.fmtPlain(v, lang());
const large = (v) => C.fmtLarge(v, lang(), units());
const minutes = (v) => C.fmtMinutes(v, lang(), units());
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const get = (o, ...path) => path.reduce((x, k) => (x && typeof x === 'object' ? x[k] : undefined), o);

function el(tag, cls, textValue) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (textValue !== undefined) e.textContent = textValue;
  return e;
}
function svg(tag, attrs) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, String(v));
  return e;
}

function demoMode() {
  if (getBridge()) return null;
  const m = /(?:^#|&)demo=([a-z-]+)/.exec(location.hash);
  if (!m) return null;
  if (m[1].startsWith('account') || m[1] === 'purchases' || m[1] === 'purchases-set') return m[1];
  return null;
}

// ---- commands (the program's, or in the demonstration invented ones) ----

const demoSettings = { consent: false, consent_t: null, currency: 'both', scale: 'both', mode: 'mid', auto_open: true, ingame: false, cards: true };
function pageCall(cmd, args) {
  if (!demo) return call(cmd, args);
  if (cmd === 'account_stats') return Promise.resolve(demoStats(demo, args && args.ak, Date.now()));
  if (cmd === 'offers_history') return Promise.resolve(demoHistory(Math.floor(Date.now() / 1000), demoSettings));
  if (cmd === 'offers_settings_get') return Promise.resolve(demoSettings);
  if (cmd === 'offers_settings_set') {
    Object.assign(demoSettings, args && args.patch);
    return Promise.resolve({ ...demoSettings });
  }
  return Promise.reject('demo');
}

function accounts() {
  if (demo) {
    const list = [
      { ak: '0123456789abcdef', n: 1, name: 'Demo', level: 74 },
      { ak: 'fedcba9876543210', n: 2, level: 41 },
    ];
    return { read: () => ({ list, cur: list[0].ak }), label: (e, l) => e.name || (l === 'en' ? 'Account ' : 'Аккаунт ') + e.n };
  }
  return window.QHAccounts || null;
}

// ---- tabs ----

function openTab(tab, focus) {
  const next = TABS.includes(tab) ? tab : 'stats';
  host.dataset.acct = next;
  for (const b of host.querySelectorAll('[data-acct-tab]')) {
    const on = b.dataset.acctTab === next;
    b.setAttribute('aria-selected', String(on));
    b.tabIndex = on ? 0 : -1;
    if (on && focus) b.focus();
  }
  for (const name of TABS) $(`as-panel-${name}`).hidden = name !== next;
  store.setPlain('acct-tab', next);
  host.dispatchEvent(new CustomEvent('qh:acct-tab', { detail: { tab: next } }));
  if (next === 'stats' && !host.hidden) {
    chartWidth = 0;
    load();
  }
}

function onTabKey(ev) {
  const i = TABS.indexOf(host.dataset.acct);
  let j = -1;
  if (ev.key === 'ArrowRight') j = (i + 1) % TABS.length;
  else if (ev.key === 'ArrowLeft') j = (i + TABS.length - 1) % TABS.length;
  else if (ev.key === 'Home') j = 0;
  else if (ev.key === 'End') j = TABS.length - 1;
  if (j < 0) return;
  ev.preventDefault();
  openTab(TABS[j], true);
}

// ---- loading ----

function pickedAk() {
  if (host.dataset.ak) return host.dataset.ak;
  const A = accounts();
  const cur = A && A.read().cur;
  return typeof cur === 'string' && cur ? cur : null;
}

// The statistics' answers: the reload's answer is nearly always the last one
// again, which is then not parsed, and what is shown stays as it is (all of
// it comes from the answer).
let statsAnswers = null;
function load() {
  if (!statsAnswers) statsAnswers = answerWatch(demo ? null : getBridge(), pageCall);
  statsAnswers
    .ask('account_stats', { ak: pickedAk() })
    .then((answer) => {
      if (answer === UNCHANGED) return;
      if (answer && typeof answer === 'object' && answer.ok === false) {
        // The program could not read the account's history: what is shown stays.
        failed = true;
        failure = typeof answer.error === 'string' ? answer.error : '';
      } else {
        if (answer && typeof answer === 'object') data = answer;
        failed = false;
        failure = '';
      }
      paint();
    })
    .catch((e) => {
      failed = true;
      failure = getBridge() && typeof e === 'string' && !/пока недоступна/.test(e) ? causeOf(e) : '';
      paint();
    });
}

// A rejection of account_stats is the program's own words, a colon, then
// the cause it met ("статистика аккаунта не прочитана: Is a directory"): the
// page tells the failure in its own language (read_fail) and keeps only the
// cause, the system's words, in parentheses.
export function causeOf(rejection) {
  const s = String(rejection).trim();
  const at = s.indexOf(': ');
  return at >= 0 && /[А-Яа-яЁё]/.test(s.slice(0, at)) ? s.slice(at + 2).trim() : s;
}

// ---- painting ----

function applyTexts() {
  for (const e of host.querySelectorAll('[data-as]')) e.textContent = t(e.dataset.as);
  for (const e of host.querySelectorAll('[data-as-aria]')) e.setAttribute('aria-label', t(e.dataset.asAria));
  for (const e of host.querySelectorAll('[data-as-title]')) e.title = t(e.dataset.asTitle);
  const select = $('as-metric');
  for (const o of select.options) o.textContent = t(`m_${o.value}`);
}

function pickerEntries() {
  const A = accounts();
  const reg = A ? A.read() : { list: [], cur: null };
  const list = Array.isArray(reg.list) ? reg.list.filter((e) => e && typeof e.ak === 'string') : [];
  const known = new Set(list.map((e) => e.ak));
  const extra = data && Array.isArray(data.accounts) ? data.accounts.filter((ak) => typeof ak === 'string' && !known.has(ak)) : [];
  return { A, reg, list, entries: [...list, ...extra.map((ak) => ({ ak }))] };
}

function labelOf(A, e) {
  if (!e.n && !e.name) return e.ak;
  const name = A && A.label ? A.label(e, lang()) : e.ak;
  return typeof e.level === 'number' ? `${name} · ${e.level}` : name;
}

function paintPicker() {
  const { A, reg, list, entries } = pickerEntries();
  const select = $('as-pick');
  const shownAk = (data && typeof data.ak === 'string' && data.ak) || pickedAk() || '';
  // The options are rebuilt only when one of them changes.
  const options = entries.map((e) => [e.ak, labelOf(A, e)]);
  const rebuilt = fillOnChange(select, JSON.stringify(options), () => setOptions(select, options));
  if (rebuilt || select.value !== shownAk) select.value = shownAk;
  setProp($('as-pick-box'), 'hidden', entries.length < 2);
  const who = $('as-who');
  const entry = list.find((e) => e.ak === shownAk);
  if (!entry) {
    setText(who, t('who_none'));
    return;
  }
  const name = A && A.label ? A.label(entry, lang()) : entry.ak;
  // In the game now: as the answer says while it is this account's and
  // fresh; without one (the history could not be read) as home says it,
  // from the running game and the account it was read as.
  const answered = !failed && data && data.ak === entry.ak && typeof data.recording === 'boolean';
  const live = reg.cur === entry.ak && (answered ? data.recording : gameView(state.game).open);
  setText(who, `${t('who', { name, lv: typeof entry.level === 'number' ? entry.level : '?' })} · ${t(live ? 'who_live' : 'who_off')}`);
}

function paintPeriods() {
  for (const b of host.querySelectorAll('[data-period]')) b.setAttribute('aria-pressed', String(b.dataset.period === period));
}

function shown() {
  return !!(data && data.ok === true && data.ak && !(data.empty === true && !data.game));
}

function paintEmpty() {
  let textKey = data && data.ak ? 'empty_text_wait' : 'empty_text_none';
  if (!getBridge() && !demo && failed) textKey = 'locked_browser';
  // A history that could not be read is not "nothing recorded yet": the
  // card tells only the failure, without the empty state's promise of what
  // will appear and when.
  const unread = failed && !!failure;
  $('as-empty-error').textContent = unread ? t('read_fail', { e: failure }) : '';
  $('as-empty-error').hidden = !unread;
  for (const id of ['as-empty-title', 'as-empty-text', 'as-empty-list', 'as-empty-when']) $(id).hidden = unread;
  if (unread) return;
  $('as-empty-title').textContent = t('empty_title');
  $('as-empty-text').textContent = t(textKey);
  $('as-empty-list').replaceChildren(el('li', '', t('empty_l1')), el('li', '', t('empty_l2')));
  $('as-empty-when').textContent = t('empty_when');
}

function today() {
  return data && typeof data.day_key === 'string' ? data.day_key : C.dayKey(Date.now());
}

function P() {
  const p = data && data.periods && data.periods[period];
  return p && typeof p === 'object' ? p : {};
}

function paintRange(noRecord) {
  const d = today();
  const l = lang();
  let line;
  if (period === 'day') line = t('range_day', { d: C.fmtDate(d, l) });
  else if (period === 'all') line = t('range_all');
  else {
    const back = period === 'week' ? 6 : 29;
    line = t(period === 'week' ? 'range_week' : 'range_month', { a: C.fmtDate(C.addDays(d, -back), l), b: C.fmtDate(d, l) });
  }
  $('as-range').textContent = line;
  const t0 = num(data.t0);
  $('as-since').textContent = t0 ? t('sub_since', { d: C.fmtDate(t0, l, true) }) : t('sub_none');
  const pe = $('as-pe');
  pe.hidden = !noRecord;
  pe.textContent = noRecord ? t(period === 'day' ? 'pe_day' : 'pe_range') : '';
}

function trendText(field) {
  const tr = C.trend(period, field, P(), data.days, today(), num(data.t0));
  if (!tr) return '';
  if (tr.kind === 'yday') return t('trend_yday', { v: plain(tr.v) });
  if (tr.kind === 'same') return t('trend_same', { n: tr.n });
  const p = `${tr.pc > 0 ? '▲ +' : '▼ −'}${plain(Math.abs(tr.pc))} %`;
  return t('trend_vs', { p, n: tr.n });
}

function wlLine(w, l, r) {
  const wins = num(w) || 0;
  const losses = num(l) || 0;
  let s;
  if (wins + losses) s = t('wl_rate', { w: plain(wins), l: plain(losses), r: `${Math.round((wins / (wins + losses)) * 100)}%` });
  else s = t('wl', { w: plain(wins), l: plain(losses) });
  if (num(r)) s += t('retreats', { n: plain(r) });
  return s;
}

function tile({ label, value, exact, sub, trendLine, src }) {
  const periodSrc = period === 'all' ? 'game' : 'rec';
  const box = el('div', 'as-tile');
  const head = el('div', 'as-tile-head');
  head.append(el('span', 'as-tile-label', label));
  if (src && src !== periodSrc) head.append(el('span', `as-chip as-chip-${src}`, t(`src_${src}`)));
  box.append(head);
  const b = el('b', 'as-tile-value', value);
  if (exact !== undefined && exact !== null) b.title = plain(exact);
  box.append(b);
  if (sub) box.append(el('small', 'as-tile-sub', sub));
  if (trendLine) box.append(el('small', 'as-trend', trendLine));
  return box;
}

function paintTiles(noRecord) {
  const p = P();
  const g = data.game && typeof data.game === 'object' ? data.game : null;
  const all = period === 'all';
  const rec = (v, fmt = plain) => (noRecord ? t('none') : fmt(v || 0));
  const groups = { play: [], res: [], other: [] };

  // Online
  let onlineSub = '';
  if (!noRecord) {
    if (all) onlineSub = t('online_sub_all', { n: plain(p.active_days || 0) });
    else if (num(p.game_min)) onlineSub = t('online_sub_game', { v: minutes(p.game_min) });
  }
  groups.play.push(tile({ label: t('online'), value: noRecord ? t('none') : minutes(p.online_min || 0), sub: onlineSub, trendLine: noRecord ? '' : trendText('online_min'), src: 'rec' }));

  // Battles
  const gTotal = all && g ? num(get(g, 'battles', 'total')) : null;
  if (gTotal !== null) {
    let w = 0;
    let l = 0;
    const areas = get(g, 'battles', 'by_area');
    if (areas && typeof areas === 'object') for (const a of Object.values(areas)) {
      w += num(get(a, 'win')) || 0;
      l += num(get(a, 'loss')) || 0;
    }
    groups.play.push(tile({ label: t('battles'), value: plain(gTotal), sub: wlLine(w, l, 0), src: 'game' }));
  } else {
    const srcs = Array.isArray(p.battles_src) ? p.battles_src : [];
    const src = srcs.includes('game') ? 'rec' : srcs.includes('meter') ? 'meter' : 'rec';
    groups.play.push(tile({ label: t('battles'), value: rec(p.battles), sub: noRecord ? '' : wlLine(p.wins, p.losses, p.retreats), trendLine: noRecord ? '' : trendText('battles'), src }));
  }

  // Summons
  const gSummons = all && g ? num(g.summons) : null;
  if (gSummons !== null) groups.play.push(tile({ label: t('summons'), value: plain(gSummons), src: 'game' }));
  else groups.play.push(tile({ label: t('summons'), value: rec(p.summons), trendLine: noRecord ? '' : trendText('summons'), src: 'rec' }));

  // Champions
  const gHeroes = all && g ? num(g.heroes_count) : null;
  if (gHeroes !== null) groups.play.push(tile({ label: t('heroes'), value: plain(gHeroes), sub: t('heroes_all'), src: 'game' }));
  else groups.play.push(tile({ label: t('heroes'), value: noRecord ? t('none') : `+${plain(p.heroes_gained || 0)}`, sub: noRecord ? '' : t('heroes_new'), src: 'rec' }));

  // Energy, silver, gems spent
  const resTiles = [
    { key: 'energy', fmt: large, game: ['resources', 'spent', 'energy'], gained: ['resources', 'gained', 'energy'], allSub: 'energy_all_sub', sub: 'energy_sub' },
    { key: 'silver', fmt: large, game: ['resources', 'spent', 'silver'], gained: ['resources', 'gained', 'silver'], allSub: 'silver_sub', sub: 'silver_sub' },
    { key: 'gems', fmt: plain, game: ['resources', 'gems_spent'], gained: ['resources', 'gems_added'], allSub: 'gems_sub', sub: 'gems_sub' },
  ];
  for (const r of resTiles) {
    const gv = all && g ? num(get(g, ...r.game)) : null;
    if (gv !== null) {
      const gg = num(get(g, ...r.gained));
      groups.res.push(tile({ label: t(r.key), value: r.fmt(gv), exact: gv, sub: gg !== null ? t(r.allSub, { v: r.fmt(gg) }) : '', src: 'game' }));
    } else {
      const spent = p[`${r.key}_spent`] || 0;
      const gained = p[`${r.key}_gained`] || 0;
      groups.res.push(
        tile({
          label: t(r.key),
          value: rec(spent, r.fmt),
          exact: noRecord ? null : spent,
          sub: !noRecord && gained > 0 ? t(r.sub, { v: r.fmt(gained) }) : '',
          trendLine: noRecord ? '' : trendText(`${r.key}_spent`),
          src: 'rec',
        }),
      );
    }
  }

  // Daily quests, routine battles
  const gQuests = all && g ? num(get(g, 'quests', 'daily_done')) : null;
  if (gQuests !== null) groups.other.push(tile({ label: t('quests'), value: plain(gQuests), sub: t('quests_sub'), src: 'game' }));
  else groups.other.push(tile({ label: t('quests'), value: rec(p.daily_quests), sub: noRecord ? '' : t('quests_sub'), src: 'rec' }));
  if (num(p.routine_battles)) {
    groups.other.push(tile({ label: t('routine'), value: plain(p.routine_battles), sub: `${wlLine(p.routine_wins, p.routine_losses, 0)} · ${t('routine_sub')}`, src: 'rec' }));
  }

  const box = $('as-tiles');
  box.replaceChildren();
  for (const [name, tiles] of Object.entries(groups)) {
    const section = el('div', 'as-group');
    section.append(el('h3', 'as-group-title', t(`grp_${name}`)), el('div', 'as-grid'));
    section.lastChild.append(...tiles);
    box.append(section);
  }
}

function fmtMetric(v) {
  const f = C.metricFormat(metric);
  return f === 'minutes' ? minutes(v) : f === 'large' ? large(v) : plain(v);
}

function paintChart() {
  const box = $('as-chart');
  const tip = $('as-tip');
  tip.hidden = true;
  const { weeks, points } = C.chartPoints(data.days, period, metric, today());
  $('as-chart-title').textContent = t(weeks ? 'chart_weeks' : 'chart');
  box.replaceChildren();
  const max = points.reduce((m, p) => Math.max(m, p.v), 0);
  if (!(max > 0)) {
    box.append(el('p', 'as-chart-empty', t('chart_empty')));
    chartWidth = box.clientWidth;
    return;
  }
  const width = Math.max(280, box.clientWidth || 640);
  chartWidth = width;
  const step = C.scaleStep(max, C.metricFormat(metric) === 'minutes');
  const top = step * 3;
  const ticks = [0, 1, 2, 3].map((i) => fmtMetric(step * i));
  // The labels' column: at least the usual 44 px, wider for long labels ("2 h 30 min").
  const left = Math.max(M.l, Math.ceil(Math.max(...ticks.map((s) => s.length)) * 6.2) + 10);
  const plotW = width - left - M.r;
  const plotH = CHART_H - M.t - M.b;
  const y = (v) => M.t + plotH - (v / top) * plotH;
  const root = svg('svg', { width, height: CHART_H, viewBox: `0 0 ${width} ${CHART_H}`, class: 'as-svg', role: 'img' });
  root.setAttribute('aria-label', t(weeks ? 'chart_weeks' : 'chart'));
  for (let i = 0; i <= 3; i++) {
    const v = step * i;
    root.append(svg('line', { x1: left, x2: width - M.r, y1: y(v), y2: y(v), class: 'as-grid-line' }));
    const label = svg('text', { x: left - 6, y: y(v) + 4, 'text-anchor': 'end', class: 'as-axis' });
    label.textContent = ticks[i];
    root.append(label);
  }
  const slot = plotW / points.length;
  const gap = Math.min(2, slot / 4);
  const barW = Math.max(1, Math.min(40, slot - gap));
  const l = lang();
  points.forEach((p, i) => {
    const cx = left + slot * i + slot / 2;
    const h = (p.v / top) * plotH;
    if (h > 0) {
      const r = Math.min(4, barW / 2, h);
      const x = cx - barW / 2;
      const yTop = M.t + plotH - h;
      const d = `M${x},${yTop + h}V${yTop + r}Q${x},${yTop} ${x + r},${yTop}H${x + barW - r}Q${x + barW},${yTop} ${x + barW},${yTop + r}V${yTop + h}Z`;
      root.append(svg('path', { d, class: p.today ? 'as-bar as-bar-today' : 'as-bar' }));
    }
    const dateText = weeks ? `${C.fmtDate(p.a, l)} — ${C.fmtDate(p.b, l)}` : `${C.fmtWeekday(p.a, l)}, ${C.fmtDate(p.a, l)}`;
    const hover = svg('rect', { x: left + slot * i, y: M.t, width: slot, height: plotH, class: 'as-slot', 'data-i': i });
    hover.dataset.tip = `${dateText}: ${fmtMetric(p.v)}`;
    hover.addEventListener('pointerenter', (ev) => showTip(hover, cx, ev));
    hover.addEventListener('pointermove', (ev) => showTip(hover, cx, ev));
    hover.addEventListener('pointerleave', () => {
      tip.hidden = true;
    });
    root.append(hover);
  });
  // Labels under the bars: every weekday up to 7 points, else first, middle and last dates.
  const labels = [];
  if (points.length <= 7) points.forEach((p, i) => labels.push([i, C.fmtWeekday(p.a, l), 'middle']));
  else {
    const mid = Math.floor((points.length - 1) / 2);
    labels.push([0, C.fmtDate(points[0].a, l), 'start'], [mid, C.fmtDate(points[mid].a, l), 'middle'], [points.length - 1, C.fmtDate(points[points.length - 1].a, l), 'end']);
  }
  for (const [i, s, anchor] of labels) {
    const x = anchor === 'start' ? left + slot * i : anchor === 'end' ? left + slot * (i + 1) : left + slot * i + slot / 2;
    const e = svg('text', { x, y: CHART_H - 6, 'text-anchor': anchor, class: 'as-axis' });
    e.textContent = s;
    root.append(e);
  }
  box.append(root);
}

function showTip(slot, cx, ev) {
  const tip = $('as-tip');
  const box = $('as-chart');
  tip.textContent = slot.dataset.tip;
  tip.hidden = false;
  const rect = box.getBoundingClientRect();
  const x = Math.max(60, Math.min(rect.width - 60, cx));
  const y = ev ? ev.clientY - rect.top - 10 : 0;
  tip.style.left = `${x}px`;
  tip.style.top = `${y}px`;
}

function paintModes() {
  const g = data.game && typeof data.game === 'object' ? data.game : null;
  const areas = g ? get(g, 'battles', 'by_area') : null;
  let rows = [];
  let sub;
  if (period === 'all' && areas && typeof areas === 'object') {
    for (const [mode, a] of Object.entries(areas)) {
      const w = num(get(a, 'win')) || 0;
      const l = num(get(a, 'loss')) || 0;
      rows.push({ mode, battles: w + l + (num(get(a, 'draw')) || 0), wins: w, losses: l });
    }
    sub = t('src_game');
  } else {
    const by = P().by_mode;
    if (by && typeof by === 'object') for (const [mode, m] of Object.entries(by)) rows.push({ mode, battles: num(get(m, 'battles')) || 0, wins: num(get(m, 'wins')) || 0, losses: num(get(m, 'losses')) || 0 });
    sub = t('modes_sub_game');
  }
  rows = rows.filter((r) => r.battles !== 0).sort((a, b) => b.battles - a.battles);
  $('as-modes-sub').textContent = sub;
  const box = $('as-modes');
  box.replaceChildren();
  if (!rows.length) {
    box.append(el('p', 'muted', t('modes_none')));
    return;
  }
  const table = el('table', 'as-table');
  const head = el('tr');
  for (const k of ['th_mode', 'th_b', 'th_w', 'th_l', 'th_rate']) head.append(el('th', '', t(k)));
  table.append(el('thead'), el('tbody'));
  table.tHead.append(head);
  const names = MODE_NAMES[lang()];
  for (const r of rows) {
    const tr = el('tr');
    const rate = NO_RATE.includes(r.mode) || r.wins + r.losses === 0 ? t('none') : `${Math.round((r.wins / (r.wins + r.losses)) * 100)}%`;
    tr.append(el('td', '', Object.prototype.hasOwnProperty.call(names, r.mode) ? names[r.mode] : r.mode), el('td', '', plain(r.battles)), el('td', '', plain(r.wins)), el('td', '', plain(r.losses)), el('td', '', rate));
    table.tBodies[0].append(tr);
  }
  box.append(table);
}

function paintGame() {
  const box = $('as-game');
  box.replaceChildren();
  const g = data.game && typeof data.game === 'object' ? data.game : null;
  if (!g) {
    box.append(el('p', 'muted', t('g_none')));
    return;
  }
  const items = [];
  const add = (key, value, sub) => {
    if (value !== null && value !== undefined && value !== '') items.push([t(key), value, sub || '']);
  };
  const l = lang();
  const n = (...p) => num(get(g, ...p));
  const reg = n('online', 'registered_at');
  add('g_days', n('online', 'days') === null ? null : plain(n('online', 'days')), reg !== null ? t('g_since', { d: C.fmtDate(reg * 1000, l, true) }) : '');
  if (get(g, 'level') !== undefined && get(g, 'level') !== null) {
    const xp = n('account', 'xp');
    add('g_level', `${typeof g.level === 'number' ? plain(g.level) : String(g.level)}${xp !== null ? ` · ${large(xp)}` : ''}`);
  }
  add('g_power', n('account', 'power') === null ? null : large(n('account', 'power')));
  add('g_level_time', n('account', 'level_ms') === null ? null : minutes(n('account', 'level_ms') / 60000));
  if (n('battles', 'total') !== null) {
    let w = 0;
    let lo = 0;
    const areas = get(g, 'battles', 'by_area');
    if (areas && typeof areas === 'object') for (const a of Object.values(areas)) {
      w += num(get(a, 'win')) || 0;
      lo += num(get(a, 'loss')) || 0;
    }
    add('g_battles', plain(n('battles', 'total')), t('g_battles_sub', { w: plain(w), l: plain(lo) }));
  }
  add('g_energy', n('resources', 'spent', 'energy') === null ? null : large(n('resources', 'spent', 'energy')));
  add('g_silver', n('resources', 'spent', 'silver') === null ? null : large(n('resources', 'spent', 'silver')));
  add('g_gems', n('resources', 'gems_spent') === null ? null : plain(n('resources', 'gems_spent')));
  add('g_summons', n('summons') === null ? null : plain(n('summons')));
  add('g_heroes', n('heroes_count') === null ? null : plain(n('heroes_count')));
  add('g_quests', n('quests', 'daily_done') === null ? null : plain(n('quests', 'daily_done')));
  add('g_books', n('heroes', 'skill_ups') === null ? null : plain(n('heroes', 'skill_ups')));
  add('g_rank6', n('heroes', 'rank_ups', '6') === null ? null : plain(n('heroes', 'rank_ups', '6')));
  for (const [key, field] of [['g_cb', 'cb_max'], ['g_hydra', 'hydra_max'], ['g_chimera', 'chimera_max']]) {
    const v = n('clan', field);
    if (v) add(key, large(v));
  }
  if (n('arena', 'live_win') !== null || n('arena', 'live_loss') !== null) add('g_live', t('wl', { w: plain(n('arena', 'live_win') || 0), l: plain(n('arena', 'live_loss') || 0) }));
  if (n('arena', 'week_win') !== null || n('arena', 'week_loss') !== null) add('g_arena_week', t('wl', { w: plain(n('arena', 'week_win') || 0), l: plain(n('arena', 'week_loss') || 0) }));
  add('g_sessions', n('online', 'sessions') === null ? null : plain(n('online', 'sessions')));
  const dl = el('dl', 'as-game-list');
  for (const [label, value, sub] of items) {
    const row = el('div', 'as-game-item');
    const dd = el('dd', '', value);
    if (sub) dd.append(el('small', '', sub));
    row.append(el('dt', '', label), dd);
    dl.append(row);
  }
  box.append(dl);
}

function paintNotes() {
  const ul = $('as-notes');
  ul.replaceChildren();
  for (const k of ['n_game', 'n_rec', 'n_energy', 'n_battles', 'n_online_game']) ul.append(el('li', '', t(k)));
  ul.append(el('li', '', t('n_days', { n: num(data && data.kept_days) || 400 })));
}

function paint() {
  if (!host) return;
  applyTexts();
  paintPicker();
  paintPeriods();
  const ok = shown();
  $('as-empty').hidden = ok;
  $('as-body').hidden = !ok;
  $('as-bar').hidden = !ok;
  if (!ok) {
    paintEmpty();
    return;
  }
  const noRecord = C.withoutRecord(period, P());
  paintRange(noRecord);
  paintTiles(noRecord);
  paintChart();
  paintModes();
  paintGame();
  paintNotes();
}

const MARKUP = `<div class="as-head"><div class="as-head-text"><h1 data-as="title"></h1><p class="as-lead" data-as="lead"></p><p class="as-who" id="as-who"></p></div>
<label class="as-pick" id="as-pick-box" hidden><span data-as="pick"></span><select id="as-pick"></select></label></div>
<div class="as-tabs" role="tablist" data-as-aria="tabs_aria">
<button type="button" role="tab" id="as-tab-stats" data-acct-tab="stats" aria-controls="as-panel-stats" data-as="f_stats"></button>
<button type="button" role="tab" id="as-tab-purchases" data-acct-tab="purchases" aria-controls="as-panel-purchases" data-as="f_purchases"></button>
<button type="button" role="tab" id="as-tab-limit" data-acct-tab="limit" aria-controls="as-panel-limit"><span data-as="f_limit"></span></button></div>
<div id="as-panel-stats" role="tabpanel" aria-labelledby="as-tab-stats" class="as-panel">
<div class="as-bar" id="as-bar"><div class="as-periods" role="group" data-as-aria="period">
<button type="button" data-period="day" data-as="p_day"></button><button type="button" data-period="week" data-as="p_week"></button><button type="button" data-period="month" data-as="p_month"></button><button type="button" data-period="all" data-as="p_all"></button></div>
<div class="as-range"><b id="as-range"></b><small id="as-since"></small></div></div>
<div id="as-empty" class="card as-empty" hidden><h2 id="as-empty-title"></h2><p id="as-empty-text"></p><p id="as-empty-error" class="as-error" hidden></p><ul id="as-empty-list"></ul><p id="as-empty-when" class="muted"></p></div>
<div id="as-body" hidden><p id="as-pe" class="as-pe" hidden></p><div id="as-tiles"></div>
<div class="card as-chart-card"><div class="as-chart-head"><h3 id="as-chart-title"></h3><label class="as-metric"><span data-as="metric"></span><select id="as-metric"></select></label></div><div class="as-chart-wrap"><div id="as-chart" class="as-chart"></div><div id="as-tip" class="as-tip" role="tooltip" hidden></div></div></div>
<div class="as-cols"><div class="card"><h3 data-as="modes"></h3><small class="muted" id="as-modes-sub"></small><div id="as-modes"></div></div>
<div class="card"><h3 data-as="game"></h3><small class="muted" data-as="game_sub"></small><div id="as-game"></div></div></div>
<ul class="as-notes" id="as-notes"></ul></div></div>
<div id="as-panel-purchases" role="tabpanel" aria-labelledby="as-tab-purchases" class="ps-page as-panel" hidden></div>
<div id="as-panel-limit" role="tabpanel" aria-labelledby="as-tab-limit" class="as-panel sl-page" hidden></div>`;

export default {
  name: 'account',
  texts: { ru: { 'nav.account': TX.ru.nav }, en: { 'nav.account': TX.en.nav } },
  mount() {
    host = document.querySelector('[data-page="account"]');
    demo = demoMode();
    host.classList.add('page-account');
    host.innerHTML = MARKUP;
    host.dataset.ak = '';
    period = store.plain('acct-period', C.PERIODS, 'week');
    metric = store.plain('acct-metric', C.METRICS, 'online_min');
    let tab = store.plain('acct-tab', TABS, 'stats');
    if (demo === 'purchases' || demo === 'purchases-set') tab = 'purchases';
    else if (demo && demo.startsWith('account-limit')) tab = 'limit';
    else if (demo) tab = 'stats';
    if (demo === 'account-p') period = 'all';
    host.dataset.acct = tab;
    const select = $('as-metric');
    for (const m of C.METRICS) {
      const o = document.createElement('option');
      o.value = m;
      select.append(o);
    }
    select.value = metric;
    select.addEventListener('change', () => {
      metric = C.METRICS.includes(select.value) ? select.value : 'online_min';
      store.set('acct-metric', metric);
      if (shown()) paintChart();
    });
    for (const b of host.querySelectorAll('[data-period]')) {
      b.addEventListener('click', () => {
        period = b.dataset.period;
        store.set('acct-period', period);
        paint();
      });
    }
    for (const b of host.querySelectorAll('[data-acct-tab]')) {
      b.addEventListener('click', () => openTab(b.dataset.acctTab));
      b.addEventListener('keydown', onTabKey);
    }
    $('as-pick').addEventListener('change', (e) => {
      host.dataset.ak = e.target.value;
      host.dispatchEvent(new CustomEvent('qh:acct-pick', { detail: { ak: e.target.value } }));
      if (host.dataset.acct === 'stats') load();
    });
    mountPurchases({
      host,
      panel: $('as-panel-purchases'),
      call: pageCall,
      answers: () => answerWatch(demo ? null : getBridge(), pageCall),
      listen,
      accounts,
      lang: () => state.lang,
      now: () => Date.now(),
      tzMin: () => new Date().getTimezoneOffset(),
      visible: () => document.visibilityState === 'visible',
    });
    mountLimit({
      host,
      panel: $('as-panel-limit'),
      call,
      listen,
      lang: () => state.lang,
      now: () => Date.now(),
      tzMin: () => new Date().getTimezoneOffset(),
      visible: () => document.visibilityState === 'visible',
      bridged: () => !!getBridge(),
    });
    // The other tabs' scripts learn the open tab at start too.
    host.dispatchEvent(new CustomEvent('qh:acct-tab', { detail: { tab } }));
    window.addEventListener('storage', (e) => {
      if (e.key === 'qh:accounts' && host) paintPicker();
    });
    if (typeof ResizeObserver === 'function') {
      resizeObs = new ResizeObserver(() => {
        const w = $('as-chart').clientWidth;
        if (shown() && !host.hidden && Math.abs(w - chartWidth) > 4) paintChart();
      });
      resizeObs.observe($('as-chart'));
    }
    cancel(timer);
    timer = every(RELOAD_MS, () => {
      if (!host.hidden && host.dataset.acct === 'stats' && document.visibilityState === 'visible') load();
    });
  },
  ready() {
    // The demonstration opens on its own section (the frame shows the stored one next).
    if (demo) store.setPlain('tab', 'account');
  },
  relabel() {
    paint();
    paintPurchases();
    paintLimit();
  },
  paint() {
    if (host) paintPicker();
  },
  shown() {
    openTab(host.dataset.acct);
    purchasesShown();
    if (demo === 'purchases-set') $('ps-gear').click();
  },
};

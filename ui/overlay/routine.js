// The overlay's routine tab and run block. The tab shows, compactly, what
// the day checklist offers (a collect row and one row per boss or arena
// counter), the battle lines that are on and today's results, with the run
// controls of the routine page (run all, one row or one line, the dry
// switch shared with the page, the risk confirmation). The run block, a
// small movable window, shows any run in progress (a routine run started
// here, on the routine page or by the schedule, and a single program) with
// its time, current step and battle counters and the Pause, Stop and Off
// buttons. The arena card keeps the last arena result. Outside texts
// (names, notes, errors, process names) are always set as text.

import { $, ov, hooks, call, every, listen, t, tv, fmt, clock, sget, sset, aget, aset, openPanel, openPop, closePop, hoverTip, tabModules, place, soon, widgetOn, pollCounters, setText, setHidden, setAttr, fillBox } from './frame.js';
import { escapeHtml } from './calc.js';
import { says, speak } from '../i18n.js';

const POLL_MS = 15000;
const LIVE_COUNT_S = 3;
const END_SHOW_MS = 6000;
const OFF_ARM_MS = 3000;
const CANCEL_SHOW_MS = 1600;
const START_DELAY_MS = 4000;
const COLLECT = ['mail', 'quests-daily', 'quests-weekly', 'quests-monthly', 'playtime'];
const QUESTS = ['quests-daily', 'quests-weekly', 'quests-monthly'];
const BATTLES = [
  ['cb', 'clan-boss'],
  ['arena', 'arena-classic'],
  ['tag', 'arena-tag'],
  ['hydra', 'hydra'],
  ['chimera', 'chimera'],
];
const LINE_ROW = { ready: 'hot', waiting: 'wait', done: 'done', empty: 'done' };
const RESULT_CLASS = { done: 'ok', unchecked: 'warn', unverified: 'warn', off: 'warn', locked: 'warn', dry: 'dry', failed: 'fail' };

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const list = (v) => (Array.isArray(v) ? v : []);
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const el = (tag, cls, text) => {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
};

// The tab's state.
const rt = {
  list: null, // the last checklist rows
  page: null, // the last routine_get answer without "error"
  last: null,
  mine: null, // "dry" | "live" | null: a start made here
  only: null,
  name: '',
  active: false,
  dry: false,
  count: null, // {left, timer}
  confirmed: false,
  dryOn: false,
  lastPoll: -Infinity,
};

// The run block's state.
const run = {
  src: null, // "count" | "routine" | "prog" | null
  title: '',
  task: null,
  text: '',
  dry: false,
  start: 0,
  end: 0,
  pausedAt: 0,
  pausedMs: 0,
  paused: false,
  battles: null,
  wins: 0,
  losses: 0,
  gems: 0,
  end_: null, // "ok" | "fail" | null
  offed: false,
  hideTimer: 0,
  offArmed: 0,
  counters: null,
};

let programs = [];

// ---- helpers ---------------------------------------------------------------------

const lang = () => ov.lang;
const titleOf = (x) => (isObj(x) ? String((lang() === 'en' && x.title_en) || x.title || x.id || '') : '');
const viewTask = (id) => list(rt.page && rt.page.tasks).find((x) => isObj(x) && x.id === id);
const viewKind = (id) => list(rt.page && rt.page.kinds).find((x) => isObj(x) && x.id === id);

function taskName(id) {
  const task = viewTask(id);
  if (task) return titleOf(task);
  const line = list(rt.page && rt.page.lines).find((l) => isObj(l) && l.id === id);
  if (line) return titleOf(viewKind(line.kind)) || String(id);
  const names = tv('rt_task');
  return isObj(names) && names[id] ? names[id] : String(id ?? '');
}

// A line's name: its target's title, else its kind's, else its id.
function lineName(id) {
  const line = list(rt.page && rt.page.lines).find((l) => isObj(l) && l.id === id);
  if (!line) return String(id ?? '');
  const kind = viewKind(line.kind);
  const target = kind ? list(kind.targets).find((x) => isObj(x) && x.id === line.target) : null;
  return titleOf(target) || titleOf(kind) || String(line.id);
}

// The run block keeps its texts as their keys and values, and names by
// their ids ({task}, {row}, {line}, {prog}; {parts, sep} joins), and tells
// them in the language of the moment: a language switch during a run
// changes what is already shown. Outside texts stay plain strings.
function told(v) {
  return speak(v, t, (x) => {
    if (typeof x.task === 'string') return taskName(x.task);
    if (typeof x.row === 'string') return x.row === 'collect' ? t('rt_collect') : rowLabel(x.row);
    if (typeof x.line === 'string') return lineName(x.line);
    if (typeof x.prog === 'string') {
      const prog = programs.find((p) => isObj(p) && p.id === x.prog);
      return prog ? titleOf(prog) : t('run_prog');
    }
    if (Array.isArray(x.parts)) return x.parts.map(told).join(x.sep || '');
    return undefined;
  });
}

function rowLabel(id) {
  const m = tv('rc');
  return isObj(m) && m[id] ? m[id] : id;
}
function rowFull(id) {
  const m = tv('rcf');
  return isObj(m) && m[id] ? m[id] : rowLabel(id);
}

function noteText() {
  const p = rt.page;
  if (!p) return '';
  if (!(isObj(p.game) && p.game.running)) return t('rt_off');
  if (p.foreign) return t('rt_foreign', { name: String(p.foreign) });
  return '';
}

const busy = () => rt.active || !!rt.count || ((run.src === 'prog' || run.src === 'count') && !run.end_);

// ---- rows ----------------------------------------------------------------------------

function rowsOf() {
  const by = new Map();
  for (const r of list(rt.list)) if (isObj(r) && r.state !== 'na') by.set(r.id, r);
  const rows = [];
  const now = Date.now();
  const present = COLLECT.filter((id) => by.has(id));
  if (present.length) {
    const rs = present.map((id) => by.get(id));
    const hot = rs.filter((r) => r.state === 'hot');
    const play = by.get('playtime');
    const playWait = play && play.state === 'wait' && num(play.next_at) !== null && play.next_at > now;
    let state = 'info';
    if (hot.length) state = 'hot';
    else if (playWait) state = 'wait';
    else if (rs.every((r) => r.state === 'done')) state = 'done';
    let value;
    if (hot.length) value = String(hot.reduce((s, r) => s + (r.id === 'playtime' && !(r.value > 0) ? 1 : num(r.value) || 0), 0));
    else if (playWait) value = clock((play.next_at - now) / 1000);
    else value = '✓';
    const sub = [];
    const mail = by.get('mail');
    if (mail && mail.value > 0) sub.push(t('rt_s_mail', { n: mail.value }));
    const q = QUESTS.reduce((s, id) => s + ((by.get(id) && num(by.get(id).value)) || 0), 0);
    if (q > 0) sub.push(t('rt_s_quests', { n: q }));
    if (play) {
      if (play.state === 'hot') sub.push(t('rt_s_play_ready'));
      else if (playWait && hot.length) sub.push(t('rt_s_play_in', { t: clock((play.next_at - now) / 1000) }));
      else sub.push(t('rt_s_play_n', { a: num(play.taken) ?? 0, b: num(play.max) ?? 0 }));
    }
    const planCollect = list(rt.page && rt.page.plan).find((p) => isObj(p) && p.id === 'collect');
    const targets = planCollect && list(planCollect.tasks).length ? list(planCollect.tasks).map(String) : ['mail', 'quests', 'playtime'];
    rows.push({ id: 'collect', label: t('rt_collect'), said: { row: 'collect' }, state, value, sub: sub.join(' · '), targets });
  }
  for (const [id, kind] of BATTLES) {
    const r = by.get(id);
    if (!r) continue;
    let value = '—';
    if (num(r.value) !== null) value = num(r.max) !== null ? `${r.value}/${r.max}` : String(r.value);
    const targets = list(rt.page && rt.page.lines)
      .filter((l) => isObj(l) && l.kind === kind && l.on)
      .map((l) => String(l.id));
    rows.push({ id, label: rowLabel(id), said: { row: id }, state: r.state, value, sub: '', targets, row: r });
  }
  return rows;
}

function tipOf(row) {
  const parts = [];
  const now = Date.now();
  const by = new Map(list(rt.list).filter(isObj).map((r) => [r.id, r]));
  if (row.id === 'collect') {
    parts.push(`<b>${escapeHtml(t('rt_collect'))}</b>`, escapeHtml(t('rt_collect_tip')));
    const mail = by.get('mail');
    if (mail && num(mail.expiring) > 0) parts.push(escapeHtml(`${rowFull('mail')}: ${mail.expiring}`));
    const play = by.get('playtime');
    if (play && play.state !== 'na') {
      parts.push(escapeHtml(t('rt_s_play_n', { a: num(play.taken) ?? 0, b: num(play.max) ?? 0 })));
      if (num(play.next_at) > now) parts.push(escapeHtml(t('rt_in', { t: clock((play.next_at - now) / 1000) })));
    }
    const daily = by.get('quests-daily');
    if (daily && num(daily.reset_at)) parts.push(escapeHtml(`${rowFull('quests-daily')}: ${t('rt_reset', { t: clock((daily.reset_at - now) / 1000) })}`));
  } else {
    parts.push(`<b>${escapeHtml(rowFull(row.id))}</b>`);
    if (row.state === 'hot' && (row.id === 'arena' || row.id === 'tag')) parts.push(escapeHtml(t('rt_hint_full')));
    if (row.state === 'hot' && (row.id === 'cb' || row.id === 'chimera')) parts.push(escapeHtml(t('rt_hint_spend')));
    if (row.state === 'hot' && !row.targets.length) parts.push(`<span class="amber">${escapeHtml(t('rt_line_off'))}</span>`);
    if (row.row && num(row.row.reset_at)) parts.push(escapeHtml(t('rt_reset', { t: clock((row.row.reset_at - now) / 1000) })));
  }
  return parts.join('<br>');
}

const rowEls = new Map();

function paintRows() {
  const box = $('rt-rows');
  if (!box) return;
  const rows = rowsOf();
  const note = noteText();
  setText($('rt-note'), note);
  setHidden($('rt-note'), !note);
  setHidden($('rt-na'), rows.length > 0 || !rt.list);
  const keep = new Set(rows.map((r) => r.id));
  for (const [id, e] of rowEls) if (!keep.has(id)) {
    e.remove();
    rowEls.delete(id);
  }
  rows.forEach((row, i) => {
    let e = rowEls.get(row.id);
    if (!e) {
      e = el('div', 'rrow rt-r');
      e.dataset.rt = row.id;
      e.append(el('span', 'rt-r__l'), el('small'), el('b'));
      const go = el('button', 'rt-r__go');
      go.type = 'button';
      go.addEventListener('click', () => {
        const r = e._row;
        if (r) start(r.targets, r.said, go);
      });
      e.append(go);
      hoverTip(e, () => (e._row ? tipOf(e._row) : ''));
      rowEls.set(row.id, e);
    }
    e._row = row;
    setText(e.children[0], row.label);
    setText(e.children[1], row.sub);
    setText(e.children[2], row.value);
    setAttr(e, 'data-state', row.state);
    e.classList.toggle('hot', row.state === 'hot');
    e.classList.toggle('done', row.state === 'done');
    const go = e.children[3];
    setHidden(go, !(row.state === 'hot' && row.targets.length));
    setText(go, '▶ ' + (rt.dryOn ? t('rt_dry1') : row.id === 'collect' ? t('claim') : t('rt_go')));
    setAttr(go, 'disabled', busy() || !!note ? '' : null);
    if (box.children[i] !== e) box.insertBefore(e, box.children[i] || null);
  });
  const pill = $('rt-pill');
  const hot = rows.filter((r) => r.state === 'hot').length;
  setText(pill, !rows.length ? '' : hot ? t('todo', { n: hot }) : t('rt_none'));
  const runAll = $('rt-run');
  setText(runAll, rt.dryOn ? t('rt_run_dry') : t('rt_run'));
  setAttr(runAll, 'disabled', busy() || !!note || !rt.page ? '' : null);
}

function paintLines() {
  fillBox($('rt-lines-list'), linesInto);
}
function linesInto(box) {
  const lines = rt.page ? list(rt.page.lines).filter((l) => isObj(l) && l.on) : [];
  setText($('rt-lines-n'), lines.length ? t('rt_lines_n', { n: lines.length }) : '');
  if (!rt.page) return;
  if (!lines.length) box.append(el('p', 'rt-empty', t('rt_lines_none')));
  for (const line of lines) {
    const kind = viewKind(line.kind);
    const target = kind ? list(kind.targets).find((x) => isObj(x) && x.id === line.target) : null;
    const diff = kind ? list(kind.difficulties).find((x) => isObj(x) && x.id === line.difficulty) : null;
    const plan = list(rt.page.plan).find((p) => isObj(p) && p.id === line.id) || {};
    const r = el('div', 'rrow rt-r');
    r.dataset.line = line.id;
    const sub = [];
    if (target) sub.push(titleOf(kind));
    if (diff) sub.push(titleOf(diff));
    if (kind && kind.pick === 'stage') sub.push(t(line.kind === 'doom-tower' ? 'rt_floor' : 'rt_stage', { n: plan.stage || line.stage }));
    const name = titleOf(target) || titleOf(kind) || String(line.id);
    let state = LINE_ROW[plan.state] || 'info';
    if (rt.active && rt.only && rt.only.includes(line.id)) state = 'info';
    const max = num(line.max_battles);
    r.append(el('span', 'rt-r__l', name), el('small', null, sub.join(' · ')), el('b', null, `${num(plan.battles) ?? 0}${max ? '/' + max : ''}`));
    r.dataset.state = state;
    r.classList.toggle('hot', state === 'hot');
    r.classList.toggle('done', state === 'done');
    r.title = plan.state ? t('rt_l_' + plan.state) : '';
    const go = el('button', 'rt-r__go', '▶');
    go.type = 'button';
    go.title = t('rt_line_go');
    go.disabled = busy() || !!noteText();
    go.addEventListener('click', () => start([String(line.id)], { line: String(line.id) }, go));
    r.append(go);
    box.append(r);
  }
}

function paintToday() {
  fillBox($('rt-today-list'), todayInto);
}
function todayInto(box) {
  const p = rt.page;
  const today = p && isObj(p.today) ? p.today : null;
  const ran = list(p && p.tasks).filter((x) => isObj(x) && isObj(x.today) && x.today.runs > 0);
  let note = '';
  if (ran.length) {
    for (const task of ran) {
      const d = task.today;
      const cls = d.verified ? 'ok' : d.unverified ? 'warn' : 'fail';
      const r = el('div', 'rt-res ' + cls);
      const amount = d.battles > 0 ? t('rt_fights', { b: d.battles, w: d.wins, l: d.losses }) : t('rt_got', { n: d.count });
      r.append(el('span', null, titleOf(task)), el('small', null, cls === 'ok' ? amount : `${tv('rst')[cls === 'warn' ? 'unverified' : 'failed']} · ${amount}`));
      box.append(r);
    }
  } else if (rt.last && isToday(rt.last.t)) {
    for (const r0 of list(rt.last.tasks).filter((x) => isObj(x) && x.state !== 'skipped')) {
      const r = el('div', 'rt-res ' + (RESULT_CLASS[r0.state] || 'fail'));
      const word = isObj(tv('rst')) ? tv('rst')[r0.state] || r0.state : r0.state;
      const amount = r0.state === 'dry' ? '' : r0.battles > 0 ? ' · ' + t('rt_fights', { b: r0.battles, w: r0.wins, l: r0.losses }) : ' · ' + t('rt_got', { n: r0.count ?? 0 });
      r.append(el('span', null, taskName(r0.id)), el('small', null, word + amount));
      box.append(r);
    }
  } else {
    box.append(el('p', 'rt-empty', t('rt_empty')));
  }
  if (today && today.runs > 0) note = t('rt_sub', { n: today.runs, min: Math.round((today.ms || 0) / 60000) });
  else if (rt.last && isToday(rt.last.t)) note = t('rt_last', { t: new Date(rt.last.t).toLocaleTimeString(lang() === 'en' ? 'en-GB' : 'ru-RU', { hour: '2-digit', minute: '2-digit', hour12: false }) });
  setText($('rt-today-note'), note);
}

function isToday(ms) {
  const d = new Date(ms);
  const n = new Date();
  return d.toDateString() === n.toDateString();
}

function paintArena() {
  fillBox($('arena-card'), arenaInto);
}
function arenaInto(box) {
  const a = aget('arena', null);
  if (!isObj(a)) {
    box.append(el('p', 'rt-empty', t('not_run')));
    return;
  }
  for (const [k, w] of [['battles', 'a_battles'], ['wins', 'a_wins'], ['losses', 'a_losses'], ['gems_spent', 'a_gems']]) {
    const c = el('div', 'res-c');
    c.append(el('small', null, t(w)), el('b', null, fmt(num(a[k]) ?? 0)));
    box.append(c);
  }
}

export function paintRoutine() {
  const dry = $('rt-dry-box');
  if (dry) dry.checked = rt.dryOn;
  paintRows();
  paintLines();
  paintToday();
  paintArena();
  paintRun();
  soon();
}

// ---- loading ----------------------------------------------------------------------------

function tabShown() {
  return ov.panelOpen && ov.tab === 'routine' && (widgetOn('routine') || widgetOn('arena'));
}

function loadView() {
  return call('routine_get').then(
    (v) => {
      if (isObj(v) && !('error' in v)) {
        rt.page = v;
        if (v.running && !rt.active && !run.src) {
          rt.active = true;
          openRun('routine', says('h_routine'), false);
          run.text = says('rt_going');
        }
      }
      paintRoutine();
    },
    () => {},
  );
}

function loadChecklist() {
  rt.lastPoll = Date.now();
  return call('routine_checklist').then(
    (rows) => {
      if (Array.isArray(rows)) rt.list = rows;
      paintRoutine();
    },
    () => {},
  );
}

function poll() {
  if (!tabShown() || !ov.overlayVisible) return;
  loadChecklist();
  if (rt.page) loadView();
}

// ---- starting ----------------------------------------------------------------------------

function start(only, label, anchor) {
  if (busy()) return;
  if (noteText()) return;
  const dry = rt.dryOn;
  if (!dry && !rt.confirmed && !(rt.page && rt.page.confirmed)) {
    openPop(
      anchor || $('rt-run'),
      (pop) => {
        pop.append(el('b', null, told(label || says('rt_run'))));
        pop.append(el('p', 'risk-b', t('risk_b')));
        pop.append(el('p', 'risk-t', t('risk_text')));
        const ok = el('button', 'pop-ok', t('risk_ok'));
        ok.type = 'button';
        ok.addEventListener('click', () => {
          closePop();
          call('routine_confirm').catch(() => {});
          rt.confirmed = true;
          start(only, label, anchor);
        });
        const no = el('button', null, t('rt_cancel'));
        no.type = 'button';
        no.dataset.close = '';
        pop.append(ok, no);
      },
      'rt-risk',
    );
    return;
  }
  rt.mine = dry ? 'dry' : 'live';
  rt.only = only && only.length ? only : null;
  rt.name = label || says('h_routine');
  if (dry) return goNow();
  // A live start: the panel closes so that the taps reach the game.
  openPanel(false);
  openRun('count', rt.name, false);
  rt.count = { left: LIVE_COUNT_S };
  run.text = says('rt_wait', { n: LIVE_COUNT_S });
  rt.count.timer = setInterval(() => {
    const c = rt.count;
    if (!c) return;
    c.left -= 1;
    if (c.left > 0) {
      run.text = says('rt_wait', { n: c.left });
      paintRun();
      return;
    }
    clearInterval(c.timer);
    rt.count = null;
    goNow();
  }, 1000);
  paintRoutine();
}

function goNow() {
  rt.active = true;
  rt.dry = rt.mine === 'dry';
  openRun('routine', rt.name, rt.dry);
  run.text = says(rt.dry ? 'rt_dry_going' : 'rt_going');
  paintRoutine();
  call('routine_run', { dry: rt.dry, only: rt.only }).catch((e) => {
    rt.active = false;
    rt.mine = null;
    endRun('fail', says('rt_fail', { e: String(e) }));
    paintRoutine();
  });
}

// ---- the run block ---------------------------------------------------------------------

function openRun(src, title, dry) {
  clearTimeout(run.hideTimer);
  Object.assign(run, { src, title, task: null, text: '', dry, start: Date.now(), end: 0, pausedAt: 0, pausedMs: 0, paused: false, battles: null, wins: 0, losses: 0, gems: 0, end_: null, offed: false, counters: null });
  const box = $('run');
  box.hidden = false;
  place(box);
  paintRun();
}

function endRun(end, text, ms = END_SHOW_MS) {
  run.end_ = end;
  run.end = Date.now();
  if (run.paused) run.pausedMs += run.end - run.pausedAt;
  run.paused = false;
  run.text = text;
  paintRun();
  clearTimeout(run.hideTimer);
  run.hideTimer = setTimeout(() => {
    run.src = null;
    $('run').hidden = true;
    paintRoutine();
  }, ms);
}

function elapsed() {
  const until = run.end || Date.now();
  let paused = run.pausedMs;
  if (run.paused && run.pausedAt) paused += until - run.pausedAt;
  return Math.max(0, until - run.start - paused);
}

function paintRun() {
  const box = $('run');
  if (!box || box.hidden) return;
  $('run-name').textContent = run.task ? `${told(run.title)} · ${told(run.task)}` : told(run.title);
  $('run-dry').hidden = !run.dry;
  $('run-time').textContent = run.src === 'count' ? '' : clock(elapsed() / 1000);
  $('run-text').textContent = run.paused ? `${t('run_paused')} · ${told(run.text)}` : told(run.text);
  $('run-fights').textContent = run.battles !== null ? t('rt_fights', { b: run.battles, w: run.wins, l: run.losses }) : '';
  box.dataset.end = run.end_ || '';
  box.dataset.src = run.src || '';
  const ended = !!run.end_;
  const counting = run.src === 'count' || !!rt.count;
  $('run-pause').hidden = ended || counting;
  $('run-pause').textContent = run.paused ? t('run_resume') : t('run_pause');
  $('run-off').hidden = ended || counting;
  $('run-off').textContent = run.offArmed ? t('run_off_sure') : t('run_off');
  $('run-stop').hidden = ended;
  $('run-stop').textContent = counting ? t('rt_cancel') : t('rt_stop');
}

function stopRun() {
  if (rt.count) {
    clearInterval(rt.count.timer);
    rt.count = null;
    rt.mine = null;
    endRun('fail', says('rt_cancelled'), CANCEL_SHOW_MS);
    paintRoutine();
    return;
  }
  call('routine_stop').catch(() => call('stop_program').catch(() => {}));
}

function offRun() {
  if (!run.offArmed) {
    run.offArmed = setTimeout(() => {
      run.offArmed = 0;
      paintRun();
    }, OFF_ARM_MS);
    paintRun();
    return;
  }
  clearTimeout(run.offArmed);
  run.offArmed = 0;
  run.offed = true;
  call('routine_off').catch(() => {});
  paintRun();
}

function pauseRun() {
  const want = !run.paused;
  call('routine_pause', { paused: want }).then(
    (now) => setPaused(now === true),
    () => {},
  );
}

function setPaused(p) {
  if (p && !run.paused) run.pausedAt = Date.now();
  if (!p && run.paused) run.pausedMs += Date.now() - run.pausedAt;
  run.paused = p;
  paintRun();
}

function takeCounters(p) {
  if (num(p.battles) !== null) {
    run.battles = p.battles;
    run.wins = num(p.wins) ?? 0;
    run.losses = num(p.losses) ?? 0;
  }
  if (num(p.gems_spent) !== null) run.gems = p.gems_spent;
}

// ---- events --------------------------------------------------------------------------------

function onRoutine(p) {
  if (!isObj(p)) return;
  const kind = String(p.kind || '');
  if (kind === 'paused' || kind === 'resumed') return setPaused(kind === 'paused');
  if (kind === 'off') {
    run.offed = true;
    return paintRun();
  }
  const text = String(p.text ?? '');
  if (!rt.active) {
    rt.active = true;
    rt.count = null;
    rt.dry = rt.mine === 'dry' || text.startsWith('[проверка]');
    if (run.src !== 'routine') openRun('routine', rt.mine ? rt.name : says('h_routine'), rt.dry);
    if (!rt.dry) openPanel(false);
  }
  const task = p.task ? String(p.task) : null;
  if (task !== (run.task && run.task.task)) {
    run.task = task === null ? null : { task };
    run.battles = null;
  }
  run.text = text.replace(/^\[проверка\] /, '');
  takeCounters(p);
  paintRun();
  paintLines();
}

function onDone(p) {
  const payload = isObj(p) ? p : {};
  if (rt.count) {
    clearInterval(rt.count.timer);
    rt.count = null;
  }
  rt.last = { ...payload, t: Date.now() };
  aset('rt-last', rt.last);
  const dry = rt.dry || !!payload.dry;
  if (!dry) {
    const arena = list(payload.tasks).find((r) => isObj(r) && r.id === 'arena-classic' && r.battles > 0);
    if (arena) aset('arena', { battles: arena.battles, wins: arena.wins, losses: arena.losses, gems_spent: arena.gems, t: Date.now() });
  }
  if (run.src !== 'routine') openRun('routine', says('h_routine'), dry);
  if (payload.ok) {
    const tasks = list(payload.tasks).filter(isObj);
    if (dry) endRun('ok', says('rt_dry_done', { n: tasks.filter((r) => r.state === 'dry').length }));
    else {
      const got = tasks.filter((r) => r.state === 'done' || r.state === 'unchecked').map((r) => ({ parts: [{ task: String(r.id) }, String(r.battles > 0 ? r.battles : r.count ?? 0)], sep: ' ' }));
      endRun('ok', says('rt_done', { text: got.length ? { parts: got, sep: ' · ' } : says('rt_none') }));
    }
  } else {
    const e = String(payload.error || '');
    endRun('fail', run.offed ? says('run_offed') : /^остановлено/i.test(e) ? says('stopped') : says('rt_fail', { e: e || '?' }));
  }
  rt.active = false;
  rt.mine = null;
  rt.only = null;
  paintRoutine();
  loadView();
  setTimeout(pollCounters, 800);
}

function onCountdown(p) {
  if (rt.count || rt.active || run.src === 'count') return;
  const left = isObj(p) && Number.isFinite(Number(p.in_s)) ? Number(p.in_s) : 10;
  rt.mine = 'live';
  rt.name = says('h_routine');
  rt.only = null;
  openPanel(false);
  openRun('count', rt.name, false);
  rt.count = { left, auto: true };
  run.text = says('rt_auto', { n: left });
  rt.count.timer = setInterval(() => {
    const c = rt.count;
    if (!c) return;
    c.left -= 1;
    if (c.left > 0) run.text = says('rt_auto', { n: c.left });
    else {
      clearInterval(c.timer);
      rt.count = null;
      rt.active = true;
      openRun('routine', rt.name, false);
      run.text = says('rt_going');
    }
    paintRun();
  }, 1000);
  paintRoutine();
}

function onCancelled() {
  if (!rt.count) return;
  clearInterval(rt.count.timer);
  rt.count = null;
  rt.mine = null;
  endRun('fail', says('rt_cancelled'), CANCEL_SHOW_MS);
  paintRoutine();
}

function onClicker(p) {
  if (!isObj(p)) return;
  if (rt.active || rt.count) return; // a routine run's own programs
  if (run.src !== 'prog') {
    openRun('prog', { prog: String(p.program ?? '') }, false);
  }
  run.text = String(p.text ?? '');
  takeCounters(p);
  paintRun();
}

function onClickerDone(p) {
  if (run.src !== 'prog') return;
  const payload = isObj(p) ? p : {};
  takeCounters(payload);
  if (run.battles !== null && !payload.dry_run) aset('arena', { battles: run.battles, wins: run.wins, losses: run.losses, gems_spent: run.gems, t: Date.now() });
  let text;
  if (payload.ok) text = says('done_taps', { n: num(payload.taps) ?? 0 });
  else if (/^остановлено/i.test(String(payload.error || ''))) text = says('stopped');
  else text = payload.error ? says('prog_fail', { e: String(payload.error) }) : says('stopped');
  endRun(payload.ok ? 'ok' : 'fail', text);
  paintArena();
  setTimeout(pollCounters, 1500);
}

// The demonstration's events, handed straight to the tab (no program sends any).
const HANDLERS = { routine: onRoutine, 'routine-done': onDone, 'routine-countdown': onCountdown, 'routine-cancelled': onCancelled, clicker: onClicker, 'clicker-done': onClickerDone };
export function routineEvent(name, payload) {
  const f = HANDLERS[name];
  if (f) f(payload);
}

// The checklist and the view at once, rather than after the start's delay.
export function loadRoutineNow() {
  loadChecklist();
  return loadView();
}

// ---- start ------------------------------------------------------------------------------------

export function startRoutine() {
  tabModules.routine = true;
  rt.dryOn = sget('rt-dry', false) === true;
  rt.last = aget('rt-last', null);
  $('rt-dry-box').addEventListener('change', (e) => {
    rt.dryOn = e.target.checked;
    sset('rt-dry', rt.dryOn);
    paintRoutine();
  });
  $('rt-run').addEventListener('click', (e) => start(null, says('rt_run'), e.currentTarget));
  $('run-stop').addEventListener('click', stopRun);
  $('run-pause').addEventListener('click', pauseRun);
  $('run-off').addEventListener('click', offRun);
  window.addEventListener('storage', (e) => {
    if (e.key === 'qh:rt-dry') {
      rt.dryOn = sget('rt-dry', false) === true;
      paintRoutine();
    }
  });
  hooks.tabs.push((tab) => {
    if (tab === 'routine' && ov.panelOpen) {
      loadChecklist();
      loadView();
    }
  });
  hooks.lang.push(paintRoutine);
  hooks.paint.push(paintRoutine);
  hooks.accounts.push(() => {
    rt.last = aget('rt-last', null);
    rt.page = null;
    loadView();
  });
  listen('routine', onRoutine);
  listen('routine-done', onDone);
  listen('routine-countdown', onCountdown);
  listen('routine-cancelled', onCancelled);
  listen('clicker', onClicker);
  listen('clicker-event', onClicker);
  listen('clicker-done', onClickerDone);
  // Once at start, after the page has settled (as the panel's first poll):
  // the program names, and the view, so that a run already going shows.
  setTimeout(() => {
    call('programs_list').then(
      (ps) => {
        if (Array.isArray(ps)) programs = ps;
      },
      () => {},
    );
    loadView();
  }, START_DELAY_MS);
  // The tab polls only while the overlay is shown: hidden, this only paints.
  every(
    1000,
    () => {
      if (tabShown()) {
        if (Date.now() - rt.lastPoll >= POLL_MS) poll();
        paintRows();
      }
      if (run.src && !run.end_) paintRun();
    },
    { shown: true },
  );
}

// The routine page of the main window: the account bar with the run
// controls, the day checklist, the collect card, the run's status and
// timeline, the battle lines, schedule, limits and log of the routine
// editor (editor.js, hosted here), the statistics and the guide. It shows what
// routine_get, routine_log, routine_stats and the routine events report and
// drives runs through routine_run, routine_pause, routine_stop and
// routine_confirm; it never reads the game itself.
//
//   const page = mountRoutinePage(host, env);  // env: see below
//   page.shown(); page.hidden(); page.relabel();
//
// env: { call(cmd, args) -> Promise, listen(event, fn), toast(text, isError),
//        activity(kind, text, topic), lang() -> 'ru'|'en', game() -> the game window's state,
//        account(ak) -> {name, n} | null (the accounts seen on this PC) }
//
// Every outside text (names, notes, errors, process names) is set as text.

import { makeTexts, applyTexts, says, speak } from '../i18n.js';
import { createEditor } from './editor.js';
import { EDITOR_TEXTS } from './editor-texts.js';
import { PAGE_TEXTS } from './page-texts.js';
import { GUIDE_TEXTS, GUIDE_TRACKS, GUIDE_SAFETY } from './guide-texts.js';
import { el, toggle, hm } from './common.js';
import * as P from './page-core.js';
import { watchNarrow } from '../frame/room.js';
import { setText, setData, setProp, fillOnChange } from '../paint.js';
import { every, cancel } from '../beat.js';

// At most this wide (in the page's pixels), the checklist's tiles take
// narrower columns, so that more of them stand in a row.
const NARROW_TILES_PX = 760;

const POLL_MS = 15000;
const LIVE_COUNT_S = 3;
const TIMELINE_MAX = 600;
const LOG_LIMIT = 80;
const PERIODS = [1, 7, 14];
const FLASH_MS = 1600;

const texts = makeTexts(PAGE_TEXTS);
// The editor's texts win where both name a key: they are the editor's own words.
texts.add(EDITOR_TEXTS);
texts.add(GUIDE_TEXTS);

// The game window's size block; painted wherever an element carries
// data-gamesize (the page's own, the settings dialog's).
const GS_MARKUP = `
      <summary><b data-gs-title></b> <span class="rt-gs__state" data-rt-gs-state></span></summary>
      <p class="rt-row__sub" data-gs-lead></p>
      <div class="rt-gs__rows" data-rt-gs-rows></div>
      <p class="rt-row__sub" data-rt-gs-msg hidden></p>`;

const MARKUP = `
<div class="rt-page">
  <header class="card rt-bar" data-rt-sec="bar">
    <div class="rt-bar__who">
      <i class="rt-dot" data-rt-dot></i>
      <div><b class="rt-bar__name" data-rt-name></b><div class="rt-bar__sub" data-rt-sub></div></div>
    </div>
    <div class="rt-bar__go">
      <label class="rt-dry" data-rt-title="dry.sub"><span data-rt="dry"></span><span data-rt-dry-box></span></label>
      <button type="button" class="btn btn-accent" data-rt-main></button>
    </div>
    <p class="rt-notes" data-rt-notes hidden></p>
  </header>
  <div class="card rt-risk" data-rt-risk hidden>
    <b data-rt="risk.b"></b>
    <p data-rt="risk.text"></p>
    <div class="rt-risk__btns"><button type="button" class="btn btn-accent" data-rt-risk-ok data-rt="risk.ok"></button><button type="button" class="btn" data-rt-risk-no data-rt="cancel"></button></div>
  </div>
  <div class="card rt-status" data-rt-status hidden>
    <span class="rt-status__text" data-rt-status-text></span>
    <button type="button" class="btn btn-small" data-rt-pause></button>
    <button type="button" class="btn btn-small" data-rt-stop></button>
  </div>
  <section class="card rt-guide">
    <details data-rt-guide>
      <summary><b data-rt="gd.title"></b> <span class="rt-row__sub" data-rt="gd.sub"></span></summary>
      <div class="rt-guide__tracks" data-rt-guide-tracks></div>
      <ol class="rt-guide__steps" data-rt-guide-steps></ol>
      <h3 data-rt="gd.safe"></h3>
      <ul class="rt-guide__safe" data-rt-guide-safe></ul>
    </details>
  </section>
  <section class="card">
    <div class="page-head"><h2 data-rt="check"></h2><span class="rt-pill" data-rt-pill></span></div>
    <p class="rt-row__sub" data-rt="check.note"></p>
    <div class="rt-tiles" data-rt-tiles></div>
  </section>
  <section class="card" data-rt-sec="tasks">
    <div class="page-head"><h2 data-rt="tasks"></h2><button type="button" class="btn" data-rt-collect></button></div>
    <p class="rt-row__sub" data-rt="tasks.lead"></p>
    <div class="rt-tasks" data-rt-tasks></div>
    <div class="rt-companion" data-rt-companion></div>
    <details class="rt-more" data-rt-more><summary data-rt-more-title></summary><div class="rt-tasks" data-rt-more-list></div></details>
  </section>
  <section class="card" data-rt-sec="gs">
    <details class="rt-gs" data-rt-gs data-gamesize>${GS_MARKUP}</details>
  </section>
  <section class="card">
    <div class="page-head"><h2 data-rt="tl.title"></h2><span class="rt-row__sub" data-rt-tl-sub></span></div>
    <ol class="rt-tl" data-rt-tl></ol>
    <p class="rt-row__sub" data-rt-tl-empty data-rt="tl.empty"></p>
  </section>
  <section class="card" data-rt-sec="lines">
    <div class="page-head"><h2 data-rt="b.title"></h2><span class="rt-count" id="rt-lines-n"></span></div>
    <p class="rt-row__sub" data-rt="b.lead"></p>
    <ol class="rt-lines" id="rt-lines"></ol>
    <p class="rt-row__sub" id="rt-lines-empty" data-rt="b.empty" hidden></p>
    <div class="rt-add-row">
      <label for="rt-add-kind" data-rt="b.kind"></label>
      <select class="rt-select" id="rt-add-kind"></select>
      <button class="rt-btn" id="rt-add" type="button" data-rt="b.add"></button>
    </div>
  </section>
  <section class="card" data-rt-sec="sched">
    <h2 data-rt="sched"></h2>
    <div id="rt-sched"></div>
  </section>
  <section class="card">
    <div class="page-head"><h2 data-rt="stt.title"></h2><span class="rt-periods" data-rt-periods></span></div>
    <div data-rt-stats></div>
  </section>
  <section class="card">
    <h2 data-rt="log"></h2>
    <div class="rt-log" id="rt-log"></div>
    <p class="rt-row__sub" id="rt-log-empty" data-rt="log.empty"></p>
  </section>
  <section class="card" data-rt-sec="adv">
    <details data-rt-adv>
      <summary><b data-rt="adv"></b> <span class="rt-row__sub" data-rt="adv.sub"></span></summary>
      <h3 data-rt="adv.limits"></h3>
      <div id="rt-limits"></div>
    </details>
  </section>
  <div data-rt-extra></div>
</div>`;

export function mountRoutinePage(host, env) {
  host.innerHTML = MARKUP; // the page's own markup only; nothing from outside
  const q = (sel) => host.querySelector(sel);
  watchNarrow(q('[data-rt-tiles]'), NARROW_TILES_PX);
  const lang = () => (env.lang() === 'en' ? 'en' : 'ru');
  const t = (k, v) => texts.lookup(lang(), k, v);
  const store = window.localStorage;

  const st = {
    data: null,
    running: false,
    paused: false,
    dry: readBool('qh:rt-dry'),
    countdown: null, // {left, auto, why, timer}
    pending: null, // {only, label}
    confirmedHere: false,
    logLines: [],
    events: [],
    runTask: null,
    stats: null,
    period: 7,
    shown: false,
    first: true,
    status: '',
    runDry: false,
  };

  function readJson(key, fallback) {
    try {
      const v = JSON.parse(store.getItem(key));
      return v === null ? fallback : v;
    } catch {
      return fallback;
    }
  }
  function readBool(key) {
    return readJson(key, false) === true;
  }
  function keep(key, value) {
    try {
      store.setItem(key, JSON.stringify(value));
    } catch {
      /* kept for this page only */
    }
  }
  // A status text is kept as its key and values: it is told again when the
  // language changes during a run.
  const told = (v) => speak(v, t);

  const call = (cmd, args) => Promise.resolve().then(() => env.call(cmd, args));

  // ---- the editor ----------------------------------------------------------------

  const editor = createEditor({
    doc: document,
    data: () => st.data,
    running: () => st.running,
    runTask: () => st.runTask,
    lang,
    t,
    set: async (patch) => {
      if (!st.data) return;
      try {
        await call('routine_set', { ak: st.data.ak, patch });
      } catch (e) {
        env.toast(t('err.set', { e: errText(e) }), true);
      }
      await load();
    },
    invoke: (cmd, args) => call(cmd, args),
    toast: (text, isError) => env.toast(text, isError),
    load: () => load(),
    runBtn: (ids, name) => runButton(ids, name),
    logLines: () => st.logLines,
  });

  // ---- loading --------------------------------------------------------------------

  async function load() {
    try {
      const v = await call('routine_get');
      if (v && typeof v === 'object' && !Array.isArray(v) && !('error' in v)) {
        st.data = v;
        // The program's flag: a run started elsewhere, or one that ended unheard.
        if (v.running && !st.running && !st.countdown) {
          st.running = true;
          st.status = says('run.going');
        } else if (!v.running && st.running && !st.started && !st.countdown) {
          st.running = false;
          st.status = '';
        }
      }
    } catch {
      // A failed reload keeps what is shown.
    }
    paint();
  }

  async function loadLog() {
    if (!st.data) return;
    try {
      const log = await call('routine_log', { ak: st.data.ak, limit: LOG_LIMIT });
      if (Array.isArray(log)) st.logLines = log;
    } catch {
      // No log yet.
    }
    editor.paintLog();
    paintTimeline();
  }

  async function loadStats() {
    if (!st.data || !st.data.account) {
      st.stats = null;
      paintStats();
      return;
    }
    try {
      const s = await call('routine_stats', { ak: st.data.ak, days: st.period });
      st.stats = s && typeof s === 'object' ? s : null;
    } catch {
      st.stats = null;
    }
    paintStats();
  }

  async function loadAll() {
    await load();
    await loadLog();
    await loadStats();
  }

  // ---- painting -------------------------------------------------------------------

  function paint() {
    paintBar();
    paintTiles();
    paintTasks();
    paintStatus();
    editor.paintSched();
    editor.paintLimits();
    editor.paintLines();
    paintTimeline();
    paintGame();
    host.querySelector('.rt-page').dataset.dry = String(st.dry);
    host.querySelector('.rt-page').dataset.running = String(st.running);
  }

  function paintBar() {
    const d = st.data;
    q('[data-rt-name]').textContent = P.accountName(d, env.account, t);
    q('[data-rt-sub]').textContent = P.subLine(d, t);
    const game = d && d.game && d.game.running;
    q('[data-rt-dot]').dataset.state = !game ? 'off' : d.memory ? 'on' : 'warn';
    const notes = P.notes(d, t);
    const box = q('[data-rt-notes]');
    box.textContent = notes.join(' ');
    box.hidden = notes.length === 0;
    const main = q('[data-rt-main]');
    main.textContent = st.running || st.countdown ? t('stop') : st.dry ? t('run.dry') : t('run');
    main.disabled = !(st.running || st.countdown) && !P.canStart(d);
    const dryBox = q('[data-rt-dry-box]');
    dryBox.replaceChildren(
      toggle(st.dry, st.running, (on) => {
        st.dry = on;
        keep('qh:rt-dry', on);
        paint();
      }),
    );
    const collect = q('[data-rt-collect]');
    collect.textContent = st.running ? t('stop') : st.dry ? t('c.dry') : t('c.run');
    collect.disabled = st.running ? false : !P.canStart(d) || P.bundle(d).length === 0;
  }

  function runButton(only, label) {
    const b = el('button', 'rt-btn rt-go', '▶');
    b.type = 'button';
    b.title = st.dry ? t('one.dry') : t('one.run');
    b.disabled = st.running || !!st.countdown || !P.canStart(st.data);
    b.addEventListener('click', () => start(only, label));
    return b;
  }

  function paintTiles() {
    const d = st.data;
    const rows = P.orderTiles(d && d.checklist);
    const box = q('[data-rt-tiles]');
    box.replaceChildren();
    for (const row of rows) {
      const m = P.tileModel(row, d, t, lang());
      const tile = el('div', 'rt-tile');
      tile.dataset.state = m.state;
      tile.dataset.id = m.id;
      const head = el('div', 'rt-tile__head');
      head.append(el('span', 'rt-tile__name', m.name), el('span', 'rt-tile__state', m.stateLabel));
      tile.append(head);
      const val = el('div', 'rt-tile__value', m.value);
      if (m.target) val.append(runButton(m.target.only, m.target.label));
      tile.append(val);
      for (const s of m.sub) tile.append(el('div', 'rt-tile__sub', s));
      if (m.timer) {
        const tm = el('div', 'rt-tile__timer');
        tm.dataset.at = String(m.timer.at);
        tm.dataset.key = m.timer.key;
        tile.append(tm);
      }
      box.append(tile);
    }
    const pill = P.pillText(d && d.checklist, t);
    const p = q('[data-rt-pill]');
    p.textContent = pill.text;
    p.dataset.state = pill.state;
    tickTimers();
  }

  function taskRow(task) {
    const r = el('div', 'rt-task');
    r.dataset.id = task.id;
    const text = el('div', 'rt-task__text');
    const name = el('div', 'rt-task__name', P.titleOf(task, lang()));
    const chips = el('span', 'rt-chips');
    if (task.planned) chips.append(el('span', 'rt-chip rt-chip--soon', t('t.planned')));
    else if (task.live_check) {
      const c = el('span', 'rt-chip rt-chip--live', t('t.live'));
      c.title = t('t.live.note');
      chips.append(c);
    }
    if (typeof task.work === 'number') {
      const c = el('span', 'rt-chip' + (task.work > 0 ? ' rt-chip--hot' : ''), task.work > 0 ? t('t.work', { n: task.work }) : t('t.work0'));
      chips.append(c);
    }
    const today = task.today || {};
    if (today.off) chips.append(el('span', 'rt-chip', t('t.off')));
    if (today.runs > 0) {
      const word = today.verified ? t('r.done') : today.unverified ? t('r.unverified') : t('r.failed');
      const c = el('span', 'rt-chip rt-chip--' + (today.verified ? 'ok' : today.unverified ? 'warn' : 'fail'), t('td.got', { n: today.count || 0 }) + ' · ' + word);
      if (!today.verified && today.note) c.title = String(today.note);
      chips.append(c);
    }
    name.append(' ', chips);
    text.append(name);
    const about = lang() === 'en' ? task.about_en || task.about : task.about;
    if (about) text.append(el('div', 'rt-row__sub', about));
    if (task.planned) {
      const why = lang() === 'en' ? task.why_en || task.why : task.why;
      if (why) text.append(el('div', 'rt-row__sub', why));
    }
    r.append(text);
    const tools = el('div', 'rt-task__tools');
    if (!task.planned && !task.companion) tools.append(runButton([task.id], P.titleOf(task, lang())));
    tools.append(toggle(task.on, task.planned || st.running, (on) => switchTask(task.id, on)));
    r.append(tools);
    return r;
  }

  function paintTasks() {
    const d = st.data || {};
    const tasks = (Array.isArray(d.tasks) ? d.tasks : []).filter((x) => x && x.group !== 'battle');
    const main = tasks.filter((x) => !x.planned && !x.live_check);
    const other = tasks.filter((x) => x.planned || x.live_check);
    const box = q('[data-rt-tasks]');
    box.replaceChildren(...main.filter((x) => !x.companion).map(taskRow));
    const comp = q('[data-rt-companion]');
    comp.replaceChildren();
    const pt = main.find((x) => x.companion);
    if (pt) {
      const r = taskRow(pt);
      r.classList.add('rt-task--companion');
      const row = (Array.isArray(d.checklist) ? d.checklist : []).find((x) => x && x.id === 'playtime');
      if (row && row.state !== 'na') {
        const sub = el('div', 'rt-row__sub', [t('ready_n', { n: row.value ?? 0 }), t('chests', { a: row.taken ?? 0, b: row.max ?? 0 }), t('pt.sub')].join(' · '));
        r.querySelector('.rt-task__text').append(sub);
        if (row.state === 'wait' && typeof row.next_at === 'number') {
          const tm = el('div', 'rt-tile__timer');
          tm.dataset.at = String(row.next_at);
          tm.dataset.key = 'next_in';
          r.querySelector('.rt-task__text').append(tm);
        }
      }
      comp.append(r);
    }
    q('[data-rt-more-list]').replaceChildren(...other.map(taskRow));
    const on = other.filter((x) => x.on).length;
    q('[data-rt-more-title]').textContent = on ? t('more.on', { n: other.length, k: on }) : t('more', { n: other.length });
    q('[data-rt-more]').hidden = other.length === 0;
    // The playtime row's countdown shows at once, not first at the next tick.
    tickTimers();
  }

  function switchTask(id, on) {
    if (!st.data) return;
    const patch = { tasks: { [id]: { on } } };
    call('routine_set', { ak: st.data.ak, patch })
      .catch((e) => env.toast(t('err.set', { e: errText(e) }), true))
      .then(() => load());
  }

  function paintStatus() {
    const box = q('[data-rt-status]');
    box.hidden = !st.status;
    q('[data-rt-status-text]').textContent = told(st.status);
    const pause = q('[data-rt-pause]');
    pause.hidden = !(st.running && !st.runDry && !st.countdown);
    pause.textContent = st.paused ? t('resume') : t('pause');
    const stop = q('[data-rt-stop]');
    stop.textContent = st.countdown ? t('cancel') : t('stop');
    stop.hidden = !(st.running || st.countdown);
  }

  function paintTimeline() {
    const box = q('[data-rt-tl]');
    box.replaceChildren();
    let groups = [];
    let sub = '';
    let error = null;
    const live = st.events.filter((e) => e.task);
    if (live.length) {
      groups = P.timelineOf(st.events);
      sub = st.running ? t('tl.now') : t('tl.last', { t: hm(st.events[0].t, lang()) });
    } else {
      const last = P.lastRunOf(st.logLines);
      if (last) {
        groups = last.groups;
        error = last.error;
        sub = t('tl.last', { t: hm(last.t, lang()) });
      }
    }
    for (const g of groups) {
      const li = el('li', 'rt-tl__item');
      li.dataset.state = g.state;
      li.append(el('span', 'rt-tl__time', hm(g.t, lang())), el('b', 'rt-tl__name', P.itemTitle(st.data, g.task, lang())));
      if (g.word) li.append(el('span', 'rt-tl__text', t('st.' + g.word)));
      if (g.texts.length) li.append(el('span', 'rt-tl__text', g.texts[g.texts.length - 1]));
      if (g.fights) li.append(el('span', 'rt-tl__text', t('r.fights', g.fights)));
      box.append(li);
    }
    if (error) {
      const li = el('li', 'rt-tl__item', '✕ ' + error);
      li.dataset.state = 'fail';
      box.append(li);
    }
    q('[data-rt-tl-sub]').textContent = sub;
    q('[data-rt-tl-empty]').hidden = groups.length > 0 || !!error;
  }

  function paintStats() {
    const periods = q('[data-rt-periods]');
    periods.replaceChildren(
      ...PERIODS.map((n) => {
        const b = el('button', 'chip', t('stt.d' + n));
        b.type = 'button';
        b.setAttribute('aria-pressed', String(n === st.period));
        b.addEventListener('click', () => {
          st.period = n;
          loadStats();
        });
        return b;
      }),
    );
    const box = q('[data-rt-stats]');
    box.replaceChildren();
    const s = P.statsRows(st.stats, st.data);
    if (!s.lines.length && !s.tasks.length && !s.res.length) {
      box.append(el('p', 'rt-row__sub', t('stt.empty')));
      return;
    }
    const resSuffix = (line) => {
      const key = line ? editor.resKey(editor.kindOf(line.kind), line) : '';
      return key ? ' ' + editor.resName(key) : '';
    };
    const minutes = (ms) => Math.round(ms / 60000) + ' ' + t('m');
    box.append(el('p', 'rt-row__sub', t('stt.runs', { n: s.runs, t: minutes(s.ms) })));
    if (s.lines.length) {
      const table = el('table', 'rt-stats');
      const head = el('tr');
      for (const k of ['stt.line', 'stt.b', 'stt.w', 'stt.l', 'stt.rate', 'stt.time', 'stt.spent']) head.append(el('th', null, t(k)));
      table.append(head);
      for (const r of s.lines) {
        const tr = el('tr');
        const line = (st.data && Array.isArray(st.data.lines) ? st.data.lines : []).find((l) => l.id === r.id);
        tr.append(
          el('td', null, line ? editor.lineName(line) : r.id),
          el('td', null, r.battles),
          el('td', null, r.wins),
          el('td', null, r.losses),
          el('td', null, r.rate === null ? '—' : r.rate + '%'),
          el('td', null, minutes(r.ms)),
          el('td', null, r.spent ? r.spent.toLocaleString(lang() === 'en' ? 'en-GB' : 'ru-RU') + resSuffix(line) : '—'),
        );
        table.append(tr);
      }
      box.append(table);
    }
    if (s.tasks.length) box.append(el('p', 'rt-row__sub', t('stt.collect') + ': ' + s.tasks.map(([id, n]) => P.itemTitle(st.data, id, lang()) + ' ' + n).join(' · ')));
    if (s.res.length) {
      const chips = el('div', 'rt-chips');
      chips.append(el('span', 'rt-row__sub', t('stt.res')));
      for (const [name, [out, inn]] of s.res) chips.append(el('span', 'rt-chip', `${editor.resName(name)} −${out} +${inn}`));
      box.append(chips);
    }
  }

  // ---- the game window's size ---------------------------------------------------------

  // The frame's game state when it has one, else the view's.
  function gameNow() {
    const g = env.game ? env.game() : null;
    if (g && typeof g === 'object') return g;
    const d = st.data && st.data.game;
    return d ? { running: d.running, client: d.client, minimized: false } : null;
  }

  function paintGame() {
    const blocks = new Set([q('[data-gamesize]'), ...document.querySelectorAll('[data-gamesize]')]);
    for (const box of blocks) if (box) paintSize(box);
  }

  // A size block outside the page (the settings dialog's): the element
  // becomes one, painted with the page's.
  function mountSizeBlock(el) {
    const box = document.createElement('details');
    box.className = 'rt-gs';
    box.dataset.gamesize = '';
    box.innerHTML = GS_MARKUP; // the page's own markup only
    watchTouch(box);
    el.replaceChildren(box);
    paintSize(box);
  }

  // A block opens by itself on a bad or small window until the player opens or closes it.
  function watchTouch(box) {
    box.querySelector('summary').addEventListener('click', () => {
      box.dataset.touched = '1';
    });
  }

  function paintSize(box) {
    const g = P.gameLevel(gameNow());
    const part = (sel) => box.querySelector(sel);
    setData(box, 'level', g.level);
    setText(part('[data-gs-title]'), t('gs.title'));
    setText(part('[data-gs-lead]'), t('gs.lead'));
    setText(part('[data-rt-gs-state]'), t(g.key, { w: g.w, h: g.h }));
    if (!box.dataset.touched && (g.level === 'bad' || g.level === 'warn')) setProp(box, 'open', true);
    const dpr = window.devicePixelRatio || 1;
    // What each row shows: the rows are rebuilt only when that changes.
    const shown = P.GAME_SIZES.map((size) => {
      const current = g.w === size.w && g.h === size.h;
      const chips = [['rt-chip', t('gs.t.' + size.tag)]];
      if (current) chips.push(['rt-chip rt-chip--ok', t('gs.now')]);
      if (size.w + 16 > screen.width * dpr || size.h + 40 > screen.height * dpr) chips.push(['rt-chip rt-chip--warn', t('gs.big')]);
      return [chips, t('gs.set'), current || st.fitting || st.running || g.level === 'off'];
    });
    const rows = part('[data-rt-gs-rows]');
    fillOnChange(rows, JSON.stringify(shown), () => {
      rows.replaceChildren();
      P.GAME_SIZES.forEach((size, i) => {
        const [chips, press, disabled] = shown[i];
        const r = el('div', 'rt-gs__row');
        r.append(el('b', null, `${size.w}×${size.h}`), ...chips.map(([cls, said]) => el('span', cls, said)));
        const b = el('button', 'btn btn-small', press);
        b.type = 'button';
        b.dataset.size = `${size.w}x${size.h}`;
        b.disabled = disabled;
        b.addEventListener('click', () => fit(size));
        r.append(b);
        rows.append(r);
      });
    });
    const msg = part('[data-rt-gs-msg]');
    setText(msg, told(st.gsMsg));
    setProp(msg, 'hidden', !st.gsMsg);
  }

  function fit(size) {
    st.fitting = true;
    st.gsMsg = says('gs.fitting');
    paintGame();
    const want = `${size.w}×${size.h}`;
    call('game_fit', { w: size.w, h: size.h })
      .then((a) => {
        const s = a && typeof a.w === 'number' && typeof a.h === 'number' ? `${a.w}×${a.h}` : '';
        if (a && a.ok) st.gsMsg = says('gs.ok', { s: s || want });
        else if (s) st.gsMsg = says('gs.partial', { s, want, e: String((a && a.error) || '') });
        else st.gsMsg = says('gs.fail', { e: String((a && a.error) || '?') });
      })
      .catch((e) => {
        st.gsMsg = says('gs.fail', { e: errText(e) });
      })
      .then(() => {
        st.fitting = false;
        return load();
      });
  }

  watchTouch(q('[data-rt-gs]'));

  // ---- timers ----------------------------------------------------------------------

  // Brings every countdown up to date; a text or tooltip that is already
  // right is left alone (most of the minute a countdown's text stays).
  function tickTimers() {
    const now = Date.now();
    const locale = lang() === 'en' ? 'en-GB' : 'ru-RU';
    for (const e of host.querySelectorAll('[data-at]')) {
      const at = Number(e.dataset.at);
      const text = t(e.dataset.key, { t: P.shortSpan(at - now, lang()) });
      if (e.textContent !== text) e.textContent = text;
      // The tooltip is the countdown's end, which changes only with the
      // end itself or the language.
      const titleFor = `${at}|${locale}`;
      if (e.dataset.titleFor !== titleFor) {
        e.dataset.titleFor = titleFor;
        e.title = new Date(at).toLocaleString(locale);
      }
    }
  }

  // ---- runs ----------------------------------------------------------------------------

  function confirmed() {
    return st.confirmedHere || !!(st.data && st.data.confirmed);
  }

  function stop() {
    if (st.countdown) {
      const auto = st.countdown.auto;
      clearInterval(st.countdown.timer);
      st.countdown = null;
      st.status = '';
      if (auto) call('routine_stop').catch(() => {});
      if (!auto) st.running = false;
      paint();
      return;
    }
    call('routine_stop').catch(() => {});
  }

  function start(only, label) {
    if (st.running || st.countdown) return stop();
    if (!P.canStart(st.data)) return;
    if (!st.dry && !confirmed()) {
      st.pending = { only, label };
      const risk = q('[data-rt-risk]');
      risk.hidden = false;
      // The block sits at the top: a start from further down brings it into view.
      risk.scrollIntoView({ block: 'nearest' });
      return;
    }
    if (st.dry) return go(only, label, true);
    st.countdown = { left: LIVE_COUNT_S, auto: false, only, label };
    st.status = says('run.wait', { n: LIVE_COUNT_S });
    st.countdown.timer = setInterval(() => {
      const c = st.countdown;
      if (!c) return;
      c.left -= 1;
      if (c.left > 0) {
        st.status = says('run.wait', { n: c.left });
        paintStatus();
        return;
      }
      clearInterval(c.timer);
      st.countdown = null;
      go(c.only, c.label, false);
    }, 1000);
    paint();
  }

  function go(only, label, dry) {
    st.running = true;
    st.started = true;
    st.paused = false;
    st.runDry = dry;
    st.events = [];
    st.status = dry ? '' : says('run.going');
    editor.logLive('▶ ' + label);
    if (!dry) env.activity('program', '▶ ' + t('nav') + ': ' + label);
    paint();
    call('routine_run', { dry, only: only && only.length ? only : null }).catch((e) => {
      st.running = false;
      st.started = false;
      st.status = '';
      const msg = errText(e);
      editor.logLive(msg, 'err');
      env.toast(msg, true);
      paint();
    });
  }

  q('[data-rt-main]').addEventListener('click', () => start(null, st.dry ? t('run.dry') : t('run')));
  q('[data-rt-collect]').addEventListener('click', () => {
    if (st.running || st.countdown) return stop();
    start(P.bundle(st.data), st.dry ? t('c.dry') : t('c.run'));
  });
  q('[data-rt-risk-ok]').addEventListener('click', () => {
    const p = st.pending;
    st.pending = null;
    q('[data-rt-risk]').hidden = true;
    call('routine_confirm').catch(() => {});
    st.confirmedHere = true;
    if (p) start(p.only, p.label);
  });
  q('[data-rt-risk-no]').addEventListener('click', () => {
    st.pending = null;
    q('[data-rt-risk]').hidden = true;
  });
  q('[data-rt-stop]').addEventListener('click', () => stop());
  q('[data-rt-pause]').addEventListener('click', () => {
    call('routine_pause', { paused: !st.paused })
      .then((now) => {
        st.paused = now === true;
        st.status = st.paused ? says('run.paused') : says('run.going');
        paintStatus();
      })
      .catch((e) => env.toast(t('err.pause', { e: errText(e) }), true));
  });

  // ---- events ---------------------------------------------------------------------------

  env.listen('routine', (p) => {
    if (!p || typeof p !== 'object') return;
    const kind = String(p.kind || '');
    if (kind === 'paused' || kind === 'resumed') {
      st.paused = kind === 'paused';
      st.status = st.paused ? says('run.paused') : says('run.going');
      paintStatus();
      return;
    }
    if (kind === 'off') {
      st.status = says('run.off');
      paintStatus();
      load();
      return;
    }
    if (!st.running) {
      // A run started elsewhere (the overlay, the schedule).
      st.running = true;
      st.runDry = /^\[проверка\]/.test(String(p.text || ''));
      if (!st.runDry && !st.status) st.status = says('run.going');
    }
    if (p.task) st.runTask = String(p.task);
    const text = String(p.text ?? '');
    if (text) editor.logLive((p.task ? '  ' : '') + text, P.isErrorKind(kind) ? 'err' : undefined);
    st.events.push({ ...p, t: Date.now() });
    if (st.events.length > TIMELINE_MAX) st.events.splice(0, st.events.length - TIMELINE_MAX);
    paintTimeline();
    paintBar();
    paintStatus();
  });

  env.listen('routine-done', (p) => {
    const payload = p && typeof p === 'object' ? p : {};
    if (st.countdown) {
      clearInterval(st.countdown.timer);
      st.countdown = null;
    }
    st.running = false;
    st.started = false;
    st.paused = false;
    st.runTask = null;
    st.status = '';
    const dry = !!payload.dry;
    let msg;
    if (payload.ok) msg = t('run.done', { text: P.doneSummary(payload, st.data, t, lang()) });
    else msg = t('run.fail', { e: payload.error ? String(payload.error) : '?' });
    editor.logLive(msg, payload.ok ? 'ok' : 'err');
    if (dry) env.toast(msg, !payload.ok);
    else env.activity(payload.ok ? 'program' : 'error', msg, payload.ok ? 'programs' : 'errors');
    paint();
    loadAll();
  });

  env.listen('routine-countdown', (p) => {
    if (st.countdown || st.running) return;
    const left = p && Number.isFinite(Number(p.in_s)) ? Number(p.in_s) : 10;
    const trig = String((p && p.trigger) || '');
    const why = says(trig.startsWith('window') ? 'why.window' : trig === 'resume' ? 'why.resume' : 'why.idle');
    st.countdown = { left, auto: true, why };
    st.status = says('run.auto', { n: left, why });
    st.countdown.timer = setInterval(() => {
      const c = st.countdown;
      if (!c) return;
      c.left -= 1;
      if (c.left > 0) {
        st.status = says('run.auto', { n: c.left, why: c.why });
      } else {
        clearInterval(c.timer);
        st.countdown = null;
        st.running = true;
        st.runDry = false;
        st.status = says('run.going');
      }
      paintStatus();
      paintBar();
    }, 1000);
    paint();
  });

  env.listen('routine-cancelled', () => {
    if (st.countdown) clearInterval(st.countdown.timer);
    st.countdown = null;
    st.status = '';
    editor.logLive(t('cancelled'));
    paint();
  });

  // The dry switch is shared with the overlay's routine tab.
  window.addEventListener('storage', (e) => {
    if (e.key !== 'qh:rt-dry') return;
    st.dry = readBool('qh:rt-dry');
    paint();
  });

  env.listen('box-updated', () => {
    if (st.shown) load();
  });

  // ---- the guide ---------------------------------------------------------------------------

  // Open until the player closes it; the track and the advanced section's
  // state are kept too.
  st.track = readJson('qh:rt-guide-track', 'new') === 'pro' ? 'pro' : 'new';
  const guide = q('[data-rt-guide]');
  guide.open = readJson('qh:rt-guide', 'open') !== 'closed';
  guide.addEventListener('toggle', () => keep('qh:rt-guide', guide.open ? 'open' : 'closed'));
  const adv = q('[data-rt-adv]');
  adv.open = readBool('qh:rt-adv');
  adv.addEventListener('toggle', () => keep('qh:rt-adv', adv.open));

  function paintGuide() {
    q('[data-rt-guide-tracks]').replaceChildren(
      ...Object.keys(GUIDE_TRACKS).map((id) => {
        const b = el('button', 'chip', t('gd.' + id));
        b.type = 'button';
        b.dataset.track = id;
        b.setAttribute('aria-pressed', String(id === st.track));
        b.addEventListener('click', () => {
          st.track = id;
          keep('qh:rt-guide-track', id);
          paintGuide();
        });
        return b;
      }),
    );
    q('[data-rt-guide-steps]').replaceChildren(
      ...GUIDE_TRACKS[st.track].map(([key, to]) => {
        const li = el('li', 'rt-guide__step');
        const row = el('div', 'rt-guide__row');
        const text = el('div');
        text.append(el('b', null, t(key + '.t')), el('div', 'rt-row__sub', t(key)));
        row.append(text);
        li.append(row);
        if (to) {
          const b = el('button', 'btn btn-small', t('gd.go') + ' →');
          b.type = 'button';
          b.dataset.to = to;
          b.addEventListener('click', () => reveal(to));
          row.append(b);
        }
        return li;
      }),
    );
    q('[data-rt-guide-safe]').replaceChildren(...GUIDE_SAFETY.map((key) => el('li', null, t(key))));
  }

  // Opens a part of the page, scrolls to it and flashes it.
  function reveal(to) {
    const sec = q(`[data-rt-sec="${to}"]`);
    if (!sec) return;
    for (const d of sec.querySelectorAll('details')) d.open = true;
    sec.scrollIntoView({ block: 'start', behavior: 'smooth' });
    sec.classList.remove('rt-flash');
    void sec.offsetWidth; // restarts the flash when it is asked for again
    sec.classList.add('rt-flash');
    clearTimeout(sec.flashTimer);
    sec.flashTimer = setTimeout(() => sec.classList.remove('rt-flash'), FLASH_MS);
  }

  // ---- showing ---------------------------------------------------------------------------

  let pollTimer = 0;
  // The countdowns tick each second only while the section is on screen and
  // the window is not hidden: elsewhere nobody sees them, and a tick there
  // still wakes the page. Coming back brings them up to date at once.
  let tickTimer = 0;
  const ticking = () => st.shown && document.visibilityState !== 'hidden';
  function followTicks() {
    if (!ticking()) {
      cancel(tickTimer);
      tickTimer = 0;
    } else if (!tickTimer) {
      tickTimers();
      tickTimer = every(1000, tickTimers);
    }
  }
  document.addEventListener('visibilitychange', followTicks);

  function relabel() {
    applyTexts(host, lang(), texts.lookup);
    for (const e of host.querySelectorAll('[data-rt]')) e.textContent = t(e.dataset.rt);
    for (const e of host.querySelectorAll('[data-rt-title]')) e.title = t(e.dataset.rtTitle);
    for (const e of host.querySelectorAll('[data-rt-aria]')) e.setAttribute('aria-label', t(e.dataset.rtAria));
    paint();
    paintGuide();
    editor.paintLog();
    paintStats();
  }

  relabel();

  return {
    shown() {
      st.shown = true;
      if (st.first) {
        st.first = false;
        loadAll();
      } else load();
      cancel(pollTimer);
      pollTimer = every(POLL_MS, () => {
        if (st.shown && document.visibilityState === 'visible') load();
      });
      followTicks();
    },
    hidden() {
      st.shown = false;
      cancel(pollTimer);
      followTicks();
    },
    relabel,
    paintGame,
    mountSizeBlock,
    stopTimers() {
      cancel(pollTimer);
      cancel(tickTimer);
      tickTimer = 0;
      document.removeEventListener('visibilitychange', followTicks);
    },
    state: st,
  };
}

function errText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

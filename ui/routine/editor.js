// The routine page's editor of battle lines and schedule: the schedule card
// (#rt-sched), the conditions and limits (#rt-limits), the battle lines with
// their row editor (#rt-lines, #rt-add-kind, #rt-add) and the routine log
// (#rt-log). Everything shown comes from the page's routine_get answer;
// every change is one routine_set with a small patch, after which the page
// reloads and repaints.
//
// Changes are queued: each patch is built from the page's copy when its turn
// comes, after the answer and reload of the one before, so a second change
// made quickly never undoes the first.
//
// The host page hands in its state and services (see createEditor). Texts
// from outside (names, notes, errors) are always set as text.

import {
  clean,
  kindOf,
  lineChips,
  lineName,
  lineState,
  lineSub,
  lineText,
  limitsOf,
  maxStage,
  modesOf,
  newLine,
  planOf,
  resKey,
  resNameKey,
  schedulePatch,
  staged,
  stepOf,
  targetOf,
  tt,
  utcHourToday,
} from './editor-core.js';
import { el, hm as hmOf, numberInput, span as spanOf, toggle, when as whenOf } from './common.js';

const CONFIRM_MS = 4000;
const LOG_SHOWN = 120;

// ctx: {
//   doc,                       the document holding the editor's elements
//   data(), running(), runTask(), lang(),
//   t(key, vars),              the page's text lookup
//   set(patch) -> Promise,     routine_set with the account key; resolves once the page
//                              has reloaded and repainted (a rejection is shown by set)
//   invoke(cmd, args) -> Promise, toast(text, isError), load() -> Promise,
//   runBtn(ids, name) -> Element|null (optional), taskTitle(id) (optional),
//   logLines() -> array (optional), now() (optional)
// }
export function createEditor(ctx) {
  const doc = ctx.doc || document;
  const $ = (id) => doc.getElementById(id);
  const t = (k, v) => ctx.t(k, v);
  const lang = () => (ctx.lang() === 'en' ? 'en' : 'ru');
  const data = () => ctx.data() || {};
  const now = () => (ctx.now ? ctx.now() : Date.now());
  const hm = (ms) => hmOf(ms, lang());
  let openLine = -1;
  let queue = Promise.resolve();
  const live = [];

  // One change: `build` makes its patch from the page's copy when its turn comes.
  function send(build) {
    const next = queue.then(() => {
      const patch = build(data());
      return patch ? ctx.set(patch) : undefined;
    });
    queue = next.catch(() => {});
    return next;
  }

  function schedSave(over) {
    return send((d) => schedulePatch(d, over));
  }

  function linesOf(d) {
    return Array.isArray(d.lines) ? d.lines : [];
  }

  function saveLines(change) {
    return send((d) => {
      const list = change(linesOf(d).map((l) => ({ ...l })));
      return list ? { lines: list.map(clean) } : null;
    });
  }

  function editLine(i, patch) {
    return saveLines((list) => {
      if (!list[i]) return null;
      list[i] = { ...list[i], ...patch };
      return list;
    });
  }

  // ---- schedule -------------------------------------------------------------------------

  function row(label, sub, control, cls) {
    const r = el('div', 'rt-row' + (cls ? ' ' + cls : ''));
    const text = el('div', 'rt-row__text');
    text.append(el('div', 'rt-row__label', label));
    if (sub) text.append(el('div', 'rt-row__sub', sub));
    r.append(text);
    if (control) r.append(control);
    return r;
  }

  function paintSched() {
    const box = $('rt-sched');
    if (!box) return;
    box.replaceChildren();
    const d = data();
    const s = (d.settings && d.settings.schedule) || {};
    box.append(row(t('sc.on'), t('sc.on.sub'), toggle(s.enabled, false, (on) => schedSave({ enabled: on }), true), 'rt-row--main'));
    const windows = el('div', 'rt-windows');
    if (!s.enabled) windows.dataset.off = '';
    for (const w of Array.isArray(d.windows) ? d.windows : []) {
      const a = hm(w.next_open);
      const b = hm(w.next_open + w.span_min * 60000);
      const sub = t('sc.window', { a, b }) + ' · ' + (w.open ? t('sc.open') : t('sc.next', { t: whenOf(w.next_open, lang(), now()) }));
      const sw = toggle(w.on, false, (on) => {
        w.on = on;
        const id = w.id;
        send((cur) => {
          const list = (Array.isArray(cur.windows) ? cur.windows : []).map((x) => (x.id === id ? { ...x, on } : x));
          return schedulePatch({ ...cur, windows: list }, {});
        });
      });
      const r = row(t('sc.w.' + w.id), sub, sw, 'rt-window');
      r.dataset.id = String(w.id ?? '');
      if (w.open) r.dataset.open = '';
      windows.append(r);
    }
    box.append(windows, el('p', 'rt-note', t('sc.note')));
  }

  function paintLimits() {
    const box = $('rt-limits');
    if (!box) return;
    box.replaceChildren();
    const d = data();
    const st = d.settings || {};
    const s = st.schedule || {};
    box.append(row(t('sc.idle'), null, numberInput({ min: 3, max: 120, def: 10 }, s.idle_min ?? 10, (v) => schedSave({ idle_min: v })), 'rt-idle'));
    box.append(row(t('sc.idle_any'), null, toggle(s.idle_any, false, (on) => schedSave({ idle_any: on })), 'rt-idle-any'));
    if (s.idle_any)
      box.append(row(t('sc.gap'), null, numberInput({ min: 30, max: 1440, def: 180 }, s.idle_gap_min ?? 180, (v) => schedSave({ idle_gap_min: v })), 'rt-gap'));
    box.append(row(t('sc.resume'), null, toggle(s.resume !== false, false, (on) => schedSave({ resume: on })), 'rt-resume'));
    const pair = el('div', 'rt-pair');
    pair.append(
      numberInput({ min: 5, max: 120, def: 20 }, st.run_max_min || 20, (v) => send(() => ({ settings: { run_max_min: v } }))),
      el('span', 'rt-pair__sep', '/'),
      numberInput({ min: 10, max: 600, def: 90 }, st.day_max_min || 90, (v) => send(() => ({ settings: { day_max_min: v } }))),
    );
    box.append(row(t('sc.limits'), null, pair, 'rt-caps'));
  }

  // ---- battle lines ---------------------------------------------------------------------

  function resName(key) {
    return t(resNameKey(key));
  }

  // A button whose first click arms it for 4 s; a second click in that time acts.
  function confirmButton(label, sure, cls, act) {
    const b = el('button', 'rt-btn ' + cls, label);
    b.type = 'button';
    let armed = 0;
    b.addEventListener('click', () => {
      if (armed) {
        clearTimeout(armed);
        armed = 0;
        b.textContent = label;
        act();
        return;
      }
      b.textContent = sure;
      b.dataset.armed = '';
      armed = setTimeout(() => {
        armed = 0;
        b.textContent = label;
        delete b.dataset.armed;
      }, CONFIRM_MS);
    });
    return b;
  }

  function select(options, value, onChange, disabled) {
    const s = el('select', 'rt-select');
    for (const o of options) {
      const opt = el('option', null, o.label);
      opt.value = o.value;
      if (o.disabled) opt.disabled = true;
      s.append(opt);
    }
    s.value = value;
    s.disabled = !!disabled;
    s.addEventListener('change', () => onChange(s.value));
    return s;
  }

  function editorRow(grid, label, title, control, cls) {
    const l = el('label', 'rt-ed__label' + (cls ? ' ' + cls : ''), label);
    if (title) l.title = title;
    const c = el('div', 'rt-ed__control' + (cls ? ' ' + cls : ''));
    c.append(control);
    grid.append(l, c);
  }

  function lineEditor(line, i, kind) {
    const d = data();
    const lim = limitsOf(d);
    const busy = !!ctx.running();
    const box = el('div', 'rt-ed');
    const grid = el('div', 'rt-ed__grid');
    const edit = (patch) => editLine(i, patch);
    if (kind && Array.isArray(kind.targets) && kind.targets.length)
      editorRow(grid, t('b.target'), null, select(kind.targets.map((x) => ({ value: x.id, label: tt(x, lang()) })), line.target ?? '', (v) => edit({ target: v }), busy), 'rt-ed-target');
    if (kind && Array.isArray(kind.difficulties) && kind.difficulties.length)
      editorRow(grid, t('b.diff'), null, select(kind.difficulties.map((x) => ({ value: x.id, label: tt(x, lang()) })), line.difficulty ?? '', (v) => edit({ difficulty: v }), busy), 'rt-ed-diff');
    if (staged(kind)) {
      const modes = modesOf(kind, line);
      if (modes.length > 1)
        editorRow(grid, t('b.mode'), null, select(modes.map((m) => ({ value: m, label: t('mode.' + m) })), line.mode ?? modes[0], (v) => edit({ mode: v }), busy), 'rt-ed-mode');
      const step = stepOf(kind, line);
      const max = maxStage(kind, line) || 1;
      const label = t(kind.id === 'doom-tower' ? 'b.floor' : 'b.stage') + ' (1–' + max + ')';
      editorRow(grid, label, null, numberInput({ min: step, max, def: step, step }, line.stage, (v) => edit({ stage: v }), busy), 'rt-ed-stage');
    }
    editorRow(grid, t('b.max'), t('b.max.sub'), numberInput({ min: 0, max: lim.battles, def: 0 }, line.max_battles ?? 0, (v) => edit({ max_battles: v }), busy), 'rt-ed-max');
    editorRow(grid, t('b.defeats'), t('b.zero_never'), numberInput({ min: 0, max: lim.defeats, def: 0 }, line.max_defeats ?? 0, (v) => edit({ max_defeats: v }), busy), 'rt-ed-defeats');
    if (staged(kind) && kind.down_up) {
      editorRow(grid, t('b.down'), t('b.zero_never'), numberInput({ min: 0, max: lim.step, def: 0 }, line.down_after ?? 0, (v) => edit({ down_after: v }), busy), 'rt-ed-down');
      editorRow(grid, t('b.up'), t('b.zero_never'), numberInput({ min: 0, max: lim.step, def: 0 }, line.up_after ?? 0, (v) => edit({ up_after: v }), busy), 'rt-ed-up');
    }
    const rk = resKey(kind, line);
    if (rk)
      editorRow(grid, t('b.reserve') + ' · ' + resName(rk), null, numberInput({ min: 0, max: lim.reserve, def: 0 }, line.reserve ?? 0, (v) => edit({ reserve: v }), busy), 'rt-ed-reserve');
    const hours = [{ value: '', label: t('b.now') }];
    for (let h = 0; h < 24; h++) hours.push({ value: String(h), label: hm(utcHourToday(h, now())) + ' (' + String(h).padStart(2, '0') + ':00 UTC)' });
    const start = line.start_h === undefined || line.start_h === null ? '' : String(line.start_h);
    editorRow(grid, t('b.start'), null, select(hours, start, (v) => edit({ start_h: v === '' ? null : Number(v) }), busy), 'rt-ed-start');
    if (kind && kind.gems) {
      editorRow(grid, t('b.gems'), null, numberInput({ min: 0, max: lim.gems, def: 0 }, line.gems ?? 0, (v) => edit({ gems: v }), busy), 'rt-gems');
      if (line.gems) grid.append(el('p', 'rt-ed__warn', t('b.gems.warn', { n: line.gems })));
    }
    box.append(grid);
    if (kind && kind.live_check) box.append(el('p', 'rt-ed__live', t('b.live.note')));
    const about = kind ? (lang() === 'en' && kind.about_en ? kind.about_en : kind.about) : '';
    if (about) box.append(el('p', 'rt-ed__about', about));
    const buttons = el('div', 'rt-ed__buttons');
    const reset = confirmButton(t('b.reset'), t('b.reset.sure'), 'rt-reset', () => {
      Promise.resolve(ctx.invoke('routine_line_reset', { ak: d.ak, id: line.id }))
        .then(() => ctx.load())
        .catch((e) => ctx.toast(typeof e === 'string' ? e : String(e && e.message ? e.message : e), true));
    });
    reset.title = t('b.reset.hint');
    const remove = confirmButton(t('b.remove'), t('b.remove.sure'), 'rt-remove rt-btn--danger', () => {
      openLine = -1;
      saveLines((list) => list.filter((_, k) => k !== i));
      paintLines();
    });
    reset.disabled = busy;
    remove.disabled = busy;
    buttons.append(reset, remove);
    box.append(buttons);
    return box;
  }

  function paintLines() {
    const list = $('rt-lines');
    if (!list) return;
    list.replaceChildren();
    const d = data();
    const lines = linesOf(d);
    const lim = limitsOf(d);
    const busy = !!ctx.running();
    const count = $('rt-lines-n');
    if (count) count.textContent = lines.length + ' / ' + lim.lines;
    const empty = $('rt-lines-empty');
    if (empty) empty.hidden = lines.length > 0;
    if (openLine >= lines.length) openLine = -1;
    lines.forEach((line, i) => {
      const k = kindOf(d, line.kind) || { id: line.kind, title: String(line.kind ?? '') };
      const known = !!kindOf(d, line.kind);
      const p = planOf(d, line.id);
      const st = lineState(d, line, { running: busy, runTask: ctx.runTask && ctx.runTask(), lang: lang(), t, hm });
      const item = el('li', 'rt-line');
      item.dataset.state = st.state;
      item.dataset.id = String(line.id ?? '');
      if (openLine === i) item.dataset.open = '';
      const main = el('div', 'rt-line__main');
      main.append(el('span', 'rt-line__pos', String(i + 1)));
      const why = k.planned ? t('b.sw.soon') : busy ? t('b.sw.running') : '';
      const sw = toggle(line.on, !!why, (on) => editLine(i, { on }));
      if (why) sw.title = why;
      main.append(sw);
      const name = el('div', 'rt-line__name');
      const nm = lineName(d, line, lang());
      const sub = known ? lineSub(d, line, p.stage, lang(), t) : '';
      name.append(el('b', null, nm));
      if (sub) name.append(el('span', 'rt-line__sub', sub));
      name.title = sub ? nm + ' · ' + sub : nm;
      main.append(name);
      const chips = el('div', 'rt-chips');
      if (k.live_check) {
        const c = el('span', 'rt-chip rt-chip--live', t('b.live'));
        c.title = t('b.live.note');
        chips.append(c);
      }
      if (k.planned) chips.append(el('span', 'rt-chip rt-chip--soon', t('t.planned')));
      if (known)
        for (const c of lineChips(d, line, t, hm)) {
          const chip = el('span', 'rt-chip', c.text);
          if (c.title) chip.title = c.title;
          chips.append(chip);
        }
      main.append(chips);
      const today = el('div', 'rt-today');
      let todayText = String(p.battles || 0);
      if (line.max_battles) todayText += '/' + line.max_battles;
      if (p.battles) todayText += ' · ' + t('b.wl', { w: p.wins || 0, l: p.losses || 0 });
      if (p.have !== undefined && p.have !== null) todayText += ' · ' + resName(resKey(k, line)) + ' ' + p.have;
      today.textContent = todayText;
      today.title = t('b.today.hint');
      main.append(today);
      const badgeText = why && st.state !== 'running' ? why : st.text;
      const badge = el('span', 'rt-badge', badgeText);
      badge.title = badgeText;
      badge.dataset.st = st.state;
      main.append(badge);
      const btns = el('div', 'rt-line__btns');
      if (!k.planned && ctx.runBtn) {
        const run = ctx.runBtn([line.id], nm);
        if (run) btns.append(run);
      }
      const up = el('button', 'rt-btn rt-up', '▲');
      up.type = 'button';
      up.title = t('b.up_btn');
      up.disabled = busy || i === 0;
      up.addEventListener('click', () => move(i, -1));
      const down = el('button', 'rt-btn rt-down', '▼');
      down.type = 'button';
      down.title = t('b.down_btn');
      down.disabled = busy || i === lines.length - 1;
      down.addEventListener('click', () => move(i, 1));
      const gear = el('button', 'rt-btn rt-gear', '⚙');
      gear.type = 'button';
      gear.title = t('b.settings');
      gear.setAttribute('aria-expanded', openLine === i ? 'true' : 'false');
      gear.addEventListener('click', () => {
        openLine = openLine === i ? -1 : i;
        paintLines();
      });
      btns.append(up, down, gear);
      main.append(btns);
      item.append(main);
      if (openLine === i) item.append(lineEditor(line, i, known ? k : null));
      list.append(item);
    });
    paintAdd(d, lines, lim, busy);
  }

  function move(i, dir) {
    const j = i + dir;
    if (openLine === i) openLine = j;
    else if (openLine === j) openLine = i;
    saveLines((list) => {
      if (!list[i] || !list[j]) return null;
      [list[i], list[j]] = [list[j], list[i]];
      return list;
    });
    paintLines();
  }

  function paintAdd(d, lines, lim, busy) {
    const sel = $('rt-add-kind');
    const add = $('rt-add');
    if (!sel) return;
    const before = sel.value;
    sel.replaceChildren();
    let first = '';
    let kept = '';
    for (const k of Array.isArray(d.kinds) ? d.kinds : []) {
      const opt = el('option', null, tt(k, lang()) + (k.planned ? ' — ' + t('t.planned') : ''));
      opt.value = k.id;
      opt.disabled = !!k.planned || (!!k.task && lines.some((l) => l.kind === k.id));
      sel.append(opt);
      if (opt.disabled) continue;
      if (!first) first = k.id;
      if (k.id === before) kept = k.id;
    }
    // The earlier choice while it can still be taken, else the first that can.
    const chosen = kept || first;
    sel.value = chosen;
    if (add) add.disabled = busy || lines.length >= lim.lines || !chosen;
  }

  function addLine() {
    const sel = $('rt-add-kind');
    const kindId = sel ? sel.value : '';
    const d = data();
    const line = newLine(d, kindId);
    if (!line) return;
    openLine = linesOf(d).length;
    saveLines((list) => [...list, line]);
    paintLines();
  }

  // ---- routine log ----------------------------------------------------------------------

  function taskTitle(id) {
    if (ctx.taskTitle) return ctx.taskTitle(id);
    const d = data();
    const line = linesOf(d).find((l) => l.id === id);
    if (line) return lineName(d, line, lang());
    const task = (Array.isArray(d.tasks) ? d.tasks : []).find((x) => x && x.id === id);
    if (task) return tt(task, lang());
    return String(id ?? '');
  }

  function entries() {
    const base = ctx.logLines ? ctx.logLines() : [];
    return [...(Array.isArray(base) ? base : []), ...live];
  }

  function paintLog() {
    const box = $('rt-log');
    if (!box) return;
    box.replaceChildren();
    const all = entries();
    const shown = all.slice(-LOG_SHOWN);
    for (const rec of shown) {
      const line = el('div', 'rt-log__line');
      let text = rec.text !== undefined ? String(rec.text) : lineText(rec, { t, span: (ms) => spanOf(ms, lang()), taskTitle });
      if (rec.t) text = hm(rec.t) + '  ' + text;
      line.textContent = text;
      if (rec.kind === 'run') line.classList.add(rec.ok ? 'ok' : 'err');
      else if (rec.kind === 'task' && (rec.state === 'unverified' || rec.state === 'failed')) line.classList.add('err');
      box.append(line);
    }
    box.scrollTop = box.scrollHeight;
    const empty = $('rt-log-empty');
    if (empty) empty.hidden = all.length > 0;
  }

  function logLive(text, cls) {
    const run = cls === 'ok' || cls === 'err';
    live.push({ t: now(), text: String(text ?? ''), kind: run ? 'run' : 'step', ok: cls === 'ok' });
    paintLog();
  }

  const addButton = $('rt-add');
  if (addButton) addButton.addEventListener('click', addLine);

  return {
    paintSched,
    paintLimits,
    paintLines,
    paintLog,
    logLive,
    saveLines,
    editLine,
    addLine,
    lineName: (line) => lineName(data(), line, lang()),
    resKey,
    resName,
    kindOf: (id) => kindOf(data(), id),
    newLine: (id) => newLine(data(), id),
    idle: () => queue,
    get openLine() {
      return openLine;
    },
  };
}

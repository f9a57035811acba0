// The routine page's editor of battle lines and schedule: its pure parts
// (catalog lookups, the new line, a line's chips and state, the texts of the
// log), shared by the page script and node's tests. Every number the editor
// sends passes `roundClamp`; every list of lines it sends is made of `clean`
// copies.

// The stored members of a battle line, in their order.
export const LINE_KEYS = ['id', 'kind', 'target', 'difficulty', 'on', 'mode', 'stage', 'max_battles', 'max_defeats', 'down_after', 'up_after', 'reserve', 'gems', 'start_h'];

export const DEFAULT_LIMITS = { lines: 15, battles: 500, defeats: 10, step: 10, reserve: 100000, gems: 500 };

// Only the stored members, without the undefined or null ones.
export function clean(line) {
  const out = {};
  for (const k of LINE_KEYS) {
    const v = line ? line[k] : undefined;
    if (v !== undefined && v !== null) out[k] = v;
  }
  return out;
}

// A typed number as the editor sends it: the nearest integer (halves up), the
// default for what is not a number, then raised to min and lowered to max.
export function roundClamp(raw, { min, max, def }) {
  const text = typeof raw === 'string' ? raw.trim() : raw;
  const n = typeof text === 'number' ? text : text === '' ? NaN : Number(text);
  let v = Number.isFinite(n) ? Math.floor(n + 0.5) : def;
  if (min !== undefined && min !== null && v < min) v = min;
  if (max !== undefined && max !== null && v > max) v = max;
  return v;
}

export function limitsOf(data) {
  return { ...DEFAULT_LIMITS, ...((data && data.limits) || {}) };
}

export function kindOf(data, id) {
  const kinds = (data && Array.isArray(data.kinds) && data.kinds) || [];
  return kinds.find((k) => k && k.id === id) || null;
}

export function targetOf(kind, line) {
  if (!kind || !Array.isArray(kind.targets) || !line) return null;
  return kind.targets.find((t) => t && t.id === line.target) || null;
}

export function diffOf(kind, line) {
  if (!kind || !Array.isArray(kind.difficulties) || !line) return null;
  return kind.difficulties.find((d) => d && d.id === line.difficulty) || null;
}

export const staged = (kind) => !!kind && kind.pick === 'stage';

export function maxStage(kind, line) {
  if (!kind) return 0;
  const t = targetOf(kind, line);
  if (t && line && line.difficulty === 'hard' && t.hard_stages) return t.hard_stages;
  if (t && t.stages) return t.stages;
  return kind.stages || 0;
}

export function stepOf(kind, line) {
  const t = targetOf(kind, line);
  return t && t.step ? t.step : 1;
}

// The modes a line may use: the target's, else the kind's, else replay.
export function modesOf(kind, line) {
  const t = targetOf(kind, line);
  if (t && Array.isArray(t.modes) && t.modes.length) return t.modes;
  if (kind && Array.isArray(kind.modes) && kind.modes.length) return kind.modes;
  return ['replay'];
}

export function resKey(kind, line) {
  const t = targetOf(kind, line);
  if (t && t.resource) return t.resource;
  return (kind && kind.resource) || '';
}

// The text key of a resource's name.
export const resNameKey = (key) => (String(key).startsWith('fw_keys_') ? 'res.fw' : 'res.' + key);

export function planOf(data, id) {
  const plan = data && data.plan;
  if (Array.isArray(plan)) return plan.find((p) => p && p.id === id) || {};
  if (plan && typeof plan === 'object' && plan[id] && typeof plan[id] === 'object') return plan[id];
  return {};
}

// A record's title in the page language.
export function tt(rec, lang) {
  if (!rec) return '';
  if (lang === 'en' && rec.title_en) return rec.title_en;
  return rec.title || rec.id || '';
}

export function lineName(data, line, lang) {
  const k = kindOf(data, line.kind);
  const t = targetOf(k, line);
  if (t) return tt(t, lang);
  if (k) return tt(k, lang);
  return String(line.kind ?? '');
}

export function lineSub(data, line, stage, lang, t) {
  const k = kindOf(data, line.kind);
  const parts = [];
  if (line.target && k) parts.push(tt(k, lang));
  const d = diffOf(k, line);
  if (d) parts.push(tt(d, lang));
  if (staged(k)) {
    const n = stage || line.stage;
    parts.push(t(k.id === 'doom-tower' ? 'b.floor_n' : 'b.stage_n', { n }));
  }
  return parts.join(' · ');
}

// A new line of a kind (none when the catalog lacks it); routine_set names it.
export function newLine(data, kindId) {
  const k = kindOf(data, kindId);
  if (!k) return null;
  const line = {
    kind: k.id,
    on: false,
    max_battles: k.id === 'clan-boss' ? 0 : 10,
    max_defeats: Number.isInteger(k.max_defeats) ? k.max_defeats : 3,
    down_after: 0,
    up_after: 0,
    reserve: 0,
    gems: 0,
  };
  if (Array.isArray(k.targets) && k.targets.length) line.target = k.targets[0].id;
  const diffs = Array.isArray(k.difficulties) ? k.difficulties : [];
  if (diffs.length) line.difficulty = k.id === 'clan-boss' ? diffs[Math.min(3, diffs.length - 1)].id : diffs[0].id;
  line.mode = modesOf(k, line)[0];
  line.stage = staged(k) ? Math.min(10, maxStage(k, line) || 1) : 0;
  return line;
}

// The time stamp of today's UTC date at h:00 UTC.
export function utcHourToday(h, now = Date.now()) {
  const d = new Date(now);
  return Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), h);
}

// A line's chips: [{text, title}] in their order; `hm` gives a local time of day.
export function lineChips(data, line, t, hm) {
  const k = kindOf(data, line.kind);
  const chips = [];
  if (staged(k) && line.mode === 'next') chips.push({ text: t('mode.next.short') });
  if (line.max_defeats) chips.push({ text: t('b.chip.def', { n: line.max_defeats }), title: t('b.defeats') });
  if (line.down_after) chips.push({ text: '↓' + line.down_after, title: t('b.down') });
  if (line.up_after) chips.push({ text: '↑' + line.up_after, title: t('b.up') });
  if (line.reserve) chips.push({ text: t('b.chip.res', { n: line.reserve }), title: t('b.reserve') });
  if (line.start_h !== undefined && line.start_h !== null)
    chips.push({ text: t('b.chip.from', { t: hm(utcHourToday(line.start_h)) }), title: t('b.start') });
  if (line.gems) chips.push({ text: t('b.chip.gems', { n: line.gems }), title: t('b.gems') });
  return chips;
}

// The runner's Russian stop reason on the English page: its beginning only.
export function whyText(text, lang) {
  const s = String(text ?? '');
  if (lang !== 'en') return s;
  const rules = [
    [/^поражений подряд: (\d+)/, (n) => `${n} defeats in a row`],
    [/^поражений: (\d+)/, (n) => `${n} defeats`],
    [/^сыграно боёв: (\d+)/, (n) => `${n} battles played`],
    [/^другой этап по памяти/, () => 'another stage in memory'],
    [/^два сбоя подряд/, () => 'two failures in a row'],
  ];
  for (const [re, make] of rules) {
    const m = s.match(re);
    if (m) return make(m[1]) + s.slice(m[0].length);
  }
  return s;
}

// A line's state and its text: {state, text}.
export function lineState(data, line, { running, runTask, lang, t, hm }) {
  const p = planOf(data, line.id);
  let state = p.state || (line.on ? 'na' : 'off');
  if (running && runTask && runTask === line.id) state = 'running';
  let text;
  if (state === 'waiting' && p.info) text = t('ls.waiting', { t: hm(p.info) });
  else if (state === 'done' && p.why) text = t('ls.done') + ': ' + whyText(p.why, lang);
  else if (state === 'empty') text = t('ls.empty', { res: t(resNameKey(resKey(kindOf(data, line.kind), line))) });
  else text = t('ls.' + state);
  return { state, text };
}

// One routine log record as a line of text (without its time of day).
export function lineText(rec, { t, span, taskTitle }) {
  if (!rec || typeof rec !== 'object') return '';
  if (rec.kind === 'run') {
    const trig = String(rec.trigger ?? '');
    let s = rec.ok ? '✓ ' : '✕ ';
    if (trig.startsWith('window:')) s += t('why.window');
    else if (trig === 'idle') s += t('why.idle');
    else if (trig === 'resume') s += t('why.resume');
    else s += t('run');
    if (rec.ms !== undefined && rec.ms !== null) s += ' · ' + span(rec.ms);
    if (rec.error) s += ' — ' + rec.error;
    return s;
  }
  let s = '  ' + taskTitle(rec.id) + ': ' + t('st.' + rec.state);
  if (rec.battles) s += ' · ' + t('r.fights', { b: rec.battles, w: rec.wins || 0, l: rec.losses || 0 });
  else if (rec.count) s += ' · ' + t('r.count', { n: rec.count });
  if (rec.note && rec.state !== 'done') s += ' — ' + rec.note;
  return s;
}

// The whole schedule for routine_set: the stored one, its windows from the
// page's list (five members each), `over` laid on top.
export function schedulePatch(data, over) {
  const stored = (data && data.settings && data.settings.schedule) || {};
  const windows = ((data && Array.isArray(data.windows) && data.windows) || []).map((w) => ({
    id: w.id,
    anchor: w.anchor,
    offset_min: w.offset_min,
    span_min: w.span_min,
    on: !!w.on,
  }));
  return { settings: { schedule: { ...stored, windows, ...(over || {}) } } };
}

// The account statistics page's arithmetic, apart from the page: number and
// date formats, the chart's points (days, or weeks past 62 points), its
// scale, period trends. Pure functions, tested under node.

export const PERIODS = ['day', 'week', 'month', 'all'];
export const METRICS = ['online_min', 'energy_spent', 'battles', 'wins', 'summons', 'silver_spent', 'silver_gained', 'gems_spent', 'game_min'];
export const MINUTE_METRICS = ['online_min', 'game_min'];
export const SILVER_METRICS = ['silver_spent', 'silver_gained'];
export const MAX_DAY_POINTS = 62;
const POINTS = { day: 14, week: 7, month: 30 };
const DAY_MS = 86400000;

const locale = (lang) => (lang === 'en' ? 'en-US' : 'ru-RU');
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

// ---- dates (UTC day keys "YYYY-MM-DD") ----

export function dayMs(key) {
  const m = /^(\d{4,})-(\d{2})-(\d{2})$/.exec(String(key));
  if (!m) return NaN;
  return Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
}

export function dayKey(ms) {
  return new Date(ms).toISOString().slice(0, 10);
}

export function addDays(key, n) {
  const ms = dayMs(key);
  return Number.isFinite(ms) ? dayKey(ms + n * DAY_MS) : key;
}

// "5 мар." / "Mar 5", with the year when asked.
export function fmtDate(key, lang, withYear) {
  const ms = typeof key === 'number' ? key : dayMs(key);
  if (!Number.isFinite(ms)) return String(key);
  const opts = { timeZone: 'UTC', day: 'numeric', month: 'short' };
  if (withYear) opts.year = 'numeric';
  return new Intl.DateTimeFormat(locale(lang), opts).format(new Date(ms));
}

export function fmtWeekday(key, lang) {
  const ms = dayMs(key);
  if (!Number.isFinite(ms)) return '';
  return new Intl.DateTimeFormat(locale(lang), { timeZone: 'UTC', weekday: 'short' }).format(new Date(ms));
}

// ---- numbers ----

export function fmtPlain(v, lang) {
  if (!isNum(v)) return '—';
  return new Intl.NumberFormat(locale(lang), { maximumFractionDigits: 0 }).format(Math.round(v));
}

// Large figures in thousands, millions, billions; `units` holds the words k, mln, bln.
export function fmtLarge(v, lang, units) {
  if (!isNum(v)) return '—';
  const a = Math.abs(v);
  let div = 0;
  let unit = '';
  if (a >= 1e9) [div, unit] = [1e9, units.bln];
  else if (a >= 1e6) [div, unit] = [1e6, units.mln];
  else if (a >= 1e5) [div, unit] = [1e3, units.k];
  if (!div) return fmtPlain(v, lang);
  const scaled = v / div;
  const digits = Math.abs(scaled) >= 100 ? 0 : 1;
  const n = new Intl.NumberFormat(locale(lang), { minimumFractionDigits: 0, maximumFractionDigits: digits }).format(
    digits ? Math.round(scaled * 10) / 10 : Math.round(scaled),
  );
  return `${n} ${unit}`;
}

// Minutes: "45 мин", "3 ч 5 мин", "120 ч"; `units` holds the words h and m.
export function fmtMinutes(v, lang, units) {
  if (!isNum(v)) return '—';
  const total = Math.round(v);
  if (Math.abs(total) < 60) return `${total} ${units.m}`;
  const h = Math.trunc(total / 60);
  const m = Math.abs(total % 60);
  const hours = `${fmtPlain(h, lang)} ${units.h}`;
  return Math.abs(h) < 100 && m !== 0 ? `${hours} ${m} ${units.m}` : hours;
}

export function metricFormat(metric) {
  if (MINUTE_METRICS.includes(metric)) return 'minutes';
  if (SILVER_METRICS.includes(metric)) return 'large';
  return 'plain';
}

// ---- the chart ----

// The chart's points: consecutive dates ending today (14, 7 or 30, or for
// "all" from the first row's date), each the metric of its row or 0; past
// 62 points grouped into weeks of 7 from the first point, the last group
// possibly shorter. Each point: {a, b (first and last date), v, today}.
export function chartPoints(rows, period, metric, today) {
  const byDate = new Map();
  for (const r of Array.isArray(rows) ? rows : []) if (r && typeof r.date === 'string') byDate.set(r.date, r);
  let n = POINTS[period] || 0;
  if (!n) {
    const first = Array.isArray(rows) && rows.length && rows[0] && typeof rows[0].date === 'string' ? rows[0].date : today;
    const span = Math.round((dayMs(today) - dayMs(first)) / DAY_MS) + 1;
    n = Number.isFinite(span) ? Math.max(1, span) : 1;
  }
  const days = [];
  for (let i = n - 1; i >= 0; i--) {
    const date = addDays(today, -i);
    const r = byDate.get(date);
    const v = r && isNum(r[metric]) ? r[metric] : 0;
    days.push({ a: date, b: date, v, today: date === today });
  }
  if (days.length <= MAX_DAY_POINTS) return { weeks: false, points: days };
  const points = [];
  for (let i = 0; i < days.length; i += 7) {
    const group = days.slice(i, i + 7);
    points.push({
      a: group[0].a,
      b: group[group.length - 1].b,
      v: group.reduce((s, p) => s + p.v, 0),
      today: group.some((p) => p.today),
    });
  }
  return { weeks: true, points };
}

// The scale's step (three steps to the top): whole hours for minute
// figures above 180, else 1, 2, 2.5, 5 or 10 times a power of ten.
export function scaleStep(max, minutes) {
  if (!(max > 0)) return 1;
  if (minutes && max > 180) return Math.ceil(max / 3 / 60) * 60;
  const raw = max / 3;
  const pow = 10 ** Math.floor(Math.log10(raw));
  for (const m of [1, 2, 2.5, 5, 10]) if (m * pow >= raw) return m * pow;
  return 10 * pow;
}

// ---- periods ----

// A period other than "all" with nothing recorded.
export function withoutRecord(period, P) {
  if (period === 'all') return false;
  const p = P || {};
  return !(p.active_days > 0 || p.online_min > 0 || p.battles > 0);
}

// The trend under a tile: none, {kind: 'yday', v} or {kind: 'vs', pc, n} / {kind: 'same', n}.
export function trend(period, field, P, rows, today, t0) {
  if (period === 'all' || !t0) return null;
  const n = period === 'day' ? 1 : period === 'week' ? 7 : 30;
  const from = addDays(today, -(2 * n - 1));
  const to = addDays(today, -n);
  if (from < dayKey(t0)) return null;
  let before = 0;
  for (const r of Array.isArray(rows) ? rows : []) {
    if (r && typeof r.date === 'string' && r.date >= from && r.date <= to && isNum(r[field])) before += r[field];
  }
  if (!(before > 0)) return null;
  if (period === 'day') return { kind: 'yday', v: before };
  const now = P && isNum(P[field]) ? P[field] : 0;
  const pc = Math.round(((now - before) / before) * 100);
  return pc === 0 ? { kind: 'same', n } : { kind: 'vs', pc, n };
}

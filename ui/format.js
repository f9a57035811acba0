// Pure helpers of the frame: numbers, times and the texts built from the
// program's answers. No page state and no storage here.

export const SCALES = ['1', '1.25', '1.5'];
export const OSCALES = ['0.9', '1', '1.15', '1.3', '1.5'];

// A select's label: the value in per cent, to the nearest whole number.
export function percentLabel(v) {
  return `${Math.round(Number(v) * 100)}%`;
}

// Download progress of an update in whole per cent. A missing, zero or
// nonsensical total gives 0, never NaN.
export function updatePercent(got, total) {
  const g = Number(got);
  const n = Number(total);
  if (!Number.isFinite(g) || !Number.isFinite(n) || n <= 0 || g <= 0) return 0;
  return Math.min(100, Math.round((g * 100) / n));
}

// The scales are stored once per page; an older page kept only "scale".
// Answers the names to write: "optscale" and "oscale" when they are absent.
export function migrateScales(scale, hasOptscale, hasOscale) {
  const out = {};
  if (!SCALES.includes(scale)) return out;
  if (!hasOptscale) out.optscale = scale;
  if (!hasOscale) out.oscale = scale === '1.25' ? '1.3' : scale;
  return out;
}

// The neighbour of a scale in the list, or null at either end.
export function stepScale(list, value, dir) {
  const i = list.indexOf(String(value));
  const j = (i < 0 ? 0 : i) + dir;
  return j >= 0 && j < list.length ? list[j] : null;
}

// How long ago, as a text key and its number: under a minute, minutes under
// an hour, else hours, each taken to the nearest whole number.
export function agoParts(t, now) {
  const ms = Math.max(0, now - (Number(t) || 0));
  if (ms < 60000) return ['time.now', null];
  const min = Math.round(ms / 60000);
  if (min < 60) return ['time.min', min];
  return ['time.h', Math.round(ms / 3600000)];
}

// The first moment after `now` at which agoParts(t, ·) says otherwise: the
// text of "… ago" stays the same until then.
export function agoChangesAt(t, now) {
  const from = Number(t) || 0;
  const ms = Math.max(0, now - from);
  if (ms < 60000) return from + 60000;
  const min = Math.round(ms / 60000);
  if (min < 60) return from + (min + 0.5) * 60000;
  return from + (Math.round(ms / 3600000) + 0.5) * 3600000;
}

const MONTHS = {
  ru: ['янв', 'фев', 'мар', 'апр', 'мая', 'июн', 'июл', 'авг', 'сен', 'окт', 'ноя', 'дек'],
  en: ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'],
};

// An activity entry's time: hours and minutes when it is today (local time),
// else the day and the short month.
export function activityTime(t, now, lang) {
  const d = new Date(Number(t) || 0);
  const n = new Date(now);
  if (d.getFullYear() === n.getFullYear() && d.getMonth() === n.getMonth() && d.getDate() === n.getDate()) {
    return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  }
  const m = (MONTHS[lang] || MONTHS.ru)[d.getMonth()];
  return lang === 'en' ? `${m} ${d.getDate()}` : `${d.getDate()} ${m}`;
}

// The first moment after `now` at which activityTime(t, ·) says otherwise:
// the local midnight that ends t's day when t is today, the one that begins
// it when t is a later day, never for an earlier day.
export function activityTimeChangesAt(t, now) {
  const d = new Date(Number(t) || 0);
  const dayOf = (x) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  const day = dayOf(d);
  const today = dayOf(new Date(now));
  if (day === today) return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
  return day > today ? day : Infinity;
}

// The changed parts of a live account update, as text keys with values, in
// the order they are listed.
export function liveParts(live) {
  const parts = [];
  if (!live || typeof live !== 'object') return parts;
  const heroes = Number(live.heroes) || 0;
  if (live.first) parts.push(['live.first']);
  if (live.account) parts.push(['live.acc']);
  if (heroes !== 0) parts.push(['live.heroes', { n: heroes > 0 ? `+${heroes}` : String(heroes) }]);
  if (live.summons) parts.push(['live.summons']);
  if (live.resources && heroes === 0 && !live.summons) parts.push(['live.res']);
  return parts;
}

// The game window as the frame sees it.
export function gameView(gs) {
  const open = !!(gs && Number(gs.hwnd));
  const starting = !!(gs && gs.running && !open);
  const w = gs && gs.client ? Number(gs.client.w) || 0 : 0;
  const h = gs && gs.client ? Number(gs.client.h) || 0 : 0;
  return { open, starting, w, h };
}

// The home headline in its order of priority, with its line's key. `updated`:
// the running game is a build the program has no layouts for yet.
export function headline({ reading, open, starting, hasBox, updated }) {
  if (reading) return 'hero.reading';
  if (updated && (open || starting)) return 'hero.updated';
  if (open && hasBox) return 'hero.ready';
  if (open) return 'hero.found';
  if (starting) return 'hero.loading';
  if (hasBox) return 'hero.offline';
  return 'hero.nogame';
}

// The site sign-in state: 'signed', 'known' (reported, not signed in) or 'unknown'.
export function siteState(site) {
  if (!site || typeof site !== 'object') return 'unknown';
  return site.signed_in === true ? 'signed' : 'known';
}

// The account name a site report carries, as the page shows it: "—" when
// the site gave none (or an empty one).
export function siteReportName(site) {
  return site && typeof site === 'object' && typeof site.name === 'string' && site.name !== '' ? site.name : '—';
}

// What a new site report adds to the activity list, if anything:
// [kind, key, topic] or null. A first report counts as a change from
// nothing known, signed in or not.
export function siteReportEntry(prev, next) {
  const was = !!(prev && prev.signed_in === true);
  const now = !!(next && next.signed_in === true);
  const prevSync = prev ? (prev.synced_t ?? null) : null;
  const nextSync = next ? (next.synced_t ?? null) : null;
  if (now && nextSync !== null && nextSync !== prevSync) return ['sync', 'ev.synced', 'sync'];
  if (now && !was) return ['site', 'ev.signin', 'sync'];
  if (!now && (was || !prev)) return ['site', 'ev.signout', null];
  return null;
}

function iso(t) {
  const n = Number(t);
  if (!Number.isFinite(n)) return '';
  try {
    return new Date(n).toISOString();
  } catch {
    return '';
  }
}

// The diagnostics text: seven lines joined by line feeds.
export function diagLines(d) {
  const info = d.diagInfo || {};
  const version = info.version || (d.appInfo && d.appInfo.version) || '?';
  const os = info.os ?? '';
  const arch = info.arch ?? '';
  const gv = gameView(d.game);
  const lines = [];
  lines.push(`Quorvane Zeveru v${version} · ${os} ${arch}`);
  const p = d.prefs || {};
  lines.push(
    `lang ${p.lang} · scale ${p.scale} · optimizer ${p.optscale} · overlay ${p.oscale} · quiet ${p.quiet}` +
      ` · close_to_tray ${p.close_to_tray} · autostart ${p.autostart}`,
  );
  let game = `game: running ${!!(d.game && d.game.running)}, window ${gv.open}`;
  if (d.game && d.game.client && Number.isFinite(Number(d.game.client.w)) && Number.isFinite(Number(d.game.client.h))) {
    game += `, client ${Number(d.game.client.w)}x${Number(d.game.client.h)}`;
  }
  lines.push(game);
  const b = d.box;
  lines.push(b ? `box: ${b.heroes} heroes, ${b.artifacts} items, read ${iso(b.t)}` : 'box: none');
  lines.push(`optimizer view: ${info.optimizer_view ? 'open' : 'not open'}${d.embedFailed ? ' (embed failed, browser fallback)' : ''}`);
  const site = d.site;
  let s = `site reachable: ${d.reachable === true ? 'true' : d.reachable === false ? 'false' : 'null'} · signed in: ${!!(site && site.signed_in === true)}`;
  if (site && site.synced_t !== null && site.synced_t !== undefined) s += ` · synced ${iso(site.synced_t)}`;
  lines.push(s);
  lines.push(`battle reader: ${d.readerDiagFailed ? 'n/a' : JSON.stringify(d.readerDiag ?? null)}`);
  return lines.join('\n');
}

// The last capture problem the reader diagnostics carry: {error, at_ms}, null
// while captures go well, undefined when unknown (no answer, or an answer
// without the member).
export function captureProblem(diag, failed) {
  if (failed || !diag || typeof diag !== 'object' || !('capture' in diag)) return undefined;
  const c = diag.capture;
  if (!c || typeof c !== 'object') return null;
  return { error: String(c.error ?? ''), at_ms: Number(c.at_ms) || 0 };
}

// The battle reader's diagnostics dot: true, false or null (not available).
export function battleReaderOk(diag, failed) {
  if (failed) return null;
  return !!(diag && diag.session === true && !diag.last_error);
}

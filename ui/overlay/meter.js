// The battle meter of the overlay: while a fight runs in the game, what each
// of the player's heroes deals, heals, shields and takes, with skill cells,
// a share bar, a damage timeline and a result card at the end. It polls
// battle_state and only displays. Rows, share segments and skill cells keep
// their elements between polls; icons are probed once per address.

import * as C from './calc.js';
import { $, ov, hooks, answers, UNCHANGED, every, t, th, tv, fmt, pct, plural, sget, sset, place, soon, nextFrame, paintCues, setText, setHidden, setAttr, setData } from './frame.js';

const POLL_MS = 500;
const VANISH_MS = 4000;
const HEROIMG_TTL = 86400000;
const TABS = ['dealt', 'heal', 'shield', 'taken'];
const NS = 'http://www.w3.org/2000/svg';

const m = {
  shown: null,
  key: null,
  seq: 0,
  firstSeen: 0,
  lastSeen: 0,
  tab: 'dealt',
  slim: false,
  chart: false,
  opened: new Set(),
  colours: new Map(),
  dismissed: null,
  summary: false,
  prev: null,
};
export const meterState = m;

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v) || 0);
const el = (tag, cls, text) => {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
};

// ---- hero pictures and names from the site ------------------------------------------

let heroImg = { t: 0, m: {}, ru: {}, en: {} };
function readHeroImg() {
  const v = sget('heroimg', null);
  if (v && typeof v === 'object' && v.m && typeof v.m === 'object') heroImg = { t: num(v.t), m: v.m, ru: v.ru || {}, en: v.en || {} };
}
async function loadHeroImg() {
  if (ov.demo || (Date.now() - heroImg.t < HEROIMG_TTL && heroImg.en && Object.keys(heroImg.en).length)) return;
  try {
    const r = await fetch(ov.site + '/zive-da/api/v1/heroes', { cache: 'no-store' });
    if (!r.ok) return;
    const ans = await r.json();
    const list = Array.isArray(ans) ? ans : Array.isArray(ans?.heroes) ? ans.heroes : Array.isArray(ans?.items) ? ans.items : [];
    const out = { t: Date.now(), m: {}, ru: {}, en: {} };
    for (const e of list) {
      if (!e || typeof e !== 'object' || e.id === undefined || e.id === null) continue;
      const id = String(e.id);
      const pic = C.safePortrait(e.portrait, ov.site);
      if (pic) out.m[id] = pic;
      const ru = [e.name_ru, e.name].find((x) => typeof x === 'string' && x);
      const en = [e.name_en, e.name].find((x) => typeof x === 'string' && x);
      if (ru) out.ru[id] = ru;
      if (en) out.en[id] = en;
    }
    heroImg = out;
    sset('heroimg', out);
    paintMeter();
  } catch {
    /* decoration only */
  }
}

const baseOf = (type) => {
  const n = num(type);
  return n - (n % 10);
};
function heroName(h) {
  if (typeof h.name === 'string' && h.name) return h.name;
  const names = heroImg[ov.lang] || {};
  const b = String(baseOf(h.type));
  if (names[b]) return names[b];
  if (names[String(h.type)]) return names[String(h.type)];
  if (typeof window.heroName === 'function') {
    const n = window.heroName(h.type);
    if (n && n !== '?' && !n.startsWith('#')) return n;
  }
  return '#' + (h.type ?? '?');
}
function portraitOf(h) {
  return C.safePortrait(h.portrait, ov.site) || C.safePortrait(heroImg.m[String(baseOf(h.type))], ov.site);
}

// Skill icons: each address probed once; a letter tile until one loads.
const probes = new Map(); // url -> 'ok' | 'bad' | 'wait'
function probe(url) {
  if (probes.has(url) || ov.demo) return;
  probes.set(url, 'wait');
  const img = new Image();
  img.onload = () => {
    probes.set(url, 'ok');
    paintMeter();
  };
  img.onerror = () => probes.set(url, 'bad');
  img.src = url;
}
function iconCandidates(hero, sk) {
  const base = baseOf(hero.type);
  const out = [];
  const id = num(sk.id);
  const path = (n) => `${ov.site}/zive-da/media/skills/${base}_s${n}.webp`;
  if (Math.floor(id / 10) === base && id % 10 >= 1) out.push(path(id % 10));
  const slotN = /^A([1-4])$/.exec(sk.slot || '');
  if (slotN) out.push(path(slotN[1]));
  return out;
}
function probeIcons(rep) {
  for (const h of C.alliesOf(rep)) for (const sk of Array.isArray(h.skills) ? h.skills : []) for (const u of iconCandidates(h, sk)) probe(u);
}

// ---- updates ------------------------------------------------------------------------------

let cueSig = '';
export function update(rep) {
  const now = Date.now();
  if (rep && typeof rep === 'object' && Array.isArray(rep.heroes)) {
    const k = C.fightKey(rep, m.prev, m.seq);
    m.seq = k.seq;
    if (k.key !== m.key) {
      m.key = k.key;
      m.firstSeen = now;
      m.opened = new Set();
      m.colours = new Map();
      m.summary = false;
      m.chart = false;
      rowEls.clear();
      $('m-rows').replaceChildren();
    }
    m.shown = rep;
    m.prev = rep;
    m.lastSeen = now;
    if (rep.finished) m.summary = true;
    let i = m.colours.size;
    for (const h of C.colourOrder(C.alliesOf(rep))) if (!m.colours.has(String(h.id))) m.colours.set(String(h.id), (i++ % 8) + 1);
    probeIcons(rep);
  } else if (m.shown && !m.summary && now - m.lastSeen > VANISH_MS) {
    const dealt = num(m.shown.total_dealt) > 0 || C.alliesOf(m.shown).some((h) => num(h.dealt) > 0);
    if (dealt) m.summary = true;
    else drop();
  }
  paintMeter();
  // The cues beside the seal show this meter only through its closed cue:
  // a poll that leaves that cue as it was (no fight, most of the time)
  // repaints no cue.
  const cue = closedCue();
  const sig = cue ? `${cue.key} ${cue.total}` : '';
  if (sig !== cueSig) {
    cueSig = sig;
    paintCues();
  }
}

function drop() {
  m.shown = null;
  m.summary = false;
  rowEls.clear();
  $('m-rows').replaceChildren();
}

function close() {
  m.dismissed = m.key;
  if (m.summary) drop();
  paintMeter();
  paintCues();
}

function reopen() {
  m.dismissed = null;
  paintMeter();
  paintCues();
  nextFrame(() => place($('meter')));
}

// The cue beside the seal while a live fight is dismissed.
function closedCue() {
  if (!m.shown || m.summary || m.dismissed !== m.key || !ov.widgets.battle) return null;
  return { key: m.key, total: C.alliesOf(m.shown).reduce((a, h) => a + num(h.dealt), 0) };
}

// ---- painting -------------------------------------------------------------------------------

function elapsed() {
  const r = m.shown;
  if (r && typeof r.elapsed_s === 'number' && Number.isFinite(r.elapsed_s)) return r.elapsed_s;
  const end = m.summary ? m.lastSeen : Date.now();
  return Math.max(0, (end - m.firstSeen) / 1000);
}
const turnsOf = (r) => num(r.player_turns) || num(r.turn);
const valueOf = (h, tab) => num(h[tab]);

let lastTime = '';
function paintTime() {
  const r = m.shown;
  const win = $('meter');
  let s;
  if (!r) s = t('waiting');
  else {
    s = C.clock(elapsed());
    const turns = turnsOf(r);
    if (turns > 0) s += ' · ' + t('turn', { n: turns });
    if (num(r.round) > 1) s += ' · ' + t('round', { n: num(r.round) });
    if (r.stale === true) s += ' · ' + t('stale');
  }
  win.classList.toggle('stale', !!(r && r.stale === true));
  if (s !== lastTime) {
    lastTime = s;
    $('m-time').textContent = s;
  }
}

const rowEls = new Map(); // hero id -> row element

export function paintMeter() {
  const win = $('meter');
  const r = m.shown;
  const visible = ov.widgets.battle && (ov.edit || (!!r && m.key !== m.dismissed));
  setHidden(win, !visible);
  setHidden($('meter-open'), !closedCue());
  if (!visible) return;
  const kinds = tv('kind');
  setText($('m-kind'), r ? kinds[r.kind] || t('battle') : t('battle'));
  paintTime();
  const allies = r ? C.alliesOf(r) : [];
  setHidden($('m-empty'), !!r);
  // Tabs: dealt always, the others only when some ally has that number.
  const avail = TABS.filter((tab) => tab === 'dealt' || allies.some((h) => num(h[tab]) > 0));
  const tab = avail.includes(m.tab) ? m.tab : 'dealt';
  const tabs = $('m-tabs');
  const names = tv('tabs');
  if (tabs.dataset.list !== avail.join() + ov.lang) {
    tabs.dataset.list = avail.join() + ov.lang;
    tabs.replaceChildren(
      ...avail.map((k) => {
        const b = el('button', '', names[k]);
        b.type = 'button';
        b.dataset.tab = k;
        b.addEventListener('click', () => {
          m.tab = k;
          sset('meter', { tab: k, slim: m.slim });
          paintMeter();
        });
        return b;
      }),
    );
  }
  for (const b of tabs.children) setAttr(b, 'aria-selected', String(b.dataset.tab === tab));
  setHidden(tabs, avail.length < 2 || m.slim || !r);
  setData(win, 'slim', m.slim ? '1' : '');

  const total = allies.reduce((a, h) => a + valueOf(h, tab), 0);
  const turns = r ? turnsOf(r) : 0;
  let rate = '';
  if (turns > 0) rate += ` · ${fmt(total / turns)}${t('per_turn')}`;
  if (r && typeof r.elapsed_s === 'number' && r.elapsed_s > 0) rate += ` · ${fmt(total / r.elapsed_s)}${t('per_s')}`;
  setText($('m-total'), r ? `${fmt(total)}${rate}` : '');
  setHidden($('m-total'), !r || m.slim);
  const sorted = [...allies].sort((a, b) => valueOf(b, tab) - valueOf(a, tab));
  const top = sorted[0];
  const slimLine = $('m-slimline');
  setHidden(slimLine, !m.slim || !r);
  if (m.slim && r) {
    let s = `${fmt(total)}${turns > 0 ? ` · ${fmt(total / turns)}${t('per_turn')}` : ''}`;
    if (tab === 'dealt' && allies.length >= 2 && top && num(top.dealt) > 0) s += ` · MVP ${heroName(top)} ${pct(num(top.dealt) / (total || 1))}`;
    setText(slimLine, s);
  }
  paintCard(r, allies);
  const showRows = !m.slim && !!r;
  const tl = r ? C.timelinePoints(r.timeline) : [];
  setHidden($('m-chart'), !(r && tl.length > 1) || m.slim);
  const chartOn = m.chart && tl.length > 1 && showRows;
  paintShare(showRows && !chartOn ? sorted : [], tab, total);
  setHidden($('m-rows'), !showRows || chartOn);
  if (showRows && !chartOn) paintRows(sorted, tab, total);
  setHidden($('m-chartbox'), !chartOn);
  if (chartOn) paintChart(tl, allies, r);
  soon();
}

function paintCard(r, allies) {
  const card = $('m-card');
  setHidden(card, !(r && m.summary) || m.slim);
  if (card.hidden) return;
  const dealt = allies.reduce((a, h) => a + num(h.dealt), 0);
  const top = [...allies].sort((a, b) => num(b.dealt) - num(a.dealt))[0];
  const v = C.verdict(r);
  const key = JSON.stringify([ov.lang, r.battle_key, dealt, v, top && top.id, elapsed() | 0]);
  if (card.dataset.key === key) return;
  card.dataset.key = key;
  card.replaceChildren();
  const head = el('div', 'mc-head');
  if (top) head.append(avatar(top));
  const words = el('div');
  words.append(el('b', '', t('over')));
  if (v) words.append(el('span', `verdict ${v}`, ' · ' + t(v)));
  if (top) words.append(el('small', '', `MVP: ${heroName(top)} · ${fmt(top.dealt)} · ${pct(num(top.dealt) / (dealt || 1))}`));
  head.append(words);
  card.append(head);
  const turns = turnsOf(r);
  const facts = [C.clock(elapsed()), `${turns} ${plural(turns, tv('turns'))}`, t('dmg', { x: fmt(dealt) })];
  const maxHit = Math.max(0, ...allies.map((h) => num(h.max_hit)));
  if (maxHit > 0) facts.push(t('max_hit', { x: fmt(maxHit) }));
  card.append(el('small', 'mc-facts', facts.join(' · ')));
}

function avatar(h) {
  const a = el('span', 'av');
  a.dataset.c = String(m.colours.get(String(h.id)) || 1);
  const pic = portraitOf(h);
  if (pic) {
    const img = el('img');
    img.alt = '';
    img.src = pic;
    img.addEventListener('error', () => img.replaceWith(document.createTextNode(C.initials(heroName(h)))));
    a.append(img);
  } else a.textContent = C.initials(heroName(h));
  return a;
}

function paintShare(sorted, tab, total) {
  const bar = $('m-share');
  const legend = $('m-legend');
  const pos = sorted.filter((h) => valueOf(h, tab) > 0);
  setHidden(bar, pos.length === 0);
  setHidden(legend, pos.length === 0);
  const segs = new Map([...bar.children].map((s) => [s.dataset.id, s]));
  pos.forEach((h, i) => {
    const id = String(h.id);
    let s = segs.get(id);
    if (!s) s = el('i');
    setData(s, 'id', id);
    setData(s, 'c', String(m.colours.get(id) || 1));
    if (s.style.flexGrow !== String(valueOf(h, tab))) s.style.flexGrow = String(valueOf(h, tab));
    const title = `${heroName(h)} · ${pct(valueOf(h, tab) / (total || 1))}`;
    if (s.title !== title) s.title = title;
    if (bar.children[i] !== s) bar.insertBefore(s, bar.children[i] || null);
    segs.delete(id);
  });
  for (const s of segs.values()) s.remove();
  const text = pos.map((h) => `${heroName(h)} ${pct(valueOf(h, tab) / (total || 1))}`).join('|');
  if (legend.dataset.text !== text) {
    legend.dataset.text = text;
    legend.replaceChildren(
      ...pos.map((h) => {
        const li = el('span', 'lg');
        const dot = el('i');
        dot.dataset.c = String(m.colours.get(String(h.id)) || 1);
        li.append(dot, `${heroName(h)} ${pct(valueOf(h, tab) / (total || 1))}`);
        return li;
      }),
    );
  }
}

function paintRows(sorted, tab, total) {
  const box = $('m-rows');
  const maxV = Math.max(1, ...sorted.map((h) => valueOf(h, tab)));
  const seen = new Set();
  sorted.forEach((h, i) => {
    const id = String(h.id);
    seen.add(id);
    let row = rowEls.get(id);
    if (!row) {
      row = el('div', 'm-row');
      row.dataset.id = id;
      row.innerHTML =
        '<div class="mr-main"><span class="mr-av"></span><span class="mr-txt"><b class="mr-name"></b><small class="mr-sub"></small></span>' +
        '<span class="mr-val"><b></b><small></small></span></div><span class="mr-bar"><i></i></span><div class="mr-skills" hidden></div>';
      row.addEventListener('click', () => {
        const hid = row.dataset.id;
        if (!row.dataset.skills) return;
        if (m.opened.has(hid)) m.opened.delete(hid);
        else m.opened.add(hid);
        paintMeter();
      });
      rowEls.set(id, row);
    }
    const c = String(m.colours.get(id) || 1);
    setData(row, 'c', c);
    const name = heroName(h);
    const av = row.querySelector('.mr-av');
    const avKey = (portraitOf(h) || '') + '|' + name + '|' + c;
    if (av.dataset.key !== avKey) {
      av.dataset.key = avKey;
      av.replaceChildren(avatar(h));
    }
    setText(row.querySelector('.mr-name'), name);
    const sub = [];
    if (tab === 'dealt') sub.push(t('hits', { n: num(h.hits) }), t('max', { x: fmt(h.max_hit) }));
    if (tab === 'taken' && num(h.hp_max) > 0) sub.push(t('hp', { p: Math.round((num(h.hp) * 100) / num(h.hp_max)) }));
    if (h.summoned) sub.push(t('summoned'));
    if (h.dead) sub.push(t('dead'));
    setText(row.querySelector('.mr-sub'), sub.join(' · '));
    const v = valueOf(h, tab);
    setText(row.querySelector('.mr-val b'), fmt(v));
    setText(row.querySelector('.mr-val small'), pct(v / (total || 1)));
    const w = `${((v / maxV) * 100).toFixed(1)}%`;
    const fill = row.querySelector('.mr-bar i');
    if (fill.style.width !== w) fill.style.width = w;
    row.classList.toggle('mvp', i === 0 && v > 0);
    row.classList.toggle('dead', !!h.dead);
    const skills = Array.isArray(h.skills) ? h.skills : [];
    setData(row, 'skills', skills.length ? '1' : '');
    const open = m.opened.has(id) && skills.length > 0;
    setData(row, 'open', open ? '1' : '');
    const cells = row.querySelector('.mr-skills');
    setHidden(cells, !open);
    if (open) paintSkills(cells, h, tab);
    if (box.children[i] !== row) box.insertBefore(row, box.children[i] || null);
  });
  for (const [id, row] of rowEls) {
    if (!seen.has(id)) {
      row.remove();
      rowEls.delete(id);
    }
  }
}

function paintSkills(box, h, tab) {
  const key = tab === 'heal' ? 'heal' : 'dealt';
  const skills = Array.isArray(h.skills) ? h.skills.filter((s) => s && typeof s === 'object') : [];
  const slotted = skills.filter((s) => typeof s.slot === 'string' && s.slot);
  const other = skills.filter((s) => !(typeof s.slot === 'string' && s.slot));
  const cells = slotted.map((s) => ({ s, label: s.slot === 'P' ? 'P' : s.slot.replace(/^A/, ''), v: num(s[key]), hits: num(s.hits), title: t('skill', { id: s.id }) }));
  const ov2 = other.reduce((a, s) => ({ dealt: a.dealt + num(s.dealt), heal: a.heal + num(s.heal), hits: a.hits + num(s.hits) }), { dealt: 0, heal: 0, hits: 0 });
  if (ov2[key] > 0 || ov2.hits > 0) cells.push({ s: null, label: '…', v: ov2[key], hits: ov2.hits, title: t('sk_other_tip'), other: true });
  const sum = cells.reduce((a, c) => a + c.v, 0) || 1;
  box.replaceChildren(
    ...cells.map((c) => {
      const d = el('span', 'sk');
      d.title = `${c.title} · ${t('sk_hits', { n: c.hits })}`;
      const icon = el('span', 'sk-i');
      const url = c.s ? iconCandidates(h, c.s).find((u) => probes.get(u) === 'ok') : null;
      if (url) {
        const img = el('img');
        img.alt = '';
        img.src = url;
        icon.append(img);
      } else icon.textContent = c.label;
      d.append(icon, el('b', '', fmt(c.v)), el('small', '', pct(c.v / sum)));
      if (c.s) {
        const ready = c.s.ready === true || c.s.cd === 0;
        const cd = ready ? t('ready') : typeof c.s.cd === 'number' ? t('cd', { n: c.s.cd }) : '';
        if (cd) d.append(el('em', ready ? 'rdy' : '', cd));
      } else d.append(el('em', '', t('sk_other')));
      return d;
    }),
  );
}

function paintChart(tl, allies, r) {
  const box = $('m-chartbox');
  const W = 380;
  const H = 150;
  const L = 36;
  const B = 16;
  const T = 6;
  const ids = allies.filter((h) => tl.some((p) => num(p.by_hero?.[String(h.id)]) > 0)).map((h) => String(h.id));
  const maxY = Math.max(1, ...tl.flatMap((p) => ids.map((id) => num(p.by_hero?.[id]))));
  const x = (i) => L + ((W - L - 4) * i) / Math.max(1, tl.length - 1);
  const y = (v) => T + (H - B - T) * (1 - v / maxY);
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('viewBox', `0 0 ${W} ${H}`);
  svg.setAttribute('role', 'img');
  svg.setAttribute('aria-label', t('chart_aria'));
  const add = (tag, attrs, text) => {
    const e = document.createElementNS(NS, tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
    if (text !== undefined) e.textContent = text;
    svg.append(e);
    return e;
  };
  for (const f of [0, 0.5, 1]) {
    add('line', { x1: L, x2: W - 4, y1: y(maxY * f), y2: y(maxY * f), class: 'grid' });
    add('text', { x: L - 4, y: y(maxY * f) + 3, class: 'ylab' }, fmt(maxY * f));
  }
  const rounds = new Set(tl.map((p) => num(p.round)));
  const labels = rounds.size > 1 ? [t('start'), t('end')] : [t('turn', { n: num(tl[0].turn) }), t('turn', { n: num(tl[tl.length - 1].turn) })];
  add('text', { x: L, y: H - 3, class: 'xlab' }, labels[0]);
  add('text', { x: W - 4, y: H - 3, class: 'xlab end' }, labels[1]);
  for (const id of ids) {
    const d = tl.map((p, i) => `${i ? 'L' : 'M'}${x(i).toFixed(1)},${y(num(p.by_hero?.[id])).toFixed(1)}`).join('');
    add('path', { d, class: 'ln', 'data-c': m.colours.get(id) || 1, 'data-id': id });
  }
  const cross = add('line', { x1: 0, x2: 0, y1: T, y2: H - B, class: 'cross', visibility: 'hidden' });
  svg.addEventListener('pointermove', (e) => {
    const b = svg.getBoundingClientRect();
    const px = ((e.clientX - b.left) / b.width) * W;
    const i = Math.max(0, Math.min(tl.length - 1, Math.round(((px - L) / (W - L - 4)) * (tl.length - 1))));
    cross.setAttribute('x1', String(x(i)));
    cross.setAttribute('x2', String(x(i)));
    cross.setAttribute('visibility', 'visible');
    const p = tl[i];
    const lines = [C.escapeHtml(rounds.size > 1 ? t('tip_rturn', { r: num(p.round), n: num(p.turn) }) : t('tip_turn', { n: num(p.turn) }))];
    if (p.ally_dealt !== undefined) lines.push(C.escapeHtml(t('tip_total', { x: fmt(p.ally_dealt) })));
    const vals = ids.map((id) => [id, num(p.by_hero?.[id])]).sort((a, b) => b[1] - a[1]);
    for (const [id, v] of vals) {
      const h = allies.find((a) => String(a.id) === id);
      lines.push(`${C.escapeHtml(h ? heroName(h) : id)} ${C.escapeHtml(fmt(v))}`);
    }
    import('./frame.js').then((f) => f.showTip(e.clientX, e.clientY, lines.join('<br>')));
  });
  svg.addEventListener('pointerleave', () => {
    cross.setAttribute('visibility', 'hidden');
    import('./frame.js').then((f) => f.hideTip());
  });
  box.replaceChildren(svg);
  box.dataset.points = String(tl.length);
  void r;
}

// ---- polling ---------------------------------------------------------------------------------

// The answer is the last one again nearly always (no fight: null): it is
// then not parsed, and the last report taken is taken again, which with no
// fight shown writes and makes nothing.
let busy = false;
const battleAnswers = answers();
function poll() {
  if (ov.demo || !window.qzBridge || !ov.overlayVisible || !ov.widgets.battle || busy) return;
  busy = true;
  battleAnswers
    .ask('battle_state')
    .then(
      (rep) => update(rep === UNCHANGED ? battleAnswers.value : rep),
      () => {},
    )
    .finally(() => {
      busy = false;
    });
}

function start() {
  const saved = sget('meter', {});
  m.tab = TABS.includes(saved?.tab) ? saved.tab : 'dealt';
  m.slim = saved?.slim === true;
  readHeroImg();
  $('m-x').addEventListener('click', close);
  $('m-slim').addEventListener('click', () => {
    m.slim = !m.slim;
    sset('meter', { tab: m.tab, slim: m.slim });
    paintMeter();
  });
  $('m-chart').addEventListener('click', () => {
    m.chart = !m.chart;
    paintMeter();
  });
  hooks.paint.push(paintMeter);
  hooks.lang.push(() => {
    rowEls.clear();
    $('m-rows').replaceChildren();
    $('m-tabs').dataset.list = '';
    $('m-card').dataset.key = '';
    lastTime = '';
  });
  // The meter polls only while the overlay is shown.
  every(POLL_MS, poll, { shown: true });
  every(
    1000,
    () => {
      if (m.shown && !m.summary && !$('meter').hidden) paintTime();
    },
    { shown: true },
  );
  loadHeroImg();
}

export const meter = { update, paint: paintMeter, closedCue, reopen, start, state: m };

// A page of its own for the routine's editor of battle lines and schedule:
// the editor's cards over routine_get and routine_set, as the routine page
// hosts them, for trying and testing the editor alone. Without the bridge it
// shows sample data.

import { getBridge, errorText } from '../bridge.js';
import { applyTexts, makeTexts } from '../i18n.js';
import { createEditor } from '../routine/editor.js';
import { EDITOR_TEXTS } from '../routine/editor-texts.js';

const texts = makeTexts(EDITOR_TEXTS);
const stored = (localStorage.getItem('qh:lang') || '').replace(/^"|"$/g, '');
const lang = stored === 'en' ? 'en' : 'ru';
const bridge = getBridge();

let data = null;
let running = false;
let runTask = null;
let logLines = [];
let toastTimer = 0;

function toast(text, error) {
  const el = document.getElementById('toast');
  el.textContent = String(text ?? '');
  el.classList.toggle('error', !!error);
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => (el.hidden = true), 4200);
}

const invoke = (cmd, args) => (bridge ? bridge.invoke(cmd, args) : Promise.reject('preview'));

async function load() {
  if (!bridge) return;
  try {
    const v = await invoke('routine_get');
    if (v && typeof v === 'object' && !('error' in v)) {
      data = v;
      running = !!v.running;
    }
  } catch {
    // A failed reload keeps what is shown.
  }
  try {
    const log = await invoke('routine_log', { ak: data && data.ak, limit: 120 });
    if (Array.isArray(log)) logLines = log;
  } catch {
    // No log yet.
  }
  paint();
}

async function set(patch) {
  if (!data) return;
  try {
    await invoke('routine_set', { ak: data.ak, patch });
  } catch (e) {
    toast(errorText(e), true);
  }
  await load();
}

const editor = createEditor({
  doc: document,
  data: () => data,
  running: () => running,
  runTask: () => runTask,
  lang: () => lang,
  t: (k, v) => texts.lookup(lang, k, v),
  set,
  invoke,
  toast,
  load,
  logLines: () => logLines,
});

function paint() {
  editor.paintSched();
  editor.paintLimits();
  editor.paintLines();
  editor.paintLog();
}

function sample() {
  const now = Date.now();
  return {
    ak: '0123456789abcdef',
    running: false,
    settings: { schedule: { enabled: true, idle_min: 10, idle_any: false, idle_gap_min: 180, resume: true }, run_max_min: 20, day_max_min: 90 },
    windows: [
      { id: 'before-reset', anchor: 'day', offset_min: -90, span_min: 75, on: true, next_open: now + 3600000, open: false },
      { id: 'after-reset', anchor: 'day', offset_min: 30, span_min: 120, on: false, next_open: now + 7200000, open: false },
    ],
    kinds: [
      { id: 'dungeon', title: 'Подземелье', title_en: 'Dungeon', pick: 'stage', live_check: true, down_up: true, resource: 'energy', modes: ['replay', 'next'],
        targets: [{ id: 'dragon', title: 'Логово дракона', title_en: "Dragon's Lair", stages: 25, hard_stages: 10 }],
        difficulties: [{ id: 'normal', title: 'Обычный', title_en: 'Normal' }, { id: 'hard', title: 'Трудный', title_en: 'Hard' }] },
    ],
    lines: [{ id: 'dungeon-dragon', kind: 'dungeon', target: 'dragon', difficulty: 'normal', on: true, mode: 'replay', stage: 10, max_battles: 10, max_defeats: 5, down_after: 0, up_after: 0, reserve: 0, gems: 0 }],
    plan: {},
  };
}

applyTexts(document, lang, texts.lookup);
if (bridge) {
  bridge.listen('routine', (p) => {
    if (p && (p.kind === 'task' || p.kind === 'result')) {
      runTask = p.task ?? null;
      running = true;
      editor.paintLines();
    }
  });
  bridge.listen('routine-done', () => {
    running = false;
    runTask = null;
    load();
  });
  load().then(() => (document.body.dataset.ready = '1'));
} else {
  data = sample();
  paint();
  document.body.dataset.ready = '1';
}

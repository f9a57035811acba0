// The main page: the frame (ui/frame/, its own parts listed in
// ui/frame/parts.js), the sections it hosts (listed in ui/sections.js), and
// the start sequence that brings them up in order.

import { makeNames } from './names.js';
import { SECTIONS, SECTION_STYLES } from './sections.js';
import {
  state,
  store,
  text,
  says,
  call,
  activity,
  readActivity,
  hostParts,
  mountParts,
  readyParts,
  mountLater,
  relabel,
  repaint,
  showSection,
  wireClicks,
  localStore,
  siteBase,
} from './frame/frame.js';
import { FRAME_PARTS } from './frame/parts.js';
import { wireSelectLists } from './frame/select_list.js';
import { syncWithProgram } from './frame/settings.js';
import { followGame } from './frame/status.js';

// No start entry when the program was running this recently.
const START_QUIET_MS = 60000;
// The longest the sections not on screen wait for the first frame (a page
// that is not drawn at all, its window hidden, still starts them).
const FIRST_FRAME_WAIT_MS = 1000;

hostParts(FRAME_PARTS, SECTIONS, SECTION_STYLES);

async function start() {
  // 1–3. What the page keeps itself (language, theme, quiet mode,
  // notification switches, scales, the activity list), applied before the
  // program is asked; every part wires its controls, then the texts go in.
  // The sections not on screen are loaded and do the same once the first
  // frame is drawn, so that the window shows its first screen without
  // waiting for their code.
  state.activity = readActivity();
  try {
    mountParts();
    wireClicks();
    wireSelectLists();
    relabel();
  } finally {
    // The page shows itself with its texts in (see base.css), or with what
    // there is when a part failed.
    document.documentElement.removeAttribute('data-texts-pending');
  }
  const mountedLater = firstFrameDrawn().then(mountLater);

  // 4. The program's copy of the settings follows the page's.
  await syncWithProgram();

  // 5. What the program knows already.
  const [info, box, site, programs] = await Promise.allSettled([call('app_info'), call('box_summary'), call('site_status'), call('programs_list')]);
  if (info.status === 'fulfilled' && info.value && typeof info.value === 'object') state.appInfo = info.value;
  if (box.status === 'fulfilled' && box.value && typeof box.value === 'object') state.box = box.value;
  if (site.status === 'fulfilled' && site.value && typeof site.value === 'object') state.site = site.value;
  if (programs.status === 'fulfilled' && Array.isArray(programs.value)) state.programs = programs.value;

  // 6. Paint and follow the game window.
  repaint();
  followGame();

  await mountedLater;

  // 7. The parts tell the program what the user left (the overlay switch);
  // a start entry unless the program was running a moment ago.
  readyParts();
  if (state.activity.length === 0 || !(Date.now() - (Number(state.activity[0].t) || 0) < START_QUIET_MS)) activity('start', says('ev.start'));

  // 8. The section the user saw last.
  showSection(store.plain('tab', null, 'home') || 'home');
  document.body.dataset.ready = '1';
  names.load(siteBase(), fetchJson);
}

// Resolves once the page's first frame has been drawn (the frame after it
// has begun), at once when the page is not shown, and after
// FIRST_FRAME_WAIT_MS whatever happens.
function firstFrameDrawn() {
  return new Promise((resolve) => {
    if (document.visibilityState === 'hidden' || typeof requestAnimationFrame !== 'function') return resolve();
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)));
    setTimeout(resolve, FIRST_FRAME_WAIT_MS);
  });
}

async function fetchJson(url) {
  const answer = await fetch(url, { cache: 'no-store' });
  if (!answer.ok) throw new Error(String(answer.status));
  return answer.json();
}

// Offered to the other scripts of the page: hero names for the battle meter,
// and the activity list for the routine page's runs.
const names = makeNames(localStore() || { getItem: () => null, setItem() {} });
window.heroName = names.heroName;
window.QHActivity = (kind, message, topic) => activity(kind, message, topic);

start();

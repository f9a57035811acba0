// The overlay page's start: the frame, then the sections (panel data, mercy,
// battle meter), then language and scale, which lay out and report the
// click region. Without the program the page runs its demo with sample data.

import { $, ov, hooks, tabModules, wireFrame, applyLang, applyScale, readScale, sword, accounts, hasBridge, layout, place, soon } from './frame.js';
import { startPanel } from './panel.js';
import { mercy } from './mercy.js';
import { meter } from './meter.js';
import { startDemo, demoParams } from './demo.js';
import { startOffers } from './offers.js';
import { startRoutine } from './routine.js';
import { startLimit } from './limit.js';
import { mount as mountSouls } from '../souls/souls.js';
import * as content from '../content/content.js';
import * as drops from '../drops/drops.js';

const THEMES = ['raid', 'quorvane'];

function applyTheme(id) {
  ov.theme = THEMES.includes(id) ? id : 'raid';
  document.body.dataset.theme = ov.theme;
}

function start() {
  const demo = hasBridge() ? null : demoParams(location.hash);
  if (demo) ov.demo = demo.mode;
  wireFrame();
  const A = accounts();
  const cur = A ? A.current() : null;
  ov.ak = cur ? cur.ak : null;
  applyTheme(demo && demo.theme ? demo.theme : sword('theme'));
  if (demo) startDemo(demo);
  mercy.start();
  meter.start();
  startPanel();
  startOffers();
  // The routine tab and the run block.
  startRoutine();
  startLimit();
  // The souls block of the shards tab: the souls page, compact.
  const soulsHost = $('souls-host');
  if (soulsHost) mountSouls(soulsHost, { compact: true });
  // The content tab and the overview's content block, with the drops
  // window opened from the tab's «Добыча» buttons.
  tabModules.content = true;
  drops.start({ place: (el) => (el ? place(el) : layout()) });
  content.start({ drops: true });
  // The demo "demo=drops" opens the drops window ("hydra" or "chimera" in the fragment for those bosses).
  if (demo && demo.mode === 'drops') drops.open(/chimera/.test(location.hash) ? 'chimera' : /hydra/.test(location.hash) ? 'hydra' : 'clan_boss');
  hooks.tabs.push((tab) => {
    if (tab === 'content') content.poll(true);
  });
  window.addEventListener('qh:content', () => soon());
  applyLang(demo ? demo.lang : sword('lang'));
  applyScale(demo && demo.oscale ? demo.oscale : readScale(), false);
  if (demo) demo.after();
  layout();
  document.body.dataset.ready = '1';
}

window.addEventListener('hashchange', () => {
  if (!hasBridge()) location.reload();
});

try {
  start();
} catch (e) {
  console.error(e);
  $('veil').hidden = true;
}

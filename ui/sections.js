// The sections of the main page: the one list the frame hosts, in the order
// their hooks run. Each section is a module of its own under ui/sections/
// that exports its description (what a section may declare is told at the
// top of ui/frame/frame.js) and fills the element of index.html whose
// data-page is its name. Adding a section is its module and its line here.

import account from './sections/account.js';
import drops from './sections/drops.js';
import home from './sections/home.js';
import optimizer from './sections/optimizer.js';
import overlay from './sections/overlay.js';
import packs from './sections/packs.js';
import routine from './sections/routine.js';
import souls from './sections/souls.js';

// A section whose own script has not come yet: shown empty, with the label
// of its tab. Its module brings that label ("nav." and the name) in its texts.
function emptySection(name, ru, en) {
  return { name, texts: { ru: { [`nav.${name}`]: ru }, en: { [`nav.${name}`]: en } } };
}

export const SECTIONS = [
  home,
  optimizer,
  routine,
  drops,
  account,
  packs,
  souls,
  overlay,
];

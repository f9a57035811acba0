// The sections of the main page: the one list the frame hosts, in the order
// their hooks run. Each section is a module of its own under ui/sections/
// that exports its description (what a section may declare is told at the
// top of ui/frame/frame.js) and fills the element of index.html whose
// data-page is its name. Adding a section is its module and its line here.
//
// Only the section on screen at start comes with the page's scripts and
// style sheets. The others are placeholders until their modules and
// SECTION_STYLES are loaded, once the page's first frame is drawn (or at once
// when the user turns to one before that): the first screen does not wait
// to evaluate code or match styles it does not show.

import home from './sections/home.js';

// A section whose own script has not come yet: shown empty, with the label
// of its tab. Its module brings that label ("nav." and the name) in its texts.
function emptySection(name, ru, en) {
  return { name, texts: { ru: { [`nav.${name}`]: ru }, en: { [`nav.${name}`]: en } } };
}

// A section loaded later: its placeholder, and `load()` answering its
// module. The label is given unless the frame's own texts hold it.
function laterSection(name, load, ru, en) {
  return { ...(ru ? emptySection(name, ru, en) : { name }), load };
}

// The style sheets of the sections loaded later, in their cascade order
// (after the page's own base.css).
export const SECTION_STYLES = [
  'offers/pages.css',
  'souls/souls.css',
  'account-stats.css',
  'limit/limit.css',
  'drops/drops.css',
  'content/content.css',
  'routine/editor.css',
  'routine/page.css',
];

export const SECTIONS = [
  home,
  laterSection('optimizer', () => import('./sections/optimizer.js')),
  laterSection('routine', () => import('./sections/routine.js'), 'Рутина', 'Routine'),
  laterSection('drops', () => import('./sections/drops.js'), 'Добыча', 'Drops'),
  laterSection('account', () => import('./sections/account.js'), 'Аккаунт', 'Account'),
  laterSection('packs', () => import('./sections/packs.js'), 'Наборы', 'Packs'),
  laterSection('souls', () => import('./sections/souls.js'), 'Души', 'Souls'),
  laterSection('overlay', () => import('./sections/overlay.js')),
];

// The optimizer section: the maker's site shown in a native view that lies
// over the section's area. The section has its title (the page asked for:
// optimizer, gear sorting or mercy), the site account chip, the site zoom
// buttons, and buttons to reload the view or open the page in the browser.
// The view itself is placed by the site view host (site-host.js); the
// section asks it to show or hide.

import { SCALES, percentLabel, stepScale } from '../format.js';
import { errorText, getBridge } from '../bridge.js';
import { failure, failureText } from '../frame/problems.js';
import { state, text, call, toast, placeToast, openUrl, siteBase, byId, setText, setData, setProp, activity } from '../frame/frame.js';
import { siteChipText, siteDot } from '../frame/status.js';
import { stepOptscale } from '../frame/settings.js';
import { makeSiteHost, sitePathFor, rectScale } from './site-host.js';

const TITLES = { optimizer: 'nav.optimizer', sort: 'page.sort', pity: 'page.pity' };

const host = makeSiteHost({
  call,
  box: () => byId('sitebox'),
  current: () => state.section === 'optimizer' && !state.dialog,
  preview: () => !getBridge(),
  lang: () => state.lang,
  panels(shown) {
    byId('site-wait').hidden = shown !== 'wait';
    byId('site-fail').hidden = shown !== 'fail';
    byId('site-demo').hidden = shown !== 'demo';
  },
  failed: (reason) => activity('error', failure('site.fail.title', errorText(reason)), 'errors'),
  frame: (fn) => requestAnimationFrame(fn),
  scale: rectScale,
  viewport: () => ({ w: window.innerWidth, h: window.innerHeight }),
});

function retitle() {
  const key = TITLES[host.page()] || TITLES.optimizer;
  const title = byId('opt-title');
  title.dataset.t = key;
  title.textContent = text(key);
}

// Opens the current site page in the browser: a new tab in the preview, the
// system browser in the program (an error toast when it could not start).
function openSite() {
  const url = siteBase() + sitePathFor(host.page(), state.lang);
  if (!getBridge()) {
    window.open(url, '_blank', 'noopener');
    return;
  }
  Promise.resolve()
    .then(() => openUrl(url))
    .catch((e) => toast(failureText('err.browser', errorText(e)), true));
}

function paintZoom() {
  setText(byId('opt-zoom-value'), percentLabel(state.optscale));
  setProp(byId('opt-zoom-out'), 'disabled', stepScale(SCALES, state.optscale, -1) === null);
  setProp(byId('opt-zoom-in'), 'disabled', stepScale(SCALES, state.optscale, 1) === null);
}

export default {
  name: 'optimizer',
  // The site view is a place to visit, not a section to come back to.
  remembered: false,
  actions: {
    'site-reload': () => call('optimizer_reload').catch(() => {}),
    'site-browser': () => openSite(),
    'zoom-in': () => stepOptscale(1),
    'zoom-out': () => stepOptscale(-1),
  },
  mount() {
    // The box moves or changes size: the view follows within a frame.
    if (typeof ResizeObserver === 'function')
      new ResizeObserver(() => {
        host.sync();
        placeToast();
      }).observe(byId('sitebox'));
    window.addEventListener('resize', () => {
      host.sync();
      placeToast();
    });
    // The section scrolled (the box is taller than the window at a large
    // scale): the box moved without changing size, and the view follows.
    document.addEventListener(
      'scroll',
      () => {
        if (state.section === 'optimizer') host.sync();
      },
      { capture: true, passive: true },
    );
  },
  // The site view covers the box: a toast ends above the box's top edge (over
  // the section's bar) while the view may be on screen.
  toastLimit() {
    if (host.state.failed || !getBridge()) return null;
    const box = byId('sitebox');
    return box.getBoundingClientRect().top * rectScale(box);
  },
  relabel() {
    retitle();
  },
  paint() {
    setData(byId('opt-chip-dot'), 'c', siteDot());
    setText(byId('opt-chip-text'), siteChipText());
    setProp(byId('opt-chip'), 'title', siteChipText());
    setText(byId('site-loading'), text('site.loading', { host: siteBase().slice('https://'.length) }));
    paintZoom();
    // A longer chip or title may move the box without changing its size: the
    // view follows (nothing is sent when the rectangle stayed).
    if (state.section === 'optimizer') host.sync();
  },
  shown(page) {
    host.show(page);
    retitle();
  },
  hidden() {
    host.hide();
  },
};

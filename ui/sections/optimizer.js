// The optimizer section: the maker's site shown in a native view that lies
// over the section's area. The section has its title (the page asked for:
// optimizer, gear sorting or mercy), the site account chip, the site zoom
// buttons, and buttons to reload the view or open the page in the browser.
// The view itself belongs to the site view host (window.QHSiteHost); the
// section only asks it to show or hide.

import { SCALES, percentLabel, stepScale } from '../format.js';
import { errorText } from '../bridge.js';
import { state, text, call, toast, openUrl, siteBase, byId } from '../frame/frame.js';
import { siteChipText, siteDot } from '../frame/status.js';
import { stepOptscale } from '../frame/settings.js';

const SITE_PAGES = { optimizer: '/zive-da/optimizer', sort: '/zive-da/optimizer#sort', pity: '/zive-da/optimizer#mercy' };
const TITLES = { optimizer: 'nav.optimizer', sort: 'page.sort', pity: 'page.pity' };

// The page of the site the section shows.
let sitePage = 'optimizer';

// Until the host is there, showing and hiding do nothing.
function siteHost() {
  const host = window.QHSiteHost;
  return host && typeof host.show === 'function' && typeof host.hide === 'function' ? host : { show() {}, hide() {} };
}

function sitePath(page) {
  const path = SITE_PAGES[page] || SITE_PAGES.optimizer;
  return (state.lang === 'en' ? '/en' : '') + path;
}

function retitle() {
  const key = TITLES[sitePage] || TITLES.optimizer;
  const title = byId('opt-title');
  title.dataset.t = key;
  title.textContent = text(key);
}

function paintZoom() {
  byId('opt-zoom-value').textContent = percentLabel(state.optscale);
  byId('opt-zoom-out').disabled = stepScale(SCALES, state.optscale, -1) === null;
  byId('opt-zoom-in').disabled = stepScale(SCALES, state.optscale, 1) === null;
}

export default {
  name: 'optimizer',
  // The site view is a place to visit, not a section to come back to.
  remembered: false,
  actions: {
    'site-reload': () => call('optimizer_reload').catch(() => {}),
    'site-browser': () =>
      openUrl(siteBase() + sitePath(sitePage)).then(
        () => toast(text('toast.browser')),
        (e) => toast(text('toast.browser.fail', { e: errorText(e) }), true),
      ),
    'zoom-in': () => stepOptscale(1),
    'zoom-out': () => stepOptscale(-1),
  },
  relabel() {
    retitle();
  },
  paint() {
    byId('opt-chip-dot').dataset.c = siteDot();
    byId('opt-chip-text').textContent = siteChipText();
    paintZoom();
  },
  shown(page) {
    sitePage = page || 'optimizer';
    retitle();
    siteHost().show(sitePage);
  },
  hidden() {
    siteHost().hide();
  },
};

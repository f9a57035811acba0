// The home theme: the page's accent colours, the art of the pictures, and
// the home banner with its "change hero" button.

import { THEMES, themeOf, bannerOf, nextBanner } from '../themes.js';
import { state, store, byId } from './frame.js';

// The banner is drawn on two layers so that a new one can cross-fade in.
let bannerFront = 'banner-a';

function bannerStyle(el, banner) {
  el.style.backgroundImage = `url("${THEMES[state.theme].art}${banner.file}")`;
  el.style.backgroundPosition = banner.pos;
}

function showBanner(banner, fade) {
  state.banner = banner.id;
  const front = byId(bannerFront);
  const backId = bannerFront === 'banner-a' ? 'banner-b' : 'banner-a';
  const back = byId(backId);
  if (!fade) {
    bannerStyle(front, banner);
    front.classList.add('shown');
    back.classList.remove('shown');
    return;
  }
  bannerStyle(back, banner);
  byId('banner').classList.add('fading');
  // Cross-fade only once the picture is decoded, so it never pops in.
  const img = new Image();
  img.src = `${THEMES[state.theme].art}${banner.file}`;
  const swap = () => {
    back.classList.add('shown');
    front.classList.remove('shown');
    bannerFront = backId;
  };
  img.decode().then(swap, swap);
}

// Applies a theme (an unknown id gives the default one); stores nothing.
export function applyTheme(id) {
  state.theme = themeOf(id);
  const theme = THEMES[state.theme];
  document.body.dataset.theme = state.theme;
  for (const [name, value] of Object.entries(theme.vars)) document.body.style.setProperty(name, value);
  for (const img of document.querySelectorAll('img[data-art]')) img.src = theme.art + img.dataset.art;
  showBanner(bannerOf(state.theme, store.plain('banner', null, null)), false);
  byId('banner-swap').hidden = theme.banners.length < 2;
}

function swapBanner() {
  const banner = nextBanner(state.theme, state.banner);
  store.setPlain('banner', banner.id);
  showBanner(banner, true);
}

export default {
  actions: {
    swap: () => swapBanner(),
  },
  mount() {
    applyTheme(store.plain('theme', null, 'raid'));
    store.setPlain('theme', state.theme);
  },
};

// Home themes: their art folders, banners and accent colours.

export const THEMES = {
  raid: {
    art: 'img/art/raid/',
    banners: [
      { id: 'librarian', file: 'hero-librarian.webp', pos: 'right 0%' },
      { id: 'librarian-ladder', file: 'hero-librarian-ladder.webp', pos: 'right 0%' },
      { id: 'arbiter', file: 'hero-arbiter.webp', pos: 'right 0%' },
      { id: 'scribe', file: 'hero-scribe.webp', pos: 'right 30%' },
    ],
    vars: {
      '--theme-glow': 'rgb(240 212 150 / .6)',
      '--theme-flow': 'rgb(255 241 210 / .95)',
      '--theme-link-a': 'rgb(150 196 255 / .4)',
      '--theme-link-b': 'rgb(236 196 120 / .5)',
      '--theme-spark': 'rgb(225 238 255 / .9)',
    },
  },
  quorvane: {
    art: 'img/art/quorvane/',
    banners: [{ id: 'warden', file: 'hero.webp', pos: 'right 30%' }],
    vars: {
      '--theme-glow': 'rgb(234 163 92 / .55)',
      '--theme-flow': 'rgb(255 214 160 / .95)',
      '--theme-link-a': 'rgb(164 139 255 / .35)',
      '--theme-link-b': 'rgb(234 163 92 / .45)',
      '--theme-spark': 'rgb(255 224 180 / .9)',
    },
  },
};

export const THEME_IDS = Object.keys(THEMES);

// A theme id that no longer exists (stored by an older version) is "raid".
export function themeOf(id) {
  return Object.prototype.hasOwnProperty.call(THEMES, id) ? id : 'raid';
}

// The banner shown for a theme: the stored one when it is one of the theme's,
// else the theme's first.
export function bannerOf(themeId, stored) {
  const th = THEMES[themeOf(themeId)];
  return th.banners.find((b) => b.id === stored) || th.banners[0];
}

export function nextBanner(themeId, currentId) {
  const list = THEMES[themeOf(themeId)].banners;
  const i = list.findIndex((b) => b.id === currentId);
  return list[(i + 1) % list.length];
}

// Draws the home banners and tool tiles of both themes as SVG scenes and
// renders them to WebP with the page tests' headless Chromium:
//   node tools/art/make_art.mjs   (after npm ci in tests/pages)
// The pictures are this program's own artwork; the output goes to ui/img/art/.

import { writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..');
const require = createRequire(join(repo, 'tests', 'pages', 'package.json'));
const { chromium } = require('playwright-core');

const PALETTES = {
  raid: { sky: ['#0d1420', '#1b2a3f'], glow: '#f0d496', rim: '#eaa35c', cloth: '#3b4c6b', ink: '#0b0f15', accent: '#96c4ff' },
  quorvane: { sky: ['#0f0d1a', '#2a1f3f'], glow: '#eaa35c', rim: '#ffd6a0', cloth: '#4a3a6b', ink: '#0b0f15', accent: '#a48bff' },
};

function stars(n, w, h, seed, color) {
  let s = seed;
  const rnd = () => ((s = (s * 16807) % 2147483647) / 2147483647);
  let out = '';
  for (let i = 0; i < n; i++) {
    out += `<circle cx="${(rnd() * w).toFixed(1)}" cy="${(rnd() * h).toFixed(1)}" r="${(rnd() * 1.6 + 0.3).toFixed(2)}" fill="${color}" opacity="${(rnd() * 0.6 + 0.2).toFixed(2)}"/>`;
  }
  return out;
}

function frame(w, h, p, body, seed) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">
<defs>
  <linearGradient id="sky" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${p.sky[0]}"/><stop offset="1" stop-color="${p.sky[1]}"/></linearGradient>
  <radialGradient id="halo" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="${p.glow}" stop-opacity=".55"/><stop offset="1" stop-color="${p.glow}" stop-opacity="0"/></radialGradient>
  <linearGradient id="rim" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${p.rim}"/><stop offset="1" stop-color="${p.cloth}"/></linearGradient>
</defs>
<rect width="${w}" height="${h}" fill="url(#sky)"/>
${stars(70, w, h, seed, p.accent)}
${body}
</svg>`;
}

// A robed figure at (x, y) with height s: hood, shoulders, robe.
function figure(x, y, s, p, extra = '') {
  const k = s / 300;
  return `<g transform="translate(${x} ${y}) scale(${k})">
  <ellipse cx="0" cy="-30" rx="170" ry="170" fill="url(#halo)"/>
  <path d="M-70 300 C-80 170 -60 90 -28 60 L28 60 C60 90 80 170 70 300 Z" fill="url(#rim)"/>
  <path d="M-40 300 C-42 200 -30 120 0 90 C30 120 42 200 40 300 Z" fill="${p.ink}" opacity=".35"/>
  <path d="M-34 66 C-46 20 -30 -18 0 -22 C30 -18 46 20 34 66 Z" fill="${p.cloth}" stroke="${p.rim}" stroke-width="3"/>
  <ellipse cx="0" cy="28" rx="17" ry="21" fill="${p.ink}"/>
  <circle cx="-6" cy="26" r="2.2" fill="${p.glow}"/><circle cx="6" cy="26" r="2.2" fill="${p.glow}"/>
  ${extra}
</g>`;
}

const book = (p) => `<g transform="translate(-62 120) rotate(-12)"><rect width="54" height="40" rx="3" fill="${p.rim}"/><rect x="4" y="4" width="46" height="32" fill="${p.ink}" opacity=".5"/><path d="M27 4v32" stroke="${p.glow}" stroke-width="2"/></g>`;
const spear = (p) => `<path d="M72 -60 L78 300" stroke="${p.rim}" stroke-width="6"/><path d="M75 -110 L90 -60 L60 -60 Z" fill="${p.glow}"/>
  <path d="M-40 70 C-160 10 -190 -80 -150 -140 C-120 -60 -80 -10 -30 40 Z M40 70 C160 10 190 -80 150 -140 C120 -60 80 -10 30 40 Z" fill="${p.accent}" opacity=".35"/>`;
const quill = (p) => `<path d="M40 150 C90 60 120 10 150 -20 C120 40 90 100 48 156 Z" fill="${p.glow}"/><path d="M40 150 L150 -20" stroke="${p.ink}" stroke-width="1.5"/>
  <rect x="-90" y="150" width="80" height="56" rx="4" fill="${p.rim}" opacity=".85"/>`;
const lamp = (p) => `<circle cx="70" cy="120" r="14" fill="${p.glow}"/><circle cx="70" cy="120" r="40" fill="url(#halo)"/><path d="M70 106 V80" stroke="${p.rim}" stroke-width="3"/>`;

function shelves(p, x0, w, h) {
  let out = '';
  for (let row = 0; row < 5; row++) {
    const y = 40 + row * 72;
    out += `<rect x="${x0}" y="${y + 58}" width="${w}" height="6" fill="${p.cloth}" opacity=".7"/>`;
    for (let i = 0; i < w / 22; i++) {
      const bh = 36 + ((i * 37 + row * 11) % 20);
      out += `<rect x="${x0 + i * 22 + 2}" y="${y + 58 - bh}" width="16" height="${bh}" rx="2" fill="${i % 3 ? p.cloth : p.rim}" opacity="${0.35 + ((i + row) % 4) * 0.1}"/>`;
    }
  }
  return out.slice(0, h > 0 ? undefined : 0);
}

function ladder(p, x) {
  let out = `<path d="M${x} 0 L${x - 60} 400 M${x + 70} 0 L${x + 10} 400" stroke="${p.rim}" stroke-width="7" opacity=".8"/>`;
  for (let i = 1; i < 9; i++) out += `<path d="M${x - 7 * i} ${i * 44} h70" stroke="${p.rim}" stroke-width="5" opacity=".7"/>`;
  return out;
}

const W = 1200;
const H = 400;
const banners = {
  raid: {
    'hero-librarian.webp': (p) => frame(W, H, p, shelves(p, 640, 540, 1) + figure(900, 90, 300, p, book(p)), 7),
    'hero-librarian-ladder.webp': (p) => frame(W, H, p, shelves(p, 600, 600, 1) + ladder(p, 930) + figure(930, 40, 260, p, lamp(p)), 11),
    'hero-arbiter.webp': (p) => frame(W, H, p, `<circle cx="950" cy="120" r="160" fill="url(#halo)"/>` + figure(950, 90, 310, p, spear(p)), 13),
    'hero-scribe.webp': (p) => frame(W, H, p, shelves(p, 700, 500, 1) + figure(920, 110, 280, p, quill(p)), 17),
  },
  quorvane: {
    'hero.webp': (p) =>
      frame(W, H, p, `<path d="M950 20 L1130 200 L950 380 L770 200 Z" fill="none" stroke="${p.rim}" stroke-width="6" opacity=".7"/>` + figure(950, 90, 290, p, lamp(p)), 23),
  },
};

const TW = 480;
const TH = 360;
const tile = (p, body, seed) => frame(TW, TH, p, body, seed);
const tiles = {
  'tile-optimizer.webp': (p) => tile(p, `<g transform="translate(240 180)"><path d="M0 -120 L104 -60 L104 60 L0 120 L-104 60 L-104 -60 Z" fill="none" stroke="${p.rim}" stroke-width="8"/><path d="M0 -70 L60 0 L0 70 L-60 0 Z" fill="${p.glow}" opacity=".8"/></g>`, 3),
  'tile-box.webp': (p) => tile(p, `<g transform="translate(240 200)"><rect x="-120" y="-40" width="240" height="120" rx="10" fill="${p.cloth}" stroke="${p.rim}" stroke-width="6"/><path d="M-120 -40 C-120 -130 120 -130 120 -40 Z" fill="${p.rim}" opacity=".8"/><rect x="-20" y="-20" width="40" height="50" rx="6" fill="${p.glow}"/></g>`, 5),
  'tile-pity.webp': (p) => tile(p, `<g transform="translate(240 180)"><circle r="110" fill="url(#halo)"/><circle r="70" fill="none" stroke="${p.rim}" stroke-width="8"/><path d="M0 -70 A70 70 0 1 1 -66 24" fill="none" stroke="${p.glow}" stroke-width="14" stroke-linecap="round"/><circle r="18" fill="${p.accent}"/></g>`, 9),
  'tile-overlay.webp': (p) => tile(p, `<g transform="translate(240 180)"><rect x="-150" y="-100" width="300" height="200" rx="12" fill="${p.ink}" stroke="${p.cloth}" stroke-width="6"/><rect x="-130" y="-80" width="110" height="40" rx="8" fill="${p.rim}" opacity=".85"/><rect x="40" y="30" width="90" height="50" rx="8" fill="${p.accent}" opacity=".7"/></g>`, 19),
  'tile-zeverus.webp': (p) => tile(p, figure(240, 90, 210, p, lamp(p)), 29),
};

const out = join(repo, 'ui', 'img', 'art');
const browser = await chromium.launch({ executablePath: process.env.QZ_CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
const page = await browser.newPage();
async function render(svg, w, h, file) {
  const data = await page.evaluate(
    async ([svg, w, h]) => {
      const img = new Image();
      img.src = 'data:image/svg+xml;base64,' + btoa(unescape(encodeURIComponent(svg)));
      await img.decode();
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      c.getContext('2d').drawImage(img, 0, 0);
      return c.toDataURL('image/webp', 0.82);
    },
    [svg, w, h],
  );
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, Buffer.from(data.split(',')[1], 'base64'));
  console.log(file);
}
for (const [theme, list] of Object.entries(banners)) {
  const p = PALETTES[theme];
  for (const [name, draw] of Object.entries(list)) await render(draw(p), W, H, join(out, theme, name));
  for (const [name, draw] of Object.entries(tiles)) await render(draw(p), TW, TH, join(out, theme, name));
}
await browser.close();

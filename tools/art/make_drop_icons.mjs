// Draws the drops pages' reward icons (48 x 48, shown at 24) as small SVG
// emblems and renders them to WebP with the page tests' headless Chromium:
//   node tools/art/make_drop_icons.mjs   (after npm ci in tests/pages)
// The pictures are this program's own artwork; the output goes to ui/img/drops/.

import { writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..');
const require = createRequire(join(repo, 'tests', 'pages', 'package.json'));
const { chromium } = require('playwright-core');

const S = 48;
const svg = (body) => `<svg xmlns="http://www.w3.org/2000/svg" width="${S}" height="${S}" viewBox="0 0 48 48">${body}</svg>`;
const shard = (c) => `<path d="M24 3 L39 18 L24 45 L9 18 Z" fill="${c}" stroke="#0b0f15" stroke-width="2"/><path d="M24 3 L30 18 L24 45 L18 18 Z" fill="#fff" opacity=".25"/>`;
const tome = (c) => `<rect x="9" y="6" width="30" height="36" rx="3" fill="${c}" stroke="#0b0f15" stroke-width="2"/><rect x="13" y="6" width="4" height="36" fill="#0b0f15" opacity=".35"/><path d="M22 16 h12 M22 22 h10" stroke="#fff" stroke-width="2" opacity=".7"/>`;
const coin = (c, mark) => `<circle cx="24" cy="24" r="18" fill="${c}" stroke="#0b0f15" stroke-width="2"/><circle cx="24" cy="24" r="12" fill="none" stroke="#fff" stroke-width="2" opacity=".45"/><text x="24" y="30" font-size="16" font-family="sans-serif" font-weight="700" text-anchor="middle" fill="#0b0f15">${mark}</text>`;
const hero = (c, mark) => `<path d="M24 4 L41 14 L41 34 L24 44 L7 34 L7 14 Z" fill="${c}" stroke="#0b0f15" stroke-width="2"/><text x="24" y="31" font-size="18" font-family="sans-serif" font-weight="700" text-anchor="middle" fill="#fff">${mark}</text>`;

const ICONS = {
  i1001: shard('#7fbf9a'),
  i1002: shard('#4fb2ff'),
  i1003: shard('#f0c75e'),
  i1004: shard('#b67bff'),
  i1005: shard('#ff5a4e'),
  i5001: tome('#4f8dff'),
  i5002: tome('#a86bff'),
  i5003: tome('#f0a640'),
  h6740: hero('#3a8f5a', 'M'),
  h9200: hero('#7a4fc0', 'E'),
  gear: `<circle cx="24" cy="24" r="15" fill="none" stroke="#c8d0da" stroke-width="7" stroke-dasharray="6 4"/><circle cx="24" cy="24" r="8" fill="#8a96a4" stroke="#0b0f15" stroke-width="2"/>`,
  brew: `<path d="M19 6 h10 v10 l9 20 a5 5 0 0 1 -5 7 h-18 a5 5 0 0 1 -5 -7 l9 -20 Z" fill="#6fcf8e" stroke="#0b0f15" stroke-width="2"/><path d="M14 32 h20" stroke="#fff" stroke-width="2" opacity=".5"/>`,
  silver: coin('#c8d0da', 'S'),
  coin: coin('#d8954e', 'C'),
  gems: `<path d="M12 16 L20 7 h8 L36 16 L24 42 Z" fill="#ff4e6a" stroke="#0b0f15" stroke-width="2"/><path d="M12 16 h24 M20 7 L24 42 L28 7" stroke="#fff" stroke-width="1.5" fill="none" opacity=".5"/>`,
  potion: `<circle cx="24" cy="29" r="13" fill="#4fb2ff" stroke="#0b0f15" stroke-width="2"/><rect x="20" y="6" width="8" height="11" fill="#c8d0da" stroke="#0b0f15" stroke-width="2"/><circle cx="19" cy="25" r="3" fill="#fff" opacity=".6"/>`,
  relic: `<path d="M24 4 L42 24 L24 44 L6 24 Z" fill="#eaa35c" stroke="#0b0f15" stroke-width="2"/><circle cx="24" cy="24" r="7" fill="#a48bff" stroke="#0b0f15" stroke-width="2"/>`,
  soul: `<path d="M24 4 C34 16 38 22 38 30 a14 14 0 0 1 -28 0 C10 22 16 18 20 12 C21 18 24 20 26 20 C26 14 25 9 24 4 Z" fill="#a48bff" stroke="#0b0f15" stroke-width="2"/>`,
};

const out = join(repo, 'ui', 'img', 'drops');
mkdirSync(out, { recursive: true });
const browser = await chromium.launch({ executablePath: process.env.QZ_CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
const page = await browser.newPage();
for (const [name, body] of Object.entries(ICONS)) {
  const data = await page.evaluate(async (text) => {
    const img = new Image();
    img.src = 'data:image/svg+xml;base64,' + btoa(unescape(encodeURIComponent(text)));
    await img.decode();
    const c = document.createElement('canvas');
    c.width = 48;
    c.height = 48;
    c.getContext('2d').drawImage(img, 0, 0);
    return c.toDataURL('image/webp', 0.9);
  }, svg(body));
  writeFileSync(join(out, name + '.webp'), Buffer.from(data.split(',')[1], 'base64'));
  console.log(join(out, name + '.webp'));
}
await browser.close();

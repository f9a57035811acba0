// The main page's preloads, listed in ui/index.html:
// - every font its style sheets declare (@font-face), as <link rel="preload">:
//   fetched with the style sheet instead of at the first layout that needs
//   them, so that the first layout finds them there. A font still loading
//   is stood in for by the system's fonts, and the web engine asks the
//   system's font matcher for those at each size and weight in use: some
//   3,900 matches before the main page's first frame without the preloads,
//   about 350 with them;
// - every module the page's scripts import, at any depth, as
//   <link rel="modulepreload">, so that the web view fetches and compiles them
//   all at once instead of one level of imports after another.
//
//     node tools/pages/preload.mjs          prints the lines
//     node tools/pages/preload.mjs --write  puts them into ui/index.html
//
// The page test tests/pages/unit/preload.test.mjs keeps the list in step
// with the imports and the style sheets. Imports made while the page runs
// (import()) are left out, and so are the style sheets it adds later.

import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const UI = fileURLToPath(new URL('../../ui/', import.meta.url));
export const BEGIN = '<!-- preloads: node tools/pages/preload.mjs --write -->';
export const END = '<!-- end of preloads -->';

// The relative paths named by a module's static import and export-from statements.
export function importsOf(source) {
  const found = [];
  // Between the keyword and the path only names, braces, commas, stars and "as"/"from".
  const statement = /^[ \t]*(?:import|export)(?=[\s{*'"])[\w\s{},*$]*?['"](\.{1,2}\/[^'"]+)['"]/gm;
  for (const m of source.matchAll(statement)) found.push(m[1]);
  return found;
}

// The page's module scripts, in their order.
export function entriesOf(html) {
  return [...html.matchAll(/<script\b[^>]*\btype="module"[^>]*\bsrc="([^"]+)"/g)].map((m) => m[1]);
}

// Every module the entries import at any depth, the entries themselves left
// out, as paths from the page's folder in the order a walk first meets them.
export function moduleGraph(uiDir, entries, read = (file) => readFileSync(file, 'utf8')) {
  const seen = new Set(entries);
  const order = [];
  const visit = (rel) => {
    const file = path.join(uiDir, rel);
    for (const imported of importsOf(read(file))) {
      const target = path.posix.normalize(path.posix.join(path.posix.dirname(rel), imported));
      if (seen.has(target)) continue;
      seen.add(target);
      order.push(target);
      visit(target);
    }
  };
  for (const entry of entries) visit(entry);
  return order;
}

// The font files the page's linked style sheets declare in @font-face
// rules, as paths from the page's folder, each once, in the sheets' order.
export function fontsOf(uiDir, html, read = (file) => readFileSync(file, 'utf8')) {
  const fonts = new Set();
  for (const [, sheet] of html.matchAll(/<link rel="stylesheet" href="([^"]+)">/g)) {
    const css = read(path.join(uiDir, sheet));
    for (const [face] of css.matchAll(/@font-face\s*\{[^}]*\}/g)) {
      for (const [, , url] of face.matchAll(/url\(\s*(['"]?)([^'")]+)\1\s*\)/g)) {
        const font = path.posix.normalize(path.posix.join(path.posix.dirname(sheet), url));
        fonts.add(font);
      }
    }
  }
  return [...fonts];
}

const FONT_TYPES = { woff2: 'font/woff2', woff: 'font/woff', ttf: 'font/ttf', otf: 'font/otf' };

// Fonts are fetched without credentials (crossorigin) as a style sheet's
// fonts are, or the preloaded copy would not be the one used.
export function preloadLines(html, uiDir = UI) {
  const fonts = fontsOf(uiDir, html).map((f) => {
    const type = FONT_TYPES[path.extname(f).slice(1)];
    return `<link rel="preload" href="${f}" as="font"${type ? ` type="${type}"` : ''} crossorigin>`;
  });
  return [...fonts, ...moduleGraph(uiDir, entriesOf(html)).map((m) => `<link rel="modulepreload" href="${m}">`)];
}

// The page with its preload block made anew (placed before its first module script when it has none).
export function withPreloads(html, uiDir = UI) {
  const block = [BEGIN, ...preloadLines(html, uiDir), END].join('\n');
  const begin = html.indexOf(BEGIN);
  const end = html.indexOf(END);
  if (begin >= 0 && end > begin) return html.slice(0, begin) + block + html.slice(end + END.length);
  const script = html.search(/<script\b[^>]*\btype="module"/);
  if (script < 0) throw new Error('the page has no module script');
  return `${html.slice(0, script)}${block}\n${html.slice(script)}`;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const page = path.join(UI, 'index.html');
  const html = readFileSync(page, 'utf8');
  if (process.argv.includes('--write')) {
    writeFileSync(page, withPreloads(html));
  } else {
    process.stdout.write(`${preloadLines(html).join('\n')}\n`);
  }
}

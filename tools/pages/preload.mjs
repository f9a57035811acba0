// The main page's module preloads: every module the page's scripts import,
// at any depth, listed in ui/index.html as <link rel="modulepreload">, so
// that the web view fetches and compiles them all at once instead of one
// level of imports after another.
//
//     node tools/pages/preload.mjs          prints the lines
//     node tools/pages/preload.mjs --write  puts them into ui/index.html
//
// The page test tests/pages/unit/preload.test.mjs keeps the list in step
// with the imports. Imports made while the page runs (import()) are left out.

import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const UI = fileURLToPath(new URL('../../ui/', import.meta.url));
export const BEGIN = '<!-- module preloads: node tools/pages/preload.mjs --write -->';
export const END = '<!-- end of module preloads -->';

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

export function preloadLines(html, uiDir = UI) {
  return moduleGraph(uiDir, entriesOf(html)).map((m) => `<link rel="modulepreload" href="${m}">`);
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

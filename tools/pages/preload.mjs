// The main page's module preloads: every module the page's scripts import,
// at any depth, listed in ui/index.html as <link rel="modulepreload">, so
// that the web view fetches and compiles them all at once instead of one
// level of imports after another. The modules the page imports while it
// runs (import() of a fixed path: the sections loaded after the first
// frame) come after those its start needs: fetched and compiled early too,
// but evaluated only when imported, so that importing them later is quick.
//
//     node tools/pages/preload.mjs          prints the lines
//     node tools/pages/preload.mjs --write  puts them into ui/index.html
//
// The page test tests/pages/unit/preload.test.mjs keeps the list in step
// with the imports.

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

// The relative paths a module imports while it runs: import() of a fixed path.
export function laterImportsOf(source) {
  return [...source.matchAll(/\bimport\(\s*['"](\.{1,2}\/[^'"]+)['"]\s*\)/g)].map((m) => m[1]);
}

// Every module the entries import at any depth, the entries themselves left
// out, as paths from the page's folder in the order a walk first meets them:
// first the static imports, then what is imported while the page runs.
export function moduleGraph(uiDir, entries, read = (file) => readFileSync(file, 'utf8')) {
  const seen = new Set(entries);
  const order = [];
  const sources = new Map();
  const source = (rel) => {
    if (!sources.has(rel)) sources.set(rel, read(path.join(uiDir, rel)));
    return sources.get(rel);
  };
  const resolve = (rel, imported) => path.posix.normalize(path.posix.join(path.posix.dirname(rel), imported));
  const visit = (rel) => {
    for (const imported of importsOf(source(rel))) {
      const target = resolve(rel, imported);
      if (seen.has(target)) continue;
      seen.add(target);
      order.push(target);
      visit(target);
    }
  };
  for (const entry of entries) visit(entry);
  // What the modules found so far import while the page runs, and what
  // those import in turn (the list grows while it is walked).
  const walked = [...entries, ...order];
  for (let i = 0; i < walked.length; i++) {
    for (const imported of laterImportsOf(source(walked[i]))) {
      const target = resolve(walked[i], imported);
      if (seen.has(target)) continue;
      seen.add(target);
      const before = order.length;
      order.push(target);
      visit(target);
      walked.push(...order.slice(before));
    }
  }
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

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { UI, entriesOf, fontsOf, importsOf, moduleGraph, preloadLines, withPreloads } from '../../../tools/pages/preload.mjs';

const html = readFileSync(path.join(UI, 'index.html'), 'utf8');

test('the main page preloads exactly the fonts of its style sheet and the modules its scripts import, at every depth', () => {
  const listed = [...html.matchAll(/<link rel="(?:module)?preload" href="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(listed, preloadLines(html).map((l) => l.match(/href="([^"]+)"/)[1]),
    'run: node tools/pages/preload.mjs --write');
  assert.equal(withPreloads(html), html);
  const fonts = listed.filter((f) => f.startsWith('fonts/'));
  const faces = readFileSync(path.join(UI, 'base.css'), 'utf8').match(/@font-face/g);
  assert.equal(fonts.length, faces.length);
  for (const f of fonts) assert.ok(existsSync(path.join(UI, f)), f);
  assert.ok(listed.length > fonts.length);
  // Fetched as the style sheet fetches its fonts, so that the preloaded copy is the one used.
  for (const line of html.match(/<link rel="preload"[^>]*>/g)) assert.match(line, /as="font" type="font\/woff2" crossorigin>$/);
});

test('fonts come from the @font-face rules of the linked style sheets only, each once, from the page\'s folder', () => {
  const files = {
    '/ui/base.css': "@font-face {\n  font-family: 'A';\n  src: url('fonts/a.woff2') format('woff2');\n}\n" +
      ".x { background: url('img/back.webp'); }\n@font-face { font-family: B; src: url(fonts/b.woff) }\n",
    '/ui/sub/more.css': '@font-face { font-family: C; src: url("../fonts/c.woff2"), url(\'../fonts/a.woff2\'); }\n',
  };
  const read = (file) => files[file] ?? assert.fail(`read ${file}`);
  const page = '<link rel="stylesheet" href="base.css">\n<link rel="stylesheet" href="sub/more.css">\n' +
    '<link rel="preload" href="other.css" as="style">';
  assert.deepEqual(fontsOf('/ui', page, read), ['fonts/a.woff2', 'fonts/b.woff', 'fonts/c.woff2']);
});

test('imports are followed through folders, each module once, the entries and run-time imports left out', () => {
  const files = {
    '/ui/app.js': "import { a } from './a.js'\nimport './lib/b.js';\nconst t = 'import x from \"./no.js\"';\n",
    '/ui/a.js': "import {\n  one,\n  two,\n} from './lib/b.js'\nexport { c } from './c.js'\nimport('./later.js')\n",
    '/ui/lib/b.js': "import { a } from '../a.js'\nimport { app } from '../app.js'\n",
    '/ui/c.js': "export function load() {\n  return fetch('./data.json')\n}\n",
  };
  const read = (file) => files[file] ?? assert.fail(`read ${file}`);
  assert.deepEqual(moduleGraph('/ui', ['app.js'], read), ['a.js', 'lib/b.js', 'c.js']);
  assert.deepEqual(importsOf(files['/ui/a.js']), ['./lib/b.js', './c.js']);
  assert.deepEqual(entriesOf('<script src="x.js"></script><script type="module" src="app.js"></script>'), ['app.js']);
});

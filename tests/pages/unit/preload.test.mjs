import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { UI, entriesOf, importsOf, moduleGraph, preloadLines, withPreloads } from '../../../tools/pages/preload.mjs';

const html = readFileSync(path.join(UI, 'index.html'), 'utf8');

test('the main page preloads exactly the modules its scripts import, at every depth', () => {
  const listed = [...html.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((m) => m[1]);
  assert.deepEqual(listed, preloadLines(html).map((l) => l.match(/href="([^"]+)"/)[1]),
    'run: node tools/pages/preload.mjs --write');
  assert.equal(withPreloads(html), html);
  assert.ok(listed.length > 0);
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

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { SECTIONS } from '../../../ui/sections.js';
import { FRAME_PARTS } from '../../../ui/frame/parts.js';
import { hostParts, textIn } from '../../../ui/frame/frame.js';

const html = readFileSync(new URL('../../../ui/index.html', import.meta.url), 'utf8');
const attributes = (name) => [...html.matchAll(new RegExp(`\\s${name}="([^"]*)"`, 'g'))].map((m) => m[1]);
const names = (parts) => parts.map((p) => p.name);

test('the listed sections are exactly the sections of the page, each named once', () => {
  const listed = names(SECTIONS);
  assert.equal(new Set(listed).size, listed.length);
  assert.deepEqual([...listed].sort(), [...attributes('data-page')].sort());
  for (const tab of attributes('data-tab')) assert.ok(listed.includes(tab), `tab ${tab} has no section`);
  for (const part of FRAME_PARTS) assert.equal(part.name, undefined, 'frame parts are not sections');
});

test('every text key, button action and section of the page has its owner', () => {
  hostParts(FRAME_PARTS, SECTIONS);
  // A section's module brings its own texts, the label of its tab included.
  for (const key of [...attributes('data-t'), ...attributes('data-t-aria'), ...attributes('data-t-title')]) {
    for (const lang of ['ru', 'en']) assert.notEqual(textIn(lang, key), key, `${lang} ${key}`);
  }
  const claimed = new Set([...FRAME_PARTS, ...SECTIONS].flatMap((part) => Object.keys(part.actions || {})));
  for (const action of attributes('data-action')) assert.ok(claimed.has(action), `no part handles "${action}"`);
  // Buttons the parts draw themselves.
  for (const action of ['forget', 'widget']) assert.ok(claimed.has(action), action);
});

test('a section listed twice or an action claimed twice stops the page', () => {
  const cases = [
    ['the same section twice', [], [{ name: 'home' }, { name: 'home' }], /section "home" listed twice/],
    ['a section without a name', [], [{ texts: {} }], /a section without a name/],
    ['one action for two parts', [{ actions: { read() {} } }], [{ name: 'home', actions: { read() {} } }], /action "read" claimed twice/],
  ];
  try {
    for (const [what, frameParts, sections, error] of cases) assert.throws(() => hostParts(frameParts, sections), error, what);
  } finally {
    hostParts(FRAME_PARTS, SECTIONS);
  }
});

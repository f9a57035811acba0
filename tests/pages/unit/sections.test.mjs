import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { SECTIONS, SECTION_STYLES } from '../../../ui/sections.js';
import { FRAME_PARTS } from '../../../ui/frame/parts.js';
import { TEXTS } from '../../../ui/texts.js';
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

test('the main page links base.css alone; the style sheets of the later sections exist, each listed once', () => {
  const linked = [...html.matchAll(/<link rel="stylesheet" href="([^"]+)">/g)].map((m) => m[1]);
  assert.deepEqual(linked, ['base.css']);
  assert.equal(new Set(SECTION_STYLES).size, SECTION_STYLES.length);
  for (const href of SECTION_STYLES) assert.ok(existsSync(new URL(`../../../ui/${href}`, import.meta.url)), href);
});

// The sections as they are once every module is in.
const loaded = await Promise.all(SECTIONS.map(async (s) => (s.load ? (await s.load()).default : s)));

test('every text key, button action and section of the page has its owner', () => {
  hostParts(FRAME_PARTS, loaded);
  // A section's module brings its own texts, the label of its tab included.
  for (const key of [...attributes('data-t'), ...attributes('data-t-aria'), ...attributes('data-t-title')]) {
    for (const lang of ['ru', 'en']) assert.notEqual(textIn(lang, key), key, `${lang} ${key}`);
  }
  const claimed = new Set([...FRAME_PARTS, ...loaded].flatMap((part) => Object.keys(part.actions || {})));
  for (const action of attributes('data-action')) assert.ok(claimed.has(action), `no part handles "${action}"`);
  // Buttons the parts draw themselves.
  for (const action of ['forget', 'widget']) assert.ok(claimed.has(action), action);
});

test('a section loaded later has the label of its tab before its module comes, the same as after', () => {
  // The frame's texts, then a placeholder's own, then its module's (a later table wins per key).
  const label = (lang, key, ...parts) => parts.reduce((t, p) => p?.texts?.[lang]?.[key] ?? t, TEXTS[lang][key]);
  for (const [i, section] of SECTIONS.entries()) {
    assert.equal(loaded[i].name, section.name);
    if (!section.load) continue;
    for (const lang of ['ru', 'en']) {
      const key = `nav.${section.name}`;
      const before = label(lang, key, section);
      assert.equal(typeof before, 'string', `${lang} ${key} before the module`);
      assert.equal(label(lang, key, section, loaded[i]), before, `${lang} ${key}`);
    }
  }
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

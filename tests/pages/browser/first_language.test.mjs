import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser, until } from '../harness.mjs';
import { stored, text } from './page_helpers.mjs';

after(closeBrowser);

const NATIVE = { close_to_tray: true, quiet: false, lang: 'ru', scale: 1, optscale: 1, live: true, autostart: false };

// The language a start ends with: the page's own when its storage holds one,
// else the program's (its settings file) when that is one of the two, else
// Russian; and what the program is told about it.
test('language at start: a page without a language of its own takes the settings file\'s', async () => {
  const cases = [
    { name: 'fresh page, file en', storage: {}, file: 'en', lang: 'en', title: 'Start RAID', sent: [] },
    { name: 'fresh page, file ru', storage: {}, file: 'ru', lang: 'ru', title: 'Запустите RAID', sent: [] },
    { name: 'fresh page, file de', storage: {}, file: 'de', lang: 'ru', title: 'Запустите RAID', sent: ['ru'] },
    { name: 'stored word not a language, file en', storage: { 'qh:lang': 'de' }, file: 'en', lang: 'en', title: 'Start RAID', sent: [] },
    { name: 'page ru, file en: the page wins', storage: { 'qh:lang': 'ru' }, file: 'en', lang: 'ru', title: 'Запустите RAID', sent: ['ru'] },
    { name: 'page en, file ru: the page wins', storage: { 'qh:lang': 'en' }, file: 'ru', lang: 'en', title: 'Start RAID', sent: ['en'] },
    { name: 'fresh page, settings unreadable', storage: {}, error: 'no settings', lang: 'ru', title: 'Запустите RAID', sent: [] },
  ];
  const h = await openHarness();
  try {
    let page;
    for (const c of cases) {
      await h.reset();
      await h.answer('settings_get', c.error ? { error: c.error } : { value: { ...NATIVE, lang: c.file } });
      page = await h.openMain({ storage: c.storage, fresh: true, page });
      assert.equal(await stored(page, 'lang'), c.lang, c.name);
      assert.equal(await page.evaluate(() => document.documentElement.lang), c.lang, c.name);
      assert.equal(await text(page, '#hero-title'), c.title, c.name);
      assert.equal(await page.$eval('#sel-lang', (s) => s.value), c.lang, c.name);
      const sent = (await h.calls('settings_set')).filter((x) => x.args.key === 'lang').map((x) => x.args.value);
      assert.deepEqual(sent, c.sent, c.name);
    }
  } finally {
    await h.close();
  }
});

test('language at start: a choice made before the program answered is kept', async () => {
  const h = await openHarness();
  try {
    await h.answer('settings_get', { value: { ...NATIVE, lang: 'ru' }, hold: true });
    const page = await h.context.newPage();
    await page.goto(h.url + 'index.html');
    await page.waitForSelector('#sel-lang option[value="en"]', { state: 'attached' });
    await page.evaluate(() => {
      const sel = document.getElementById('sel-lang');
      sel.value = 'en';
      sel.dispatchEvent(new Event('change'));
    });
    await h.release('settings_get');
    await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });
    await until(async () => (await h.calls('settings_set')).some((x) => x.args.key === 'lang'), 'the choice sent');
    assert.equal(await stored(page, 'lang'), 'en');
    assert.equal(await text(page, '#hero-title'), 'Start RAID');
    const sent = (await h.calls('settings_set')).filter((x) => x.args.key === 'lang').map((x) => x.args.value);
    assert.ok(sent.length && sent.every((l) => l === 'en'), sent.join());
  } finally {
    await h.close();
  }
});

// The scales likewise: a page without a scale of its own takes the settings
// file's when it is one of the choices; a page that has one keeps it and
// corrects the file.
test('scales at start: a page without scales of its own takes the settings file\'s', async () => {
  const cases = [
    { name: 'fresh page, file 1.5 and 1.25', storage: {}, file: { scale: 1.5, optscale: 1.25 }, scale: '1.5', optscale: '1.25', sent: [] },
    { name: 'fresh page, file 1', storage: {}, file: { scale: 1, optscale: 1 }, scale: '1', optscale: '1', sent: [] },
    { name: 'fresh page, file 2: not a choice', storage: {}, file: { scale: 2, optscale: 1 }, scale: '1', optscale: '1', sent: [['scale', 1]] },
    { name: 'page 1, file 1.5: the page wins', storage: { 'qh:scale': '1', 'qh:optscale': '1.5' }, file: { scale: 1.5, optscale: 1 }, scale: '1', optscale: '1.5', sent: [['scale', 1], ['optscale', 1.5]] },
    { name: 'fresh page, settings unreadable', storage: {}, error: 'no settings', scale: '1', optscale: '1', sent: [] },
    // The program's answer comes after the page's first frame and its later parts.
    { name: 'fresh page, file 1.5 told late', storage: {}, file: { scale: 1.5, optscale: 1.25 }, late: true, scale: '1.5', optscale: '1.25', sent: [] },
  ];
  const h = await openHarness();
  try {
    let page;
    for (const c of cases) {
      await h.reset();
      await h.answer('settings_get', c.error ? { error: c.error } : { value: { ...NATIVE, lang: 'en', ...c.file }, ...(c.late ? { delay_ms: 1500 } : {}) });
      page = await h.openMain({ storage: { 'qh:lang': 'en', ...c.storage }, fresh: true, page });
      await until(async () => (await stored(page, 'scale')) === c.scale, `${c.name}: the scale stored`);
      assert.equal(await stored(page, 'optscale'), c.optscale, c.name);
      assert.equal(await page.evaluate(() => document.documentElement.style.zoom), c.scale, c.name);
      assert.equal(await page.$eval('#sel-scale', (s) => s.value), c.scale, c.name);
      assert.equal(await page.$eval('#sel-optscale', (s) => s.value), c.optscale, c.name);
      const sent = (await h.calls('settings_set'))
        .filter((x) => x.args.key === 'scale' || x.args.key === 'optscale')
        .map((x) => [x.args.key, x.args.value]);
      assert.deepEqual(sent, c.sent, c.name);
    }
  } finally {
    await h.close();
  }
});

import { after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test, openHarness, closeBrowser, until } from '../harness.mjs';
import { settledCalls } from './page_helpers.mjs';

after(closeBrowser);

const fixture = (name) => JSON.parse(readFileSync(new URL(`../fixtures/${name}`, import.meta.url), 'utf8'));
const HISTORY = fixture('offers_history.json');
// The figures the page shows for that answer; the real program's web view
// must show the very same texts (tests/app).
const FIGURES = fixture('purchases_figures.json');

const AK1 = '0000000000000001';
const AK2 = '0000000000000002';
const registry = (cur, ...aks) => ({ v: 1, cur, migrated: true, list: aks.map((ak, i) => ({ ak, n: i + 1, t0: 1, t: 1 + i })) });

// What the page shows, as plain texts (the same reader runs in tests/app).
export const readFigures = (page) =>
  page.evaluate(() => {
    const texts = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent);
    return {
      stats: texts('#ps-stats .ps-tile').map((s) => s),
      months: texts('#ps-months .ps-bar-row'),
      sources: texts('#ps-sources tbody tr'),
      devices: texts('#ps-devices .ps-bar-row'),
      dates: texts('#ps-all tbody tr td:first-child'),
    };
  });

test('purchases: tiles, months, deals, sources, devices and a hostile title that stays text', async () => {
  const h = await openHarness();
  try {
    await h.answer('offers_history', { value: HISTORY });
    const page = await h.openMain({ storage: { 'qh:tab': 'account', 'qh:acct-tab': 'purchases', 'qh:accounts': registry(AK1, AK1) } });
    await page.waitForSelector('#ps-body:not([hidden])');
    const calls = await h.calls('offers_history');
    assert.equal(calls[0].args.ak, AK1);
    assert.equal(typeof calls[0].args.tzMin, 'number');

    assert.deepEqual(await readFigures(page), FIGURES.ru);
    // A purchase that is among the best is not listed again among the worst.
    assert.equal(await page.$eval('#ps-worst', (e) => e.textContent), '—');
    assert.equal(await page.$$eval('#ps-best .ps-deal', (e) => e.length), 3);
    // The title from the game is shown as it is, never run as markup.
    const hostile = HISTORY.purchases[0].title;
    assert.equal(await page.$eval('#ps-best .ps-deal b', (e) => e.textContent), hostile);
    assert.equal(await page.$$eval('#as-panel-purchases img', (e) => e.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    // The refunded purchase is dimmed and carries only the refund badge.
    assert.deepEqual(await page.$$eval('#ps-all tr.ps-refunded .ps-val', (e) => e.map((x) => x.textContent)), ['возврат']);
    // Partly valued: the mark with its tip naming what has no value.
    assert.equal(await page.$eval('#ps-all .qo-partial', (e) => e.title), 'Оценено частично: у герои нет оценки, они считаются как 0');
    assert.equal(await page.$eval('#ps-more', (e) => e.hidden), true);
    assert.equal(await page.$eval('#as-pick-box', (e) => e.hidden), true);

    // English, from the settings of the frame.
    await page.evaluate(() => localStorage.setItem('qh:lang', 'en'));
    await h.openMain({ page });
    await page.waitForSelector('#ps-body:not([hidden])');
    assert.deepEqual(await readFigures(page), FIGURES.en);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('purchases: a job that fails leaves the shown history in place', async () => {
  const h = await openHarness();
  try {
    await h.answer('offers_history', { value: HISTORY });
    const page = await h.openMain({ storage: { 'qh:tab': 'account', 'qh:acct-tab': 'purchases', 'qh:accounts': registry(AK1, AK1) } });
    await page.waitForSelector('#ps-body:not([hidden])');
    const before = await settledCalls(page, 'offers_history');
    // The program's own substitute for a failed job answers the next load.
    await h.answer('offers_history', { fail: 'the reading failed' });
    await page.click('[data-acct-tab="stats"]');
    await page.click('[data-acct-tab="purchases"]');
    await until(async () => (await settledCalls(page, 'offers_history')) > before, 'the failed load answered');
    assert.equal(await page.$eval('#ps-empty', (e) => e.hidden), true);
    assert.equal(await page.$eval('#ps-body', (e) => e.hidden), false);
    assert.deepEqual(await readFigures(page), FIGURES.ru);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('purchases: no account, an empty account, a switch of account, more rows and deleting the history', async () => {
  const h = await openHarness();
  try {
    // The program cannot give a history yet: the page tells what will appear, and there is nothing to delete.
    await h.answer('offers_history', { error: 'функция «offers_history» пока недоступна' });
    const page = await h.openMain({ storage: { 'qh:tab': 'account', 'qh:acct-tab': 'purchases' } });
    await page.waitForSelector('#ps-empty:not([hidden])');
    assert.equal(await page.$eval('#ps-forget', (e) => e.disabled), true);

    // No account known: the command is asked with ak null; it has nothing.
    await h.answer('offers_history', { value: { ok: false, reason: 'no_history', settings: HISTORY.settings } });
    await h.openMain({ page, storage: { 'qh:tab': 'account', 'qh:acct-tab': 'purchases' }, fresh: true });
    await page.waitForSelector('#ps-empty:not([hidden])');
    assert.equal((await h.calls('offers_history')).at(-1).args.ak, null);
    assert.equal(await page.$eval('#ps-empty-title', (e) => e.textContent), 'Здесь появится история покупок');
    assert.equal(await page.$eval('#ps-body', (e) => e.hidden), true);

    // Two accounts; the second one's history is empty (not zeros: the empty card).
    await h.answer('offers_history', { value: { ...HISTORY, ak: AK2, empty: true, purchases: [], months: [] } });
    await h.openMain({ page, storage: { 'qh:tab': 'account', 'qh:acct-tab': 'purchases', 'qh:accounts': registry(AK2, AK1, AK2) }, fresh: true });
    await page.waitForSelector('#ps-empty:not([hidden])');
    assert.equal((await h.calls('offers_history')).at(-1).args.ak, AK2);
    assert.equal(await page.$eval('#as-pick-box', (e) => e.hidden), false);

    // The player picks the first account: its history, with 26 purchases.
    const many = Array.from({ length: 26 }, (_, i) => ({ ...HISTORY.purchases[1], t: HISTORY.purchases[1].t - i * 86400 }));
    await h.answer('offers_history', { value: { ...HISTORY, ak: AK1, purchases: many } });
    await page.selectOption('#as-pick', AK1);
    await page.waitForSelector('#ps-body:not([hidden])');
    assert.equal((await h.calls('offers_history')).at(-1).args.ak, AK1);
    assert.equal(await page.$$eval('#ps-all tbody tr', (e) => e.length), 25);
    assert.equal(await page.$eval('#ps-more', (e) => e.textContent), 'Показать все (26)');
    await page.click('#ps-more');
    assert.equal(await page.$$eval('#ps-all tbody tr', (e) => e.length), 26);
    assert.equal(await page.$eval('#ps-more', (e) => e.hidden), true);

    // Delete: the first press only arms the button, the second within 4 s deletes.
    await page.click('#ps-forget');
    assert.equal(await page.$eval('#ps-forget', (e) => e.textContent), 'Точно удалить? Нажмите ещё раз');
    await h.callsLogged(page);
    assert.equal((await h.calls('offers_forget')).length, 0);
    await h.answer('offers_forget', { value: true });
    await page.click('#ps-forget');
    await until(async () => (await h.calls('offers_forget')).length === 1, 'offers_forget');
    assert.deepEqual((await h.calls('offers_forget'))[0].args, { ak: AK1 });
    assert.equal(await page.$eval('#ps-forget', (e) => e.textContent), 'Удалить историю трат с этого ПК');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('purchases: the settings form saves one change and the value scale follows it', async () => {
  const h = await openHarness();
  try {
    await h.answer('offers_history', { value: HISTORY });
    await h.answer('offers_settings_set', { value: { ...HISTORY.settings, scale: 'base' } });
    const page = await h.openMain({ storage: { 'qh:tab': 'account', 'qh:acct-tab': 'purchases', 'qh:accounts': registry(AK1, AK1) } });
    await page.waitForSelector('#ps-body:not([hidden])');
    // Scale "both": the calculator badge, then the base line.
    assert.equal(await page.$eval('#ps-best .ps-val', (e) => e.textContent), '×1,63 · выгоднок базе ×1,2');
    await page.click('#ps-gear');
    // The program answers with the settings saved from now on.
    await h.answer('offers_history', { value: { ...HISTORY, settings: { ...HISTORY.settings, scale: 'base' } } });
    await page.click('#ps-set [data-set="scale"][data-value="base"]');
    await until(async () => (await h.calls('offers_settings_set')).length === 1, 'settings saved');
    assert.deepEqual((await h.calls('offers_settings_set'))[0].args, { patch: { scale: 'base' } });
    // Scale "base": the base text alone, coloured by its band; a purchase without it keeps the calculator badge.
    await until(async () => (await page.$eval('#ps-best .ps-val', (e) => e.textContent)) === 'к базе ×1,2', 'base scale');
    assert.equal(await page.$eval('#ps-best .ps-val .qo-badge', (e) => e.className), 'qo-badge fair');
    assert.equal(await page.$eval('#ps-best .ps-deal:nth-child(3) .ps-val .qo-badge', (e) => e.textContent), '×0,55 · невыгодно');
    // A change made in the other window arrives as an event.
    await h.event('offers-settings', { ...HISTORY.settings, scale: 'base', currency: 'usd' });
    await until(async () => (await page.$eval('#ps-stats [data-tile="spent"] b', (e) => e.textContent)) === '104,96 $', 'usd only');
  } finally {
    await h.close();
  }
});

test('purchases demo without the program: nine invented purchases, and its settings form', async () => {
  const h = await openHarness();
  try {
    const page = await h.context.newPage();
    await page.goto(`${h.url}index.html?bridge=0#demo=purchases-set`);
    await page.waitForSelector('#ps-body:not([hidden])');
    assert.equal(await page.$$eval('#ps-all tbody tr', (e) => e.length), 9);
    assert.equal(await page.$eval('#ps-set', (e) => e.hidden), false);
    assert.match(await page.$eval('#ps-months-sub', (e) => e.textContent), /82,14 ₽ за \$/);
    assert.deepEqual(await h.calls(), []);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

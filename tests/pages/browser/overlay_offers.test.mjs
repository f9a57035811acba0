import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser, until } from '../harness.mjs';
import { openOverlay } from './overlay_helpers.mjs';
import { allSettled, settledCalls } from './page_helpers.mjs';

after(closeBrowser);

const SETTINGS = { consent: false, consent_t: null, currency: 'both', scale: 'both', mode: 'mid', auto_open: true, ingame: false, cards: true };
const HOSTILE = '<img src=x onerror="window.__pwned=1">Набор';

function entry(key, over = {}) {
  return { key, src: 'shop', cat: 'packs', title: `Набор ${key}`, price: { usd: 9.99, rub: 821 }, known: true, ratio: 1.2, verdict: 'good', lines: [{ k: 'i:1002', n: 5, usd: 5.1 }], available: true, ...over };
}
// Twelve packs (the tenth a stepped pack), a bank offer, a personal offer
// without a title, a gem pack and one hostile title.
function list(settings = SETTINGS) {
  const packs = Array.from({ length: 12 }, (_, i) => entry(`p:${9000 + i}`, { ratio: 3 - i * 0.1 }));
  packs[9] = entry('p:9100', { ratio: 2.1, steps: [{ i: 1, price: { usd: 1.99, rub: 163 }, ratio: 1.5, lines: [] }, { i: 2, price: { usd: 4.99, rub: 410 }, lines: [] }] });
  packs[11].title = HOSTILE;
  return {
    ok: true,
    ak: '0000000000000001',
    read_at: 1,
    mode: 'mid',
    base: { gems_per_usd: 80, from_catalog: true, gem_usd: 0.0125 },
    usd_rub: 82.1386,
    entries: [entry('p:77', { src: 'personal', cat: undefined, title: undefined, type: 'trigger', ratio: 4, limit: 1 }), ...packs, entry('c:5', { cat: 'bank', ratio: 0.5, verdict: 'skip' }), entry('c:6', { cat: 'gems', free: true })],
    counts: { all: 20, available: 15, partial: 0 },
    settings,
    errors: { catalog: false, offers: false },
  };
}
const SHOP = { screen: 'shop', t: 0, shard: null, results: false };
const cards = (section) => ({
  ok: true,
  w: 1280,
  h: 720,
  section,
  cards: [
    { x: 0.2, y: 0.3, w: 0.2, h: 0.4, btn: { x: 0.25, y: 0.65, w: 0.1, h: 0.05 }, score: 5, seen_title: 'ЭЛИТНЫЙ  НАБОР ОСКОЛКОВ', key: 'p:77', title: null, ratio: 4, verdict: 'good', known: true, partial: false },
    { x: 0.5, y: 0.3, w: 0.2, h: 0.4, btn: { x: 0.55, y: 0.65, w: 0.1, h: 0.05 }, score: 3, seen_title: 'ЦЕПОЧКА', key: 'p:9100#2', title: 'Набор p:9100', ratio: 1.4, verdict: 'good', known: true, step: 2 },
    { x: 0.8, y: 0.3, w: 0.2, h: 0.4, score: 3, key: 'p:9001' },
  ],
});

// The game shows the shop (a reading stamped ahead, so it never ages in a test).
const inShop = (h) => h.answer('screen_state', { value: { ...SHOP, t: Date.now() + 600000 } });
const leftShop = (h) => h.answer('screen_state', { value: { screen: 'city', t: Date.now() + 600000, shard: null, results: false } });
const shown = (page) => page.$eval('#offers', (e) => !e.hidden);
const folded = (page) => page.$eval('#offers', (e) => e.dataset.fold === 'true');
const rows = (page) => page.$$eval('#of-list .of-row', (els) => els.map((e) => e.dataset.key));
// Rounds of the page's screen poll at once on its installed clock, each
// answer taken by the page before the next round.
async function pollRounds(page, n) {
  for (let i = 0; i < n; i++) {
    const taken = await settledCalls(page, 'screen_state');
    await page.clock.runFor(SCREEN_MS);
    await until(async () => (await settledCalls(page, 'screen_state')) > taken, 'a screen poll answered');
  }
}
// Rounds of the screen poll until `fn` holds (a call answered on the way
// may need the round after it).
async function roundsUntil(page, fn, what, most = 6) {
  for (let i = 0; !(await fn()); i++) {
    if (i === most) throw new Error(`not after ${most} screen polls: ${what}`);
    await pollRounds(page, 1);
  }
}
// The page's time for `ms` at once, and every call it made in it logged (for
// a poll that asks nothing and only looks at what it has).
async function quietFor(h, page, ms) {
  await page.clock.runFor(ms);
  await h.callsLogged(page);
}
const SCREEN_MS = 1500; // the overlay's screen poll
const badges = (page) => page.$$eval('.of-cards .of-card', (els) => els.map((e) => ({ key: e.dataset.key, text: e.textContent, left: e.style.left, top: e.style.top })));

test('offers list: the widget switch, the shop opening it folded, tabs, rows, closing and the panel button', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    await h.answer('offers_list', { value: list() });
    await h.answer('offers_cards', { value: cards(null) });
    await inShop(h);
    // Switched off: nothing shows and nothing of the offers is asked.
    const off = await openOverlay(h, { storage: { 'qh:widgets': { offers: false } }, clock: true });
    await pollRounds(off, 2);
    await quietFor(h, off, 2 * SCREEN_MS);
    assert.equal(await shown(off), false);
    assert.equal((await h.calls('offers_list')).length + (await h.calls('offers_cards')).length, 0);
    assert.deepEqual(await badges(off), []);
    await off.close();

    // On: the shop opens the list folded (the cards keep their badges), loaded with force.
    const page = await openOverlay(h, { storage: { 'qh:widgets': { offers: true } }, clock: true });
    await roundsUntil(page, () => shown(page), 'list shown');
    assert.equal(await folded(page), true);
    await until(async () => (await h.calls('offers_list')).some((c) => c.args.force === true), 'forced load');
    // The best offer (the personal one, titled by the name read on its card) heads the folded list; the
    // list may come before the cards, its first line then titled by the kind of offer.
    const sub = () => page.$eval('#of-sub', (e) => e.textContent);
    await until(async () => (await sub()) === '15 · Элитный набор осколков · ×4,00 · выгодно', 'folded sub-line');
    await page.click('#of-fold');
    assert.equal(await folded(page), false);
    // Tabs in the game's menu order; the best offer's section is shown first.
    assert.deepEqual(await page.$$eval('.of-tab', (els) => els.map((e) => e.querySelector('b').textContent)), ['Наборы', 'Банк', 'Рубины', 'Ограниченные']);
    assert.equal(await page.$eval('.of-tab[aria-selected="true"]', (e) => e.dataset.cat), 'limited');
    await page.click('.of-tab[data-cat="packs"]');
    assert.equal(await page.$eval('.of-tab[data-cat="packs"] small', (e) => e.textContent), '12 · до ×3,00');
    assert.equal((await rows(page)).length, 8);
    assert.equal(await page.$eval('.of-rows', (e) => e.textContent), 'Ещё 4');
    await page.click('.of-rows');
    assert.equal((await rows(page)).length, 12);
    // The hostile title is text.
    assert.equal(await page.$eval('.of-row[data-key="p:9011"] .of-what b', (e) => e.textContent), HOSTILE);
    assert.equal(await page.$$eval('#offers img', (e) => e.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    // A row expands with its content lines and value.
    await page.click('.of-row[data-key="p:9000"]');
    assert.match(await page.$eval('.of-row.open .of-more', (e) => e.textContent), /древние осколки ×5/);
    assert.match(await page.$eval('#of-note', (e) => e.textContent), /«Средне» · база 80 рубинов за \$/);

    // A load whose job fails (the program's own substitute answers) keeps the list shown.
    const shownRows = await rows(page);
    const before = await settledCalls(page, 'offers_list');
    await h.answer('offers_list', { fail: 'the reading failed' });
    await h.event('offers-settings', SETTINGS, 'overlay');
    await until(async () => (await settledCalls(page, 'offers_list')) > before, 'the failed load answered');
    assert.deepEqual(await rows(page), shownRows);
    assert.match(await page.$eval('#of-note', (e) => e.textContent), /«Средне» · база 80 рубинов за \$/);
    await h.answer('offers_list', { value: list() });

    // Closed while the shop opened it: stays closed until the shop is left and entered again.
    await page.click('#of-close');
    assert.equal(await shown(page), false);
    await pollRounds(page, 1);
    assert.equal(await shown(page), false);
    await leftShop(h);
    await roundsUntil(page, async () => (await page.evaluate(() => document.querySelectorAll('.of-cards .of-card').length)) === 0, 'badges gone off the shop');
    await inShop(h);
    await roundsUntil(page, () => shown(page), 'shown again in the shop');

    // The panel button opens it anywhere; closing ends that opening only.
    await leftShop(h);
    await roundsUntil(page, async () => !(await shown(page)), 'hidden off the shop');
    await page.$eval('#offers-open', (b) => b.click());
    assert.equal(await shown(page), true);
    assert.equal(await folded(page), false);
    await page.click('#of-close');
    assert.equal(await shown(page), false);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('offers list: cards off opens it unfolded, auto-open off keeps it hidden, a single section hides the strip', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    const one = { ...list({ ...SETTINGS, cards: false }), entries: [entry('p:1'), entry('p:2')] };
    await h.answer('offers_list', { value: one });
    await h.answer('offers_settings_get', { value: { ...SETTINGS, cards: false } });
    await inShop(h);
    const page = await openOverlay(h, { clock: true });
    await roundsUntil(page, () => shown(page), 'list shown');
    assert.equal(await folded(page), false);
    await until(async () => (await rows(page)).length === 2, 'rows');
    assert.equal(await page.$eval('.of-tabs', (e) => e.hidden), true);
    await h.callsLogged(page);
    assert.equal((await h.calls('offers_cards')).length, 0);

    // The player turns auto-open off in the settings form: one patch, and the list stays hidden.
    await h.answer('offers_settings_set', { value: { ...SETTINGS, cards: false, auto_open: false } });
    await h.answer('offers_list', { value: { ...one, settings: { ...SETTINGS, cards: false, auto_open: false } } });
    await page.click('#of-gear');
    await page.click('#of-set [data-set="auto_open"]');
    await until(async () => (await h.calls('offers_settings_set')).length === 1, 'patch');
    assert.deepEqual((await h.calls('offers_settings_set'))[0].args, { patch: { auto_open: false } });
    await roundsUntil(page, async () => !(await shown(page)), 'hidden with auto-open off');
    await leftShop(h);
    await quietFor(h, page, SCREEN_MS);
    await inShop(h);
    await quietFor(h, page, 2 * SCREEN_MS);
    assert.equal(await shown(page), false);
  } finally {
    await h.close();
  }
});

test('card badges: placed over the price buttons, titles learnt, a click opens the offer, the section followed, gone when old', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    await h.answer('offers_list', { value: list() });
    await h.answer('offers_cards', { value: cards('packs') });
    await inShop(h);
    const page = await openOverlay(h, { clock: true });
    await roundsUntil(page, async () => (await badges(page)).length === 2, 'two badges');
    const [a, b] = await badges(page);
    // Anchored at the button's centre, 1.6 text heights above it.
    assert.deepEqual(a, { key: 'p:77', text: '×4,00 · выгодно', left: `${Math.round(0.3 * 1280)}px`, top: `${Math.round((0.65 - 0.08) * 720)}px` });
    assert.equal(b.key, 'p:9100#2');
    assert.equal(await page.$eval('.of-card', (e) => e.classList.contains('hit')), true);
    assert.equal(await page.$eval('.of-card', (e) => e.title), 'Элитный набор осколков — ×4,00 · выгодно. Нажмите, чтобы открыть в списке');
    // The personal offer has no title: it is called by the title read on its
    // card, and it sits in the section the game showed it in.
    await page.click('#of-fold');
    assert.equal(await page.$eval('.of-tab[aria-selected="true"]', (e) => e.dataset.cat), 'packs');
    assert.equal(await page.$eval('.of-row[data-key="p:77"] .of-what b', (e) => e.textContent), 'Элитный набор осколков');
    // The game shows the packs: the tab follows it. Clicking the step card's
    // badge opens its pack, beyond the eighth row, with every row shown
    // (the personal offer seen among the packs counts there too).
    await page.click('.of-card[data-key="p:9100#2"]');
    assert.equal(await page.$eval('.of-tab[aria-selected="true"]', (e) => e.dataset.cat), 'packs');
    assert.equal(await page.$eval('.of-row.open', (e) => e.dataset.key), 'p:9100');
    assert.equal((await rows(page)).length, 13);
    assert.match(await page.$eval('.of-row.open .of-more', (e) => e.textContent), /Шаг 2.*за 410 ₽ · 4,99 \$/);

    // The game moves to the bank: the shown tab follows, over the player's choice.
    await h.answer('offers_cards', { value: cards('bank') });
    await roundsUntil(page, async () => (await page.$eval('.of-tab[aria-selected="true"]', (e) => e.dataset.cat)) === 'bank', 'bank tab');

    // No more answers: the badges stay while the last one is fresh, and
    // vanish 4 s after it (the page's time stood still since it came).
    // A cards poll still on its way is answered first, so that the last
    // answer came at the page's time from which the test counts.
    await allSettled(page);
    await h.answer('offers_cards', { error: 'распознавание текста: сбой' });
    await pollRounds(page, 2);
    await allSettled(page);
    await h.settle(page, 'overlay');
    assert.equal((await badges(page)).length, 2, 'badges stayed while the last answer was fresh');
    await pollRounds(page, 1);
    await until(async () => (await badges(page)).length === 0, 'badges aged out');
    // Edit mode shows the list and no badges.
    await h.answer('offers_cards', { value: cards('bank') });
    await h.event('overlay-edit', true, 'overlay');
    await h.settle(page, 'overlay');
    await until(() => shown(page), 'the list shown in edit mode');
    assert.deepEqual(await badges(page), []);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('the offers demo without the program: the shop with two badged cards, and a chain pack opened', async () => {
  const h = await openHarness({ context: { viewport: { width: 1600, height: 900 } } });
  try {
    const page = await h.context.newPage();
    await page.goto(`${h.url}overlay.html?bridge=0#demo=offers-cards`);
    await until(async () => (await badges(page)).length === 2, 'two demo badges');
    assert.equal(await page.$$eval('.of-demo-card', (e) => e.length), 2);
    await until(() => shown(page), 'list opened by the shop');
    assert.equal(await folded(page), true);

    await page.goto(`${h.url}overlay.html?bridge=0#demo=offers-chain&en`);
    await page.waitForSelector('.of-row.open');
    assert.equal(await page.$eval('.of-row.open', (e) => e.dataset.key), 'p:503');
    assert.match(await page.$eval('.of-row.open .of-more', (e) => e.textContent), /Step 3 · day 3/);
    assert.deepEqual(await h.calls(), [], 'the demo calls no command');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('the offers and the mercy card follow the screen on one call a beat: the shop opens the list, the portal shows the card', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    await h.answer('offers_list', { value: list() });
    await h.answer('offers_cards', { value: cards(null) });
    await h.answer('battle_state', { value: null });
    await inShop(h);
    const page = await openOverlay(h, { storage: { 'qh:widgets': { offers: true, pity: true } }, clock: true });
    await roundsUntil(page, () => shown(page), 'the list shown in the shop');
    await h.callsLogged(page);
    await allSettled(page);
    const before = (await h.calls('screen_state')).length;
    await pollRounds(page, 10);
    // Both widgets ask on every beat: one call answers both.
    assert.equal((await h.calls('screen_state')).length - before, 10);

    // The summon portal: the mercy card shows from the same calls.
    assert.equal(await page.$eval('#summon', (e) => e.hidden), true);
    await h.answer('screen_state', { value: { screen: 'summon', t: Date.now() + 600000, shard: 'ancient', results: false } });
    await pollRounds(page, 2);
    await until(() => page.$eval('#summon', (e) => !e.hidden), 'the mercy card on the portal');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

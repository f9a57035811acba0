import { after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, openHarness, closeBrowser, until } from '../harness.mjs';
import { openOverlay } from './overlay_helpers.mjs';
import { afterTasks, allSettled, settledCalls } from './page_helpers.mjs';

after(closeBrowser);

// Screenshots of the pages, kept as test artifacts.
const artifacts = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build', 'page-artifacts');
const txt = (page, sel) => page.$eval(sel, (e) => e.textContent);
const nb = (s) => s.replace(/[\u00a0\u202f]/g, ' ');

// The spending-limit tab against the real limit commands of the test host:
// a purchase book in the host's offers folder, the form's changes saved in
// the limit file and the state painted from the program's answers.
test('limit tab: the form saves through the real commands, the state and the tab mark follow, both languages', async () => {
  const h = await openHarness({ context: { viewport: { width: 1100, height: 760 } } });
  try {
    const offers = join((await h.shell()).data_root, 'offers');
    mkdirSync(offers, { recursive: true });
    const now = Math.floor(Date.now() / 1000);
    // Two purchases just now (inside any period holding now) on two accounts,
    // and a refund that never counts.
    writeFileSync(join(offers, '0123456789abcdef.json'), JSON.stringify({ spend: [{ t: now, usd: 9.99 }, { t: now, usd: 50, refunded: true }] }));
    writeFileSync(join(offers, 'fedcba9876543210.json'), JSON.stringify({ spend: [{ t: now, usd: 4.99 }] }));
    const file = () => JSON.parse(readFileSync(join(offers, 'spend_limit.json'), 'utf8'));

    const page = await h.openMain({ storage: { 'qh:tab': 'account', 'qh:acct-tab': 'limit' } });
    await page.waitForSelector('#as-panel-limit:not([hidden]) #sl-status[data-state="off"]');
    assert.equal(await txt(page, '#sl-status .sl-off'), 'Включите лимит слева: помощник начнёт считать траты за выбранный период и покажет остаток в магазине игры.');
    assert.equal(await page.$eval('#sl-always', (e) => e.disabled), true);
    const tz = await page.evaluate(() => new Date().getTimezoneOffset());
    // The page asked with its clock's offset; the open tab asked for fresh purchases.
    assert.ok((await h.calls('spend_limit_get')).every((c) => c.args.tzMin === tz));
    await until(async () => (await h.calls('spend_limit_get')).some((c) => c.args.fresh === true), 'a fresh load for the open tab');

    // On, then an amount typed with a decimal comma: 14.98 of 12.5 dollars is over.
    await page.click('.sl-switch:has(#sl-on)');
    await page.waitForSelector('#sl-status[data-state="ok"]');
    await page.fill('#sl-amount', '12,5');
    await page.press('#sl-amount', 'Enter');
    await page.locator('#sl-amount').blur();
    await page.waitForSelector('#sl-status[data-state="over"]');
    assert.deepEqual(
      (await h.calls('spend_limit_set')).map((c) => c.args.patch),
      [
        { tz_min: tz, on: true },
        { tz_min: tz, amount: 12.5 },
      ],
    );
    assert.equal(file().amount, 12.5);
    assert.equal(file().on, true);
    assert.equal(nb(await txt(page, '.sl-line b')), '14,98 $ из 12,5 $ (120 %)');
    assert.deepEqual(
      await page.$$eval('.sl-tile-label', (e) => e.map((x) => x.textContent)),
      ['Потрачено', 'Сверх лимита', 'До сброса'],
    );
    assert.equal(nb(await txt(page, '.sl-tile:nth-child(2) .sl-tile-value')), '2,48 $');
    // The tab carries the mark, its title and label.
    assert.equal(await txt(page, '[data-acct-tab="limit"] .sl-tab-mark'), 'Лимит исчерпан');
    assert.equal(await page.$eval('[data-acct-tab="limit"]', (e) => e.getAttribute('aria-label')), 'Лимит трат: лимит исчерпан');

    // A zero amount is refused here and the field restored; a share of 150 too.
    await page.fill('#sl-amount', '0');
    await page.locator('#sl-amount').blur();
    assert.equal(await txt(page, '#sl-error'), 'Введите сумму больше нуля.');
    assert.equal(await page.inputValue('#sl-amount'), '12.5');
    await page.fill('#sl-near', '150');
    await page.locator('#sl-near').blur();
    assert.equal(await txt(page, '#sl-error'), 'Доля от 1 до 99 %.');
    assert.equal(await page.inputValue('#sl-near'), '80');
    await h.callsLogged(page);
    assert.equal((await h.calls('spend_limit_set')).length, 2);

    // Roubles: 12.5 dollars at 82.1386 proposes 1000 roubles; 14.98 dollars are 1230 roubles.
    await page.click('[data-sl-cur="rub"]');
    await page.waitForSelector('[data-sl-cur="rub"][aria-pressed="true"]');
    await until(async () => file().currency === 'rub', 'saved in roubles');
    assert.equal(file().amount, 1000);
    await until(async () => nb(await txt(page, '.sl-line b')) === '1 230 ₽ из 1 000 ₽ (123 %)', 'the line in roubles');

    // Another window changed the limit: the event repaints the tab.
    const s = await page.evaluate(() => window.qzBridge.invoke('spend_limit_get', {}));
    await h.event('spend-limit', { ...s, amount: 5000, state: 'ok', pct: 25, left: 3770, hidden_until: s.now + 3600 });
    await page.waitForSelector('#sl-status[data-state="ok"] .sl-hidden');
    assert.equal(await page.$$eval('[data-acct-tab="limit"] .sl-tab-mark', (e) => e.length), 0);
    assert.equal(await page.$eval('[data-acct-tab="limit"]', (e) => e.hasAttribute('title')), false);
    await page.click('.sl-unhide');
    await until(async () => (await h.calls('spend_limit_set')).some((c) => c.args.patch.unhide === true), 'unhide sent');
    await page.waitForSelector('#sl-status[data-state="over"]:not(:has(.sl-hidden))');

    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'limit-tab-ru.png'), fullPage: true });
    await page.evaluate(() => localStorage.setItem('qh:lang', 'en'));
    await h.openMain({ page });
    await page.waitForSelector('#sl-status[data-state="over"]');
    assert.equal(await txt(page, '[data-acct-tab="limit"] .sl-tab-mark'), 'Limit reached');
    assert.equal(nb(await txt(page, '.sl-line b')), 'RUB 1,230 of RUB 1,000 (123%)');
    assert.equal(await txt(page, '#sl-status h3'), 'Now');
    await page.screenshot({ path: join(artifacts, 'limit-tab-en.png'), fullPage: true });

    // A load that fails keeps the last state, marked as no longer fresh.
    await h.answer('spend_limit_get', { error: 'disk gone' });
    await page.click('[data-acct-tab="limit"]');
    await page.waitForSelector('#sl-status.sl-stale[data-state="over"]');
    assert.equal(nb(await txt(page, '.sl-line b')), 'RUB 1,230 of RUB 1,000 (123%)');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

// A limit file that was damaged: the tab says the limit is back at its
// defaults and why (the player may have had one on), in both languages,
// until the player sets the limit again; the damaged file is kept beside.
test('limit tab: a damaged limit file is told on the tab as a reset, until the limit is set again', async () => {
  const h = await openHarness({ context: { viewport: { width: 1100, height: 760 } } });
  try {
    const offers = join((await h.shell()).data_root, 'offers');
    mkdirSync(offers, { recursive: true });
    const broken = '{"on": true, "amount": 25, "currency": "usd", "period": "mon';
    writeFileSync(join(offers, 'spend_limit.json'), broken);

    const page = await h.openMain({ storage: { 'qh:tab': 'account', 'qh:acct-tab': 'limit' } });
    await page.waitForSelector('#as-panel-limit:not([hidden]) #sl-status[data-state="off"]');
    await page.waitForSelector('#sl-reset:not([hidden])');
    const ru = await txt(page, '#sl-reset');
    assert.ok(
      ru.startsWith('Лимит сброшен к значениям по умолчанию: его файл был повреждён или не читался (not a valid limit file). Если лимит был включён, задайте его снова.'),
      ru,
    );
    // Once the page's clock was saved the damaged file is kept beside, and the tab names the copy.
    await page.evaluate(() => localStorage.setItem('qh:lang', 'en'));
    await h.openMain({ page });
    await page.waitForSelector('#sl-reset:not([hidden])');
    const en = await txt(page, '#sl-reset');
    assert.ok(en.startsWith('The limit was reset to its defaults: its file was damaged or could not be read (not a valid limit file). If you had a limit on, set it again.'), en);
    if (en.includes('kept')) assert.ok(en.endsWith('The earlier file is kept beside it as spend_limit.json.bad.'), en);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'limit-tab-reset-en.png'), fullPage: true });

    // The player sets the limit again: the note goes, the new limit is saved
    // and the damaged file stays as it was, beside it.
    await page.click('.sl-switch:has(#sl-on)');
    await page.waitForSelector('#sl-status[data-state="ok"]');
    await page.waitForSelector('#sl-reset[hidden]', { state: 'attached' });
    assert.equal(JSON.parse(readFileSync(join(offers, 'spend_limit.json'), 'utf8')).on, true);
    assert.equal(readFileSync(join(offers, 'spend_limit.json.bad'), 'utf8'), broken);
    await h.openMain({ page });
    await page.waitForSelector('#sl-status[data-state="ok"]');
    assert.equal(await page.$eval('#sl-reset', (e) => e.hidden), true);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

const T0 = new Date('2025-03-10T12:00:00Z').getTime();
const S0 = T0 / 1000;
function limitState(word, over = {}) {
  const figures = {
    ok: { spent: 20, left: 80, over_by: 0, pct: 20 },
    near: { spent: 86.5, left: 13.5, over_by: 0, pct: 87 },
    over: { spent: 104.99, left: 0, over_by: 4.99, pct: 105 },
  }[word];
  return { on: true, amount: 100, currency: 'usd', period: 'month', near_pct: 80, always: false, period_start: S0 - 9 * 86400, reset_at: S0 + 26 * 3600, ...figures, state: word, hidden_until: null, usd_rub: 82.1386, tz_min: 0, now: S0, ...over };
}

// The overlay's window on the page's controlled clock: the screen polls every
// 1.5 s, the loads every 20 s, the hide until the period's end.
// The section's first load (not fresh) is still on its way when the user
// opens the limit tab: the fresh load the tab asks for follows it, one at a time.
test('limit tab: opened while the first load is on its way, it still asks for fresh purchases', async () => {
  const h = await openHarness();
  try {
    await h.answer('spend_limit_get', { hold: true });
    const page = await h.openMain({ storage: { 'qh:acct-tab': 'limit' } });
    await until(async () => (await h.calls('spend_limit_get')).some((c) => c.end === null), 'the first load in flight');
    await page.click('.nav [data-tab="account"]');
    await page.waitForSelector('#as-panel-limit:not([hidden])');
    assert.deepEqual((await h.calls('spend_limit_get')).map((c) => c.args.fresh), [false]);
    await h.clearAnswer('spend_limit_get');
    await h.release('spend_limit_get');
    await until(async () => (await h.calls('spend_limit_get')).length === 2, 'the fresh load');
    assert.deepEqual((await h.calls('spend_limit_get')).map((c) => c.args.fresh), [false, true]);
    await page.waitForSelector('#sl-status[data-state="off"]');
  } finally {
    await h.close();
  }
});

// The program answers calls on several threads: the answer of an older call
// can come after a later call's answer, or after the program announced a
// change. The older state never paints over the newer one.
test('limit tab: a reload answered after the switch was answered does not undo it', async () => {
  const h = await openHarness();
  try {
    const off = { ...limitState('ok'), on: false, state: 'off' };
    await h.answer('spend_limit_get', { value: off });
    const page = await h.openMain({ clock: true, storage: { 'qh:tab': 'account', 'qh:acct-tab': 'limit' } });
    await page.waitForSelector('#as-panel-limit:not([hidden]) #sl-status[data-state="off"]');
    await allSettled(page);
    // A reload on its way with the state from before the switch.
    await h.answer('spend_limit_get', { value: off, hold: true });
    const loads = (await h.calls('spend_limit_get')).length;
    await page.clock.runFor(30000);
    await until(async () => (await h.calls('spend_limit_get')).length > loads, 'a reload on its way');
    await h.answer('spend_limit_set', { value: limitState('ok') });
    await page.click('.sl-switch:has(#sl-on)');
    await until(async () => (await settledCalls(page, 'spend_limit_set')) === 1, 'the switch answered');
    await page.waitForSelector('#sl-status[data-state="ok"]');
    const settled = await settledCalls(page, 'spend_limit_get');
    await h.release('spend_limit_get');
    await until(async () => (await settledCalls(page, 'spend_limit_get')) > settled, 'the old reload answered');
    await h.clearAnswer('spend_limit_get');
    assert.equal(await page.$eval('#sl-status', (e) => e.dataset.state), 'ok');
    assert.equal(await page.$eval('#sl-on', (e) => e.checked), true);
  } finally {
    await h.close();
  }
});

test('overlay limit window: a load answered after the close and its announcement does not show it again', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    await h.answer('spend_limit_get', { value: limitState('over') });
    await h.answer('screen_state', { value: { screen: 'shop', t: T0 + 40 * 86400 * 1000, shard: null, results: false } });
    const page = await openOverlay(h, { clock: { time: T0 } });
    const shown = () => page.$eval('#limit', (e) => !e.hidden);
    await until(async () => (await h.calls('spend_limit_get')).length >= 1, 'the first load');
    await allSettled(page);
    await page.clock.runFor(1500);
    await until(shown, 'shown in the shop');
    await allSettled(page);
    // A load on its way with the state from before the close.
    await h.answer('spend_limit_get', { value: limitState('over'), hold: true });
    const loads = (await h.calls('spend_limit_get')).length;
    await page.clock.runFor(20000);
    await until(async () => (await h.calls('spend_limit_get')).length > loads, 'a load on its way');
    const hidden = limitState('over', { hidden_until: S0 + 26 * 3600 });
    await h.answer('spend_limit_hide', { value: hidden });
    await page.click('#lw-close');
    await until(async () => (await settledCalls(page, 'spend_limit_hide')) === 1, 'the hide answered');
    await h.event('spend-limit', hidden);
    await h.settle(page, 'overlay');
    assert.equal(await shown(), false);
    const settled = await settledCalls(page, 'spend_limit_get');
    await h.release('spend_limit_get');
    await until(async () => (await settledCalls(page, 'spend_limit_get')) > settled, 'the old load answered');
    await h.clearAnswer('spend_limit_get');
    await afterTasks(page);
    assert.equal(await shown(), false);
  } finally {
    await h.close();
  }
});

test('overlay limit window: only in the shop, the close button hides it until the reset, edit mode shows a sample', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 }, deviceScaleFactor: 2 } });
  try {
    await h.answer('spend_limit_get', { value: limitState('over') });
    await h.answer('screen_state', { value: { screen: 'city', t: T0, shard: null, results: false } });
    const page = await openOverlay(h, { clock: { time: T0 } });
    const shown = () => page.$eval('#limit', (e) => !e.hidden);
    // Readings stamped ahead, so they never age while the test moves the clock.
    const AHEAD = T0 + 40 * 86400 * 1000;
    // A screen poll still on its way would answer the next one too.
    const screenIs = async (screen) => {
      await allSettled(page);
      await h.answer('screen_state', { value: { screen, t: AHEAD, shard: null, results: false } });
    };
    const inShop = () => screenIs('shop');
    const tick = async (ms) => {
      await page.clock.runFor(ms);
      await h.settle(page, 'overlay');
    };

    // Over the limit, but in the city: nothing shows.
    await until(async () => (await h.calls('spend_limit_get')).length >= 1, 'the first load');
    // The screen is asked only once the page knows the limit is on.
    await allSettled(page);
    await tick(1500);
    await until(async () => (await h.calls('screen_state')).length >= 1, 'a screen poll');
    assert.equal(await shown(), false);

    // The shop comes on screen: shown at that poll, with a fresh load.
    await inShop();
    const gets = (await h.calls('spend_limit_get')).length;
    await tick(1500);
    await until(shown, 'shown in the shop');
    await until(async () => (await h.calls('spend_limit_get')).slice(gets).some((c) => c.args.fresh === true), 'a fresh load in the shop');
    assert.equal(await page.$eval('#limit', (e) => e.dataset.state), 'over');
    assert.equal(await txt(page, '#lw-word'), 'Лимит исчерпан');
    assert.equal(nb(await txt(page, '#lw-main')), 'сверх лимита 4,99 $');
    assert.equal(nb(await txt(page, '#lw-sub')), '104,99 $ из 100 $ · сброс через 1 д 1 ч');
    assert.equal(await txt(page, '#lw-period'), 'за месяц');
    assert.equal(await page.$eval('#lw-fill', (e) => e.style.width), '100%');
    // Placed at its default: 1.5 % from the left, 80 % down.
    await tick(50);
    assert.deepEqual(await page.$eval('#limit', (e) => [e.style.left, e.style.top]), ['19.2px', '576px']);
    // Screenshots in both languages (a language change repaints at once).
    const setLang = async (l) => {
      await page.evaluate((v) => {
        localStorage.setItem('qh:lang', v);
        window.dispatchEvent(new StorageEvent('storage', { key: 'qh:lang' }));
      }, l);
    };
    // The page's picture around the window (with its shadow and the game's
    // backdrop colour), at twice the size (the page's pixel ratio).
    const shot = async (name) => {
      const b = await page.locator('#limit').boundingBox();
      await page.screenshot({ path: join(artifacts, name), clip: { x: b.x - 12, y: b.y - 12, width: b.width + 24, height: b.height + 24 } });
    };
    mkdirSync(artifacts, { recursive: true });
    await setLang('en');
    assert.equal(nb(await txt(page, '#lw-main')), '$4.99 over the limit');
    assert.equal(nb(await txt(page, '#lw-sub')), '$104.99 of $100 · resets in 1 d 1 h');
    assert.equal(await page.$eval('#lw-close', (e) => e.title), 'Hide until the limit resets');
    await shot('limit-overlay-en.png');
    await setLang('ru');
    assert.equal(nb(await txt(page, '#lw-main')), 'сверх лимита 4,99 $');
    await shot('limit-overlay-ru.png');

    // Leaving the shop hides it; coming back shows it.
    await screenIs('city');
    await tick(1500);
    await until(async () => !(await shown()), 'hidden outside the shop');
    await inShop();
    const again = (await h.calls('spend_limit_get')).length;
    await tick(1500);
    await until(shown, 'shown again');
    // Its fresh load is answered before the answers change below.
    await until(async () => (await h.calls('spend_limit_get')).slice(again).some((c) => c.args.fresh === true), 'a fresh load back in the shop');
    await allSettled(page);

    // Closed while over: hidden at once, the hide is asked, and the program's
    // state carries the hide until the period's end.
    const hidden = limitState('over', { hidden_until: S0 + 26 * 3600 });
    await h.answer('spend_limit_hide', { value: hidden });
    await h.answer('spend_limit_get', { value: hidden });
    await page.click('#lw-close');
    assert.equal(await shown(), false);
    await until(async () => (await h.calls('spend_limit_hide')).length === 1, 'the hide');
    await h.event('spend-limit', hidden);
    // Hours pass in the shop: polls and loads go on, the window stays hidden.
    for (let i = 0; i < 6; i++) {
      await inShop();
      await tick(20000);
      assert.equal(await shown(), false);
    }
    // The period ends: the program no longer answers the hide, the next load shows it.
    await allSettled(page);
    await h.answer('spend_limit_get', { value: limitState('over', { period_start: S0 + 26 * 3600, reset_at: S0 + 40 * 86400, now: S0 + 26 * 3600 }) });
    await page.clock.fastForward(26 * 3600 * 1000);
    await inShop();
    await tick(20000);
    await until(shown, 'shown after the reset');

    // Closed while near: a purchase that uses the limit up shows it at once.
    await allSettled(page);
    await h.answer('spend_limit_get', { value: limitState('near') });
    await tick(20000);
    await until(async () => (await page.$eval('#limit', (e) => e.dataset.state)) === 'near', 'near');
    // No load is on its way whose answer could come after the events below.
    await allSettled(page);
    await h.answer('spend_limit_hide', { error: 'disk full' });
    await page.click('#lw-close');
    assert.equal(await shown(), false);
    await h.event('spend-limit', limitState('over'));
    await until(shown, 'shown again when over');

    // Within the limit it shows only with "always"; in edit mode a switched-off
    // limit shows its sample for placing.
    await h.event('spend-limit', limitState('ok'));
    await until(async () => !(await shown()), 'hidden while ok');
    await h.event('spend-limit', limitState('ok', { always: true }));
    await until(shown, 'shown with always');
    assert.equal(await page.$eval('#limit', (e) => e.dataset.state), 'ok');
    assert.equal(nb(await txt(page, '#lw-main')), 'осталось 80 $');
    await h.event('spend-limit', { ...limitState('off'), on: false, state: 'off' });
    await until(async () => !(await shown()), 'hidden when off');
    await h.event('overlay-edit', true);
    await until(shown, 'the sample in edit mode');
    assert.equal(nb(await txt(page, '#lw-main')), 'осталось 13,5 $');
    assert.equal(await page.$eval('#limit', (e) => e.dataset.state), 'near');
    h.allowErrors(/disk full/);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

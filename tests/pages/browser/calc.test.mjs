import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser, until } from '../harness.mjs';
import { settledCalls } from './page_helpers.mjs';

after(closeBrowser);

const txt = (page, sel) => page.$eval(sel, (e) => e.textContent);
const figures = (page) => page.evaluate(() => ['#pk-ratio', '#pk-word', '#pk-value', '#pk-diff', '#pk-per', '#pk-xbase'].map((s) => document.querySelector(s).textContent));
const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('qh:calc')));

async function openCalc(h, { storage = {} } = {}) {
  const page = await h.openMain({ storage: { 'qh:tab': 'packs', ...storage } });
  await page.waitForSelector('#pk-calc:not([hidden]) #pk-result');
  return page;
}

test('calculator: presets, steppers, modes, currencies and the shop base', async () => {
  const h = await openHarness();
  try {
    await h.answer('offers_list', { value: { ok: true, base: { gems_per_usd: 80, from_catalog: true, gem_usd: 0.0125 }, entries: [] } });
    const page = await openCalc(h);
    await until(async () => (await h.calls('offers_list')).length > 0, 'offers_list');
    assert.deepEqual((await h.calls('offers_list'))[0].args, { force: false });
    // Nothing yet: the prompt and empty figures.
    assert.equal(await txt(page, '#pk-expl'), 'Введите цену и отметьте содержимое набора.');
    assert.deepEqual((await figures(page)).slice(2), ['–', '–', '–', '–']);

    // One sacred shard at $9.99 in mode mid: worth $11.00, 1.10×, a good deal.
    await page.click('[data-cur="USD"]');
    await page.click('[data-preset="9.99"]');
    await page.click('[data-item="sac"] [data-step="1"]');
    await until(async () => (await txt(page, '#pk-base-note')).includes('80'), 'catalog base');
    assert.deepEqual(await figures(page), ['1,10×', 'Выгодно', '$11,00', '+$1,01', '$1,10', '×1,0']);
    assert.equal(await page.$eval('#pk-result', (e) => e.dataset.verdict), 'good');
    assert.match(await txt(page, '#pk-base-note'), /80 рубинов за \$\) · из каталога магазина/);
    assert.equal(await txt(page, '[data-item="sac"] .pk-unit'), '$11,00 за 1');
    // At $14.99 it is one to skip; the difference carries a minus sign.
    await page.fill('#pk-price', '14.99');
    assert.deepEqual((await figures(page)).slice(0, 4), ['0,73×', 'Пропустить', '$11,00', '−$3,99']);
    // Strict mode weighs the ideal price: 0.8 × 7 + 0.2 × 15 = 8.6.
    await page.click('[data-mode="strict"]');
    assert.equal(await txt(page, '#pk-value'), '$8,60');
    await page.click('[data-mode="mid"]');

    // 999 roubles are 12.16 dollars and back.
    await page.click('[data-cur="RUB"]');
    await page.click('[data-preset="999"]');
    await page.click('[data-cur="USD"]');
    assert.equal(await page.inputValue('#pk-price'), '12.16');
    await page.click('[data-cur="RUB"]');
    assert.equal(await page.inputValue('#pk-price'), '999');
    // Per 100 roubles in roubles; the "Other" value typed in roubles.
    assert.equal(await txt(page, '#pk-per-l'), 'На 100 ₽');
    await page.fill('#pk-other', '100');
    assert.ok(Math.abs((await stored(page)).o - 100 / 82.1386) < 1e-9);
    await page.click('[data-cur="USD"]');
    assert.equal(await page.inputValue('#pk-other'), '1.22');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('calculator: examples, subscriptions, and the stored state restored', async () => {
  const h = await openHarness();
  try {
    const page = await openCalc(h, { storage: { 'qh:lang': 'en' } });
    // English starts in dollars. The 30-day gems example: 60 gems a day for $4.99.
    await page.click('[data-ex="daily"]');
    assert.deepEqual((await figures(page)).slice(0, 3), ['4.82×', 'Good deal', '$24.08']);
    assert.equal(await page.isChecked('#pk-sub'), true);
    assert.equal(await page.inputValue('#pk-days'), '30');
    assert.equal(await page.$eval('[data-item="gem"] .pk-daily', (e) => e.getAttribute('aria-pressed')), 'true');
    assert.equal(await page.$eval('[data-ex="daily"]', (e) => e.getAttribute('aria-pressed')), 'true');
    // The subscription off: the same gems count once.
    await page.click('#pk-sub');
    assert.equal(await txt(page, '#pk-value'), '$0.80');
    assert.equal((await stored(page)).e, '');
    // On again: every ticked item is marked; days typed beyond 365 stop there.
    await page.click('#pk-sub');
    await page.fill('#pk-days', '500');
    assert.equal((await stored(page)).x, 365);
    await page.fill('#pk-days', '0');
    assert.equal((await stored(page)).x, 1);

    // The shop example opens its groups; the state survives a reload.
    await page.click('[data-ex="elite-shards"]');
    const before = await stored(page);
    assert.deepEqual(before.q, { anc: 10, sac: 3, void: 5 });
    await h.openMain({ page });
    await page.waitForSelector('#pk-calc #pk-result');
    assert.deepEqual(await stored(page), before);
    assert.equal(await page.inputValue('#pk-price'), '69.99');
    assert.equal(await page.inputValue('[data-item="sac"] .pk-n'), '3');
    assert.equal(await page.$eval('[data-group="shards"]', (e) => e.open), true);
    assert.equal(await page.$eval('[data-ex="elite-shards"]', (e) => e.getAttribute('aria-pressed')), 'true');

    // "Clear" keeps the mode and the currency.
    await page.click('[data-mode="ok"]');
    await page.click('#pk-clear');
    const cleared = await stored(page);
    assert.deepEqual([cleared.q, cleared.p, cleared.m, cleared.c], [{}, '', 'ok', 'USD']);
  } finally {
    await h.close();
  }
});

test('calculator: a hostile stored state loads only its known, well-typed members', async () => {
  const h = await openHarness();
  try {
    const hostile = '{"q":{"__proto__":{"polluted":1},"gem":60,"sac":"9"},"__proto__":{"polluted":1},"p":"<b>5</b>","m":"turbo","x":500,"d":{"gem":1},"o":"lots","c":"EUR","extra":1}';
    const page = await openCalc(h, { storage: { 'qh:calc': hostile } });
    const s = await stored(page);
    assert.deepEqual(Object.keys(s).sort(), ['c', 'd', 'e', 'm', 'o', 'p', 'q', 'x']);
    assert.deepEqual([s.q, s.m, s.x, s.d, s.o, s.c], [{ gem: 60 }, 'mid', 365, { gem: 1 }, 0, 'RUB']);
    assert.equal(await page.evaluate(() => ({}).polluted), undefined);
    // The typed price is shown as typed, never as markup; it reads as 0.
    assert.equal(await page.inputValue('#pk-price'), '<b>5</b>');
    assert.equal(await page.$$eval('#pk-root b b', (e) => e.length), 0);
    assert.equal(await txt(page, '#pk-expl'), 'Введите цену и отметьте содержимое набора.');
    // A failed offers_list (the program without offers yet) keeps the default base,
    // once the page has had that answer.
    await until(async () => (await settledCalls(page, 'offers_list')) >= 1, 'the offers_list answer');
    assert.match(await txt(page, '#pk-base-note'), /40 рубинов/);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

// The window scale zooms the page without changing the window's width: at
// 150 % the same window holds two thirds of the page's pixels. Each open row
// stays whole inside the contents column (its field visible, its + inside)
// and no row runs under the price panel, at every scale and window width.
test('calculator: the contents rows stay clear of the price panel at every window scale', async () => {
  const h = await openHarness();
  try {
    const problems = [];
    let page;
    for (const width of [1040, 1280, 1600]) {
      for (const scale of ['1', '1.25', '1.5']) {
        page = await h.openMain({ page, storage: { 'qh:tab': 'packs', 'qh:scale': scale } });
        await page.setViewportSize({ width, height: 800 });
        await page.waitForSelector('#pk-calc:not([hidden]) #pk-result');
        const seen = await page.evaluate(() => {
          const box = (e) => e.getBoundingClientRect();
          const overlap = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
          const left = box(document.querySelector('.pk-left'));
          const right = box(document.querySelector('.pk-right'));
          const out = [];
          if (overlap(left, right)) out.push('the columns overlap');
          for (const row of document.querySelectorAll('.pk-group[open] .pk-row, .pk-other')) {
            const r = box(row);
            const name = row.dataset.item || 'other';
            if (overlap(r, right)) out.push(`${name} runs under the price panel`);
            if (r.right > left.right + 0.5) out.push(`${name} sticks out of its column`);
            const input = row.querySelector('input');
            const i = box(input);
            if (i.width < 30 || i.right > r.right + 0.5 || i.left < r.left - 0.5) out.push(`${name}: its field is cut (${Math.round(i.width)} px)`);
            for (const b of row.querySelectorAll('.pk-step')) {
              const s = box(b);
              if (s.right > r.right + 0.5) out.push(`${name}: a stepper button sticks out`);
            }
          }
          return out;
        });
        for (const p of seen) problems.push(`${width} px at ${scale}: ${p}`);
      }
    }
    assert.deepEqual(problems, []);
  } finally {
    await h.close();
  }
});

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

// The examples are one row that scrolls sideways. The player met a card cut
// at the row's edge; the row now shows whole cards only (at rest, after each
// step of the buttons beside its heading and at its end) at every window
// width and scale, and every example is reached. Picking one keeps the row
// where it was. The program's engine turns the wheel sideways over a scroll
// bar (within about 16 px of the row's lower edge, its overlay bar's reach),
// where the player meant the page: the row draws none, and the wheel there
// scrolls the page by what it scrolls elsewhere. This browser draws scroll
// bars, as the program's engine does.
test('calculator: the examples row shows whole cards at every width and scale, and the wheel over it scrolls the page', async () => {
  const h = await openHarness({ scrollBars: true });
  try {
    const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const look = (page) =>
      page.evaluate(() => {
        const row = document.querySelector('.pk-examples');
        const r = row.getBoundingClientRect();
        const whole = [];
        const cut = [];
        for (const c of row.querySelectorAll('.pk-ex')) {
          const b = c.getBoundingClientRect();
          if (b.left >= r.left - 0.5 && b.right <= r.right + 0.5) whole.push(c.dataset.ex);
          else if (b.right > r.left + 0.5 && b.left < r.right - 0.5) cut.push(c.dataset.ex);
        }
        const steps = [...document.querySelectorAll('[data-ex-step]')].map((b) => b.disabled);
        return { whole, cut, steps, at: row.scrollLeft, bar: row.offsetHeight - row.clientHeight, all: row.querySelectorAll('.pk-ex').length };
      });
    const scrolled = (page) => page.evaluate(() => [document.querySelector('.pk-examples').scrollLeft, document.querySelector('.main').scrollTop]);
    // Turns the wheel one notch at (x, y), down where the page has room
    // below, else up, and answers how far the row and the page moved once
    // the page stopped moving.
    async function wheel(page, x, y, what) {
      const before = await scrolled(page);
      const down = await page.$eval('.main', (m) => m.scrollHeight - m.clientHeight - m.scrollTop > 150);
      await page.mouse.move(x, y);
      await page.mouse.wheel(0, down ? 100 : -100);
      let now = before;
      await until(async () => {
        const last = now;
        now = await scrolled(page);
        return now[1] !== before[1] && now[1] === last[1];
      }, `the page scrolled by the wheel over ${what}`);
      return [now[0] - before[0], Math.abs(now[1] - before[1])];
    }
    const problems = [];
    let page;
    for (const width of [1040, 1280, 1600]) {
      for (const scale of ['1', '1.25', '1.5']) {
        const at = `${width} px at ${scale}`;
        page = await h.openMain({ page, storage: { 'qh:tab': 'packs', 'qh:scale': scale, 'qh:lang': 'ru' } });
        await page.setViewportSize({ width, height: 800 });
        await page.waitForSelector('#pk-calc:not([hidden]) .pk-examples .pk-ex');
        await frames(page);
        let s = await look(page);
        if (s.bar !== 0) problems.push(`${at}: the row draws a scroll bar ${s.bar} px high`);
        if (s.cut.length) problems.push(`${at}: cut at rest: ${s.cut.join(', ')}`);
        if (JSON.stringify(s.steps) !== '[true,false]') problems.push(`${at}: the buttons at rest: ${JSON.stringify(s.steps)}`);

        // The wheel over the row's lower edge and over a card, against a
        // notch over the contents' heading, each with the row at its start
        // amid a view low enough for the page to scroll.
        await page.setViewportSize({ width, height: 500 });
        const notch = async (where) => {
          await page.$eval('.pk-examples', (row) => row.scrollIntoView({ block: 'center' }));
          const spot = await page.evaluate((w) => {
            const r = document.querySelector('.pk-examples').getBoundingClientRect();
            const c = [...document.querySelectorAll('.pk-examples .pk-ex')].map((e) => e.getBoundingClientRect()).find((b) => b.left >= r.left - 0.5 && b.right <= r.right + 0.5);
            const p = document.querySelector('.pk-left > h3').getBoundingClientRect();
            return { edge: [r.left + r.width / 2, r.bottom - 3], card: [(c.left + c.right) / 2, (c.top + c.bottom) / 2], page: [p.left + 5, (p.top + p.bottom) / 2] }[w];
          }, where);
          return wheel(page, ...spot, `${where} at ${at}`);
        };
        const [, elsewhere] = await notch('page');
        for (const where of ['edge', 'card']) {
          const [row, moved] = await notch(where);
          if (row !== 0 || Math.abs(moved - elsewhere) > 1) problems.push(`${at}: the wheel over the row's ${where} moved the row ${row} and the page ${moved} (elsewhere ${elsewhere})`);
        }
        await page.setViewportSize({ width, height: 800 });
        await page.$eval('.main', (m) => (m.scrollTop = 0));
        await frames(page);

        // A step at a time to the row's end.
        const seen = new Set(s.whole);
        for (let i = 1; i <= s.all && s.steps[1] === false; i++) {
          await page.click('[data-ex-step="1"]');
          await frames(page);
          s = await look(page);
          if (s.cut.length) problems.push(`${at}: cut after step ${i}: ${s.cut.join(', ')}`);
          for (const k of s.whole) seen.add(k);
        }
        if (seen.size !== s.all) problems.push(`${at}: ${s.all - seen.size} examples never shown whole`);
        if (JSON.stringify(s.steps) !== '[false,true]') problems.push(`${at}: the buttons at the end: ${JSON.stringify(s.steps)}`);
        if (problems.length) break;

        // The last example picked at the row's end: the page is built again
        // and the row stays where it was.
        const last = s.whole.at(-1);
        await page.click(`[data-ex="${last}"]`);
        await page.waitForSelector(`[data-ex="${last}"][aria-pressed="true"]`);
        await frames(page);
        s = await look(page);
        if (!s.whole.includes(last) || s.cut.length) problems.push(`${at}: after picking ${last} the row shows ${s.whole.join(', ')}`);
      }
    }
    assert.deepEqual(problems, []);
  } finally {
    await h.close();
  }
});

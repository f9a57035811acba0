import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser, until, summary, idHash, OPEN_GAME } from '../harness.mjs';
import { activityTexts, settledCalls, toastText, text } from './page_helpers.mjs';

after(closeBrowser);

const ak = (n) => idHash(n).slice(0, 16);

function accountsStore(n, now = Date.now()) {
  return {
    v: 1,
    cur: ak(n),
    migrated: true,
    list: Array.from({ length: n }, (_, i) => ({ ak: ak(i + 1), n: i + 1, level: 10 + i, t0: now - 1e7, t: now - (n - i) * 120_000 })),
  };
}

test('accounts: the first account read takes the old mercy data; a switch is announced by number only', async () => {
  const h = await openHarness();
  try {
    await h.answer('box_summary', { value: summary({ account: { id_hash: idHash(1), level: 40, name: 'Ника' } }) });
    const page = await h.openMain({ storage: { 'qh:pity': { sacred: 3 } } });
    // The last read known at start is shown, but only a read, a live update
    // or a counters poll tells which account is in the game now.
    assert.equal(await page.evaluate(() => localStorage.getItem('qh:accounts')), null);
    await h.event('box-updated', summary({ account: { id_hash: idHash(1), level: 40, name: 'Ника' } }));
    await until(async () => (await page.evaluate(() => localStorage.getItem('qh:accounts'))) !== null);
    assert.equal(await page.evaluate(() => localStorage.getItem('qh:pity')), null);
    assert.equal(await page.evaluate((k) => localStorage.getItem(`qh:pity@${k}`), ak(1)), '{"sacred":3}');
    await h.event('box-updated', summary({ account: { id_hash: idHash(2), level: 7, name: 'Тайное Имя' } }));
    assert.deepEqual(await toastText(page), { text: 'Аккаунт сменился: Тайное Имя', error: false });
    await until(async () => (await activityTexts(page))[0] === 'Аккаунт сменился: Аккаунт 2');
    await h.callsLogged(page);
    const logged = (await h.calls('shell_log')).map((c) => c.args.line).join('\n');
    assert.ok(!logged.includes('Тайное Имя'), 'the in-game name never reaches the log');
    assert.equal(await page.evaluate((k) => localStorage.getItem(`qh:pity@${k}`), ak(2)), null);
  } finally {
    await h.close();
  }
});

test('accounts: five listed, the rest counted; forgetting takes two presses within 4 s', async () => {
  const h = await openHarness();
  try {
    const page = await h.openMain({
      storage: { 'qh:accounts': accountsStore(7), [`qh:pity@${ak(7)}`]: { a: 1 }, [`qh:pity@${ak(3)}`]: { b: 1 } },
      clock: true,
    });
    await page.click('.tile[data-tile="box"]');
    const rows = () => page.$$eval('#acct-list li', (els) => els.map((li) => [li.querySelector('b').textContent, li.querySelector('small').textContent]));
    assert.deepEqual(await rows(), [
      ['Аккаунт 7', 'ур. 16 · в игре'],
      ['Аккаунт 6', 'ур. 15 · 4 мин назад'],
      ['Аккаунт 5', 'ур. 14 · 6 мин назад'],
      ['Аккаунт 4', 'ур. 13 · 8 мин назад'],
      ['Аккаунт 3', 'ур. 12 · 10 мин назад'],
    ]);
    assert.equal(await text(page, '#acct-more'), 'и ещё 2');
    const forget7 = `#acct-list button[data-ak="${ak(7)}"]`;
    // The page's time moves only when the test moves it, however slow the
    // clicks are on a busy machine.
    await page.click(forget7);
    assert.equal(await text(page, forget7), 'Точно забыть?');
    await page.clock.runFor(4100);
    assert.equal(await text(page, forget7), 'Забыть', 'the question expires');
    await page.click(forget7);
    await page.clock.runFor(3000);
    await page.click(forget7);
    await page.clock.resume();
    assert.equal((await toastText(page)).text, 'Данные аккаунта «Аккаунт 7» удалены с этого ПК');
    const st = await page.evaluate(() => JSON.parse(localStorage.getItem('qh:accounts')));
    assert.equal(st.cur, null);
    assert.equal(st.list.length, 6);
    assert.equal(await page.evaluate((k) => localStorage.getItem(`qh:pity@${k}`), ak(7)), null);
    assert.equal(await page.evaluate((k) => localStorage.getItem(`qh:pity@${k}`), ak(3)), '{"b":1}');
    assert.equal(await text(page, '#acct-more'), 'и ещё 1');
    // Inside the program the kept files of that account go too.
    await until(async () => (await h.calls('keep_delete')).length === 2, 'two kept files');
    assert.deepEqual((await h.calls('keep_delete')).map((c) => c.args.key).sort(), [`pity:${ak(7)}`, `summon-log:${ak(7)}`]);
    // Seen again, it comes back as a new entry: one more than the highest number left.
    await h.event('box-updated', summary({ account: { id_hash: idHash(7), level: 16 } }));
    await until(async () => JSON.stringify((await rows())[0]) === JSON.stringify(['Аккаунт 7', 'ур. 16 · в игре']));
  } finally {
    await h.close();
  }
});

test('accounts: the counters poll feeds the accounts while the game window is open', async () => {
  const h = await openHarness();
  try {
    await h.answer('counters', { value: { account: { id_hash: idHash(5), level: 33 } } });
    const page = await h.openMain({ clock: true });
    await h.setGame(OPEN_GAME);
    await until(async () => (await text(page, '#chain-game-text')).startsWith('Запущен'));
    await h.callsLogged(page);
    assert.equal((await h.calls('counters')).length, 0);
    await page.clock.runFor(30_000);
    await until(async () => (await text(page, '#chain-game-text')) === 'Запущен · 1280×720 · Аккаунт 1 · ур. 33');
    // A counters answer whose account part failed is not an account.
    await h.answer('counters', { value: { account: { id_hash: idHash(6), error: 'нет данных' } } });
    await page.clock.runFor(30_000);
    // The page has taken the failed answer (its handler run) before the look.
    await until(async () => (await settledCalls(page, 'counters')) >= 2, 'the second counters answer');
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('qh:accounts')).list.length), 1);
  } finally {
    await h.close();
  }
});

import { after } from 'node:test';
import assert from 'node:assert/strict';
import { test, openHarness, closeBrowser, until, idHash } from '../harness.mjs';
import { openOverlay, counters, report, hero, akOf, visible } from './overlay_helpers.mjs';
import { allSettled } from './page_helpers.mjs';

after(closeBrowser);

const T0 = new Date('2025-03-10T12:00:00Z').getTime();
const cueTexts = (page) => page.$$eval('#cues .cue', (els) => els.map((e) => [e.querySelector('.cue-t').textContent, e.classList.contains('open')]));
const stored = (page, k) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), k);

test('cues and the playtime countdown on a controlled clock', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    const first = counters({
      mail: { with_prize: 4, expiring_24h: 1 },
      quests: { periodic: { daily: { claimable: 3 }, weekly: { claimable: 1 } } },
      resources: { cb_keys: 2 },
      playtime: { ready: 0, next_in_s: 1260, chests: 6, taken: 2 },
    });
    // The page's time moves only when the test moves it. The first answer
    // is held until the clock has moved on, so the countdown starts at a
    // known moment of the page's clock.
    await h.answer('counters', { value: first, hold: true });
    const page = await openOverlay(h, { clock: { time: T0 }, storage: { 'qh:widgets': { pity: false } } });
    // The first poll is asked at the page's start and waits; so does the
    // start's own poll 1.5 s in, which finds the first under way (answered
    // later, it would start the countdown again at another moment).
    await page.clock.runFor(1600);
    await until(async () => (await h.calls('counters')).length === 1, 'the first poll');
    await h.answer('counters', { value: first });
    await h.release('counters');
    await until(async () => (await cueTexts(page)).length === 3, 'three cues');
    // Four waiting: three shown, each unfolded while new.
    assert.deepEqual(await cueTexts(page), [
      ['Почта с наградами: 4', true],
      ['Задания к получению: 4', true],
      ['Ключи КБ не потрачены: 2', true],
    ]);
    assert.equal(await page.$eval('#seal-badge', (e) => e.textContent), '2');
    assert.equal(await page.$eval('[data-rrow="mail"] small', (e) => e.textContent), 'истекают за сутки: 1');
    assert.equal(await page.$eval('[data-rrow="quests"] small', (e) => e.textContent), 'день 3 · неделя 1');
    assert.equal(await page.$eval('#ready-note', (e) => e.textContent), 'дел: 3');
    assert.equal(await page.$eval('[data-rrow="playtime"] b', (e) => e.textContent), '21:00');
    // They fold into dots after 4 s (at the next second's repaint); the countdown runs.
    await page.clock.runFor(5000);
    assert.deepEqual(
      (await cueTexts(page)).map((c) => c[1]),
      [false, false, false],
    );
    assert.match(await page.$eval('[data-rrow="playtime"] b', (e) => e.textContent), /^20:5[5-7]$/);

    // The mail is claimed: the fourth cue (the countdown) moves up folded.
    await h.answer('counters', {
      value: counters({
        mail: { with_prize: 0 },
        quests: { periodic: { daily: { claimable: 3 }, weekly: { claimable: 1 } } },
        resources: { cb_keys: 2 },
        playtime: { ready: 0, next_in_s: 1255, chests: 6, taken: 2 },
      }),
    });
    await h.event('overlay-visible', true, 'overlay');
    await until(async () => (await cueTexts(page))[0][0].startsWith('Задания'), 'mail cue gone');
    const after = await cueTexts(page);
    assert.equal(after.length, 3);
    assert.match(after[2][0], /^Сундук через 20:5\d$/);
    assert.equal(after[2][1], false, 'a cue that waited behind others does not unfold');

    // The chest comes due: the row turns hot, one toast, a poll 4 s later.
    // (Later polls fail, so the due time stays where it is.)
    await h.answer('counters', { error: 'the game cannot be read' });
    await page.clock.fastForward(1245 * 1000);
    await allSettled(page);
    await h.callsLogged(page);
    const polls = (await h.calls('counters')).length;
    await page.clock.runFor(16 * 1000);
    await until(() => page.$eval('[data-rrow="playtime"]', (e) => e.classList.contains('hot')), 'playtime hot');
    assert.match(await page.$eval('#toast-text', (e) => e.textContent), /за время в игре/);
    await until(async () => (await h.calls('counters')).length > polls, 'a poll after the chest came due');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('the overlay hidden: no polls; shown again: one poll at once', async () => {
  const h = await openHarness();
  try {
    await h.answer('counters', { value: counters() });
    const page = await openOverlay(h, { clock: { time: T0 } });
    // The page's time moves only when the test moves it. The poll it made
    // as it opened (it starts shown) reaches the log before the count is
    // taken, and any poll made while hidden before the count is compared.
    await h.event('overlay-visible', false, 'overlay');
    await h.settle(page, 'overlay');
    await h.callsLogged(page);
    const before = (await h.calls('counters')).length;
    await page.clock.runFor(60000);
    await h.settle(page, 'overlay');
    await h.callsLogged(page);
    assert.equal((await h.calls('counters')).length, before, 'a hidden overlay polls');
    await h.event('overlay-visible', true, 'overlay');
    await until(async () => (await h.calls('counters')).length === before + 1, 'one poll');
  } finally {
    await h.close();
  }
});

// Makes the page's document hidden or shown, as the web view of a window
// that is unmapped (never shown, or hidden again) or mapped.
const pageHidden = (hidden) => `(() => {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => ${hidden ? "'hidden'" : "'visible'"} });
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => ${hidden} });
  document.dispatchEvent(new Event('visibilitychange'));
})()`;

test('the overlay window never shown (no game): its hidden page polls nothing; shown: every poll at once', async () => {
  const h = await openHarness();
  try {
    await h.answer('counters', { value: counters() });
    await h.answer('screen_state', { value: { screen: 'other', t: T0, shard: null, results: false } });
    await h.answer('battle_state', { value: null });
    const page = await h.context.newPage();
    // The window is unmapped from the start: the program never says it is hidden.
    await page.addInitScript(pageHidden(true));
    await openOverlay(h, { page, clock: { time: T0 } });
    const polled = async () => Object.fromEntries(await Promise.all(['counters', 'screen_state', 'battle_state'].map(async (c) => [c, (await h.calls(c)).length])));
    for (let i = 0; i < 30; i++) {
      await page.clock.runFor(2000);
      await h.settle(page, 'overlay');
    }
    await h.callsLogged(page);
    assert.deepEqual(await polled(), { counters: 0, screen_state: 0, battle_state: 0 }, 'a hidden page polled');

    // The game comes to the front: the page is shown and the program says so.
    await page.evaluate(pageHidden(false));
    await h.event('overlay-visible', true, 'overlay');
    await until(async () => {
      const n = await polled();
      return n.counters >= 1 && n.screen_state >= 1;
    }, 'polls at once');
    await page.clock.runFor(2000);
    await until(async () => (await polled()).battle_state >= 1, 'the meter polls');

    // Hidden again (the program's event may come after the page's own news).
    // The polls made before are all in the log when they are counted.
    await page.evaluate(pageHidden(true));
    await h.settle(page, 'overlay');
    await h.callsLogged(page);
    const before = await polled();
    await page.clock.runFor(60000);
    await h.settle(page, 'overlay');
    await h.callsLogged(page);
    assert.deepEqual(await polled(), before, 'polls while hidden');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('mercy: a ×10 recorded from the counters, a track set in the editor, both mirrored to the keep store', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    const ak = akOf(1);
    await h.answer('keep_get', { value: null });
    await h.answer('keep_set', { value: null });
    await h.answer('counters', { value: counters() });
    const page = await openOverlay(h);
    await until(async () => (await h.calls('keep_get')).length === 2, 'keep read of both records');
    assert.deepEqual((await h.calls('keep_get')).map((c) => c.args.key).sort(), [`pity:${ak}`, `summon-log:${ak}`]);

    // Nine rares and one epic from ancient shards.
    await h.answer('counters', { value: counters({ shards: { ancient: 10, void: 3 }, summoned: { ancient: { 3: 109, 4: 11, 5: 1 }, void: { 3: 5 } } }) });
    await h.event('overlay-visible', true, 'overlay');
    await until(async () => (await stored(page, `qh:summon-log@${ak}`))?.length === 1, 'batch logged');
    const [batch] = await stored(page, `qh:summon-log@${ak}`);
    assert.deepEqual({ shard: batch.shard, pulls: batch.pulls, got: batch.got }, { shard: 'ancient', pulls: 10, got: { 3: 9, 4: 1 } });
    await until(async () => (await h.calls('keep_set')).some((c) => c.args.key === `summon-log:${ak}`), 'log written through');
    // The mercy card shows the batch while the summon context holds.
    await until(() => visible(page, '#summon'), 'mercy card after a summon');
    assert.match(await page.$eval('#summon-last', (e) => e.textContent), /^Только что: 10 открытий · 1 эпик · 9 редких$/);

    // The editor: 50 pulls since the last ancient legendary.
    await page.click('#seal');
    await page.click('[data-ptab="shards"]');
    await page.click('#tracks [data-track="ancient-l"]');
    await page.fill('#pop [data-rule="ancient-l"] input', '50');
    await page.click('#pop [data-rule="ancient-l"] [data-act="save"]');
    const rec = await stored(page, `qh:pity@${ak}`);
    assert.equal(rec.tracks['ancient-l'].n0, 50);
    assert.equal(rec.tracks['ancient-l'].tot0, 121);
    await until(async () => (await h.calls('keep_set')).some((c) => c.args.key === `pity:${ak}`), 'record written through');
    assert.match(await page.$eval('#tracks [data-track="ancient-l"]', (e) => e.textContent), /50 · 0,5% · гарант через 170/);

    // Two more pulls advance it; stopping it writes the empty record to the keep.
    await h.answer('counters', { value: counters({ shards: { ancient: 8, void: 3 }, summoned: { ancient: { 3: 111, 4: 11, 5: 1 }, void: { 3: 5 } } }) });
    await h.event('overlay-visible', true, 'overlay');
    await until(async () => /^Легендарный52/.test(await page.$eval('#tracks [data-track="ancient-l"]', (e) => e.textContent)), 'advanced to 52');
    await page.click('#tracks [data-track="ancient-l"]');
    await page.click('#pop [data-rule="ancient-l"] [data-act="off"]');
    await until(async () => {
      const sets = (await h.calls('keep_set')).filter((c) => c.args.key === `pity:${ak}`);
      return sets.length && Object.keys(sets[sets.length - 1].args.value.tracks).length === 0;
    }, 'empty record kept after the last track went');
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('mercy: the keep merge after a conflicting write, and a restore into empty storage', async () => {
  const h = await openHarness();
  try {
    const ak = akOf(1);
    const local = {
      v: 1,
      tracks: {
        'ancient-l': { n0: 10, tot0: 111, hit0: 1, seen: 111, approx: false, span: 0, bp: 0, t: 100 },
        'sacred-l': { n0: 3, tot0: 0, hit0: 0, seen: 0, approx: false, span: 0, bp: 0, t: 100 },
      },
    };
    const kept = {
      v: 1,
      tracks: {
        'ancient-l': { n0: 77, tot0: 111, hit0: 1, seen: 111, approx: false, span: 0, bp: 0, t: 200 },
        'void-l': { n0: 5, tot0: 5, hit0: 0, seen: 5, approx: false, span: 0, bp: 0, t: 50 },
      },
    };
    const accountsRec = { v: 1, cur: ak, list: [{ ak, n: 1, t0: 1, t: 1 }], migrated: true };
    await h.answer('keep_get', { value: kept });
    await h.answer('keep_set', { value: null });
    await h.answer('counters', { value: counters() });
    const page = await openOverlay(h, { storage: { 'qh:accounts': accountsRec, [`qh:pity@${ak}`]: local } });
    await until(async () => (await stored(page, `qh:pity@${ak}`)).tracks['void-l'], 'merged locally');
    const merged = await stored(page, `qh:pity@${ak}`);
    assert.equal(merged.tracks['ancient-l'].n0, 77, 'the later set wins');
    assert.equal(merged.tracks['sacred-l'].n0, 3, 'a local-only track stays');
    await until(async () => (await h.calls('keep_set')).some((c) => c.args.key === `pity:${ak}`), 'union written back');
    const set = (await h.calls('keep_set')).find((c) => c.args.key === `pity:${ak}`);
    assert.deepEqual(Object.keys(set.args.value.tracks).sort(), ['ancient-l', 'sacred-l', 'void-l']);
    assert.equal(await visible(page, '#toast'), false, 'both sides had tracks: no restore toast');

    // Empty page storage: the kept tracks come back with the toast.
    const h2page = await openOverlay(h, { fresh: true, storage: { 'qh:accounts': accountsRec } });
    await until(async () => (await stored(h2page, `qh:pity@${ak}`))?.tracks?.['void-l'], 'restored');
    await until(async () => /восстановлены/.test(await h2page.$eval('#toast-text', (e) => e.textContent)), 'restore toast');
  } finally {
    await h.close();
  }
});

test('account switch: toast with the name as text, the other account\'s tracks shown', async () => {
  const h = await openHarness();
  try {
    const a = akOf(1);
    const b = akOf(2);
    const accountsRec = { v: 1, cur: a, list: [{ ak: a, n: 1, name: 'Первый', t0: 1, t: 1 }, { ak: b, n: 2, name: '<img src=x onerror="window.__pwned=1">', t0: 1, t: 1 }], migrated: true };
    const track = (n0) => ({ v: 1, tracks: { 'ancient-l': { n0, tot0: 111, hit0: 1, seen: 111, approx: false, span: 0, bp: 0, t: 1 } } });
    await h.answer('counters', { value: counters() });
    const page = await openOverlay(h, { storage: { 'qh:accounts': accountsRec, [`qh:pity@${a}`]: track(11), [`qh:pity@${b}`]: track(22), 'qh:ptab': 'shards' } });
    await page.click('#seal');
    await until(async () => /^Легендарный11/.test(await page.$eval('#tracks [data-track="ancient-l"]', (e) => e.textContent)), 'first account');
    await h.answer('counters', { value: counters({ account: { id_hash: idHash(2), level: 70 } }) });
    await h.event('overlay-visible', true, 'overlay');
    await until(async () => /^Легендарный22/.test(await page.$eval('#tracks [data-track="ancient-l"]', (e) => e.textContent)), 'second account');
    assert.equal(await page.$eval('#toast-text', (e) => e.textContent), 'Аккаунт сменился: <img src=x onerror="window.__pwned=1">. Гарант и история призывов — свои у каждого аккаунта');
    assert.equal(await page.$$eval('#toast img', (e) => e.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal((await stored(page, 'qh:accounts')).cur, b);
  } finally {
    await h.close();
  }
});

test('battle meter: no fight, a live fight with rows kept between polls, a finished fight, the timeline', async () => {
  const h = await openHarness({ context: { viewport: { width: 1280, height: 720 } } });
  try {
    await h.answer('battle_state', { value: null });
    const page = await openOverlay(h);
    await until(async () => (await h.calls('battle_state')).length > 1, 'polled');
    assert.equal(await visible(page, '#meter'), false, 'no fight: no meter');

    const hostile = '<img src=x onerror="window.__pwned=1">';
    await h.answer('battle_state', { value: report({ heroes: [hero(1, { name: hostile }), hero(2), hero(3, { heal: 50 })] }) });
    await until(() => visible(page, '#meter'), 'live meter');
    await until(async () => (await page.$$('#m-rows .m-row')).length === 3, 'rows');
    assert.deepEqual(await page.$$eval('#m-rows .mr-name', (e) => e.map((x) => x.textContent)), ['Hero 3', 'Hero 2', hostile]);
    assert.equal(await page.$$eval('#meter img', (e) => e.length), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    // Shields: nobody has any, so no tab.
    assert.deepEqual(await page.$$eval('#m-tabs button', (e) => e.map((b) => b.dataset.tab)), ['dealt', 'heal', 'taken']);
    assert.match(await page.$eval('#m-time', (e) => e.textContent), /^0:30 · ход 5$/);
    await page.$$eval('#m-rows .m-row', (rows) => rows.forEach((r) => (r.__kept = r.dataset.id)));

    // The next poll: hero 1 leads now; the same elements, moved.
    await h.answer('battle_state', { value: report({ turn: 6, player_turns: 6, heroes: [hero(1, { dealt: 9000, name: hostile }), hero(2), hero(3, { heal: 50 })] }) });
    await until(async () => (await page.$eval('#m-rows .m-row', (r) => r.dataset.id)) === '1', 'reordered');
    assert.deepEqual(await page.$$eval('#m-rows .m-row', (rows) => rows.map((r) => r.__kept === r.dataset.id)), [true, true, true]);

    // A timeline of 400 points plots its last 300.
    const timeline = Array.from({ length: 400 }, (_, i) => ({ round: 1, turn: i + 1, by_hero: { 1: i * 10, 2: i * 5 }, ally_dealt: i * 15 }));
    await h.answer('battle_state', { value: report({ turn: 7, timeline }) });
    await until(() => visible(page, '#m-chart'), 'chart toggle');
    await page.click('#m-chart');
    await until(() => visible(page, '#m-chartbox'), 'chart');
    assert.equal(await page.$eval('#m-chartbox', (e) => e.dataset.points), '300');
    assert.equal(await page.$$eval('#m-chartbox path', (p) => p.length), 2);
    assert.equal(await page.$eval('#m-chartbox path', (p) => p.getAttribute('d').split('L').length), 300);
    await page.click('#m-chart');

    // Finished: the result card.
    await h.answer('battle_state', { value: report({ turn: 8, finished: true, result: 'win', timeline }) });
    await until(() => visible(page, '#m-card'), 'result card');
    assert.match(await page.$eval('#m-card', (e) => e.textContent), /Бой окончен · победа/);
    // Closing a summary drops it.
    await page.click('#m-x');
    assert.equal(await visible(page, '#meter'), false);
    assert.deepEqual(h.pageErrors, []);
  } finally {
    await h.close();
  }
});

test('a live fight closed by the player comes back from the cue beside the seal', async () => {
  const h = await openHarness();
  try {
    await h.answer('battle_state', { value: report() });
    const page = await openOverlay(h);
    await until(() => visible(page, '#meter'), 'live meter');
    await page.click('#m-x');
    await until(async () => (await page.$$('#cues [data-cue="meter"]')).length === 1, 'meter cue');
    assert.match(await page.$eval('#cues [data-cue="meter"]', (e) => e.textContent), /^Урон 6\s000$/);
    await page.click('#cues [data-cue="meter"]');
    await until(() => visible(page, '#meter'), 'reopened');
  } finally {
    await h.close();
  }
});

test('the main window lists the battle\'s own heroes while its overlay section is shown', async () => {
  const h = await openHarness();
  try {
    await h.answer('battle_state', { value: report({ heroes: [hero(1, { dealt: 0 }), hero(2, { dealt: 0, name: '<b>x</b>' }), { side: 'enemy', id: 9, dealt: 5 }] }) });
    const page = await h.openMain({ clock: true });
    await page.click('.nav [data-tab="overlay"]');
    await until(async () => (await page.$$('#battle-table tbody tr')).length === 2, 'table rows');
    assert.deepEqual(await page.$$eval('#battle-table tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent))), [
      ['Hero 1', '0', '0%', '100'],
      ['<b>x</b>', '0', '0%', '100'],
    ]);
    const n = (await h.calls('battle_state')).length;
    await page.click('.nav [data-tab="home"]');
    // Five of its polls' worth of the page's time, at once.
    await page.clock.runFor(5000);
    await h.callsLogged(page);
    assert.ok((await h.calls('battle_state')).length <= n + 1, 'no polls while the section is hidden');
  } finally {
    await h.close();
  }
});

import { after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { lstatSync, mkdirSync, readFileSync, readlinkSync, symlinkSync } from 'node:fs';
import { dirname } from 'node:path';
import { test, openHarness, closeBrowser, until } from '../harness.mjs';
import { activityTexts, allSettled, stored, oldActivity } from './page_helpers.mjs';

after(closeBrowser);

test('start: the page corrects the program settings one call at a time, the page winning', async () => {
  const h = await openHarness();
  try {
    // The program still holds the Russian defaults; every correction answers slowly.
    await h.answer('settings_set', { delay_ms: 150 });
    const page = await h.openMain({ storage: { 'qh:lang': 'en', 'qh:scale': '1.25' } });
    const sets = await until(async () => {
      const c = await h.calls('settings_set');
      return c.length === 3 && c.every((x) => x.end !== null) && c;
    }, 'three corrections');
    assert.deepEqual(
      sets.map((c) => c.args),
      // Marked as the start's: no change of the player's.
      [
        { key: 'lang', value: 'en', sync: true },
        { key: 'scale', value: 1.25, sync: true },
        { key: 'optscale', value: 1.25, sync: true },
      ],
    );
    for (let i = 1; i < sets.length; i++) assert.ok(sets[i].start >= sets[i - 1].end, `call ${i} overlaps the one before`);
    // The first settings_get comes before any correction.
    // (Other sections may ask for their own data at start: only the order of these two counts.)
    const all = (await h.calls()).map((c) => c.cmd);
    const firstGet = all.indexOf('settings_get');
    assert.ok(firstGet >= 0 && firstGet < all.indexOf('settings_set'), all.join(', '));
    assert.equal(await stored(page, 'oscale'), '1.3');
    assert.equal(await stored(page, 'optscale'), '1.25');
    assert.equal(await page.evaluate(() => document.documentElement.style.zoom), '1.25');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    // The program took them: its settings file and its tray are English now.
    const shell = await h.shell();
    assert.equal(shell.tray_lang, 'en');
    assert.deepEqual(
      [shell.settings_file.lang, shell.settings_file.scale, shell.settings_file.optscale],
      ['en', 1.25, 1.25],
    );
    assert.equal(h.pageErrors.length, 0, h.pageErrors.join('\n'));
  } finally {
    await h.close();
  }
});

// What lies in a file's place, by lstat: 'fifo', 'link', 'file', or 'none'.
function lying(path) {
  try {
    const st = lstatSync(path);
    return st.isFIFO() ? 'fifo' : st.isSymbolicLink() ? 'link' : st.isFile() ? 'file' : 'other';
  } catch {
    return 'none';
  }
}

// A settings file the program cannot read (a pipe, a link to a device), with
// the real settings commands behind the page: the start's corrections reach
// the program's copy only and the file stays where it is; the player is told
// what the program did and will do; the player's first change keeps the file
// beside as settings.json.bad, which the events and the diagnostics then name.
test('start: a settings file the program cannot read stays as it is until the player changes a setting', async () => {
  const want = {
    left: 'The file settings.json could not be read: the program works with the defaults and leaves the file as it is. When you change a setting, it first keeps the file beside under another name, then writes a new one',
    kept: 'The file settings.json could not be read: before writing a new one, the program kept it as settings.json.bad. What it held can be restored from that copy',
  };
  for (const kind of ['fifo', 'link']) {
    const h = await openHarness();
    try {
      const file = (await h.shell()).settings_path;
      mkdirSync(dirname(file), { recursive: true });
      if (kind === 'fifo') execFileSync('mkfifo', [file]);
      else symlinkSync('/dev/zero', file);
      const page = await h.openMain({ storage: { 'qh:lang': 'en', 'qh:scale': '1.25', 'qh:activity': '[]', 'qh:notices': '[]' } });
      const sets = await until(async () => {
        const c = await h.calls('settings_set');
        return c.length === 3 && c.every((x) => x.end !== null) && c;
      }, `${kind}: three corrections`);
      assert.ok(sets.every((c) => c.args.sync === true), JSON.stringify(sets));
      await allSettled(page);
      assert.equal(lying(file), kind, 'the file stays in place');
      assert.equal(lying(file + '.bad'), 'none', 'nothing kept beside yet');
      // The program's copy follows the page all the same.
      assert.equal((await h.shell()).tray_lang, 'en');
      await until(async () => (await activityTexts(page)).includes(want.left), `${kind}: told what is done and will be`);

      // The player's own change.
      await page.click('.nav [data-settings]');
      await page.click('#set-quiet');
      await until(() => lying(file) === 'file', `${kind}: the new settings written`);
      assert.equal(lying(file + '.bad'), kind, 'the unreadable file kept beside as it was');
      if (kind === 'link') assert.equal(readlinkSync(file + '.bad'), '/dev/zero');
      const written = JSON.parse(readFileSync(file, 'utf8'));
      assert.deepEqual([written.lang, written.scale, written.optscale, written.quiet], ['en', 1.25, 1.25, true]);
      await until(async () => (await activityTexts(page)).includes(want.kept), `${kind}: told where it was kept`);
      assert.deepEqual((await activityTexts(page)).filter((t) => t === want.left || t === want.kept), [want.kept, want.left]);
      const note = () => page.$eval('[data-diag="files"] .diag-note', (e) => e.textContent);
      await until(async () => (await note()) === 'settings.json → settings.json.bad', `${kind}: the diagnostics name the copy`);
      assert.equal(h.pageErrors.length, 0, h.pageErrors.join('\n'));
    } finally {
      await h.close();
    }
  }
});

test('start: settings that already agree send nothing; the program decides quiet mode', async () => {
  const h = await openHarness();
  try {
    await h.answer('settings_get', {
      value: { close_to_tray: true, quiet: true, lang: 'ru', scale: 1, optscale: 1, live: true, autostart: false },
    });
    const page = await h.openMain({ storage: { 'qh:quiet': 'false', 'qh:theme': 'gone-theme' } });
    // The start's last calls (the overlay switch, told as the page gets
    // ready) may still be on their way to the host's log.
    await h.callsLogged(page);
    assert.deepEqual(await h.calls('settings_set'), []);
    assert.equal(await page.$eval('#quiet-btn', (e) => e.getAttribute('aria-pressed')), 'true');
    assert.equal(await stored(page, 'quiet'), 'true');
    // A theme an older version stored is replaced by the default one.
    assert.equal(await page.evaluate(() => document.body.dataset.theme), 'raid');
    assert.equal(await stored(page, 'theme'), 'raid');
    const order = (await h.calls()).map((c) => c.cmd);
    for (const cmd of ['app_info', 'box_summary', 'site_status', 'programs_list', 'game_state', 'overlay_enable'])
      assert.ok(order.includes(cmd), `${cmd} not called at start`);
    assert.ok(order.indexOf('game_state') > order.indexOf('app_info'));
    assert.deepEqual((await h.calls('overlay_enable'))[0].args, { on: true });
  } finally {
    await h.close();
  }
});

test('start: a start entry only after a minute of silence; the list keeps 40 entries', async () => {
  const cases = [
    { name: 'recent activity', activity: oldActivity(3, 30_000), startEntry: false, length: 3 },
    { name: 'quiet for 90 s', activity: oldActivity(3, 90_000), startEntry: true, length: 4 },
    { name: 'empty list', activity: [], startEntry: true, length: 1 },
    { name: 'full list', activity: oldActivity(40, 120_000), startEntry: true, length: 40 },
  ];
  const h = await openHarness();
  try {
    let page;
    for (const c of cases) {
      page = await h.openMain({ storage: { 'qh:activity': c.activity, 'qh:overlay': 'false' }, page, fresh: true });
      const texts = await activityTexts(page);
      assert.equal(texts.length, c.length, c.name);
      assert.equal(texts[0] === 'Помощник запущен', c.startEntry, c.name);
      if (c.name === 'full list') {
        assert.equal(texts.at(-1), 'old 38', 'the oldest entry is dropped');
        assert.equal(JSON.parse(await stored(page, 'activity')).length, 40);
      }
    }
    // The stored overlay switch is what the program is told at start (the
    // last page's call may still be on its way).
    await until(async () => (await h.calls('overlay_enable')).length >= cases.length, 20000, 'each start told the overlay switch');
    assert.deepEqual((await h.calls('overlay_enable')).map((c) => c.args.on), [false, false, false, false]);
    // Each entry goes to the program's log as "kind: text".
    assert.ok((await h.calls('shell_log')).some((c) => c.args.line === 'start: Помощник запущен'));
  } finally {
    await h.close();
  }
});

test('start: a part that fails as it starts still lets the page show itself', async () => {
  const h = await openHarness();
  try {
    h.allowErrors(/a part that cannot start/);
    const page = await h.context.newPage();
    // The frame's list of parts, with one more in front that throws as it is mounted.
    await page.route('**/frame/parts.js', async (route) => {
      const answer = await route.fetch();
      const body = (await answer.text()) + "\nFRAME_PARTS.unshift({ mount() { throw new Error('a part that cannot start'); } });\n";
      await route.fulfill({ response: answer, body });
    });
    await page.goto(h.url + 'index.html');
    await until(() => h.pageErrors.some((e) => /a part that cannot start/.test(e)), 'the failed start');
    // Not the bare frame for good: what there is is shown.
    assert.deepEqual(
      await page.evaluate(() => [document.documentElement.hasAttribute('data-texts-pending'), getComputedStyle(document.body).visibility]),
      [false, 'visible'],
    );
  } finally {
    await h.close();
  }
});

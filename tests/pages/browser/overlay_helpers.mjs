// Readers and sample answers for the overlay page's browser tests.

import { until, idHash } from '../harness.mjs';

export const akOf = (n) => idHash(n).slice(0, 16);

// Opens overlay.html in the overlay's window with the given storage.
export function openOverlay(h, opts = {}) {
  return h.openPage({ path: 'overlay.html', label: 'overlay', ...opts });
}

export async function lastRects(h, count = 1) {
  const calls = await until(async () => {
    const c = await h.calls('overlay_hit_rects');
    return c.length >= count ? c : null;
  }, 'overlay_hit_rects');
  return calls[calls.length - 1].args.rects;
}

// The boxes the program must get for these elements, worked out here from
// their CSS boxes: physical pixels with a margin of 6, radius 6 x dpr x u.
// The dock is shaped to its parts: the seal as a circle, each cue shown and
// the open panel with their own corners, in the page's order.
export async function expectedRects(page, ids) {
  return page.evaluate((list) => {
    const dpr = window.devicePixelRatio;
    const u = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--u'));
    const grow = (b, r) => ({ x: b.left * dpr - 6, y: b.top * dpr - 6, w: b.width * dpr + 12, h: b.height * dpr + 12, r });
    return list.flatMap((id) => {
      const el = document.getElementById(id);
      if (id !== 'dock') return [grow(el.getBoundingClientRect(), 6 * dpr * u)];
      const parts = [];
      for (const p of el.querySelectorAll('#seal, #seal-badge, .cue, #panel')) {
        const b = p.getBoundingClientRect();
        if (p.closest('[hidden]') || b.width < 1) continue;
        // Its own corner radius grown by the margin, at most a circle.
        const round = p.id === 'seal' ? b.width / 2 : parseFloat(getComputedStyle(p).borderTopLeftRadius);
        parts.push(grow(b, Math.min(round * dpr + 6, (Math.min(b.width, b.height) * dpr + 12) / 2)));
      }
      return parts;
    });
  }, ids);
}

export function near(a, b, what) {
  if (a.length !== b.length) throw new Error(`${what}: ${a.length} boxes, want ${b.length}: ${JSON.stringify(a)}`);
  for (let i = 0; i < a.length; i++) {
    for (const k of ['x', 'y', 'w', 'h', 'r']) {
      if (Math.abs(a[i][k] - b[i][k]) > 0.01) throw new Error(`${what}: box ${i} ${k} ${a[i][k]} != ${b[i][k]}`);
    }
  }
}

export function counters(over = {}) {
  return {
    read_at: 1,
    account: { id_hash: idHash(1), level: 60, name: 'Первый' },
    resources: { energy: 100, silver: 2000000, gems: 300, cb_keys: 0 },
    mail: { with_prize: 0 },
    quests: { periodic: { daily: { claimable: 0 }, weekly: { claimable: 0 }, monthly: { claimable: 0 } } },
    playtime: { ready: 0, chests: 6, taken: 6 },
    shards: { ancient: 20, void: 3 },
    summoned: { ancient: { 3: 100, 4: 10, 5: 1 }, void: { 3: 5 } },
    ...over,
  };
}

export function hero(id, over = {}) {
  return { side: 'player', id, type: 5000 + id * 10, slot: id, name: `Hero ${id}`, dealt: 1000 * id, taken: 100, hits: 3, max_hit: 500, ...over };
}

export function report(over = {}) {
  return {
    kind: 'clan_boss',
    stage: 4,
    round: 1,
    turn: 5,
    player_turns: 5,
    total_dealt: 6000,
    finished: false,
    elapsed_s: 30,
    battle_key: 'cb:4:1',
    heroes: [hero(1), hero(2), hero(3), { side: 'enemy', id: 9, type: 9000, name: 'Boss', dealt: 7777 }],
    ...over,
  };
}

export const visible = (page, sel) => page.$eval(sel, (e) => !e.hidden && getComputedStyle(e).display !== 'none');

// Waits until the boxes of the elements were sent (a window newly shown is
// placed at the next frame and reported again): the last call the page made
// carries them (the host logs a page's calls in the order it made them).
export async function untilNear(h, page, ids, what) {
  let err = null;
  await until(
    async () => {
      const want = await expectedRects(page, ids);
      const calls = await h.calls('overlay_hit_rects');
      try {
        near(calls.at(-1).args.rects, want, what);
        return true;
      } catch (e) {
        err = e;
        return false;
      }
    },
    20000,
    what,
  ).catch(() => {
    throw err;
  });
}

// Opens the panel's blocks `folds` until `shown` is visible. The panel folds
// a block on its own while its content is too high, which a late answer can
// make it after a first look: each block is opened whenever it is seen folded
// (the player's choice is kept, so it then stays open).
export function openFolds(page, folds, shown) {
  return until(async () => {
    for (const fold of folds) {
      if (await page.locator(`[data-fold="${fold}"]`).evaluate((b) => b.classList.contains('folded'))) await page.click(`[data-fold="${fold}"] .blk-h`);
    }
    return page.isVisible(shown);
  }, `${folds.join(', ')} open with ${shown}`);
}

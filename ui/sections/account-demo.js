// Invented account statistics for the page's demonstration outside the
// program ("#demo=account", "-empty", "-quiet", "-p"): the shape of an
// account_stats answer with made-up figures for two made-up accounts.

const DAY = 86400000;
const key = (ms) => new Date(ms).toISOString().slice(0, 10);

function row(date, i, quiet) {
  const wave = (k) => Math.round((Math.sin(i / k) + 1.3) * 10);
  const on = quiet ? 0 : 40 + wave(3) * 6;
  const b = quiet ? 0 : wave(2) + 4;
  return {
    date,
    online_min: on,
    game_min: on ? on + 5 : 0,
    energy_spent: on * 9,
    energy_gained: on * 7,
    silver_spent: on * 41000,
    silver_gained: on * 52000,
    gems_spent: i % 5 === 0 && on ? 300 : 0,
    gems_gained: on ? 40 : 0,
    battles: b,
    wins: Math.round(b * 0.8),
    losses: b - Math.round(b * 0.8),
    retreats: 0,
    battles_src: b ? 'game' : 'none',
    by_mode: b ? { dungeon: { battles: b - 2, wins: b - 3, losses: 1 }, arena: { battles: 2, wins: 1, losses: 1 } } : {},
    summons: i % 4 === 0 && on ? 3 : 0,
    heroes_gained: i % 4 === 0 && on ? 3 : 0,
    daily_quests: on ? 6 : 0,
    skill_ups: 0,
    xp: on * 120,
  };
}

function sum(rows) {
  const out = {};
  const modes = {};
  const src = new Set();
  for (const r of rows) {
    for (const [k, v] of Object.entries(r)) if (typeof v === 'number') out[k] = (out[k] || 0) + v;
    if (r.battles_src !== 'none') src.add(r.battles_src);
    for (const [m, x] of Object.entries(r.by_mode)) {
      const t = (modes[m] = modes[m] || { battles: 0, wins: 0, losses: 0 });
      t.battles += x.battles;
      t.wins += x.wins;
      t.losses += x.losses;
    }
  }
  out.days = rows.length;
  out.active_days = rows.filter((r) => r.online_min >= 1 || r.game_min >= 1).length;
  out.battles_src = [...src].sort();
  out.by_mode = modes;
  return out;
}

const GAME = {
  battles: { total: 48211, by_area: { dungeon: { win: 30120, loss: 1400 }, arena: { win: 5200, loss: 2100, draw: 12 }, clan_boss: { win: 2400, loss: 0 } } },
  resources: { spent: { energy: 2140000, silver: 9810000000 }, gained: { energy: 2200000, silver: 9900000000 }, gems_spent: 182000, gems_added: 190500 },
  quests: { daily_done: 5400 },
  heroes: { skill_ups: 1850, rank_ups: { 6: 31 } },
  account: { xp: 81234567, power: 4120000, level_ms: 5400000 },
  online: { days: 912, registered_at: 1640995200, sessions: 4021 },
  clan: { cb_max: 61200000, hydra_max: 0, chimera_max: 12000000 },
  arena: { live_win: 120, live_loss: 95, week_win: 40, week_loss: 11 },
  level: 74,
  heroes_count: 612,
  summons: 3110,
};

export function demoStats(mode, ak, now) {
  const accounts = ['0123456789abcdef', 'fedcba9876543210'];
  if (mode === 'account-empty') return { ok: true, ak: null, empty: true, accounts: [] };
  const chosen = accounts.includes(ak) ? ak : accounts[0];
  const today = key(now);
  const n = chosen === accounts[0] ? 120 : 20;
  const rows = [];
  for (let i = n - 1; i >= 0; i--) rows.push(row(key(now - i * DAY), i, mode === 'account-quiet' && i < 9));
  const since = (d) => rows.filter((r) => r.date >= key(now - d * DAY));
  return {
    t0: now - n * DAY,
    kept_days: 400,
    recorded_days: rows.length,
    game: GAME,
    days: rows,
    periods: { day: sum(since(0)), week: sum(since(6)), month: sum(since(29)), all: sum(rows) },
    day_key: today,
    ok: true,
    ak: chosen,
    recording: chosen === accounts[0],
    empty: false,
    accounts,
  };
}

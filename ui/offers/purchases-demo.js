// Invented answers for the purchases page opened outside the program with
// "#demo=purchases" (or "#demo=account"): nine purchases over 70 days at the
// calculator's rate. Never used inside the program.

const RATE = 82.1386;
const DAY = 86400;

function purchase(t, usd, over) {
  return { known: false, partial: false, t, usd, rub: Math.round(usd * RATE), kind: 'static_offer', type: null, refunded: false, platform: 'windows', device: 'pc', matched: false, title: null, verdict: 'unknown', ...over };
}

export function demoHistory(nowS, settings) {
  const at = (days) => nowS - days * DAY;
  const lines = (l) => ({ known: true, lines: l });
  const list = [
    purchase(at(2), 9.99, { ...lines([{ k: 'i:1002', n: 5, usd: 5.125 }, { k: 'i:1004', n: 2, usd: 4.5 }, { k: 'r:4', n: 500, usd: 6.6875 }]), value_usd: 16.31, value_rub: 1340, ratio: 1.63, verdict: 'good', x_base: 1.2, band: 'reasonable', title: 'Набор осколков' }),
    purchase(at(9), 4.99, { kind: 'subscription', title: null, platform: 'android', device: 'mobile' }),
    purchase(at(15), 69.99, { ...lines([{ k: 'i:5003', n: 14, usd: 59.5 }, { k: 'r:1', n: 4900, usd: 20.41 }, { k: 'r:2', n: 700000, usd: 0.7 }]), value_usd: 80.61, value_rub: 6621, ratio: 1.15, verdict: 'good', x_base: 0.9, band: 'mediocre', title: 'Элитный набор развития' }),
    purchase(at(22), 19.99, { ...lines([{ k: 'i:1003', n: 1, usd: 11 }, { k: 'heroes', n: 1, usd: null }]), partial: true, value_usd: 11, value_rub: 904, ratio: 0.55, verdict: 'skip', title: 'Сакральный набор', type: 'trigger' }),
    purchase(at(31), 1.99, { ...lines([{ k: 'i:1002', n: 2, usd: 2.05 }, { k: 'r:4', n: 100, usd: 1.3375 }]), value_usd: 3.39, value_rub: 278, ratio: 1.7, verdict: 'good', title: 'Набор новичка' }),
    purchase(at(38), 4.99, { kind: 'battle_pass', platform: 'steam' }),
    purchase(at(45), 9.99, { ...lines([{ k: 'i:6504', n: 1, usd: 5.5 }, { k: 'i:3001', n: 1, usd: 1.87 }]), value_usd: 7.37, value_rub: 605, ratio: 0.74, verdict: 'skip', title: 'Прокачка', refunded: true }),
    purchase(at(58), 99.99, { ...lines([{ k: 'i:1003', n: 6, usd: 66 }, { k: 'i:1004', n: 10, usd: 22.5 }, { k: 'r:4', n: 1000, usd: 13.375 }]), value_usd: 101.88, value_rub: 8368, ratio: 1.02, verdict: 'good', title: 'Большой сакральный набор' }),
    purchase(at(70), 4.99, { ...lines([{ k: 'i:1', n: 3, usd: 1.62 }, { k: 'r:1', n: 500, usd: 2.08 }]), value_usd: 3.7, value_rub: 304, ratio: 0.74, verdict: 'skip', title: 'Энергия', platform: 'ios', device: 'mobile' }),
  ];
  const live = list.filter((p) => !p.refunded);
  const total = live.reduce((a, p) => a + p.usd, 0);
  const months = new Map();
  for (const p of live) {
    const d = new Date(p.t * 1000);
    const m = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`;
    const o = months.get(m) || { usd: 0, n: 0 };
    o.usd = Math.round((o.usd + p.usd) * 100) / 100;
    o.n += 1;
    o[p.verdict] = (o[p.verdict] || 0) + 1;
    if (typeof p.value_usd === 'number') {
      o.value_usd = Math.round(((o.value_usd || 0) + p.value_usd) * 100) / 100;
      o.valued_usd = Math.round(((o.valued_usd || 0) + p.usd) * 100) / 100;
    }
    months.set(m, o);
  }
  const rated = live.filter((p) => typeof p.ratio === 'number').sort((a, b) => b.ratio - a.ratio);
  const plats = new Map();
  for (const p of live) {
    const r = plats.get(p.platform) || { platform: p.platform, device: p.device, n: 0, usd: 0 };
    r.n += 1;
    r.usd = Math.round((r.usd + p.usd) * 100) / 100;
    plats.set(p.platform, r);
  }
  return {
    totals: { usd: Math.round(total * 100) / 100, rub: Math.round(total * RATE), n: live.length, refunded: list.length - live.length },
    platforms: [...plats.values()].sort((a, b) => b.usd - a.usd).map((r) => ({ ...r, rub: Math.round(r.usd * RATE) })),
    months: [...months.entries()].sort((a, b) => (a[0] < b[0] ? 1 : -1)).map(([m, o]) => ({ ...o, m, rub: Math.round(o.usd * RATE) })),
    purchases: list,
    best: rated.slice(0, 3),
    worst: rated.slice(-3).reverse(),
    offers: { offered: 7, bought: 2, skipped: 4, open: 1 },
    sources: {
      days: 30,
      rows: [
        { k: 'i:1002', bought: 7, change: 4 },
        { k: 'i:1004', bought: 2, change: -1 },
        { k: 'i:5003', bought: 14, change: 3 },
        { k: 'r:1', bought: 4900, change: -1250 },
        { k: 'r:2', bought: 700000, change: 1500000 },
        { k: 'r:4', bought: 600, change: 0 },
      ],
      purchases_known: 3,
      purchases_unknown: 1,
      snapshots: 24,
    },
    days: 64,
    base: { gems_per_usd: 40, from_catalog: false, gem_usd: 0.0134 },
    mode: 'mid',
    usd_rub: RATE,
    ok: true,
    ak: '0123456789abcdef',
    empty: false,
    settings: settings || { consent: false, consent_t: null, currency: 'both', scale: 'both', mode: 'mid', auto_open: true, ingame: false, cards: true },
  };
}

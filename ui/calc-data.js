// The pack calculator's compiled-in table: item groups, items with their two
// dollar prices per piece (ideal "a" and ok "b"), modes, verdicts, price
// presets and example packs. Every item with a price-table id carries the
// price in effect of the program's own price table (src/offers/data/
// prices.json with its corrections); a test reads both and finds them equal.
// The object below is plain JSON so that the test can read it as it stands.

export const QHCalcData = {
  "format": "quorvane-zeveru-calc/v1",
  "source": "community value estimates per piece (ideal and ok), market gem prices for tickets",
  "usd_rub": 82.1386,
  "groups": [
    {"k": "res", "ru": "Рубины и энергия", "en": "Gems & energy"},
    {"k": "shards", "ru": "Осколки", "en": "Shards"},
    {"k": "tomes", "ru": "Тома навыков", "en": "Skill tomes"},
    {"k": "lvl", "ru": "Прокачка", "en": "Leveling"},
    {"k": "pots", "ru": "Зелья вознесения", "en": "Ascension potions"},
    {"k": "souls", "ru": "Камни душ", "en": "Soulstones"},
    {"k": "arena", "ru": "Арена", "en": "Arena"},
    {"k": "relic", "ru": "Реликвии", "en": "Relics"},
    {"k": "tix", "ru": "Билеты", "en": "Tickets"}
  ],
  "items": [
    {"g": "res", "k": "gem", "id": "r:4", "ru": "Рубины", "en": "Gems", "i": "resource-4.png", "a": 0.01075, "b": 0.016, "s": 100, "u": 100},
    {"g": "res", "k": "slv", "id": "r:2", "ru": "Серебро", "en": "Silver", "i": "resource-2.png", "a": 0.000001, "b": 0.000001, "s": 100000, "u": 1000000},
    {"g": "res", "k": "en", "id": "r:1", "ru": "Энергия", "en": "Energy", "i": "resource-1.png", "a": 0.00333, "b": 0.005, "s": 100, "u": 100},
    {"g": "res", "k": "ref", "id": "i:1", "ru": "Восполнение энергии", "en": "Energy refill", "i": "resource-1.png", "a": 0.43, "b": 0.65, "s": 1, "u": 1},
    {"g": "shards", "k": "mys", "id": "i:1001", "ru": "Загадочный осколок", "en": "Mystery Shard", "i": "item-1001.png", "a": 0.05375, "b": 0.08, "s": 10, "u": 1},
    {"g": "shards", "k": "anc", "id": "i:1002", "ru": "Древний осколок", "en": "Ancient Shard", "i": "item-1002.png", "a": 0.9, "b": 1.15, "s": 1, "u": 1},
    {"g": "shards", "k": "void", "id": "i:1004", "ru": "Тёмный осколок", "en": "Void Shard", "i": "item-1004.png", "a": 2.0, "b": 2.5, "s": 1, "u": 1},
    {"g": "shards", "k": "sac", "id": "i:1003", "ru": "Сакральный осколок", "en": "Sacred Shard", "i": "item-1003.png", "a": 7.0, "b": 15.0, "s": 1, "u": 1},
    {"g": "shards", "k": "pri", "id": "i:1005", "ru": "Первозданный осколок", "en": "Primal Shard", "i": "item-1005.png", "a": 4.0, "b": 5.0, "s": 1, "u": 1},
    {"g": "tomes", "k": "rt", "id": "i:5001", "ru": "Редкий том", "en": "Rare Tome", "i": "item-5001.png", "a": 1.075, "b": 1.6, "s": 1, "u": 1},
    {"g": "tomes", "k": "et", "id": "i:5002", "ru": "Эпический том", "en": "Epic Tome", "i": "item-5002.png", "a": 2.0, "b": 3.0, "s": 1, "u": 1},
    {"g": "tomes", "k": "lt", "id": "i:5003", "ru": "Легендарный том", "en": "Legendary Tome", "i": "item-5003.png", "a": 3.5, "b": 5.0, "s": 1, "u": 1},
    {"g": "tomes", "k": "mt", "id": "i:5004", "ru": "Мифический том", "en": "Mythical Tome", "i": "item-5004.png", "a": 5.0, "b": 8.0, "s": 1, "u": 1},
    {"g": "lvl", "k": "c4", "id": "i:6503", "ru": "Курица 4★", "en": "4★ Chicken", "i": "chicken.png", "a": 1.0, "b": 1.25, "s": 1, "u": 1},
    {"g": "lvl", "k": "c5", "id": "i:6504", "ru": "Курица 5★", "en": "5★ Chicken", "i": "chicken.png", "a": 5.0, "b": 6.0, "s": 1, "u": 1},
    {"g": "lvl", "k": "fst", "id": "i:6505", "ru": "Пир (курица 6★)", "en": "Feast (6★ Chicken)", "i": "item-6505.png", "a": 25.0, "b": 30.0, "s": 1, "u": 1},
    {"g": "lvl", "k": "brl", "id": "i:5506", "ru": "Бочонок опыта", "en": "XP Barrel", "i": "item-5506.png", "a": 1.0, "b": 1.0, "s": 1, "u": 1},
    {"g": "lvl", "k": "brw", "id": "i:5505", "ru": "Пиво опыта", "en": "XP Brew", "i": "item-5505.png", "a": 0.0093, "b": 0.0093, "s": 10, "u": 10},
    {"g": "lvl", "k": "xb1", "id": "i:3001", "ru": "Бустер опыта +100% (1 д.)", "en": "XP Boost +100% (1 day)", "i": "item-3001.png", "a": 1.505, "b": 2.24, "s": 1, "u": 1},
    {"g": "lvl", "k": "xb3", "id": "i:3002", "ru": "Бустер опыта +100% (3 д.)", "en": "XP Boost +100% (3 days)", "i": "item-3002.png", "a": 3.01, "b": 4.48, "s": 1, "u": 1},
    {"g": "pots", "k": "p1", "id": "r:141", "ru": "Малое зелье (любая стихия)", "en": "Lesser Potion (any affinity)", "i": "res-141.png", "a": 0.035, "b": 0.035, "s": 10, "u": 1},
    {"g": "pots", "k": "p2", "id": "r:142", "ru": "Среднее зелье (любая стихия)", "en": "Greater Potion (any affinity)", "i": "res-142.png", "a": 0.1, "b": 0.1, "s": 10, "u": 1},
    {"g": "pots", "k": "p3", "id": "r:143", "ru": "Большое зелье (любая стихия)", "en": "Superior Potion (any affinity)", "i": "res-143.png", "a": 0.25, "b": 0.25, "s": 1, "u": 1},
    {"g": "souls", "k": "ms", "id": "i:12001", "ru": "Тленный камень душ", "en": "Mortal Soulstone", "i": "item-12001.png", "a": 0.5, "b": 0.8, "s": 1, "u": 1},
    {"g": "souls", "k": "is", "id": "i:12002", "ru": "Нетленный камень душ", "en": "Immortal Soulstone", "i": "item-12002.png", "a": 4.0, "b": 5.0, "s": 1, "u": 1},
    {"g": "souls", "k": "es", "id": "i:12003", "ru": "Вечный камень душ", "en": "Eternal Soulstone", "i": "item-12003.png", "a": 20.0, "b": 25.0, "s": 1, "u": 1},
    {"g": "arena", "k": "ar", "id": "i:2", "ru": "Восполнение Классической арены", "en": "Classic Arena refill", "i": "item-2.png", "a": 0.43, "b": 0.65, "s": 1, "u": 1},
    {"g": "arena", "k": "tr", "id": "i:3", "ru": "Восполнение Групповой арены", "en": "Tag Team Arena refill", "i": "item-3.png", "a": 0.43, "b": 0.65, "s": 1, "u": 1},
    {"g": "arena", "k": "lr", "id": "i:5", "ru": "Восполнение Live-арены", "en": "Live Arena refill", "i": "item-5.png", "a": 0.43, "b": 0.65, "s": 1, "u": 1},
    {"g": "relic", "k": "b2", "id": null, "ru": "Базальт 2-го ранга", "en": "Basalt (rank 2)", "i": "rw-19002.png", "a": 0.41, "b": 0.41, "s": 1, "u": 1},
    {"g": "relic", "k": "b3", "id": null, "ru": "Базальт 3-го ранга", "en": "Basalt (rank 3)", "i": "rw-19002.png", "a": 1.25, "b": 1.25, "s": 1, "u": 1},
    {"g": "relic", "k": "b4", "id": null, "ru": "Базальт 4-го ранга", "en": "Basalt (rank 4)", "i": "rw-19002.png", "a": 5.0, "b": 5.0, "s": 1, "u": 1},
    {"g": "tix", "k": "mb10", "id": "i:10000", "ru": "Билеты мультибоя ×10", "en": "Multi-Battle tickets ×10", "i": "item-10000.png", "a": 0.0645, "b": 0.096, "s": 1, "u": 1},
    {"g": "tix", "k": "mb20", "id": "i:10001", "ru": "Билеты мультибоя ×20", "en": "Multi-Battle tickets ×20", "i": "item-10001.png", "a": 0.11825, "b": 0.176, "s": 1, "u": 1},
    {"g": "tix", "k": "mb50", "id": "i:10002", "ru": "Билеты мультибоя ×50", "en": "Multi-Battle tickets ×50", "i": "item-10002.png", "a": 0.24725, "b": 0.368, "s": 1, "u": 1}
  ],
  "modes": {
    "strict": {"ru": "Строго", "en": "Strict", "w": [0.8, 0.2]},
    "mid": {"ru": "Средне", "en": "Mid", "w": [0.5, 0.5]},
    "ok": {"ru": "Мягко", "en": "Lenient", "w": [0.0, 1.0]}
  },
  "verdicts": [
    {"min": 1.0, "k": "good", "ru": ["Выгодно", "Содержимое стоит не меньше цены."], "en": ["Good deal", "The contents are worth at least the price."]},
    {"min": 0.8, "k": "fair", "ru": ["Нормально", "Чуть ниже планки ценности."], "en": ["Fair", "Slightly below the value bar."]},
    {"min": 0.0, "k": "skip", "ru": ["Пропустить", "Заметно дороже своей ценности."], "en": ["Skip", "Clearly more expensive than it is worth."]}
  ],
  "presets": {
    "USD": [0.99, 1.99, 4.99, 9.99, 19.99, 49.99, 79.99, 99.99],
    "RUB": [99, 199, 499, 999, 1990, 4990, 7990, 9990]
  },
  "examples": [
    {"g": "shop", "k": "elite-dev", "ru": "Элитный набор развития", "en": "Elite Development Pack", "usd": 69.99, "q": {"lt": 14, "en": 4900, "slv": 700000}, "x": 0, "d": []},
    {"g": "shop", "k": "elite-shards", "ru": "Элитный набор осколков", "en": "Elite Shard Pack", "usd": 69.99, "q": {"anc": 10, "sac": 3, "void": 5}, "x": 0, "d": []},
    {"g": "start", "k": "start1", "ru": "Набор новичка", "en": "Beginner pack", "usd": 1.99, "q": {"anc": 2, "gem": 100, "slv": 300000}, "x": 0, "d": []},
    {"g": "start", "k": "start5", "ru": "Стартовый набор", "en": "Starter pack", "usd": 4.99, "q": {"anc": 3, "void": 1, "gem": 300}, "x": 0, "d": []},
    {"g": "sub", "k": "daily", "ru": "Рубины на 30 дней", "en": "30 days of gems", "usd": 4.99, "q": {"gem": 60}, "x": 30, "d": ["gem"]},
    {"g": "sub", "k": "pass", "ru": "Абонемент на 30 дней", "en": "30-day pass", "usd": 9.99, "q": {"gem": 100, "anc": 3}, "x": 30, "d": ["gem"]},
    {"g": "shards", "k": "shards", "ru": "Набор осколков", "en": "Shard pack", "usd": 9.99, "q": {"anc": 5, "void": 2, "gem": 500}, "x": 0, "d": []},
    {"g": "shards", "k": "sacred", "ru": "Сакральный набор", "en": "Sacred pack", "usd": 19.99, "q": {"sac": 1, "void": 3, "gem": 1000}, "x": 0, "d": []},
    {"g": "shards", "k": "shards80", "ru": "Большой набор осколков", "en": "Big shard pack", "usd": 79.99, "q": {"anc": 30, "void": 10, "sac": 3}, "x": 0, "d": []},
    {"g": "shards", "k": "sacred100", "ru": "Большой сакральный набор", "en": "Big sacred pack", "usd": 99.99, "q": {"sac": 6, "void": 10, "gem": 1000}, "x": 0, "d": []},
    {"g": "tomes", "k": "tomes", "ru": "Легендарные тома", "en": "Legendary tomes", "usd": 19.99, "q": {"lt": 2, "et": 2, "gem": 500}, "x": 0, "d": []},
    {"g": "tomes", "k": "tomes100", "ru": "Большие легендарные тома", "en": "Big legendary tomes", "usd": 99.99, "q": {"lt": 18, "en": 3000, "slv": 2000000}, "x": 0, "d": []},
    {"g": "tomes", "k": "lvl", "ru": "Прокачка", "en": "Leveling pack", "usd": 9.99, "q": {"c5": 1, "xb1": 1, "brw": 50, "slv": 2000000}, "x": 0, "d": []},
    {"g": "res", "k": "energy", "ru": "Энергия", "en": "Energy pack", "usd": 4.99, "q": {"ref": 3, "en": 500}, "x": 0, "d": []},
    {"g": "res", "k": "energy80", "ru": "Большой набор энергии", "en": "Big energy pack", "usd": 79.99, "q": {"en": 15000, "ref": 10, "slv": 3000000}, "x": 0, "d": []}
  ],
  "example_groups": [
    {"k": "shop", "ru": "В магазине {d}", "en": "In the shop on {d}"},
    {"k": "start", "ru": "Новичку", "en": "Beginner"},
    {"k": "sub", "ru": "Подписки", "en": "Subscriptions"},
    {"k": "shards", "ru": "Осколки", "en": "Shards"},
    {"k": "tomes", "ru": "Тома и прокачка", "en": "Tomes & leveling"},
    {"k": "res", "ru": "Энергия", "en": "Energy"}
  ],
  "seen": "24.11.2026"
};

if (typeof window !== 'undefined') window.QHCalcData = QHCalcData;

// The boss reward table, one document for the program and the pages: which
// bosses the drop tracker follows, their difficulties in the game's order,
// the rewards each boss's chests can hold and the display group of every
// reward with its names. The program compiles this file in and reads the
// object below as it stands (from its first opening brace to its last
// closing one), so the object must stay plain JSON and these comment lines
// must hold no braces.

export const QHBossLoot = {
 "v": 1,
 "doc": "Boss chest vocabulary: tracked bosses, their difficulty names in the game's order (base = the game's number of the first one), the reward keys each boss's chests can hold, and the display groups with Russian and English names. Reward key letters name the game's loot counter: i = items, h = hero fragments, p and r = resources; slv and gem are resources 2 and 4; gear is counted from the last artifact id. ic is an icon path on the site.",
 "source": {
  "client": "11.95.0",
  "sha256": "",
  "section": ""
 },
 "bosses": {
  "clan_boss": {
   "diffs": [
    "easy",
    "normal",
    "hard",
    "brutal",
    "nightmare",
    "ultra"
   ],
   "base": 0,
   "keys": [
    "i1002",
    "i1003",
    "i1004",
    "gear",
    "i5001",
    "i5002",
    "i5003",
    "i5505",
    "slv",
    "gem",
    "p101",
    "p102",
    "p103",
    "p111",
    "p112",
    "p113",
    "p121",
    "p122",
    "p123",
    "p131",
    "p132",
    "p133",
    "p141",
    "p142",
    "p143"
   ]
  },
  "hydra": {
   "diffs": [
    "normal",
    "hard",
    "brutal",
    "nightmare"
   ],
   "base": 0,
   "keys": [
    "h6740",
    "gear",
    "r800",
    "i12001"
   ]
  },
  "chimera": {
   "diffs": [
    "easy",
    "normal",
    "hard",
    "brutal",
    "nightmare",
    "ultra"
   ],
   "base": 1,
   "keys": [
    "h9200",
    "r800",
    "i19001",
    "i19002",
    "r4000",
    "r4100",
    "r4101",
    "r4102"
   ]
  }
 },
 "groups": [
  "shard",
  "parts",
  "gear",
  "tome",
  "brew",
  "silver",
  "gems",
  "potion",
  "coin",
  "relic",
  "soul"
 ],
 "group_names": {
  "shard": {
   "ru": "Осколки",
   "en": "Shards",
   "ic": ""
  },
  "parts": {
   "ru": "Частицы героев",
   "en": "Champion fragments",
   "ic": ""
  },
  "gear": {
   "ru": "Снаряжение",
   "en": "Gear",
   "ic": "/zive-da/img/loot/@gear.png"
  },
  "tome": {
   "ru": "Книги",
   "en": "Skill tomes",
   "ic": ""
  },
  "brew": {
   "ru": "Отвары опыта",
   "en": "XP brews",
   "ic": "/zive-da/img/loot/@brew.png"
  },
  "silver": {
   "ru": "Серебро",
   "en": "Silver",
   "ic": "/zive-da/img/loot/@silver.png"
  },
  "gems": {
   "ru": "Рубины",
   "en": "Gems",
   "ic": "/zive-da/img/loot/@gems.png"
  },
  "potion": {
   "ru": "Зелья",
   "en": "Potions",
   "ic": "/zive-da/img/loot/@potion.png"
  },
  "coin": {
   "ru": "Золото клана",
   "en": "Clan Gold",
   "ic": "/zive-da/img/loot/@coin.png"
  },
  "relic": {
   "ru": "Материалы реликвий",
   "en": "Relic materials",
   "ic": "/zive-da/img/loot/@relic.png"
  },
  "soul": {
   "ru": "Камни душ",
   "en": "Soulstones",
   "ic": "/zive-da/img/loot/@soul.png"
  }
 },
 "keys": {
  "i1002": {
   "g": "shard",
   "ru": "Древний осколок",
   "en": "Ancient Shard",
   "ic": "/zive-da/img/loot/i1002.png"
  },
  "i1003": {
   "g": "shard",
   "ru": "Сакральный осколок",
   "en": "Sacred Shard",
   "ic": "/zive-da/img/loot/i1003.png"
  },
  "i1004": {
   "g": "shard",
   "ru": "Темный осколок",
   "en": "Void Shard",
   "ic": "/zive-da/img/loot/i1004.png"
  },
  "h6740": {
   "g": "parts",
   "ru": "Митрала Гремучая",
   "en": "Mithrala Lifebane",
   "ic": "/zive-da/img/loot/h6740.png"
  },
  "h9200": {
   "g": "parts",
   "ru": "Эмбрис Аномальный",
   "en": "Embrys the Anomaly",
   "ic": "/zive-da/img/loot/h9200.png"
  },
  "gear": {
   "g": "gear",
   "ru": "Снаряжение",
   "en": "Gear",
   "ic": ""
  },
  "i5001": {
   "g": "tome",
   "ru": "Редкий Том",
   "en": "Rare Skill Tome",
   "ic": "/zive-da/img/loot/i5001.png"
  },
  "i5002": {
   "g": "tome",
   "ru": "Эпический Том",
   "en": "Epic Skill Tome",
   "ic": "/zive-da/img/loot/i5002.png"
  },
  "i5003": {
   "g": "tome",
   "ru": "Легендарный Том",
   "en": "Legendary Skill Tome",
   "ic": "/zive-da/img/loot/i5003.png"
  },
  "i5505": {
   "g": "brew",
   "ru": "Отвар опыта",
   "en": "XP Brew",
   "ic": ""
  },
  "slv": {
   "g": "silver",
   "ru": "Серебро",
   "en": "Silver",
   "ic": ""
  },
  "gem": {
   "g": "gems",
   "ru": "Рубины",
   "en": "Gems",
   "ic": ""
  },
  "p101": {
   "g": "potion",
   "ru": "Малое зелье магии",
   "en": "Lesser Magic Potion",
   "ic": ""
  },
  "p102": {
   "g": "potion",
   "ru": "Среднее зелье магии",
   "en": "Greater Magic Potion",
   "ic": ""
  },
  "p103": {
   "g": "potion",
   "ru": "Большое зелье магии",
   "en": "Superior Magic Potion",
   "ic": ""
  },
  "p111": {
   "g": "potion",
   "ru": "Малое зелье силы",
   "en": "Lesser Force Potion",
   "ic": ""
  },
  "p112": {
   "g": "potion",
   "ru": "Среднее зелье силы",
   "en": "Greater Force Potion",
   "ic": ""
  },
  "p113": {
   "g": "potion",
   "ru": "Большое зелье силы",
   "en": "Superior Force Potion",
   "ic": ""
  },
  "p121": {
   "g": "potion",
   "ru": "Малое зелье духа",
   "en": "Lesser Spirit Potion",
   "ic": ""
  },
  "p122": {
   "g": "potion",
   "ru": "Среднее зелье духа",
   "en": "Greater Spirit Potion",
   "ic": ""
  },
  "p123": {
   "g": "potion",
   "ru": "Большое зелье духа",
   "en": "Superior Spirit Potion",
   "ic": ""
  },
  "p131": {
   "g": "potion",
   "ru": "Малое зелье тьмы",
   "en": "Lesser Void Potion",
   "ic": ""
  },
  "p132": {
   "g": "potion",
   "ru": "Среднее зелье тьмы",
   "en": "Greater Void Potion",
   "ic": ""
  },
  "p133": {
   "g": "potion",
   "ru": "Большое зелье тьмы",
   "en": "Superior Void Potion",
   "ic": ""
  },
  "p141": {
   "g": "potion",
   "ru": "Малое зелье арканы",
   "en": "Lesser Arcane Potion",
   "ic": ""
  },
  "p142": {
   "g": "potion",
   "ru": "Среднее зелье арканы",
   "en": "Greater Arcane Potion",
   "ic": ""
  },
  "p143": {
   "g": "potion",
   "ru": "Большое зелье арканы",
   "en": "Superior Arcane Potion",
   "ic": ""
  },
  "r800": {
   "g": "coin",
   "ru": "Золото клана",
   "en": "Clan Gold",
   "ic": ""
  },
  "i19001": {
   "g": "relic",
   "ru": "Базальт 1-го ранга",
   "en": "Rank 1 Basalt",
   "ic": ""
  },
  "i19002": {
   "g": "relic",
   "ru": "Базальт 2-го ранга",
   "en": "Rank 2 Basalt",
   "ic": ""
  },
  "r4000": {
   "g": "relic",
   "ru": "Метеор",
   "en": "Starstone",
   "ic": ""
  },
  "r4100": {
   "g": "relic",
   "ru": "Всевидящее око (Редкий)",
   "en": "Ocular Masses (Rare)",
   "ic": ""
  },
  "r4101": {
   "g": "relic",
   "ru": "Всевидящее око (Эпический)",
   "en": "Ocular Masses (Epic)",
   "ic": ""
  },
  "r4102": {
   "g": "relic",
   "ru": "Всевидящее око (Легендарный)",
   "en": "Ocular Masses (Legendary)",
   "ic": ""
  },
  "i12001": {
   "g": "soul",
   "ru": "Камень тленной души",
   "en": "Mortal Soulstone",
   "ic": ""
  }
 }
};

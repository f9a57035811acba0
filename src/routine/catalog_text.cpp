#include "src/routine/catalog.h"

namespace qz::app::routine {

// The routine catalog as compiled into the program; the program reads no
// catalog file from disk.
std::string_view catalog_text() {
  static constexpr std::string_view TEXT = R"catalog({
  "_doc": "The routine's catalog: tasks (collect and battle), nav step lists from the game's main screen, and the battle kinds of the battle lines. Read strictly and checked against the built-in programs on every use.",
  "tasks": [
    {
      "id": "mail",
      "title": "Почта с наградами",
      "title_en": "Mail rewards",
      "about": "Почта → «Забрать все». Только если в почте есть награды.",
      "about_en": "Mail → “Claim all”. Only when the mail holds rewards.",
      "group": "collect",
      "program": "mail",
      "needs": "mail"
    },
    {
      "id": "quests",
      "title": "Задания: день, неделя, месяц",
      "title_en": "Quests: daily, weekly, monthly",
      "about": "«Задания» → «Забрать» на трёх вкладках. Только если есть готовые награды.",
      "about_en": "Quests → “Claim” on the three tabs. Only when rewards are ready.",
      "group": "collect",
      "program": "quests",
      "needs": "quests"
    },
    {
      "id": "playtime",
      "title": "Сундуки за время в игре",
      "title_en": "Playtime chests",
      "about": "Песочные часы → «Забрать все». Только вместе со сбором почты или заданий и только если сундук готов: отдельной поездки за сундуком нет.",
      "about_en": "Hourglass → “Claim all”. Only together with mail or quests collection and only when a chest is ready: never a trip of its own.",
      "group": "collect",
      "program": "playtime",
      "needs": "playtime",
      "companion": true
    },
    {
      "id": "quests-advanced",
      "title": "Продвинутые задания",
      "title_en": "Advanced quests",
      "about": "«Задания» → «Продвинутые» → «Забрать». Только если по памяти есть готовые.",
      "about_en": "Quests → “Advanced” → “Claim”. Only when memory shows ready ones.",
      "group": "collect",
      "program": "quests-advanced",
      "needs": "advanced",
      "live_check": true
    },
    {
      "id": "pass",
      "title": "Пропуск: уровни",
      "title_en": "Pass levels",
      "about": "Пропуск → «Забрать все». Только если по памяти есть готовые уровни.",
      "about_en": "Pass → “Claim all”. Only when memory shows ready levels.",
      "group": "collect",
      "program": "pass",
      "needs": "pass",
      "live_check": true
    },
    {
      "id": "missions",
      "title": "Миссии",
      "title_en": "Missions",
      "about": "«Миссии» → «Забрать». Память миссии пока не читает: без проверки, только по экрану.",
      "about_en": "Missions → “Claim”. Memory does not read missions yet: unchecked, on screen only.",
      "group": "collect",
      "program": "missions",
      "live_check": true
    },
    {
      "id": "challenges",
      "title": "Испытания",
      "title_en": "Challenges",
      "about": "Готовые награды испытаний.",
      "about_en": "Ready challenge rewards.",
      "group": "collect",
      "planned": true,
      "why": "Где открываются испытания в 11.95 и как выглядит их кнопка — не снято с экрана.",
      "why_en": "Where challenges open in 11.95 and how their button looks is not captured yet."
    },
    {
      "id": "arena-classic",
      "title": "Классическая арена",
      "title_en": "Classic Arena",
      "about": "Бой → Арена → Классическая арена, бои с верхним соперником своими жетонами. Без самоцветов.",
      "about_en": "Battle → Arena → Classic Arena, fights the top opponent with your own tokens. No gems.",
      "group": "battle",
      "nav": "arena-classic",
      "program": "arena-classic",
      "needs": "arena_tokens",
      "options": [
        {
          "key": "max_battles",
          "label": "Боёв за прогон",
          "label_en": "Battles per run",
          "kind": "int",
          "default": 10,
          "min": 1,
          "max": 50
        },
        {
          "key": "max_losses",
          "label": "Стоп после поражений",
          "label_en": "Stop after losses",
          "kind": "int",
          "default": 3,
          "min": 0,
          "max": 50,
          "hint": "0 — не останавливаться"
        }
      ]
    },
    {
      "id": "arena-tag",
      "title": "Групповая арена",
      "title_en": "Tag Team Arena",
      "about": "Бой → Арена → Групповая арена, три раунда своими жетонами. Без самоцветов.",
      "about_en": "Battle → Arena → Tag Team Arena, three rounds with your own tokens. No gems.",
      "group": "battle",
      "nav": "arena-tag",
      "program": "arena-tag",
      "needs": "tag_tokens",
      "options": [
        {
          "key": "max_battles",
          "label": "Боёв за прогон",
          "label_en": "Battles per run",
          "kind": "int",
          "default": 5,
          "min": 1,
          "max": 50
        },
        {
          "key": "max_losses",
          "label": "Стоп после поражений",
          "label_en": "Stop after losses",
          "kind": "int",
          "default": 2,
          "min": 0,
          "max": 50,
          "hint": "0 — не останавливаться"
        }
      ]
    },
    {
      "id": "login",
      "title": "Календарь входа",
      "title_en": "Login calendar",
      "about": "Ежедневная награда за вход.",
      "about_en": "Daily login reward.",
      "group": "collect",
      "planned": true,
      "why": "Окно календаря и его кнопка ещё не сняты с экрана; чтение DailyRewardData не подключено.",
      "why_en": "The calendar window and its button are not captured yet; DailyRewardData is not read yet."
    },
    {
      "id": "gem-mine",
      "title": "Шахта самоцветов",
      "title_en": "Gem Mine",
      "about": "Собрать накопленные самоцветы.",
      "about_en": "Collect the mined gems.",
      "group": "collect",
      "planned": true,
      "why": "Значок шахты без подписи: нужны координаты и проверка без нажатий владельцем.",
      "why_en": "The mine icon has no caption: needs coordinates and the owner's dry run."
    },
    {
      "id": "clan",
      "title": "Клан: отметка и сундуки",
      "title_en": "Clan: check-in and chests",
      "about": "Отметка в клане и сундуки заданий клана.",
      "about_en": "Clan check-in and clan quest chests.",
      "group": "collect",
      "planned": true,
      "why": "Кнопка отметки в 11.95 не подтверждена; AllianceData не подключено.",
      "why_en": "The check-in button is not confirmed in 11.95; AllianceData is not read yet."
    }
  ],
  "nav": {
    "home": [
      {
        "do": "home"
      }
    ],
    "arena-classic": [
      {
        "do": "home"
      },
      {
        "do": "tap_text",
        "any": [
          "Бой",
          "Battle"
        ],
        "allow": [
          "Бой",
          "Battle"
        ],
        "area": [
          0.8,
          0.86,
          1.0,
          1.0
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Арена",
          "Arena"
        ],
        "timeout": 8000
      },
      {
        "do": "tap_text",
        "any": [
          "Арена",
          "Arena"
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Классическая арена",
          "Classic Arena"
        ],
        "timeout": 8000
      },
      {
        "do": "tap_text",
        "any": [
          "Классическая арена",
          "Classic Arena"
        ],
        "timeout": 3000
      }
    ],
    "arena-tag": [
      {
        "do": "home"
      },
      {
        "do": "tap_text",
        "any": [
          "Бой",
          "Battle"
        ],
        "allow": [
          "Бой",
          "Battle"
        ],
        "area": [
          0.8,
          0.86,
          1.0,
          1.0
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Арена",
          "Arena"
        ],
        "timeout": 8000
      },
      {
        "do": "tap_text",
        "any": [
          "Арена",
          "Arena"
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Групповая арена",
          "Tag Team Arena",
          "Tag Arena"
        ],
        "timeout": 8000
      },
      {
        "do": "tap_text",
        "any": [
          "Групповая арена",
          "Tag Team Arena",
          "Tag Arena"
        ],
        "timeout": 3000
      }
    ],
    "clan-boss": [
      {
        "do": "home"
      },
      {
        "do": "tap_text",
        "any": [
          "Бой",
          "Battle"
        ],
        "allow": [
          "Бой",
          "Battle"
        ],
        "area": [
          0.8,
          0.86,
          1.0,
          1.0
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Клановые боссы",
          "Clan Bosses",
          "Владыка демонов",
          "Demon Lord"
        ],
        "timeout": 8000
      },
      {
        "do": "tap_text",
        "any": [
          "Клановые боссы",
          "Clan Bosses"
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Владыка демонов",
          "Demon Lord"
        ],
        "timeout": 8000
      },
      {
        "do": "tap_text",
        "any": [
          "Владыка демонов",
          "Demon Lord"
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "{difficulty}"
        ],
        "timeout": 8000
      }
    ],
    "dungeon": [
      {
        "do": "home"
      },
      {
        "do": "tap_text",
        "any": [
          "Бой",
          "Battle"
        ],
        "allow": [
          "Бой",
          "Battle"
        ],
        "area": [
          0.8,
          0.86,
          1.0,
          1.0
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Подземелья",
          "Dungeons"
        ],
        "timeout": 8000
      },
      {
        "do": "tap_text",
        "any": [
          "Подземелья",
          "Dungeons"
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Бастион",
          "Bastion",
          "{target}"
        ],
        "timeout": 8000
      },
      {
        "do": "seek",
        "any": [
          "{target}"
        ]
      },
      {
        "do": "wait_text",
        "any": [
          "Этап",
          "Stage",
          "Уровень",
          "Level",
          "Лучшее время"
        ],
        "timeout": 8000
      }
    ],
    "iron-twins": [
      {
        "do": "home"
      },
      {
        "do": "tap_text",
        "any": [
          "Бой",
          "Battle"
        ],
        "allow": [
          "Бой",
          "Battle"
        ],
        "area": [
          0.8,
          0.86,
          1.0,
          1.0
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Подземелья",
          "Dungeons"
        ],
        "timeout": 8000
      },
      {
        "do": "tap_text",
        "any": [
          "Подземелья",
          "Dungeons"
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Бастион",
          "Bastion",
          "Крепость Двуликого",
          "Iron Twins"
        ],
        "timeout": 8000
      },
      {
        "do": "seek",
        "any": [
          "Крепость Двуликого",
          "Iron Twins"
        ]
      },
      {
        "do": "wait_text",
        "any": [
          "Этап",
          "Stage",
          "Уровень",
          "Level",
          "Лучшее время"
        ],
        "timeout": 8000
      }
    ],
    "faction-wars": [
      {
        "do": "home"
      },
      {
        "do": "tap_text",
        "any": [
          "Бой",
          "Battle"
        ],
        "allow": [
          "Бой",
          "Battle"
        ],
        "area": [
          0.8,
          0.86,
          1.0,
          1.0
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Войны фракций",
          "Faction Wars"
        ],
        "timeout": 8000
      },
      {
        "do": "tap_text",
        "any": [
          "Войны фракций",
          "Faction Wars"
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "{target}"
        ],
        "timeout": 8000
      },
      {
        "do": "tap_text",
        "any": [
          "{target}"
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Этап",
          "Stage",
          "Уровень",
          "Level",
          "Лучшее время"
        ],
        "timeout": 8000
      }
    ],
    "doom-tower": [
      {
        "do": "home"
      },
      {
        "do": "tap_text",
        "any": [
          "Бой",
          "Battle"
        ],
        "allow": [
          "Бой",
          "Battle"
        ],
        "area": [
          0.8,
          0.86,
          1.0,
          1.0
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Роковая башня",
          "Doom Tower"
        ],
        "timeout": 8000
      },
      {
        "do": "tap_text",
        "any": [
          "Роковая башня",
          "Doom Tower"
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Этаж",
          "Floor"
        ],
        "timeout": 8000
      }
    ],
    "campaign": [
      {
        "do": "home"
      },
      {
        "do": "tap_text",
        "any": [
          "Бой",
          "Battle"
        ],
        "allow": [
          "Бой",
          "Battle"
        ],
        "area": [
          0.8,
          0.86,
          1.0,
          1.0
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Кампания",
          "Campaign"
        ],
        "timeout": 8000
      },
      {
        "do": "tap_text",
        "any": [
          "Кампания",
          "Campaign"
        ],
        "timeout": 3000
      },
      {
        "do": "wait_text",
        "any": [
          "Бастион",
          "Bastion",
          "{target}"
        ],
        "timeout": 8000
      },
      {
        "do": "seek",
        "any": [
          "{target}"
        ],
        "dy": -3.5
      },
      {
        "do": "wait_text",
        "any": [
          "Этап",
          "Stage",
          "Уровень",
          "Level",
          "Лучшее время"
        ],
        "timeout": 8000
      }
    ]
  },
  "kinds": [
    {
      "id": "clan-boss",
      "title": "Клан-босс",
      "title_en": "Clan Boss",
      "about": "Ключи КБ на выбранной сложности встроенным автобоем игры; команда — последняя сохранённая в игре.",
      "about_en": "Clan Boss keys on the chosen difficulty with the game's own auto battle; the team the game saved last.",
      "live_check": true,
      "resource": "cb_keys",
      "region": [
        401
      ],
      "pick": "difficulty",
      "difficulties": [
        {
          "id": "easy",
          "title": "Простой",
          "title_en": "Easy",
          "any": [
            "Простой",
            "Easy"
          ]
        },
        {
          "id": "normal",
          "title": "Обычный",
          "title_en": "Normal",
          "any": [
            "Обычный",
            "Normal"
          ]
        },
        {
          "id": "hard",
          "title": "Трудный",
          "title_en": "Hard",
          "any": [
            "Трудный",
            "Hard"
          ]
        },
        {
          "id": "brutal",
          "title": "Невозможный",
          "title_en": "Brutal",
          "any": [
            "Невозможный",
            "Brutal"
          ]
        },
        {
          "id": "nightmare",
          "title": "Адский",
          "title_en": "Nightmare",
          "any": [
            "Адский",
            "Nightmare"
          ]
        },
        {
          "id": "ultra",
          "title": "Ультраадский",
          "title_en": "Ultra-Nightmare",
          "any": [
            "Ультраадский",
            "Ultra-Nightmare",
            "Ultra Nightmare"
          ]
        }
      ],
      "nav": "clan-boss",
      "battle": {
        "list": [
          "Владыка демонов",
          "Demon Lord",
          "Клановый босс",
          "Clan Boss"
        ],
        "fight": [
          "Бой",
          "Battle",
          "В бой"
        ],
        "start": [
          "Начать бой",
          "В бой",
          "Начать",
          "Start Battle",
          "Start",
          "Fight"
        ],
        "battle": [
          "Авто",
          "Auto"
        ],
        "auto": [
          "Авто",
          "Auto"
        ],
        "win": [
          "Победа",
          "Victory"
        ],
        "loss": [
          "Поражение",
          "Defeat"
        ],
        "replay": [
          "Заново",
          "Повтор",
          "Повторить",
          "Replay"
        ],
        "done": [
          "Выбор уровня",
          "На карту",
          "Продолжить",
          "К этапам",
          "Map",
          "Continue",
          "Stages"
        ],
        "no_resource": [
          "Недостаточно энергии",
          "Нет энергии",
          "Пополнить энергию",
          "Недостаточно ключей",
          "Нет ключей",
          "Not enough Energy",
          "Not enough energy",
          "Refill Energy",
          "Not enough Keys",
          "Not enough keys",
          "Out of keys"
        ],
        "battle_ms": 900000
      },
      "max_defeats": 0
    },
    {
      "id": "arena-classic",
      "title": "Классическая арена",
      "title_en": "Classic Arena",
      "about": "Бои с верхним соперником своими жетонами (программа арены).",
      "about_en": "Fights the top opponent with your own tokens (the arena program).",
      "task": "arena-classic",
      "resource": "arena_tokens",
      "gems": true
    },
    {
      "id": "arena-tag",
      "title": "Групповая арена",
      "title_en": "Tag Team Arena",
      "about": "Три раунда своими жетонами (программа арены).",
      "about_en": "Three rounds with your own tokens (the arena program).",
      "task": "arena-tag",
      "resource": "tag_tokens",
      "gems": true
    },
    {
      "id": "dungeon",
      "title": "Подземелье",
      "title_en": "Dungeon",
      "about": "Этап подземелья энергией: «Повтор» игры, стоп после поражений, вниз/вверх по этапам.",
      "about_en": "A dungeon stage with energy: the game's Replay, stop after defeats, a stage down/up.",
      "live_check": true,
      "resource": "energy",
      "pick": "stage",
      "tab": true,
      "targets": [
        {
          "id": "dragon",
          "title": "Логово дракона",
          "title_en": "Dragon's Lair",
          "region": [
            206
          ],
          "any": [
            "Логово дракона",
            "Dragon's Lair"
          ],
          "stages": 25,
          "hard_stages": 10
        },
        {
          "id": "ice-golem",
          "title": "Плато Ледяного голема",
          "title_en": "Ice Golem's Peak",
          "region": [
            207
          ],
          "any": [
            "Плато Ледяного голема",
            "Ice Golem's Peak"
          ],
          "stages": 25,
          "hard_stages": 10
        },
        {
          "id": "fire-knight",
          "title": "Замок Лавового рыцаря",
          "title_en": "Fire Knight's Castle",
          "region": [
            208
          ],
          "any": [
            "Замок Лавового рыцаря",
            "Fire Knight's Castle"
          ],
          "stages": 25,
          "hard_stages": 10
        },
        {
          "id": "spider",
          "title": "Гнездо Паучихи",
          "title_en": "Spider's Den",
          "region": [
            209
          ],
          "any": [
            "Гнездо Паучихи",
            "Spider's Den"
          ],
          "stages": 25,
          "hard_stages": 10
        },
        {
          "id": "minotaur",
          "title": "Лабиринт Минотавра",
          "title_en": "Minotaur's Labyrinth",
          "region": [
            210
          ],
          "any": [
            "Лабиринт Минотавра",
            "Minotaur's Labyrinth"
          ],
          "stages": 15
        },
        {
          "id": "sand-devil",
          "title": "Склеп Дьявола пустыни",
          "title_en": "Sand Devil's Necropolis",
          "region": [
            216
          ],
          "any": [
            "Склеп Дьявола пустыни",
            "Sand Devil's Necropolis"
          ],
          "stages": 25
        },
        {
          "id": "shogun",
          "title": "Роща Призрачного сёгуна",
          "title_en": "Phantom Shogun's Grove",
          "region": [
            217
          ],
          "any": [
            "Роща Призрачного сёгуна",
            "Phantom Shogun's Grove"
          ],
          "stages": 25
        },
        {
          "id": "void-keep",
          "title": "Цитадель тьмы",
          "title_en": "Void Keep",
          "region": [
            201
          ],
          "any": [
            "Цитадель тьмы",
            "Void Keep"
          ],
          "stages": 20
        },
        {
          "id": "spirit-keep",
          "title": "Цитадель духа",
          "title_en": "Spirit Keep",
          "region": [
            202
          ],
          "any": [
            "Цитадель духа",
            "Spirit Keep"
          ],
          "stages": 20
        },
        {
          "id": "magic-keep",
          "title": "Цитадель магии",
          "title_en": "Magic Keep",
          "region": [
            203
          ],
          "any": [
            "Цитадель магии",
            "Magic Keep"
          ],
          "stages": 20
        },
        {
          "id": "force-keep",
          "title": "Цитадель силы",
          "title_en": "Force Keep",
          "region": [
            204
          ],
          "any": [
            "Цитадель силы",
            "Force Keep"
          ],
          "stages": 20
        },
        {
          "id": "arcane-keep",
          "title": "Цитадель арканы",
          "title_en": "Arcane Keep",
          "region": [
            205
          ],
          "any": [
            "Цитадель арканы",
            "Arcane Keep"
          ],
          "stages": 20
        }
      ],
      "difficulties": [
        {
          "id": "normal",
          "title": "Обычный",
          "title_en": "Normal",
          "any": [
            "Обычный",
            "Normal"
          ],
          "code": 9
        },
        {
          "id": "hard",
          "title": "Трудный",
          "title_en": "Hard",
          "any": [
            "Трудный",
            "Hard"
          ],
          "code": 2
        }
      ],
      "modes": [
        "replay",
        "next"
      ],
      "stage_any": [
        "Этап {n}",
        "Stage {n}",
        "Уровень {n}",
        "Level {n}"
      ],
      "down_up": true,
      "nav": "dungeon",
      "battle": {
        "list": [
          "Этап",
          "Stage",
          "Этаж",
          "Floor",
          "Уровень",
          "Level"
        ],
        "list_strong": [
          "Лучшее время",
          "Минимум ходов",
          "Best Time",
          "Minimum Turns"
        ],
        "fight": [
          "Бой",
          "Battle",
          "В бой",
          "Начать",
          "Start"
        ],
        "start": [
          "Начать бой",
          "В бой",
          "Начать",
          "Start Battle",
          "Start",
          "Fight"
        ],
        "battle": [
          "Авто",
          "Auto"
        ],
        "auto": [
          "Авто",
          "Auto"
        ],
        "win": [
          "Победа",
          "Victory"
        ],
        "loss": [
          "Поражение",
          "Defeat"
        ],
        "replay": [
          "Заново",
          "Повтор",
          "Повторить",
          "Replay"
        ],
        "done": [
          "Выбор уровня",
          "На карту",
          "Продолжить",
          "К этапам",
          "Map",
          "Continue",
          "Stages"
        ],
        "no_resource": [
          "Недостаточно энергии",
          "Нет энергии",
          "Пополнить энергию",
          "Недостаточно ключей",
          "Нет ключей",
          "Not enough Energy",
          "Not enough energy",
          "Refill Energy",
          "Not enough Keys",
          "Not enough keys",
          "Out of keys"
        ]
      },
      "max_defeats": 5
    },
    {
      "id": "iron-twins",
      "title": "Крепость Двуликого стража",
      "title_en": "Iron Twins Fortress",
      "about": "Ключи крепости (стихия — по дню игры).",
      "about_en": "Fortress keys (the affinity follows the game day).",
      "live_check": true,
      "resource": "iron_twins_keys",
      "region": [
        211,
        212,
        213,
        214
      ],
      "pick": "stage",
      "modes": [
        "replay",
        "next"
      ],
      "stages": 15,
      "stage_any": [
        "Этап {n}",
        "Stage {n}",
        "Уровень {n}",
        "Level {n}"
      ],
      "down_up": true,
      "nav": "iron-twins",
      "battle": {
        "list": [
          "Этап",
          "Stage",
          "Этаж",
          "Floor",
          "Уровень",
          "Level"
        ],
        "list_strong": [
          "Лучшее время",
          "Минимум ходов",
          "Best Time",
          "Minimum Turns"
        ],
        "fight": [
          "Бой",
          "Battle",
          "В бой",
          "Начать",
          "Start"
        ],
        "start": [
          "Начать бой",
          "В бой",
          "Начать",
          "Start Battle",
          "Start",
          "Fight"
        ],
        "battle": [
          "Авто",
          "Auto"
        ],
        "auto": [
          "Авто",
          "Auto"
        ],
        "win": [
          "Победа",
          "Victory"
        ],
        "loss": [
          "Поражение",
          "Defeat"
        ],
        "replay": [
          "Заново",
          "Повтор",
          "Повторить",
          "Replay"
        ],
        "done": [
          "Выбор уровня",
          "На карту",
          "Продолжить",
          "К этапам",
          "Map",
          "Continue",
          "Stages"
        ],
        "no_resource": [
          "Недостаточно энергии",
          "Нет энергии",
          "Пополнить энергию",
          "Недостаточно ключей",
          "Нет ключей",
          "Not enough Energy",
          "Not enough energy",
          "Refill Energy",
          "Not enough Keys",
          "Not enough keys",
          "Out of keys"
        ]
      },
      "max_defeats": 3
    },
    {
      "id": "faction-wars",
      "title": "Войны фракций",
      "title_en": "Faction Wars",
      "about": "Склеп фракции своими ключами склепа: стоп после поражений, вниз/вверх по этапам.",
      "about_en": "A faction crypt with its own crypt keys: stop after defeats, a stage down/up.",
      "live_check": true,
      "pick": "stage",
      "tab": true,
      "targets": [
        {
          "id": "banner-lords",
          "title": "Крипта Баннеретов",
          "title_en": "Banner Lords Crypt",
          "region": [
            501
          ],
          "any": [
            "Крипта Баннеретов",
            "Banner Lords Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_banner_lords"
        },
        {
          "id": "high-elves",
          "title": "Крипта Высших эльфов",
          "title_en": "High Elves Crypt",
          "region": [
            502
          ],
          "any": [
            "Крипта Высших эльфов",
            "High Elves Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_high_elves"
        },
        {
          "id": "sacred-order",
          "title": "Крипта Священного Ордена",
          "title_en": "Sacred Order Crypt",
          "region": [
            503
          ],
          "any": [
            "Крипта Священного Ордена",
            "Sacred Order Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_sacred_order"
        },
        {
          "id": "ogryn-tribes",
          "title": "Крипта Племен огринов",
          "title_en": "Ogryn Tribes Crypt",
          "region": [
            505
          ],
          "any": [
            "Крипта Племен огринов",
            "Ogryn Tribes Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_ogryn_tribes"
        },
        {
          "id": "lizardmen",
          "title": "Крипта Ящеролюдов",
          "title_en": "Lizardmen Crypt",
          "region": [
            506
          ],
          "any": [
            "Крипта Ящеролюдов",
            "Lizardmen Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_lizardmen"
        },
        {
          "id": "skinwalkers",
          "title": "Крипта Оборотней",
          "title_en": "Skinwalkers Crypt",
          "region": [
            507
          ],
          "any": [
            "Крипта Оборотней",
            "Skinwalkers Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_skinwalkers"
        },
        {
          "id": "orcs",
          "title": "Крипта Орков",
          "title_en": "Orcs Crypt",
          "region": [
            508
          ],
          "any": [
            "Крипта Орков",
            "Orcs Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_orcs"
        },
        {
          "id": "demonspawn",
          "title": "Крипта Демонов",
          "title_en": "Demonspawn Crypt",
          "region": [
            509
          ],
          "any": [
            "Крипта Демонов",
            "Demonspawn Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_demonspawn"
        },
        {
          "id": "undead-hordes",
          "title": "Крипта Орд нежити",
          "title_en": "Undead Hordes Crypt",
          "region": [
            510
          ],
          "any": [
            "Крипта Орд нежити",
            "Undead Hordes Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_undead_hordes"
        },
        {
          "id": "dark-elves",
          "title": "Крипта Темных эльфов",
          "title_en": "Dark Elves Crypt",
          "region": [
            511
          ],
          "any": [
            "Крипта Темных эльфов",
            "Dark Elves Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_dark_elves"
        },
        {
          "id": "knights-revenant",
          "title": "Крипта Отступников",
          "title_en": "Knights Revenant Crypt",
          "region": [
            512
          ],
          "any": [
            "Крипта Отступников",
            "Knights Revenant Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_knights_revenant"
        },
        {
          "id": "barbarians",
          "title": "Крипта Варваров",
          "title_en": "Barbarians Crypt",
          "region": [
            513
          ],
          "any": [
            "Крипта Варваров",
            "Barbarians Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_barbarians"
        },
        {
          "id": "sylvan-watchers",
          "title": "Крипта Духов леса",
          "title_en": "Sylvan Watchers Crypt",
          "region": [
            514
          ],
          "any": [
            "Крипта Духов леса",
            "Sylvan Watchers Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_sylvan_watchers"
        },
        {
          "id": "shadowkin",
          "title": "Крипта Воинов сумрака",
          "title_en": "Shadowkin Crypt",
          "region": [
            515
          ],
          "any": [
            "Крипта Воинов сумрака",
            "Shadowkin Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_shadowkin"
        },
        {
          "id": "dwarves",
          "title": "Крипта Дворфов",
          "title_en": "Dwarves Crypt",
          "region": [
            516
          ],
          "any": [
            "Крипта Дворфов",
            "Dwarves Crypt"
          ],
          "stages": 21,
          "resource": "fw_keys_dwarves"
        }
      ],
      "difficulties": [
        {
          "id": "normal",
          "title": "Обычный",
          "title_en": "Normal",
          "any": [
            "Обычный",
            "Normal"
          ],
          "code": 9
        },
        {
          "id": "hard",
          "title": "Трудный",
          "title_en": "Hard",
          "any": [
            "Трудный",
            "Hard"
          ],
          "code": 2
        }
      ],
      "modes": [
        "replay",
        "next"
      ],
      "stage_any": [
        "Этап {n}",
        "Stage {n}",
        "Уровень {n}",
        "Level {n}"
      ],
      "down_up": true,
      "nav": "faction-wars",
      "battle": {
        "list": [
          "Этап",
          "Stage",
          "Этаж",
          "Floor",
          "Уровень",
          "Level"
        ],
        "list_strong": [
          "Лучшее время",
          "Минимум ходов",
          "Best Time",
          "Minimum Turns"
        ],
        "fight": [
          "Бой",
          "Battle",
          "В бой",
          "Начать",
          "Start"
        ],
        "start": [
          "Начать бой",
          "В бой",
          "Начать",
          "Start Battle",
          "Start",
          "Fight"
        ],
        "battle": [
          "Авто",
          "Auto"
        ],
        "auto": [
          "Авто",
          "Auto"
        ],
        "win": [
          "Победа",
          "Victory"
        ],
        "loss": [
          "Поражение",
          "Defeat"
        ],
        "replay": [
          "Заново",
          "Повтор",
          "Повторить",
          "Replay"
        ],
        "done": [
          "Выбор уровня",
          "На карту",
          "Продолжить",
          "К этапам",
          "Map",
          "Continue",
          "Stages"
        ],
        "no_resource": [
          "Недостаточно энергии",
          "Нет энергии",
          "Пополнить энергию",
          "Недостаточно ключей",
          "Нет ключей",
          "Not enough Energy",
          "Not enough energy",
          "Refill Energy",
          "Not enough Keys",
          "Not enough keys",
          "Out of keys"
        ]
      },
      "max_defeats": 3
    },
    {
      "id": "doom-tower",
      "title": "Роковая башня",
      "title_en": "Doom Tower",
      "about": "Этажи золотыми ключами («дальше» после победы) или босс серебряными ключами.",
      "about_en": "Floors with gold keys (next after a win) or a boss with silver keys.",
      "live_check": true,
      "region": [
        701,
        702,
        703
      ],
      "pick": "stage",
      "tab": true,
      "targets": [
        {
          "id": "floors",
          "title": "Этажи (золотые ключи)",
          "title_en": "Floors (gold keys)",
          "region": [
            701,
            702,
            703
          ],
          "any": [
            "Роковая башня",
            "Doom Tower"
          ],
          "stages": 120,
          "resource": "doom_gold_keys",
          "modes": [
            "next",
            "replay"
          ]
        },
        {
          "id": "boss",
          "title": "Босс (серебряные ключи)",
          "title_en": "Boss (silver keys)",
          "region": [
            701,
            702,
            703
          ],
          "any": [
            "Роковая башня",
            "Doom Tower"
          ],
          "stages": 120,
          "step": 10,
          "resource": "doom_silver_keys",
          "modes": [
            "replay"
          ]
        }
      ],
      "difficulties": [
        {
          "id": "normal",
          "title": "Обычный",
          "title_en": "Normal",
          "any": [
            "Обычный",
            "Normal"
          ],
          "code": 1
        },
        {
          "id": "hard",
          "title": "Трудный",
          "title_en": "Hard",
          "any": [
            "Трудный",
            "Hard"
          ],
          "code": 2
        }
      ],
      "stage_any": [
        "Этаж {n}",
        "Floor {n}"
      ],
      "nav": "doom-tower",
      "battle": {
        "list": [
          "Этап",
          "Stage",
          "Этаж",
          "Floor"
        ],
        "fight": [
          "Бой",
          "Battle",
          "В бой"
        ],
        "start": [
          "Начать бой",
          "В бой",
          "Начать",
          "Start Battle",
          "Start",
          "Fight"
        ],
        "battle": [
          "Авто",
          "Auto"
        ],
        "auto": [
          "Авто",
          "Auto"
        ],
        "win": [
          "Победа",
          "Victory"
        ],
        "loss": [
          "Поражение",
          "Defeat"
        ],
        "replay": [
          "Заново",
          "Повтор",
          "Повторить",
          "Replay"
        ],
        "done": [
          "Выбор уровня",
          "На карту",
          "Продолжить",
          "К этапам",
          "Map",
          "Continue",
          "Stages"
        ],
        "no_resource": [
          "Недостаточно энергии",
          "Нет энергии",
          "Пополнить энергию",
          "Недостаточно ключей",
          "Нет ключей",
          "Not enough Energy",
          "Not enough energy",
          "Refill Energy",
          "Not enough Keys",
          "Not enough keys",
          "Out of keys"
        ]
      },
      "max_defeats": 3
    },
    {
      "id": "campaign",
      "title": "Кампания",
      "title_en": "Campaign",
      "about": "Этап кампании энергией (прокачка еды, задания на победы).",
      "about_en": "A campaign stage with energy (levelling food, win quests).",
      "live_check": true,
      "resource": "energy",
      "pick": "stage",
      "tab": true,
      "targets": [
        {
          "id": "ch1",
          "title": "Ворота Кейрока",
          "title_en": "Kaeroc Castle",
          "region": [
            101
          ],
          "any": [
            "Ворота Кейрока",
            "Kaeroc Castle"
          ],
          "stages": 7
        },
        {
          "id": "ch2",
          "title": "Подземные каналы Арнока",
          "title_en": "Arnoc Sewers",
          "region": [
            102
          ],
          "any": [
            "Подземные каналы Арнока",
            "Arnoc Sewers"
          ],
          "stages": 7
        },
        {
          "id": "ch3",
          "title": "Катакомбы Нарбука",
          "title_en": "Narbuk Catacombs",
          "region": [
            103
          ],
          "any": [
            "Катакомбы Нарбука",
            "Narbuk Catacombs"
          ],
          "stages": 7
        },
        {
          "id": "ch4",
          "title": "Дарнэмский лес",
          "title_en": "Durham Forest",
          "region": [
            104
          ],
          "any": [
            "Дарнэмский лес",
            "Durham Forest"
          ],
          "stages": 7
        },
        {
          "id": "ch5",
          "title": "Твердыня Фелвина",
          "title_en": "Felwin's Gate",
          "region": [
            105
          ],
          "any": [
            "Твердыня Фелвина",
            "Felwin's Gate"
          ],
          "stages": 7
        },
        {
          "id": "ch6",
          "title": "Дворец Аравии",
          "title_en": "Palace of Aravia",
          "region": [
            106
          ],
          "any": [
            "Дворец Аравии",
            "Palace of Aravia"
          ],
          "stages": 7
        },
        {
          "id": "ch7",
          "title": "Тильшир",
          "title_en": "Tilshire",
          "region": [
            107
          ],
          "any": [
            "Тильшир",
            "Tilshire"
          ],
          "stages": 7
        },
        {
          "id": "ch8",
          "title": "Пролив Вальдемара",
          "title_en": "Valdemar Strait",
          "region": [
            108
          ],
          "any": [
            "Пролив Вальдемара",
            "Valdemar Strait"
          ],
          "stages": 7
        },
        {
          "id": "ch9",
          "title": "Пустоши",
          "title_en": "The Deadlands",
          "region": [
            109
          ],
          "any": [
            "Пустоши",
            "The Deadlands"
          ],
          "stages": 7
        },
        {
          "id": "ch10",
          "title": "Перевал Годфри",
          "title_en": "Godfrey's Crossing",
          "region": [
            110
          ],
          "any": [
            "Перевал Годфри",
            "Godfrey's Crossing"
          ],
          "stages": 7
        },
        {
          "id": "ch11",
          "title": "Священные залы",
          "title_en": "Sacred Halls",
          "region": [
            111
          ],
          "any": [
            "Священные залы",
            "Sacred Halls"
          ],
          "stages": 7
        },
        {
          "id": "ch12",
          "title": "Серная тропа",
          "title_en": "Brimstone Path",
          "region": [
            112
          ],
          "any": [
            "Серная тропа",
            "Brimstone Path"
          ],
          "stages": 7
        }
      ],
      "difficulties": [
        {
          "id": "normal",
          "title": "Обычный",
          "title_en": "Normal",
          "any": [
            "Обычный",
            "Normal"
          ],
          "code": 1
        },
        {
          "id": "hard",
          "title": "Трудный",
          "title_en": "Hard",
          "any": [
            "Трудный",
            "Hard"
          ],
          "code": 2
        },
        {
          "id": "brutal",
          "title": "Невозможный",
          "title_en": "Brutal",
          "any": [
            "Невозможный",
            "Brutal"
          ],
          "code": 3
        },
        {
          "id": "nightmare",
          "title": "Адский",
          "title_en": "Nightmare",
          "any": [
            "Адский",
            "Nightmare"
          ],
          "code": 4
        }
      ],
      "modes": [
        "replay",
        "next"
      ],
      "stage_any": [
        "Уровень {n}",
        "Level {n}",
        "Этап {n}",
        "Stage {n}"
      ],
      "down_up": true,
      "nav": "campaign",
      "battle": {
        "list": [
          "Этап",
          "Stage",
          "Уровень",
          "Level"
        ],
        "list_strong": [
          "Лучшее время",
          "Минимум ходов",
          "Best Time",
          "Minimum Turns"
        ],
        "fight": [
          "Бой",
          "Battle",
          "В бой",
          "Начать",
          "Start"
        ],
        "start": [
          "Начать бой",
          "В бой",
          "Начать",
          "Start Battle",
          "Start",
          "Fight"
        ],
        "battle": [
          "Авто",
          "Auto"
        ],
        "auto": [
          "Авто",
          "Auto"
        ],
        "win": [
          "Победа",
          "Victory"
        ],
        "loss": [
          "Поражение",
          "Defeat"
        ],
        "replay": [
          "Заново",
          "Повтор",
          "Повторить",
          "Replay"
        ],
        "done": [
          "Выбор уровня",
          "На карту",
          "Продолжить",
          "К этапам",
          "Map",
          "Continue",
          "Stages"
        ],
        "no_resource": [
          "Недостаточно энергии",
          "Нет энергии",
          "Пополнить энергию",
          "Недостаточно ключей",
          "Нет ключей",
          "Not enough Energy",
          "Not enough energy",
          "Refill Energy",
          "Not enough Keys",
          "Not enough keys",
          "Out of keys"
        ]
      },
      "max_defeats": 3
    },
    {
      "id": "hydra",
      "title": "Гидра",
      "title_en": "Hydra",
      "planned": true,
      "why": "Выбор сложности, команды и голов Гидры не снят с экрана; урон за ключ не проверить без живого прогона.",
      "why_en": "Hydra difficulty, team and heads are not captured yet; damage per key needs a live run.",
      "resource": "hydra_keys"
    },
    {
      "id": "chimera",
      "title": "Химера",
      "title_en": "Chimera",
      "planned": true,
      "why": "Экраны Химеры не сняты; формы и испытания — только после живой проверки.",
      "why_en": "Chimera screens are not captured yet; forms and trials need a live check first.",
      "resource": "chimera_keys"
    }
  ]
})catalog";
  return TEXT;
}

}  // namespace qz::app::routine

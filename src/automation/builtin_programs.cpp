#include "src/automation/builtin_programs.h"

namespace qz::app::automation {

// The eight programs, each a JSON text named by its id, in table order.
const std::vector<ProgramRow>& program_table() {
  static const std::vector<ProgramRow> rows = {
      {"mail", R"json({
  "id": "mail",
  "title": "Почта: забрать всё",
  "title_en": "Mail: claim all",
  "about": "Открывает почту (сундук вверху справа на главном экране), нажимает «Забрать все», закрывает окна наград и почту. Работает только с главного экрана города.",
  "group": "collect",
  "experimental": false,
  "options": [
    {
      "key": "dry_run",
      "label": "Проверка без нажатий",
      "label_en": "Dry run (no taps)",
      "kind": "bool",
      "default": false,
      "hint": "Только распознаёт экран и пишет, что нажал бы"
    }
  ],
  "steps": [
    {
      "do": "wait_text",
      "any": [
        "Задания",
        "Quests"
      ],
      "timeout": 2000
    },
    {
      "do": "tap_at",
      "x": 0.898,
      "y": 0.044,
      "note": "почта"
    },
    {
      "do": "wait_text",
      "any": [
        "Почта",
        "Входящие",
        "Inbox",
        "По дате получения",
        "ходящие",
        "Mail"
      ],
      "timeout": 8000,
      "optional": true
    },
    {
      "do": "tap_text",
      "any": [
        "Забрать все",
        "Забрать всё",
        "Собрать все",
        "Claim all",
        "Collect all"
      ],
      "timeout": 4000,
      "optional": true
    },
    {
      "do": "tap_all",
      "any": [
        "Ок",
        "OK",
        "Продолжить",
        "Continue",
        "Забрать",
        "Claim"
      ],
      "max": 60
    },
    {
      "do": "back"
    }
  ]
})json"},
      {"quests", R"json({
  "id": "quests",
  "title": "Задания: забрать награды",
  "title_en": "Quests: claim rewards",
  "about": "Открывает «Задания», забирает готовые награды на вкладках дня, недели и месяца, закрывает окно.",
  "group": "collect",
  "experimental": false,
  "options": [
    {
      "key": "dry_run",
      "label": "Проверка без нажатий",
      "label_en": "Dry run (no taps)",
      "kind": "bool",
      "default": false,
      "hint": "Только распознаёт экран и пишет, что нажал бы"
    }
  ],
  "steps": [
    {
      "do": "tap_text",
      "any": [
        "Задания",
        "Quests"
      ],
      "area": [
        0.12,
        0.86,
        0.85,
        1.0
      ],
      "dy": -1.8,
      "timeout": 4000
    },
    {
      "do": "wait_text",
      "any": [
        "День",
        "Ежедневные",
        "Daily"
      ],
      "timeout": 5000,
      "optional": true
    },
    {
      "do": "tap_all",
      "any": [
        "Забрать",
        "Claim",
        "Ок",
        "OK"
      ],
      "max": 12
    },
    {
      "do": "tap_text",
      "any": [
        "Неделя",
        "Еженедельные",
        "Weekly"
      ],
      "timeout": 2500,
      "optional": true
    },
    {
      "do": "tap_all",
      "any": [
        "Забрать",
        "Claim",
        "Ок",
        "OK"
      ],
      "max": 8
    },
    {
      "do": "tap_text",
      "any": [
        "Месяц",
        "Ежемесячные",
        "Monthly"
      ],
      "timeout": 2500,
      "optional": true
    },
    {
      "do": "tap_all",
      "any": [
        "Забрать",
        "Claim",
        "Ок",
        "OK"
      ],
      "max": 8
    },
    {
      "do": "back"
    }
  ]
})json"},
      {"playtime", R"json({
  "id": "playtime",
  "title": "Награды за время в игре",
  "title_en": "Playtime rewards",
  "about": "Открывает песочные часы справа на главном экране, забирает готовые награды, закрывает окно. Работает только с главного экрана города.",
  "group": "collect",
  "experimental": false,
  "options": [
    {
      "key": "dry_run",
      "label": "Проверка без нажатий",
      "label_en": "Dry run (no taps)",
      "kind": "bool",
      "default": false,
      "hint": "Только распознаёт экран и пишет, что нажал бы"
    }
  ],
  "steps": [
    {
      "do": "wait_text",
      "any": [
        "Задания",
        "Quests"
      ],
      "timeout": 2000
    },
    {
      "do": "tap_at",
      "x": 0.927,
      "y": 0.81,
      "note": "песочные часы"
    },
    {
      "do": "sleep",
      "ms": 900
    },
    {
      "do": "tap_all",
      "any": [
        "Забрать",
        "Claim",
        "Ок",
        "OK"
      ],
      "max": 8
    },
    {
      "do": "back"
    }
  ]
})json"},
      {"quests-advanced", R"json({
  "id": "quests-advanced",
  "title": "Задания: продвинутые",
  "title_en": "Advanced quests: claim",
  "about": "Открывает «Задания», вкладку «Продвинутые» и забирает готовые награды. Работает с главного экрана.",
  "group": "collect",
  "experimental": true,
  "warning": "Нужна живая проверка: подписи этого окна записаны по памяти и ещё не сняты с экрана. Сначала запустите «Проверку без нажатий» на главном экране. Автоматизация может противоречить правилам игры — на ваш риск.",
  "options": [
    {
      "key": "dry_run",
      "label": "Проверка без нажатий",
      "label_en": "Dry run (no taps)",
      "kind": "bool",
      "default": false,
      "hint": "Только распознаёт экран и пишет, что нажал бы"
    }
  ],
  "steps": [
    {
      "do": "tap_text",
      "any": [
        "Задания",
        "Quests"
      ],
      "area": [
        0.12,
        0.86,
        0.85,
        1.0
      ],
      "dy": -1.8,
      "timeout": 4000
    },
    {
      "do": "wait_text",
      "any": [
        "День",
        "Ежедневные",
        "Daily"
      ],
      "timeout": 5000,
      "optional": true
    },
    {
      "do": "tap_text",
      "any": [
        "Продвинутые",
        "Advanced"
      ],
      "timeout": 3000
    },
    {
      "do": "tap_all",
      "any": [
        "Забрать",
        "Claim",
        "Ок",
        "OK"
      ],
      "max": 10
    },
    {
      "do": "back"
    }
  ]
})json"},
      {"pass", R"json({
  "id": "pass",
  "title": "Пропуск: забрать уровни",
  "title_en": "Pass: claim levels",
  "about": "Открывает пропуск с главного экрана и забирает награды накопленных уровней («Забрать все», иначе по одной).",
  "group": "collect",
  "experimental": true,
  "warning": "Нужна живая проверка: подписи этого окна записаны по памяти и ещё не сняты с экрана. Сначала запустите «Проверку без нажатий» на главном экране. Автоматизация может противоречить правилам игры — на ваш риск.",
  "options": [
    {
      "key": "dry_run",
      "label": "Проверка без нажатий",
      "label_en": "Dry run (no taps)",
      "kind": "bool",
      "default": false,
      "hint": "Только распознаёт экран и пишет, что нажал бы"
    }
  ],
  "steps": [
    {
      "do": "tap_text",
      "any": [
        "Боевой пропуск",
        "Raid Pass",
        "Battle Pass",
        "Пропуск",
        "Pass"
      ],
      "area": [
        0.12,
        0.86,
        0.85,
        1.0
      ],
      "dy": -1.8,
      "timeout": 4000
    },
    {
      "do": "wait_text",
      "any": [
        "Уровень",
        "Level",
        "Награды",
        "Rewards"
      ],
      "timeout": 5000,
      "optional": true
    },
    {
      "do": "tap_text",
      "any": [
        "Забрать все",
        "Забрать всё",
        "Claim all",
        "Claim All"
      ],
      "timeout": 2500,
      "optional": true
    },
    {
      "do": "tap_all",
      "any": [
        "Забрать",
        "Claim",
        "Ок",
        "OK"
      ],
      "max": 12
    },
    {
      "do": "back"
    }
  ]
})json"},
      {"missions", R"json({
  "id": "missions",
  "title": "Миссии: забрать награды",
  "title_en": "Missions: claim rewards",
  "about": "Открывает «Миссии» с главного экрана и забирает готовые награды.",
  "group": "collect",
  "experimental": true,
  "warning": "Нужна живая проверка: подписи этого окна записаны по памяти и ещё не сняты с экрана. Сначала запустите «Проверку без нажатий» на главном экране. Автоматизация может противоречить правилам игры — на ваш риск.",
  "options": [
    {
      "key": "dry_run",
      "label": "Проверка без нажатий",
      "label_en": "Dry run (no taps)",
      "kind": "bool",
      "default": false,
      "hint": "Только распознаёт экран и пишет, что нажал бы"
    }
  ],
  "steps": [
    {
      "do": "tap_text",
      "any": [
        "Миссии",
        "Missions"
      ],
      "area": [
        0.12,
        0.86,
        0.85,
        1.0
      ],
      "dy": -1.8,
      "timeout": 4000
    },
    {
      "do": "wait_text",
      "any": [
        "Миссии",
        "Missions"
      ],
      "timeout": 5000,
      "optional": true
    },
    {
      "do": "tap_all",
      "any": [
        "Забрать",
        "Claim",
        "Ок",
        "OK"
      ],
      "max": 12
    },
    {
      "do": "back"
    }
  ]
})json"},
      {"arena-classic", R"json({
  "id": "arena-classic",
  "title": "Арена: автобои",
  "title_en": "Classic Arena: auto battles",
  "about": "Со списка соперников Классической арены: выбирает верхнего соперника с кнопкой «Бой», начинает бой, ждёт итогов, возвращается к списку и повторяет. Когда соперники кончаются — бесплатно обновляет список; когда кончаются жетоны — останавливается или (по желанию) докупает их за самоцветы в пределах бюджета.",
  "group": "arena",
  "experimental": true,
  "warning": "Эксперимент: может быть убран. Включите «Авто» в бою заранее — без чтения боя из памяти помощник не видит, включено ли оно. Начинайте со списка соперников арены. Режим «за самоцветы» тратит самоцветы (не больше бюджета, реальные деньги — никогда). Сначала запустите «Проверку без нажатий». Автоматизация может противоречить правилам игры — на ваш риск.",
  "options": [
    {
      "key": "max_battles",
      "label": "Сколько боёв",
      "label_en": "Battles",
      "kind": "int",
      "default": 10,
      "min": 1,
      "max": 200,
      "hint": "Программа остановится после стольких боёв"
    },
    {
      "key": "max_losses",
      "label": "Стоп после поражений",
      "label_en": "Stop after losses",
      "kind": "int",
      "default": 0,
      "min": 0,
      "max": 200,
      "hint": "0 — не останавливаться по поражениям"
    },
    {
      "key": "gems_mode",
      "label": "Продолжать за самоцветы",
      "label_en": "Continue for gems",
      "kind": "bool",
      "default": false,
      "hint": "Когда жетоны кончатся — покупать их за самоцветы (не больше бюджета)"
    },
    {
      "key": "gems_max",
      "label": "Бюджет самоцветов",
      "label_en": "Gem budget",
      "kind": "int",
      "default": 0,
      "min": 0,
      "max": 2000,
      "hint": "Больше не потратит; если цену не прочитать — остановится"
    },
    {
      "key": "refresh_free_only",
      "label": "Обновлять соперников только бесплатно",
      "label_en": "Free refresh only",
      "kind": "bool",
      "default": true,
      "hint": "Выключите, чтобы в режиме за самоцветы обновлять список и за самоцветы"
    },
    {
      "key": "dry_run",
      "label": "Проверка без нажатий",
      "label_en": "Dry run (no taps)",
      "kind": "bool",
      "default": false,
      "hint": "Только распознаёт экран и пишет, что нажал бы"
    }
  ],
  "steps": [
    {
      "do": "arena",
      "list": [
        "Обновить",
        "Refresh"
      ],
      "fight": [
        "Бой",
        "Battle"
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
      "next": [
        "Продолжить",
        "Вернуться",
        "На арену",
        "Нажмите, чтобы продолжить",
        "Continue",
        "Return",
        "Back to Arena",
        "Tap to continue"
      ],
      "refresh": [
        "Обновить",
        "Refresh"
      ],
      "no_tokens": [
        "Недостаточно жетонов",
        "Нет жетонов",
        "Пополнить жетоны",
        "Жетоны закончились",
        "Not enough",
        "Out of tokens",
        "No tokens",
        "Refill tokens"
      ],
      "buy_tokens": {
        "what": "tokens",
        "any": [
          "Пополнить",
          "Купить",
          "Refill",
          "Buy"
        ],
        "context": [
          "Недостаточно жетонов",
          "Нет жетонов",
          "Пополнить жетоны",
          "Жетоны закончились",
          "Not enough",
          "Out of tokens",
          "No tokens",
          "Refill tokens"
        ],
        "confirm": [
          "Подтвердить",
          "Да",
          "Confirm",
          "Yes"
        ],
        "timeout": 4000
      },
      "buy_refresh": {
        "what": "refresh",
        "any": [
          "Обновить",
          "Купить",
          "Refresh",
          "Buy"
        ],
        "context": [
          "Обновить за",
          "Обновить соперников",
          "Обновить список",
          "Обновить сейчас",
          "Refresh for",
          "Refresh opponents",
          "Refresh list",
          "Refresh now"
        ],
        "confirm": [
          "Подтвердить",
          "Да",
          "Confirm",
          "Yes"
        ],
        "timeout": 4000
      },
      "rounds": 1,
      "battle_ms": 420000
    }
  ]
})json"},
      {"arena-tag", R"json({
  "id": "arena-tag",
  "title": "Командная арена 3×3: автобои",
  "title_en": "Tag Arena 3v3: auto battles",
  "about": "Со списка соперников Командной арены (3×3): выбирает верхнего соперника с кнопкой «Бой», начинает бой (три раунда), ждёт итогов, возвращается к списку и повторяет. Когда соперники кончаются — бесплатно обновляет список; когда кончаются жетоны — останавливается или (по желанию) докупает их за самоцветы в пределах бюджета.",
  "group": "arena",
  "experimental": true,
  "warning": "Эксперимент: может быть убран. Включите «Авто» в бою заранее — без чтения боя из памяти помощник не видит, включено ли оно. Начинайте со списка соперников арены. Режим «за самоцветы» тратит самоцветы (не больше бюджета, реальные деньги — никогда). Сначала запустите «Проверку без нажатий». Автоматизация может противоречить правилам игры — на ваш риск.",
  "options": [
    {
      "key": "max_battles",
      "label": "Сколько боёв",
      "label_en": "Battles",
      "kind": "int",
      "default": 10,
      "min": 1,
      "max": 200,
      "hint": "Программа остановится после стольких боёв"
    },
    {
      "key": "max_losses",
      "label": "Стоп после поражений",
      "label_en": "Stop after losses",
      "kind": "int",
      "default": 0,
      "min": 0,
      "max": 200,
      "hint": "0 — не останавливаться по поражениям"
    },
    {
      "key": "gems_mode",
      "label": "Продолжать за самоцветы",
      "label_en": "Continue for gems",
      "kind": "bool",
      "default": false,
      "hint": "Когда жетоны кончатся — покупать их за самоцветы (не больше бюджета)"
    },
    {
      "key": "gems_max",
      "label": "Бюджет самоцветов",
      "label_en": "Gem budget",
      "kind": "int",
      "default": 0,
      "min": 0,
      "max": 2000,
      "hint": "Больше не потратит; если цену не прочитать — остановится"
    },
    {
      "key": "refresh_free_only",
      "label": "Обновлять соперников только бесплатно",
      "label_en": "Free refresh only",
      "kind": "bool",
      "default": true,
      "hint": "Выключите, чтобы в режиме за самоцветы обновлять список и за самоцветы"
    },
    {
      "key": "dry_run",
      "label": "Проверка без нажатий",
      "label_en": "Dry run (no taps)",
      "kind": "bool",
      "default": false,
      "hint": "Только распознаёт экран и пишет, что нажал бы"
    }
  ],
  "steps": [
    {
      "do": "arena",
      "list": [
        "Обновить",
        "Refresh"
      ],
      "fight": [
        "Бой",
        "Battle"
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
      "next": [
        "Продолжить",
        "Вернуться",
        "На арену",
        "Нажмите, чтобы продолжить",
        "Continue",
        "Return",
        "Back to Arena",
        "Tap to continue"
      ],
      "refresh": [
        "Обновить",
        "Refresh"
      ],
      "no_tokens": [
        "Недостаточно жетонов",
        "Нет жетонов",
        "Пополнить жетоны",
        "Жетоны закончились",
        "Not enough",
        "Out of tokens",
        "No tokens",
        "Refill tokens"
      ],
      "buy_tokens": {
        "what": "tokens",
        "any": [
          "Пополнить",
          "Купить",
          "Refill",
          "Buy"
        ],
        "context": [
          "Недостаточно жетонов",
          "Нет жетонов",
          "Пополнить жетоны",
          "Жетоны закончились",
          "Not enough",
          "Out of tokens",
          "No tokens",
          "Refill tokens"
        ],
        "confirm": [
          "Подтвердить",
          "Да",
          "Confirm",
          "Yes"
        ],
        "timeout": 4000
      },
      "buy_refresh": {
        "what": "refresh",
        "any": [
          "Обновить",
          "Купить",
          "Refresh",
          "Buy"
        ],
        "context": [
          "Обновить за",
          "Обновить соперников",
          "Обновить список",
          "Обновить сейчас",
          "Refresh for",
          "Refresh opponents",
          "Refresh list",
          "Refresh now"
        ],
        "confirm": [
          "Подтвердить",
          "Да",
          "Confirm",
          "Yes"
        ],
        "timeout": 4000
      },
      "rounds": 3,
      "battle_ms": 1200000
    }
  ]
})json"},
  };
  return rows;
}

std::vector<Program> read_program_rows(const std::vector<ProgramRow>& rows, const ProblemReport& report) {
  std::vector<Program> out;
  for (const auto& row : rows)
    if (auto p = read_program(row.name, row.text, report)) out.push_back(std::move(*p));
  return out;
}

std::vector<Program> builtin_programs(const ProblemReport& report) {
  return read_program_rows(program_table(), report);
}

}  // namespace qz::app::automation

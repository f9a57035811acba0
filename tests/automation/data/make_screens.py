#!/usr/bin/env python3
"""Draws the mock game screens of the mail program's, the fights' and the
routine's end-to-end tests and of the screen-read benchmark as HTML and
screenshots them with headless Chromium. Run it again after changing a screen; the PNG files are kept in
the repository.

usage: python3 make_screens.py [OUT_DIR]"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import render_html  # noqa: E402
from render_html import main, text  # noqa: E402

STYLE = """
html, body { margin: 0; width: 100vw; height: 100vh; overflow: hidden;
  background: #1f2535; color: #f3ead2;
  font-family: 'DejaVu Sans', sans-serif; }
.t { position: absolute; white-space: nowrap; }
.panel { position: absolute; background: #3a3148; border-radius: 1vh; }
"""


def page(body):
    return render_html.page(STYLE, body)


def city():
    # Buttons are captions on the screen's own background, as the recognition reads them best.
    # The bottom bar of the city with its captions, and the mail chest at the top right.
    body = text("Город", 2, 2, 4, "font-weight:bold")
    for i, caption in enumerate(["Задания", "Миссии", "Магазин", "Герои", "Клан"]):
        body += text(caption, 14 + i * 15, 92, 3.2)
    body += '<div class="panel" style="left:87vw;top:1vh;width:6vw;height:7vh;background:#8a5a2a"></div>'
    return page(body)


def inbox(letters):
    body = text("Почта", 44, 4, 5, "font-weight:bold")
    body += text("Входящие", 8, 14, 3.4)
    body += '<div class="panel" style="left:8vw;top:22vh;width:84vw;height:56vh"></div>'
    if letters:
        for i, letter in enumerate(["Награда за вход в игру", "Подарок от клана"]):
            body += text(letter, 12, 27 + i * 12, 3.2)
        body += text("Забрать все", 73, 84.5, 4, "font-weight:bold")
    else:
        body += text("Писем нет", 42, 45, 3.6)
    return page(body)


def rewards():
    body = '<div class="panel" style="left:25vw;top:20vh;width:50vw;height:60vh"></div>'
    body += text("Награды получены", 33, 26, 4.2, "font-weight:bold")
    body += text("Серебро 25000", 38, 42, 3.4)
    body += text("Продолжить", 41, 64.5, 4, "font-weight:bold")
    return page(body)


# The fights: small frames (960x540) with large captions, as few as the flows need.
def arena_list():
    body = text("Арена", 44, 3, 6, "font-weight:bold")
    for i, name in enumerate(["Соперник Аня", "Соперник Борис"]):
        body += text(name, 8, 22 + i * 22, 5)
        body += text("Бой", 76, 22 + i * 22, 5.5, "font-weight:bold")
    body += text("Обновить", 70, 84, 5.5)
    return page(body)


def prep():
    body = text("Подготовка", 38, 3, 6, "font-weight:bold")
    body += text("Команда готова", 8, 40, 5)
    body += text("Начать бой", 66, 82, 6, "font-weight:bold")
    return page(body)


def battle():
    body = text("Раунд 1", 42, 3, 5.5)
    body += text("Авто", 84, 3, 5.5, "font-weight:bold")
    body += '<div class="panel" style="left:20vw;top:30vh;width:60vw;height:40vh;background:#5a2a2a"></div>'
    return page(body)


def result():
    body = text("Победа", 40, 14, 8, "font-weight:bold")
    body += text("Продолжить", 12, 78, 5.5, "font-weight:bold")
    body += text("Повтор", 70, 78, 5.5, "font-weight:bold")
    return page(body)


def stages():
    body = text("Этапы", 44, 3, 6, "font-weight:bold")
    body += text("Сложно", 8, 14, 5)
    for i, n in enumerate([11, 12, 13]):
        body += text(f"Этап {n}", 8, 32 + i * 20, 5)
        body += text("Бой", 76, 32 + i * 20, 5.5, "font-weight:bold")
    return page(body)


# A token refill for gems whose confirmation asks for real money.
def tokens():
    body = '<div class="panel" style="left:20vw;top:14vh;width:60vw;height:72vh"></div>'
    body += text("Недостаточно жетонов", 28, 20, 6, "font-weight:bold")
    body += text("Пополнить 50", 36, 60, 6, "font-weight:bold")
    return page(body)


def confirm_money():
    body = '<div class="panel" style="left:20vw;top:14vh;width:60vw;height:72vh"></div>'
    body += text("Оплата", 43, 20, 6, "font-weight:bold")
    body += text("Подтвердить", 36, 46, 6, "font-weight:bold")
    body += text("Оплатить 499 руб.", 30, 70, 5)
    return page(body)


# The routine's run on a 16:10 window (960x600): the city with the mail chest
# at the top right and the playtime hourglass at the right, the mail's screens
# and the playtime rewards.
def routine_city():
    body = text("Город", 2, 2, 5, "font-weight:bold")
    for i, caption in enumerate(["Задания", "Миссии", "Магазин", "Герои", "Клан"]):
        body += text(caption, 3 + i * 17, 90, 4.6)
    body += '<div class="panel" style="left:87vw;top:1vh;width:6vw;height:7vh;background:#8a5a2a"></div>'
    body += '<div class="panel" style="left:90vw;top:76vh;width:6vw;height:10vh;background:#4a6a9a"></div>'
    return page(body)


def routine_playtime(ready):
    body = '<div class="panel" style="left:16vw;top:12vh;width:68vw;height:76vh"></div>'
    body += text("Время в игре", 32, 16, 6, "font-weight:bold")
    body += text("Сундук 30 минут", 28, 36, 5)
    if ready:
        body += text("Забрать", 40, 68, 6, "font-weight:bold")
    else:
        body += text("Получено", 38, 68, 5.5)
    return page(body)


SCREENS = [
    ("fight_list_960.png", (960, 540), arena_list()),
    ("fight_prep_960.png", (960, 540), prep()),
    ("fight_battle_960.png", (960, 540), battle()),
    ("fight_result_960.png", (960, 540), result()),
    ("fight_stages_960.png", (960, 540), stages()),
    ("fight_tokens_960.png", (960, 540), tokens()),
    ("fight_confirm_money_960.png", (960, 540), confirm_money()),
    ("mail_city_1280.png", (1280, 720), city()),
    ("mail_inbox_1280.png", (1280, 720), inbox(True)),
    ("mail_rewards_1280.png", (1280, 720), rewards()),
    ("mail_empty_1280.png", (1280, 720), inbox(False)),
    ("mail_city_1920.png", (1920, 1080), city()),
    ("mail_inbox_1920.png", (1920, 1080), inbox(True)),
    ("routine_city_960.png", (960, 600), routine_city()),
    ("routine_inbox_960.png", (960, 600), inbox(True)),
    ("routine_rewards_960.png", (960, 600), rewards()),
    ("routine_empty_960.png", (960, 600), inbox(False)),
    ("routine_playtime_960.png", (960, 600), routine_playtime(True)),
    ("routine_taken_960.png", (960, 600), routine_playtime(False)),
]

if __name__ == "__main__":
    main(SCREENS, __file__)

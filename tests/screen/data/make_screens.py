#!/usr/bin/env python3
"""Draws the mock game screens of the recognition tests as HTML and
screenshots them with headless Chromium. Run it again after changing a
screen; the PNG files are kept in the repository.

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
.title { left: 2vw; top: 1.6vh; font-size: 4.2vh; font-weight: bold; }
.menu { left: 1.5vw; font-size: 3vh; }
.panel { position: absolute; background: #3a3148; border-radius: 1vh; }
"""


def page(body):
    return render_html.page(STYLE, body)


def summon(lang):
    names = {
        "ru": ("Портал призыва", ["Загадочный осколок", "Древний осколок", "Темный осколок", "Сакральный осколок"]),
        "en": ("Summon Portal", ["Mystery Shard", "Ancient Shard", "Void Shard", "Sacred Shard"]),
    }[lang]
    title, shards = names
    body = f'<div class="t title">{title}</div>'
    for i, s in enumerate(shards):
        body += text(s, 1.5, 14 + i * 9, 2.8)
    # The selected shard (the second) is named large in the middle.
    body += text(shards[1], 42, 62, 6.5, "font-weight:bold")
    body += text("x 12", 48, 72, 3.5)
    return page(body)


def results():
    body = '<div class="t title">Summon Portal</div>'
    body += text("Summoned Champions", 36, 9, 4.5, "font-weight:bold")
    body += '<div class="panel" style="left:30vw;top:30vh;width:40vw;height:40vh"></div>'
    return page(body)


# The shop's left menu as the game draws it: white captions on gradient
# buttons, the open section's button bright.
MENU_STYLE = """
.mb { position: absolute; left: 1vw; width: 15vw; height: 7vh; border-radius: 0.8vh;
  background: linear-gradient(180deg, #3b4b70 0%, #232e48 100%); box-shadow: inset 0 0 0 0.15vh #52648e; }
.mb.open { background: linear-gradient(180deg, #a5e1ff 0%, #5fb4f5 45%, #2f83dc 100%);
  box-shadow: inset 0 0 0 0.15vh #d8f2ff; }
.mb span { position: absolute; left: 1.5vw; top: 2vh; font-size: 2.6vh; font-weight: bold; color: #fff;
  white-space: nowrap; text-shadow: 0 0.15vh 0 rgb(0 0 0 / 0.45), 0 0 0.3vh rgb(0 0 0 / 0.5); }
"""


def shop(lang):
    title, items = {
        "ru": ("Магазин", ["Наборы", "Ежедневные", "Банк", "Рубины"]),
        "en": ("Shop", ["Packs", "Daily", "Bank", "Gems", "Limited"]),
    }[lang]
    body = f'<div class="t title">{title}</div>'
    for i, s in enumerate(items):
        cls = "mb open" if i == 0 else "mb"
        body += f'<div class="{cls}" style="top:{12 + i * 10}vh"><span>{s}</span></div>'
    body += '<div class="panel" style="left:24vw;top:14vh;width:22vw;height:60vh"></div>'
    body += '<div class="panel" style="left:50vw;top:14vh;width:22vw;height:60vh"></div>'
    body += text("$ 4.99", 31, 66, 3.4)
    return render_html.page(STYLE + MENU_STYLE, body)


def arena():
    body = '<div class="t title">Классическая арена</div>'
    body += text("Рейтинг 1450", 40, 40, 3.2)
    return page(body)


def battle():
    body = text("Round 2/3", 83, 25, 4, "font-weight:bold")
    body += text("Auto", 90, 90, 3)
    return page(body)


def city():
    body = ""
    for i, s in enumerate(["Champions", "Battle", "Shop", "Clan"]):
        body += text(s, 40 + i * 15, 92, 3.2)
    return page(body)


def unrelated():
    body = text("Quarterly report", 10, 10, 5)
    body += text("Revenue grew in every region this year.", 10, 25, 3)
    return page(body)


def blank():
    return page("")


SCREENS = [
    ("summon_ru_1280.png", (1280, 720), summon("ru")),
    ("summon_en_1920.png", (1920, 1080), summon("en")),
    ("results_en_1280.png", (1280, 720), results()),
    ("shop_en_1280.png", (1280, 720), shop("en")),
    ("shop_ru_1920.png", (1920, 1080), shop("ru")),
    ("arena_ru_1280.png", (1280, 720), arena()),
    ("battle_en_1920.png", (1920, 1080), battle()),
    ("city_en_1280.png", (1280, 720), city()),
    ("unrelated_1920.png", (1920, 1080), unrelated()),
    ("blank_1280.png", (1280, 720), blank()),
]


if __name__ == "__main__":
    main(SCREENS, __file__)

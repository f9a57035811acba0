#!/usr/bin/env python3
"""Draws the mock shop screens of the offer card tests (three offer cards
with Russian titles, prices in roubles and dollars, a left menu with one
brighter section) as HTML and screenshots them with headless Chromium. Run
it again after changing a screen; the PNG files are kept in the repository.

usage: python3 make_cards.py [OUT_DIR]"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from render_html import main, page, text  # noqa: E402

STYLE = """
html, body { margin: 0; width: 100vw; height: 100vh; overflow: hidden;
  background: #1f2535; color: #f3ead2;
  font-family: 'DejaVu Sans', sans-serif; }
.t { position: absolute; white-space: nowrap; }
.menu { position: absolute; left: 1vw; width: 15vw; height: 7vh; border-radius: 1vh;
  background: #2b3040; }
.menu.open { background: #38425e; }
.menu span { position: absolute; left: 1.5vw; top: 1.8vh; font-size: 3vh; }
.card { position: absolute; top: 12vh; width: 22vw; height: 78vh; background: #3a3148;
  border-radius: 1vh; }
.btn { position: absolute; left: 3vw; width: 16vw; height: 6vh; top: 67vh; background: #24502d;
  border-radius: 1vh; }
"""

MENU = ["Наборы", "Ежедневные", "Банк", "Рубины", "Ограниченные"]

CARDS = [
    ("Элитный набор", ["Лимит: 0/2", "Осколки ×10", "Книги ×3"], "1 299,00 ₽"),
    ("Сундук рубинов", ["Рубины ×500"], "$4.99"),
    ("Набор призыва", ["Лимит: 1/3", "Осколки ×25"], "3 499,00 ₽"),
]


def shop(open_section):
    body = text("Магазин", 2, 1.5, 4.2, "font-weight:bold")
    for i, caption in enumerate(MENU):
        cls = "menu open" if caption == open_section else "menu"
        body += f'<div class="{cls}" style="top:{12 + i * 10}vh"><span>{caption}</span></div>'
    for i, (title, lines, price) in enumerate(CARDS):
        left = 20 + i * 26
        body += f'<div class="card" style="left:{left}vw">'
        body += text(title, 1.5, 4, 4.2, "font-weight:bold")
        for j, line in enumerate(lines):
            body += text(line, 1.5, 20 + j * 7, 3)
        body += f'<div class="btn"></div>'
        body += text(price, 6, 68.2, 2.8)
        body += "</div>"
    return page(STYLE, body)


SCREENS = [
    ("cards_1280.png", (1280, 720), shop("Наборы")),
    ("cards_1920.png", (1920, 1080), shop("Ограниченные")),
]


if __name__ == "__main__":
    main(SCREENS, __file__)

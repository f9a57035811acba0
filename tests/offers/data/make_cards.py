#!/usr/bin/env python3
"""Draws the mock shop screens of the offer card tests (three offer cards
with Russian titles, prices in roubles and dollars, a left menu with one
brighter section) as HTML and screenshots them with headless Chromium. Run
it again after changing a screen; the PNG files are kept in the repository.

usage: python3 make_cards.py [OUT_DIR]"""

import os
import subprocess
import sys
import tempfile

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


def text(s, left, top, size, extra=""):
    return f'<div class="t" style="left:{left}vw;top:{top}vh;font-size:{size}vh;{extra}">{s}</div>'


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
    return f"<!doctype html><meta charset=utf-8><style>{STYLE}</style><body>{body}</body>"


SCREENS = [
    ("cards_1280.png", (1280, 720), shop("Наборы")),
    ("cards_1920.png", (1920, 1080), shop("Ограниченные")),
]


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        for name, (w, h), html in SCREENS:
            src = os.path.join(tmp, name + ".html")
            with open(src, "w", encoding="utf-8") as f:
                f.write(html)
            subprocess.run(
                ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                 "--force-device-scale-factor=1", f"--window-size={w},{h}",
                 f"--screenshot={os.path.join(out, name)}", "file://" + src],
                check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            print(name)


if __name__ == "__main__":
    main()

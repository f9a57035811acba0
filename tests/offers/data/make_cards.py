#!/usr/bin/env python3
"""Draws the mock shop screens of the offer card tests as the game draws
them: three offer cards on bright gradient art with white titles, item
tiles whose counts ("×10") are small white figures with a dark outline, the
purchase limit in small white text, white prices on bright green gradient
buttons, and a left menu whose open section is a bright button with a white
caption. The pages are screenshotted with headless Chromium; run it again
after changing a screen, the PNG files are kept in the repository.

usage: python3 make_cards.py [OUT_DIR]"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from render_html import main, page, text  # noqa: E402

FONTS = "file://" + os.path.abspath(os.path.join(HERE, "..", "..", "..", "ui", "fonts"))


def face(family, weight, file):
    return "".join(
        f"@font-face {{ font-family: '{family}'; font-weight: {weight}; "
        f"src: url('{FONTS}/{file}-{subset}-{weight}-normal.woff2'); }}\n"
        for subset in ("latin", "cyrillic"))


# A white game text with the dark edge the game draws around it.
EDGE = "text-shadow: 0 0.15vh 0 rgb(0 0 0 / 0.45), 0 0 0.3vh rgb(0 0 0 / 0.5);"

STYLE = face("Fira Sans", 500, "fira-sans") + face("Fira Sans Condensed", 700, "fira-sans-condensed") + f"""
html, body {{ margin: 0; width: 100vw; height: 100vh; overflow: hidden;
  background: radial-gradient(ellipse at 60% 35%, #34507e 0%, #1b2740 55%, #0f1524 100%);
  color: #ffffff; font-family: 'Fira Sans', sans-serif; font-weight: 500; }}
.t {{ position: absolute; white-space: nowrap; {EDGE} }}
.b {{ font-family: 'Fira Sans Condensed', sans-serif; font-weight: 700; }}
.menu {{ position: absolute; left: 1vw; width: 15vw; height: 7vh; border-radius: 0.8vh;
  background: linear-gradient(180deg, #3b4b70 0%, #232e48 100%); box-shadow: inset 0 0 0 0.15vh #52648e; }}
.menu.open {{ background: linear-gradient(180deg, #a5e1ff 0%, #5fb4f5 45%, #2f83dc 100%);
  box-shadow: inset 0 0 0 0.15vh #d8f2ff; }}
.menu span {{ position: absolute; left: 1.5vw; top: 2vh; font-size: 2.6vh; white-space: nowrap; {EDGE} }}
.card {{ position: absolute; top: 12vh; width: 22vw; height: 78vh; border-radius: 1.2vh; overflow: hidden;
  box-shadow: inset 0 0 0 0.2vh rgb(255 255 255 / 0.35); }}
.tile {{ position: absolute; top: 34vh; width: 6vw; height: 11vh; border-radius: 0.8vh;
  background: linear-gradient(160deg, #ffe08a 0%, #f0a93c 55%, #c46a1e 100%);
  box-shadow: inset 0 0 0 0.15vh #fff2c4; }}
.tile.purple {{ background: linear-gradient(160deg, #e2a6ff 0%, #a45ce0 55%, #6a2fb0 100%);
  box-shadow: inset 0 0 0 0.15vh #f3dcff; }}
.tile span {{ position: absolute; right: 0.5vw; bottom: 0.6vh; font-size: 2.3vh; white-space: nowrap;
  text-shadow: 0.12vh 0 0 #3a2208, -0.12vh 0 0 #3a2208, 0 0.12vh 0 #3a2208, 0 -0.12vh 0 #3a2208; }}
.btn {{ position: absolute; left: 3vw; width: 16vw; height: 6vh; top: 67vh; border-radius: 1vh;
  background: linear-gradient(180deg, #b4f58a 0%, #5fcf4a 45%, #2f9a35 100%);
  box-shadow: inset 0 0 0 0.15vh #dcffc4, 0 0.3vh 0 #1d5e22; }}
"""

MENU = ["Наборы", "Ежедневные", "Банк", "Рубины", "Ограниченные"]

# Card art, the title, the limit line, the item tiles (count, tile colour)
# and the price.
CARDS = [
    ("linear-gradient(165deg, #d49cff 0%, #8d55dc 45%, #4a2f9c 100%)", "Элитный набор", "Лимит: 0/2",
     [("×10", "purple"), ("×3", "")], "1 299,00 ₽"),
    ("linear-gradient(165deg, #ffd37a 0%, #f08a3c 45%, #a3402a 100%)", "Сундук рубинов", None,
     [("×500", "purple")], "$4.99"),
    ("linear-gradient(165deg, #8ee2ff 0%, #3f9be6 45%, #2356a8 100%)", "Набор призыва", "Лимит: 1/3",
     [("×25", "")], "3 499,00 ₽"),
]


def shop(open_section):
    body = text("Магазин", 2, 2, 4, 'font-family:"Fira Sans Condensed";font-weight:700')
    for i, caption in enumerate(MENU):
        cls = "menu open" if caption == open_section else "menu"
        body += f'<div class="{cls}" style="top:{12 + i * 10}vh"><span>{caption}</span></div>'
    for i, (art, title, limit, tiles, price) in enumerate(CARDS):
        left = 20 + i * 26
        body += f'<div class="card" style="left:{left}vw;background:{art}">'
        body += f'<div class="t b" style="left:1.5vw;top:3.5vh;font-size:3.6vh">{title}</div>'
        if limit:
            body += text(limit, 1.5, 25, 2.2)
        for j, (count, colour) in enumerate(tiles):
            body += f'<div class="tile {colour}" style="left:{1.5 + j * 7}vw"><span class="b">{count}</span></div>'
        body += '<div class="btn"></div>'
        body += f'<div class="t b" style="left:6vw;top:68.4vh;font-size:2.8vh">{price}</div>'
        body += "</div>"
    return page(STYLE, body)


SCREENS = [
    ("cards_1280.png", (1280, 720), shop("Наборы")),
    ("cards_1920.png", (1920, 1080), shop("Ограниченные")),
]


if __name__ == "__main__":
    main(SCREENS, __file__)

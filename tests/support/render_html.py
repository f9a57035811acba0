"""Mock screens for the recognition tests: absolutely placed texts on HTML
pages, screenshotted by headless Chromium at the screen's exact size. The
data scripts of the test folders draw their screens with it."""

import os
import subprocess
import sys
import tempfile


def text(s, left, top, size, extra=""):
    """A line of text at (left vw, top vh), `size` vh high."""
    return f'<div class="t" style="left:{left}vw;top:{top}vh;font-size:{size}vh;{extra}">{s}</div>'


def page(style, body):
    return f"<!doctype html><meta charset=utf-8><style>{style}</style><body>{body}</body>"


def render(screens, out):
    """Writes each (file name, (width, height), html) of `screens` into the
    folder `out` as a PNG screenshot, and prints its name."""
    with tempfile.TemporaryDirectory() as tmp:
        for name, (w, h), html in screens:
            src = os.path.join(tmp, name + ".html")
            with open(src, "w", encoding="utf-8") as f:
                f.write(html)
            subprocess.run(
                ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                 "--force-device-scale-factor=1", f"--window-size={w},{h}",
                 f"--screenshot={os.path.join(out, name)}", "file://" + src],
                check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            print(name)


def main(screens, script):
    """The command line of a data script: the screens go to the folder named
    by the first argument, by default the script's own."""
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(script)))
    render(screens, out)

#!/usr/bin/python3
"""Draws the application's icon for the desktop's hicolor theme from the program's own
emblem (resources/draw_pictures.py): icons/<size>.png and icons/scalable.svg.

Run it after changing the emblem: ./draw_icons.py (needs pycairo). The build installs
the files it writes; it never runs this program.
"""

import os
import sys

import cairo

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "resources"))
import draw_pictures  # noqa: E402

EMBLEM_SIDE = 32  # the emblem's own drawing size
SIZES = [32, 48, 64, 128, 256, 512]


def draw(surface, side):
    ctx = cairo.Context(surface)
    ctx.scale(side / EMBLEM_SIDE, side / EMBLEM_SIDE)
    draw_pictures.emblem_mark(ctx, EMBLEM_SIDE, EMBLEM_SIDE)
    surface.flush()


def main():
    folder = os.path.join(HERE, "icons")
    os.makedirs(folder, exist_ok=True)
    for side in SIZES:
        surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, side, side)
        draw(surface, side)
        surface.write_to_png(os.path.join(folder, f"{side}.png"))
    svg = cairo.SVGSurface(os.path.join(folder, "scalable.svg"), EMBLEM_SIDE, EMBLEM_SIDE)
    draw(svg, EMBLEM_SIDE)
    svg.finish()
    print(f"{len(SIZES)} sizes and the scalable icon written to {folder}")


if __name__ == "__main__":
    main()

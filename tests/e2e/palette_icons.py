#!/usr/bin/python3
"""Where the palette's icons are on a screenshot of the main window: the
colourful bands of the palette's columns, column after column (the
pictures are coloured; the hint, the captions and the window's background
are not).

    palette_icons.py SHOT.png LEFT TOP HEIGHT COLUMN_WIDTH

prints one line "x y" (screen pixels, the middle of the picture) per icon
found, in the palette's order. LEFT, TOP: the client area's top-left on the
screen; COLUMN_WIDTH: a palette column's width in screen pixels.
"""

import subprocess
import sys


def pixels(shot, left, top, width, height):
    ppm = subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{left}+{top}", "+repage", "ppm:-"],
                         check=True, capture_output=True).stdout
    # P6 header: magic, width, height, maxval, then the raster.
    fields, at = [], 0
    while len(fields) < 4:
        while ppm[at:at + 1].isspace():
            at += 1
        start = at
        while not ppm[at:at + 1].isspace():
            at += 1
        fields.append(ppm[start:at])
    w, h = int(fields[1]), int(fields[2])
    return w, h, ppm[at + 1:]


def colourful(raster, w, x, y):
    r, g, b = raster[3 * (y * w + x):3 * (y * w + x) + 3]
    return max(r, g, b) - min(r, g, b) > 24


def bands(raster, w, h, x0, x1):
    """Runs of rows with a colourful pixel between x0 and x1: (top, bottom)."""
    found, start = [], None
    for y in range(h):
        row = any(colourful(raster, w, x, y) for x in range(x0, x1))
        if row and start is None:
            start = y
        elif not row and start is not None:
            found.append((start, y - 1))
            start = None
    if start is not None:
        found.append((start, h - 1))
    # A picture is a band of some height; a stray pixel is none.
    return [b for b in found if b[1] - b[0] >= 4]


def main():
    shot, left, top, height, column = sys.argv[1], *map(int, sys.argv[2:6])
    columns = 6
    w, h, raster = pixels(shot, left, top, column * columns, height)
    icons = []
    for c in range(columns):
        if len(icons) >= 10:
            break
        x0, x1 = c * column, (c + 1) * column
        for b in bands(raster, w, h, x0, x1):
            middle = (b[0] + b[1]) // 2
            xs = [x for x in range(x0, x1) if colourful(raster, w, x, middle)]
            if xs:
                icons.append(((min(xs) + max(xs)) // 2 + left, (b[0] + b[1]) // 2 + top))
    for x, y in icons[:10]:
        print(x, y)


if __name__ == "__main__":
    main()

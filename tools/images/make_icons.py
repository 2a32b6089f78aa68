#!/usr/bin/env python3
"""Draws the plugin's icons and writes them into bundle/images.

The host wants every picture at two sizes (the @2x one for high-density
screens), so each icon is one vector drawing rendered at both sizes rather
than a bitmap scaled up. Run it again after changing a drawing and commit the
PNG files it writes; the build only copies them.

    python3 tools/images/make_icons.py [output folder]
"""

import math
import os
import sys

# One PNG writer for every picture of the plugin, the built-in key pictures' one.
from make_default_images import png

# 4 x 4 samples per pixel smooth the edges enough at 20 pixels.
SAMPLES = 4


# Shapes work in a unit square (0..1 both ways, y downwards) so that one
# drawing serves every size.

def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius and x0 <= x <= x1 and y0 <= y <= y1
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def camera_glyph(x, y):
    """The camera: a body with a viewfinder bump, a ring-shaped lens and a lamp."""
    body = rounded_rect(0.10, 0.30, 0.90, 0.82, 0.09)(x, y) or rounded_rect(0.30, 0.18, 0.56, 0.36, 0.04)(x, y)
    lens_gap = circle(0.50, 0.56, 0.20)(x, y) and not circle(0.50, 0.56, 0.13)(x, y)
    lamp = circle(0.77, 0.41, 0.04)(x, y)
    return body and not lens_gap and not lamp


def key_picture(x, y):
    """Colour of the key before the first camera picture arrives."""
    # A smaller glyph, centred a little high so that a title fits below it.
    gx = (x - 0.22) / 0.56
    gy = (y - 0.14) / 0.56
    if 0.0 <= gx <= 1.0 and 0.0 <= gy <= 1.0 and camera_glyph(gx, gy):
        if circle(0.50, 0.56, 0.13)(gx, gy):
            return (230, 72, 77, 255)
        return (205, 210, 220, 255)
    return (24, 26, 32, 255)


def plugin_picture(x, y):
    """The plugin's own icon: the glyph on a dark tile with a red live lens."""
    if not rounded_rect(0.0, 0.0, 1.0, 1.0, 0.18)(x, y):
        return (0, 0, 0, 0)
    gx = (x - 0.12) / 0.76
    gy = (y - 0.10) / 0.76
    if 0.0 <= gx <= 1.0 and 0.0 <= gy <= 1.0 and camera_glyph(gx, gy):
        if circle(0.50, 0.56, 0.13)(gx, gy):
            return (230, 72, 77, 255)
        return (240, 242, 246, 255)
    shade = int(40 - 16 * y)
    return (shade, shade + 4, shade + 14, 255)


def white_glyph(x, y):
    """Monochrome white on transparent, as the host's action list expects."""
    return (255, 255, 255, 255) if camera_glyph(x, y) else (255, 255, 255, 0)


def render(picture, size):
    rows = []
    step = 1.0 / (size * SAMPLES)
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px * SAMPLES + sx + 0.5) * step
                    y = (py * SAMPLES + sy + 0.5) * step
                    cr, cg, cb, ca = picture(x, y)
                    # Premultiplied, so transparent samples do not darken edges.
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            n = SAMPLES * SAMPLES
            if a == 0:
                row += bytes((0, 0, 0, 0))
            else:
                row += bytes((round(r / a), round(g / a), round(b / a), round(a / n)))
        rows.append(row)
    return rows


# name, drawing, size at 1x. Sizes are the ones the host and its validator ask for.
ICONS = [
    ("plugin", plugin_picture, 256),
    ("category", white_glyph, 28),
    ("action", white_glyph, 20),
    ("key", key_picture, 72),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "bundle", "images")
    os.makedirs(out_dir, exist_ok=True)
    for name, picture, size in ICONS:
        for suffix, scale in (("", 1), ("@2x", 2)):
            path = os.path.join(out_dir, f"{name}{suffix}.png")
            with open(path, "wb") as out:
                out.write(png(size * scale, render(picture, size * scale)))
            print(os.path.relpath(path))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws keycam's two built-in key pictures, and their wide forms for a
dial's 200 x 100 part of the touch strip, and writes them into
src/plugin/default_images.cpp as data URLs.

Usage: make_default_images.py [--png-dir DIR]
  --png-dir DIR  also write error.png, idle.png, error-wide.png and
                 idle-wide.png there, to look at them.

Every shape is described by its signed distance (negative inside, in pixels);
a pixel takes coverage = clamp(0.5 - distance), which gives smooth edges
without drawing at a larger size.
"""

import argparse
import base64
import math
import os
import struct
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUTPUT = os.path.join(REPO, "src", "plugin", "default_images.cpp")

MAGENTA = (196, 28, 132)
PURPLE = (98, 46, 150)
WHITE = (255, 255, 255)
CYAN = (0, 220, 235)
INK = (64, 10, 48)  # the exclamation mark: dark, so it reads on white


# ---- signed distances -------------------------------------------------------

def sd_round_rect(px, py, cx, cy, half_w, half_h, radius):
    qx = abs(px - cx) - (half_w - radius)
    qy = abs(py - cy) - (half_h - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def sd_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def sd_convex_polygon(px, py, points):
    """Exact signed distance to a convex polygon given clockwise on screen."""
    distance = min(sd_segment(px, py, *points[i], *points[(i + 1) % len(points)])
                   for i in range(len(points)))
    inside = True
    for i in range(len(points)):
        ax, ay = points[i]
        bx, by = points[(i + 1) % len(points)]
        # y grows downwards, so clockwise on screen keeps the inside on the right.
        if (bx - ax) * (py - ay) - (by - ay) * (px - ax) < 0:
            inside = False
            break
    return -distance if inside else distance


def sd_circle(px, py, cx, cy, radius):
    return math.hypot(px - cx, py - cy) - radius


# ---- shapes -----------------------------------------------------------------

def stroke(sd, width):
    """An outline of the given width centred on the shape's edge."""
    return lambda x, y: abs(sd(x, y)) - width / 2


def rounded(sd, radius):
    return lambda x, y: sd(x, y) - radius


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def video_camera(scale, ox, oy, line):
    """The outline of a camera body with the lens hood on its right; the body
    box is (0..136) x (0..96) in units of scale, offset by ox, oy."""
    body = lambda x, y: sd_round_rect(x, y, ox + 68 * scale, oy + 48 * scale,
                                      68 * scale, 48 * scale, 16 * scale)
    hood_points = [(ox + 148 * scale, oy + 34 * scale), (ox + 190 * scale, oy + 10 * scale),
                   (ox + 190 * scale, oy + 86 * scale), (ox + 148 * scale, oy + 62 * scale)]
    hood = lambda x, y: sd_convex_polygon(x, y, hood_points)
    return union(stroke(body, line), rounded(stroke(hood, line * 0.3), line * 0.35))


def coverage(distance):
    return max(0.0, min(1.0, 0.5 - distance))


# A dial's part of the touch strip.
WIDE = (200, 100)


def render(size, background, layers, canvas=None):
    """layers: (colour, shape) painted in order over the background. With a
    canvas (width, height), the size x size picture is drawn on it at the
    canvas's height, centred, with the background beside it."""
    width, height = canvas or (size, size)
    scale = height / size
    left = (width - size * scale) / 2
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            px, py = (x + 0.5 - left) / scale, (y + 0.5) / scale
            r, g, b = background
            for colour, shape in layers:
                a = coverage(shape(px, py) * scale)
                if a > 0.0:
                    r = r + (colour[0] - r) * a
                    g = g + (colour[1] - g) * a
                    b = b + (colour[2] - b) * a
            row += bytes((round(r), round(g), round(b), 255))
        rows.append(bytes(row))
    return rows


def idle_picture(canvas=None):
    size = 250
    scale = 1.0
    ox, oy = 30.0, 77.0
    camera = video_camera(scale, ox, oy, 10.0)
    # A play sign centred in the camera body.
    cx, cy = ox + 68, oy + 48
    play = [(cx - 16, cy - 24), (cx + 24, cy), (cx - 16, cy + 24)]
    play_shape = rounded(lambda x, y: sd_convex_polygon(x, y, play), 4.0)
    return render(size, PURPLE, [(WHITE, camera), (CYAN, play_shape)], canvas)


def error_picture(canvas=None):
    size = 232
    scale = 0.92
    ox, oy = 24.0, 40.0
    camera = video_camera(scale, ox, oy, 9.0)
    # The warning sign sits over the camera's lower right corner, set off from
    # it by a ring of background.
    apex = (150.0, 104.0)
    left = (92.0, 204.0)
    right = (208.0, 204.0)
    triangle = [apex, right, left]
    sign = lambda x, y: sd_convex_polygon(x, y, triangle) - 8.0
    gap = lambda x, y: sign(x, y) - 7.0
    bar = lambda x, y: sd_segment(x, y, 150.0, 138.0, 150.0, 168.0) - 6.5
    dot = lambda x, y: sd_circle(x, y, 150.0, 187.0, 7.0)
    mark = union(bar, dot)
    return render(size, MAGENTA, [(WHITE, camera), (MAGENTA, gap), (WHITE, sign), (INK, mark)], canvas)


# ---- PNG --------------------------------------------------------------------

def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp=4):
    """Chooses per row the filter with the smallest sum of magnitudes, the
    usual heuristic that lets deflate find the runs."""
    out = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        candidates = []
        for kind in range(5):
            filtered = bytearray(len(row))
            for i, value in enumerate(row):
                left = row[i - bpp] if i >= bpp else 0
                up = previous[i]
                upper_left = previous[i - bpp] if i >= bpp else 0
                predictor = (0, left, up, (left + up) // 2, paeth(left, up, upper_left))[kind]
                filtered[i] = (value - predictor) & 0xFF
            cost = sum(v if v < 128 else 256 - v for v in filtered)
            candidates.append((cost, kind, filtered))
        _, kind, filtered = min(candidates, key=lambda c: (c[0], c[1]))
        out.append(kind)
        out += filtered
        previous = row
    return bytes(out)


def png(rows):
    header = struct.pack(">IIBBBBB", len(rows[0]) // 4, len(rows), 8, 6, 0, 0, 0)
    srgb = struct.pack(">B", 0)  # perceptual rendering intent
    gamma = struct.pack(">I", 45455)  # 1 / 2.2, as sRGB files state it
    dpi72 = struct.pack(">IIB", 2835, 2835, 1)  # pixels per metre
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", header)
            + chunk(b"sRGB", srgb)
            + chunk(b"gAMA", gamma)
            + chunk(b"pHYs", dpi72)
            + chunk(b"IDAT", zlib.compress(filter_rows(rows), 9))
            + chunk(b"IEND", b""))


# ---- C++ source -------------------------------------------------------------

def cpp_constant(name, data, comment):
    text = "data:image/png;base64," + base64.b64encode(data).decode("ascii")
    width = 100
    lines = ['    "%s"' % text[i:i + width] for i in range(0, len(text), width)]
    return "// %s\nconst char* const %s =\n%s;\n" % (comment, name, "\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--png-dir", help="also write the PNG files here")
    args = parser.parse_args()

    pictures = {
        "error": png(error_picture()),
        "idle": png(idle_picture()),
        "error-wide": png(error_picture(WIDE)),
        "idle-wide": png(idle_picture(WIDE)),
    }

    if args.png_dir:
        os.makedirs(args.png_dir, exist_ok=True)
        for name, data in pictures.items():
            with open(os.path.join(args.png_dir, name + ".png"), "wb") as f:
                f.write(data)

    wide = "%d x %d" % WIDE
    source = (
        "// Generated by tools/images/make_default_images.py: change the pictures there\n"
        "// and run it again rather than editing this file.\n"
        "\n"
        "#include \"plugin/default_images.h\"\n"
        "\n"
        + cpp_constant("kErrorImageDataUrl", pictures["error"],
                       "232 x 232: a camera outline on magenta under a warning sign.")
        + "\n"
        + cpp_constant("kIdleImageDataUrl", pictures["idle"],
                       "250 x 250: a camera outline on purple around a play sign.")
        + "\n"
        + cpp_constant("kWideErrorImageDataUrl", pictures["error-wide"],
                       "%s: the error picture for a dial's part of the touch strip." % wide)
        + "\n"
        + cpp_constant("kWideIdleImageDataUrl", pictures["idle-wide"],
                       "%s: the idle picture for a dial's part of the touch strip." % wide)
        + "\n"
        "const char* DefaultImageDataUrl(int kind) {\n"
        "  switch (kind) {\n"
        "    case kErrorImage:\n"
        "      return kErrorImageDataUrl;\n"
        "    case kIdleImage:\n"
        "      return kIdleImageDataUrl;\n"
        "    default:\n"
        "      return nullptr;\n"
        "  }\n"
        "}\n"
        "\n"
        "const char* DialImageDataUrl(int kind) {\n"
        "  switch (kind) {\n"
        "    case kErrorImage:\n"
        "      return kWideErrorImageDataUrl;\n"
        "    case kIdleImage:\n"
        "      return kWideIdleImageDataUrl;\n"
        "    default:\n"
        "      return nullptr;\n"
        "  }\n"
        "}\n")
    with open(OUTPUT, "w") as f:
        f.write(source)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the app's flat brand artwork as small PNG files.

Run from anywhere: it writes next to itself (assets/images/). Only the Python standard
library is used, so the pictures can be redrawn on any machine; the output is committed.
Shapes are anti-aliased by sampling each pixel 4 x 4 times.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4

BRELLO_AMBER = (0xF8, 0xB5, 0x00)
ZORVANE_GREEN = (0x0E, 0xBA, 0x6C)
ZORVANE_NAVY = (0x12, 0x24, 0x39)
VELMOR_BLUE = (0x1F, 0x6F, 0xEB)
HIGHLIGHT_RED = (0xEB, 0x36, 0x3A)
WHITE = (0xFF, 0xFF, 0xFF)
INK = (0x1C, 0x1C, 0x1E)
GREY = (0x8E, 0x8E, 0x93)

# 5 x 7 letters, one text row per line, "#" for ink.
GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
    # Two simple ideographs for the Chinese variants, on a 7 x 7 grid.
    "中": ["...#...", "#######", "#..#..#", "#..#..#", "#######", "...#...", "...#..."],
    "文": ["...#...", "#######", ".#...#.", "..#.#..", "...#...", "..#.#..", "##...##"],
}


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]

    def fill(self, inside, colour, alpha=1.0):
        """Paints `colour` wherever inside(x, y) holds, with coverage from sub-samples."""
        step = 1.0 / SAMPLES
        for py in range(self.height):
            row = self.pixels[py]
            for px in range(self.width):
                hits = 0
                for sy in range(SAMPLES):
                    y = py + (sy + 0.5) * step
                    for sx in range(SAMPLES):
                        if inside(px + (sx + 0.5) * step, y):
                            hits += 1
                if hits:
                    row[px] = blend(row[px], colour, alpha * hits / (SAMPLES * SAMPLES))

    def png(self, path):
        raw = bytearray()
        for row in self.pixels:
            raw.append(0)
            for r, g, b, a in row:
                raw += bytes((r, g, b, a))
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)


def blend(under, colour, coverage):
    r, g, b, a = under
    alpha_under = a / 255.0
    alpha_out = coverage + alpha_under * (1 - coverage)
    if alpha_out <= 0:
        return (0, 0, 0, 0)
    mix = [
        round((c * coverage + u * alpha_under * (1 - coverage)) / alpha_out)
        for c, u in zip(colour, (r, g, b))
    ]
    return (mix[0], mix[1], mix[2], round(alpha_out * 255))


# --- shapes: each returns a test inside(x, y)

def circle(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def ring(cx, cy, outer, inner, gap_from=None, gap_to=None):
    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        if not inner * inner <= d <= outer * outer:
            return False
        if gap_from is None:
            return True
        angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return not (gap_from <= angle <= gap_to)
    return inside


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def thick_line(x0, y0, x1, y1, width):
    length = math.hypot(x1 - x0, y1 - y0) or 1.0
    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * (x1 - x0) + (y - y0) * (y1 - y0)) / (length * length)))
        px, py = x0 + t * (x1 - x0), y0 + t * (y1 - y0)
        return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
    return inside


def text(canvas, words, left, top, cell, colour):
    """Block letters, `cell` pixels per dot, one dot of space between letters."""
    x = left
    for letter in words:
        glyph = GLYPHS[letter]
        for row, line in enumerate(glyph):
            for col, dot in enumerate(line):
                if dot == "#":
                    gx, gy = x + col * cell, top + row * cell
                    canvas.fill(rounded_rect(gx, gy, gx + cell, gy + cell, cell * 0.2), colour)
        x += (len(glyph[0]) + 1) * cell


def text_width(words, cell):
    return sum((len(GLYPHS[c][0]) + 1) * cell for c in words) - cell


# --- marks of the two brand sources

def velmor_mark(canvas, x, y, size, background=VELMOR_BLUE, ink=WHITE):
    canvas.fill(rounded_rect(x, y, x + size, y + size, size * 0.22), background)
    s = size / 64.0
    canvas.fill(polygon([(x + 14 * s, y + 16 * s), (x + 24 * s, y + 16 * s), (x + 32 * s, y + 38 * s),
                         (x + 40 * s, y + 16 * s), (x + 50 * s, y + 16 * s), (x + 36 * s, y + 50 * s),
                         (x + 28 * s, y + 50 * s)]), ink)


def brello_mark(canvas, x, y, size, background=BRELLO_AMBER, ink=WHITE):
    canvas.fill(rounded_rect(x, y, x + size, y + size, size * 0.22), background)
    s = size / 64.0
    # A canopy over a handle: the brand's umbrella.
    canvas.fill(lambda px, py: (px - (x + 32 * s)) ** 2 + (py - (y + 34 * s)) ** 2 <= (20 * s) ** 2
                and py <= y + 34 * s, ink)
    canvas.fill(thick_line(x + 32 * s, y + 32 * s, x + 32 * s, y + 48 * s, 4 * s), ink)
    canvas.fill(ring(x + 28 * s, y + 48 * s, 6 * s, 2 * s, 180, 360), ink)


MARKS = {"velmor": (velmor_mark, VELMOR_BLUE, "VELMOR"), "brello": (brello_mark, BRELLO_AMBER, "BRELLO")}


def draw_alias(source):
    mark, colour, word = MARKS[source]
    folder = os.path.join(HERE, "alias", source)

    icon = Canvas(64, 64)
    mark(icon, 0, 0, 64)
    icon.png(os.path.join(folder, "icon.png"))

    for name, checked in (("app_icon", False), ("app_icon_check", True)):
        tray = Canvas(44, 44)
        mark(tray, 2, 2, 40)
        if checked:
            tray.fill(circle(34, 34, 9.5), WHITE)
            tray.fill(circle(34, 34, 8), ZORVANE_GREEN)
            tray.fill(thick_line(30, 34, 33, 37, 2.4), WHITE)
            tray.fill(thick_line(33, 37, 38.5, 31, 2.4), WHITE)
        tray.png(os.path.join(folder, name + ".png"))

    cell = 5
    for suffix, extra in (("_en", ""), ("_zh_hans", " 中文")):
        words = word + extra
        logo = Canvas(64 + 14 + text_width(words, cell) + 4, 64)
        mark(logo, 0, 0, 64)
        text(logo, words, 78, 14, cell, INK)
        logo.png(os.path.join(folder, "logo" + suffix + ".png"))

        banner = Canvas(240, 80)
        banner.fill(rounded_rect(0, 0, 240, 80, 12), colour)
        mark(banner, 12, 12, 56, background=WHITE, ink=colour)
        small = next(c for c in (4, 3, 2) if 80 + text_width(words, c) <= 228)
        text(banner, words, 80, 40 - 7 * small // 2 - 4, small, WHITE)
        banner.fill(rounded_rect(80, 58, 200, 62, 2), WHITE, 0.6)
        banner.png(os.path.join(folder, "brand" + suffix + ".png"))

    flag = Canvas(48, 32)
    flag.fill(rounded_rect(0, 0, 48, 32, 4), colour)
    flag.fill(rounded_rect(0, 20, 48, 32, 0), WHITE, 0.35)
    mark(flag, 16, 4, 16, background=WHITE, ink=colour)
    flag.png(os.path.join(folder, "flag.png"))


def draw_theme(theme):
    accent = BRELLO_AMBER if theme == "brello" else ZORVANE_GREEN
    folder = os.path.join(HERE, "themes", theme)

    for name, label, fill in (("free_badge", "FREE", GREY), ("regular_badge", "STD", accent),
                              ("vip_badge", "VIP", HIGHLIGHT_RED)):
        cell = 2
        badge = Canvas(text_width(label, cell) + 16, 22)
        badge.fill(rounded_rect(0, 0, badge.width, 22, 11 if theme == "zorvane" else 5), fill)
        text(badge, label, 8, 4, cell, WHITE)
        badge.png(os.path.join(folder, name + ".png"))

    loading = Canvas(96, 96)
    loading.fill(ring(48, 48, 40, 32), accent, 0.25)
    loading.fill(ring(48, 48, 40, 32, 0, 270), accent)
    loading.png(os.path.join(folder, "loading.png"))

    for name, global_mode in (("connection", False), ("connection_global", True)):
        button = Canvas(160, 160)
        button.fill(circle(80, 80, 76), accent, 0.25)
        button.fill(circle(80, 80, 64), accent)
        if global_mode:
            button.fill(ring(80, 80, 34, 30), WHITE)
            button.fill(lambda x, y: ((x - 80) / 14.0) ** 2 + ((y - 80) / 34.0) ** 2 <= 1
                        and ((x - 80) / 10.0) ** 2 + ((y - 80) / 30.0) ** 2 >= 1, WHITE)
            button.fill(rounded_rect(46, 78, 114, 82, 1), WHITE)
        else:
            button.fill(ring(80, 84, 30, 24, 235, 305), WHITE)
            button.fill(rounded_rect(77, 44, 83, 84, 3), WHITE)
        button.png(os.path.join(folder, name + ".png"))

    if theme == "zorvane":
        # Drawn white so that the error dialog can tint it.
        error = Canvas(72, 72)
        error.fill(ring(36, 36, 34, 29), WHITE)
        error.fill(rounded_rect(33, 16, 39, 42, 3), WHITE)
        error.fill(circle(36, 52, 3.6), WHITE)
        error.png(os.path.join(folder, "error.png"))


def draw_shared():
    icon = Canvas(64, 64)
    icon.fill(rounded_rect(0, 0, 64, 64, 14), ZORVANE_NAVY)
    icon.fill(ring(32, 32, 20, 14), WHITE)
    icon.fill(circle(32, 32, 6), ZORVANE_GREEN)
    icon.png(os.path.join(HERE, "icon.png"))


if __name__ == "__main__":
    for source in MARKS:
        draw_alias(source)
    for theme in ("brello", "zorvane"):
        draw_theme(theme)
    draw_shared()

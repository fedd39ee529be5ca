#!/usr/bin/python3
"""Draws the app's flat brand artwork as PNG files and the dark look's background picture.

Run from anywhere: it writes next to itself (assets/images/); the output is committed.
Shapes are anti-aliased by sampling each pixel 4 x 4 times. Words are set in URW Gothic
(Debian package fonts-urw-base35), Chinese words in WenQuanYi Micro Hei
(fonts-wqy-microhei), through Pillow (python3-pil), which also writes the JPEG.
"""
import math
import os
import struct
import zlib

from PIL import Image, ImageDraw, ImageFilter, ImageFont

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

FONT_DEMI = "/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf"
FONT_CJK = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


def is_cjk(letter):
    return ord(letter) >= 0x2E80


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


def runs(words):
    """The words cut into runs of one face: Latin in URW Gothic, Chinese in WenQuanYi."""
    parts = []
    for letter in words:
        face = FONT_CJK if is_cjk(letter) else FONT_DEMI
        if parts and parts[-1][0] == face:
            parts[-1][1] += letter
        else:
            parts.append([face, letter])
    return parts


def text_width(words, size):
    return sum(ImageFont.truetype(face, size).getlength(run) for face, run in runs(words))


def text(canvas, words, left, middle, size, colour, halo=None, halo_width=0):
    """Sets `words` at `size` pixels, starting at `left`, their capitals centred on `middle`;
    with a `halo`, each letter is first outlined `halo_width` pixels wide in that colour, so
    the words read on light and dark grounds alike."""
    layers = ([(halo, halo_width)] if halo else []) + [(colour, 0)]
    for ink, stroke in layers:
        mask = Image.new("L", (canvas.width, canvas.height), 0)
        draw = ImageDraw.Draw(mask)
        x = left
        for face, run in runs(words):
            font = ImageFont.truetype(face, size)
            # Centre on the height of a capital (or of the ideograph's box).
            top, bottom = font.getbbox("H" if face == FONT_DEMI else run, anchor="ls")[1::2]
            draw.text((x, middle - (top + bottom) / 2), run, font=font, fill=255, anchor="ls",
                      stroke_width=stroke, stroke_fill=255)
            x += font.getlength(run)
        for py in range(canvas.height):
            row = canvas.pixels[py]
            for px in range(canvas.width):
                coverage = mask.getpixel((px, py))
                if coverage:
                    row[px] = blend(row[px], ink, coverage / 255.0)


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

    # The init page shows the logo 153 units high; the app menu the banner 30 high. The
    # Chinese word is the product's Chinese name. The logo's word is ink in a white halo: it
    # lies on the light look's ground, the dark look's and the dark posters.
    for suffix, extra in (("_en", ""), ("_zh_hans", " 加速器")):
        words = word + extra
        height = 160
        size = 84
        halo = 7
        logo = Canvas(height + 36 + math.ceil(text_width(words, size)) + 8 + halo, height)
        mark(logo, 0, 0, height)
        text(logo, words, height + 36, height / 2, size, INK, halo=WHITE, halo_width=halo)
        logo.png(os.path.join(folder, "logo" + suffix + ".png"))

        banner = Canvas(240, 80)
        banner.fill(rounded_rect(0, 0, 240, 80, 12), colour)
        mark(banner, 12, 12, 56, background=WHITE, ink=colour)
        small = next(s for s in range(30, 8, -1) if 80 + text_width(words, s) <= 228)
        text(banner, words, 80, 36, small, WHITE)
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

    # Shown 50 units wide in the account menu; drawn at twice that.
    for name, label, fill in (("free_badge", "FREE", GREY), ("regular_badge", "VIP", accent),
                              ("vip_badge", "SVIP", HIGHLIGHT_RED)):
        badge = Canvas(100, 44)
        badge.fill(rounded_rect(0, 0, 100, 44, 22 if theme == "zorvane" else 10), fill)
        size = next(s for s in range(26, 8, -1) if text_width(label, s) <= 76)
        text(badge, label, (100 - text_width(label, size)) / 2, 22, size, WHITE)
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
        draw_background(os.path.join(folder, "background.jpg"))
        # Drawn white so that the error dialog can tint it.
        error = Canvas(72, 72)
        error.fill(ring(36, 36, 34, 29), WHITE)
        error.fill(rounded_rect(33, 16, 39, 42, 3), WHITE)
        error.fill(circle(36, 52, 3.6), WHITE)
        error.png(os.path.join(folder, "error.png"))


def draw_background(path, width=720, height=1560):
    """The dark look's full-screen picture: the navy of the look darkening downwards, a soft
    green glow at the top right and faint rings at the bottom left, quiet enough for white
    text anywhere on it."""
    top, bottom = (0x18, 0x2E, 0x48), (0x0A, 0x15, 0x26)
    picture = Image.new("RGB", (width, height))
    pixels = picture.load()
    for y in range(height):
        t = y / (height - 1)
        shade = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        for x in range(width):
            pixels[x, y] = shade
    glow = Image.new("L", (width, height), 0)
    ImageDraw.Draw(glow).ellipse((width * 0.45, -height * 0.12, width * 1.35, height * 0.3), fill=90)
    glow = glow.filter(ImageFilter.GaussianBlur(120))
    picture = Image.composite(Image.new("RGB", (width, height), ZORVANE_GREEN), picture, glow)
    rings = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(rings)
    cx, cy = width * 0.1, height * 0.9
    for radius in range(120, 900, 90):
        draw.ellipse((cx - radius, cy - radius, cx + radius, cy + radius), outline=26, width=3)
    rings = rings.filter(ImageFilter.GaussianBlur(1.5))
    picture = Image.composite(Image.new("RGB", (width, height), WHITE), picture, rings)
    picture.save(path, "JPEG", quality=85, optimize=True, progressive=True)


def draw_code_placeholder(path=os.path.join(HERE, "code_placeholder.jpg"), width=900, height=497):
    """The picture a username sign-up shows while no image code has come: a pale card with a
    dashed frame and six empty digit boxes."""
    picture = Image.new("RGB", (width, height), (0xF2, 0xF2, 0xF7))
    draw = ImageDraw.Draw(picture)
    inset, dash = 28, 26
    for x in range(inset, width - inset, dash * 2):
        draw.line((x, inset, min(x + dash, width - inset), inset), fill=GREY, width=4)
        draw.line((x, height - inset, min(x + dash, width - inset), height - inset), fill=GREY, width=4)
    for y in range(inset, height - inset, dash * 2):
        draw.line((inset, y, inset, min(y + dash, height - inset)), fill=GREY, width=4)
        draw.line((width - inset, y, width - inset, min(y + dash, height - inset)), fill=GREY, width=4)
    box, gap = 96, 28
    left = (width - (6 * box + 5 * gap)) // 2
    top = (height - box) // 2
    for i in range(6):
        x = left + i * (box + gap)
        draw.rounded_rectangle((x, top, x + box, top + box), radius=14, outline=GREY, width=5, fill=WHITE)
    picture.save(path, "JPEG", quality=85, optimize=True, progressive=True)


def draw_shared():
    icon = Canvas(64, 64)
    icon.fill(rounded_rect(0, 0, 64, 64, 14), ZORVANE_NAVY)
    icon.fill(ring(32, 32, 20, 14), WHITE)
    icon.fill(circle(32, 32, 6), ZORVANE_GREEN)
    icon.png(os.path.join(HERE, "icon.png"))


USDT_TEAL = (0x26, 0xA1, 0x7B)


def draw_payment_methods(folder=os.path.join(HERE, "themes", "zorvane")):
    """The payment chooser's method pictures, 64 x 64: a tether coin for "usdt" and a bank
    card for "card" (the method "creditcard")."""
    coin = Canvas(64, 64)
    coin.fill(circle(32, 32, 30), USDT_TEAL)
    coin.fill(rounded_rect(16, 15, 48, 22, 2), WHITE)
    coin.fill(rounded_rect(28, 15, 36, 50, 2), WHITE)
    coin.fill(ring(32, 30, 15, 11.5), WHITE, alpha=0.9)
    coin.png(os.path.join(folder, "usdt.png"))

    card = Canvas(64, 64)
    card.fill(rounded_rect(4, 12, 60, 52, 6), VELMOR_BLUE)
    card.fill(rounded_rect(4, 20, 60, 28, 0), INK)
    card.fill(rounded_rect(10, 36, 24, 44, 2), BRELLO_AMBER)
    card.fill(rounded_rect(30, 39, 52, 42, 1), WHITE, alpha=0.8)
    card.png(os.path.join(folder, "card.png"))


VIP_ORANGE = (0xF6, 0x81, 0x4C)


def draw_plan_cards(folder=os.path.join(HERE, "themes", "zorvane")):
    """The picture plan card's grounds, 540 x 168, pale with a band of the tab's colour
    sweeping in from the right (green on the regular tab, orange on the vip tab), and the
    price plate, 200 x 88 in white, which the card tints with its accent colour."""
    for name, colour in (("plan_bg.png", ZORVANE_GREEN), ("plan_bg_vip.png", VIP_ORANGE)):
        ground = Canvas(540, 168)
        ground.fill(rounded_rect(0, 0, 540, 168, 18), (0xF7, 0xF9, 0xFB))
        ground.fill(lambda x, y: rounded_rect(0, 0, 540, 168, 18)(x, y) and (x - 620) ** 2 + (y - 84) ** 2 <= 260 ** 2,
                    colour, alpha=0.14)
        ground.fill(lambda x, y: rounded_rect(0, 0, 540, 168, 18)(x, y) and (x - 640) ** 2 + (y - 60) ** 2 <= 200 ** 2,
                    colour, alpha=0.18)
        ground.fill(rounded_rect(0, 0, 8, 168, 0), colour, alpha=0.9)
        ground.png(os.path.join(folder, name))

    plate = Canvas(200, 88)
    plate.fill(polygon([(14, 0), (200, 0), (200, 88), (14, 88), (0, 44)]), WHITE)
    plate.png(os.path.join(folder, "plan_price_bg.png"))


def draw_poster_background(theme, width=680, height=960):
    """The posters' background, drawn at twice the poster's usual size: the poster ground of
    the look (navy with amber for Brello, slate with green otherwise) darkening downwards,
    a soft glow of the accent at the top and faint diagonal bands, quiet enough for white
    text and a QR code anywhere on it."""
    if theme == "brello":
        top, bottom, accent = (0x1A, 0x33, 0x50), (0x0C, 0x18, 0x28), BRELLO_AMBER
    else:
        top, bottom, accent = (0x3D, 0x4D, 0x63), (0x22, 0x2C, 0x3A), ZORVANE_GREEN
    picture = Image.new("RGB", (width, height))
    pixels = picture.load()
    for y in range(height):
        t = y / (height - 1)
        shade = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
        for x in range(width):
            pixels[x, y] = shade
    glow = Image.new("L", (width, height), 0)
    ImageDraw.Draw(glow).ellipse((-width * 0.2, -height * 0.25, width * 1.2, height * 0.3), fill=70)
    glow = glow.filter(ImageFilter.GaussianBlur(110))
    picture = Image.composite(Image.new("RGB", (width, height), accent), picture, glow)
    bands = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(bands)
    for offset in range(-height, width, 140):
        draw.line((offset, height, offset + height, 0), fill=16, width=36)
    bands = bands.filter(ImageFilter.GaussianBlur(8))
    picture = Image.composite(Image.new("RGB", (width, height), WHITE), picture, bands)
    picture.save(os.path.join(HERE, "themes", theme, "poster_background.jpg"), "JPEG", quality=85, optimize=True,
                 progressive=True)


if __name__ == "__main__":
    for source in MARKS:
        draw_alias(source)
    for theme in ("brello", "zorvane"):
        draw_theme(theme)
    draw_shared()
    draw_code_placeholder()
    draw_payment_methods()
    draw_plan_cards()
    for theme in ("brello", "zorvane"):
        draw_poster_background(theme)

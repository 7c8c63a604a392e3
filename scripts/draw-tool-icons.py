#!/usr/bin/env python3
"""Draws the toolbar pictures of resources/ (32 x 32 PNG with transparency).

Each picture is a few flat shapes painted in order, sampled 4 x 4 per pixel
for smooth edges. Run from the source tree's root: scripts/draw-tool-icons.py
"""
import math
import struct
import zlib

SIZE = 32
SUB = 4


def png(path, pixels):
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


# ---- shapes: functions of (x, y) in picture units, true inside ----------
def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1, a0=None, a1=None):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if not (r0 <= d <= r1):
            return False
        if a0 is None:
            return True
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return (a - a0) % 360 <= (a1 - a0) % 360

    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return inside


def poly(points):
    def inside(x, y):
        c = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                c = not c
        return c

    return inside


def line(x0, y0, x1, y1, w):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - x0 - t * dx, y - y0 - t * dy) <= w / 2

    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def render(layers):
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r = g = b = a = 0.0
            for colour, shape in layers:
                hits = sum(
                    1
                    for sy in range(SUB)
                    for sx in range(SUB)
                    if shape(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB)
                )
                if not hits:
                    continue
                cov = hits / (SUB * SUB) * (colour[3] / 255 if len(colour) > 3 else 1.0)
                r = colour[0] * cov + r * (1 - cov)
                g = colour[1] * cov + g * (1 - cov)
                b = colour[2] * cov + b * (1 - cov)
                a = cov + a * (1 - cov)
            if a > 0:
                row.append((round(r / a * 1), round(g / a * 1), round(b / a * 1), round(a * 255)))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    # Colours were blended premultiplied; undo it for straight alpha.
    out = []
    for row in pixels:
        out.append([(min(255, c[0]), min(255, c[1]), min(255, c[2]), c[3]) for c in row])
    return out


BLUE = (41, 105, 176)
LIGHT_BLUE = (120, 170, 225)
GREEN = (46, 139, 87)
ORANGE = (222, 124, 34)
GOLD = (212, 160, 23)
GREY = (90, 96, 104)
PAPER = (250, 250, 246)
OUTLINE = (70, 76, 84)
RED = (190, 50, 50)


def document():
    return [
        (OUTLINE, poly([(6, 3), (20, 3), (26, 9), (26, 29), (6, 29)])),
        (PAPER, poly([(7.5, 4.5), (19.4, 4.5), (24.5, 9.6), (24.5, 27.5), (7.5, 27.5)])),
        (OUTLINE, poly([(19, 3.5), (25.5, 10), (19, 10)])),
        (GREY, union(rect(10, 13, 21, 14.2), rect(10, 16.5, 18, 17.7))),
    ]


def arrow_down(colour, cx, top, bottom):
    return (colour, union(rect(cx - 2.2, top, cx + 2.2, bottom - 5), poly([(cx - 6, bottom - 6), (cx + 6, bottom - 6), (cx, bottom)])))


def arrow_up(colour, cx, top, bottom):
    return (colour, union(rect(cx - 2.2, top + 5, cx + 2.2, bottom), poly([(cx - 6, top + 6), (cx + 6, top + 6), (cx, top)])))


ICONS = {
    # Two arrows chasing round a circle.
    "ToolRefresh": [
        (BLUE, ring(16, 16, 8, 12, 30, 160)),
        (BLUE, poly([(23.5, 2.5), (30.5, 11.5), (19.5, 13)])),
        (BLUE, ring(16, 16, 8, 12, 210, 340)),
        (BLUE, poly([(8.5, 29.5), (1.5, 20.5), (12.5, 19)])),
    ],
    # A key.
    "ToolLogin": [
        (GOLD, minus(circle(10, 16, 7.5), circle(8.5, 16, 2.6))),
        (GOLD, rect(15, 14, 29, 18)),
        (GOLD, union(rect(22, 18, 25, 23), rect(26.5, 18, 29, 21.5))),
    ],
    # A globe.
    "ToolOpenWeb": [
        (BLUE, circle(16, 16, 13)),
        (LIGHT_BLUE, circle(16, 16, 11.3)),
        (BLUE, union(ring(16, 16, 0, 0.1), rect(4, 15.2, 28, 16.8), rect(15.2, 4, 16.8, 28))),
        (BLUE, minus(union(poly([(16, 3), (22.5, 16), (16, 29), (9.5, 16)])), poly([(16, 5.5), (20.7, 16), (16, 26.5), (11.3, 16)]))),
        (BLUE, union(rect(6, 9.5, 26, 10.8), rect(6, 21.2, 26, 22.5))),
    ],
    # A page with an arrow leaving it.
    "ToolSaveConfig": document() + [arrow_down(GREEN, 22, 14, 31)],
    # A page with an arrow coming in.
    "ToolLoadConfig": document() + [arrow_up(ORANGE, 22, 14, 31)],
    # A chip with an arrow up.
    "ToolUpgradeFirmware": [
        (OUTLINE, union(*[rect(2, y, 26, y + 1.8) for y in (8, 13, 18, 23)])),
        (OUTLINE, rrect(5, 5, 23, 27, 2)),
        (GREY, rrect(7, 7, 21, 25, 1.5)),
        arrow_up(GREEN, 24, 4, 26),
    ],
    # A table of rows with an arrow to the right.
    "ToolExportList": [
        (OUTLINE, rect(3, 4, 22, 28)),
        (PAPER, rect(4.5, 5.5, 20.5, 26.5)),
        (BLUE, rect(4.5, 5.5, 20.5, 9.5)),
        (GREY, union(*[rect(6, y, 19, y + 1.3) for y in (12.5, 16.5, 20.5)])),
        (GREEN, union(rect(16, 17.8, 25, 22.2), poly([(24, 14), (31, 20), (24, 26)]))),
    ],
    # Three connected network nodes.
    "ToolChangeIP": [
        (GREY, union(line(16, 8, 7, 24, 2.2), line(16, 8, 25, 24, 2.2), line(7, 24, 25, 24, 2.2))),
        (BLUE, circle(16, 8, 5.5)),
        (GREEN, circle(7, 24, 5.5)),
        (ORANGE, circle(25, 24, 5.5)),
    ],
    # A network socket.
    "ToolChangePort": [
        (OUTLINE, rrect(3, 5, 29, 27, 3)),
        (PAPER, rrect(5, 7, 27, 25, 2)),
        (OUTLINE, poly([(9, 11), (23, 11), (23, 20), (19, 20), (19, 23), (13, 23), (13, 20), (9, 20)])),
        (GOLD, union(*[rect(x, 11, x + 1.2, 14.5) for x in (10.5, 13, 15.5, 18, 20.5)])),
    ],
    # A check mark.
    "ToolApply": [
        (GREEN, union(line(5, 16.5, 12.5, 24.5, 5), line(12.5, 24.5, 27, 8, 5))),
    ],
    # A gear.
    "ToolFactorySetting": [
        (GREY, minus(union(circle(16, 16, 10), *[
            poly([(16 + 8 * math.cos(a - 0.28), 16 + 8 * math.sin(a - 0.28)),
                  (16 + 14.5 * math.cos(a - 0.2), 16 + 14.5 * math.sin(a - 0.2)),
                  (16 + 14.5 * math.cos(a + 0.2), 16 + 14.5 * math.sin(a + 0.2)),
                  (16 + 8 * math.cos(a + 0.28), 16 + 8 * math.sin(a + 0.28))])
            for a in [i * math.pi / 4 for i in range(8)]]), circle(16, 16, 4.5))),
        (RED, ring(16, 16, 4.5, 6)),
    ],
}

if __name__ == "__main__":
    for name, layers in ICONS.items():
        png("resources/%s.png" % name, render(layers))
        print("resources/%s.png" % name)

#!/usr/bin/python3
"""Draws the program's own icon artwork into 32-bit BMP files with straight
alpha (bottom row first, 54-byte headers) and two ICO files:
  gui/viewports/data/gred16_1x.bmp, gred16_2x.bmp   graph editor, cells 16 (32)
  gui/viewports/data/gred32_1x.bmp, gred32_2x.bmp   toolbox, cells 32 (64)
  gui/viewports/data/gred48_1x.bmp, gred48_2x.bmp   time widgets, cells 48 (96)
  gui/viewports/data/knob_1x.bmp, knob_2x.bmp       scroll caps: two white dots of 12 (24)
  gui/viewports/data/hier_1x.bmp, hier_2x.bmp       hierarchy view, 128 x 128 (256 x 256), cells 16 (32)
  gui/grapheditor/data/gredit.ico, hierview.ico      the two windows' small icons (16 and 32)
Cells run row by row from the top-left, 8 to a row. Shapes are given in the
cell's own units (0..16, 0..32 or 0..48, y down) and sampled 4 x 4 per pixel.
   scripts/make-icons.py [ROOT]"""
import math
import os
import struct
import sys

SUB = 4


# ---------------------------------------------------------------- shapes

def rect(x0, y0, x1, y1):
    return lambda u, v: x0 <= u <= x1 and y0 <= v <= y1


def rrect(x0, y0, x1, y1, r):
    def f(u, v):
        if not (x0 <= u <= x1 and y0 <= v <= y1):
            return False
        cx = min(max(u, x0 + r), x1 - r)
        cy = min(max(v, y0 + r), y1 - r)
        return (u - cx) ** 2 + (v - cy) ** 2 <= r * r
    return f


def disc(cx, cy, r):
    return lambda u, v: (u - cx) ** 2 + (v - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda u, v: r0 * r0 <= (u - cx) ** 2 + (v - cy) ** 2 <= r1 * r1


def ellipse_ring(cx, cy, a, b, w):
    return lambda u, v: abs(((u - cx) / a) ** 2 + ((v - cy) / b) ** 2 - 1.0) < w


def poly(pts):
    def f(u, v):
        inside = False
        n = len(pts)
        for i in range(n):
            (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % n]
            if (ya > v) != (yb > v) and u < (xb - xa) * (v - ya) / (yb - ya) + xa:
                inside = not inside
        return inside
    return f


def seg(xa, ya, xb, yb, w):
    dx, dy = xb - xa, yb - ya
    ll = dx * dx + dy * dy or 1e-9

    def f(u, v):
        t = min(1.0, max(0.0, ((u - xa) * dx + (v - ya) * dy) / ll))
        return (u - xa - t * dx) ** 2 + (v - ya - t * dy) ** 2 <= w * w / 4
    return f


def path(pts, w):
    parts = [seg(a[0], a[1], b[0], b[1], w) for a, b in zip(pts, pts[1:])]
    return lambda u, v: any(p(u, v) for p in parts)


def union(*fs):
    return lambda u, v: any(f(u, v) for f in fs)


def minus(a, b):
    return lambda u, v: a(u, v) and not b(u, v)


def both(a, b):
    return lambda u, v: a(u, v) and b(u, v)


def curve(fn, x0, x1, w, steps=24):
    pts = [(x0 + (x1 - x0) * i / steps, fn(x0 + (x1 - x0) * i / steps)) for i in range(steps + 1)]
    return path(pts, w)


def arrow(xa, ya, xb, yb, w, head):
    """A shaft from a to b with a triangular head at b."""
    d = math.hypot(xb - xa, yb - ya) or 1
    ux, uy = (xb - xa) / d, (yb - ya) / d
    bx, by = xb - ux * head, yb - uy * head
    tri = poly([(xb, yb), (bx - uy * head * 0.7, by + ux * head * 0.7), (bx + uy * head * 0.7, by - ux * head * 0.7)])
    return union(seg(xa, ya, bx, by, w), tri)


def diamond(cx, cy, r):
    return poly([(cx, cy - r), (cx + r, cy), (cx, cy + r), (cx - r, cy)])


# ---------------------------------------------------------------- colours

def rgba(c, a=255):
    return ((c >> 16) & 255, (c >> 8) & 255, c & 255, a)


LIGHT = rgba(0xD8D8D8)
DIM = rgba(0x707070)
DARK = rgba(0x202020)
WHITE = rgba(0xFFFFFF)
GREEN = rgba(0x40C040)
RED = rgba(0xD83030)
YELLOW = rgba(0xF0D040)
ORANGE = rgba(0xF09020)
BLUE = rgba(0x4080E0)
KEY = rgba(0xF0F0F0)
KEYSEL = rgba(0xFF4040)


# ---------------------------------------------------------------- raster

class Sheet:
    def __init__(self, cols, rows, cell, scale):
        self.cell, self.scale = cell, scale
        self.px = cell * scale
        self.w, self.h = cols * self.px, rows * self.px
        self.cols = cols
        self.data = [[0.0, 0.0, 0.0, 0.0] for _ in range(self.w * self.h)]  # premultiplied floats, top-down

    def paint(self, index, layers):
        """Layers of (shape, colour) drawn over each other in cell units."""
        col, row = index % self.cols, index // self.cols
        ox, oy = col * self.px, row * self.px
        k = self.cell / self.px
        for y in range(self.px):
            for x in range(self.px):
                p = self.data[(oy + y) * self.w + ox + x]
                for shape, c in layers:
                    hits = 0
                    for sy in range(SUB):
                        for sx in range(SUB):
                            if shape((x + (sx + 0.5) / SUB) * k, (y + (sy + 0.5) / SUB) * k):
                                hits += 1
                    if not hits:
                        continue
                    a = hits / (SUB * SUB) * c[3] / 255.0
                    for i in range(3):
                        p[i] = c[i] / 255.0 * a + p[i] * (1 - a)
                    p[3] = a + p[3] * (1 - a)

    def bgra_bottom_up(self):
        out = bytearray()
        for y in range(self.h - 1, -1, -1):
            for x in range(self.w):
                r, g, b, a = self.data[y * self.w + x]
                if a > 0:
                    r, g, b = r / a, g / a, b / a
                out += bytes([round(b * 255), round(g * 255), round(r * 255), round(a * 255)])
        return bytes(out)


def bmp(w, h, pixels):
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) + info + pixels


def ico(images):
    """images: (size, bgra bottom-up) pairs."""
    head = struct.pack("<HHH", 0, 1, len(images))
    blobs = []
    for size, px in images:
        mask_row = ((size + 31) // 32) * 4
        info = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(px) + mask_row * size, 0, 0, 0, 0)
        blobs.append(info + px + bytes(mask_row * size))
    offset = 6 + 16 * len(images)
    for (size, _), blob in zip(images, blobs):
        head += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return head + b"".join(blobs)


# ---------------------------------------------------------------- graph editor, 16

def key_shape(base, c=8.0, r=4.2):
    d = base % 4
    if d == 0:
        return diamond(c, c, r)
    if d == 1:  # forward: a triangle pointing right
        return poly([(c - r * 0.8, c - r), (c + r, c), (c - r * 0.8, c + r)])
    return poly([(c + r * 0.8, c - r), (c - r, c), (c + r * 0.8, c + r)])


def key_layers(icon):
    base = 32 + icon % 4
    shape, rim = key_shape(base), key_shape(base, r=5.4)
    kind = (icon - 32) // 4  # 0 plain, 1 selected, 2 mixed
    layers = [(rim, DARK)]
    if kind == 0:
        layers.append((shape, KEY))
    elif kind == 1:
        layers.append((shape, KEYSEL))
    else:
        layers += [(both(shape, rect(0, 0, 8, 16)), KEY), (both(shape, rect(8, 0, 16, 16)), KEYSEL)]
    return layers


def lock(closed, body_colour):
    body = rrect(3.5, 7.5, 12.5, 14, 1)
    if closed:
        return [(both(ring(8, 7, 2.4, 3.8), rect(0, 2, 16, 7.6)), LIGHT), (seg(4.8, 7, 4.8, 8, 1.4), LIGHT),
                (seg(11.2, 7, 11.2, 8, 1.4), LIGHT), (body, body_colour)]
    return [(both(ring(10.5, 5, 2.4, 3.6), rect(0, 0, 16, 5.5)), LIGHT), (seg(12.9, 5, 12.9, 7.6, 1.2), LIGHT),
            (minus(body, rect(4.7, 8.7, 11.3, 12.8)), body_colour)]


def eye(open_):
    if open_:
        return [(ellipse_ring(8, 8, 6.5, 3.6, 0.28), LIGHT), (disc(8, 8, 2.2), LIGHT)]
    return [(both(ellipse_ring(8, 8, 6.5, 3.6, 0.28), rect(0, 8, 16, 16)), DIM)]


def wave(v):
    return 8 - 3.5 * math.sin((v - 2) / 12 * 2 * math.pi)


def gred16():
    icons = {
        0: [(poly([(6, 4), (11, 8), (6, 12)]), LIGHT)],
        1: [(poly([(4, 6), (12, 6), (8, 11)]), LIGHT)],
        2: [(curve(wave, 2, 14, 1.8), GREEN)],
        3: [(curve(wave, 2, 14, 1.8), DIM)],
        10: [(both(curve(wave, 2, 14, 1.8), rect(0, 0, 8, 16)), GREEN), (both(curve(wave, 2, 14, 1.8), rect(8, 0, 16, 16)), DIM)],
        4: [(disc(8, 8, 4.5), GREEN)],
        5: [(ring(8, 8, 3.2, 4.6), RED), (seg(5, 11, 11, 5, 1.4), RED)],
        11: [(disc(8, 8, 4.5), rgba(0x40C040, 120)), (rect(5, 7.2, 11, 8.8), LIGHT)],
        12: [(ring(8, 8, 3.2, 4.6), rgba(0xD83030, 120)), (rect(5, 7.2, 11, 8.8), LIGHT)],
        6: eye(True),
        7: eye(False),
        8: lock(True, RED),
        9: lock(False, DIM),
        13: [(rrect(3, 3, 13, 13, 1.5), LIGHT), (path([(5, 8), (7.3, 10.5), (11, 5.5)], 1.8), DARK)],
        14: [(minus(rrect(3, 3, 13, 13, 1.5), rrect(4.3, 4.3, 11.7, 11.7, 0.8)), LIGHT), (rect(4.3, 8, 11.7, 11.7), LIGHT)],
        15: [(minus(rrect(3, 3, 13, 13, 1.5), rrect(4.3, 4.3, 11.7, 11.7, 0.8)), LIGHT)],
        53: [(poly([(3, 3), (13, 3), (8, 10)]), WHITE)],
    }
    # Zoom widgets: arrows apart; pan widgets: a bar with arrows up and down.
    zoom = union(arrow(8, 7, 8, 1.5, 1.6, 3.5), arrow(8, 9, 8, 14.5, 1.6, 3.5))
    pan = union(arrow(8, 6, 8, 1.5, 1.4, 3), arrow(8, 10, 8, 14.5, 1.4, 3), rect(3.5, 7.2, 12.5, 8.8))
    icons.update({16: [(zoom, LIGHT)], 17: [(zoom, YELLOW)], 20: [(zoom, DIM)],
                  18: [(pan, LIGHT)], 19: [(pan, YELLOW)], 21: [(pan, DIM)]})
    for i in list(range(32, 35)) + list(range(36, 39)) + list(range(40, 43)):
        icons[i] = key_layers(i)
    # Run ends: the glyph's dark rim again, drawn over the ends of a stretched run.
    for i in (44, 45, 46):
        b = 32 + i % 4
        icons[i] = [(minus(key_shape(b, r=5.4), key_shape(b, r=4.2)), DARK)]
    # Stretched middles: a band the width of the cell, rims above and below.
    band, rims = rect(0, 5.2, 16, 10.8), union(rect(0, 4, 16, 5.2), rect(0, 10.8, 16, 12))
    icons[51] = [(rims, DARK), (band, KEY)]
    icons[55] = [(rims, DARK), (band, KEYSEL)]
    icons[59] = [(rims, DARK), (rect(0, 5.2, 16, 8), KEY), (rect(0, 8, 16, 10.8), KEYSEL)]
    return 8, 8, 16, icons


# ---------------------------------------------------------------- graph editor, 32 (toolbox)

def gred32():
    frame = lambda c: [(rrect(1, 1, 31, 31, 5), c)]
    key = diamond(22, 22, 5)
    icons = {
        1: frame(rgba(0x3070C0, 170)) + [(minus(rrect(1, 1, 31, 31, 5), rrect(2.5, 2.5, 29.5, 29.5, 4)), rgba(0x80B0F0))],
        2: frame(rgba(0x204880, 220)),
        4: frame(rgba(0x000000, 110)), 5: frame(rgba(0x000000, 110)), 6: frame(rgba(0x000000, 110)),
        28: frame(rgba(0x000000, 110)), 33: frame(rgba(0x000000, 110)), 35: frame(rgba(0x000000, 110)),
        19: [(minus(rrect(1, 1, 31, 31, 5), rrect(2.5, 2.5, 29.5, 29.5, 4)), rgba(0x9090A0))],
        20: frame(rgba(0x204880, 220)),
        8: [(poly([(9, 5), (9, 25), (14, 20.5), (17.5, 28), (20.5, 26.5), (17, 19.5), (23.5, 19)]), WHITE),
            (minus(poly([(9, 5), (9, 25), (14, 20.5), (17.5, 28), (20.5, 26.5), (17, 19.5), (23.5, 19)]),
                   poly([(10.3, 8.2), (10.3, 22), (14.3, 18.2), (18, 25.6), (18.7, 25.2), (15, 18), (20.5, 17.8)])), DARK)],
        9: [(arrow(11, 16, 11, 4, 2, 5), LIGHT), (arrow(11, 16, 11, 28, 2, 5), LIGHT), (key, YELLOW)],
        10: [(arrow(16, 11, 4, 11, 2, 5), LIGHT), (arrow(16, 11, 28, 11, 2, 5), LIGHT), (key, YELLOW)],
        11: [(diamond(14, 16, 9), YELLOW), (union(rect(20, 5, 23, 15), rect(16.5, 8.5, 26.5, 11.5)), GREEN)],
        12: [(diamond(14, 16, 9), YELLOW), (union(seg(18, 5, 27, 14, 3), seg(27, 5, 18, 14, 3)), RED)],
        13: [(curve(lambda u: 16 - 9 * math.sin((u - 4) / 24 * 2 * math.pi), 4, 28, 2.2), GREEN), (ring(10, 8.5, 4, 5.5), YELLOW)],
        14: [(ring(13, 13, 6, 8.5), LIGHT), (seg(19, 19, 27, 27, 4), LIGHT)],
        16: [(ring(16, 16, 10, 12.5), LIGHT), (seg(16, 16, 16, 8, 2.2), LIGHT), (seg(16, 16, 21, 19, 2.2), LIGHT)],
        37: [(rect(5, 7, 27, 10), LIGHT), (rect(5, 14.5, 20, 17.5), LIGHT), (rect(5, 22, 13, 25), LIGHT)],
        17: [(path([(6, 26), (12, 6), (18, 26)], 2.6), LIGHT), (seg(8.5, 18, 15.5, 18, 2.2), LIGHT),
             (path([(20, 8), (27, 8), (20, 25), (27, 25)], 2.2), LIGHT)],
        18: [(path([(4, 24), (10, 18), (14, 22), (20, 8), (24, 20), (28, 16)], 2.2), LIGHT), (disc(20, 8, 2.5), RED)],
        22: [(path([(4, 20), (12, 19), (15, 5), (18, 19), (28, 18)], 2.2), GREEN), (disc(15, 5, 2.6), RED)],
        23: [(rect(5, 5, 13, 13), LIGHT), (rect(19, 5, 27, 13), LIGHT), (rect(5, 19, 13, 27), LIGHT), (rect(19, 19, 27, 27), LIGHT)],
        31: [(poly([(8, 12), (24, 12), (16, 21)]), LIGHT)],
        24: [(rect(4, 7, 26, 10), BLUE), (rect(9, 15, 28, 18), BLUE), (rect(4, 23, 20, 26), BLUE),
             (diamond(8, 8.5, 3), KEY), (diamond(22, 16.5, 3), KEY), (diamond(12, 24.5, 3), KEY)],
        25: [(curve(lambda u: 16 - 9 * math.sin((u - 4) / 24 * 2 * math.pi), 4, 28, 2.2), GREEN),
             (curve(lambda u: 16 + 6 * math.cos((u - 4) / 24 * 2 * math.pi), 4, 28, 2.2), RED)],
        26: [(arrow(16, 16, 5, 16, 2, 5), LIGHT), (arrow(16, 16, 27, 16, 2, 5), LIGHT),
             (rect(2, 8, 4, 24), LIGHT), (rect(28, 8, 30, 24), LIGHT)],
        27: [(rect(5, 11, 27, 13.5), BLUE), (rect(5, 15, 27, 17.5), BLUE), (rect(5, 19, 27, 21.5), BLUE),
             (arrow(16, 2, 16, 9, 2, 4), LIGHT), (arrow(16, 30, 16, 23, 2, 4), LIGHT),
             (diamond(10, 12.2, 2.2), KEY), (diamond(20, 16.2, 2.2), KEY), (diamond(14, 20.2, 2.2), KEY)],
        36: [(rect(5, 11, 27, 13.5), BLUE), (rect(5, 15, 27, 17.5), BLUE), (rect(5, 19, 27, 21.5), BLUE),
             (arrow(16, 2, 16, 9, 2, 4), LIGHT), (arrow(16, 30, 16, 23, 2, 4), LIGHT)],
        29: [(rect(4, 6, 28, 26), rgba(0x505050)), (rect(4, 6, 12, 26), rgba(0x707070)), (rect(20, 6, 28, 26), rgba(0x606060))],
        30: [(rect(4, 6, 12, 26), rgba(0x30A030)), (rect(12, 6, 20, 26), rgba(0xD0C030)), (rect(20, 6, 28, 26), rgba(0xC03030))],
        32: [(curve(lambda u: 16 - 8 * math.sin((u - 4) / 24 * 2 * math.pi), 4, 28, 2.2), GREEN),
             (curve(lambda u: 16 + 8 * math.sin((u - 4) / 24 * 2 * math.pi), 4, 28, 1.6), DIM), (rect(3, 24, 11, 29), YELLOW)],
        34: [(rect(5, 6, 27, 9), DIM), (rect(5, 12, 27, 15), YELLOW), (rect(5, 18, 27, 21), DIM), (rect(5, 24, 27, 27), YELLOW)],
    }
    return 8, 5, 32, icons


# ---------------------------------------------------------------- graph editor, 48 (time widgets)

def gred48():
    tab = rrect(4, 16, 44, 32, 4)
    label = union(rrect(8, 14, 46, 34, 4), poly([(0, 24), (9, 17), (9, 31)]))
    icons = {
        0: [(rect(23, 0, 25, 17), ORANGE), (minus(tab, rrect(5.5, 17.5, 42.5, 30.5, 3)), DARK),
            (rrect(5.5, 17.5, 42.5, 30.5, 3), rgba(0xFFE8A0))],
        1: [(label, DARK), (union(rrect(9.5, 15.5, 44.5, 32.5, 3), poly([(2.5, 24), (10, 18.6), (10, 29.4)])), rgba(0xFFE8A0))],
        2: [(rect(4, 22, 44, 26), LIGHT), (rrect(18, 14, 30, 34, 3), ORANGE)],
        3: [(minus(rect(4, 14, 44, 34), rect(6, 16, 42, 32)), LIGHT), (rect(16, 16, 28, 32), rgba(0x80A0D0, 200))],
        5: [(poly([(26, 24), (40, 14), (40, 34)]), ORANGE), (minus(poly([(26, 24), (40, 14), (40, 34)]), poly([(29.5, 24), (38.5, 17.5), (38.5, 30.5)])), DARK)],
    }
    return 6, 1, 48, icons


def knob():
    return 2, 1, 12, {0: [(disc(6, 6, 6), WHITE)], 1: [(disc(6, 6, 6), WHITE)]}


# ---------------------------------------------------------------- hierarchy view

def hier():
    return 8, 8, 16, {
        0: [(poly([(6, 4), (11, 8), (6, 12)]), rgba(0xC8C8C8))],
        1: [(poly([(4, 6), (12, 6), (8, 11)]), rgba(0xC8C8C8))],
        6: [(ellipse_ring(8, 8, 6.5, 3.6, 0.28), rgba(0xE0E0E0)), (disc(8, 8, 2.2), rgba(0xE0E0E0))],
        7: [(both(ellipse_ring(8, 8, 6.5, 3.6, 0.28), rect(0, 8, 16, 16)), rgba(0x909090))],
        8: [(l[0], rgba(0xD0D0D0) if l[1] == LIGHT else l[1]) for l in lock(True, RED)],
        9: [(l[0], rgba(0xA0A0A0)) for l in lock(False, DIM)],
    }


def window_icon(kind, size):
    s = Sheet(1, 1, 16, size // 16)
    if kind == "gredit":
        layers = [(rrect(0.5, 0.5, 15.5, 15.5, 2.5), rgba(0x283848)), (rect(2, 11.5, 14, 12.5), DIM),
                  (curve(lambda u: 8 - 4.5 * math.sin((u - 2) / 12 * 2 * math.pi), 2, 14, 1.6), GREEN),
                  (diamond(5, 4.5, 1.8), KEY), (diamond(11, 11.5, 1.8), KEY)]
    else:
        layers = [(rrect(0.5, 0.5, 15.5, 15.5, 2.5), rgba(0x384028)), (rect(3, 3, 7, 6), YELLOW),
                  (rect(4.5, 6, 5.5, 13), LIGHT), (rect(5, 8.5, 9, 9.5), LIGHT), (rect(5, 12, 9, 13), LIGHT),
                  (rect(9, 7, 13, 11), BLUE), (rect(9, 10.5, 13, 14.5), GREEN)]
    s.paint(0, layers)
    return s.bgra_bottom_up()


def sheet(layout, scale):
    cols, rows, cell, icons = layout
    s = Sheet(cols, rows, cell, scale)
    for i, layers in icons.items():
        s.paint(i, layers)
    return bmp(s.w, s.h, s.bgra_bottom_up())


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    data = os.path.join(root, "gui", "viewports", "data")
    for name, layout in (("gred16", gred16()), ("gred32", gred32()), ("gred48", gred48()), ("knob", knob()), ("hier", hier())):
        for scale in (1, 2):
            with open(os.path.join(data, "%s_%dx.bmp" % (name, scale)), "wb") as f:
                f.write(sheet(layout, scale))
    icons = os.path.join(root, "gui", "grapheditor", "data")
    os.makedirs(icons, exist_ok=True)
    for kind in ("gredit", "hierview"):
        with open(os.path.join(icons, kind + ".ico"), "wb") as f:
            f.write(ico([(16, window_icon(kind, 16)), (32, window_icon(kind, 32))]))


main()

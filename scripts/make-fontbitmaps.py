#!/usr/bin/python3
"""Renders the two built-in font bitmaps of the OpenGL views:
gui/viewports/data/font_1x.bmp (256 x 512, cells of 16 x 16) and font_2x.bmp
(512 x 1024, cells of 32 x 32). 8-bit BMP files whose bytes are glyph
coverage: 16 columns by 32 rows of cells, glyph g in column g / 32 and row
g % 32, its baseline 10/16 of a cell below the cell's top, its ink starting
one pixel (two at 2x) from the cell's left. Glyphs 0-255 are the Windows-1252
code page, glyphs 256-511 the same characters in bold (the second half is
what byte 15 selects, as in the movable toolbars' titles). Control bytes and
undefined characters stay empty. Needs ImageMagick's convert and the DejaVu
fonts.
   scripts/make-fontbitmaps.py [FOLDER]"""
import os
import struct
import subprocess
import sys

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
CONTROLS = (9, 10, 13, 14, 15, 32)


def char_of(g):
    c = g % 256
    if c < 33 or c in CONTROLS or c == 127:
        return None
    try:
        return bytes([c]).decode("cp1252")
    except UnicodeDecodeError:
        return None


def mvg_text(ch):
    if ch in '"\\':
        return "\\" + ch
    return ch


def render(scale, folder):
    cw = ch_ = 16 * scale
    w, h = cw * 16, ch_ * 32
    base = (ch_ * 10) // 16
    lines = ["font '%s'" % FONT, "font-size %d" % (11 * scale), "fill white", "text-antialias 1"]
    for g in range(512):
        if g == 256:
            lines.append("font '%s'" % BOLD)
        c = char_of(g)
        if c is None:
            continue
        x = (g // 32) * cw + scale
        y = (g % 32) * ch_ + base
        lines.append('text %d,%d "%s"' % (x, y, mvg_text(c)))
    raw = subprocess.run(["convert", "-size", "%dx%d" % (w, h), "xc:black", "-density", "72",
                          "-draw", "\n".join(lines), "-colorspace", "gray", "-depth", "8", "gray:-"],
                         check=True, stdout=subprocess.PIPE).stdout
    assert len(raw) == w * h, len(raw)
    # Clear each cell's right-most column so that no glyph runs into the next cell.
    pix = bytearray(raw)
    for row in range(h):
        for col in range(16):
            pix[row * w + col * cw + cw - 1] = 0
    palette = b"".join(bytes([i, i, i, 0]) for i in range(256))
    rows = b"".join(bytes(pix[r * w:(r + 1) * w]) for r in range(h - 1, -1, -1))
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    out = os.path.join(folder, "font_%dx.bmp" % scale)
    with open(out, "wb") as f:
        f.write(header + info + palette + rows)
    print(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "gui", "viewports", "data")
    for scale in (1, 2):
        render(scale, folder)


main()

#!/usr/bin/python3
"""Checks of the perspective view's overlays against numpy (the pinhole model
and OpenGL's frustum of perspcamera_ref.py, the Classic lens's quadratic
distortion r (1 + k r^2) with r^2 = A^2 u^2 + v^2, the note box rules):

  marks PPM X Y POSES FRAME W H OVERLAY
      the locked camera's 2-D marks: every tracker position at FRAME is
      undistorted by numpy, carried to 1.01 x near on the ray and projected;
      the centroid of the pixels of the tracker's colour around it must lie
      within 0.5 px. Prints the largest distance.
  names PPM X Y POSES FRAME W H OVERLAY on|off
      the named solved trackers: their colour's pixels in the band under the
      projected point (text top 2 px below it): at least 6 with names on, at
      most 1 with names off.
  notes PPM X Y W H OVERLAY LOCKED
      every note: the box's pixel 4 px inside from the anchor toward the middle
      of the view carries the note colour, the pixel 3 px outside does not;
      a note of the camera's shot shows only in the locked view.
  label PPM X Y W H OVERLAY LINES
      rows of the label colour in the upper left corner form LINES lines.
  rings PPM X Y POSES FRAME W H OVERLAY ROW|-1
      the flash ring: with ROW flashing, 12 points at radius 20 px around its
      projection carry the ring colour 199; with -1 none of them does.
Prints "ok ..." or the first difference and exits 1.
"""
import importlib.util
import math
import os
import sys

import numpy as np

source = importlib.util.spec_from_file_location(
    "perspcamera_ref", os.path.join(os.path.dirname(os.path.abspath(__file__)), "perspcamera_ref.py"))
cam = importlib.util.module_from_spec(source)
sys.argv, saved = [sys.argv[0], "none"], sys.argv
try:
    source.loader.exec_module(cam)
except (KeyError, SystemExit, IndexError):
    pass
sys.argv = saved


def colour_of(c):
    return np.array([c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF], int)


def read_overlay(path):
    out = {"uv": [], "name": [], "note": [], "colour": {}}
    for line in open(path):
        v = line.split()
        if v[0] == "lens":
            out["k"], out["aspect"] = float(v[1]), float(v[2])
        elif v[0] == "uv":
            out["uv"].append((int(v[1]), int(v[2]), float(v[3]), float(v[4]), int(v[5])))
        elif v[0] == "name":
            out["name"].append((int(v[1]), np.array([float(x) for x in v[2:5]]), int(v[5])))
        elif v[0] == "note":
            out["note"].append((int(v[1]), float(v[2]), float(v[3]), int(v[4]), int(v[5]), int(v[6])))
        elif v[0] == "colour":
            out["colour"][int(v[1])] = int(v[2])
    return out


def undistort(u, v, k, A):
    """The point whose image under (u, v)(1 + k r^2), r^2 = A^2 u^2 + v^2, is (u, v):
    the real root of k r^3 + r - R = 0 nearest R."""
    R = math.sqrt(A * A * u * u + v * v)
    if k == 0 or R == 0:
        return u, v
    roots = np.roots([k, 0.0, 1.0, -R])
    real = [r.real for r in roots if abs(r.imag) < 1e-9 and r.real > 0]
    r = min(real, key=lambda x: abs(x - R))
    return u * r / R, v * r / R


def setup(args):
    img = cam.read_ppm(args[0])
    X, Y, poses, frame, W, H = int(args[1]), int(args[2]), args[3], int(args[4]), int(args[5]), int(args[6])
    fov, R, o = cam.camera_at(poses, frame)
    P, M = cam.matrices(fov, R, o, W, H, 1, 0, 0, 1)
    PM = P @ M

    def proj(p):
        c = PM @ np.array([p[0], p[1], p[2], 1.0])
        if c[3] <= cam.NEAR * 1.001:
            return None
        ndc = c[:3] / c[3]
        return np.array([(ndc[0] + 1) * W / 2 - 0.5, H - (ndc[1] + 1) * H / 2 - 0.5])

    return img, X, Y, frame, W, H, fov, R, o, proj


def check_marks(args):
    img, X, Y, frame, W, H, fov, R, o, proj = setup(args)
    ov = read_overlay(args[7])
    k, A = ov["k"], ov["aspect"]
    inv_tan = 1 / math.tan(fov / 2)
    worst, count = 0.0, 0
    for row, f, u, v, colour in ov["uv"]:
        if f != frame:
            continue
        uu, vv = undistort(u, v, k, A)
        c_cam = np.array([uu / inv_tan, -vv / (inv_tan * A), -1.0]) * (1.01 * cam.NEAR)
        s = proj(R.T @ c_cam + o)
        if s is None or not (10 <= s[0] <= W - 11 and 10 <= s[1] <= H - 11):
            continue
        x0, y0 = int(round(s[0])), int(round(s[1]))
        box = img[Y + y0 - 8:Y + y0 + 9, X + x0 - 8:X + x0 + 9].astype(int)
        hit = np.abs(box - colour_of(colour)).max(axis=2) <= 6
        ys, xs = np.nonzero(hit)
        if len(xs) < 8:
            raise SystemExit("2-D mark of tracker %d at frame %d: %d pixels of its colour near (%.2f, %.2f)" %
                             (row, frame, len(xs), s[0], s[1]))
        centre = np.array([xs.mean() + x0 - 8, ys.mean() + y0 - 8])
        d = float(np.linalg.norm(centre - s))
        if d > 0.5:
            raise SystemExit("2-D mark of tracker %d at frame %d: centre (%.3f, %.3f), numpy (%.3f, %.3f): %.3f px" %
                             (row, frame, centre[0], centre[1], s[0], s[1], d))
        worst, count = max(worst, d), count + 1
    if count < 8:
        raise SystemExit("only %d 2-D marks checked" % count)
    print("ok %d 2-D marks, largest distance %.3f px" % (count, worst))


def check_names(args):
    img, X, Y, frame, W, H, fov, R, o, proj = setup(args)
    ov = read_overlay(args[7])
    on = args[8] == "on"
    seen = []
    for row, p, colour in ov["name"]:
        s = proj(p)
        if s is None or not (30 <= s[0] <= W - 31 and 5 <= s[1] <= H - 30):
            continue
        x0, y0 = int(round(s[0])), int(round(s[1]))
        band = img[Y + y0 + 1:Y + y0 + 22, X + x0 - 30:X + x0 + 31].astype(int)
        n = int((np.abs(band - colour_of(colour)).max(axis=2) <= 12).sum())
        if (on and n < 6) or (not on and n > 1):
            raise SystemExit("name of tracker %d at (%.2f, %.2f), names %s: %d pixels of its colour below it" %
                             (row, s[0], s[1], args[8], n))
        seen.append(n)
    if not seen:
        raise SystemExit("no named tracker in the view")
    print("ok %d names %s (pixels %s)" % (len(seen), args[8], seen))


def check_notes(args):
    img = cam.read_ppm(args[0])
    X, Y, W, H = int(args[1]), int(args[2]), int(args[3]), int(args[4])
    ov = read_overlay(args[5])
    locked = args[6] == "1"
    c = (W / H) / ov["aspect"] if locked else 1.0
    checked = 0
    for row, x, y, stationary, shot_only, colour in ov["note"]:
        if stationary:
            ax, ay = round((1 + x) * 0.5 * W - 0.5), round((1 + y) * 0.5 * H - 0.5)
        else:
            ax, ay = round((x + 1) * 0.5 * W - 0.5), round((c * y + 1) * 0.5 * H - 0.5)
        sx = 1 if ax < W / 2 else -1
        sy = 1 if ay < H / 2 else -1
        want = colour_of(colour)
        # Rows of the pixel projection start one row down: the box spans ay + 1 ...
        inner = img[Y + ay + (1 if sy > 0 else 0) + 4 * sy, X + ax + (0 if sx > 0 else -1) + 4 * sx].astype(int)
        outer = img[Y + ay + (1 if sy > 0 else 0) - 3 * sy, X + ax + (0 if sx > 0 else -1) - 3 * sx].astype(int)
        shown = not shot_only or locked
        has = int(np.abs(inner - want).max()) <= 2
        if has != shown:
            raise SystemExit("note %d at anchor (%d, %d): inner pixel %s, note colour %s, expected %s" %
                             (row, ax, ay, inner, want, "shown" if shown else "hidden"))
        if shown and int(np.abs(outer - want).max()) <= 2:
            raise SystemExit("note %d at anchor (%d, %d): the pixel outside its corner has the note colour" %
                             (row, ax, ay))
        checked += 1
    print("ok %d notes (%s view)" % (checked, "locked" if locked else "free"))


def check_label(args):
    img = cam.read_ppm(args[0])
    X, Y, W, H = int(args[1]), int(args[2]), int(args[3]), int(args[4])
    ov = read_overlay(args[5])
    lines = int(args[6])
    want = colour_of(ov["colour"][6])
    area = img[Y:Y + min(H, 140), X:X + min(W, 260)].astype(int)
    rows = (np.abs(area - want).max(axis=2) <= 10).sum(axis=1) > 0
    # Lines are runs of text rows; a gap of one or two rows (a glyph's thin
    # part below the tolerance) stays inside a line.
    runs, last = 0, -100
    for r in np.nonzero(rows)[0]:
        if r - last > 3:
            runs += 1
        last = r
    if runs != lines:
        raise SystemExit("label: %d lines of its colour in the upper left corner, expected %d (rows %s)" %
                         (runs, lines, np.nonzero(rows)[0].tolist()))
    print("ok label of %d lines" % lines)


def check_rings(args):
    img, X, Y, frame, W, H, fov, R, o, proj = setup(args)
    ov = read_overlay(args[7])
    row = int(args[8])
    want = colour_of(ov["colour"][199])
    checked = 0
    for r, p, colour in ov["name"]:
        s = proj(p)
        if s is None or not (25 <= s[0] <= W - 26 and 25 <= s[1] <= H - 26):
            continue
        # The pixel projection sits half a pixel left and down of the 3-D mapping.
        cx, cy = s[0] - 0.5, s[1] + 0.5
        hits = 0
        for i in range(12):
            a = math.radians(30 * i + 6)
            px, py = int(round(cx + 20 * math.cos(a))), int(round(cy + 20 * math.sin(a)))
            hits += int(np.abs(img[Y + py, X + px].astype(int) - want).max() <= 2)
        if (r == row and hits < 12) or (r != row and hits > 0):
            raise SystemExit("flash ring of tracker %d (flashing %d): %d of 12 ring points in colour 199" %
                             (r, row, hits))
        checked += 1
    if not checked:
        raise SystemExit("no named tracker in the view")
    print("ok flash rings of %d trackers (row %d flashing)" % (checked, row))


def burn_cell_score(img, x0, y0, part):
    """How well the screen at (x0, y0) shows a strip cell: the share of its
    opaque texels found (a column may land one pixel to either side, as the
    quads' texel edges fall on pixel centres) less the share of its clear
    texels that show glyph white."""
    h, g = part.shape[0], part.shape[1]
    solid = part[:, :, 3] == 255
    clear = np.zeros((h, g), bool)
    for y in range(1, h - 1):
        for x in range(1, g - 1):
            clear[y, x] = (part[y - 1:y + 2, x - 1:x + 2, 3] == 0).all()
    wide = img[y0:y0 + h, x0 - 1:x0 + g + 1].astype(int)
    # The strip holds blue, green, red; the screen red, green, blue.
    want = part[:, :, 2::-1]
    near = np.zeros((h, g), bool)
    for sx in (0, 1, 2):
        near |= np.abs(wide[:, sx:sx + g] - want).max(axis=2) <= 3
    score = (near & solid).sum() / solid.sum() if solid.any() else 1.0
    return score - ((wide[:, 1:g + 1].min(axis=2) >= 250) & clear).sum() / max(1, clear.sum())


def check_burnin(args):
    """The burnt text's glyphs: at each place, x = W - 2h - h/2 - g (n - 2) + i g
    and y = H - 2h the cell's centre, the strip cell of its character shows,
    better than any other cell."""
    img = cam.read_ppm(args[0])
    X, Y, W, H = int(args[1]), int(args[2]), int(args[3]), int(args[4])
    raw = open(args[5], "rb").read()
    sw, sh = int.from_bytes(raw[18:22], "little"), int.from_bytes(raw[22:26], "little")
    strip = np.frombuffer(raw[54:54 + sw * sh * 4], np.uint8).reshape(sh, sw, 4)[::-1].astype(int)
    text = args[6]
    alphabet = "{0123456789 .:;+-}"
    g, h, n = sw // 18, sh, len(text)
    for i, ch in enumerate(text):
        cx, cy = W - 2 * h - h // 2 - g * (n - 2) + i * g, H - 2 * h
        scores = []
        for cell in range(18):
            part = strip[:, cell * g:(cell + 1) * g]
            scores.append(max(burn_cell_score(img, X + int(math.floor(cx - g / 2)) + ox, Y + cy - h // 2 + oy, part)
                              for oy in (-1, 0, 1) for ox in (-1, 0, 1)))
        want = alphabet.index(ch)
        best = int(np.argmax(scores))
        if scores[want] < 0.85 or scores[want] < scores[best]:
            raise SystemExit("burn-in: glyph %d '%s' scores %.0f%%, the cell of '%s' %.0f%%" %
                             (i, ch, 100 * scores[want], alphabet[best], 100 * scores[best]))
    print("ok burn-in %s at its places" % text)


if __name__ == "__main__":
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    table = {"marks": check_marks, "names": check_names, "notes": check_notes, "label": check_label, "rings": check_rings,
             "burnin": check_burnin}
    if cmd not in table:
        raise SystemExit(__doc__)
    table[cmd](sys.argv[2:])

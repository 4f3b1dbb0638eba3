#!/usr/bin/python3
"""Checks of the perspective camera test against numpy (the pinhole model and
OpenGL's frustum and lighting definitions):

  gl DUMP POSES FRAME W H ZOOM PANX JITTER PIXASPECT STEREO
      every set-up in DUMP (the view's OpenGL state read back with glGetDoublev)
      equals the numpy projection and modelview within 1e-6 relative; FRAME -1
      is the free camera, pN the free camera at the position of frame N, else
      the generated camera at FRAME from POSES;
      STEREO 1 expects a left eye and a right eye
  pix PPM X Y POSES FRAME W H ZOOM PANX JITTER PIXASPECT POINTS
      each world point of POINTS shows as the one yellow pixel of its 5 x 5
      neighbourhood, at the numpy-projected pixel within 0.5 px
  stereopix PPM X Y W H POINTS
      a free stereo frame in the default mode 49: each test point is green
      from the first (left) eye at its left-eye pixel and red from the second
      eye at its right-eye pixel, over colour 211 (0x484848)
  horizon PPM X Y W H
      the free level camera's horizon crosses the middle of the view in colour
      237 ("Persp Horizon Line", 0xFF8000) blended (alpha 0.4, not opaque)
      over colour 325 (0x404040)
  lights DUMP VARIANT POSES FRAME
      the OpenGL lights read back with glGetLightfv are those of the scene
Prints "ok ..." or the first difference and exits 1.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from ppm import read_ppm_bytes as read_ppm  # noqa: E402

DEG = math.pi / 180
NEAR, FAR = 40 * 0.002, 40 * 10.0   # world size 40, relative clips 0.002 and 10
IO, VERGE = 0.3, 12.0


def free_camera():
    R = np.array([[1, 0, 0], [0, 0, 1], [0, -1, 0]], float)
    return 45 * DEG, R, np.array([0, -100, 10], float)


def camera_at(poses, frame):
    if isinstance(frame, str):          # "pN": the free camera at the position of frame N
        fov, R, o = free_camera()
        return fov, R, camera_at(poses, int(frame[1:]))[2]
    if frame < 0:
        return free_camera()
    for line in open(poses):
        v = line.split()
        if int(v[0]) == frame:
            n = [float(x) for x in v[1:]]
            return n[0], np.array(n[1:10]).reshape(3, 3), np.array(n[10:13])
    raise SystemExit("no pose of frame %d" % frame)


def left_eye(R, o):
    a = math.atan(IO / VERGE)
    X, Z = R[0], R[2]
    R2 = np.array([math.cos(a) * X + math.sin(a) * Z, R[1], -math.sin(a) * X + math.cos(a) * Z])
    return R2, o - IO * X


def matrices(fov, R, o, W, H, zoom, panx, jitter, pa):
    aspect = W / H * pa
    half_h = NEAR * math.tan(fov / 2) / aspect
    half_w = half_h * aspect
    l, r = half_w * (panx - 1 / zoom), half_w * (panx + 1 / zoom)
    b, t = half_h * (-1 / zoom), half_h * (1 / zoom)
    l, r = l - jitter * (r - l) / W, r - jitter * (r - l) / W
    b, t = b - jitter * (t - b) / H, t - jitter * (t - b) / H
    P = np.array([
        [2 * NEAR / (r - l), 0, (r + l) / (r - l), 0],
        [0, 2 * NEAR / (t - b), (t + b) / (t - b), 0],
        [0, 0, -(FAR + NEAR) / (FAR - NEAR), -2 * FAR * NEAR / (FAR - NEAR)],
        [0, 0, -1, 0]])
    C = np.eye(4)
    C[:3, :3] = R.T
    C[:3, 3] = o
    return P, np.linalg.inv(C)


def setups(dump):
    out, cur = [], None
    for line in open(dump):
        w = line.split()
        if not w:
            continue
        if w[0] == "setup":
            cur = {"eye": int(w[2]), "lights": []}
            out.append(cur)
        elif w[0] == "P":
            cur["P"] = np.array([float(x) for x in w[1:17]]).reshape(4, 4).T
        elif w[0] == "M":
            cur["M"] = np.array([float(x) for x in w[1:17]]).reshape(4, 4).T
        elif w[0] == "light":
            n = [float(x) for x in w[4:8] + w[9:13] + w[14:18]]
            cur["lights"].append((int(w[2]), np.array(n[0:4]), np.array(n[4:8]), np.array(n[8:12])))
        elif w[0] == "model":
            cur["ambient"] = np.array([float(x) for x in w[2:6]])
            cur["twoside"] = int(w[7])
    return out


def rel(a, b):
    return np.max(np.abs(a - b)) / np.max(np.abs(b))


def frame_arg(text):
    return text if text.startswith("p") else int(text)


def check_gl(args):
    dump, poses, frame = args[0], args[1], frame_arg(args[2])
    W, H, zoom, panx, jitter, pa, stereo = int(args[3]), int(args[4]), float(args[5]), float(args[6]), \
        float(args[7]), float(args[8]), int(args[9])
    fov, R, o = camera_at(poses, frame)
    got = setups(dump)
    want_eyes = [1, 2] if stereo else [0]
    if [s["eye"] for s in got] != want_eyes:
        raise SystemExit("set-ups of eyes %s, expected %s" % ([s["eye"] for s in got], want_eyes))
    worst = 0
    for s in got:
        Re, oe = left_eye(R, o) if s["eye"] == 1 and frame == -1 else (R, o)
        P, M = matrices(fov, Re, oe, W, H, zoom, panx, jitter, pa)
        dp, dm = rel(s["P"], P), rel(s["M"], M)
        worst = max(worst, dp, dm)
        if dp > 1e-6 or dm > 1e-6:
            raise SystemExit("eye %d: projection %.3g, modelview %.3g off\n%s\n%s\n%s\n%s" %
                             (s["eye"], dp, dm, s["P"], P, s["M"], M))
    print("ok %d set-up(s), largest relative difference %.2g" % (len(got), worst))




def check_pix(args):
    img = read_ppm(args[0])
    X, Y, poses, frame = int(args[1]), int(args[2]), args[3], frame_arg(args[4])
    W, H, zoom, panx, jitter, pa = int(args[5]), int(args[6]), float(args[7]), float(args[8]), float(args[9]), \
        float(args[10])
    fov, R, o = camera_at(poses, frame)
    P, M = matrices(fov, R, o, W, H, zoom, panx, jitter, pa)
    yellow = (img[..., 0] > 200) & (img[..., 1] > 200) & (img[..., 2] < 60)
    worst, n = 0.0, 0
    for line in open(args[11]):
        p = np.array([float(x) for x in line.split()] + [1.0])
        c = P @ M @ p
        ndc = c[:3] / c[3]
        gx = (ndc[0] + 1) * W / 2 - 0.5          # pixel-centre coordinates, y down
        gy = H - (ndc[1] + 1) * H / 2 - 0.5
        if not (1 <= gx <= W - 2 and 1 <= gy <= H - 2) or c[3] <= 0:
            continue
        px, py = int(round(gx)), int(round(gy))
        box = yellow[Y + py - 2:Y + py + 3, X + px - 2:X + px + 3]
        if not yellow[Y + py, X + px] or box.sum() != 1:
            raise SystemExit("point %s: expected at (%.3f, %.3f) of the view; yellow pixels near it:\n%s" %
                             (p[:3], gx, gy, box.astype(int)))
        worst = max(worst, abs(px - gx), abs(py - gy))
        n += 1
    if n < 3:
        raise SystemExit("only %d points in view" % n)
    print("ok %d points at their pixels, largest offset %.3f px" % (n, worst))


def check_lights(args):
    dump, variant, poses, frame = args[0], args[1], args[2], int(args[3])
    s = setups(dump)[0]
    M = s["M"]
    ln = math.sqrt(126.0)
    want = []   # (position in eye coordinates, diffuse)
    if variant in ("none", "onehidden"):
        want.append((np.array([-5 / ln, 1 / ln, 10 / ln, 0]), np.array([1, 1, 1, 1.0])))
    elif variant == "dirpoint":
        d = np.array([0, 3, 4.0]) / 5
        want.append((np.append(M[:3, :3] @ d, 0), np.array([0x40 / 255, 0x80 / 255, 1, 1])))
        want.append((M @ np.array([-1, 5, 2, 1.0]), np.array([0, 1, 0x80 / 255, 1])))
    for i, (enabled, pos, dif, amb) in enumerate(s["lights"]):
        if i < len(want):
            wp, wd = want[i]
            if not enabled or np.max(np.abs(pos - wp)) > 1e-4 * max(1, np.max(np.abs(wp))) or \
                    np.max(np.abs(dif - wd)) > 1e-6 or np.max(np.abs(amb - [0, 0, 0, 1])) > 1e-6:
                raise SystemExit("light %d: %s %s %s %s, expected %s %s" % (i, enabled, pos, dif, amb, wp, wd))
        elif enabled:
            raise SystemExit("light %d is enabled" % i)
    amb = np.array([0x40 / 255, 0x30 / 255, 0x20 / 255, 1])
    if np.max(np.abs(s["ambient"] - amb)) > 1e-6:
        raise SystemExit("model ambient %s, expected %s" % (s["ambient"], amb))
    if s["twoside"] != 1:
        raise SystemExit("two-sided lighting off")
    print("ok %s: %d light(s) on, model ambient %s" % (variant, len(want), s["ambient"][:3]))


def check_stereo_pix(args):
    img = read_ppm(args[0]).astype(int)
    X, Y, W, H = (int(a) for a in args[1:5])
    fov, R, o = free_camera()
    Rl, ol = left_eye(R, o)
    eyes = [matrices(fov, Rl, ol, W, H, 1, 0, 0, 1), matrices(fov, R, o, W, H, 1, 0, 0, 1)]
    spots = []   # (eye, x, y)
    for line in open(args[5]):
        p = np.array([float(x) for x in line.split()] + [1.0])
        for e, (P, M) in enumerate(eyes):
            c = P @ M @ p
            gx = (c[0] / c[3] + 1) * W / 2 - 0.5
            gy = H - (c[1] / c[3] + 1) * H / 2 - 0.5
            if c[3] > 0 and 2 <= gx <= W - 3 and 2 <= gy <= H - 3:
                spots.append((e, int(round(gx)), int(round(gy))))
    bg, n = 0x48, 0
    for e, x, y in spots:
        if any((f, a, b) != (e, x, y) and abs(a - x) <= 1 and abs(b - y) <= 1 for f, a, b in spots):
            continue   # another point's pixel next to it
        got = tuple(img[Y + y, X + x])
        want = (bg, 255, 0) if e == 0 else (255, bg, bg)
        if max(abs(g - w) for g, w in zip(got, want)) > 2:
            raise SystemExit("%s eye point at (%d, %d): %s, expected %s" % (("left", "right")[e], x, y, got, want))
        n += 1
    if n < 6:
        raise SystemExit("only %d eye points checked" % n)
    print("ok %d eye points in their eye's channels" % n)


def check_horizon(args):
    img = read_ppm(args[0]).astype(float)
    X, Y, W, H = (int(a) for a in args[1:5])
    bg, line = np.array([0x40, 0x40, 0x40]), np.array([0x00, 0x80, 0xFF])
    rows = img[Y + H // 2 - 3:Y + H // 2 + 3, X + W // 4:X + 3 * W // 4]
    # Each pixel as a blend of the line over the background: the same fraction
    # in every channel; blended at 0.4 (the rasteriser may share it between
    # the two rows the line runs between), never opaque.
    f = (rows - bg) / (line - bg)
    same = np.max(f, axis=2) - np.min(f, axis=2) <= 0.04
    frac = f.mean(axis=2)
    blended = same & (frac > 0.15) & (frac < 0.45)
    cols = blended.any(axis=0).mean()
    if cols < 0.95:
        raise SystemExit("the horizon shows in %.0f%% of the columns; colours at the middle: %s" %
                         (100 * cols, img[Y + H // 2 - 3:Y + H // 2 + 3, X + W // 2]))
    print("ok the horizon crosses %.0f%% of the middle columns, blended by at most %.2f" %
          (100 * cols, frac[blended].max()))


{"gl": check_gl, "pix": check_pix, "lights": check_lights, "horizon": check_horizon,
 "stereopix": check_stereo_pix}[sys.argv[1]](sys.argv[2:])

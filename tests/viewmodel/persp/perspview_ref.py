#!/usr/bin/python3
"""Reference values of the perspective view's camera, computed with numpy from
the pinhole model and OpenGL's own matrix definitions: reads request lines on
stdin and prints one answer line per request.

  cam FOV W H PIXASPECT ZOOM PANX PANY JITX JITY NEAR FAR M00 .. M32
      -> P p0..p15 M m0..m15   (projection and modelview, column-major)
  pt X Y Z   (after a cam line)
      -> S sx sy gx gy          (screen mapping of the pinhole; OpenGL window
                                 point of the same matrices, y down, pixel centres)
  blend A00..A32 AX AY AZ DX DY DZ X
      -> B b0..b11 E e0..e11    (B = rotation of the ZXY angles times A, origin
                                 moved by D; E the expected blend at fraction X)
  stereo W H MODE
      -> H hex bytes of the combined picture of the synthetic eyes
  pick X Y W H VX VY VW VH
      -> K k0..k15              (GLU's pick matrix: translate, then scale)
"""
import math
import sys

import numpy as np


def rx(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[1, 0, 0], [0, c, s], [0, -s, c]])


def ry(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, 0, -s], [0, 1, 0], [s, 0, c]])


def rz(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, s, 0], [-s, c, 0], [0, 0, 1]])


def rot_zxy(ax, ay, az):
    # Row-vector rotations: p * Rz * Rx * Ry.
    return rz(az) @ rx(ax) @ ry(ay)


def frustum(l, r, b, t, n, f):
    return np.array([
        [2 * n / (r - l), 0, (r + l) / (r - l), 0],
        [0, 2 * n / (t - b), (t + b) / (t - b), 0],
        [0, 0, -(f + n) / (f - n), -2 * f * n / (f - n)],
        [0, 0, -1, 0],
    ])


def camera(fov, w, h, pa, zoom, px, py, jx, jy, n, f, rows):
    aspect = w / h * pa
    half_h = n * math.tan(fov / 2) / aspect     # vertical half extent at the near plane
    half_w = half_h * aspect
    l, r = half_w * (px - 1 / zoom), half_w * (px + 1 / zoom)
    b, t = half_h * (py - 1 / zoom), half_h * (py + 1 / zoom)
    dx = -jx * (r - l) / w
    dy = -jy * (t - b) / h
    P = frustum(l + dx, r + dx, b + dy, t + dy, n, f)
    R = np.array(rows[:9]).reshape(3, 3)        # rows: the camera's X, Y, Z axes
    o = np.array(rows[9:12])
    C = np.eye(4)
    C[:3, :3] = R.T                              # column-vector form: axes as columns
    C[:3, 3] = o
    M = np.linalg.inv(C)
    return P, M, R, o


def stereo_input(w, h):
    n = w * h * 4
    i = np.arange(n, dtype=np.int64)
    left = ((i * 37 + 11) % 251).astype(np.uint8)
    right = ((i * 91 + 5) % 241).astype(np.uint8)
    return left.reshape(h, w, 4), right.reshape(h, w, 4)


def stereo(w, h, mode):
    L, R = stereo_input(w, h)
    out = R.copy()
    if mode & 0x300:
        start = 1 if mode & 0x200 else 0
        out[start::2] = L[start::2]
    elif mode & 0x400:
        half, quarter = h // 2, h // 4
        top = R[quarter:quarter + (h - half)]
        out[half:] = top
        out[:half] = L[quarter:quarter + half]
    elif mode & 0x40:
        l1 = (L[..., :3].astype(np.int32).sum(axis=2) >> 2).astype(np.uint8)
        l2 = (R[..., :3].astype(np.int32).sum(axis=2) >> 2).astype(np.uint8)
        for c, bit in enumerate((0x08, 0x10, 0x20)):
            out[..., c] = l1 if mode & bit else l2
    else:
        mr = np.array([0xFF if mode & 1 else 0, 0xFF if mode & 2 else 0, 0xFF if mode & 4 else 0, 0xFF], np.uint8)
        ml = np.array([0xFF if mode & 8 else 0, 0xFF if mode & 16 else 0, 0xFF if mode & 32 else 0, 0xFF], np.uint8)
        out = (L & ml) | (R & mr)
    return out.tobytes().hex()


def fmt(v):
    return " ".join("%.17g" % x for x in v)


def main():
    cam = None
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "cam":
            v = [float(x) for x in w[1:]]
            fov, W, H, pa, zoom, px, py, jx, jy, n, f = v[:11]
            P, M, R, o = camera(fov, W, H, pa, zoom, px, py, jx, jy, n, f, v[11:23])
            cam = (fov, W, H, zoom, px, py, P, M, R, o)
            print("P", fmt(P.T.flatten()), "M", fmt(M.T.flatten()))
        elif w[0] == "pt":
            fov, W, H, zoom, px, py, P, M, R, o = cam
            p = np.array([float(x) for x in w[1:4]])
            c = R @ (p - o)                    # camera coordinates; the camera looks along -Z
            d = math.tan(fov / 2)
            u = c[0] / -c[2] / d               # normalised: -1 .. 1 across the width
            v = -c[1] / -c[2] * (W / H) / d
            sx = ((u - px) * zoom + 1) * W / 2 - 0.5
            sy = ((v + py) * zoom + 1) * H / 2 - 0.5
            clip = P @ M @ np.append(p, 1.0)
            ndc = clip[:3] / clip[3]
            gx = (ndc[0] + 1) * W / 2 - 0.5
            gy = H - (ndc[1] + 1) * H / 2 - 0.5
            print("S", fmt([sx, sy, gx, gy]))
        elif w[0] == "blend":
            v = [float(x) for x in w[1:]]
            A = np.array(v[:9]).reshape(3, 3)
            ao = np.array(v[9:12])
            ang = v[12:15]
            d = np.array(v[15:18])
            x = v[18]
            B = rot_zxy(*ang) @ A
            bo = ao + d
            E = rot_zxy(*(a * x for a in ang)) @ A
            eo = ao + x * d
            print("B", fmt(list(B.flatten()) + list(bo)), "E", fmt(list(E.flatten()) + list(eo)))
        elif w[0] == "pick":
            x, y, pw, ph, vx, vy, vw, vh = (float(t) for t in w[1:9])
            T = np.eye(4)
            T[0, 3] = (vw - 2 * (x - vx)) / pw
            T[1, 3] = (vh - 2 * (y - vy)) / ph
            S = np.diag([vw / pw, vh / ph, 1.0, 1.0])
            print("K", fmt((T @ S).T.flatten()))
        elif w[0] == "stereo":
            W, H, mode = int(w[1]), int(w[2]), int(w[3])
            print("H", stereo(W, H, mode))
        sys.stdout.flush()


main()

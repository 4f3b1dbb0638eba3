#!/usr/bin/python3
"""numpy reference of the perspective view's framing and handle drags.

Request lines on stdin, one answer line each on stdout:
  fill W H FOV cam(12) P(3)...   the framing projection of the points through
                                 the camera placement (rows X Y Z origin):
                                 "fill e cx cy" with e the largest |x'|,|y'|
                                 and (cx, cy) the centre of their ranges.
  locked W H FOV cam(12) P(3)... the pan and zoom that centre the points in
                                 front of the camera and fill 0.85:
                                 "locked px py zoom" (zoom 0 for one point).
  move W H FOV ZOOM PX PY S cam(12) P0(3) A(3) x0 y0 x1 y1
                                 the point of the axis line P0 + t A nearest
                                 the mouse ray of each client point, by least
                                 squares on [A, -D]: "move t0 t1 Q(3)" with
                                 Q = P0 + (t1 - t0) A.
"""
import math
import sys

import numpy as np


def cam(nums):
    m = np.eye(4)
    m[:3, :3] = np.array(nums[:9]).reshape(3, 3)
    m[3, :3] = nums[9:12]
    return m


def project(W, H, fov, c, pts):
    O = 1 / math.tan(fov / 2)
    a = W / H
    inv = np.linalg.inv(c)
    out = []
    for p in pts:
        q = np.append(p, 1.0) @ inv
        w = -q[2]
        out.append((O * q[0] / w, -O * a * q[1] / w, w))
    return out


def ray(W, H, fov, zoom, px, py, s, c, x, y):
    u = ((x + 0.5) * 2 / W - 1) / zoom + px
    v = ((y + 0.5) * 2 / H - 1) / zoom - py
    t = math.tan(fov / 2)
    d = np.array([u * t, -v * t / ((W / H) * s), -1.0])
    d /= np.linalg.norm(d)
    return d @ c[:3, :3]


def nearest(P0, A, C, D):
    M = np.stack([A, -D], axis=1)
    sol, *_ = np.linalg.lstsq(M, C - P0, rcond=None)
    return sol[0]


def main():
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        n = [float(x) for x in w[1:]]
        if w[0] in ("fill", "locked"):
            W, H, fov = n[:3]
            c = cam(n[3:15])
            pts = np.array(n[15:]).reshape(-1, 3)
            pr = project(W, H, fov, c, pts)
            if w[0] == "fill":
                e = max(max(abs(x), abs(y)) for x, y, _ in pr)
                xs = [x for x, _, _ in pr]
                ys = [y for _, y, _ in pr]
                print("fill %.17g %.17g %.17g" % (e, (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2))
            else:
                pr = [p for p in pr if p[2] > 0]
                xs = [x for x, _, _ in pr]
                ys = [y for _, y, _ in pr]
                px, py = (min(xs) + max(xs)) / 2, -(min(ys) + max(ys)) / 2
                half = max((max(xs) - min(xs)) / 2, (max(ys) - min(ys)) / 2)
                print("locked %.17g %.17g %.17g" % (px, py, 0.85 / half if half > 0 else 0))
        elif w[0] == "move":
            W, H, fov, zoom, px, py, s = n[:7]
            c = cam(n[7:19])
            P0 = np.array(n[19:22])
            A = np.array(n[22:25])
            x0, y0, x1, y1 = n[25:29]
            C = c[3, :3]
            t0 = nearest(P0, A, C, ray(W, H, fov, zoom, px, py, s, c, x0, y0))
            t1 = nearest(P0, A, C, ray(W, H, fov, zoom, px, py, s, c, x1, y1))
            Q = P0 + (t1 - t0) * A
            print("move %.17g %.17g %.17g %.17g %.17g" % (t0, t1, Q[0], Q[1], Q[2]))
        else:
            print("unknown")
        sys.stdout.flush()


main()

"""Reference mattes and overlays for roto splines.

Input: a text file of blocks
  size W H aspect object
  spline obj inverted live xscale yscale n      then n lines "x y" (outline vertices)
  matte PATH                 our matte: W x H bytes, top row first
  overlay SRC OUT BPP C1 C2 OPACITY   our overlay of the source (bottom-up rows)
  end
Output, one line per block: for a matte "numpy-differences imagemagick-
differences largest-distance-of-a-difference-from-an-edge", for an overlay
"differences".
"""
import os
import subprocess
import sys
import tempfile

import numpy as np


def winding(px, py, vx, vy):
    """The non-zero winding number of the points (px, py) about the closed polygon."""
    wn = np.zeros(px.shape, dtype=np.int64)
    for i in range(len(vx) - 1):
        x0, y0, x1, y1 = vx[i], vy[i], vx[i + 1], vy[i + 1]
        side = (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0)
        up = (y0 <= py) & (py < y1) & (side > 0)
        down = (y1 <= py) & (py < y0) & (side < 0)
        wn += up.astype(np.int64) - down.astype(np.int64)
    return wn


def owners(W, H, aspect, splines):
    """Owner of every pixel: a spline's object, -1 garbage, -2 nobody."""
    i = np.arange(W, dtype=np.float64)
    j = np.arange(H, dtype=np.float64)
    xn = (i + 0.5) * 2.0 / W - 1.0
    yn = (j + 0.5) * 2.0 / H - 1.0
    own = np.full((H, W), -2, dtype=np.int64)
    for s in reversed(splines):
        if not s['live']:
            continue
        vx, vy = s['x'], s['y']
        px = np.broadcast_to(aspect * xn[None, :] * s['xs'], (H, W))
        py = np.broadcast_to(yn[:, None] * s['ys'], (H, W))
        if len(vx):
            box = (px >= vx.min()) & (px <= vx.max()) & (py >= vy.min()) & (py <= vy.max())
            inside = box & (winding(px, py, vx, vy) != 0)
        else:
            inside = np.zeros((H, W), dtype=bool)
        claim = inside != bool(s['inv'])
        who = -1 if s['obj'] < 0 else s['obj']
        own[(own == -2) & claim] = who
    return own


def magick_claims(W, H, aspect, s):
    """One spline's claims drawn by ImageMagick (the drawing's fill-rule nonzero), no antialiasing."""
    if len(s['x']) < 3:
        c = np.zeros((H, W), dtype=bool)
        return c != bool(s['inv'])
    # Back to pixel positions: ImageMagick puts the centre of pixel i at i.
    cx = (s['x'] / (aspect * s['xs']) + 1.0) * W / 2.0 - 0.5
    cy = (s['y'] / s['ys'] + 1.0) * H / 2.0 - 0.5
    pts = ' '.join('%.9f,%.9f' % (a, b) for a, b in zip(cx, cy))
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, 'out.gray')
        subprocess.run(['/usr/bin/convert', '-size', '%dx%d' % (W, H), 'xc:black', '+antialias', '-fill', 'white',
                        '-stroke', 'none', '-draw', 'fill-rule nonzero polygon ' + pts, '-depth', '8', 'gray:' + out],
                       check=True)
        c = np.fromfile(out, dtype=np.uint8).reshape(H, W) > 127
    return c != bool(s['inv'])


def edge_distance(W, H, aspect, splines, jj, ii):
    """Distance in pixels from pixel centres to the nearest outline edge."""
    best = np.full(len(ii), np.inf)
    for s in splines:
        if not s['live'] or len(s['x']) < 2:
            continue
        cx = (s['x'] / (aspect * s['xs']) + 1.0) * W / 2.0 - 0.5
        cy = (s['y'] / s['ys'] + 1.0) * H / 2.0 - 0.5
        for k in range(len(cx) - 1):
            ax, ay, bx, by = cx[k], cy[k], cx[k + 1], cy[k + 1]
            dx, dy = bx - ax, by - ay
            l2 = dx * dx + dy * dy
            t = np.zeros(len(ii)) if l2 == 0 else np.clip(((ii - ax) * dx + (jj - ay) * dy) / l2, 0, 1)
            best = np.minimum(best, np.hypot(ii - ax - t * dx, jj - ay - t * dy))
    return best


def main():
    lines = open(sys.argv[1]).read().split('\n')
    out = []
    k = 0
    W = H = 0
    aspect = 1.0
    obj = 0
    splines = []
    while k < len(lines):
        f = lines[k].split()
        k += 1
        if not f:
            continue
        if f[0] == 'size':
            W, H, aspect, obj = int(f[1]), int(f[2]), float(f[3]), int(f[4])
            splines = []
        elif f[0] == 'spline':
            n = int(f[6])
            xy = np.array([[float(v) for v in lines[k + m].split()] for m in range(n)]).reshape(n, 2)
            k += n
            splines.append(dict(obj=int(f[1]), inv=int(f[2]), live=int(f[3]), xs=float(f[4]), ys=float(f[5]),
                                x=xy[:, 0].copy(), y=xy[:, 1].copy()))
        elif f[0] == 'matte':
            ours = np.fromfile(f[1], dtype=np.uint8).reshape(H, W)
            own = owners(W, H, aspect, splines)
            ref = np.where(own == obj, 255, 0).astype(np.uint8)
            nd = int((ref != ours).sum())
            # ImageMagick: the same stack from its own polygon fills.
            im = np.full((H, W), -2, dtype=np.int64)
            for s in reversed(splines):
                if not s['live']:
                    continue
                claim = magick_claims(W, H, aspect, s)
                im[(im == -2) & claim] = -1 if s['obj'] < 0 else s['obj']
            imref = np.where(im == obj, 255, 0).astype(np.uint8)
            jj, ii = np.nonzero(imref != ours)
            far = 0.0
            if len(ii):
                far = float(edge_distance(W, H, aspect, splines, jj.astype(float), ii.astype(float)).max())
            out.append('%d %d %.9f' % (nd, len(ii), far))
        elif f[0] == 'overlay':
            bpp, c1, c2, e = int(f[3]), int(f[4]), int(f[5]), int(f[6])
            stride = 4 * W if bpp == 4 else (3 * W + 3) & ~3
            src = np.fromfile(f[1], dtype=np.uint8).reshape(H, stride)
            ours = np.fromfile(f[2], dtype=np.uint8).reshape(H, stride)
            own = owners(W, H, aspect, splines)
            ref = src.copy()

            def bgr(c):
                v = np.array([(c >> 16) & 255, (c >> 8) & 255, c & 255], dtype=np.int64)
                return v if e == 256 else (e * v) >> 8

            col = [bgr(c1), bgr(c2)]
            g = 256 - e
            size = 64 if W >= 8192 else 16 if W < 3840 else 32
            shift = 1 if aspect * H / W >= 1.7 else 0
            for j in range(H):
                row = H - 1 - j
                for i in range(W):
                    if own[j, i] == obj:
                        continue
                    c = col[1] if ((i ^ (j >> shift)) & size) else col[0]
                    px = src[row, i * bpp:i * bpp + 3].astype(np.int64)
                    ref[row, i * bpp:i * bpp + 3] = ((g * px) >> 8) + c if g else c
            out.append('%d' % int((ref != ours).sum()))
    open(sys.argv[2], 'w').write('\n'.join(out) + '\n')


main()

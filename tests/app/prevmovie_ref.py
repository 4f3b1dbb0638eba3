#!/usr/bin/python3
"""Checks of the preview movie test against numpy:

  mean PPM FOLDER N W H
      FOLDER holds the N single passes of one frame as read back (RGBA rows
      bottom first, pass_N_I.rgba); PPM is that frame as the movie wrote it.
      Every pixel where the passes differ (an edge) equals the mean of the
      passes within 1 level; there are at least 200 such pixels (the passes
      really were shifted).
Prints "ok ..." or the first difference and exits 1.
"""
import sys

import numpy as np


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        parts.append(data[pos:end])
        pos = end
    pos += 1
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(data[pos:pos + w * h * 3], np.uint8).reshape(h, w, 3)


def passes(folder, n, w, h):
    out = []
    for i in range(n):
        raw = np.fromfile("%s/pass_%d_%d.rgba" % (folder, n, i), np.uint8)
        if raw.size != w * h * 4:
            raise SystemExit("pass %d holds %d bytes, not %d" % (i, raw.size, w * h * 4))
        out.append(raw.reshape(h, w, 4)[::-1, :, :3])
    return np.stack(out).astype(np.int32)


def mean(args):
    frame = read_ppm(args[0]).astype(np.int32)
    n, w, h = int(args[2]), int(args[3]), int(args[4])
    p = passes(args[1], n, w, h)
    if frame.shape != (h, w, 3):
        raise SystemExit("the frame is %s, not %dx%d" % (frame.shape, w, h))
    edge = (p.max(axis=0) - p.min(axis=0)).max(axis=2) > 16
    count = int(edge.sum())
    if count < 200:
        print("only %d pixels differ between the %d passes" % (count, n))
        return 1
    m = p.mean(axis=0)
    diff = np.abs(frame - m).max(axis=2)
    worst = float(diff[edge].max())
    if worst > 1.0:
        y, x = np.argwhere(edge & (diff == diff[edge].max()))[0]
        print("pixel %d,%d is %s, the mean of the passes %s" % (x, y, frame[y, x], m[y, x]))
        return 1
    flat = np.abs(frame - m).max(axis=2)[~edge].max()
    print("ok: %d edge pixels of %d passes within %.3f of their mean (elsewhere %.3f)" % (count, n, worst, flat))
    return 0


if __name__ == "__main__":
    sys.exit({"mean": mean}[sys.argv[1]](sys.argv[2:]))

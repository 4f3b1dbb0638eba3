# Writes a lidar text file with numpy: n points of `cols` numbers a line
# (3 x y z; 4 with intensity; 6 and 9 with 0..255 colours, 9 adding three
# more numbers; 7 intensity then 0..1 colours), every value a multiple of
# 1/64 so that its six decimals are exact. Then a reference beside it:
#   n cols
#   mean x y z
#   low x y z
#   high x y z
#   row index and its numbers, for every `step`th line
# The 0..255 colours are written as whole numbers, without a dot.
import sys

import numpy as np

path, n, cols, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
step = int(sys.argv[5]) if len(sys.argv) > 5 else 9973
origin = np.array([float(a) for a in sys.argv[6].split(",")]) if len(sys.argv) > 6 else np.zeros(3)
rng = np.random.default_rng(seed)

# Each column: values in units of 1/64 and the count of integer digits.
columns = []
for a in range(3):
    columns.append((origin[a] * 64 + rng.integers(0, 200 * 64, n), 7))
if cols == 4:
    columns.append((rng.integers(0, 2048 * 64, n) // 64 * 64, 4))
if cols in (6, 9):
    for _ in range(3):
        columns.append((rng.integers(0, 256, n) * 64, -3))
if cols == 9:
    for _ in range(3):
        columns.append((rng.integers(0, 64, n), 1))
if cols == 7:
    columns.append((rng.integers(0, 100 * 64, n), 3))
    for _ in range(3):
        columns.append((rng.integers(0, 65, n), 1))


def digits(units, width):
    # Fixed-point text "IIII.FFFFFF" of non-negative multiples of 1/64; a
    # negative width writes the whole numbers "III".
    if width < 0:
        width = -width
        whole = units.astype(np.int64) // 64
        pw = 10 ** np.arange(width - 1, -1, -1, dtype=np.int64)
        return ((whole[:, None] // pw[None, :]) % 10 + 48).astype(np.uint8)
    micro = units.astype(np.int64) * 15625  # 1e6 / 64
    total = width + 6
    pw = 10 ** np.arange(total - 1, -1, -1, dtype=np.int64)
    d = (micro[:, None] // pw[None, :]) % 10 + 48
    out = np.empty((len(units), total + 1), dtype=np.uint8)
    out[:, :width] = d[:, :width]
    out[:, width] = ord(".")
    out[:, width + 1:] = d[:, width:]
    return out


parts = []
for k, (units, width) in enumerate(columns):
    parts.append(digits(units, width))
    sep = np.full((n, 1), ord("\n") if k == len(columns) - 1 else ord(" "), dtype=np.uint8)
    parts.append(sep)
np.hstack(parts).tofile(path)

vals = np.stack([c[0] / 64.0 for c in columns], axis=1)
with open(path + ".ref", "w") as out:
    out.write("%d %d\n" % (n, cols))
    out.write("%.17g %.17g %.17g\n" % tuple(vals[:, :3].mean(axis=0)))
    out.write("%.17g %.17g %.17g\n" % tuple(vals[:, :3].min(axis=0)))
    out.write("%.17g %.17g %.17g\n" % tuple(vals[:, :3].max(axis=0)))
    for i in range(0, n, step):
        out.write("%d %s\n" % (i, " ".join("%.17g" % v for v in vals[i])))

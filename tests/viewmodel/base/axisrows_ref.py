#!/usr/bin/python3
"""Reference errors of the constrained points view, computed independently
with numpy in user coordinates: prints the table pasted into
axisrows_test.cpp (kRefErrors)."""
import numpy as np

# name, seed, solved, lock bits, target index (-1 none), distance
TRACKERS = [
    ("Tracker1", (1, 2, 3), (1.1, 2.3, 2.5), 0x5, -1, 0.0),
    ("Tracker2", (0, 0, 0), (0.5, 1.0, 4.0), 0x2, 0, 2.0),
    ("Tracker10", (9, 9, 9), (0.2, -0.3, 0.1), 0xF, -1, 0.0),
    ("Tracker3", (0, 0, 0), (-1.0, 0.25, 2.0), 0x0, 0, 1.5),
    ("Tracker4", (0, 0, 0), (3.0, -2.0, 1.0), 0x6, 0, 0.75),
]

TO_USER = {
    0: np.eye(3),
    1: np.array([[1, 0, 0], [0, 0, 1], [0, -1, 0]], float),  # user = (x, z, -y)
    2: np.array([[1, 0, 0], [0, 0, 1], [0, 1, 0]], float),   # user = (x, z, y)
}


def user_bits(bits, mode):
    if mode == 0:
        return bits
    out = bits & ~0x66
    for y, z in ((2, 4), (0x20, 0x40)):
        if bits & y:
            out |= z
        if bits & z:
            out |= y
    return out


def error(i, mode):
    name, seed, solved, lock, target, dist = TRACKERS[i]
    m = TO_USER[mode]
    s = m @ np.array(solved, float)
    ub = user_bits(lock, mode)
    mask = np.array([(ub >> k) & 1 for k in range(3)], bool)
    if target >= 0:
        d = s - m @ np.array(TRACKERS[target][2], float)
        e = np.sum(d[mask] ** 2)
        if dist != 0 and (lock & 7) != 7:
            e += (np.linalg.norm(d) - dist) ** 2
        return np.sqrt(e)
    ref = np.zeros(3) if lock & 8 else m @ np.array(seed, float)
    return np.sqrt(np.sum((s - ref)[mask] ** 2))


for mode in (0, 1, 2):
    print("    {%d, {%s}}," % (mode, ", ".join("%.17g" % error(i, mode) for i in range(len(TRACKERS)))))

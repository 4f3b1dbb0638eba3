#!/usr/bin/python3
"""Reference values of the track smoothing and gap filling, computed
independently with numpy: prints the tables pasted into finalize_test.cpp
(kTrack, kSmoothCases, kGapCases)."""
import numpy as np

FRAMES = [0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22]
U = [0.3 * np.sin(0.37 * f) + 0.01 * ((f * 7919) % 13) / 13.0 for f in FRAMES]
V = [-0.2 + 0.004 * f + 0.002 * np.cos(1.3 * f) for f in FRAMES]


def half_width(a, hmax):
    before = 0
    while before < hmax and a - before - 1 >= 0 and FRAMES[a - before - 1] == FRAMES[a] - before - 1:
        before += 1
    after = 0
    while after < hmax and a + after + 1 < len(FRAMES) and FRAMES[a + after + 1] == FRAMES[a] + after + 1:
        after += 1
    return min(before, after)


def smooth(hmax, strength):
    out = []
    for a in range(len(FRAMES)):
        h = half_width(a, hmax)
        if h == 0:
            out.append((U[a], V[a]))
            continue
        w = np.blackman(2 * h + 3)[1:-1]
        u = np.average(U[a - h:a + h + 1], weights=w)
        v = np.average(V[a - h:a + h + 1], weights=w)
        out.append((U[a] + (u - U[a]) * strength, V[a] + (v - V[a]) * strength))
    return out


def fill(a, max_gap, window):
    fa, fb = FRAMES[a], FRAMES[a + 1]
    d = fb - fa
    if d <= 1 or d > max_gap:
        return []
    fwd = []
    for i in range(a + 1, len(FRAMES)):
        if FRAMES[i] - fb > window:
            break
        fwd.append(i)
    back = []
    for i in range(a, -1, -1):
        if fa - FRAMES[i] > window:
            break
        back.append(i)
    rows = back + fwd
    t = np.array([(FRAMES[i] - fa) / max_gap for i in rows])
    deg = 1 if len(rows) == 2 else 2
    pu = np.polyfit(t, [U[i] for i in rows], deg)
    pv = np.polyfit(t, [V[i] for i in rows], deg)
    out = []
    for f in range(fa + 1, fb):
        tt = (f - fa) / max_gap
        out.append((f, np.polyval(pu, tt), np.polyval(pv, tt)))
    return out


print("const TrackPoint kTrack[] = {")
for f, u, v in zip(FRAMES, U, V):
    print("    {%d, %.17g, %.17g}," % (f, u, v))
print("};")
print("const SmoothCase kSmoothCases[] = {")
for hmax, strength in ((4, 1.0), (4, 0.5), (2, 1.0), (0, 1.0), (6, 0.0), (1, 0.75)):
    print("    {%d, %.17g, {" % (hmax, strength))
    for u, v in smooth(hmax, strength):
        print("        {%.17g, %.17g}," % (u, v))
    print("    }},")
print("};")
print("const GapCase kGapCases[] = {")
for a, max_gap, window in ((10, 3, 2), (10, 3, 0), (10, 3, 30), (10, 2, 2), (7, 2, 3), (7, 1, 3), (7, 0, 3),
                           (7, 30, 1), (3, 5, 2)):
    pts = fill(a, max_gap, window)
    print("    {%d, %d, %d, %d, {" % (a, max_gap, window, len(pts)))
    for f, u, v in pts:
        print("        {%d, %.17g, %.17g}," % (f, u, v))
    print("    }},")
print("};")

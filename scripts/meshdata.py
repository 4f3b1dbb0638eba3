#!/usr/bin/env python3
"""Writes engine/mesh/meshdata.cpp: the vertex and face tables of the three
built-in shapes (a standing figure, a teapot and a dummy camera), each made
of lathed parts and scaled onto its box. Run from the top of the tree."""
import math

def lathe(A, B, radius, R, c, sx=1.0, sy=1.0, cap0=True, cap1=True, flip=False):
    """Rings of c vertices around the axis A->B at R heights; poles at the
    capped ends. radius(t) for t in (0, 1). Faces wind outwards."""
    ax = [B[i] - A[i] for i in range(3)]
    L = math.sqrt(sum(a * a for a in ax))
    w = [a / L for a in ax]
    h = [1.0, 0.0, 0.0] if abs(w[0]) < 0.9 else [0.0, 1.0, 0.0]
    u = [h[1] * w[2] - h[2] * w[1], h[2] * w[0] - h[0] * w[2], h[0] * w[1] - h[1] * w[0]]
    n = math.sqrt(sum(a * a for a in u)); u = [a / n for a in u]
    v = [w[1] * u[2] - w[2] * u[1], w[2] * u[0] - w[0] * u[2], w[0] * u[1] - w[1] * u[0]]
    V, F = [], []
    ts = [(i + 1) / (R + 1) for i in range(R)] if (cap0 or cap1) else [i / (R - 1) for i in range(R)]
    for t in ts:
        r = radius(t)
        for k in range(c):
            a = 2 * math.pi * k / c
            cu, cv = r * math.cos(a) * sx, r * math.sin(a) * sy
            V.append([A[i] + ax[i] * t + u[i] * cu + v[i] * cv for i in range(3)])
    for j in range(R - 1):
        for k in range(c):
            k1 = (k + 1) % c
            a, b, cc, d = j * c + k, j * c + k1, (j + 1) * c + k, (j + 1) * c + k1
            F.append((a, b, d)); F.append((a, d, cc))
    if cap0:
        p = len(V); V.append(list(A))
        for k in range(c):
            F.append((p, (k + 1) % c, k))
    if cap1:
        p = len(V); V.append(list(B)); base = (R - 1) * c
        for k in range(c):
            F.append((base + k, base + (k + 1) % c, p))
    if flip:
        F = [(a, c2, b) for (a, b, c2) in F]
    return V, F

def merge(parts):
    V, F = [], []
    for pv, pf, flags in parts:
        o = len(V)
        V += pv
        F += [(flags,) + tuple(x + o for x in f) for f in pf]
    return V, F

def fit(V, lo, hi):
    mn = [min(p[i] for p in V) for i in range(3)]
    mx = [max(p[i] for p in V) for i in range(3)]
    return [[lo[i] + (p[i] - mn[i]) * (hi[i] - lo[i]) / (mx[i] - mn[i]) for i in range(3)] for p in V]

def guy():
    s = lambda t: math.sin(math.pi * t) ** 0.6
    parts = [
        lathe((0, 0, 0.92), (0, 0, 1.09), lambda t: 0.075 * s(t), 16, 20) + (7,),  # head
        lathe((0, 0, 0.86), (0, 0, 0.94), lambda t: 0.04 * s(t) + 0.005, 3, 12) + (7,),  # neck
        lathe((0, 0, 0.50), (0, 0, 0.88), lambda t: 0.15 * s(t) * (0.8 + 0.2 * t), 22, 24, 1.0, 0.55) + (7,),
        lathe((-0.15, 0, 0.85), (-0.27, 0, 0.42), lambda t: 0.04 * s(t), 16, 12) + (7,),  # arms
        lathe((0.15, 0, 0.85), (0.22, 0, 0.45), lambda t: 0.04 * s(t), 16, 12) + (7,),
        lathe((-0.07, 0, 0.55), (-0.09, 0, 0.0), lambda t: 0.055 * s(t), 24, 12) + (7,),  # legs
        lathe((0.07, 0, 0.55), (0.09, 0, 0.0), lambda t: 0.055 * s(t), 24, 12) + (7,),
    ]
    # The nose: an open four-sided pyramid on the face.
    nose = ([[0, -0.09, 1.0], [-0.01, -0.07, 0.99], [0.01, -0.07, 0.99], [0.01, -0.07, 1.01], [-0.01, -0.07, 1.01]],
            [(0, 2, 1), (0, 3, 2), (0, 4, 3), (0, 1, 4)], 7)
    V, F = merge(parts + [nose])
    return fit(V, (-0.27, -0.08, 0.0), (0.22, 0.09, 1.09)), F

def teapot():
    body = lambda t: 0.64 * math.sin(math.pi * (0.12 + 0.8 * t)) ** 0.7
    parts = [
        # body from the bottom pole up to an open rim
        lathe((0, 0, 0.0), (0, 0, 0.8), lambda t: body(t), 12, 24, cap1=False) + (7,),
        # lid dome from its open rim up to the knob's pole
        lathe((0, 0, 0.76), (0, 0, 1.0), lambda t: 0.42 * (1 - t) ** 0.8 + 0.03, 4, 24, cap0=False) + (7,),
        lathe((0.5, 0, 0.3), (1.0, 0, 0.72), lambda t: 0.12 - 0.07 * t, 6, 12, cap0=False, cap1=False) + (7,),
        lathe((-0.55, 0, 0.62), (-0.9, 0, 0.4), lambda t: 0.05, 6, 16, cap0=False, cap1=False) + (7,),
    ]
    V, F = merge(parts)
    return fit(V, (-0.95, -0.64, 0.0), (1.09, 0.64, 1.0)), F

def dummycam():
    V, F = [], []
    # body: a 0.5 cube on z 0 .. 0.5, quads as triangle pairs
    for i in range(8):
        V.append([0.25 if i & 1 else -0.25, 0.25 if i & 2 else -0.25, 0.5 if i & 4 else 0.0])
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    for a, b, c, d in quads:
        F.append((3, a, b, c)); F.append((6, a, c, d))
    # viewing pyramid from (0, 0, 0) to the square at z = -0.5
    o = len(V); V.append([0.0, 0.0, 0.0])
    for x, y in ((-0.25, -0.25), (0.25, -0.25), (0.25, 0.25), (-0.25, 0.25)):
        V.append([x, y, -0.5])
    for k in range(4):
        F.append((7, o, o + 1 + (k + 1) % 4, o + 1 + k))
    F.append((3, o + 1, o + 2, o + 3)); F.append((6, o + 1, o + 3, o + 4))
    # film reel: a 12-sided disc across x
    o = len(V); r = 0.19; cy, cz = 0.445, 0.247
    for side in (-0.1, 0.1):
        for k in range(12):
            a = 2 * math.pi * k / 12
            V.append([side, cy + r * math.cos(a), cz + r * math.sin(a)])
    for k in range(12):
        k1 = (k + 1) % 12
        F.append((3, o + k, o + k1, o + 12 + k1)); F.append((6, o + k, o + 12 + k1, o + 12 + k))
    for k in range(1, 11):
        F.append((7 if k in (1, 10) else 5, o, o + k + 1, o + k))
        F.append((7 if k in (1, 10) else 5, o + 12, o + 12 + k, o + 12 + k + 1))
    return V, F

def table(name, V, F):
    out = ["const float k%sVtx[] = {" % name]
    for p in V:
        out.append("    %s," % ", ".join("%.5ff" % x for x in p))
    out.append("};")
    out.append("const int32_t k%sFace[] = {" % name)
    for f in F:
        out.append("    %d, %d, %d, %d," % f)
    out.append("};")
    return "\n".join(out)

shapes = [("Guy", guy()), ("Teapot", teapot()), ("DummyCam", dummycam())]
with open("engine/mesh/meshdata.cpp", "w") as f:
    f.write("// The built-in shapes as tables: a standing figure, a teapot and a dummy\n")
    f.write("// camera. Written by scripts/meshdata.py.\n")
    f.write('#include "mesh/meshprim.h"\n\nnamespace zv {\n\nnamespace {\n\n')
    for name, (V, F) in shapes:
        f.write(table(name, V, F) + "\n\n")
    f.write("}  // namespace\n\n")
    f.write("bool GetBuiltinShape(int32_t type, BuiltinShape& out) {\n")
    for t, name in ((6, "Guy"), (7, "Teapot"), (12, "DummyCam")):
        f.write("  if (type == %d) {\n" % t)
        f.write("    out = {k%sVtx, static_cast<int32_t>(sizeof k%sVtx / sizeof(float) / 3), k%sFace,\n" % (name, name, name))
        f.write("           static_cast<int32_t>(sizeof k%sFace / sizeof(int32_t) / 4)};\n" % name)
        f.write("    return true;\n  }\n")
    f.write("  return false;\n}\n\n}  // namespace zv\n")
for name, (V, F) in shapes:
    print(name, len(V), len(F))

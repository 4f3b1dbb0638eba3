# numpy reference of the subdivision rules: centre vertices in selected faces,
# or midpoints on edges whose two ends are selected (one per edge, faces split
# by how many corners are selected, the inner edges hidden).
# IN: JSON {"op": "facets"|"edges", "v", "n", "t", "c", "f": [[flg, a, b, c]],
#           "sel": [vertex flags], "selface": [faces in list order]}
# OUT: text lines after the operation: "v x y z", "n x y z", "t u v", "c rgb",
# "f flg a b c", then "s v" for the selected vertices and "g f" for the
# selected faces, ascending.
# Run: blender --background --factory-startup --python subdiv_ref.py -- IN OUT
import json
import sys

import numpy as np

src, dst = sys.argv[sys.argv.index("--") + 1:][:2]
with open(src) as fh:
    m = json.load(fh)
V = [np.array(p, dtype=np.float64) for p in m["v"]]
N = [np.array(p, dtype=np.float64) for p in m["n"]]
T = [np.array(p, dtype=np.float64) for p in m["t"]]
C = list(m["c"])
F = [list(f) for f in m["f"]]
sel = list(m["sel"]) + [0] * (len(V) - len(m["sel"]))
has_n, has_t, has_c = len(N) > 0, len(T) > 0, len(C) > 0


def mix(ids):
    V.append(np.mean([V[i] for i in ids], axis=0))
    if has_n:
        s = np.sum([N[i] for i in ids], axis=0)
        L = np.linalg.norm(s)
        N.append(s / L if L > 0 else np.zeros(3))
    if has_t:
        T.append(np.mean([T[i] for i in ids], axis=0))
    if has_c:
        ch = np.array([[(C[i] >> (8 * k)) & 255 for k in range(3)] for i in ids], dtype=np.float64)
        q = np.rint(ch.mean(axis=0)).astype(np.int64)  # ties to even
        C.append(int(q[0] | (q[1] << 8) | (q[2] << 16)))
    sel.append(0)
    return len(V) - 1


V0 = len(V)
if m["op"] == "facets":
    for f in m["selface"]:
        flg, a, b, c = F[f]
        j = mix([a, b, c])
        F[f] = [7, a, b, j]
        F.append([7, b, c, j])
        F.append([7, c, a, j])
else:
    mids = {}

    def mid(a, b):
        k = (min(a, b), max(a, b))
        if k not in mids:
            mids[k] = mix([a, b])
        return mids[k]

    i = 0
    while i < len(F):
        f, A, B, Cc = F[i]
        sa, sb, sc = sel[A], sel[B], sel[Cc]
        if sa and sb and sc:
            P, Q, R = mid(A, B), mid(B, Cc), mid(Cc, A)
            F[i] = [f, A, P, R]
            F += [[f, P, B, Q], [f, R, Q, Cc], [f, Q, R, P]]
        elif sa and sb:
            P = mid(A, B)
            F[i] = [f & ~2, A, P, Cc]
            F.append([f & ~4, P, B, Cc])
        elif sb and sc:
            P = mid(B, Cc)
            F[i] = [f & ~4, A, B, P]
            F.append([f & ~1, A, P, Cc])
        elif sc and sa:
            P = mid(Cc, A)
            F[i] = [f & ~1, P, B, Cc]
            F.append([f & ~2, A, B, P])
        i += 1
selv = sorted(set([i for i in range(V0) if sel[i]] + list(range(V0, len(V)))))
s = set(selv)
selface = [k for k, f in enumerate(F) if f[1] in s and f[2] in s and f[3] in s]
with open(dst, "w") as fh:
    for p in V:
        fh.write("v %.17g %.17g %.17g\n" % tuple(p))
    for p in N:
        fh.write("n %.17g %.17g %.17g\n" % tuple(p))
    for p in T:
        fh.write("t %.17g %.17g\n" % tuple(p))
    for c in C:
        fh.write("c %d\n" % c)
    for f in F:
        fh.write("f %d %d %d %d\n" % tuple(f))
    for v in selv:
        fh.write("s %d\n" % v)
    for k in selface:
        fh.write("g %d\n" % k)

# Peer of the flex fit: the same residuals in numpy, minimised by
# scipy.optimize.least_squares (method 'lm') from the same start.
# Usage: flexfit_peer.py problem shape out
#   problem: the fit's set-up as the probe writes it
#   shape: our fitted points (n lines)
#   out: "peer_cost our_cost_by_peer"
import sys
import numpy as np
from scipy.optimize import least_squares


def read(path):
    tok = open(path).read().split()
    pos = [0]

    def nxt(k=1):
        v = tok[pos[0]:pos[0] + k]
        pos[0] += k
        return [float(x) for x in v] if k > 1 else float(v[0])

    n = int(nxt()); wb = nxt(); we = nxt(); sm = int(nxt()); em = int(nxt())
    S = np.array(nxt(3)); E = np.array(nxt(3))
    P = np.array([nxt(3) for _ in range(n)])
    views = []
    for _ in range(int(nxt())):
        F = int(nxt()); alpha = nxt()
        frames = []
        for _ in range(F):
            if not int(nxt()):
                continue
            phi = nxt()
            M = np.array(nxt(12)).reshape(4, 3)
            cam = np.array(nxt(12)).reshape(4, 3)
            V = int(nxt())
            poly = np.array(nxt(2 * V)).reshape(V, 2)
            frames.append((phi, M, cam, poly))
        views.append((alpha, frames))
    return n, wb, we, sm, em, S, E, P, views


def unit(v):
    l = np.linalg.norm(v)
    return v / l if l > 0 else np.zeros(3)


def closest(poly, q):
    V = len(poly)
    d2 = ((poly - q) ** 2).sum(axis=1)
    d = int(np.argmin(d2))

    def on_seg(i):
        seg = poly[i + 1] - poly[i]
        L = np.hypot(*seg)
        if not L > 0:
            return None
        u = seg / L
        h = (q - poly[i]) @ u
        if h < 0 or h > L:
            return None
        f = poly[i] + h * u
        return f, np.hypot(*(q - f))

    if 0 < d < V - 1:
        a, b = on_seg(d - 1), on_seg(d)
        if a and (not b or a[1] < b[1]):
            return a[0]
        if b and (not a or b[1] < a[1]):
            return b[0]
        return poly[d]
    if V < 2:
        return None
    r = on_seg(0) if d == 0 else on_seg(V - 2)
    return r[0] if r else None


def residuals(x, prob):
    n, wb, we, sm, em, S, E, _, views = prob
    P = x.reshape(n, 3)
    out = []
    for a in range(n):
        if a == 0:
            T = unit(P[1] - P[0])
        elif a == n - 1:
            T = unit(P[n - 1] - P[n - 2])
        else:
            T = unit(P[a + 1] - P[a - 1])
        for alpha, frames in views:
            for phi, M, cam, poly in frames:
                r = 0.0
                h = P[a] @ M[:3] + M[3]
                C = cam[3]
                Ed = np.linalg.norm(P[a] - C)
                if h[2] >= 0 and Ed > 0:
                    xx, yy = h[0] / h[2], h[1] / h[2]
                    if abs(xx) <= 1 and abs(yy) <= 1:
                        foot = closest(poly, np.array([xx, yy / alpha]))
                        if foot is not None:
                            Dc = unit(np.array([foot[0] / phi, -foot[1] / phi, -1.0]))
                            D = Dc @ cam[:3]
                            R = (P[a] - C) / Ed
                            N = unit(np.cross(R, T))
                            rd = R @ D
                            if rd != 0:
                                Q = C + D * (Ed / rd)
                                r = (Q - P[a]) @ N
                out.append(r)
        if 0 < a < n - 1:
            delta = P[a] - (P[a - 1] + P[a + 1]) / 2
            B1 = unit(np.cross(T, [0, 0, 1]) if abs(T[0]) > abs(T[2]) else np.cross(T, [1, 0, 0]))
            B2 = np.cross(T, B1)
            out += [wb * (B1 @ delta), wb * (B2 @ delta)]
        for idx, tgt, mode in ((0, S, sm), (n - 1, E, em)):
            if a != idx:
                continue
            d = tgt - P[a]
            out += [we * (d @ T)] if mode != 0 else list(we * d)
    return np.array(out)


def main():
    prob = read(sys.argv[1])
    ours = np.loadtxt(sys.argv[2]).reshape(-1)
    res = least_squares(residuals, prob[7].reshape(-1), args=(prob,), method='lm', xtol=1e-15, ftol=1e-15,
                        gtol=1e-15, max_nfev=20000)
    peer = 0.5 * float(res.fun @ res.fun)
    r = residuals(ours, prob)
    with open(sys.argv[3], 'w') as f:
        f.write("%.17g %.17g\n" % (peer, 0.5 * float(r @ r)))


main()

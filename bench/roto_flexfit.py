# scipy's side of bench_roto_flexfit: the flex fit's residuals (data, bending
# and end terms, as tests/roto/data/flexfit_peer.py writes them one by one)
# evaluated for every point and frame at once in numpy, minimised by
# scipy.optimize.least_squares (method 'trf') with the sparse Jacobian of the
# band of three neighbouring points.
# Run: python3 roto_flexfit.py PROBLEM SHAPE OUT
#   PROBLEM: the fit's set-up as FlexFitProbe::Write gives it
#   SHAPE: our fitted points (n lines, the fit's units)
#   OUT: "seconds peer_cost our_cost", costs by these residuals
import sys
import time

import numpy as np
from scipy.optimize import least_squares
from scipy.sparse import lil_matrix
from scipy.spatial import cKDTree


def read(path):
    tok = np.array(open(path).read().split(), dtype=np.float64)
    pos = 0

    def nxt(k):
        nonlocal pos
        v = tok[pos:pos + k]
        pos += k
        return v

    n, wb, we, sm, em = nxt(5)
    n, sm, em = int(n), int(sm), int(em)
    S, E = nxt(3), nxt(3)
    P = nxt(3 * n).reshape(n, 3)
    phis, Ms, cams, alphas, polys = [], [], [], [], []
    for _ in range(int(nxt(1)[0])):
        F, alpha = nxt(2)
        for _ in range(int(F)):
            if not int(nxt(1)[0]):
                continue
            phis.append(nxt(1)[0])
            Ms.append(nxt(12).reshape(4, 3))
            cams.append(nxt(12).reshape(4, 3))
            V = int(nxt(1)[0])
            polys.append(nxt(2 * V).reshape(V, 2))
            alphas.append(alpha)
    return dict(n=n, wb=wb, we=we, sm=sm, em=em, S=S, E=E, P=P, phi=np.array(phis), M=np.array(Ms),
                cam=np.array(cams), alpha=np.array(alphas), polys=polys)


class Problem:
    def __init__(self, d):
        self.__dict__.update(d)
        lens = np.array([len(p) for p in self.polys])
        self.off = np.concatenate([[0], np.cumsum(lens)[:-1]])
        self.V = lens
        self.verts = np.concatenate(self.polys)
        # One tree over every frame's vertices, the frames far apart in z.
        fz = np.repeat(np.arange(len(self.polys)) * 100.0, lens)
        self.tree = cKDTree(np.column_stack([self.verts, fz]))

    def closest(self, q):
        # q: (frames, n, 2); answers the feet and whether each succeeded.
        Fr, n = q.shape[:2]
        fz = np.broadcast_to((np.arange(Fr) * 100.0)[:, None], (Fr, n))
        _, g = self.tree.query(np.column_stack([q.reshape(-1, 2), fz.reshape(-1)]))
        g = g.reshape(Fr, n)
        off = self.off[:, None]
        V = np.broadcast_to(self.V[:, None], (Fr, n))
        d = g - off
        qv = q

        def seg(i):
            # foot on segment i .. i + 1 (global index), accepted mask, distance
            a = self.verts[np.clip(i, 0, len(self.verts) - 1)]
            b = self.verts[np.clip(i + 1, 0, len(self.verts) - 1)]
            s = b - a
            L = np.hypot(s[..., 0], s[..., 1])
            ok = L > 0
            u = s / np.where(ok, L, 1)[..., None]
            h = ((qv - a) * u).sum(-1)
            ok &= (h >= 0) & (h <= L)
            f = a + h[..., None] * u
            return f, ok, np.hypot(*(qv - f).transpose(2, 0, 1))

        fa, oka, da = seg(g - 1)
        fb, okb, db = seg(g)
        inner = (d > 0) & (d < V - 1)
        oka_i = oka & inner
        okb_i = okb & inner
        foot = self.verts[g].copy()
        use_a = oka_i & (~okb_i | (da < db))
        use_b = okb_i & (~oka_i | (db < da))
        foot[use_a] = fa[use_a]
        foot[use_b] = fb[use_b]
        good = inner.copy()
        first = (d == 0) & (V >= 2)
        last = (d == V - 1) & (V >= 2) & ~first
        foot[first & okb] = fb[first & okb]
        good |= first & okb
        foot[last & oka] = fa[last & oka]
        good |= last & oka
        return foot, good

    def residuals(self, x):
        n = self.n
        P = x.reshape(n, 3)
        T = np.empty_like(P)
        T[0] = P[1] - P[0]
        T[-1] = P[-1] - P[-2]
        T[1:-1] = P[2:] - P[:-2]
        l = np.linalg.norm(T, axis=1)
        T = T / np.where(l > 0, l, 1)[:, None]
        h = np.einsum('ni,fij->fnj', P, self.M[:, :3]) + self.M[:, None, 3]
        w = h[..., 2]
        ws = np.where(w != 0, w, 1)
        xx, yy = h[..., 0] / ws, h[..., 1] / ws
        C = self.cam[:, None, 3]
        PC = P[None] - C
        Ed = np.linalg.norm(PC, axis=2)
        ok = (w >= 0) & (Ed > 0) & (np.abs(xx) <= 1) & (np.abs(yy) <= 1)
        alpha = self.alpha[:, None]
        q = np.stack([np.clip(xx, -2, 2), np.clip(yy, -2, 2) / alpha], axis=-1)
        foot, good = self.closest(q)
        ok &= good
        phi = self.phi[:, None]
        Dc = np.stack([foot[..., 0] / phi, -foot[..., 1] / phi, -np.ones_like(xx)], axis=-1)
        Dc /= np.linalg.norm(Dc, axis=-1)[..., None]
        D = np.einsum('fni,fij->fnj', Dc, self.cam[:, :3])
        R = PC / np.where(Ed > 0, Ed, 1)[..., None]
        N = np.cross(R, T[None])
        nl = np.linalg.norm(N, axis=-1)
        N /= np.where(nl > 0, nl, 1)[..., None]
        rd = (R * D).sum(-1)
        ok &= rd != 0
        Q = C + D * (Ed / np.where(rd != 0, rd, 1))[..., None]
        r = np.where(ok, ((Q - P[None]) * N).sum(-1), 0.0)
        out = [r.reshape(-1)]
        Tm = T[1:-1]
        delta = P[1:-1] - (P[:-2] + P[2:]) / 2
        B1 = np.where((np.abs(Tm[:, 0]) > np.abs(Tm[:, 2]))[:, None], np.cross(Tm, [0, 0, 1]), np.cross(Tm, [1, 0, 0]))
        b = np.linalg.norm(B1, axis=1)
        B1 /= np.where(b > 0, b, 1)[:, None]
        B2 = np.cross(Tm, B1)
        out += [self.wb * (B1 * delta).sum(1), self.wb * (B2 * delta).sum(1)]
        for idx, tgt, mode in ((0, self.S, self.sm), (n - 1, self.E, self.em)):
            dd = tgt - P[idx]
            out.append(np.array([self.we * (dd @ T[idx])]) if mode != 0 else self.we * dd)
        return np.concatenate(out)

    def sparsity(self):
        n, Fr = self.n, len(self.phi)
        m = Fr * n + 2 * (n - 2) + (1 if self.sm else 3) + (1 if self.em else 3)
        A = lil_matrix((m, 3 * n), dtype=int)

        def band(row, a):
            for p in range(max(0, a - 1), min(n, a + 2)):
                A[row, 3 * p:3 * p + 3] = 1

        for f in range(Fr):
            for a in range(n):
                band(f * n + a, a)
        row = Fr * n
        for k in range(2):
            for a in range(1, n - 1):
                band(row, a)
                row += 1
        for a, mode in ((0, self.sm), (n - 1, self.em)):
            for _ in range(1 if mode else 3):
                band(row, a)
                row += 1
        return A


def main():
    d = read(sys.argv[1])
    ours = np.loadtxt(sys.argv[2]).reshape(-1)
    t0 = time.perf_counter()
    pb = Problem(d)
    res = least_squares(pb.residuals, pb.P.reshape(-1), jac_sparsity=pb.sparsity(), method='trf', x_scale='jac')
    sec = time.perf_counter() - t0
    r = pb.residuals(ours)
    with open(sys.argv[3], 'w') as f:
        f.write("%.9f %.17g %.17g\n" % (sec, 0.5 * float(res.fun @ res.fun), 0.5 * float(r @ r)))


main()

#!/usr/bin/python3
"""Where each lens model's centre branch ends, by numpy.

Reads a query file and writes one little-endian double per point:
s* = the first path parameter along s -> s * z (z the point on the side of the
model's closed form, reduced to the model's own coordinates) where a factor of
the model or the Jacobian's determinant of its closed form stops being
positive (for the fisheyes: the first angle ratio where the angle polynomial,
the derivative of a Q(a), the corrected angle's pi/2 or the angle function's
range ends). The point lies on the centre's branch when s* > 1; inf when the
branch never ends.

The closed forms are built as bivariate polynomials from the models'
formulas; their Jacobians come from numpy's polynomial derivatives and the
zeros along the path from the eigenvalues of companion matrices.

Query file, text:
  L model aspect squeeze F p0 p1 ...     a lens (Classic: quadratic cubic
                                         quartic centerU centerV squash
                                         refFocal squashSlope; others: the
                                         advanced parameters)
  P u v                                  a point in image units, on the
                                         closed form's input side
Usage: lensfold_ref.py queries.txt answers.bin

With --jac first, the points are on the distort operation's own input side
for the closed-distort models (2 to 5) and on the image side for the others
(the answer of their iterative distort), and each point gets the 2 x (2 + N)
Jacobian of the distort operation by its input point and the N advanced
parameters, row by row: for the closed distorts the closed form's own, for
the others -A^-1 [-I, B] with A, B the closed undistort's derivatives by its
input point and by the parameters. Derivatives by complex step (exact to
rounding).
"""
import sys
from math import comb

import numpy as np
from numpy.polynomial import polynomial as P


# ---- bivariate polynomials: C[i, j] is the coefficient of x^i y^j ----

def const(c):
    return np.array([[float(c)]])


X = np.array([[0.0], [1.0]])
Y = np.array([[0.0, 1.0]])


def add(a, b):
    r = np.zeros((max(a.shape[0], b.shape[0]), max(a.shape[1], b.shape[1])))
    r[:a.shape[0], :a.shape[1]] += a
    r[:b.shape[0], :b.shape[1]] += b
    return r


def mul(a, b):
    r = np.zeros((a.shape[0] + b.shape[0] - 1, a.shape[1] + b.shape[1] - 1))
    for i in range(a.shape[0]):
        for j in range(a.shape[1]):
            if a[i, j] != 0.0:
                r[i:i + b.shape[0], j:j + b.shape[1]] += a[i, j] * b
    return r


def lin(*terms):
    """Sum of coefficient * polynomial pairs."""
    r = const(0.0)
    for c, p in terms:
        r = add(r, c * p)
    return r


def ddx(a):
    return P.polyder(a, axis=0) if a.shape[0] > 1 else np.zeros((1, a.shape[1]))


def ddy(a):
    return P.polyder(a, axis=1) if a.shape[1] > 1 else np.zeros((a.shape[0], 1))


def along(a, zx, zy):
    """Coefficients in s of a(s zx, s zy) for every point: shape (N, deg + 1)."""
    deg = a.shape[0] + a.shape[1] - 2
    out = np.zeros((len(zx), deg + 1))
    for i in range(a.shape[0]):
        for j in range(a.shape[1]):
            if a[i, j] != 0.0:
                out[:, i + j] += a[i, j] * zx ** i * zy ** j
    return out


def bernstein_positive(c, span):
    """Rows proven positive on [0, span]: all Bernstein coefficients positive."""
    d = c.shape[1] - 1
    k = np.arange(d + 1)
    # b_k = sum_j C(k, j) / C(d, j) span^j a_j
    m = np.zeros((d + 1, d + 1))
    for kk in range(d + 1):
        for j in range(kk + 1):
            m[j, kk] = comb(kk, j) / comb(d, j) * span ** j
    return ((c @ m) > 0).all(axis=1)


def first_zero(c):
    """First s > 0 where the polynomials (rows of c, c[:, 0] > 0) vanish;
    inf for rows proven positive up to s = 1.01 (no eigenvalue solve)."""
    c = c / c[:, :1]
    out = np.full(len(c), np.inf)
    todo = ~bernstein_positive(c, 1.01)
    if todo.any():
        out[todo] = roots_first(c[todo])
    return out


def roots_first(c):
    d = c.shape[1] - 1
    # Degree-dropping rows have trailing zeros: their reversed, monic form
    # t^d p(1/t) has roots t = 1/s, with t = 0 for the missing degrees.
    comp = np.zeros((len(c), d, d))
    comp[:, 0, :] = -c[:, 1:]
    if d > 1:
        comp[:, np.arange(1, d), np.arange(d - 1)] = 1.0
    t = np.linalg.eigvals(comp)
    real = (np.abs(t.imag) <= 1e-6 * np.abs(t)) & (t.real > 0)
    tmax = np.where(real, t.real, 0.0).max(axis=1)
    with np.errstate(divide='ignore'):
        return np.where(tmax > 0, 1.0 / tmax, np.inf)


def det_poly(gx, gy):
    return add(mul(ddx(gx), ddy(gy)), -mul(ddy(gx), ddx(gy)))


def branch_end(polys, zx, zy):
    s = np.full(len(zx), np.inf)
    for p in polys:
        s = np.minimum(s, first_zero(along(p, zx, zy)))
    return s


# ---- the models ----

def scales(aspect):
    s = np.sqrt(1 + aspect * aspect)
    return aspect / s, -1 / s


def radial4(a, zx, zy):
    c2, u2, v2, c4, u4, v4 = a[:6]
    r2 = add(mul(X, X), mul(Y, Y))
    L = lin((1.0, const(1)), (c2, r2), (c4, mul(r2, r2)))
    U = lin((u2, const(1)), (u4, r2))
    V = lin((v2, const(1)), (v4, r2))
    gx = add(add(mul(X, L), mul(U, add(r2, 2 * mul(X, X)))), 2 * mul(V, mul(X, Y)))
    gy = add(add(mul(Y, L), 2 * mul(U, mul(X, Y))), mul(V, add(r2, 2 * mul(Y, Y))))
    return branch_end([L, det_poly(gx, gy)], zx, zy)


def harmonic(c):
    return [c[0] + c[1], c[0] - c[1], c[2] + c[3] + c[4], 2 * c[2] - 6 * c[4], c[2] - c[3] + c[4],
            c[5] + c[6] + c[7] + c[8], 3 * c[5] + c[6] - 5 * c[7] - 15 * c[8],
            3 * c[5] - c[6] - 5 * c[7] + 15 * c[8], c[5] - c[6] + c[7] - c[8]]


def poly_k(K):
    x2, y2 = mul(X, X), mul(Y, Y)
    mons = [x2, y2, mul(x2, x2), mul(x2, y2), mul(y2, y2), mul(mul(x2, x2), x2), mul(mul(x2, x2), y2),
            mul(mul(x2, y2), y2), mul(mul(y2, y2), y2)]
    r = const(1.0)
    for k, m in zip(K, mons):
        r = add(r, k * m)
    return r


def anamorphic(kx, ky, zx, zy):
    px, py = poly_k(kx), poly_k(ky)
    return branch_end([px, py, det_poly(mul(X, px), mul(Y, py))], zx, zy)


def squash(a, zx, zy):
    q, cub, qu, ecc = a[:4]
    k = zx * zx + ecc * zy * zy
    k3 = np.where((k > 0) & (cub != 0), np.sqrt(np.abs(k)) * k, 0.0)
    n = len(zx)
    M = np.zeros((n, 5))
    M[:, 0] = 1
    M[:, 2] = q * k
    M[:, 3] = cub * k3
    M[:, 4] = qu * k * k
    radius = np.concatenate([np.zeros((n, 1)), M], axis=1)  # s M(s)
    slope = np.array([P.polyder(r) for r in radius])
    return np.minimum(first_zero(M), first_zero(slope))


def classic(k2, k3, k4, r):
    f = np.array([0, 1, 0, k2, k3, k4], dtype=float)
    slope = P.polyder(f)
    # Along s: rho = s r.
    return first_zero(slope[None, :] * r[:, None] ** np.arange(len(slope)))


def fisheye(model, a, ang):
    c2, c4, c6, c8, scale, af = a[:6]
    q = np.array([1, 0, c2, 0, c4, 0, c6, 0, c8], dtype=float)
    aq = np.concatenate([[0.0], q])
    polys = [q, P.polyder(aq)]
    fin = np.isfinite(ang)
    g = np.where(fin, ang, 0.0)
    s = np.full(len(ang), np.inf)
    for p in polys:
        s = np.minimum(s, first_zero(p[None, :] * g[:, None] ** np.arange(len(p))))
    # The corrected angle a Q(a) stays below pi/2.
    half = -aq.copy()
    half[0] += np.pi / 2
    s = np.minimum(s, first_zero(half[None, :] * g[:, None] ** np.arange(len(half))))
    with np.errstate(divide='ignore', invalid='ignore'):
        if model in (9, 11):
            s = np.minimum(s, np.pi * af / ang)
        if model == 12:
            s = np.minimum(s, (np.pi / 2) / ang)
    return np.where(fin, s, 0.0)


def solve(model, aspect, sqz, F, a, u, v):
    xs, ys = scales(aspect)
    if model == 1:
        k2, k3, k4, cu, cv, sq, ref, slope = a[:8]
        zoom = len(a) > 8 and a[8] != 0
        vv = v * ref / ((ref - F) * slope + F) if slope != 1 else v
        r2 = aspect * aspect * u * u + sq * vv * vv
        if zoom:
            r2 = r2 / (F * F)
        if sq >= 0 or (k2 == 0 and k3 == 0 and k4 == 0):
            return classic(k2, k3, k4, np.sqrt(np.maximum(r2, 0)))
        # Negative squash: no cubic term; negative squared radii fold as the
        # radial map of (-k2, 0, k4) at radius sqrt(-r2).
        pos = classic(k2, 0, k4, np.sqrt(np.maximum(r2, 0)))
        neg = classic(-k2, 0, k4, np.sqrt(np.maximum(-r2, 0)))
        return np.where(r2 >= 0, pos, neg)
    if model == 2:
        return radial4(a, xs * u, ys * v)
    if model == 6:
        return radial4(a, xs * (u - a[6]), ys * (v - a[7]))
    if model == 4:
        return squash(a, xs * u, ys * v / a[4])
    if model in (3, 5, 7, 8):
        merged = model in (5, 8)
        kx = harmonic(a[0:9])
        ky = kx if merged else harmonic(a[9:18])
        hc, vc, hs, vs, rot = (a[9], a[10], a[11], a[12], a[13]) if merged else (a[18], a[19], a[20], a[21], a[22])
        c, s = np.cos(rot), np.sin(rot)
        if model in (3, 5):  # undistorted side
            x, y = u * xs, v * ys
            wx, wy = (c * x + s * y) / (hs * sqz), (c * y - s * x) / vs
        else:  # image side
            x, y = (u - hc) * xs / sqz, (v - vc) * ys
            wx, wy = c * x + s * y, c * y - s * x
        return anamorphic(kx, ky, wx, wy)
    # Fisheyes: the image point's angle.
    x, y = (u - a[6]) * xs, (v - a[7]) * ys
    pp = np.sqrt(x * x + y * y) * a[4]
    af = a[5]
    with np.errstate(invalid='ignore'):
        ang = {9: 2 * af * np.arctan(pp / 2), 10: pp, 11: 2 * af * np.arcsin(pp / 2), 12: np.arcsin(pp)}[model]
    return fisheye(model, a, ang)


# ---- the closed forms in image units, complex-capable ----

def g2(a, x, y):
    c2, u2, v2, c4, u4, v4 = a[:6]
    r2 = x * x + y * y
    L = 1 + c2 * r2 + c4 * r2 * r2
    U, V = u2 + u4 * r2, v2 + v4 * r2
    return x * L + U * (r2 + 2 * x * x) + 2 * V * x * y, y * L + 2 * U * x * y + V * (r2 + 2 * y * y)


def poly_k_eval(K, x, y):
    x2, y2 = x * x, y * y
    return (1 + K[0] * x2 + K[1] * y2 + K[2] * x2 * x2 + K[3] * x2 * y2 + K[4] * y2 * y2 + K[5] * x2 ** 3 +
            K[6] * x2 * x2 * y2 + K[7] * x2 * y2 * y2 + K[8] * y2 ** 3)


def closed_map(model, aspect, sqz, F, a, u, v):
    """The model's closed form: distort for 2 to 5, undistort for 6 to 12."""
    xs, ys = scales(aspect)
    if model == 2:
        gx, gy = g2(a, xs * u, ys * v)
        return gx / xs + a[6], gy / ys + a[7]
    if model == 6:
        gx, gy = g2(a, xs * (u - a[6]), ys * (v - a[7]))
        return gx / xs, gy / ys
    if model == 4:
        x, y = xs * u, ys * v / a[4]
        s2 = x * x + a[3] * y * y
        M = 1 + a[0] * s2 + a[2] * s2 * s2 + np.where(s2.real > 0, a[1] * s2 * np.sqrt(s2), 0)
        return M * x / xs + a[5], M * y / ys + a[6]
    if model in (3, 5, 7, 8):
        merged = model in (5, 8)
        kx = harmonic(a[0:9])
        ky = kx if merged else harmonic(a[9:18])
        hc, vc, hs, vs, rot = (a[9], a[10], a[11], a[12], a[13]) if merged else (a[18], a[19], a[20], a[21], a[22])
        c, s = np.cos(rot), np.sin(rot)
        if model in (3, 5):
            x, y = u * xs, v * ys
            wx, wy = (c * x + s * y) / (hs * sqz), (c * y - s * x) / vs
            hx, hy = wx * poly_k_eval(kx, wx, wy), wy * poly_k_eval(ky, wx, wy)
            return hc + (c * hx - s * hy) * sqz / xs, vc + (s * hx + c * hy) / ys
        x, y = xs * (u - hc) / sqz, ys * (v - vc)
        dx, dy = c * x + s * y, c * y - s * x
        hx, hy = dx * poly_k_eval(kx, dx, dy), dy * poly_k_eval(ky, dx, dy)
        x, y = hx * sqz * hs, hy * vs
        return (c * x - s * y) / xs, (s * x + c * y) / ys
    x, y = (u - a[6]) * xs, (v - a[7]) * ys
    p = np.sqrt(x * x + y * y)
    pp, af = p * a[4], a[5]
    ang = {9: 2 * af * np.arctan(pp / 2), 10: pp, 11: 2 * af * np.arcsin(pp / 2), 12: np.arcsin(pp)}[model]
    a2 = ang * ang
    b = ang * (1 + a2 * (a[0] + a2 * (a[1] + a2 * (a[2] + a2 * a[3]))))
    tk = np.tan(b) / p * F
    return tk * x, -(tk * y) * aspect


def distort_jacobian(model, aspect, sqz, F, a, u, v):
    """Per point the 2 x (2 + N) Jacobian of the distort operation."""
    n = len(a)
    h = 1e-30
    cols = []
    for j in range(2 + n):
        uu, vv = u.astype(complex), v.astype(complex)
        aa = np.array(a, dtype=complex)
        if j == 0:
            uu = uu + 1j * h
        elif j == 1:
            vv = vv + 1j * h
        else:
            aa[j - 2] += 1j * h
        ou, ov = closed_map(model, aspect, sqz, F, aa, uu, vv)
        cols.append(np.stack([np.imag(ou) / h, np.imag(ov) / h], axis=1))
    Jc = np.stack(cols, axis=2)  # (N points, 2, 2 + n)
    if model <= 5:
        return Jc
    A, B = Jc[:, :, :2], Jc[:, :, 2:]
    if model >= 9:
        # At the fisheye's centre the closed form is the limit of tan(b) / p:
        # a scaling by F S (AngFac for 9 and 11), and no parameter moves it.
        at = (u == a[6]) & (v == a[7])
        xs, ys = scales(aspect)
        k = F * a[4] * (a[5] if model in (9, 11) else 1.0)
        A[at] = np.array([[k * xs, 0.0], [0.0, -k * ys * aspect]])
        B[at] = 0.0
        B[at, 0, 6] = -k * xs
        B[at, 1, 7] = k * ys * aspect
    Ai = np.linalg.inv(A)
    return np.concatenate([Ai, -Ai @ B], axis=2)


def main_jac(qpath, apath):
    lenses = read_queries(qpath)
    out = []
    for model, aspect, sqz, F, a, pts in lenses:
        if not pts:
            continue
        p = np.array(pts)
        out.append(distort_jacobian(model, aspect, sqz, F, a, p[:, 0], p[:, 1]).reshape(-1))
    (np.concatenate(out) if out else np.zeros(0)).astype('<f8').tofile(apath)


def read_queries(path):
    lenses = []
    for line in open(path):
        f = line.split()
        if not f:
            continue
        if f[0] == 'L':
            lenses.append((int(f[1]), float(f[2]), float(f[3]), float(f[4]), [float(x) for x in f[5:]], []))
        elif f[0] == 'P':
            lenses[-1][5].append((float(f[1]), float(f[2])))
    return lenses


def main():
    if sys.argv[1] == '--jac':
        main_jac(sys.argv[2], sys.argv[3])
        return
    lenses = read_queries(sys.argv[1])
    out = []
    for model, aspect, sqz, F, a, pts in lenses:
        if not pts:
            continue
        p = np.array(pts)
        out.append(solve(model, aspect, sqz, F, a, p[:, 0], p[:, 1]))
    (np.concatenate(out) if out else np.zeros(0)).astype('<f8').tofile(sys.argv[2])


if __name__ == '__main__':
    main()

#include "planar/zgnrefine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "numeric/matrix.h"
#include "planar/zsolvecommon.h"

namespace {

constexpr int32_t kMaxColours = 3;
constexpr int32_t kMaxUnknowns = kPlnGnMaxParams + kMaxColours;
constexpr int32_t kBandRows = 16;
constexpr int32_t kMaxIterations = 30;
constexpr int32_t kMaxTries = 8;
constexpr int32_t kMaxDoublings = 4;
// A step that moves no corner further than this (source pixels) ends the refinement.
constexpr double kStillPixels = 1e-3;
// Steps on the reference's gradients (whose basin is wider) until they move the
// corners less than this or fail, then on the frame's own (whose fixed point is
// the minimum).
constexpr double kSwitchPixels = 0.05;
// The Huber threshold over the figure (the mean absolute difference).
constexpr double kHuberOverFigure = 1.5;
// ... and over the median residual.
constexpr double kHuberOverMedian = 2.0;

// One band's sums in the corners' space. A pixel at (u, v) of the unit square moves
// with corner k by b_k = V_kv U_ku (V = (1 - v, v), U = (1 - u, u), k = 2 kv + ku),
// and its value in plane c by a_c (the image gradient through the projection, per
// coordinate x, y, w of the corner). So the normal matrix is sum b_k b_l A_mn with
// A = sum_c w_c a_c a_c^T, kept as its row factor V V^T times the row's sums of
// U U^T A, and the gradient likewise from e = sum_c w_c r_c a_c.
struct alignas(64) Normal {
  double H[3][3][6];  // [V pair][U pair][A entry]: pairs 00, 01, 11; entries xx xy xw yy yw ww
  double g[2][2][3];  // [kv][ku][coordinate]
  double o[kMaxColours][2][2][3];  // offsets' cross terms: sum b_k w_c a_c
  double oo[kMaxColours], og[kMaxColours];  // sum w_c and sum w_c r_c
  double weight;
  void Clear() { std::memset(this, 0, sizeof(*this)); }
};

struct Linearisation {
  const ZSampSource* src;
  const ZPImage* ref;
  int32_t x0, y0, x1, y1;  // compared pixels, clipped to the patch
  double du, dv;           // patch pixel to unit square
  double kx, ky, ox, oy;   // normalised to source pixels
  double c[12];            // corners
  int32_t colours;
  bool offsets;
  double offset[kMaxColours];  // the current constant difference per colour
  double huber;
  bool byReference;  // the reference's gradients carried into the frame, else the frame's own
};

template <bool kHomog, bool kMask, int kColours>
void Rows(const Linearisation& L, int32_t y0, int32_t y1, Normal* out, std::vector<float>* spread) {
  const ZSampSource* s = L.src;
  const int32_t rowF = s->rowBytes / 4;
  const int64_t ps = s->planeStride;
  const float* colour[kColours];
  for (int c = 0; c < kColours; ++c) colour[c] = s->base + (kMask ? c + 1 : c) * ps;
  const float* mask = s->base;
  const bool offsets = L.offsets;
  for (int32_t y = y0; y <= y1; ++y) {
    const double v = y * L.dv;
    const float* rw = L.ref->Line(y, 0);
    const float* rc[kColours];
    for (int c = 0; c < kColours; ++c) rc[c] = L.ref->Line(y, c + 1);
    // This row's corner pin along u: P = A0 + u A1.
    double A0[3], A1[3], B0[3], B1[3];  // and its derivative along v: B0 + u B1
    for (int q = 0; q < 3; ++q) {
      const double top0 = L.c[q], top1 = L.c[3 + q], bot0 = L.c[6 + q], bot1 = L.c[9 + q];
      const double l = top0 + v * (bot0 - top0), r = top1 + v * (bot1 - top1);
      A0[q] = l, A1[q] = r - l;
      B0[q] = bot0 - top0, B1[q] = bot1 - top1 - bot0 + top0;
    }
    const int32_t ya = y > 0 ? y - 1 : y, yb = y + 1 < L.ref->hei ? y + 1 : y;
    const float* rca[kColours];
    const float* rcb[kColours];
    for (int c = 0; c < kColours; ++c) rca[c] = L.ref->Line(ya, c + 1), rcb[c] = L.ref->Line(yb, c + 1);
    double RH[3][6] = {}, Rg[2][3] = {}, Ro[kColours][2][3] = {}, Roo[kColours] = {}, Rog[kColours] = {};
    double rowWeight = 0.0;
    for (int32_t x = L.x0; x <= L.x1; ++x) {
      const double wr = rw[x];
      if (!(wr > 0.0)) continue;
      const double u = x * L.du;
      double iw = 1.0;
      if (kHomog) {
        const double pw = A0[2] + u * A1[2];
        if (pw == 0.0) continue;
        iw = 1.0 / pw;
      }
      const double sx = L.kx * (A0[0] + u * A1[0]) * iw + L.ox, sy = L.ky * (A0[1] + u * A1[1]) * iw + L.oy;
      if (!(sx >= s->xLo && sx <= s->xHi && sy >= s->yLo && sy <= s->yHi)) continue;
      const double cxf = std::trunc(sx), cyf = std::trunc(sy);
      const double fx = sx - cxf, fy = sy - cyf;
      const int32_t cx0 = static_cast<int32_t>(cxf), cy0 = static_cast<int32_t>(cyf);
      const int32_t cx1 = std::min(cx0 + 1, static_cast<int32_t>(s->xHi));
      const int32_t cy1 = std::min(cy0 + 1, static_cast<int32_t>(s->yHi));
      const int64_t o00 = static_cast<int64_t>(cy0) * rowF + cx0, o10 = static_cast<int64_t>(cy0) * rowF + cx1;
      const int64_t o01 = static_cast<int64_t>(cy1) * rowF + cx0, o11 = static_cast<int64_t>(cy1) * rowF + cx1;
      double w = wr;
      if (kMask) {
        const double top = mask[o00] + (mask[o10] - mask[o00]) * fx;
        const double bot = mask[o01] + (mask[o11] - mask[o01]) * fx;
        w *= top + (bot - top) * fy;
        if (!(w > 0.0)) continue;
      }
      rowWeight += w;
      const double U[2] = {1.0 - u, u};
      // The source's motion per patch pixel (across, down), to carry the reference's
      // gradient into the source.
      double m00 = 0, m01 = 0, m10 = 0, m11 = 0;
      if (L.byReference) {
        double P[3], Du[3], Dv[3];
        for (int q = 0; q < 3; ++q) P[q] = A0[q] + u * A1[q], Du[q] = A1[q], Dv[q] = B0[q] + u * B1[q];
        const double hx = kHomog ? P[0] * iw : 0.0, hy = kHomog ? P[1] * iw : 0.0;
        const double sxu = L.kx * iw * (Du[0] - (kHomog ? hx * Du[2] : 0.0)) * L.du;
        const double syu = L.ky * iw * (Du[1] - (kHomog ? hy * Du[2] : 0.0)) * L.du;
        const double sxv = L.kx * iw * (Dv[0] - (kHomog ? hx * Dv[2] : 0.0)) * L.dv;
        const double syv = L.ky * iw * (Dv[1] - (kHomog ? hy * Dv[2] : 0.0)) * L.dv;
        const double det = sxu * syv - sxv * syu;
        if (det != 0.0) {
          // inverse of [[sxu, sxv], [syu, syv]]
          m00 = syv / det, m01 = -sxv / det, m10 = -syu / det, m11 = sxu / det;
        }
      }
      const int32_t xa = x > 0 ? x - 1 : x, xb = x + 1 < L.ref->wid ? x + 1 : x;
      const double px = (sx - L.ox) * iw, py = (sy - L.oy) * iw;
      double A[6] = {}, e[3] = {};
      for (int c = 0; c < kColours; ++c) {
        const float* p = colour[c];
        const double s00 = p[o00], s10 = p[o10], s01 = p[o01], s11 = p[o11];
        const double top = s00 + (s10 - s00) * fx, bot = s01 + (s11 - s01) * fx;
        const double val = top + (bot - top) * fy;
        double gx = (s10 - s00) * (1 - fy) + (s11 - s01) * fy;
        double gy = bot - top;
        if (L.byReference) {
          const double tx = (rc[c][xb] - rc[c][xa]) / (xb - xa), ty = (rcb[c][x] - rca[c][x]) / (yb - ya);
          // The patch's gradient is the frame's times the frame's motion per patch pixel.
          gx = tx * m00 + ty * m10, gy = tx * m01 + ty * m11;
        }
        const double r = val - rc[c][x] - L.offset[c];
        const double ar = std::fabs(r);
        const double ww = ar <= L.huber ? w : w * L.huber / ar;
        if (((x | y) & 1) == 0) spread->push_back(static_cast<float>(ar));
        const double ax = gx * L.kx * iw, ay = gy * L.ky * iw;
        const double aw = kHomog ? -(gx * px + gy * py) : 0.0;
        A[0] += ww * ax * ax, A[1] += ww * ax * ay, A[3] += ww * ay * ay;
        e[0] += ww * r * ax, e[1] += ww * r * ay;
        if (kHomog) {
          A[2] += ww * ax * aw, A[4] += ww * ay * aw, A[5] += ww * aw * aw;
          e[2] += ww * r * aw;
        }
        if (offsets) {
          for (int ku = 0; ku < 2; ++ku) {
            const double t = U[ku] * ww;
            Ro[c][ku][0] += t * ax, Ro[c][ku][1] += t * ay;
            if (kHomog) Ro[c][ku][2] += t * aw;
          }
          Roo[c] += ww, Rog[c] += ww * r;
        }
      }
      const double UU[3] = {U[0] * U[0], U[0] * U[1], U[1] * U[1]};
      for (int pr = 0; pr < 3; ++pr)
        for (int m = 0; m < 6; ++m) RH[pr][m] += UU[pr] * A[m];
      for (int ku = 0; ku < 2; ++ku)
        for (int m = 0; m < 3; ++m) Rg[ku][m] += U[ku] * e[m];
    }
    const double V[2] = {1.0 - v, v};
    const double VV[3] = {V[0] * V[0], V[0] * V[1], V[1] * V[1]};
    for (int pv = 0; pv < 3; ++pv)
      for (int pu = 0; pu < 3; ++pu)
        for (int m = 0; m < 6; ++m) out->H[pv][pu][m] += VV[pv] * RH[pu][m];
    for (int kv = 0; kv < 2; ++kv)
      for (int ku = 0; ku < 2; ++ku)
        for (int m = 0; m < 3; ++m) out->g[kv][ku][m] += V[kv] * Rg[ku][m];
    if (offsets)
      for (int c = 0; c < kColours; ++c) {
        for (int kv = 0; kv < 2; ++kv)
          for (int ku = 0; ku < 2; ++ku)
            for (int m = 0; m < 3; ++m) out->o[c][kv][ku][m] += V[kv] * Ro[c][ku][m];
        out->oo[c] += Roo[c], out->og[c] += Rog[c];
      }
    out->weight += rowWeight;
  }
}

using RowsFn = void (*)(const Linearisation&, int32_t, int32_t, Normal*, std::vector<float>*);

RowsFn RowsFor(bool homog, bool mask, int colours) {
  if (colours == 1) {
    if (homog) return mask ? Rows<true, true, 1> : Rows<true, false, 1>;
    return mask ? Rows<false, true, 1> : Rows<false, false, 1>;
  }
  if (homog) return mask ? Rows<true, true, 3> : Rows<true, false, 3>;
  return mask ? Rows<false, true, 3> : Rows<false, false, 3>;
}

class BandTask : public ParallelTask {
 public:
  BandTask(const Linearisation& l, RowsFn f, Normal* bands, std::vector<float>* spreads)
      : l_(l), f_(f), bands_(bands), spreads_(spreads) {}
  void Run(int first, int count, int) override {
    for (int b = first; b < first + count; ++b) {
      bands_[b].Clear();
      spreads_[b].clear();
      const int32_t y0 = l_.y0 + b * kBandRows;
      f_(l_, y0, std::min(y0 + kBandRows - 1, l_.y1), bands_ + b, spreads_ + b);
    }
  }

 private:
  const Linearisation& l_;
  RowsFn f_;
  Normal* bands_;
  std::vector<float>* spreads_;
};

}  // namespace

double PlnGaussNewton(PlnGnModel& m, const PlnGnImages& im, double* p, double f0, ParallelTaskPool* pool) {
  const ZSampSource* src = im.source;
  const ZPImage* ref = im.reference;
  if (!src || !ref || !ref->data || m.n < 1 || m.n > kPlnGnMaxParams || !(f0 < zplnsolve::kNone)) return f0;
  if (ref->nchan != 2 && ref->nchan != 4) return f0;
  const int colours = ref->nchan - 1;
  const bool mask = src->planes == 2 || src->planes == 4;
  if ((src->planes >= 3 ? 3 : 1) != colours) return f0;
  Linearisation L{};
  L.src = src, L.ref = ref;
  L.x0 = std::max(im.box.x0, 0), L.y0 = std::max(im.box.y0, 0);
  L.x1 = std::min(im.box.x1, ref->wid - 1), L.y1 = std::min(im.box.y1, ref->hei - 1);
  if (L.x0 > L.x1 || L.y0 > L.y1) return f0;
  L.du = ref->wid > 1 ? 1.0 / (ref->wid - 1) : 0.0;
  L.dv = ref->hei > 1 ? 1.0 / (ref->hei - 1) : 0.0;
  L.kx = src->fullWid * 0.5, L.ky = src->fullHei * 0.5;
  L.ox = src->fullWid * 0.5 - 0.5, L.oy = src->fullHei * 0.5 - 0.5;
  L.colours = colours, L.offsets = im.offsets;
  L.byReference = true;
  const RowsFn rows = RowsFor(im.homog != 0, mask, colours);
  const int32_t N = m.n + (im.offsets ? colours : 0);
  const int32_t nb = (L.y1 - L.y0 + kBandRows) / kBandRows;
  std::vector<Normal> bands(static_cast<size_t>(nb));
  std::vector<std::vector<float>> spreads(static_cast<size_t>(nb));
  std::vector<float> all;
  const int32_t workers = zplnsolve::WorkersOf(pool);

  double D[kPlnGnMaxParams][12];  // the corners' derivatives per parameter
  double f = f0, lambda = 1e-3;
  double q[kPlnGnMaxParams], cq[12];
  for (int32_t it = 0; it < kMaxIterations; ++it) {
    if (!m.Corners(p, L.c)) break;
    for (int32_t i = 0; i < m.n; ++i) {
      const double h = m.step[i];
      double cp[12], cm[12];
      std::copy(p, p + m.n, q);
      q[i] = p[i] + h;
      const bool okp = m.Corners(q, cp);
      q[i] = p[i] - h;
      const bool okm = m.Corners(q, cm);
      for (int k = 0; k < 12; ++k) D[i][k] = okp && okm ? (cp[k] - cm[k]) / (2 * h) : 0.0;
    }
    // The first step's threshold from the figure; later ones from the typical
    // residual of the step before (its median over every other pixel and row), so
    // that what an occluder adds to the figure does not make it quadratic there.
    if (it == 0) L.huber = kHuberOverFigure * f;
    L.huber = std::max(L.huber, 1e-6 * std::max(src->white, 1e-6f));
    BandTask task(L, rows, bands.data(), spreads.data());
    if (workers > 1 && nb > 1)
      zplnsolve::RunOn(pool, task, 0, nb, 1);
    else
      task.Run(0, nb, 0);
    Normal sum;
    sum.Clear();
    for (const Normal& b : bands) {
      const double* in = &b.H[0][0][0];
      double* to = &sum.H[0][0][0];
      for (size_t k = 0; k < sizeof(Normal) / sizeof(double); ++k) to[k] += in[k];
    }
    if (!(sum.weight > 0.0)) break;
    all.clear();
    for (const auto& v : spreads) all.insert(all.end(), v.begin(), v.end());
    if (!all.empty()) {
      std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
      L.huber = kHuberOverMedian * all[all.size() / 2];
    }
    // The corners' normal equations (12 unknowns: corner k's x, y, w at 3 k + m),
    // then the parameters' through the corners' derivatives D.
    double Hc[12][12], gc[12];
    static constexpr int kPair[2][2] = {{0, 1}, {1, 2}};
    static constexpr int kEntry[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
    for (int k = 0; k < 4; ++k)
      for (int m = 0; m < 3; ++m) {
        gc[3 * k + m] = sum.g[k / 2][k % 2][m];
        for (int l = 0; l < 4; ++l)
          for (int q = 0; q < 3; ++q)
            Hc[3 * k + m][3 * l + q] = sum.H[kPair[k / 2][l / 2]][kPair[k % 2][l % 2]][kEntry[m][q]];
      }
    double H[kMaxUnknowns][kMaxUnknowns] = {}, g[kMaxUnknowns] = {};
    for (int i = 0; i < m.n; ++i) {
      double t[12];
      for (int a = 0; a < 12; ++a) {
        t[a] = 0.0;
        for (int b = 0; b < 12; ++b) t[a] += Hc[a][b] * D[i][b];
      }
      for (int j = 0; j < m.n; ++j)
        for (int a = 0; a < 12; ++a) H[i][j] += D[j][a] * t[a];
      for (int a = 0; a < 12; ++a) g[i] += D[i][a] * gc[a];
    }
    if (im.offsets)
      for (int c = 0; c < colours; ++c) {
        // The offsets' residual derivative is -1.
        for (int i = 0; i < m.n; ++i) {
          double h = 0.0;
          for (int k = 0; k < 4; ++k)
            for (int q = 0; q < 3; ++q) h -= sum.o[c][k / 2][k % 2][q] * D[i][3 * k + q];
          H[i][m.n + c] = H[m.n + c][i] = h;
        }
        H[m.n + c][m.n + c] = sum.oo[c];
        g[m.n + c] = -sum.og[c];
      }
    bool taken = false;
    double moved = 0.0;
    for (int32_t t = 0; t < kMaxTries && !taken; ++t) {
      if (t > 0) lambda *= 10.0;
      double A[kMaxUnknowns * kMaxUnknowns], x[kMaxUnknowns];
      for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) A[i * N + j] = H[i][j];
        const double d = H[i][i];
        A[i * N + i] = d * (1.0 + lambda) + 1e-12 * (d + 1.0);
        x[i] = -g[i];
      }
      if (!SolveSmallSystem(A, x, N)) continue;
      bool finite = true;
      for (int32_t i = 0; i < m.n; ++i) {
        q[i] = std::clamp(p[i] + x[i], m.lower[i], m.upper[i]);
        finite = finite && std::isfinite(q[i]);
      }
      if (!finite) continue;
      double fq = m.Figure(q);
      if (!(fq < f)) continue;
      // Far from the minimum a linearisation on fine texture asks for less than it
      // could take: the step is doubled while that lowers the figure further.
      for (int32_t k = 0, scale = 2; L.byReference && k < kMaxDoublings; ++k, scale *= 2) {
        double r[kPlnGnMaxParams];
        for (int32_t i = 0; i < m.n; ++i) r[i] = std::clamp(p[i] + scale * x[i], m.lower[i], m.upper[i]);
        const double fr = m.Figure(r);
        if (!(fr < fq)) break;
        fq = fr;
        std::copy(r, r + m.n, q);
      }
      if (!m.Corners(q, cq)) continue;
      for (int k = 0; k < 4; ++k) {
        const double* a = L.c + 3 * k;
        const double* b = cq + 3 * k;
        const double wa = im.homog && a[2] != 0.0 ? a[2] : 1.0, wb = im.homog && b[2] != 0.0 ? b[2] : 1.0;
        moved = std::max({moved, std::fabs(b[0] / wb - a[0] / wa) * L.kx, std::fabs(b[1] / wb - a[1] / wa) * L.ky});
      }
      if (im.offsets)
        for (int c = 0; c < colours; ++c) L.offset[c] += x[m.n + c];
      std::copy(q, q + m.n, p);
      f = fq;
      taken = true;
      lambda = std::max(lambda / 10.0, 1e-7);
    }
    if (!taken || moved < (L.byReference ? kSwitchPixels : kStillPixels)) {
      if (!L.byReference) break;
      L.byReference = false;
    }
  }
  return f;
}

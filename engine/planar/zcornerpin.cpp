/*
 * Maps points from the unit square of a region to the image and back, and sizes the flat rectangle
 * for the region. The inverse is found numerically: it calls the forward map over and over, first
 * to bisect, then to refine by Newton steps. Sizing measures the corner quad in pixels and needs
 * neither map. No state is kept between calls.
 */
#include "planar/zcornerpin.h"

#include <cmath>

namespace {

// The image point of corner k.
void CornerPoint(const double* c, int k, int32_t homog, double* p) {
  const double* q = c + 3 * k;
  if (!homog) {
    p[0] = q[0];
    p[1] = q[1];
    return;
  }
  const double s = q[2] != 0.0 ? 1.0 / q[2] : 0.0;
  p[0] = q[0] * s;
  p[1] = q[1] * s;
}

double Dist(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// A side: longest edge times scale plus 1, rounded and kept within 1 .. PLN_MAX_RECT
// (NaN gives 1).
int32_t RectSide(double len, double scale) {
  const double s = len * scale + 1.0;
  if (!(s >= 1.0)) return 1;
  // Tested before the cast, since converting a huge or infinite double to int32_t is undefined.
  if (s >= PLN_MAX_RECT) return PLN_MAX_RECT;
  return static_cast<int32_t>(std::floor(s + 0.5));
}

}  // namespace

double* PlnPinPoint(double* out, const double* uv, const double* c, int32_t homog) {
  const double u = uv[0], v = uv[1];
  double p[3];
  const int nq = homog ? 3 : 2;
  // With homog, w is interpolated like x and y and divided out last, so equal steps in u are not
  // equal steps in the image. Between x = 0, w = 1 and x = 2, w = 2 (image points 0 and 1), u =
  // 0.5 gives 1 / 1.5 = 0.667.
  for (int q = 0; q < nq; ++q) {
    const double top = c[q] + u * (c[3 + q] - c[q]);
    const double bot = c[6 + q] + u * (c[9 + q] - c[6 + q]);
    p[q] = top + v * (bot - top);
  }
  if (homog) {
    const double s = p[2] != 0.0 ? 1.0 / p[2] : 0.0;
    out[0] = p[0] * s;
    out[1] = p[1] * s;
  } else {
    out[0] = p[0];
    out[1] = p[1];
  }
  return out;
}

double* PlnUnpinPoint(double* out, const double* t, const double* c, int32_t homog, int32_t newtonSteps) {
  double ulo = -1.0, uhi = 2.0, vlo = -1.0, vhi = 2.0;
  double g = 0.5, f = 0.5;
  for (int step = 0; step < 10; ++step) {
    g = 0.5 * (ulo + uhi);
    f = 0.5 * (vlo + vhi);
    double p0[2], p1[2], q0[2], q1[2];
    const double a[2] = {g, 0.0}, b[2] = {g, 1.0}, d[2] = {0.0, f}, e[2] = {1.0, f};
    PlnPinPoint(p0, a, c, homog);
    PlnPinPoint(p1, b, c, homog);
    PlnPinPoint(q0, d, c, homog);
    PlnPinPoint(q1, e, c, homog);
    // The cross product tells on which side of the line v = f the target lies. With y running down
    // and the corners not mirrored, positive means towards v = 1.
    const double sv = (q1[0] - q0[0]) * (t[1] - q0[1]) - (q1[1] - q0[1]) * (t[0] - q0[0]);
    if (sv > 0.0)
      vlo = f;
    else
      vhi = f;
    const double su = (p1[0] - p0[0]) * (t[1] - p0[1]) - (p1[1] - p0[1]) * (t[0] - p0[0]);
    if (su < 0.0)
      ulo = g;
    else
      uhi = g;
  }
  double u = g, v = f;
  constexpr double kH = 1e-6, kInv2H = 500000.0;
  for (int step = 0; step < newtonSteps; ++step) {
    double p[2], a[2], b[2], cc[2], d[2];
    const double uv[2] = {u, v}, up[2] = {u + kH, v}, um[2] = {u - kH, v}, vp[2] = {u, v + kH},
                 vm[2] = {u, v - kH};
    PlnPinPoint(p, uv, c, homog);
    PlnPinPoint(a, up, c, homog);
    PlnPinPoint(b, um, c, homog);
    PlnPinPoint(cc, vp, c, homog);
    PlnPinPoint(d, vm, c, homog);
    const double rx = t[0] - p[0], ry = t[1] - p[1];
    const double jxu = (a[0] - b[0]) * kInv2H, jyu = (a[1] - b[1]) * kInv2H;
    const double jxv = (cc[0] - d[0]) * kInv2H, jyv = (cc[1] - d[1]) * kInv2H;
    const double det = jxu * jyv - jxv * jyu;
    if (det == 0.0) break;
    const double nu = u + (jyv * rx - jxv * ry) / det, nv = v + (jxu * ry - jyu * rx) / det;
    if (!std::isfinite(nu) || !std::isfinite(nv)) break;  // keep the last finite answer
    u = nu;
    v = nv;
  }
  out[0] = u;
  out[1] = v;
  return out;
}

int32_t PlnRectSize(int32_t wid, int32_t hei, double aspect, const double* corners, int32_t homog, double scale,
                    int32_t* outWid, int32_t* outHei) {
  double w = wid, h = hei;
  if (wid > 0 && hei > 0 && std::isfinite(aspect) && aspect > 0.0) {
    // r only chooses which side is rebuilt from the other. 720 x 576 at 4/3 gives r = 1.667, so
    // the width becomes 768 and the height stays.
    const double r = w * aspect / h;
    if (r < 1.0)
      h = std::floor(w / aspect + 0.5);
    else if (r > 1.0)
      w = std::floor(h * aspect + 0.5);
  }
  double p[4][2];
  for (int k = 0; k < 4; ++k) {
    double q[2];
    CornerPoint(corners, k, homog, q);
    p[k][0] = (q[0] + 1.0) * 0.5 * w - 0.5;
    p[k][1] = (q[1] + 1.0) * 0.5 * h - 0.5;
  }
  // fmax ignores a NaN when the other edge is a number, so RectSide sees NaN only if both edges
  // are.
  const double across = std::fmax(Dist(p[0], p[1]), Dist(p[2], p[3]));
  const double down = std::fmax(Dist(p[0], p[2]), Dist(p[1], p[3]));
  *outWid = RectSide(across, scale);
  *outHei = RectSide(down, scale);
  return 1;
}

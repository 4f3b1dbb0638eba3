/*
 * Computes where the viewport's grid lines, axis lines and axis triad fall in window pixels,
 * without drawing anything. Grid positions all pass through Column and Row, so minor, major and
 * axis lines at the same coordinate land on the same pixel. The functions keep no state: results
 * depend on the arguments alone.
 */
#include "viewmodel/base/vptgl.h"

#include <cmath>
#include <cstdio>

float VptGridSpacing(double zoom) {
  const float want = static_cast<float>(10.0 / zoom);
  float g = 1.0f;
  // The negated comparison also catches NaN. Zoom 0 gives an infinite want and ends here with
  // spacing 1, before the loops.
  if (!(want > 0.0f) || !std::isfinite(want)) return g;
  // Zoom 3 wants 3.33 and climbs from 1 to 10; zoom 250 wants 0.04 and descends to 0.1, since 0.01
  // would be too fine.
  if (want > 1.0f) {
    while (g < want && std::isfinite(g)) g *= 10.0f;
  } else {
    while (g * 0.1f >= want && g * 0.1f > 0.0f) g *= 0.1f;
  }
  return g;
}

namespace {

// Window column (or row, flipped) of a view coordinate, rounded as the
// viewport's items are.
int32_t Column(const ViewportMapState& s, double v) { return s.width / 2 + RoundPixel((v - s.centerX) * s.scale); }
int32_t Row(const ViewportMapState& s, double v) { return s.height / 2 + RoundPixel((s.centerY - v) * s.scale); }

// Lines at multiples of step from m0 outwards: up in m while on 0..limit,
// then down from m0 - 1.
template <class F>
void Walk(double step, long m0, int32_t limit, F at, std::vector<int32_t>& out) {
  const int32_t guard = limit + 2;  // at most one line per pixel
  int32_t n = 0;
  for (long m = m0; n <= guard; ++m, ++n) {
    const int32_t p = at(static_cast<double>(m) * step);
    if (p < 0 || p > limit) break;
    out.push_back(p);
  }
  n = 0;
  for (long m = m0 - 1; n <= guard; --m, ++n) {
    const int32_t p = at(static_cast<double>(m) * step);
    if (p < 0 || p > limit) break;
    out.push_back(p);
  }
}

}  // namespace

void VptGridLayout(const ViewportMapState& s, double g, VptGridLines& out) {
  out = VptGridLines();
  if (!(g > 0.0) || !(s.scale > 0.0)) return;
  auto col = [&](double v) { return Column(s, v); };
  auto row = [&](double v) { return Row(s, v); };
  const long mx = std::lround(s.centerX / g), my = std::lround(s.centerY / g);
  Walk(g, mx, s.width, col, out.minorX);
  Walk(g, my, s.height, row, out.minorY);
  // Majors from the multiple of 10 g nearest the first minor line.
  const double G = 10.0 * g;
  // mx * g / G is mx / 10: with mx = 27 the walk starts at major 3, the line at 30 g.
  Walk(G, std::lround(static_cast<double>(mx) * g / G), s.width, col, out.majorX);
  Walk(G, std::lround(static_cast<double>(my) * g / G), s.height, row, out.majorY);
  out.axisX = col(0.0);
  out.axisY = row(0.0);
}

std::string VptSpacingText(double g) {
  char buf[64];
  if (g >= 1e-6 && g <= 1e6)
    std::snprintf(buf, sizeof buf, "%g", g);
  else
    std::snprintf(buf, sizeof buf, "%.0e", g);
  return buf;
}

bool VptSceneAxesRows(int32_t sceneAxes, Transform& out) {
  out = Transform();
  if (sceneAxes == 0) return true;
  if (sceneAxes != 1 && sceneAxes != 2) return false;
  out.SetRow(0, Vector(1, 0, 0));
  out.SetRow(1, Vector(0, 0, 1));
  // Value 1 gives a rotation (determinant 1), value 2 a mirrored frame (determinant -1).
  out.SetRow(2, Vector(0, sceneAxes == 1 ? -1 : 1, 0));
  return true;
}

VptTriad VptTriadLayout(const Transform& rows, int32_t H, int32_t s) {
  VptTriad t;
  const double L = 28 << s;
  t.ox = 14 << s;
  t.oy = H - (14 << s);
  bool left = false, down = false;
  for (int32_t i = 0; i < 3; ++i) {
    const Vector r = rows.Row(i);
    t.dx[i] = static_cast<int32_t>(std::lround(L * r.x));
    t.dy[i] = -static_cast<int32_t>(std::lround(L * r.y));
    t.toward[i] = L * r.z >= 0.0;
    left = left || t.dx[i] < 0;
    down = down || t.dy[i] > 0;
  }
  // Added once however many arms point left: with s = 0 the origin goes from 14 to 42, so a full
  // arm of -28 ends at 14.
  if (left) t.ox += static_cast<int32_t>(L);
  if (down) t.oy -= static_cast<int32_t>(L);
  return t;
}

void VptArrowWings(double ox, double oy, double tx, double ty, int32_t s, double wing[2][2]) {
  double ux = ox - tx, uy = oy - ty;
  const double len = std::hypot(ux, uy);
  // An arm of no length keeps a zero vector, which puts both wings on the tip.
  if (len > 0) ux /= len, uy /= len;
  // k * c is 5 << s, so for the direction (1, 0) and s = 0 the wings lie at (5, 5) and (5, -5)
  // from the tip.
  const double k = (5 << s) * std::sqrt(2.0), c = std::sqrt(0.5);
  for (int32_t i = 0; i < 2; ++i) {
    const double sn = i == 0 ? c : -c;
    wing[i][0] = tx + k * (ux * c - uy * sn);
    wing[i][1] = ty + k * (ux * sn + uy * c);
  }
}

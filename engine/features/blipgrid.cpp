/*
 * Sorts points into cells of 8 or 12 pixels and answers nearest-point queries by walking outward,
 * ring by ring, from the query's cell. Points and cells live in one store, either the caller's or
 * the grid's own. Two live grids must not share a store, because building one clears it.
 */
#include "features/blipgrid.h"

#include <algorithm>
#include <cmath>

#include "features/blip.h"

BlipGrid::BlipGrid(int32_t capacity, int32_t width, int32_t height, double aspect, BlipGridStore* store)
    : store_(store ? store : &own_) {
  // A 1920 x 1080 image gives 160 x 90 cells.
  const int32_t cell = width < 1000 ? 8 : 12;
  // A tiny image still gets one cell.
  cols_ = std::max(1, width / cell);
  rows_ = std::max(1, height / cell);
  cw_ = 1.0 / cols_;
  ch_ = 1.0 / rows_;
  aspect_ = aspect > 0 && std::isfinite(aspect) ? aspect : 1.0;
  const size_t n = static_cast<size_t>(cols_) * static_cast<size_t>(rows_);
  if (store_->cells.size() < n) store_->cells.resize(n);
  for (size_t i = 0; i < n; ++i) store_->cells[i].Clear();
  store_->points.clear();
  store_->points.reserve(static_cast<size_t>(std::max(capacity, 16)));
}

BlipGrid::~BlipGrid() = default;

// A point outside the grid is still stored, so indexes keep matching the order of calls, but it
// gets no cell and no query finds it.
void BlipGrid::Add(int16_t type, int16_t object, float u, float v) {
  const int32_t idx = static_cast<int32_t>(store_->points.size());
  const uint32_t tag = (static_cast<uint32_t>(static_cast<uint16_t>(object)) << 16) | static_cast<uint16_t>(type);
  store_->points.push_back(BlipGridPoint{u, v, tag});
  const double fc = cols_ * (u + 1.0) / 2.0, fr = rows_ * (v + 1.0) / 2.0;
  if (!(fc > -1.0 && fc < cols_) || !(fr > -1.0 && fr < rows_)) return;  // also rejects NaN
  const int32_t col = static_cast<int32_t>(fc), row = static_cast<int32_t>(fr);
  if (col < 0 || col >= cols_ || row < 0 || row >= rows_) return;
  store_->cells[static_cast<size_t>(row) * cols_ + col].Push(idx);
}

int32_t BlipGrid::Nearest(double r, int32_t t, int32_t o, double u, double v, int32_t k, int32_t* idx,
                          double* dist) const {
  if (k <= 0 || !(r >= 0)) return 0;
  // Cast as in Add, so object -1 matches its stored form 65535.
  const uint16_t obj = static_cast<uint16_t>(o);
  int32_t held = 0;
  const double r2 = r * r;
  const double ia = 1.0 / aspect_;
  // Keeps idx and dist sorted by insertion, using squared distances: for k = 2 holding {4, 9}, a
  // new 1 shifts the 4 up and drops the 9.
  const auto visit = [&](int32_t col, int32_t row) {
    if (col < 0 || col >= cols_ || row < 0 || row >= rows_) return;
    const BlipGridCell& c = store_->cells[static_cast<size_t>(row) * cols_ + col];
    for (int32_t i = 0; i < c.count; ++i) {
      const int32_t pi = c.At(i);
      const BlipGridPoint& p = store_->points[static_cast<size_t>(pi)];
      if ((p.tag >> 16) != obj) continue;
      if (t != -1 && !BlipTypesCompatible(static_cast<int16_t>(p.tag & 0xFFFF), static_cast<int16_t>(t))) continue;
      // Dividing by the aspect puts v differences in u units, so r is measured in u.
      const double du = p.u - u, dv = (p.v - v) * ia;
      const double d2 = du * du + dv * dv;
      // Once k are held, a point no nearer than the k-th goes after it and is cut.
      if (held < k ? d2 > r2 : d2 >= dist[k - 1]) continue;
      int32_t j = held < k ? held : k - 1;
      while (j > 0 && dist[j - 1] > d2) {
        dist[j] = dist[j - 1];
        idx[j] = idx[j - 1];
        --j;
      }
      dist[j] = d2;
      idx[j] = pi;
      if (held < k) ++held;
    }
  };
  const double fu = (u + 1.0) / 2.0, fv = (v + 1.0) / 2.0;
  const double fc = fu / cw_, fr = fv / ch_;
  // Far outside the grid (or not a number) nothing can be within reach of a cell walk.
  if (!(std::fabs(fc) < 1e7) || !(std::fabs(fr) < 1e7)) return 0;
  const int32_t col = static_cast<int32_t>(fc), row = static_cast<int32_t>(fr);
  visit(col, row);
  // Distance to the nearest border of the query's cell, in u units.
  const double xin = fc - std::floor(fc), yin = fr - std::floor(fr);
  double h = std::min(std::min(xin, 1.0 - xin) * cw_ * 2.0, std::min(yin, 1.0 - yin) * ch_ * 2.0 * ia);
  const double step = std::min(cw_, ch_ * ia) * 2.0;
  const int32_t maxRing = std::max({col + 1, cols_ - col, row + 1, rows_ - row}) + 1;
  for (int32_t g = 1; g <= maxRing; ++g) {
    // No cell of ring g is nearer than h, so the walk ends once the radius, or the k-th distance
    // found, is shorter.
    const double bound = held < k ? r2 : dist[k - 1];
    if (bound < h * h) break;
    const int32_t c0 = col - g, c1 = col + g, r0 = row - g, r1 = row + g;
    // The four loops visit each cell of the square ring once: for g = 1 that is 3 + 2 + 2 + 1 = 8
    // cells.
    for (int32_t c = c0; c <= c1; ++c) visit(c, r0);
    for (int32_t rr = r0 + 1; rr <= r1; ++rr) visit(c1, rr);
    for (int32_t c = c1 - 1; c >= c0; --c) visit(c, r1);
    for (int32_t rr = r1 - 1; rr > r0; --rr) visit(c0, rr);
    h += step;
  }
  for (int32_t i = 0; i < held; ++i) dist[i] = std::sqrt(dist[i]);
  return held;
}

// Grid rows and columns as natural splines, and the grid <-> image mappings
// built on them.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "lens/gridrect.h"
#include "numeric/cuspline.h"

namespace {

// Nearest integer, halves to even.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Cells of the occupancy and index tables at most.
constexpr int64_t kMaxGridCells = int64_t{1} << 24;

// NaN, infinities and magnitudes of 1e8 or more are refused, so the floor and ceiling taken in
// BuildCrossLine fit an int32.
bool UsableCoord(double t) { return std::isfinite(t) && std::fabs(t) < 1e8; }

bool BoxHas(const GridCellBox& b, int32_t cx, int32_t cy) {
  return cx >= b.minX && cx <= b.maxX && cy >= b.minY && cy <= b.maxY;
}

// The table holds one bit per cell, low bit first, in rows of stride bytes starting at b.minY.
// With b.minX = -3, cell column 7 has dx = 10, which is bit 2 of byte 1. Cells outside the box
// count as unfilled, so callers may probe neighbours without checking the range themselves.
bool FilledAt(const std::vector<uint8_t>& filled, const GridCellBox& b, int32_t stride, int32_t cx, int32_t cy) {
  if (!BoxHas(b, cx, cy)) return false;
  const int32_t dx = cx - b.minX;
  return (filled[static_cast<size_t>(cy - b.minY) * static_cast<size_t>(stride) + static_cast<size_t>(dx >> 3)] >>
          (dx & 7)) & 1;
}

// The line needs at least one sample, and Prepare must have run since the last AddSample because
// x2 and y2 are read here. A single sample gives a constant position with zero derivatives, since
// a spline segment takes two knots.
void EvalLine(const GridLine& l, double t, double& x, double& y, double& dx, double& dy) {
  const int32_t n = l.Count();
  if (n == 1) {
    x = l.xs[0];
    y = l.ys[0];
    dx = dy = 0.0;
    return;
  }
  CuSplineEvalD(l.params.data(), l.xs.data(), l.x2.data(), n, t, &x, &dx);
  CuSplineEvalD(l.params.data(), l.ys.data(), l.y2.data(), n, t, &y, &dy);
}

}  // namespace

// The first vsnprintf only measures and the second writes. The first call leaves ap unusable,
// hence the copy ap2 for the second. A format error or an empty result gives an empty string.
std::string RectFormat(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string s;
  if (n > 0) {
    // vsnprintf writes a terminating zero as well, so the buffer is one larger than the text until
    // the last resize trims it.
    s.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(s.data(), s.size(), fmt, ap2);
    s.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return s;
}

// Formats in two passes as RectFormat does and appends to log, which LogSettings later copies into
// the run's message.
void GridRectifier::Logf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (n > 0) {
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), fmt, ap2);
    s.resize(static_cast<size_t>(n));
    log += s;
  }
  va_end(ap2);
}

// Keeps params ascending with xs and ys in step; an equal param goes after the one already there.
// Callers must keep params distinct, and must call Prepare afterwards because x2 and y2 are not
// updated here.
void GridLine::AddSample(double param, double x, double y) {
  const size_t at = static_cast<size_t>(std::upper_bound(params.begin(), params.end(), param) - params.begin());
  params.insert(params.begin() + static_cast<std::ptrdiff_t>(at), param);
  xs.insert(xs.begin() + static_cast<std::ptrdiff_t>(at), x);
  ys.insert(ys.begin() + static_cast<std::ptrdiff_t>(at), y);
}

// Computes the second derivatives that EvalLine needs, with x and y as separate splines over the
// same params. Below two samples they are left at zero and the answer is false.
bool GridLine::Prepare() {
  const int32_t n = Count();
  x2.assign(static_cast<size_t>(n), 0.0);
  y2.assign(static_cast<size_t>(n), 0.0);
  if (n < 2) return false;
  work.resize(static_cast<size_t>(n));
  CuSplineSetup(params.data(), xs.data(), n, x2.data(), work.data());
  CuSplineSetup(params.data(), ys.data(), n, y2.data(), work.data());
  return true;
}

bool GridLine::Covers(double t, double margin) const {
  if (params.empty()) return false;
  return params.front() - margin <= t && t <= params.back() + margin;
}

// The key is kept, so a caller that reuses the line for another coordinate must set it, as
// BuildCrossLine does.
void GridLine::Clear() {
  params.clear();
  xs.clear();
  ys.clear();
  x2.clear();
  y2.clear();
}

// GridToImage reuses a cross line only if both the generation and the key match. The key -1 is
// also an ordinary grid coordinate, so the generation is reset along with it.
void GridWorkCache::Free() {
  row = {};
  mask = {};
  columnLines = {};
  generation = 0;
  acrossCols = GridLine();
  acrossRows = GridLine();
  acrossCols.key = acrossRows.key = -1.0;
}

// The list stays in ascending key order. Exact comparison of doubles works because BuildGridLines
// passes whole cell numbers as keys. A new line belongs to the list's owner; GridRectifier deletes
// its own in ClearGrid and BuildGridLines.
GridLine& FindOrAddGridLine(std::vector<GridLine*>& list, double key) {
  size_t i = 0;
  for (; i < list.size(); ++i) {
    if (list[i]->key == key) return *list[i];
    if (list[i]->key > key) break;
  }
  auto* l = new GridLine;
  l->key = key;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), l);
  return *l;
}

// Evaluates each line at t and collects the results as samples of a new line, with the source
// lines' keys as params. With fromColumns and t = 2.3, column 5 adds its point at 2.3 under param
// 5, provided cell (5,2) or (5,3) is filled. Answers the sample count; callers need two or more to
// get a usable direction.
int32_t BuildCrossLine(GridLine& cross, bool fromColumns, const std::vector<GridLine*>& lines,
                       const std::vector<uint8_t>& filled, const GridCellBox& box, int32_t stride, double t,
                       double margin) {
  cross.Clear();
  cross.key = t;
  if (!UsableCoord(t)) return 0;
  const int32_t lo = static_cast<int32_t>(std::floor(t)), hi = static_cast<int32_t>(std::ceil(t));
  for (const GridLine* l : lines) {
    if (l->params.empty()) continue;
    // Lines are not extrapolated further than margin beyond their end samples.
    if (t < l->params.front() - margin || t > l->params.back() + margin) continue;
    const int32_t k = RoundEven(l->key);
    bool use;
    if (fromColumns) {
      if (k < box.minX || k > box.maxX) continue;
      // A spline also runs through holes in the grid. Asking for a filled cell on one side of t
      // keeps the interior of a hole from supplying samples. For a whole t, lo and hi are the same
      // cell.
      use = FilledAt(filled, box, stride, k, lo) || FilledAt(filled, box, stride, k, hi);
    } else {
      use = FilledAt(filled, box, stride, lo, k) || FilledAt(filled, box, stride, hi, k);
    }
    if (!use) continue;
    double x, y, dx, dy;
    EvalLine(*l, t, x, y, dx, dy);
    cross.AddSample(l->key, x, y);
  }
  cross.Prepare();
  return cross.Count();
}

GridRectifier::GridRectifier(int32_t w, int32_t h, double imageAspect, double pixAspect, double plateWidth)
    : srcW(w), srcH(h), aspect(imageAspect), invAspect(1.0 / imageAspect), pixelAspect(pixAspect),
      plateW(plateWidth) {}

GridRectifier::~GridRectifier() { ClearGrid(); }

// gridPts and imagePts are parallel arrays, and cellIndex refers to both by position. The grid
// lines do not see a new point until BuildGridLines runs.
void GridRectifier::AddPoint(double gx, double gy, double x, double y) {
  gridPts.emplace_back(gx, gy);
  imagePts.emplace_back(x, y);
}

void GridRectifier::ClearGrid() {
  gridPts.clear();
  imagePts.clear();
  for (GridLine* l : rows) delete l;
  for (GridLine* l : columns) delete l;
  rows.clear();
  columns.clear();
  box = GridCellBox();
  filled.clear();
  cellIndex.clear();
  filledStride = 0;
  // GridToImage compares this number with the cache's own before it reuses a cross line.
  ++generation;
}

bool GridRectifier::CellFilled(int32_t cx, int32_t cy) const {
  return !filled.empty() && FilledAt(filled, box, filledStride, cx, cy);
}

// Answers an index into gridPts and imagePts, or -1 for an empty cell, a cell outside the box or a
// grid that is not built.
int32_t GridRectifier::CellPoint(int32_t cx, int32_t cy) const {
  if (cellIndex.empty() || !BoxHas(box, cx, cy)) return -1;
  const size_t w = static_cast<size_t>(box.maxX - box.minX + 1);
  return cellIndex[static_cast<size_t>(cy - box.minY) * w + static_cast<size_t>(cx - box.minX)];
}

// Works in three passes: round the points to cells and find their box, record which point owns
// each cell, then add the owners to their row and column. Samples sit at whole cell numbers, so a
// point at (2.1, 4.9) joins column 2 at param 5 and row 5 at param 2.
void GridRectifier::BuildGridLines() {
  for (GridLine* l : rows) delete l;
  for (GridLine* l : columns) delete l;
  rows.clear();
  columns.clear();
  // The min and max updates below, and the test for an empty grid, rely on a default box whose
  // minimum lies above its maximum.
  box = GridCellBox();
  ++generation;
  // Cells beyond the 16-bit cell range are not gridded.
  std::vector<int32_t> cx(gridPts.size()), cy(gridPts.size());
  for (size_t i = 0; i < gridPts.size(); ++i) {
    const Point& g = gridPts[i];
    if (!UsableCoord(g.x) || !UsableCoord(g.y) || std::fabs(g.x) > 32767 || std::fabs(g.y) > 32767) {
      // Marks the point as skipped for the later passes; a real cell number stays within 32767
      // either way, so the two cannot collide.
      cx[i] = INT32_MIN;
      continue;
    }
    cx[i] = RoundEven(g.x);
    cy[i] = RoundEven(g.y);
    box.minX = std::min(box.minX, cx[i]);
    box.maxX = std::max(box.maxX, cx[i]);
    box.minY = std::min(box.minY, cy[i]);
    box.maxY = std::max(box.maxY, cy[i]);
  }
  filled.clear();
  cellIndex.clear();
  filledStride = 0;
  if (box.minX > box.maxX) return;
  // The product is taken in 64 bits because a box may be 65535 cells on each side, which overflows
  // an int32.
  if (static_cast<int64_t>(box.maxX - box.minX + 1) * (box.maxY - box.minY + 1) > kMaxGridCells) {
    Logf("The grid spans too many cells (%d..%d x %d..%d); no grid lines were built.\n", box.minX, box.maxX,
         box.minY, box.maxY);
    box = GridCellBox();
    return;
  }
  // Bytes per row, rounded up: ten cells give (9 + 8) >> 3 = 2.
  filledStride = (box.maxX - box.minX + 8) >> 3;
  const size_t h = static_cast<size_t>(box.maxY - box.minY + 1), w = static_cast<size_t>(box.maxX - box.minX + 1);
  filled.assign(static_cast<size_t>(filledStride) * h, 0);
  cellIndex.assign(w * h, -1);
  // A later point in the same cell replaces an earlier one (equal knots would break the splines).
  for (size_t i = 0; i < gridPts.size(); ++i) {
    if (cx[i] == INT32_MIN) continue;
    const int32_t dx = cx[i] - box.minX, dy = cy[i] - box.minY;
    filled[static_cast<size_t>(dy) * static_cast<size_t>(filledStride) + static_cast<size_t>(dx >> 3)] |=
        static_cast<uint8_t>(1u << (dx & 7));
    cellIndex[static_cast<size_t>(dy) * w + static_cast<size_t>(dx)] = static_cast<int32_t>(i);
  }
  for (size_t i = 0; i < gridPts.size(); ++i) {
    if (cx[i] == INT32_MIN) continue;
    if (cellIndex[static_cast<size_t>(cy[i] - box.minY) * w + static_cast<size_t>(cx[i] - box.minX)] !=
        static_cast<int32_t>(i))
      continue;
    const Point& p = imagePts[i];
    FindOrAddGridLine(columns, cx[i]).AddSample(cy[i], p.x, p.y);
    FindOrAddGridLine(rows, cy[i]).AddSample(cx[i], p.x, p.y);
  }
  // The splines are fitted once, after the last sample is in, because AddSample does not refresh
  // them.
  for (GridLine* l : rows) l->Prepare();
  for (GridLine* l : columns) l->Prepare();
}

// Finds the image point as the crossing of two curves: V holds gx fixed and is sampled from the
// rows, H holds gy fixed and is sampled from the columns. Answers false, with pixel and map
// untouched, when either curve has fewer than two samples.
bool GridRectifier::GridToImage(const Point& g, GridWorkCache& cache, Point* pixel, GridMapping* map,
                                bool* inside) const {
  if (inside) *inside = false;
  if (!UsableCoord(g.x) || !UsableCoord(g.y) || filled.empty()) return false;
  GridLine& V = cache.acrossRows;
  GridLine& H = cache.acrossCols;
  // Cross lines are reused while the grid and the coordinate stay the same.
  const bool fresh = cache.generation == generation;
  if (!fresh) cache.generation = generation;
  if (!(fresh && V.key == g.x)) BuildCrossLine(V, false, rows, filled, box, filledStride, g.x, lineMargin);
  if (V.Count() < 2) return false;
  if (!(fresh && H.key == g.y)) BuildCrossLine(H, true, columns, filled, box, filledStride, g.y, lineMargin);
  if (H.Count() < 2) return false;
  CrossLinesImage(V, H, g, pixel, map, inside);
  return true;
}

// Newton's method on the gap between the two curves, starting at the requested coordinates. V runs
// along gy with parameter s, H along gx with parameter r.
void GridRectifier::CrossLinesImage(const GridLine& V, const GridLine& H, const Point& g, Point* pixel,
                                    GridMapping* map, bool* inside) const {
  double s = g.y, r = g.x;
  double vx, vy, vdx, vdy, hx, hy, hdx, hdy;
  EvalLine(V, s, vx, vy, vdx, vdy);
  EvalLine(H, r, hx, hy, hdx, hdy);
  double dist = std::hypot(vx - hx, vy - hy);
  for (int accepted = 0; dist >= 1e-8 && accepted < 10;) {
    // Pv + dPv/ds ds = Ph + dPh/dr dr
    const double det = hdx * vdy - hdy * vdx;
    // A zero determinant means the tangents are parallel or one has vanished, so there is no step
    // to solve for.
    if (det == 0.0 || !std::isfinite(det)) break;
    const double ex = vx - hx, ey = vy - hy;
    const double dr = (ex * vdy - ey * vdx) / det;
    const double ds = (ex * hdy - ey * hdx) / det;
    s += ds;
    r += dr;
    double nvx, nvy, nvdx, nvdy, nhx, nhy, nhdx, nhdy;
    EvalLine(V, s, nvx, nvy, nvdx, nvdy);
    EvalLine(H, r, nhx, nhy, nhdx, nhdy);
    const double nd = std::hypot(nvx - nhx, nvy - nhy);
    // Only steps that shrink the gap are accepted. The negated test also stops on NaN, leaving the
    // last good positions and derivatives in place.
    if (!(nd < dist)) break;
    vx = nvx, vy = nvy, vdx = nvdx, vdy = nvdy;
    hx = nhx, hy = nhy, hdx = nhdx, hdy = nhdy;
    dist = nd;
    ++accepted;
  }
  const double x = 0.5 * (vx + hx), y = 0.5 * (vy + hy);
  // Image x carries the aspect factor and y does not. With an aspect of 1.5 and srcW 1920, x =
  // 0.75 becomes (0.5 + 1) * 0.5 * 1920 = 1440.
  if (pixel) *pixel = Point((x * invAspect + 1.0) * 0.5 * srcW, (y + 1.0) * 0.5 * srcH);
  if (map) {
    map->x = x;
    map->y = y;
    map->dxdgx = hdx;
    map->dydgx = hdy;
    map->dxdgy = vdx;
    map->dydgy = vdy;
  }
  if (inside) *inside = V.Covers(s, lineMargin) && H.Covers(r, lineMargin);
}

// Inverts GridToImage by Newton steps from start, using the derivatives in GridMapping. Answers 0
// with grid and inside untouched if a step lands where no mapping exists; otherwise 1 or -1 tells
// whether the last mapping was inside the covered range.
int32_t GridRectifier::ImageToGrid(const Point& image, const Point& start, GridWorkCache& cache, Point& grid,
                                   bool* inside) const {
  double gx = start.x, gy = start.y;
  bool in = false;
  for (int round = 0; round < 20; ++round) {
    GridMapping m;
    if (!GridToImage(Point(gx, gy), cache, nullptr, &m, &in)) return 0;
    const double dX = image.x - m.x, dY = image.y - m.y;
    if (dX * dX + dY * dY < 1e-16) break;
    // This is the negative of the usual Jacobian determinant, which the signs below allow for.
    // With dxdgx = dydgy = 0.1, no cross terms and dX = 0.02, det is -0.01 and gx grows by 0.2.
    const double det = m.dxdgy * m.dydgx - m.dydgy * m.dxdgx;
    if (det == 0.0 || !std::isfinite(det)) break;
    gx += -(m.dydgy * dX - m.dxdgy * dY) / det;
    gy += (m.dydgx * dX - m.dxdgx * dY) / det;
  }
  grid = Point(gx, gy);
  if (inside) *inside = in;
  return in ? 1 : -1;
}

// Scans all points and answers the unrounded grid coordinates; the earliest wins a tie, and with
// no points the result is a default Point.
Point GridRectifier::NearestGridPoint(const Point& image) const {
  double best = 1e10;
  Point g;
  for (size_t i = 0; i < imagePts.size(); ++i) {
    const double dx = image.x - imagePts[i].x, dy = image.y - imagePts[i].y, d = dx * dx + dy * dy;
    if (d < best) {
      best = d;
      g = gridPts[i];
    }
  }
  return g;
}

// Averages over the 4 by 4 cells around the origin, in the units of imagePts. Looking only at the
// next cell in x and in y counts each neighbouring pair once. Needs BuildGridLines first; answers
// 0 if no pair is present.
double GridRectifier::MeanGridSpacing() const {
  double sum = 0.0;
  int32_t n = 0;
  for (int32_t cy = -2; cy <= 1; ++cy)
    for (int32_t cx = -2; cx <= 1; ++cx) {
      const int32_t a = CellPoint(cx, cy);
      if (a < 0) continue;
      for (const auto& [nx, ny] : {std::pair{cx + 1, cy}, std::pair{cx, cy + 1}}) {
        const int32_t b = CellPoint(nx, ny);
        if (b < 0) continue;
        sum += std::hypot(imagePts[static_cast<size_t>(a)].x - imagePts[static_cast<size_t>(b)].x,
                          imagePts[static_cast<size_t>(a)].y - imagePts[static_cast<size_t>(b)].y);
        ++n;
      }
    }
  return n ? sum / n : 0.0;
}

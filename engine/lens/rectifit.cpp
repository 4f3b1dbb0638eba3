// RectiFit: a weighted rational polynomial fit from grid cells to image
// positions, and the dense lattice of model points that replaces the grid.
#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_set>

#include "lens/gridrect.h"

namespace {

// Columns 0..27 are the X numerator, 28..55 the Y numerator and 56..64 the shared denominator,
// whose constant 1 is not stored. Within each block the degree rises and the power of x falls, so
// column 4 is x * y. mask holds the flag bit that enables a term; degrees 0 and 1 share one bit.
struct Powers {
  int8_t px[65], py[65];
  int32_t mask[65];
  Powers() {
    static const int32_t numMask[7] = {1, 1, 2, 4, 8, 16, 32};
    int k = 0;
    for (int t = 0; t <= 6; ++t)
      for (int i = t; i >= 0; --i, ++k) {
        px[k] = px[k + 28] = static_cast<int8_t>(i);
        py[k] = py[k + 28] = static_cast<int8_t>(t - i);
        mask[k] = mask[k + 28] = numMask[t];
      }
    k = 56;
    for (int t = 1; t <= 3; ++t)
      for (int i = t; i >= 0; --i, ++k) {
        px[k] = static_cast<int8_t>(i);
        py[k] = static_cast<int8_t>(t - i);
        mask[k] = 0x100 << (t - 1);
      }
  }
};
const Powers kPow;

void PowTable(double u, double* up) {
  up[0] = 1;
  for (int i = 1; i <= 6; ++i) up[i] = up[i - 1] * u;
}

// The 16-bit casts let negative cells pack without spilling into the other half: (-1, 2) becomes
// 0xFFFF0002, and RectiFit reads the halves back through int16_t.
uint32_t CellKey(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16) | static_cast<uint16_t>(y);
}

}  // namespace

void GridRectifier::FitAllocate() {
  const int64_t n = static_cast<int64_t>(gridPts.size());
  fitA = Matrix(2 * n, 65);
  fitCoef = Matrix(65, 1);
  fitRhs = Matrix(2 * n, 1);
  fitBaseW.assign(static_cast<size_t>(2 * n), 1.0);
  fitW.assign(static_cast<size_t>(2 * n), 1.0);
  for (int k = 0; k < 65; ++k) fitMask[k] = kPow.mask[k];
}

// Each point gives two rows, 2i for X and 2i + 1 for Y. Multiplying X = N / D by D makes the model
// linear in its coefficients: N - X * (D - 1) = X, all times the weight. A rebuild also puts fitW
// back to the base weight.
void GridRectifier::FitBuildSystem() {
  const size_t n = gridPts.size();
  double up[7], vp[7];
  for (size_t i = 0; i < n; ++i) {
    const double u = (gridPts[i].x - centreX) * scaleX, v = (gridPts[i].y - centreY) * scaleY;
    const double X = imagePts[i].x, Y = imagePts[i].y;
    PowTable(u, up);
    PowTable(v, vp);
    double w0 = 1.0;
    if (weightMode == 1) w0 = std::sqrt(X * X + Y * Y) + weightOffset;
    if (weightMode == 2) w0 = X * X + Y * Y + weightOffset;
    const int64_t rx = static_cast<int64_t>(2 * i), ry = rx + 1;
    fitBaseW[static_cast<size_t>(rx)] = fitW[static_cast<size_t>(rx)] = w0;
    fitBaseW[static_cast<size_t>(ry)] = fitW[static_cast<size_t>(ry)] = w0;
    for (int k = 0; k < 28; ++k) {
      if (!(flags & fitMask[k])) continue;
      const double m = w0 * up[kPow.px[k]] * vp[kPow.py[k]];
      fitA(rx, k) = m;
      fitA(ry, 28 + k) = m;
    }
    for (int k = 56; k < 65; ++k) {
      if (!(flags & fitMask[k])) continue;
      const double m = w0 * up[kPow.px[k]] * vp[kPow.py[k]];
      fitA(rx, k) = -X * m;
      fitA(ry, k) = -Y * m;
    }
    fitRhs[rx] = w0 * X;
    fitRhs[ry] = w0 * Y;
  }
}

void GridRectifier::FitReweightSolve() {
  const int64_t rowsN = fitA.m;
  for (int64_t r = 0; r < rowsN; ++r) {
    const double s = fitW[static_cast<size_t>(r)];
    double sum = s;
    for (int j = 0; j < 9; ++j) sum += fitA(r, 56 + j) * fitCoef[56 + j];
    const double f = sum / s;
    // A denominator at zero would give an infinite weight: that row keeps its weight.
    if (f == 0.0 || !std::isfinite(f)) continue;
    const double s2 = fitBaseW[static_cast<size_t>(r)] / f;
    // The row already carries weight s, so the factor s2 / s leaves it carrying s2. The matrix
    // row, the right side and fitW must change together, as FitReport divides by fitW to take the
    // weight out again.
    const double g = s2 / s;
    for (int j = 0; j < 65; ++j) fitA(r, j) *= g;
    fitRhs[r] *= g;
    fitW[static_cast<size_t>(r)] = s2;
  }
  Matrix x(65, 1);
  // With two rows per point, this branch needs 33 points or more.
  if (fitA.m >= 65) {
    fitA.SolveLeastSquares(x, fitRhs, -1e-6);
  } else {
    // Fewer equations than terms: zero rows leave the least-squares solution as it is.
    Matrix A(65, 65), b(65, 1);
    for (int64_t i = 0; i < fitA.m; ++i) {
      for (int j = 0; j < 65; ++j) A(i, j) = fitA(i, j);
      b[i] = fitRhs[i];
    }
    A.SolveLeastSquares(x, b, -1e-6);
  }
  fitCoef = x;
  // Disabled terms have zero columns; drop the rounding the decomposition leaves there.
  for (int k = 0; k < 65; ++k)
    if (!(flags & fitMask[k])) fitCoef[k] = 0.0;
  ++fitSolves;
  fitPrint.clear();
  for (int k = 0; k < 65; ++k)
    fitPrint += RectFormat("%s coef for x^%d * y^%d : %.10g\n", k < 28 ? "X" : k < 56 ? "Y" : "DEN", kPow.px[k],
                           kPow.py[k], fitCoef[k]);
  fitPrint += "DENOM";
  for (int k = 56; k < 65; ++k) fitPrint += RectFormat(" %.10g", fitCoef[k]);
  fitPrint += "\n";
}

double GridRectifier::FitReport(int32_t kind) {
  if (kind == -1) {
    // Coefficient 1 is the x term of X and 30 the y term of Y. Both stay in fitCoef as part of the
    // starting values for the first reweighting.
    fitCoef[1] = 1.0;
    fitCoef[30] = 1.0;
  }
  Matrix q(fitA.m, 1);
  q.Mul(fitA, fitCoef);
  const size_t n = gridPts.size();
  std::vector<double> e2(n);
  double sum = 0, mx = 0;
  for (size_t i = 0; i < n; ++i) {
    const double ex = (q[static_cast<int64_t>(2 * i)] - fitRhs[static_cast<int64_t>(2 * i)]) / fitW[2 * i];
    const double ey = (q[static_cast<int64_t>(2 * i + 1)] - fitRhs[static_cast<int64_t>(2 * i + 1)]) / fitW[2 * i + 1];
    e2[i] = (ex * ex + ey * ey) * invAspect * invAspect;
    sum += e2[i];
    mx = std::max(mx, e2[i]);
  }
  fitRms = n ? std::sqrt(sum / static_cast<double>(n)) * 0.5 * srcW : 0.0;
  fitMax = std::sqrt(mx) * 0.5 * srcW;
  // Leaves out the worst floor(sqrt(n) / 2) points: 100 points give k = 95, so the figure is the
  // 95th smallest error. Without points k is 0 and the guards below yield zero.
  const size_t k = n - static_cast<size_t>(std::floor(0.5 * std::sqrt(static_cast<double>(n))));
  fitPct = n ? 100.0 * static_cast<double>(k) / static_cast<double>(n) : 0.0;
  std::sort(e2.begin(), e2.end());
  fitPctErr = k >= 1 ? std::sqrt(e2[k - 1]) * 0.5 * srcW : 0.0;
  Logf("RectiFit %s errors: RMS: %.3f, %.2f%%: %.3f, max: %.3f hpix\n", kind == -1 ? "initial" : "final", fitRms,
       fitPct, fitPctErr, fitMax);
  return fitRms;
}

// Adds the model's position for a cell only if the limits, the slopes and the image bounds all
// allow it. A false result also keeps the walk in RectiFit from spreading out of this cell.
bool GridRectifier::FitTryCell(int32_t x, int32_t y) {
  if (x < limitMinX || x > limitMaxX || y < limitMinY || y > limitMaxY) return false;
  const double u = (x - centreX) * scaleX, v = (y - centreY) * scaleY;
  double up[7], vp[7];
  PowTable(u, up);
  PowTable(v, vp);
  double NX = 0, NY = 0, D = 1, P = 0, Q = 0, Du = 0, Dv = 0;
  for (int k = 0; k < 65; ++k) {
    if (!(flags & fitMask[k])) continue;
    const int a = kPow.px[k], b = kPow.py[k];
    const double c = fitCoef[k], m = up[a] * vp[b];
    // The test on the power gives a constant its zero slope and keeps up[a - 1] from reading
    // before the table.
    const double mu = a ? a * up[a - 1] * vp[b] : 0.0, mv = b ? b * up[a] * vp[b - 1] : 0.0;
    if (k < 28) {
      NX += c * m;
      P += c * mu;
    } else if (k < 56) {
      NY += c * m;
      Q += c * mv;
    } else {
      D += c * m;
      Du += c * mu;
      Dv += c * mv;
    }
  }
  if (D == 0.0) return false;
  const double X = NX / D, Y = NY / D;
  // By the quotient rule the slope of N / D is (N' - X * D') / D. Both slopes must be positive, so
  // cells where the model folds back on itself are refused.
  if (!((P - X * Du) / D > 0 && (Q - Y * Dv) / D > 0)) return false;
  if (!(std::fabs(X * invAspect) <= 1 && std::fabs(Y) <= 1)) return false;
  AddPoint(x, y, X, Y);
  return true;
}

bool GridRectifier::RectiFit() {
  if (gridPts.size() <= 3) return false;
  // Cells travel as 16-bit halves in CellKey. One step past 32767 wraps to -32768, which these
  // limits still refuse.
  limitMinX = std::clamp(limitMinX, -32767, 32767);
  limitMaxX = std::clamp(limitMaxX, -32767, 32767);
  limitMinY = std::clamp(limitMinY, -32767, 32767);
  limitMaxY = std::clamp(limitMaxY, -32767, 32767);
  if (!usedPointFile) {
    if (box.minX > box.maxX) BuildGridLines();
    centreX = 0.5 * (box.minX + box.maxX);
    centreY = 0.5 * (box.minY + box.maxY);
    // A single row or column has no extent to scale by.
    if (!(box.maxX > box.minX && box.maxY > box.minY)) return false;
    // Both axes share one scale, the geometric mean of the two: 21 columns by 11 rows give 0.141,
    // so u reaches 1.41 and v 0.71, which keeps the sixth powers moderate.
    scaleX = scaleY = std::sqrt((2.0 / (box.maxY - box.minY)) * (2.0 / (box.maxX - box.minX)));
  }
  fitSolves = fitRebuilds = 0;
  fitRebuildPasses.clear();
  FitAllocate();
  FitBuildSystem();
  if (usedPointFile) FitReport(-1);
  const int iters = (flags & 0x300) ? 50 : 1;
  Matrix copy = fitCoef;
  for (int i = 0; i < iters; ++i) {
    // Every fifth pass, beginning with i = 4, starts again from the points and the base weights,
    // which sheds the rounding left by repeated scaling of the rows.
    if (i % 5 == 4) {
      FitBuildSystem();
      ++fitRebuilds;
      fitRebuildPasses.push_back(i);
    }
    FitReweightSolve();
    if (fitCoef.Distance(copy) < 5e-12) break;
    copy = fitCoef;
  }
  FitReport(1);
  if (usedPointFile) {
    // The fit is finished, so the lattice can take its own cell numbering about zero: 21 rows give
    // h = 10 and scale 2 / 21, and cells -10..10 stay just inside -1..1.
    const int32_t h = latticeRows / 2;
    centreX = centreY = 0.0;
    scaleX = scaleY = 2.0 / (2 * h + 1);
  }
  // The measured points go here, so both the fit and its report must be done. The walk spreads
  // from cell (0, 0) in eight directions, and only accepted cells linked to it join the grid; if
  // that cell is refused, none do.
  ClearGrid();
  std::deque<uint32_t> queue{CellKey(0, 0)};
  // A hash set: a model accepting every cell up to the limits visits millions.
  std::unordered_set<uint32_t> visited;
  while (!queue.empty()) {
    const uint32_t key = queue.front();
    queue.pop_front();
    // Several neighbours can queue the same cell; the first one popped decides and the rest are
    // dropped here.
    if (!visited.insert(key).second) continue;
    const int32_t x = static_cast<int16_t>(key >> 16), y = static_cast<int16_t>(key & 0xFFFF);
    if (!FitTryCell(x, y)) continue;
    static const int kStep[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (const auto& s : kStep) queue.push_back(CellKey(x + s[0], y + s[1]));
  }
  BuildGridLines();
  std::string en = "Rectifit enables: ";
  for (int b = 1; b <= 5; ++b)
    if (flags & (1 << b)) en += static_cast<char>('0' + b + 1);
  if (flags & 0x700) {
    en += "D";
    for (int b = 0; b < 3; ++b)
      if (flags & (0x100 << b)) en += static_cast<char>('1' + b);
  }
  log += en + RectFormat("  grid %d %d %d %d\n", box.minX, box.maxX, box.minY, box.maxY);
  return true;
}

// Output framing of a grid rectification: output size, live area, the affine
// maps between grid cells and output pixels, and the output plate width.
#include <algorithm>
#include <cmath>

#include "lens/gridrect.h"

namespace {
// Nearest integer, halves to even; out-of-range values (bad options) are held
// within +-2^30 so the conversion stays defined and the size check fails.
int32_t RoundEven(double v) {
  // The test is negated so that NaN, for which every ordered comparison is false, also enters the
  // branch and becomes 0 before the integer cast.
  if (!(std::fabs(v) < 1073741824.0)) v = std::isnan(v) ? 0.0 : std::copysign(1073741824.0, v);
  return static_cast<int32_t>(std::nearbyint(v));
}
constexpr int32_t kMaxOutput = 1 << 16;

}  // namespace

// The size comes from one of three routes: a fixed plate with the grid region fitted inside the
// padding, a size worked out by AutoOutputSize, or the one-pass mode, which keeps the plate and
// cuts the region to its aspect. box must be filled first. On false, fields set up to that point
// keep their new values.
bool GridRectifier::PlanOutput(std::string& message) {
  if (!(box.minX < box.maxX && box.minY < box.maxY)) {
    message = "No grid of trackers?";
    return false;
  }
  Logf("Source image %dx%d, aspect %.3f, pixel aspect %.3f\n", srcW, srcH, aspect, pixelAspect);
  Logf("Grid ranges X %d..%d, Y %d..%d (all inclusive)\n", box.minX, box.maxX, box.minY, box.maxY);
  // The region reaches one cell past the outermost trackers, so columns 0..10 give -1..11.
  // RecenterGrid reads and may widen these four values, so they must be set before it runs.
  extMinX = box.minX - 1;
  extMaxX = box.maxX + 1;
  extMinY = box.minY - 1;
  extMaxY = box.maxY + 1;
  RecenterGrid();
  if (!onePass) {
    if (fixedW > 0 && fixedH > 0) {
      const int32_t p = padding;
      // Equality is refused too: padding 50 with a width of 100 leaves no live pixels, and iw
      // would be zero.
      if (fixedW <= 2 * p || fixedH <= 2 * p) {
        message = "The fixed size must be larger than twice the padding.";
        return false;
      }
      outW = fixedW;
      outH = fixedH;
      liveX0 = p, liveX1 = outW - p, liveY0 = p, liveY1 = outH - p;
      const double m = squarePixels ? 1.0 : pixelAspect;
      // Dividing by the pixel aspect states the region's shape in output pixels: 16 by 8 cells
      // with m = 2 gives g = 1, a square block of pixels.
      const double g = (extMaxX - extMinX) / (m * (extMaxY - extMinY));
      const double iw = outW - 2 * p, ih = outH - 2 * p;
      // The wider shape takes the full width and leaves t spare rows. For 1920x1080 without
      // padding and g = 2, 960 rows are used, t = 120 and live Y is 60..1020. An odd t puts the
      // extra row below.
      if (g >= iw / ih) {
        const int32_t t = (outH - 2 * p) - RoundEven(iw / g);
        liveY0 = p + (t >> 1);
        liveY1 = outH + (t >> 1) - p - t;
      } else {
        const int32_t o = (outW - 2 * p) - RoundEven(ih * g);
        liveX0 = p + (o >> 1);
        liveX1 = outW + (o >> 1) - p - o;
      }
    } else {
      AutoOutputSize(extMaxX - extMinX, extMaxY - extMinY);
    }
  } else {
    if (!(fixedW > 0 && fixedH > 0)) {
      message = "You must set a Fixed Size Override for this option.";
      return false;
    }
    outW = fixedW;
    outH = fixedH;
    liveX0 = 0, liveY0 = 0, liveX1 = outW, liveY1 = outH;
    outPixelAspect = squarePixels ? 1.0 : pixelAspect;
    outAspect = outW * outPixelAspect / outH;
    std::vector<int32_t> first, runEnd;
    RowRuns(first, runEnd);
    double r[4];
    LargestCentredRect(outAspect, first, runEnd, r);
    // An inverted rectangle means that no size fitted; the caller then gets false with an empty
    // message.
    if (r[0] > r[2] || r[1] > r[3]) {
      message.clear();
      return false;
    }
    extMinX = r[0], extMinY = r[1], extMaxX = r[2], extMaxY = r[3];
    Logf("Using Grid: %g x %g, aspect %g\n", extMaxX - extMinX, extMaxY - extMinY,
         (extMaxX - extMinX) / (extMaxY - extMinY));
  }
  if (outW < 1 || outH < 1 || outW > kMaxOutput || outH > kMaxOutput) {
    message = RectFormat("The output size %dx%d is out of range.", outW, outH);
    return false;
  }
  outPixelAspect = squarePixels ? 1.0 : pixelAspect;
  outAspect = outW * outPixelAspect / outH;
  Logf("Output: %dx%d, live X [%d,%d) Y [%d,%d) aspect %.3f pixel aspect %.3f\n", outW, outH, liveX0, liveX1,
       liveY0, liveY1, outAspect, outPixelAspect);
  // Both differences must be above zero, since the scales below divide by the region's extent and
  // the inverse maps divide by the scales. NaN fails here too.
  if (!(extMaxX > extMinX && extMaxY > extMinY && liveX1 > liveX0 && liveY1 > liveY0)) {
    message = "No grid of trackers?";
    return false;
  }
  // With region -1..11 and live X 0..1200 the scale is 100 and the offset 100, so cell 0 lands at
  // 100; the inverse is 0.01 and -1. Positions count from pixel edges, so the centre of pixel j is
  // j + 0.5.
  gridToOutSX = (liveX1 - liveX0) / (extMaxX - extMinX);
  gridToOutSY = (liveY1 - liveY0) / (extMaxY - extMinY);
  gridToOutOX = liveX0 - gridToOutSX * extMinX;
  gridToOutOY = liveY0 - gridToOutSY * extMinY;
  outToGridSX = 1.0 / gridToOutSX;
  outToGridOX = -gridToOutOX / gridToOutSX;
  outToGridSY = 1.0 / gridToOutSY;
  outToGridOY = -gridToOutOY / gridToOutSY;
  return true;
}

// Makes the region symmetric about the grid position of the image centre. The larger distance wins
// on each axis, so nothing is cut off: -1..11 with the centre at 4 becomes -3..11. If the centre
// cannot be converted, the region stays as it was.
void GridRectifier::RecenterGrid() {
  GridWorkCache cache;
  Point c;
  if (ImageToGrid(Point(0, 0), Point(0, 0), cache, c, nullptr) != 0) {
    const double fx = std::max(extMaxX - c.x, c.x - extMinX), fy = std::max(extMaxY - c.y, c.y - extMinY);
    extMinX = c.x - fx, extMaxX = c.x + fx, extMinY = c.y - fy, extMaxY = c.y + fy;
    Logf("Re-centering grid to X=%g..%g, Y=%g..%g\n", extMinX, extMaxX, extMinY, extMaxY);
  } else {
    Logf("Couldn't convert distorted image center to grid coords?\n");
  }
}

// a and b are the region's width and height in cells. The size is built in square pixels, then
// padded, extended to the source aspect, squeezed to the pixel aspect and widened to a multiple of
// 16. Each step starts from the result of the one before and carries the live area along, so their
// order matters.
void GridRectifier::AutoOutputSize(double a, double b) {
  int32_t W, H;
  if (keepSharp) {
    const double s = MeanGridSpacing();
    // Image y runs from -1 to 1, so 0.5 * srcH turns a spacing into pixels: 0.1 at 1080 rows is 54
    // pixels per cell, and 12 cells without border give 648.
    double c = s * 0.5 * srcH;
    if (pixelAspect < 1) c /= pixelAspect;
    c = std::nearbyint(c);
    H = RoundEven(c * b * (1 + border));
    W = RoundEven(c * a * (1 + border));
  } else {
    const double e = pixelAspect, k = 1 + border;
    if (e >= 1) {
      W = RoundEven(srcW * e * k);
      H = RoundEven(srcH * k);
    } else {
      W = RoundEven(srcW * k);
      H = RoundEven(srcH / e * k);
    }
    const double A = static_cast<double>(W) / H;
    if (A >= a / b)
      W = RoundEven(H * a / b);
    else
      H = RoundEven(W * b / a);
  }
  const int32_t p = padding;
  outW = W + 2 * p;
  outH = H + 2 * p;
  liveX0 = liveY0 = p;
  liveX1 = W + p;
  liveY1 = H + p;
  if (sameAspect) {
    // The plate only grows here: 1080x1080 with a 16:9 source gains t = 840 columns, and both live
    // ends move by 420, so the live width stays.
    const double A2 = static_cast<double>(outW) / outH;
    if (aspect > A2) {
      const int32_t t = RoundEven(aspect * outH - outW);
      outW += t;
      liveX0 += t >> 1;
      liveX1 += t >> 1;
    } else {
      const int32_t t = RoundEven(outW / aspect - outH);
      outH += t;
      liveY0 += t >> 1;
      liveY1 += t >> 1;
    }
  }
  if (!squarePixels && std::fabs(pixelAspect - 1) > 1e-6) {
    const double e = pixelAspect;
    if (e >= 1) {
      // The live width is scaled on its own and added to x0, so liveX0 must keep its old value
      // until liveX1 is done.
      const int32_t x0 = RoundEven(liveX0 / e);
      outW = RoundEven(outW / e);
      liveX1 = x0 + RoundEven((liveX1 - liveX0) / e);
      liveX0 = x0;
    } else {
      const int32_t y0 = RoundEven(liveY0 * e);
      outH = RoundEven(outH * e);
      liveY1 = y0 + RoundEven((liveY1 - liveY0) * e);
      liveY0 = y0;
    }
  }
  if (mult16) {
    // This is the distance up to the next multiple of 16: 1912 gives 8, 1920 gives 0. A3 is taken
    // before outW changes, so the height grows in the old ratio.
    const int32_t r = (-outW) & 15;
    const double A3 = static_cast<double>(outW) / outH;
    outW += r;
    liveX0 += r / 2;
    liveX1 += r / 2;
    const int32_t r2 = RoundEven(r / A3);
    outH += r2;
    liveY0 += r2 >> 1;
    liveY1 += r2 >> 1;
  }
}

// Both lists are indexed by y - box.minY, and their ends are inclusive. An empty row keeps first
// above runEnd, which no span can satisfy.
void GridRectifier::RowRuns(std::vector<int32_t>& first, std::vector<int32_t>& runEnd) const {
  const int32_t nr = box.maxY - box.minY + 1, nc = box.maxX - box.minX + 1;
  first.assign(static_cast<size_t>(std::max(nr, 0)), box.maxX + 1);
  runEnd.assign(static_cast<size_t>(std::max(nr, 0)), box.minX - 1);
  if (nr <= 0 || nc <= 0) return;
  std::vector<int32_t> top(static_cast<size_t>(nc), box.maxY + 1), bottom(static_cast<size_t>(nc), box.minY - 1);
  for (int32_t y = box.minY; y <= box.maxY; ++y)
    for (int32_t x = box.minX; x <= box.maxX; ++x) {
      if (!CellFilled(x, y)) continue;
      const size_t ry = static_cast<size_t>(y - box.minY), cx = static_cast<size_t>(x - box.minX);
      first[ry] = std::min(first[ry], x);
      runEnd[ry] = std::max(runEnd[ry], x);  // last, for now
      top[cx] = std::min(top[cx], y);
      bottom[cx] = std::max(bottom[cx], y);
    }
  for (int32_t y = box.minY; y <= box.maxY; ++y) {
    const size_t ry = static_cast<size_t>(y - box.minY);
    if (runEnd[ry] < first[ry]) continue;
    int32_t j = first[ry];
    // The run goes on while the row lies between a column's topmost and bottommost filled cells,
    // so a hole inside a column does not end it, but a column with nothing filled does.
    while (j <= runEnd[ry] && top[static_cast<size_t>(j - box.minX)] <= y &&
           y <= bottom[static_cast<size_t>(j - box.minX)])
      ++j;
    runEnd[ry] = j - 1;
  }
}

// Tries half-heights f from 0.01 cell upwards, with half-width f * A, and stops at the first that
// fails, since a larger rectangle about the same centre contains the smaller ones. When none fits,
// rect stays inverted.
void GridRectifier::LargestCentredRect(double A, const std::vector<int32_t>& first,
                                       const std::vector<int32_t>& runEnd, double rect[4]) const {
  const double a = 0.5 * (extMinX + extMaxX), b = 0.5 * (extMinY + extMaxY);
  rect[0] = rect[1] = 1e30;
  rect[2] = rect[3] = -1e30;
  int32_t px0 = 1 << 30, px1 = -(1 << 30), py0 = 1 << 30, py1 = -(1 << 30);
  const int32_t rowsN = box.maxY - box.minY + 1;
  if (!std::isfinite(A) || !std::isfinite(a) || !std::isfinite(b)) return;
  for (int32_t i = 1; i * 0.01 < rowsN; ++i) {
    const double f = i * 0.01;
    const double c0 = a - f * A, c1 = b - f, c2 = a + f * A, c3 = b + f;
    if (std::fabs(c0) > 1e8 || std::fabs(c2) > 1e8) break;
    const int32_t x0 = static_cast<int32_t>(std::floor(c0)), x1 = static_cast<int32_t>(std::ceil(c2));
    const int32_t y0 = static_cast<int32_t>(std::floor(c1)), y1 = static_cast<int32_t>(std::ceil(c3));
    if (x0 == px0 && x1 == px1 && y0 == py0 && y1 == py1) continue;
    if (y1 < y0 || x1 < x0 || x0 < box.minX || x1 > box.maxX || y0 < box.minY || y1 > box.maxY) break;
    bool ok = true;
    for (int32_t y = y0; y <= y1 && ok; ++y) {
      const size_t ry = static_cast<size_t>(y - box.minY);
      if (first[ry] > x0 || runEnd[ry] < x1) ok = false;
    }
    if (!ok) break;
    rect[0] = c0, rect[1] = c1, rect[2] = c2, rect[3] = c3;
    px0 = x0, px1 = x1, py0 = y0, py1 = y1;
  }
}

// Compares a stretch of one grid row in source pixels, c to e, with the same stretch in output
// pixels, d to b, using the maps set by PlanOutput. Each early return leaves plateWidthOut at the
// input width and plateWidthKnown false.
void GridRectifier::UpdatePlateWidth() {
  double c, e, d, b;
  plateWidthKnown = false;
  plateWidthOut = plateW;
  if (onePass) {
    const double ym = outH * 0.5 * outToGridSY + outToGridOY;
    GridWorkCache cache;
    Point p0, p1;
    if (!GridToImage(Point(outToGridOX, ym), cache, &p0, nullptr, nullptr) ||
        !GridToImage(Point(outW * outToGridSX + outToGridOX, ym), cache, &p1, nullptr, nullptr)) {
      Logf("Plate width unknown: an end of the middle output row lies off the grid.\n");
      return;
    }
    c = p0.x, e = p1.x, d = 0, b = outW;
  } else {
    const GridLine* row0 = nullptr;
    for (const GridLine* l : rows)
      if (l->key == 0.0) row0 = l;
    if (!row0 || row0->Count() < 2) {
      Logf("Plate width unknown: the grid has no row 0 with two points or more.\n");
      return;
    }
    c = (row0->xs.front() * invAspect + 1) * 0.5 * srcW - 0.5;
    e = (row0->xs.back() * invAspect + 1) * 0.5 * srcW - 0.5;
    d = std::nearbyint(row0->params.front()) * gridToOutSX + gridToOutOX;
    b = std::nearbyint(row0->params.back()) * gridToOutSX + gridToOutOX;
  }
  if (b == d || !std::isfinite(e - c)) {
    Logf("Plate width unknown: the measured row has no width.\n");
    return;
  }
  // For a 24 mm plate with equal source and output widths, a stretch of 1600 source pixels that
  // covers 1500 output pixels gives 24 * 1600 / 1500 = 25.6 mm.
  plateWidthOut = plateW * outW / srcW * (e - c) / (b - d);
  plateWidthKnown = true;
  Logf("Plate width changes from %.3lf mm to %.3lf mm (%.2lf%%)\n", plateW, plateWidthOut, plateWidthOut * 100 / plateW);
}

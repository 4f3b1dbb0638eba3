// Grid labelling: the tracker nearest the image centre is cell (0, 0); columns
// and rows are walked outwards following the bending grid lines, then cells
// next to labelled ones are filled until nothing more fits.
#include "lens/lensgrid.h"

#include <cmath>
#include <cstdio>

// The frame range must be set first, since it fixes the table size; a range that ends before it
// starts gives empty tables. Names survive when their count already matches, while positions and
// valid flags are cleared on each call.
void LensGridInput::Resize(int32_t trackers) {
  const size_t n = size_t(trackers) * size_t(FrameCount() > 0 ? FrameCount() : 0);
  pos.assign(n, Point());
  valid.assign(n, 0);
  if (names.size() != size_t(trackers)) names.resize(trackers);
}

LensGridAnalysis::LensGridAnalysis(const LensGridInput& input, const LensGridSettings& s)
    : in(input), settings(s), aspect(input.aspect), refFrame(s.refFrame), imageWidth(input.imageWidth),
      imageHeight(input.imageHeight) {
  // radialNorm[k] comes out as 1 / hypot(aspect, 1)^k, so multiplying r^k by it measures r in
  // units of the length of (aspect, 1). For aspect 1, radialNorm[2] is 0.5.
  const double b = 1.0 / (aspect * aspect + 1.0);
  for (int k = 2; k <= 6; ++k) radialNorm[k] = std::pow(b, k / 2.0);
  newNames.assign(in.names.size(), std::string());
}

bool LensGridAnalysis::TrackerPos(int32_t tracker, int32_t frame, Point& out) const {
  const int32_t n = in.TrackerCount();
  if (tracker < 0 || tracker >= n || frame < in.firstFrame || frame > in.lastFrame) return false;
  const size_t i = size_t(frame - in.firstFrame) * n + tracker;
  // Only valid is checked for length, so pos must be at least as long.
  if (i >= in.valid.size() || !in.valid[i]) return false;
  const Point& p = in.pos[i];
  // A position that is not a number counts as not tracked.
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  // Scaling x by the aspect gives both axes the same unit, which the distances and angles used in
  // labelling rely on.
  out = Point(p.x * aspect, p.y);
  return true;
}

int32_t LensGridAnalysis::TrackerAt(int32_t column, int32_t row, int32_t frame, Point& out) const {
  for (const LensGridPoint& p : points)
    if (p.column == column && p.row == row && TrackerPos(p.tracker, frame, out)) return 1;
  return 0;
}

void LensGridAnalysis::SetLabel(int32_t tracker, int32_t column, int32_t row) {
  char name[64];
  std::snprintf(name, sizeof name, "Grid%dx%d", column, row);
  if (tracker >= 0 && size_t(tracker) < newNames.size()) newNames[tracker] = name;
  for (LensGridPoint& p : points)
    if (p.tracker == tracker) {
      p.column = column;
      p.row = row;
    }
  if (column < minColumn) minColumn = column;
  if (column > maxColumn) maxColumn = column;
  if (row < minRow) minRow = row;
  if (row > maxRow) maxRow = row;
}

int32_t LensGridAnalysis::AssignLabels() {
  points.clear();
  const int32_t n = in.TrackerCount();
  int32_t centre = -1;
  double best = 1e10;
  for (int32_t t = 0; t < n; ++t) {
    Point p;
    if (!TrackerPos(t, refFrame, p)) continue;
    // Column -1000 marks a tracker as not yet placed; NextAlong offers only such trackers.
    points.push_back({1.0, t, -1000, -1000});
    const double d = p.x * p.x + p.y * p.y;
    if (d < best) {
      best = d;
      centre = t;
    }
  }
  pointCount = static_cast<int32_t>(points.size());
  if (pointCount == 0 || centre < 0) {
    points.clear();
    pointCount = 0;
    errorText = "No valid trackers on " + in.objectName;
    return 0;
  }
  int c0, r0;
  // A centre tracker named like "3,-2" switches to reading cells from the names: column 3, row -2.
  // Trackers whose names don't parse stay unplaced and are dropped below, and newNames stays
  // empty.
  if (std::sscanf(in.names[centre].c_str(), "%d,%d", &c0, &r0) == 2) {
    for (LensGridPoint& p : points) {
      int c, r;
      if (std::sscanf(in.names[p.tracker].c_str(), "%d,%d", &c, &r) != 2) continue;
      p.column = c;
      p.row = r;
      if (c < minColumn) minColumn = c;
      if (c > maxColumn) maxColumn = c;
      if (r < minRow) minRow = r;
      if (r > maxRow) maxRow = r;
    }
  } else {
    upDir_ = Point(0.0, -1.0);
    SetLabel(centre, 0, 0);
    indexScale = std::sqrt(double(pointCount)) / 2.0;
    double s = 0.0;
    // With s at 0 the first step accepts any distance; the walk then leaves its first upward step
    // length in s. That value is kept in s0 so the columns to the right start from the centre
    // column's spacing, not from that of the leftmost one.
    WalkLine(centre, 0, s);
    const double s0 = s;
    for (int side = -1; side <= 1; side += 2) {
      Point dir(side, 0.0);
      double w = 0.0;
      int32_t from = centre, c = 0;
      if (side > 0) s = s0;
      for (;;) {
        const int32_t f = NextAlong(from, dir, w);
        if (f < 0) break;
        c += side;
        WalkLine(f, c, s);
        from = f;
      }
    }
    GrowLabels();
  }
  std::vector<LensGridPoint> kept;
  for (const LensGridPoint& p : points)
    if (p.column != -1000) kept.push_back(p);
  points.swap(kept);
  pointCount = static_cast<int32_t>(points.size());
  indexScale = std::sqrt(double(pointCount)) / 2.0;
  return pointCount;
}

// Labels start as row 0, then walks up through rows -1, -2 and so on, then down through 1, 2. The
// spacing s is the expected first step on entry and the first upward step's length on return,
// unchanged if there was none.
void LensGridAnalysis::WalkLine(int32_t start, int32_t column, double& s) {
  SetLabel(start, column, 0);
  // Each column starts in the direction the previous column first stepped,
  // so that a rolled grid is followed like an upright one.
  Point up = upDir_;
  for (int side = -1; side <= 1; side += 2) {
    Point dir = side < 0 ? up : Point(-up.x, -up.y);
    double w = s;
    int32_t from = start, row = 0;
    for (;;) {
      const int32_t f = NextAlong(from, dir, w);
      if (f < 0) break;
      row += side;
      SetLabel(f, column, row);
      if (side < 0 && row == -1) {
        s = w;
        up = dir;
        upDir_ = dir;
      }
      from = f;
    }
  }
}

// Direction and w are both input and output: on success they become the step just taken, which
// lets a walk follow a bending line. On failure they are left alone.
int32_t LensGridAnalysis::NextAlong(int32_t from, Point& direction, double& w) {
  Point P;
  if (!TrackerPos(from, refFrame, P)) return -1;
  double best = 1e10;
  int32_t found = -1;
  Point bestD;
  for (const LensGridPoint& g : points) {
    if (g.column != -1000) continue;
    Point Q;
    if (!TrackerPos(g.tracker, refFrame, Q)) continue;
    const Point D = Q - P;
    const double along = D.x * direction.x + D.y * direction.y;
    const double across = std::fabs(D.y * direction.x - D.x * direction.y);
    // Candidates must lie ahead, within about 31 degrees of the direction. This also guarantees a
    // nonzero length for the division below.
    if (!(along > 0.0 && across < 0.6 * along)) continue;
    const double score = std::fabs(along - w) + 2.0 * across;
    // With w = 0.1, a candidate 0.11 along and 0.005 across scores 0.01 + 0.01 = 0.02, under the
    // limit of 0.0333. One 0.14 along scores at least 0.04 and is refused, so a gap in the grid is
    // not jumped.
    if (score < best && (w == 0.0 || score <= 0.333 * w)) {
      best = score;
      found = g.tracker;
      bestD = D;
    }
  }
  if (found < 0) return -1;
  const double len = std::hypot(bestD.x, bestD.y);
  direction = Point(bestD.x / len, bestD.y / len);
  w = len;
  return found;
}

namespace {
constexpr int32_t kOffsets[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
}

// Each round collects proposals against unchanged labels and applies them afterwards, so newly
// filled cells serve as support only in the next round.
void LensGridAnalysis::GrowLabels() {
  for (;;) {
    std::vector<Proposal> proposals;
    for (size_t i = 0; i < points.size(); ++i) {
      const LensGridPoint p = points[i];
      double m = 1e30;
      for (const auto& o : kOffsets) NeighbourSpacing(p, o[0], o[1], m);
      if (m <= 1e20)
        for (const auto& o : kOffsets) ProposeNeighbour(p, o[0], o[1], 1.25 * m, proposals);
    }
    if (proposals.empty()) break;
    for (const Proposal& pr : proposals)
      if (pr.column != -1000) SetLabel(pr.tracker, pr.column, pr.row);
    // A proposal that found no cell leaves its tracker unplaced; stop when nothing moved.
    bool any = false;
    for (const Proposal& pr : proposals) any = any || pr.column != -1000;
    if (!any) break;
  }
}

// A direction counts only when the cell ahead is empty and the one behind is labelled, the same
// condition ProposeNeighbour needs to extrapolate.
void LensGridAnalysis::NeighbourSpacing(const LensGridPoint& p, int32_t dc, int32_t dr, double& m) const {
  Point P, Q, E;
  if (p.column == -1000 || !TrackerPos(p.tracker, refFrame, P)) return;
  if (TrackerAt(p.column + dc, p.row + dr, refFrame, E)) return;
  if (!TrackerAt(p.column - dc, p.row - dr, refFrame, Q)) return;
  m = std::min(m, std::hypot(P.x - Q.x, P.y - Q.y));
}

void LensGridAnalysis::ProposeNeighbour(const LensGridPoint& p, int32_t dc, int32_t dr, double limit,
                                        std::vector<Proposal>& proposals) {
  Point P, Q, E;
  if (p.column == -1000 || !TrackerPos(p.tracker, refFrame, P)) return;
  if (TrackerAt(p.column + dc, p.row + dr, refFrame, E)) return;
  if (!TrackerAt(p.column - dc, p.row - dr, refFrame, Q)) return;
  const double F = std::hypot(P.x - Q.x, P.y - Q.y);
  if (F > limit) return;
  // Coincident points give a zero direction, for which NextAlong finds nothing.
  Point dir = F > 0.0 ? Point((P.x - Q.x) / F, (P.y - Q.y) / F) : Point();
  double w = F;
  const int32_t G = NextAlong(p.tracker, dir, w);
  if (G < 0) return;
  Proposal* entry = nullptr;
  for (Proposal& pr : proposals)
    if (pr.tracker == G) entry = &pr;
  if (!entry) {
    proposals.push_back({1e30, G, -1000, -1000});
    entry = &proposals.back();
  }
  Point g;
  TrackerPos(G, refFrame, g);
  // The step from Q to P is repeated to predict the new point: Q = (0.1, 0) and P = (0.2, 0)
  // predict (0.3, 0), so a tracker at (0.31, 0) has error 0.01. Each tracker keeps just its
  // lowest-error cell.
  const double E2 = std::hypot(g.x - (2 * P.x - Q.x), g.y - (2 * P.y - Q.y));
  if (E2 < entry->error) *entry = {E2, G, p.column + dc, p.row + dr};
}

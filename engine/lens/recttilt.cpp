// The tilt finder: estimates tilt, pan and roll of the grid plane from the
// symmetry of mirrored grid points, then moves the points to a square-on view.
#include <algorithm>
#include <cmath>

#include "lens/gridrect.h"
#include "numeric/varmet.h"

namespace {

constexpr double kMaxAngle = 0.3490658503988659;  // 20 degrees

// Searches three angles in radians, p[0] to p[2], each within kMaxAngle. In a square-on view
// mirrored points sit level with or straight above each other; Evaluate returns the root mean
// square of what is left of that difference over all pairs.
class RectiTiltFinder : public VarMet {
 public:
  const GridRectifier* owner = nullptr;
  std::vector<GridRectifier::TiltPair> pairs;
  double reachNegX = 0, reachPosX = 0;
  int32_t flags = 775;

  double LowerBound(int) override { return -kMaxAngle; }
  double UpperBound(int) override { return kMaxAngle; }
  int DerivKind(int i) override { return (flags >> i) & 1 ? 2 : 0; }
  int MaxIterations() override { return 100; }
  double DerivStep() override { return 8.726646259971648e-6; }

  double Evaluate() override {
    Transform M;
    M.RotFromAnglesXYZ(Vector(p[0], p[1], p[2]));
    const Vector X = M.Row(0), Y = M.Row(1), Z = M.Row(2);
    const double a = owner->aspect, D = owner->gridDistance;
    // o is half the width of the visible grid in physical units. It is a divisor in project, so a
    // grid without reach ends here.
    const double o = (reachPosX - reachNegX) * owner->gridSpacing * 0.5;
    if (o == 0.0) return 0.0;
    auto project = [&](double x, double y, double& xo, double& yo) {
      const Vector q(x * o / a, -y * o / a, 0);
      const double cx = X.x * q.x + X.y * q.y + X.z * q.z;
      const double cy = Y.x * q.x + Y.y * q.y + Y.z * q.z;
      const double cz = Z.x * q.x + Z.y * q.y + Z.z * q.z;
      // Points go from image units to lengths on the plane, are rotated, and are seen from
      // distance D: a point turned towards the viewer has a larger cz and moves outwards. With
      // zero angles cz is 0 and each point comes back unchanged.
      const double s = D / (D - cz) * a / o;
      xo = cx * s;
      yo = -cy * s;
    };
    // Pairwise summation, slot k holding 2^k terms.
    double slot[64] = {};
    uint64_t counter = 0;
    for (const auto& pr : pairs) {
      double x1, y1, x2, y2;
      project(pr.x1, pr.y1, x1, y1);
      project(pr.x2, pr.y2, x2, y2);
      double v = pr.kind == 0 ? (y1 - y2) * (y1 - y2) : (x1 - x2) * (x1 - x2);
      int k = 0;
      // This works like a binary carry: the fourth term merges slots 0 and 1 and lands in slot 2.
      // Adding sums of equal length keeps rounding low, which matters when derivatives come from
      // tiny angle steps.
      while ((counter >> k) & 1) {
        v += slot[k];
        slot[k] = 0;
        ++k;
      }
      slot[k] = v;
      ++counter;
    }
    double sum = 0;
    for (int k = 0; k < 64; ++k)
      if ((counter >> k) & 1) sum += slot[k];
    return pairs.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(pairs.size()));
  }
};

}  // namespace

// Steps one cell at a time while the position maps into the image and is visible, then halves the
// step at each refusal. An edge at 3.3 is reached through 1, 2, 3, 3.25 and so on, and the result
// is the last accepted position.
Point GridRectifier::MarchToEdge(const Point& start, const Point& dir) const {
  GridWorkCache cache;
  Point cur = start;
  double step = 1.0;
  while (step >= 1e-6) {
    const Point cand(cur.x + step * dir.x, cur.y + step * dir.y);
    GridMapping m;
    if (GridToImage(cand, cache, nullptr, &m, nullptr) && (!visible || visible(m.x * invAspect, m.y)))
      cur = cand;
    else
      step *= 0.5;
    // Without this bound the loop would not end on a grid that maps at any distance.
    if (std::fabs(cur.x - start.x) > 1e6 || std::fabs(cur.y - start.y) > 1e6) break;
  }
  return cur;
}

int32_t GridRectifier::CollectTiltPairs(std::vector<TiltPair>& pairs, int32_t cx, int32_t cy,
                                        const Point& offset) const {
  const int32_t Rx = std::max(box.maxX - cx, cx - box.minX), Ry = std::max(box.maxY - cy, cy - box.minY);
  if (Ry < 1) return 0;
  GridWorkCache cache;
  for (int32_t j = 1; j <= Ry; ++j)
    for (int32_t i = 1; i <= Rx; ++i) {
      const int32_t cells[4][2] = {{i, j}, {2 * cx - i, j}, {i, 2 * cy - j}, {2 * cx - i, 2 * cy - j}};
      bool has[4] = {};
      Point pos[4];
      int count = 0;
      bool failed = false;
      for (int c = 0; c < 4 && !failed; ++c) {
        const int32_t idx = CellPoint(cells[c][0], cells[c][1]);
        if (idx < 0) continue;
        const Point& g = gridPts[static_cast<size_t>(idx)];
        const Point at(static_cast<float>(g.x) + static_cast<float>(offset.x),
                       static_cast<float>(g.y) + static_cast<float>(offset.y));
        GridMapping m;
        if (!GridToImage(at, cache, nullptr, &m, nullptr)) {
          failed = true;
          break;
        }
        has[c] = true;
        pos[c] = Point(m.x, m.y);
        ++count;
      }
      // An absent cell drops only the pairs it belongs to, but one corner that cannot be mapped
      // drops the whole set of four.
      if (failed || count < 2) continue;
      auto add = [&](int a, int b, int32_t kind) {
        if (has[a] && has[b]) pairs.push_back({pos[a].x, pos[a].y, pos[b].x, pos[b].y, kind});
      };
      // Corners 0 and 1, like 2 and 3, share a row and are compared by height as kind 0; 0 and 2,
      // like 1 and 3, share a column and are compared by x as kind 1.
      add(0, 1, 0);
      add(2, 3, 0);
      add(0, 2, 1);
      add(1, 3, 1);
    }
  return static_cast<int32_t>(pairs.size());
}

// Keeps each point's cell and gives it the image position that the current grid holds at the
// tilted place. GridToImage reads that grid, so results are gathered in g2 and i2 and the grid is
// replaced only after the loop. Points that fall off the grid are dropped.
void GridRectifier::ApplyTilt(double tilt, double pan, double roll) {
  Transform M;
  M.RotFromAnglesXYZ(Vector(tilt, pan, roll));
  const Vector X = M.Row(0), Y = M.Row(1), Z = M.Row(2);
  const double k = gridDistance / gridSpacing;
  GridWorkCache cache;
  std::vector<Point> g2, i2;
  for (size_t i = 0; i < gridPts.size(); ++i) {
    const Vector q(gridPts[i].x, -gridPts[i].y, 0);
    const double cx = X.x * q.x + X.y * q.y, cy = Y.x * q.x + Y.y * q.y, cz = Z.x * q.x + Z.y * q.y;
    // k is the viewing distance in cells, so cz == k puts the point at the viewer's own depth,
    // where the projection would divide by zero. With zero angles gt equals the original cell.
    if (cz == k) continue;
    const Point gt(-k * cx / (cz - k), k * cy / (cz - k));
    GridMapping m;
    if (!GridToImage(gt, cache, nullptr, &m, nullptr)) continue;
    g2.push_back(gridPts[i]);
    i2.emplace_back(m.x, m.y);
  }
  ClearGrid();
  gridPts = std::move(g2);
  imagePts = std::move(i2);
  BuildGridLines();
}

// Takes the tracker nearest the image centre as the start for finding the centre's grid position,
// measures the reach to both sides, collects mirrored pairs and minimises their mismatch. The grid
// is changed only by ApplyTilt at the end, so a false return leaves it as it was.
bool GridRectifier::FindTilt() {
  Logf("Physical grid spacing: %g distance: %g\n", gridSpacing, gridDistance);
  if (!(gridSpacing > 0) || !(gridDistance > 0)) {
    Logf("Grid spacing and distance must be positive.Couldn't correct tilt.\n");
    return false;
  }
  double best = 1e30;
  int64_t near = -1;
  for (size_t i = 0; i < imagePts.size(); ++i) {
    const double d = imagePts[i].x * imagePts[i].x + imagePts[i].y * imagePts[i].y;
    if (d < best) best = d, near = static_cast<int64_t>(i);
  }
  if (near < 0) {
    Logf("Couldn't find tracker closest to the center?Couldn't correct tilt.\n");
    return false;
  }
  const Point ng = gridPts[static_cast<size_t>(near)];
  GridWorkCache cache;
  Point c;
  if (ImageToGrid(Point(0, 0), ng, cache, c, nullptr) == 0) {
    Logf("Couldn't convert distorted image center to grid coords?\nCouldn't correct tilt.");
    return false;
  }
  RectiTiltFinder f;
  f.owner = this;
  // Evaluate derives its scale from these two reaches, so they must be set before Minimize runs.
  f.reachPosX = MarchToEdge(c, Point(1, 0)).x;
  f.reachNegX = MarchToEdge(c, Point(-1, 0)).x;
  const int32_t ccx = static_cast<int32_t>(std::nearbyint(ng.x)), ccy = static_cast<int32_t>(std::nearbyint(ng.y));
  if (CollectTiltPairs(f.pairs, ccx, ccy, Point(c.x - ng.x, c.y - ng.y)) == 0) return false;
  f.Init(3);
  f.p[0] = f.p[1] = f.p[2] = 0.0;
  f.Minimize();
  for (int i = 0; i < 3; ++i) tiltAngles[i] = f.p[i];
  Logf("Grid T/P/R angles: %.3lf, %.3lf, %.3lf deg\n", f.p[0] * 57.29577951308232, f.p[1] * 57.29577951308232,
       f.p[2] * 57.29577951308232);
  ApplyTilt(f.p[0], f.p[1], f.p[2]);
  return true;
}

/*
 * Chooses for each output frame a source frame whose spline and removal-mesh outlines keep clear
 * of the view frame's own. Setup must succeed first: it tabulates both cameras and sorts the
 * meshes. MapFrame then picks a starting source frame by camera likeness, lifts the view frame's
 * outlines onto the other meshes as mesh-local points, and steps through source frames until
 * IsDisjoint accepts one. That test projects the lifted points through the source camera and
 * compares outlines on the plane (x/z, y/z). MapFrame overwrites the starting frame and the lifts,
 * so calls on one object must not overlap, and their order can change the answer.
 */
#include "reproject/vsdisjoint.h"

#include <algorithm>
#include <cmath>

#include "lens/lenseng.h"
#include "lens/lensparms.h"
#include "mesh/meshaxs.h"
#include "numeric/vec3.h"
#include "numeric/winding.h"
#include "reproject/vscache.h"
#include "reproject/vsegcache.h"
#include "reproject/vshifter.h"
#include "roto/outline.h"
#include "roto/splinerows.h"
#include "scene/doc.h"
#include "scene/objlens.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {

// A cost has to be below this to count as a match. Where the cost is a squared distance, that
// means camera positions less than 100000 units apart.
constexpr double kNoMatch = 1e10;
constexpr int32_t kWindow = 30;
constexpr double kNearDist = 0.1;
constexpr int kHalvings = 8;

using Box = VSOutline::Bounds;

// Closed test: boxes that only touch along an edge still meet, so the exact tests get to decide
// those cases.
bool Meet(const Box& a, const Box& b) { return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1; }

// keep, when given, runs parallel to pts. It leaves out points behind the camera, whose plane
// position is only a placeholder.
Box BoxOf(const std::vector<Point>& pts, const std::vector<uint8_t>* keep) {
  Box b;
  for (size_t k = 0; k < pts.size(); ++k) {
    if (keep && !(*keep)[k]) continue;
    b.x0 = std::min(b.x0, pts[k].x), b.x1 = std::max(b.x1, pts[k].x);
    b.y0 = std::min(b.y0, pts[k].y), b.y1 = std::max(b.y1, pts[k].y);
  }
  return b;
}

// The shown, enabled, not ignored splines of the shot at the frame that the
// owner test takes, from the last in the shot's list to the first.
template <class Takes>
std::vector<int32_t> ShotSplines(const SceneDoc& d, int32_t shot, int32_t frame, Takes&& takes) {
  std::vector<int32_t> out;
  const int32_t n = ShotRow(d, shot).SplineCount();
  for (int32_t k = n - 1; k >= 0; --k) {
    const int32_t sp = ShotRow(d, shot).SplineAt(k);
    // The range is checked before the type, and both before a TableRow is made, so a list entry
    // that names no usable row is passed over.
    if (sp < 0 || sp >= d.GetSafeCount(A_SPLINE) || d.GetSafeType(A_SPLINE, sp) != DT_NOD) continue;
    const TableRow row(d, A_SPLINE, sp);
    if (!row.Int(SPLINE_SHOW, 0) || row.Int(SPLINE_IGNORE, 0) || !IsSplineEnabled(d, sp, frame)) continue;
    if (takes(row.Int(SPLINE_OBJ, -1))) out.push_back(sp);
  }
  return out;
}

// The viewing direction of a spline point (shot coordinates) through the lens.
Vector SplineDirection(const Point& p, double aspect, double focal, const SolverLensEng& lens) {
  // With aspect 2 and focal 1, the undistorted point (2, 1) becomes uv (1, 1) and then the
  // direction (1, -0.5, -1) before scaling to unit length. The sign of y flips because the two
  // frames run opposite ways.
  Point uv(p.x / aspect, p.y);
  if (!lens.noDistortion) uv = lens.Undistort(uv, focal);
  return Vec3Unit(Vector(uv.x / focal, -uv.y / (aspect * focal), -1));
}

SolverLensEng LensAt(const SceneDoc& d, int32_t camera, int32_t frame, double aspect) {
  SolverLensParms lp;
  GetObjLensModel(d, camera, frame, lp);
  SolverLensEng e;
  e.Setup(lp, aspect);
  return e;
}

// Measures from the first origin, not between all pairs, so two later frames may be up to twice
// tol apart. An empty list passes.
bool AllWithin(const std::vector<Transform>& xf, double tol) {
  for (const Transform& t : xf) {
    const Vector d = t.Origin() - xf[0].Origin();
    if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > tol) return false;
  }
  return true;
}

bool Tripod(const SceneDoc& d, int32_t camera) {
  const SolveMode m = ObjectRow(d, camera).SolveMode();
  return m == SOLVE_TRIPOD || m == SOLVE_REFINE_TRIPOD;
}

}  // namespace

bool VSTWDisjoint::Setup(SceneDoc& d, const VSSettings& s) {
  // The base class goes first, and its failure ends the setup before any camera table is built.
  if (!VSTimeWarp::Setup(d, s)) return false;
  WarpCameraTables(d, srcCamera, srcFirst, srcLast, srcXforms, srcFovs);
  WarpCameraTables(d, viewCamera, outFirst, outLast, viewXforms, viewFovs);
  for (int32_t m = 0, n = TableRows(d, A_MESH); m < n; ++m) {
    if (!RowExists(d, A_MESH, m) || MeshRow(d, m).Int(MESH_SHOW, 0) == 0) continue;
    Str name = MeshRow(d, m).Name();
    // The ignore list is consulted before the removal list, so a mesh named in both lands in
    // neither group.
    if (NameInList(name.Text(), s.ignoreMeshes)) continue;
    (NameInList(name.Text(), s.removalMeshes) ? removalMeshes : otherMeshes).Append(m);
  }
  // Comparing camera positions tells nothing when either camera stays in place, so MapFrame then
  // compares viewing directions instead. The size tests also send tables of fewer than two frames
  // that way.
  noTranslation = Tripod(d, srcCamera) || Tripod(d, viewCamera) || srcXforms.size() < 2 ||
                  viewXforms.size() < 2 || AllWithin(srcXforms, 1e-7) || AllWithin(viewXforms, 1e-7);
  current = -1;
  return true;
}

// i and j index the camera tables; they are not frame numbers.
double VSTWDisjoint::Cost(int32_t i, int32_t j) const {
  return DirectionCost(srcXforms[size_t(i)], srcFovs[size_t(i)], viewXforms[size_t(j)], viewFovs[size_t(j)],
                       srcAspect, viewAspect);
}

int32_t VSTWDisjoint::MapFrame(int32_t f) {
  if (!ready_) return -1;
  const int32_t n = int32_t(srcXforms.size());
  // A frame outside the view range borrows the camera at the nearer end, while meshes and splines
  // are still read at f itself.
  const int32_t j = std::clamp(f - outFirst, 0, int32_t(viewXforms.size()) - 1);
  if (viewShot == srcShot) {
    current = std::clamp(f - srcFirst, 0, n - 1);
  } else {
    // The limits are fixed before the loop moves current. With 200 source frames and current at
    // 100, frames 70 to 130 are compared; with current at 10, frames 0 to 40. The first call, with
    // current at -1, compares the whole range.
    const int32_t lo = current < 0 ? 0 : std::max(0, current - kWindow);
    const int32_t hi = current < 0 ? n - 1 : std::min(current + kWindow, n - 1);
    double best = kNoMatch;
    const Vector v = viewXforms[size_t(j)].Origin();
    for (int32_t i = lo; i <= hi; ++i) {
      double c = 0;
      if (noTranslation) {
        c = Cost(i, j);
      } else {
        // The square root can be left out because costs are only compared with each other and with
        // kNoMatch.
        const Vector d = v - srcXforms[size_t(i)].Origin();
        c = d.x * d.x + d.y * d.y + d.z * d.z;
      }
      // Strictly less, so the earliest of equally good frames wins. If no cost gets below
      // kNoMatch, current keeps its earlier value.
      if (c < best) best = c, current = i;
    }
  }
  // Nothing matched: the search starts from the first source frame.
  const int32_t from = std::max(current, 0);
  {
    // Only otherMeshes go in, so removal meshes neither catch the rays nor hide what lies behind
    // them. The cache can go at the end of this block because the lifts keep their own mesh-local
    // points.
    LinearViewShiftCache cache(doc, f, viewXforms[size_t(j)], viewFovs[size_t(j)], viewAspect);
    cache.Build(otherMeshes);
    LiftViewSplines(f, 1 / std::tan(viewFovs[size_t(j)] / 2), cache, viewLifts);
    LiftRemovalOutlines(f, cache, removalLifts);
  }
  auto up = [&]() {
    for (int32_t i = from; i < n; ++i)
      if (IsDisjoint(f, i)) return i;
    return -1;
  };
  auto down = [&]() {
    for (int32_t i = from; i >= 0; --i)
      if (IsDisjoint(f, i)) return i;
    return -1;
  };
  // following_ decides which side of the start is searched first; the other side is tried only
  // when the first has no disjoint frame. Both scans begin at the start frame itself, so it wins
  // whenever it passes.
  int32_t hit = following_ ? down() : up();
  if (hit < 0) hit = following_ ? up() : down();
  // When every source frame fails, the starting frame is returned even though its outlines meet.
  return srcFirst + (hit >= 0 ? hit : from);
}

bool VSTWDisjoint::IsDisjoint(int32_t f, int32_t i) {
  const int32_t k = srcFirst + i;
  // Within one shot a frame is not accepted as its own source, whatever its outlines.
  if (viewShot == srcShot && k == f) return false;
  // Each kind of source outline is tested against both sets of lifts. A kind without outlines
  // rules nothing out, so a source frame with neither kind is accepted.
  for (const bool splines : {true, false}) {
    VSOutlineList outlines;
    if ((splines ? SourceSplineOutlines(i, outlines) : RemovalOutlines(i, outlines)) == 0) continue;
    for (const auto& v : viewLifts)
      if (Overlaps(i, outlines, *v)) return false;
    for (const auto& r : removalLifts)
      if (Crosses(i, outlines, *r)) return false;
  }
  return true;
}

int32_t VSTWDisjoint::SourceSplineOutlines(int32_t i, VSOutlineList& out) {
  out.clear();
  const VSSettings& s = *settings;
  const bool same = viewShot == srcShot && s.useViewSplines;
  if (!same && !s.useGarbageSplines) return 0;
  const int32_t k = srcFirst + i;
  const SolverLensEng lens = LensAt(*doc, srcCamera, k, srcAspect);
  const double F = 1 / std::tan(srcFovs[size_t(i)] / 2);
  const auto takes = [&](int32_t owner) {
    // View splines count only when both sides share a shot, as the object is looked up in that
    // shot's list. A negative owner marks a garbage spline.
    return (same && owner == viewObject) || (s.useGarbageSplines && owner < 0);
  };
  for (const int32_t sp : ShotSplines(*doc, srcShot, k, takes)) {
    SplineOutline so;
    EvalSplineOutline(so, *doc, sp, k, 0.001);
    auto o = std::make_unique<VSOutline>();
    o->spline = sp;
    for (const Point& p : so.points) {
      const Vector d = SplineDirection(p, srcAspect, F, lens);
      // d.z is negative, so dividing by it flips both signs and cancels the unit scaling. Project
      // divides the same way, which makes the two sets of points comparable.
      o->points.emplace_back(d.x / d.z, d.y / d.z);
    }
    FreeSplineShape(so);
    if (!o->points.empty()) out.push_back(std::move(o));
  }
  return int32_t(out.size());
}

int32_t VSTWDisjoint::RemovalOutlines(int32_t i, VSOutlineList& out) {
  out.clear();
  const Transform toCamera = Transform::Inverse(srcXforms[size_t(i)]);
  Tab<FVector> pts;
  Tab<int32_t> pairs;
  for (int32_t r = 0; r < removalMeshes.Count(); ++r) {
    MeshContourEdges(*doc, toCamera, removalMeshes[r], srcFirst + i, pts, pairs);
    // Trace appends to out, so the old size marks where this mesh's outlines begin and only those
    // get its row.
    const size_t before = out.size();
    VSOutlineTracer().Trace(pts, pairs, kNearDist, out);
    for (size_t k = before; k < out.size(); ++k) out[k]->mesh = removalMeshes[r];
  }
  return int32_t(out.size());
}

void VSTWDisjoint::AddHit(VSLiftedOutline& lift, const Vector& hit, int32_t m, int32_t f, int32_t j,
                          int32_t& lastMesh, Transform& toMesh) const {
  // Neighbouring hits mostly share a mesh, so the matrix is rebuilt only when the row changes.
  // Callers start lastMesh at -1 to force the first build.
  if (m != lastMesh) {
    // Camera to world, then world to mesh. Points held in the mesh's own frame follow it when
    // Project places the mesh at another frame.
    toMesh = viewXforms[size_t(j)] * Transform::Inverse(zv::GetMeshWTrans(*doc, m, f));
    lastMesh = m;
  }
  lift.points.push_back(hit * toMesh);
  lift.meshes.push_back(m);
}

int32_t VSTWDisjoint::LiftViewSplines(int32_t f, double focal, const ViewShiftCache& cache, VSLiftList& out) {
  out.clear();
  if (!settings->useViewSplines) return 0;
  const int32_t j = std::clamp(f - outFirst, 0, int32_t(viewXforms.size()) - 1);
  const SolverLensEng lens = LensAt(*doc, viewCamera, f, viewAspect);
  const auto takes = [&](int32_t owner) { return owner == viewObject; };
  for (const int32_t sp : ShotSplines(*doc, viewShot, f, takes)) {
    SplineOutline so;
    EvalSplineOutline(so, *doc, sp, f, 0.001);
    auto lift = std::make_unique<VSLiftedOutline>();
    lift->owner = sp;
    int32_t last = -1;
    Transform toMesh;
    for (const Point& p : so.points) {
      Vector hit;
      int32_t m = -1;
      // Rays that miss add nothing, so the points on either side of a gap become neighbours in the
      // lift.
      if (cache.Lookup(SplineDirection(p, viewAspect, focal, lens), hit, &m))
        AddHit(*lift, hit, m, f, j, last, toMesh);
    }
    FreeSplineShape(so);
    if (!lift->points.empty()) out.push_back(std::move(lift));
  }
  return int32_t(out.size());
}

int32_t VSTWDisjoint::LiftRemovalOutlines(int32_t f, const ViewShiftCache& cache, VSLiftList& out) {
  out.clear();
  const int32_t j = std::clamp(f - outFirst, 0, int32_t(viewXforms.size()) - 1);
  const Transform toCamera = Transform::Inverse(viewXforms[size_t(j)]);
  Tab<FVector> pts;
  Tab<int32_t> pairs;
  auto look = [&](const Point& p, Vector& hit, int32_t& m) {
    // Undoes the division by a negative z: the camera point (0.5, 0, -1) lies at (-0.5, 0) on the
    // plane, and negating gives its direction back.
    return cache.Lookup(Vec3Unit(Vector(-p.x, -p.y, -1)), hit, &m) != 0;
  };
  for (int32_t r = 0; r < removalMeshes.Count(); ++r) {
    MeshContourEdges(*doc, toCamera, removalMeshes[r], f, pts, pairs);
    VSOutlineList outlines;
    VSOutlineTracer().Trace(pts, pairs, kNearDist, outlines);
    for (const auto& o : outlines) {
      auto lift = std::make_unique<VSLiftedOutline>();
      lift->owner = removalMeshes[r];
      int32_t last = -1;
      Transform toMesh;
      bool state = false, started = false;
      Point prev;
      // The last hit found halving from hit end a towards miss end b.
      auto boundary = [&](Point a, Point b) {
        Vector hit, found;
        int32_t m = -1, foundMesh = -1;
        // Eight halvings narrow the gap to 1/256 of the segment. With the hit end at 0, the miss
        // end at 1 and the surface ending at 0.3, the last hit is at 76/256, about 0.297.
        for (int k = 0; k < kHalvings; ++k) {
          const Point c((a.x + b.x) / 2, (a.y + b.y) / 2);
          if (look(c, hit, m)) {
            found = hit, foundMesh = m, a = c;
          } else {
            b = c;
          }
        }
        // If every midpoint missed, nothing is added; the hit end itself is stored by the loop
        // below.
        if (foundMesh >= 0) AddHit(*lift, found, foundMesh, f, j, last, toMesh);
      };
      for (const Point& p : o->points) {
        Vector hit;
        int32_t m = -1;
        if (look(p, hit, m)) {
          // On entering a surface the boundary point goes in before p, and on leaving it goes in
          // after prev, so the lift keeps the outline's order.
          if (started && !state) boundary(p, prev);
          AddHit(*lift, hit, m, f, j, last, toMesh);
          state = true;
        } else {
          if (started && state) boundary(prev, p);
          state = false;
        }
        started = true;
        prev = p;
      }
      if (!lift->points.empty()) out.push_back(std::move(lift));
    }
  }
  return int32_t(out.size());
}

void VSTWDisjoint::Project(int32_t i, const VSLiftedOutline& lift, std::vector<Point>& plane,
                           std::vector<uint8_t>& front) const {
  plane.assign(lift.points.size(), Point());
  front.assign(lift.points.size(), 0);
  const Transform toSource = Transform::Inverse(srcXforms[size_t(i)]);
  int32_t last = -1;
  Transform P;
  for (size_t k = 0; k < lift.points.size(); ++k) {
    if (lift.meshes[k] != last) {
      last = lift.meshes[k];
      P = zv::GetMeshWTrans(*doc, last, srcFirst + i) * toSource;
    }
    const Vector q = lift.points[k] * P;
    // The camera looks down -z, so only negative z is in front. Testing it first also avoids
    // dividing by zero; other points keep front at 0.
    if (q.z < 0) plane[k] = Point(q.x / q.z, q.y / q.z), front[k] = 1;
  }
}

bool VSTWDisjoint::Overlaps(int32_t i, VSOutlineList& outlines, const VSLiftedOutline& lift) {
  std::vector<Point> plane;
  std::vector<uint8_t> front;
  Project(i, lift, plane, front);
  std::vector<Point> K;
  for (size_t k = 0; k < plane.size(); ++k)
    if (front[k]) K.push_back(plane[k]);
  if (K.empty()) return false;
  const Box kb = BoxOf(K, nullptr);
  // Box tests come before the segment cache is built, so frames with nothing nearby cost little.
  if (std::none_of(outlines.begin(), outlines.end(), [&](auto& o) { return Meet(o->Box(), kb); })) return false;
  VSegCache cache;
  cache.EmptyBox();
  cache.BuildPolyline(K.data(), int32_t(K.size()));
  const int32_t kEdges = int32_t(K.size()) - 1;
  for (auto& o : outlines) {
    if (!Meet(o->Box(), kb) || o->points.empty()) continue;
    const std::vector<Point>& O = o->points;
    // One point of each outline is enough to find containment: if neither holds the other's first
    // point, any remaining overlap must show up as crossing edges below.
    if (WindingNumber(O[0], K.data(), kEdges) != 0) return true;
    if (WindingNumber(K[0], O.data(), int32_t(O.size()) - 1) != 0) return true;
    for (size_t l = 1; l < O.size(); ++l)
      if (cache.FindCrossing(O[l - 1], O[l], false) >= 0) return true;
  }
  return false;
}

bool VSTWDisjoint::Crosses(int32_t i, VSOutlineList& outlines, const VSLiftedOutline& lift) {
  std::vector<Point> plane;
  std::vector<uint8_t> front;
  Project(i, lift, plane, front);
  const Box rb = BoxOf(plane, &front);
  if (std::none_of(outlines.begin(), outlines.end(), [&](auto& o) { return Meet(o->Box(), rb); })) return false;
  std::vector<std::pair<int32_t, int32_t>> segs;
  // A segment needs both ends in front, and the pairs keep the numbering of plane. Flags 1, 1, 0,
  // 1, 1 give (0, 1) and (3, 4), with no segment bridging the hidden point as in Overlaps.
  for (size_t k = 1; k < plane.size(); ++k)
    if (front[k - 1] && front[k]) segs.emplace_back(int32_t(k - 1), int32_t(k));
  VSegCache cache;
  cache.EmptyBox();
  cache.BuildPairs(plane.data(), segs.data(), int32_t(segs.size()));
  for (auto& o : outlines) {
    if (!Meet(o->Box(), rb)) continue;
    // Only crossing edges count here; an outline lying wholly inside the other does not rule the
    // frame out.
    for (size_t l = 1; l < o->points.size(); ++l)
      if (cache.FindCrossing(o->points[l - 1], o->points[l], false) >= 0) return true;
  }
  return false;
}

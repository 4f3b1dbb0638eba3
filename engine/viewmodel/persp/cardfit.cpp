/*
 * Fits a plane to solved tracker points and places a rectangular card mesh on it while the user
 * drags in a perspective view. The fit scores planes through sampled point triples, in parallel
 * when a task pool exists, and keeps the best one. The mouse mode opens an undo step at the press,
 * then at every move restarts it, selects trackers, fits the plane and places the card again, so
 * the step must be open before the first move. The release accepts the step and a cancel abandons
 * it. Points, planes and corners are in the active object's coordinates, while lasso points are on
 * the camera plane at depth 1.
 */
#include "viewmodel/persp/cardfit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/rrand48.h"
#include "foundation/timers.h"
#include "mesh/meshaxs.h"
#include "mesh/meshprim.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/meshlinkops.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/camlasso.h"
#include "viewmodel/persp/permodes.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/base/thing.h"
#include "numeric/matrix.h"
#include "viewmodel/base/uistate.h"

// Scores the plane through one triple: points within the threshold of the triangle's plane become
// inliers, then n and d are refitted to them by least squares. The flags stay those of the
// triangle's plane and are not taken again after the refit. A triangle without area or a failed
// solve gives back a default CardPlane.
CardPlane EvalCardPlane(const int32_t tri[3], const std::vector<Vector>& p, double threshold) {
  CardPlane r;
  const Vector &A = p[static_cast<size_t>(tri[0])], &B = p[static_cast<size_t>(tri[1])],
               &C = p[static_cast<size_t>(tri[2])];
  Vector m = Cross(B - A, C - A);
  const double len = m.Length();
  // Written as a negated comparison so that a NaN length is refused along with zero.
  if (!(len > 0) || !std::isfinite(len)) return r;
  m = m * (1 / len);
  const double e0 = Dot(m, A);
  const size_t n = p.size();
  r.flags.assign(n, 0);
  // The corners are flagged before the distance test, so rounding under a tiny threshold can't
  // drop them and three distinct corners count as at least 3 inliers.
  for (int k = 0; k < 3; ++k) r.flags[static_cast<size_t>(tri[k])] = 1;
  int32_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    if (std::fabs(Dot(m, p[i]) - e0) <= threshold) r.flags[i] = 1;
    count += r.flags[i];
  }
  // Refit: (x, y, z, -1) . (a, b, c, e) = 0 over the inliers, with the
  // largest component of m held at 1.
  Matrix M(count + 1, 4), rhs(count + 1, 1), x(4, 1);
  int64_t row = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!r.flags[i]) continue;
    M(row, 0) = p[i].x, M(row, 1) = p[i].y, M(row, 2) = p[i].z, M(row, 3) = -1;
    ++row;
  }
  // The largest component can't be near zero in the triangle's normal, so holding it at 1 keeps
  // the system well scaled. For m = (0.1, 0.9, 0.4), fixed is 1.
  const int fixed = std::fabs(m.x) >= std::fabs(m.y) && std::fabs(m.x) >= std::fabs(m.z) ? 0
                    : std::fabs(m.y) >= std::fabs(m.z)                                    ? 1
                                                                                          : 2;
  // The inlier rows all have a right side of 0, which a zero vector would satisfy; this last row
  // rules that answer out.
  M(row, fixed) = 1;
  rhs[row] = 1;
  if (M.SolveLeastSquares(x, rhs, 1e-6) < 0) return CardPlane();
  const Vector abc(x[0], x[1], x[2]);
  const double al = abc.Length();
  if (!(al > 0) || !std::isfinite(al)) return CardPlane();
  r.n = abc * (1 / al);
  // The offset is divided by the same length as the normal, otherwise n . p = d would describe a
  // different, parallel plane.
  r.d = x[3] / al;
  r.inliers = count;
  if (count >= 4) {
    double s = 0;
    for (size_t i = 0; i < n; ++i)
      if (r.flags[i]) s += (Dot(r.n, p[i]) - r.d) * (Dot(r.n, p[i]) - r.d);
    // A plane has three free parameters, so the squared residuals are divided by count - 3; the
    // branch needs at least 4 inliers to keep that above zero.
    r.score = std::sqrt(s / (count - 3));
  } else {
    // Three points fit exactly and leave no residual to compare, so the score is minus the
    // triangle's area by Heron's formula, and the larger triangle wins. Sides 3, 4, 5 give h = 6,
    // the root of 6*3*2*1 = 6, and a score of -6. The max with 0 absorbs a slightly negative
    // product from a sliver.
    const double a = (B - A).Length(), b = (C - B).Length(), c = (A - C).Length(), h = (a + b + c) / 2;
    r.score = -std::sqrt(std::max(0.0, h * (h - a) * (h - b) * (h - c)));
  }
  return r;
}

// Ranks by more inliers, then lower score, then lower triple index. The index settles exact ties,
// so the winner doesn't depend on which worker met a plane first.
bool CardPlaneBetter(const CardPlane& a, const CardPlane& b) {
  if (a.inliers != b.inliers) return a.inliers > b.inliers;
  if (a.score != b.score) return a.score < b.score;
  return a.triple >= 0 && (b.triple < 0 || a.triple < b.triple);
}

RANSACCardTask::RANSACCardTask(const std::vector<int32_t>& t, const std::vector<Vector>& p, double th, int32_t workers)
    : triples(t), points(p), threshold(th), best(static_cast<size_t>(std::max(1, workers))) {}

// Each worker keeps its best plane in its own slot, so the slots need no lock while worker numbers
// stay below the slot count. The constructor makes at least one slot, which also serves a run
// without workers.
void RANSACCardTask::Run(int first, int count, int worker) {
  CardPlane& mine = best[static_cast<size_t>(worker) % best.size()];
  for (int k = first; k < first + count; ++k) {
    CardPlane c = EvalCardPlane(&triples[3 * static_cast<size_t>(k)], points, threshold);
    c.triple = k;
    if (CardPlaneBetter(c, mine)) mine = std::move(c);
  }
}

// Merges the workers' slots with the same ranking; call it once the run has finished.
const CardPlane& RANSACCardTask::Best() const {
  size_t b = 0;
  for (size_t i = 1; i < best.size(); ++i)
    if (CardPlaneBetter(best[i], best[b])) b = i;
  return best[b];
}

// Returns point indices, three to a triple. Below 7 points every combination is listed, 20 triples
// for 6 points, and the generator isn't touched; from 7 points on there are 100 random triples.
std::vector<int32_t> CardTriples(int32_t n, RRand48& rng) {
  std::vector<int32_t> t;
  if (n < 3) return t;
  if (n < 7) {
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = i + 1; j < n; ++j)
        for (int32_t k = j + 1; k < n; ++k) t.insert(t.end(), {i, j, k});
    return t;
  }
  // Scales a draw from 0..2^31 to an index below n: a draw of 2^30 with n = 10 gives 5.
  auto draw = [&] { return static_cast<int32_t>(std::floor(rng.Next() * (1.0 / 2147483648.0) * n)); };
  // The three indices of a triple are redrawn until they differ, but the same triple may come up
  // twice; the repeat only costs time, as the lower index wins the tie.
  for (int s = 0; s < 100; ++s) {
    int32_t a = draw(), b = draw(), c = draw();
    while (a == b || b == c || a == c) a = draw(), b = draw(), c = draw();
    t.insert(t.end(), {a, b, c});
  }
  return t;
}

// On false, n and d are left as they were and flags holds a zero for each point, so the caller has
// to supply its own plane. C is the viewpoint from which the inlier threshold is measured.
bool FitCardPlaneRansac(const std::vector<Vector>& p, const Vector& C, bool useSelection, RRand48& rng, Vector& n,
                        double& d, std::vector<uint8_t>& flags, ParallelTaskPool* pool) {
  const int32_t count = static_cast<int32_t>(p.size());
  flags.assign(p.size(), 0);
  if (count < 3) return false;
  // With exactly three points all are corners of the single triple, so the threshold has no effect
  // and isn't derived.
  double threshold = 1e10;
  if (count > 3) {
    std::vector<double> r(p.size());
    Vector sum;
    std::vector<Vector> u(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      r[i] = (p[i] - C).Length();
      // A point lying on C has no direction and gets the zero vector instead of a division by
      // zero.
      u[i] = r[i] > 0 ? (p[i] - C) * (1 / r[i]) : Vector();
      sum = sum + u[i];
    }
    const Vector m = sum.Length() > 0 ? sum * (1 / sum.Length()) : sum;
    std::vector<double> sorted = r;
    std::sort(sorted.begin(), sorted.end());
    // The median distance, the upper one for an even count, keeps a few very distant points from
    // inflating the threshold.
    const double R = sorted[sorted.size() / 2];
    double spread = 0;
    // The spread is the cloud's sideways radius as seen from C, brought to the median distance. A
    // spread of 20 gives a threshold of 0.8 for a selection made beforehand and 0.4 for a lasso.
    for (const Vector& ui : u) spread = std::max(spread, (ui * R - m * R).Length());
    threshold = spread * (useSelection ? 0.04 : 0.02);
  }
  const std::vector<int32_t> triples = CardTriples(count, rng);
  ParallelTaskPool* pp = pool ? pool : ParallelPool();
  const int workers = pp ? pp->Workers() : 0;
  RANSACCardTask task(triples, p, threshold, workers);
  const int nt = static_cast<int>(triples.size() / 3);
  // Without a pool or workers the triples are evaluated on the calling thread, with the same
  // result.
  if (workers <= 0) task.Run(0, nt, 0);
  else pp->Run(task, 0, nt, 1);
  const CardPlane& b = task.Best();
  if (b.inliers < 1) return false;
  n = b.n, d = b.d, flags = b.flags;
  return true;
}

// One generator serves all the fits and carries on from call to call, so repeating a fit of 7 or
// more points can sample other triples.
RRand48& CardRandom() {
  static RRand48 rng;
  return rng;
}

// ---------------------------------------------------------------- the card mode

namespace {

constexpr int32_t kCardType = 2;

// Copies one attribute of a mesh to another when the source has it.
// Raw writes: any attribute, copied as its type is stored.
void CopyAttr(SceneDoc& d, int32_t from, int32_t to, int32_t attr) {
  // The source's stored type picks the setter; a type not listed, such as an absent value, leaves
  // the target attribute as it is.
  const MeshRow src(d, from);
  switch (src.Type(attr)) {
    case DT_INT: d.SetInt(src.Int(attr, 0), A_MESH, to, attr); break;  // raw: any attribute
    case DT_DBL: d.SetDouble(src.Dbl(attr, 0.0), A_MESH, to, attr); break;  // raw: any attribute
    case DT_VEC: d.SetVector(src.Vec(attr), A_MESH, to, attr); break;  // raw: any attribute
    case DT_STR: {
      Str s = src.Text(attr);
      d.SetString(s.Text() ? s.Text() : "", A_MESH, to, attr);  // raw: any attribute
      break;
    }
    default: break;
  }
}

// A dot counts only after the last slash: "a.b/c" has no extension, "a/c.png" gives "png". The dot
// itself isn't returned.
std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.'), slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

}  // namespace

// Creates the mesh row, names it, and takes over texture settings from an earlier mesh. It sets no
// size or position; PlaceCardMesh does that with the returned row.
int32_t NewCardMesh(Perspect& v, int32_t color) {
  SceneDoc& d = *v.doc;
  const int32_t m = zv::NewMesh(d);
  std::string name;
  for (int32_t k = 1;; ++k) {
    char b[32];
    std::snprintf(b, sizeof b, "Card%02d", k);
    bool used = false;
    // The lowest free number is taken: with Card01 and Card03 present the new one is Card02. The
    // new row itself is skipped.
    for (int32_t i = 0; i < TableRows(d, A_MESH) && !used; ++i) {
      Str s = MeshRow(d, i).Name();
      used = i != m && s.Text() && std::strcmp(s.Text(), b) == 0;
    }
    if (!used) {
      name = b;
      break;
    }
  }
  MeshEdit(d, m).SetName(name.c_str());
  MeshEdit(d, m).SetTypeNumber(kCardType);
  MeshEdit(d, m).SetType("Plane");
  MeshEdit(d, m).SetBackFaces(true);
  MeshEdit(d, m).SetShadow(0);
  MeshEdit(d, m).SetColor(color);
  // Without a valid active object, or with a camera active, the card gets no parent. Frames makes
  // the same test, so the card's coordinates match its parent.
  const int32_t a = d.activeObject;
  if (a >= 0 && a < TableRows(d, A_OBJECT) && !IsCamera(d, a)) zv::SetMeshParent(d, m, a);
  // Texture settings from the newest mesh that makes a texture.
  std::string ext = "png";
  bool segments = false;
  // Searching from the last row down and stopping at the first match means all the settings come
  // from a single mesh.
  for (int32_t s = TableRows(d, A_MESH) - 1; s >= 0; --s) {
    if (s == m || MeshRow(d, s).Type(MESH_TXTR_CREATE) != DT_INT || !MeshRow(d, s).TextureCreate()) continue;
    for (const int32_t attr : {MESH_SEGMENTS, MESH_BACKF, MESH_NORI, MESH_SHADOW, MESH_OPACITY, MESH_TXTR_XRES,
                               MESH_TXTR_YRES, MESH_TXTR_FORMAT, MESH_TXTR_CMPRS, MESH_TXTR_FILTER, MESH_TXTR_FLIP,
                               MESH_TXTR_WANTALPHA, MESH_TXTR_GARMASK, MESH_TXTR_BMODE, MESH_TXTR_ALTWEAK,
                               MESH_TILTLIMIT})
      CopyAttr(d, s, m, attr);
    segments = MeshRow(d, s).Type(MESH_SEGMENTS) != DT_NUL;
    Str f = MeshRow(d, s).TextureFile();
    if (f.Text() && !Extension(f.Text()).empty()) ext = Extension(f.Text());
    break;
  }
  zv::RegenerateMesh(d, m, zv::PRIM_PLANE, !segments);
  MeshEdit(d, m).SetTypeNumber(kCardType);
  const std::string scene = d.file_name.Text() ? d.file_name.Text() : "";
  // A scene without a file name leaves the texture file unset. Otherwise the texture goes beside
  // the scene: "p/shot.x" with Card02 and png gives "p/shotCard02.png".
  if (!scene.empty()) {
    const size_t slash = scene.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : scene.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? scene : scene.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    MeshEdit(d, m).SetTextureFile((folder + base + name + "." + ext).c_str());
  }
  MeshEdit(d, m).SetTextureCreate(true);
  const int32_t shot = v.lockObj >= 0 ? ObjAttrInt(d, v.lockObj, OBJ_SHOT, d.activeShot) : d.activeShot;
  MeshEdit(d, m).SetTextureShot(shot);
  CurrentDocHooks().FlushMeshCaches(d);
  return m;
}

namespace {

struct CardFrames {
  Transform M;    // object to camera coordinates
  Vector camPos;  // the camera in object coordinates
  Transform toObj;  // camera to object coordinates
};

// Vectors are rows multiplied from the left, so A * Inverse(view) applies the object's transform
// first. With no usable active object A stays the identity and object coordinates are world
// coordinates. Take the frames after the view has followed its lock, since they depend on
// viewXform.
CardFrames Frames(Perspect& v) {
  SceneDoc& d = *v.doc;
  Transform A;
  const int32_t a = d.activeObject;
  if (a >= 0 && a < TableRows(d, A_OBJECT) && !IsCamera(d, a)) {
    KeyedTransform k;
    GetObjTransform(d, a, v.ViewFrame(), k, 2);
    A = k.xf;
  }
  CardFrames f;
  f.M = A * Transform::Inverse(v.viewXform);
  f.toObj = Transform::Inverse(f.M);
  f.camPos = f.toObj.Origin();
  return f;
}

// Where the camera-plane point's ray meets the plane n . p = dd (object
// coordinates); false when it runs along the plane.
bool PlanePoint(const CardFrames& f, const Point& c, const Vector& n, double dd, Vector& out) {
  // Clearing the translation row leaves the rotation alone, as the ray's direction must not be
  // shifted by the camera's position.
  Transform rot = f.toObj;
  rot.SetRow(3, Vector());
  const Vector dir = Vector(c.x, c.y, -1) * rot;
  const double dn = Dot(dir, n);
  if (!(std::fabs(dn) > 1e-15)) return false;
  // Solves n . (camPos + dir * t) = dd for t. With the camera at the origin, dir (0, 0, -1), n (0,
  // 0, 1) and dd = -5, t is 5 and the point is (0, 0, -5).
  out = f.camPos + dir * ((dd - Dot(n, f.camPos)) / dn);
  return std::isfinite(out.x + out.y + out.z);
}

bool TrackerSolved(const SceneDoc& d, int32_t t) {
  return TrackerRow(d, t).SolvedState() != 0;
}

// Selects the shown solved trackers of object a inside the lasso.
void LassoSolvedTrackers(SceneDoc& d, int32_t a, const std::vector<Point>& lasso, const CardFrames& F) {
  TrkAxs& trk = Trk(d);
  const LassoPolygon poly(lasso);
  for (int32_t i = 0, n = trk.NTrkInObj(a); i < n && poly.Usable(); ++i) {
    const int32_t t = trk.NthObjTrk(a, i);
    if (!trk.IsTrkShown(t) || !TrackerSolved(d, t)) continue;
    const Vector c = TrackerRow(d, t).SolvedPos() * F.M;
    // The camera looks along -z, so only points with negative z are in front of it. Dividing by -z
    // gives lasso coordinates: (2, 1, -4) becomes (0.5, 0.25). Trackers are only added here, never
    // deselected.
    if (c.z < 0 && poly.Inside(c.x / -c.z, c.y / -c.z)) trk.SetTrkSelected(t, true);
  }
}

// The card's plane n . p = dd through the points (mean: their mean), facing
// the object's z; without a fit, the plane through the mean facing the camera.
void SelectionPlane(const std::vector<Vector>& pts, const Vector& mean, const CardFrames& F, bool robust, Vector& n,
               double& dd, std::vector<uint8_t>& flags) {
  if (pts.size() < 3 || !FitCardPlaneRansac(pts, F.camPos, robust, CardRandom(), n, dd, flags)) {
    n = mean - F.camPos;
    n = n.Length() > 0 ? n * (1 / n.Length()) : Vector(0, 0, 1);
    dd = Dot(n, mean);
    // The fallback plane has no inliers, but flags still needs one entry per point because the
    // caller matches it to its tracker rows.
    flags.assign(pts.size(), 0);
  }
  Transform rot = F.toObj;
  rot.SetRow(3, Vector());
  // The vector compared is the camera's z axis turned into object coordinates, which points
  // against the viewing direction. Negating n and dd together keeps the same plane.
  if (Dot(n, Vector(0, 0, 1) * rot) < 0) n = n * -1.0, dd = -dd;
}

// The corners P[0..2] of a card dragged on the plane from the pixel (x0, y0) to (x1, y1).
bool DraggedCardCorners(Perspect& v, const CardFrames& F, const Vector& n, double dd, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1, Vector* P) {
  // The press and the current pixel become opposite corners; a ray running along the plane means
  // no card for this move.
  if (!PlanePoint(F, v.PixelRay(x0, y0), n, dd, P[0]) || !PlanePoint(F, v.PixelRay(x1, y1), n, dd, P[2]))
    return false;
  const Vector D = P[2] - P[0];
  const Vector axis = std::fabs(D.x) >= std::fabs(D.y) && std::fabs(D.x) >= std::fabs(D.z) ? Vector(1, 0, 0)
                      : std::fabs(D.y) > std::fabs(D.z)                                   ? Vector(0, 1, 0)
                                                                                          : Vector(0, 0, 1);
  // c and w are perpendicular directions in the plane, w being the diagonal's dominant axis laid
  // into it. An axis along the normal has no such direction and fails.
  Vector c = Cross(axis, n);
  if (!(c.Length() > 0)) return false;
  c = c * (1 / c.Length());
  Vector w = Cross(n, c);
  w = w * (1 / w.Length());
  // Projecting the diagonal on w makes the corner at P[1] a right angle. For n = (0, 0, 1) and a
  // diagonal (4, 3, 0), w is the x axis and P[1] lies at (4, 0, 0) from P[0].
  P[1] = P[0] + w * Dot(P[2] - P[0], w);
  return true;
}

// The corners of the lasso's box on the plane: its screen box's corners for
// few points, else its extent along two axes of the plane.
bool LassoCardCorners(const std::vector<Point>& lasso, const CardFrames& F, const Vector& n, double dd,
                      bool fitted, Vector* P) {
  if (!fitted && lasso.size() >= 2) {
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const Point& p : lasso) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    return PlanePoint(F, Point(x0, y1), n, dd, P[0]) && PlanePoint(F, Point(x1, y1), n, dd, P[1]) &&
           PlanePoint(F, Point(x1, y0), n, dd, P[2]);
  }
  if (!fitted || lasso.size() < 3) return false;
  // The helper axis is z unless n is mostly z, then y, so that the cross product can't vanish. For
  // n = (0, 0, 1), ax is x and bx is y.
  Vector ax = (std::fabs(n.z) < std::fabs(n.x) || std::fabs(n.z) < std::fabs(n.y)) ? Cross(Vector(0, 0, 1), n)
                                                                                    : Cross(Vector(0, 1, 0), n);
  ax = ax * (1 / ax.Length());
  Vector bx = Cross(n, ax);
  bx = bx * (1 / bx.Length());
  // With n of unit length this is the plane's point nearest the origin, from which both extents
  // are measured.
  const Vector base = n * dd;
  double a0 = 1e300, a1 = -1e300, b0 = 1e300, b1 = -1e300;
  for (const Point& p : lasso) {
    Vector q;
    if (!PlanePoint(F, p, n, dd, q)) continue;
    const double s = Dot(q - base, ax), t = Dot(q - base, bx);
    a0 = std::min(a0, s), a1 = std::max(a1, s), b0 = std::min(b0, t), b1 = std::max(b1, t);
  }
  // If no lasso ray met the plane, the limits still hold their starting values and the test fails.
  if (!(a1 >= a0) || !(b1 >= b0)) return false;
  P[0] = base + ax * a0 + bx * b0;
  P[2] = base + ax * a1 + bx * b1;
  // P[1] is chosen so that the first side is the longer one: extents of 2 along ax and 4 along bx
  // give a width of 4 and a height of 2.
  P[1] = a1 - a0 >= b1 - b0 ? base + ax * a1 + bx * b0 : base + ax * a0 + bx * b1;
  return true;
}

// A card mesh with the corners P1, P2, P3 facing the camera; -1 for a card
// without width or height (a lasso of collinear points).
int32_t PlaceCardMesh(Perspect& v, const CardFrames& F, const Vector* P, int32_t colour) {
  const Vector &P1 = P[0], &P2 = P[1], &P3 = P[2];
  const double w = (P2 - P1).Length(), h = (P3 - P2).Length();
  // The limit grows with the distance from the origin, as rounding does. Testing before the mesh
  // is created means a refused card leaves no row behind.
  if (!(w > 1e-12 * (1 + P1.Length())) || !(h > 1e-12 * (1 + P1.Length())) || !std::isfinite(w + h)) return -1;
  const int32_t card = NewCardMesh(v, colour);
  Transform T;
  Vector X = (P2 - P1) * (1 / w), Y = (P3 - P2) * (1 / h), Z = Cross(X, Y);
  const Vector origin = (P1 + P3) * 0.5;
  // Turning Z toward the camera mirrors the axes, so one more is negated to keep them
  // right-handed. The card is centred on its origin, so its outline doesn't change.
  if (Dot(Z, F.camPos - origin) < 0) {
    Z = Z * -1.0;
    if (w < h) X = X * -1.0;
    else Y = Y * -1.0;
  }
  T.SetRow(0, X), T.SetRow(1, Y), T.SetRow(2, Z), T.SetRow(3, origin);
  zv::SetMeshScale(*v.doc, card, Vector(w, h, 1));
  zv::SetMeshTrans(*v.doc, card, T);
  return card;
}

}  // namespace

// Without Control the drag makes a card, on the trackers already selected or, if there are none,
// on those the lasso catches. Control alone lassos a new tracker selection and Control with Shift
// adds to the present one.
int32_t AddPlanePMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t keys, int32_t) {
  forms = StrokeForms::Installed();
  if (!v.doc) return 0;
  TrkAxs& trk = Trk(*v.doc);
  lastX = x, lastY = y;
  v.lassoPoints.clear();
  newCard = -1;
  if (!(keys & PMK_CONTROL)) {
    cardMode = 0;
    trk.RebuildSelCache();
    useSelection = trk.NSelected() > 0 ? 1 : 0;
  } else {
    cardMode = (keys & PMK_SHIFT) ? 2 : 1;
    useSelection = 0;
  }
  if (!useSelection) {
    v.lassoPoints.push_back(v.PixelRay(x, y));
    MakeLassoRect(v.lassoPoints, -1, UiState(*v.doc).rectangular_lasso);
  }
  const uint64_t counter = HiResTimer::Now();
  RRand48 r(static_cast<int32_t>(counter & 0xFFFFFFFFu));
  for (int k = static_cast<int>((counter >> 24) & 63); k > 0; --k) r.Next();
  // The colour is drawn once per press, so the card keeps it although each move creates the mesh
  // anew.
  cardColor = r.Next() & 0xFFFFFF;
  PModeBegin(v.doc, undo);
  forms.RedrawAll(v);
  dragged = 0;
  return 1;
}

int32_t AddPlanePMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  TrkAxs& trk = Trk(d);
  if (!useSelection) {
    v.lassoPoints.push_back(v.PixelRay(x, y));
    MakeLassoRect(v.lassoPoints, -1, UiState(d).rectangular_lasso);
  }
  // Every move starts again from the state at the press, so cards and selections of earlier moves
  // don't pile up; the row kept in newCard is therefore void.
  PModeRestart(v.doc, undo);
  newCard = -1;
  // A locked view follows the active object before the card is placed.
  v.FollowLock();
  const CardFrames F = Frames(v);
  const int32_t a = d.activeObject;
  if (v.lassoPoints.size() > 2 && !useSelection) {
    // Only the replacing mode clears first; the adding mode keeps the selection the restart
    // brought back.
    if (cardMode == 1) trk.ClearTrkSelection();
    LassoSolvedTrackers(d, a, v.lassoPoints, F);
  }
  if (!dragged) {
    // Under 4 pixels on both axes the press still counts as a click. Once passed, the limit no
    // longer applies, even if the pointer returns.
    if (std::abs(x - lastX) < 4 && std::abs(y - lastY) < 4) return 2;
    dragged = 1;
  }
  if (cardMode != 0) return 2;
  // The plane of the selected solved trackers.
  std::vector<int32_t> rows;
  // rows and pts grow together, so index i means the same tracker in both and in flags.
  std::vector<Vector> pts;
  Vector mean;
  for (int32_t i = 0, n = trk.NTrkInObj(a); i < n; ++i) {
    const int32_t t = trk.NthObjTrk(a, i);
    if (!trk.IsTrkSelected(t) || !TrackerSolved(d, t)) continue;
    rows.push_back(t), pts.push_back(TrackerRow(d, t).SolvedPos()), mean = mean + pts.back();
  }
  if (pts.empty()) return 2;
  mean = mean * (1.0 / pts.size());
  Vector n;
  double dd = 0;
  std::vector<uint8_t> flags;
  SelectionPlane(pts, mean, F, useSelection != 0, n, dd, flags);
  // The card's corners P1, P2, P3.
  Vector P[3];
  // A prior selection leaves the drag free to span the card's diagonal; otherwise the lasso's
  // outline gives the size, and fewer than three points count as unfitted.
  const bool placed = useSelection ? DraggedCardCorners(v, F, n, dd, lastX, lastY, x, y, P)
                                   : LassoCardCorners(v.lassoPoints, F, n, dd, pts.size() >= 3, P);
  if (!placed) return 2;
  const int32_t card = PlaceCardMesh(v, F, P, cardColor);
  if (card < 0) return 2;
  newCard = card;
  // The inliers are linked to the card's corners; after a lasso, trackers
  // off the plane are deselected.
  if (flags.size() == rows.size() && pts.size() >= 3)
    for (size_t i = 0; i < rows.size(); ++i) {
      // A selection made before the press is kept whole, even its trackers off the plane.
      if (flags[i])
        zv::AddCardTripleLink(d, card, rows[i], v.ViewFrame());
      else if (!useSelection)
        trk.SetTrkSelected(rows[i], false);
    }
  return 2;
}

// A release without a drag clears the tracker selection. After a card, selecting it is a second
// undo step, so undoing once leaves the card in place.
int32_t AddPlanePMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  if (!v.doc) return 1;
  if (!dragged) {
    Trk(*v.doc).ClearTrkSelection();
    PModeAccept(v.doc, undo, "Clear Selection");
  } else if (cardMode == 0) {
    PModeAccept(v.doc, undo, "Add Card");
    if (newCard >= 0) {
      PModeBegin(v.doc, undo);
      MeshThing t(*v.doc, newCard);
      SetCurrentThing(*v.doc, &t);
      PModeAccept(v.doc, undo, "Select Card");
    }
  } else {
    PModeAccept(v.doc, undo, "Select Trackers");
  }
  v.lassoPoints.clear();
  forms.RedrawAll(v);
  return 1;
}

// Abandoning the step opened at the press also drops a card placed by the last move.
void AddPlanePMode::Cancel(Perspect& v) {
  v.lassoPoints.clear();
  PModeAbandon(v.doc, undo);
}

/*
 * Chooses the plane the perspective grid lies in. Menu commands enter through PerspGridCommand,
 * which either sets a fixed mode or hands over to ObjectGrid, AlignGridToSelection or the move
 * that makes the grid the floor. The result lives in the view's gridMode, gridPos and gridObj,
 * while a free placement goes into the document's UiState as custom_grid together with mode 7.
 * Fitting to a selection gathers world points first, and their number decides whether a plane is
 * fitted, the grid is turned or just its origin moves.
 */
#include "viewmodel/persp/persgrid.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "commands/cmdids.h"
#include "foundation/uihooks.h"
#include "mesh/meshaxs.h"
#include "numeric/eigensym.h"
#include "numeric/matrix.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/persmeshcmd.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"

namespace {

// The axes are stored as given, so callers pass unit vectors at right angles with X x Y = Z.
// Points are row vectors here (p * t), which is why the axes are rows and the origin is the last
// row.
Transform Axes(const Vector& X, const Vector& Y, const Vector& Z, const Vector& o) {
  Transform t;
  t.SetRow(0, X);
  t.SetRow(1, Y);
  t.SetRow(2, Z);
  t.SetRow(3, o);
  return t;
}

// An exact test without tolerance: a tiny but nonzero vector does not count as zero.
bool Zero(const Vector& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// The unit normal of the least-squares plane through the flagged points and
// their mean; false when fewer than three.
bool LeastSquaresPlane(const std::vector<Vector>& p, const std::vector<uint8_t>& use, Vector& n, Vector& mean) {
  // use needs at least one flag per point.
  int32_t count = 0;
  mean = Vector();
  for (size_t i = 0; i < p.size(); ++i)
    if (use[i]) mean = mean + p[i], ++count;
  if (count < 3) return false;
  mean = mean * (1.0 / count);
  Matrix a(3, 3), ev(3, 1), V(3, 3);
  for (size_t i = 0; i < p.size(); ++i) {
    if (!use[i]) continue;
    const double q[3] = {p[i].x - mean.x, p[i].y - mean.y, p[i].z - mean.z};
    // The scatter matrix is symmetric, so just the upper triangle is summed.
    for (int r = 0; r < 3; ++r)
      for (int c = r; c < 3; ++c) a(r, c) += q[r] * q[c];
  }
  EigenSymmetric(a, ev, V);
  // The eigenvector of the smallest eigenvalue is the direction in which the points spread least,
  // which is the plane's normal. Points lying in z = 0 have no spread along z and so give (0, 0,
  // 1) or its negative; a caller that cares about the side must choose the sign itself.
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (ev[i] < ev[k]) k = i;
  n = Vector(V(0, k), V(1, k), V(2, k)).Normalized();
  return !Zero(n) && std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z);
}

void SetGrid(Perspect& v, int32_t mode, double pos) {
  v.gridMode = mode;
  v.gridPos = pos;
}

void MakeGridTheGround(Perspect& v) {
  SceneDoc& d = *v.doc;
  d.BeginUndo();
  // The shown grid's placement has to be read before gridMode changes below. Moving the scene by
  // its inverse carries the grid's origin to 0 and its axes onto the world axes: a level grid at
  // height 2 lowers the scene by 2. The undo bracket makes the move one step.
  Transform G;
  v.GridXform(G);
  const Transform I = Transform::Inverse(G);
  CurrentThingHooks().MoveObjectScene(d, d.activeObject, v.ViewFrame(), 1.0, I, 1, UiState(d).whole_affects_meshes);
  v.gridMode = 0;
  d.AcceptUndo("Make grid the ground");
}

}  // namespace

Transform PerspObjectGridRotation(int32_t kind) {
  // In each case X x Y = Z, so none of these placements mirrors what is multiplied by it.
  switch (kind) {
    case 8: return Axes(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0), Vector());
    case 9: return Axes(Vector(-1, 0, 0), Vector(0, 0, 1), Vector(0, 1, 0), Vector());
    case 10: return Axes(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), Vector());
    case 11: return Axes(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, -1), Vector());
    case 12: return Axes(Vector(0, -1, 0), Vector(0, 0, 1), Vector(-1, 0, 0), Vector());
    case 13: return Axes(Vector(0, 1, 0), Vector(0, 0, 1), Vector(1, 0, 0), Vector());
    default: return Transform();
  }
}

bool FitPlaneRansac(const std::vector<Vector>& points, Vector& normal, double& d, std::vector<uint8_t>& inlier,
                    const Vector& eye, bool wide) {
  const size_t n = points.size();
  // Sized before the first return, so the flags match the points even when the fit fails. normal
  // and d may be used only after a true result.
  inlier.assign(n, 0);
  if (n < 3) return false;
  if (n == 3) {
    normal = Cross(points[1] - points[0], points[2] - points[0]).Normalized();
    if (Zero(normal)) return false;
    d = Dot(normal, points[0]);
    inlier.assign(3, 1);
    return true;
  }
  // Spread: RMS distance from the mean across the line of sight.
  Vector mean;
  for (const Vector& p : points) mean = mean + p;
  mean = mean * (1.0 / static_cast<double>(n));
  const Vector sight = (mean - eye).Normalized();
  double s2 = 0;
  for (const Vector& p : points) {
    const Vector q = p - mean;
    // Distance along the line of sight is left out, so a deep but narrow set of points does not
    // loosen the tolerance.
    const Vector across = q - sight * Dot(q, sight);
    s2 += Dot(across, across);
  }
  // An RMS spread of 5 gives a tolerance of 0.2 when wide and 0.1 otherwise.
  const double tol = (wide ? 0.04 : 0.02) * std::sqrt(s2 / static_cast<double>(n));
  // Written as a negation so that NaN fails too; zero means the points all lie on one line of
  // sight.
  if (!(tol > 0)) return false;
  // Samples: every triple for small sets, else a fixed pseudo-random run.
  std::vector<uint8_t> best;
  int32_t bestCount = 0;
  double bestErr = 0;
  // Scores the plane through one triple by how many points lie within tol of it, with the summed
  // distance as tie-breaker. A triple on a line has no normal and is skipped.
  auto tryTriple = [&](size_t a, size_t b, size_t c) {
    const Vector N = Cross(points[b] - points[a], points[c] - points[a]).Normalized();
    if (Zero(N)) return;
    const double off = Dot(N, points[a]);
    std::vector<uint8_t> flags(n, 0);
    int32_t count = 0;
    double err = 0;
    for (size_t i = 0; i < n; ++i) {
      const double r = std::fabs(Dot(N, points[i]) - off);
      if (r <= tol) flags[i] = 1, ++count, err += r;
    }
    if (count > bestCount || (count == bestCount && err < bestErr)) best = flags, bestCount = count, bestErr = err;
  };
  // Forty points make 9880 triples, the most this branch tries; larger sets get 4000 draws
  // instead.
  if (n <= 40) {
    for (size_t a = 0; a < n; ++a)
      for (size_t b = a + 1; b < n; ++b)
        for (size_t c = b + 1; c < n; ++c) tryTriple(a, b, c);
  } else {
    // The fixed start value makes the draws repeatable: the same points give the same plane on
    // each call.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // The low bits of such a generator repeat with short periods, so the high ones are taken.
      return static_cast<size_t>((state >> 33) % n);
    };
    for (int k = 0; k < 4000; ++k) {
      const size_t a = next(), b = next(), c = next();
      // A draw that repeats an index is dropped but still uses up one of the 4000 turns.
      if (a != b && b != c && a != c) tryTriple(a, b, c);
    }
  }
  if (bestCount < 3) return false;
  Vector N, centre;
  if (!LeastSquaresPlane(points, best, N, centre)) return false;
  normal = N;
  d = Dot(N, centre);
  // The refined plane differs slightly from the sampled one, so points near the tolerance can
  // change sides and the flags are taken anew.
  for (size_t i = 0; i < n; ++i) inlier[i] = std::fabs(Dot(N, points[i]) - d) <= tol ? 1 : 0;
  return true;
}

const std::vector<int32_t>& PerspGridCommandIds() {
  static const std::vector<int32_t> ids = {
      IDM_PERSP_FLOORGRID, IDM_PERSP_CEILGRID, IDM_PERSP_BACKGRID, IDM_PERSP_FRONTGRID, IDM_PERSP_LEFTGRID,
      IDM_PERSP_RIGHTGRID, IDM_PERSP_CAMGRID,  IDM_PERSP_CUSTGRID, IDM_PERSP_ALIGNGRID, IDM_PERSP_GOBFWD,
      IDM_PERSP_GOBBWD,    IDM_PERSP_GOBUPWD,  IDM_PERSP_GOBDNWD,  IDM_PERSP_GOBLFWD,  IDM_PERSP_GOBRTWD,
      IDM_PERSP_GRID2GROUND};
  return ids;
}

bool PerspGridCommand(Perspect& v, int32_t id, int32_t) {
  if (!v.doc) return false;
  switch (id) {
    case IDM_PERSP_FLOORGRID: SetGrid(v, 0, 0); break;
    case IDM_PERSP_CEILGRID: SetGrid(v, 1, 0); break;
    case IDM_PERSP_BACKGRID: SetGrid(v, 2, 0); break;
    case IDM_PERSP_FRONTGRID: SetGrid(v, 3, 0); break;
    case IDM_PERSP_LEFTGRID: SetGrid(v, 4, 0); break;
    case IDM_PERSP_RIGHTGRID: SetGrid(v, 5, 0); break;
    case IDM_PERSP_CAMGRID: SetGrid(v, 6, v.worldSize); break;
    case IDM_PERSP_CUSTGRID: v.gridMode = 7; break;
    case IDM_PERSP_ALIGNGRID: v.AlignGridToSelection(); break;
    case IDM_PERSP_GOBFWD:
    case IDM_PERSP_GOBBWD:
    case IDM_PERSP_GOBUPWD:
    case IDM_PERSP_GOBDNWD:
    case IDM_PERSP_GOBLFWD:
    // The six ids must be consecutive, as the distance from the first is added to 8: the id two
    // past IDM_PERSP_GOBFWD gives kind 10.
    case IDM_PERSP_GOBRTWD: v.ObjectGrid(8 + id - IDM_PERSP_GOBFWD); break;
    case IDM_PERSP_GRID2GROUND: MakeGridTheGround(v); break;
    default: return false;
  }
  return true;
}

int32_t Perspect::ObjectGrid(int32_t kind) {
  if (!doc || kind < 8 || kind > 13) return 0;
  SceneDoc& d = *doc;
  std::unique_ptr<Thing> cur(CurrentThing(d));
  int32_t m = -1;
  if (cur && cur->Kind() == TK_MESH) cur->MeshIndex(&m);
  if (m >= 0) {
    // The fixed rotation acts first, in the mesh's own axes, and the mesh's placement follows. The
    // product is a copy taken at the current frame, so later moves of the mesh leave this grid
    // where it is.
    UiState(d).custom_grid = PerspObjectGridRotation(kind) * zv::GetMeshWTrans(d, m, d.currentFrame);
    gridMode = 7;
    gridPos = 0;
    gridObj = -1;
    forms.nav->RedrawView(*this);
    return 1;
  }
  const int32_t a = d.activeObject;
  if (a < 0 || a >= TableRows(d, A_OBJECT) || IsCamera(d, a)) {
    UiMessageBox("Perspective window",
                 "This grid type requires one mesh to be selected or a moving-object to be active in the main user "
                 "interface to be the parent.",
                 UIB_OK);
    return 0;
  }
  // Here the kind and the object's row are stored rather than a finished placement.
  gridMode = kind;
  gridPos = 0;
  gridObj = a;
  forms.nav->RedrawView(*this);
  return 1;
}

void Perspect::AlignGridToSelection() {
  if (!doc) return;
  SceneDoc& d = *doc;
  const int32_t frame = ViewFrame();
  std::vector<Vector> pts;
  const int32_t m = PerspEditMesh(d);
  if (m >= 0) {
    const Transform W = zv::GetMeshWTrans(d, m, frame);
    const Vector s = zv::GetMeshScale(d, m);
    const int32_t nv = zv::NMeshVtx(d, m);
    auto world = [&](int32_t vx) {
      const Vector p = zv::GetMeshVtx(d, m, vx);
      return Vector(p.x * s.x, p.y * s.y, p.z * s.z) * W;
    };
    std::vector<int32_t> verts;
    // A single selected face stands for its three corners; with any other number of faces the
    // selected vertices are used.
    if (zv::NMeshSelectedFace(d, m) == 1) {
      const MeshFace f = zv::GetMeshFace(d, m, zv::NthSelectedFace(d, m, 0));
      verts.assign(f.v, f.v + 3);
    } else {
      for (int32_t i = 0, n = zv::NMeshSelectedVtx(d, m); i < n; ++i) verts.push_back(zv::NthSelectedVtx(d, m, i));
    }
    for (const int32_t vx : verts)
      if (vx >= 0 && vx < nv) pts.push_back(world(vx));
  }
  // Trackers count only when the mesh gave no point; those without a solved position are passed
  // over.
  if (pts.empty()) {
    TrkAxs& trk = Trk(d);
    for (int32_t i = 0, n = trk.NSelected(); i < n; ++i) {
      Vector p;
      if (trk.GetTrkSolvedWorld(trk.NthSelected(i), frame, p)) pts.push_back(p);
    }
  }
  if (pts.empty()) return;
  if (pts.size() >= 3) {
    // Called before viewXform is read, since the eye decides both the fit's tolerance and the side
    // the grid faces.
    FollowLock();
    const Vector eye = viewXform.Origin();
    Vector N, origin;
    if (pts.size() == 3) {
      N = Cross(pts[1] - pts[0], pts[2] - pts[0]).Normalized();
      if (Zero(N)) return;  // the three points lie on a line
      origin = (pts[0] + pts[1] + pts[2]) * (1.0 / 3);
    } else {
      double off = 0;
      std::vector<uint8_t> in;
      if (!FitPlaneRansac(pts, N, off, in, eye, true)) return;
      int32_t count = 0;
      for (size_t i = 0; i < pts.size(); ++i) {
        if (!in[i]) continue;
        // Each inlier is dropped onto the plane before averaging, so the origin lies in the plane
        // and outliers do not pull it.
        origin = origin + (pts[i] - N * (Dot(N, pts[i]) - off));
        ++count;
      }
      if (count == 0) return;
      origin = origin * (1.0 / count);
    }
    // X is kept level, at right angles to N: N = (0, 1, 0) gives X = (-1, 0, 0) and Y = (0, 0, 1).
    // A vertical N leaves no such direction, so world X is used.
    Vector X = N.x != 0 || N.y != 0 ? Vector(-N.y, N.x, 0).Normalized() : Vector(1, 0, 0);
    const Vector Y = Cross(N, X).Normalized();
    // Turns the normal toward the viewer. X is negated with it while Y stays, which keeps X x Y =
    // Z.
    if (Dot(eye - origin, N) < 0) N = N * -1.0, X = X * -1.0;
    UiState(d).custom_grid = Axes(X, Y, N, origin);
    gridMode = 7;
    return;
  }
  // One or two points only adjust a grid, so the one now shown is copied first unless it is
  // already the custom one.
  if (gridMode != 7) GridXform(UiState(d).custom_grid);
  Transform& g = UiState(d).custom_grid;
  if (pts.size() == 1) {
    g.SetRow(3, pts[0]);
    gridMode = 7;
    return;
  }
  // The normal and origin stay, and X turns to the pair's direction within the plane. With N = (0,
  // 0, 1) and a difference of (0, 2, 1), Y becomes (-1, 0, 0) and X (0, 1, 0); the part along N
  // drops out.
  const Vector N = g.Row(2);
  const Vector c = Cross(N, pts[1] - pts[0]);
  if (Zero(c)) return;  // the two points lie along the normal
  const Vector Y = c.Normalized();
  g.SetRow(0, Cross(Y, N));
  g.SetRow(1, Y);
  gridMode = 7;
}

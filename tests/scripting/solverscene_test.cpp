#include "scripting/solverscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/parallel.h"
#include "lens/groovy.h"
#include "roto/rotoaxs.h"
#include "scenedb/rowattr.h"
#include "scene/delete.h"
#include "scripting/groovyscene.h"
#include "scripting/solverthing.h"
#include "support/trkscene.h"

namespace {
struct Face {
  int32_t flags;
  int32_t v[3];
};

// A grid solver on the scene's camera behind its script value.
struct Script {
  Script(TrkScene& s) : interp(), value(NewGroovyThing(&interp, s.doc, s.camera, 1)) { interp.SetQuiet(true); }
  ZvxGroovyThing& W() { return *static_cast<ZvxGroovyThing*>(value.Get()); }
  Groovy& G() { return *W().GroovySolver(); }
  KdvHold Call(const char* name, std::vector<double> nums) {
    std::vector<KdvHold> keep;
    std::vector<KdvRef*> args;
    for (double v : nums) {
      keep.push_back(NewDoubleThing(&interp, v, 1));
      args.push_back(keep.back().Get());
    }
    return W().Call(name, args.data(), static_cast<int32_t>(args.size()), 1);
  }
  KdvInterp interp;
  KdvHold value;
};

void LinearLens(Groovy& g, double fov, double u0, double v0) {
  g.lensfov = fov;
  g.uvCenter[0] = u0;
  g.uvCenter[1] = v0;
  ASSERT_TRUE(g.SetLensType(1, 0));
}
}  // namespace

// The grid mesh: made once, faces rebuilt when the size changes, vertices
// always the lens's directions; its row is followed when rows shift.
TEST(SolverScene, GridMesh) {
  // The solvers' own mesh values (other tests here install the scripts' wrapper).
  struct PlainMeshes {
    SolverMeshMaker kept = SetSolverMeshMaker(nullptr);
    ~PlainMeshes() { SetSolverMeshMaker(kept); }
  } plain;
  TrkScene s(4);
  Script a(s), b(s);
  a.interp.SetQuiet(true);
  EXPECT_FALSE(a.Call("MakeGridMesh", {3, 2}));  // no lens yet
  EXPECT_EQ(a.interp.ErrorCount(), 1);
  LinearLens(a.G(), 1.2, 0.05, -0.02);
  LinearLens(b.G(), 0.8, 0.0, 0.0);
  for (auto size : {std::vector<double>{1, 5}, {4, 1}, {0, 0}}) a.Call("MakeGridMesh", size);
  EXPECT_EQ(a.interp.ErrorCount(), 4);
  EXPECT_EQ(s.doc.GetSafeCount(A_MESH), 0);

  s.Fill([&] { s.doc.SetDouble(5.0, A_OBJECT, s.camera, OBJ_WLDSZ); });
  s.Fill([&] { a.Call("MakeGridMesh", {3, 2}); });
  s.Fill([&] { b.Call("MakeGridMesh", {2, 2}); });
  ASSERT_EQ(s.doc.GetCount(A_MESH), 2);
  EXPECT_EQ(a.G().mesh, 0);
  EXPECT_EQ(b.G().mesh, 1);
  auto faces = [&](int32_t m) {
    std::vector<std::vector<int32_t>> out;
    for (int32_t i = 0; i < s.doc.GetSafeCount(A_MESH, m, MESH_FACE); ++i) {
      Face f;
      s.doc.GetValue(DT_FACE, &f, sizeof f, A_MESH, m, MESH_FACE, i);
      EXPECT_EQ(f.flags, 3);
      out.push_back({f.v[0], f.v[1], f.v[2]});
    }
    return out;
  };
  const std::vector<std::vector<int32_t>> want = {{1, 0, 3}, {3, 4, 1}, {2, 1, 4}, {4, 5, 2}};
  EXPECT_EQ(faces(0), want);
  Str name;
  s.doc.GetString(name, A_MESH, 0, MESH_NAME);
  EXPECT_STREQ(name.Text(), "Grid");
  Vector scale;
  s.doc.GetValue(DT_VEC, &scale, sizeof scale, A_MESH, 0, MESH_SCALE);
  EXPECT_DOUBLE_EQ(scale.y, 1.0);  // a fifth of the object's world size
  KdvHold mesh = a.W().GetAttr("mesh", 3);
  ASSERT_TRUE(mesh);
  EXPECT_STREQ(mesh.TypeName(), "ZvxMesh");
  Str text;
  static_cast<SolverMeshThing*>(mesh.Get())->Describe(text);
  EXPECT_STREQ(text.Text(), "ZvxMesh 0");

  auto checkVertices = [&](Groovy& g, int32_t m, int nu, int nv) {
    ASSERT_EQ(s.doc.GetSafeCount(A_MESH, m, MESH_VTX), nu * nv);
    ASSERT_EQ(s.doc.GetSafeCount(A_MESH, m, MESH_FACE), 2 * (nu - 1) * (nv - 1));
    for (int r = 0; r < nv; ++r)
      for (int c = 0; c < nu; ++c) {
        const int32_t i = r * nu + c;
        double d[3];
        ASSERT_TRUE(g.ImageToRay(c / (nu - 1.0) * 2 - 1, r / (nv - 1.0) * 2 - 1, d));
        Vector v, n;
        double t[2];
        s.doc.GetValue(DT_VEC, &v, sizeof v, A_MESH, m, MESH_VTX, i);
        s.doc.GetValue(DT_VEC, &n, sizeof n, A_MESH, m, MESH_NORMAL, i);
        s.doc.GetValue(DT_POINT, t, sizeof t, A_MESH, m, MESH_TEXC, i);
        EXPECT_EQ(v.x, d[0]);
        EXPECT_EQ(v.z, d[2]);
        EXPECT_EQ(n.y, -d[1]);
        EXPECT_EQ(t[0], c / (nu - 1.0));
        EXPECT_EQ(t[1], 1 - r / (nv - 1.0));
      }
  };
  checkVertices(a.G(), 0, 3, 2);
  // Another size: the same row, faces and vertices of the new size.
  a.G().lensfov = 1.0;
  s.Fill([&] { a.Call("MakeGridMesh", {4, 3}); });
  EXPECT_EQ(s.doc.GetCount(A_MESH), 2);
  checkVertices(a.G(), 0, 4, 3);

  // The first mesh goes: the other solver's mesh moves to row 0 and is still its own.
  s.Fill([&] { CurrentDeleteHooks().DeleteMesh(s.doc, 0); });
  ASSERT_EQ(s.doc.GetCount(A_MESH), 1);
  EXPECT_FALSE(a.W().GetAttr("mesh", 3));
  KdvHold bm = b.W().GetAttr("mesh", 3);
  ASSERT_TRUE(bm);
  EXPECT_EQ(static_cast<SolverMeshThing*>(bm.Get())->mesh, 0);
  s.Fill([&] { b.Call("MakeGridMesh", {2, 2}); });
  EXPECT_EQ(s.doc.GetCount(A_MESH), 1);
  checkVertices(b.G(), 0, 2, 2);
  s.Fill([&] { a.Call("MakeGridMesh", {3, 2}); });  // its own mesh is made again
  ASSERT_EQ(s.doc.GetCount(A_MESH), 2);
  EXPECT_EQ(a.G().mesh, 1);
  EXPECT_EQ(faces(1), want);
  EXPECT_EQ(a.interp.ErrorCount(), 4);
}

namespace {
// A 5 x 4 grid of trackers on the camera, tracked at frame 1 with a slight
// roll; the trackers are made in a shuffled order.
std::vector<int32_t> GridTrackers(TrkScene& s, const char* prefix) {
  std::vector<int32_t> ids(20, -1);
  const int order[20] = {7, 3, 15, 0, 19, 11, 4, 8, 12, 16, 1, 5, 9, 13, 17, 2, 6, 10, 14, 18};
  for (int k : order) {
    const int c = k % 5, r = k / 5;
    const int32_t t = s.AddTracker();
    ids[k] = t;
    s.Fill([&] {
      if (prefix) s.doc.SetString((prefix + std::to_string(k)).c_str(), A_TRACKER, t, TRACKER_NAME);
      const double x = (c - 2) * 0.3 + 0.02 * (r - 1.5), y = (r - 1.5) * 0.35 - 0.02 * (c - 2);
      s.axs().SetTrkEnabled(t, 1, true);
      s.axs().SetTrkFrame(t, 1, 15, Point(x, y), 0.0, false);
    });
  }
  return ids;
}
}  // namespace

// Labels run from the tracker nearest the centre; a second run reads them.
TEST(SolverScene, AssignTrackerNames) {
  TrkScene s(3);
  Script none(s);
  s.Fill([&] { s.doc.SetString("Chart", A_OBJECT, s.camera, OBJ_NAME); });
  KdvHold r = none.Call("AssignTrackerNames", {});
  ASSERT_TRUE(r);
  Str text;
  r->GetText(text);
  EXPECT_STREQ(text.Text(), "No valid trackers on Chart");

  const int32_t doomed = s.AddTracker();  // deleted between reading and writing
  std::vector<int32_t> ids = GridTrackers(s, "Tracker");
  Script sc(s);
  sc.G().refFrame = 1;
  auto names = [&] {
    std::vector<std::string> out;
    for (int32_t t : ids) {
      Str n;
      s.doc.GetString(n, A_TRACKER, t, TRACKER_NAME);
      out.push_back(n.Text());
    }
    return out;
  };
  s.Fill([&] { r = sc.Call("AssignTrackerNames", {}); });
  r->GetText(text);
  EXPECT_STREQ(text.Text(), "");
  const std::vector<std::string> first = names();
  // Grid cells relative to the tracker nearest the centre (column 2, row 1).
  for (int k = 0; k < 20; ++k)
    EXPECT_EQ(first[k], "Grid" + std::to_string(k % 5 - 2) + "x" + std::to_string(k / 5 - 1)) << k;
  const std::string before = s.Bytes();
  s.Fill([&] { r = sc.Call("AssignTrackerNames", {}); });
  r->GetText(text);
  EXPECT_STREQ(text.Text(), "");
  EXPECT_EQ(names(), first);
  EXPECT_EQ(s.Bytes(), before);

  // The grid solver takes the labels, and its writes find the rows again
  // after a deletion moved them.
  s.Fill([&] { sc.Call("GetTrackers", {}); });
  ASSERT_EQ(sc.G().trackers.size(), 21u);
  for (const auto& t : sc.G().trackers) {
    EXPECT_EQ(t->excluded, t->tracker == doomed ? 1 : 0);
    const auto it = std::find(ids.begin(), ids.end(), t->tracker);
    if (it == ids.end()) continue;
    const int k = static_cast<int>(it - ids.begin());
    EXPECT_EQ(t->grid[0], k % 5 - 2);
    EXPECT_EQ(t->grid[1], k / 5 - 1);
  }
  s.Fill([&] { DeleteTrackers(s.doc, &doomed, 1); });
  for (int32_t& t : ids) --t;
  s.Fill([&] { sc.Call("SaveTrk", {}); });
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(s.doc.GetInt(A_TRACKER, ids[k], TRACKER_ISSOLVED), 1) << k;
    Vector v;
    s.doc.GetValue(DT_VEC, &v, sizeof v, A_TRACKER, ids[k], TRACKER_SOLVE);
    EXPECT_EQ(v.x, k % 5 - 2) << k;
    EXPECT_EQ(v.y, k / 5 - 1) << k;
  }

  // Labels of the "column,row" form are read as they stand.
  TrkScene s2(3);
  const std::vector<int32_t> ids2 = GridTrackers(s2, nullptr);
  s2.Fill([&] {
    for (int k = 0; k < 20; ++k) {
      const std::string n = std::to_string(k % 5 + 10) + "," + std::to_string(k / 5);
      s2.doc.SetString(n.c_str(), A_TRACKER, ids2[k], TRACKER_NAME);
    }
  });
  Script sc2(s2);
  sc2.G().refFrame = 1;
  const std::string kept = s2.Bytes();
  s2.Fill([&] { r = sc2.Call("AssignTrackerNames", {}); });
  r->GetText(text);
  EXPECT_STREQ(text.Text(), "");
  EXPECT_EQ(s2.Bytes(), kept);
}

// Tracked positions and keys move into the output image: equal to the lens's
// mapping written out by hand, as one undo step, rows found again after a
// deletion, done trackers kept done.
TEST(SolverScene, ApplyLensToTrackers) {
  ParallelTaskPool::Start(4);
  struct Case {
    const char* what;
    bool vr;
    bool turned;  // output aim turned away: no output points
  } cases[] = {{"output camera", false, false}, {"360-degree shot", true, false}, {"aim turned away", false, true}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    TrkScene s(6);
    const double u0 = 0.04, v0 = -0.03, fov = 1.1;
    s.Fill([&] { s.doc.SetInt(cs.vr ? 1 : 0, A_SHOT, s.shot, SHOT_360VR); });
    // A tracker to delete later, then the eight the test follows.
    const int32_t doomed = s.AddTracker();
    std::vector<int32_t> ids;
    auto at = [&](int i, int f) { return Point(u0 + 0.11 * (i - 4) + 0.01 * f, v0 + 0.07 * (i % 3 - 1) - 0.02 * f); };
    for (int i = 0; i < 8; ++i) {
      const int32_t t = s.AddTracker();
      ids.push_back(t);
      s.Fill([&] {
        for (int f = 0; f < 5; ++f) {
          s.axs().SetTrkEnabled(t, f, true);
          // Tracker 0 looks straight ahead at frame 0.
          s.axs().SetTrkFrame(t, f, 15, i == 0 && f == 0 ? Point(u0, v0) : at(i, f), 0.5 + i, false);
        }
        s.axs().SetTrkKey(t, 2, s.axs().GetTrkPos(t, 2, false), false);  // a key on the track
        s.axs().SetTrkKey(t, 5, Point(0.2 - 0.05 * i, 0.1), false);       // and one off it
        if (i == 3) s.doc.SetInt(1, A_TRACKER, t, TRACKER_DONE);
      });
    }
    Script sc(s);
    LinearLens(sc.G(), fov, u0, v0);
    if (cs.turned) sc.G().SetAim(0.0, 3.141592653589793);
    s.Fill([&] { sc.Call("GetTrackers", {}); });
    ASSERT_EQ(sc.G().trackers.size(), 9u);
    // Rows shift: every followed tracker moves down one.
    s.Fill([&] { DeleteTrackers(s.doc, &doomed, 1); });
    for (int32_t& t : ids) --t;

    auto frames = [&] {
      std::vector<std::pair<uint32_t, Point>> out;
      for (int32_t t : ids)
        for (int f = 0; f < 6; ++f) {
          Point p;
          double fom;
          const uint32_t flags = s.axs().GetTrkFrame(t, f, p, fom, false);
          out.push_back({flags, p});
        }
      return out;
    };
    const auto old = frames();
    std::vector<Point> oldKeys;
    for (int32_t t : ids) oldKeys.push_back(s.axs().GetTrkKeyPos(t, s.axs().FindTrkKey(t, 5), false));
    const std::string before = s.Bytes();
    s.doc.BeginUndo();
    sc.Call("ApplyLensToTrackers", {});
    s.doc.AcceptUndo("Apply lens");
    EXPECT_EQ(sc.interp.ErrorCount(), 0);

    // The lens written out: a plain perspective lens about its centre.
    const double h = std::tan(fov / 2), F = sc.G().focal, A = s.Aspect(), OA = sc.G().outaspect;
    auto map = [&](const Point& p, Point& q) {
      const double dx = h * (p.x - u0), dy = -h * (p.y - v0) / A;
      if (cs.turned) return false;
      if (cs.vr) {
        const double pi = 3.141592653589793;
        q = Point(std::atan2(dx, 1.0) / pi, -2.0 * std::atan2(dy, std::sqrt(dx * dx + 1.0)) / pi);
      } else {
        q = Point(dx * F, -dy * F * OA);
      }
      return true;
    };
    // Positions are kept in single precision: the mapping must agree within
    // 1e-9 before that rounding.
    auto near = [](double got, double want) { return std::fabs(got - want) <= std::fabs(want) * 0x1p-24 + 1e-9; };
    const auto now = frames();
    for (size_t i = 0; i < ids.size(); ++i) {
      const int32_t t = ids[i];
      for (int f = 0; f < 6; ++f) {
        const auto& o = old[i * 6 + f];
        const auto& n = now[i * 6 + f];
        Point q;
        if (!(o.first & 4)) {
          EXPECT_EQ(n.first & 4, 0u);
        } else if (map(o.second, q)) {
          EXPECT_EQ(n.first, o.first);
          EXPECT_TRUE(near(n.second.x, q.x) && near(n.second.y, q.y))
              << "tracker " << i << " frame " << f << ": " << n.second.x << "," << n.second.y << " vs " << q.x << ","
              << q.y;
          if (i == 0 && f == 0) {  // straight ahead, but for the centre's single-precision rounding
            EXPECT_NEAR(n.second.x, 0.0, 1e-8);
            EXPECT_NEAR(n.second.y, 0.0, 1e-8);
          }
        } else {
          EXPECT_EQ(n.first & ~2u, 1u);  // stored with flags 1 (the enabled bit is read beside them)
          EXPECT_EQ(n.second.x, o.second.x);
        }
      }
      // The key on the track follows it; the other is mapped by itself.
      const Point k2 = s.axs().GetTrkKeyPos(t, s.axs().FindTrkKey(t, 2), false);
      const Point k5 = s.axs().GetTrkKeyPos(t, s.axs().FindTrkKey(t, 5), false);
      EXPECT_EQ(k2.x, now[i * 6 + 2].second.x);
      Point q5;
      if (map(oldKeys[i], q5))
        EXPECT_TRUE(near(k5.x, q5.x) && near(k5.y, q5.y)) << i;
      else
        EXPECT_EQ(k5.x, oldKeys[i].x);
      EXPECT_EQ(s.doc.GetInt(A_TRACKER, t, TRACKER_DONE), i == 3 ? 1 : 0);
    }
    // One step takes it all back.
    Str undoName;
    ASSERT_TRUE(s.doc.GetUndoText(undoName, 0));
    EXPECT_STREQ(undoName.Text(), "Apply lens");
    s.doc.UndoStep();
    EXPECT_EQ(s.Bytes(), before);
  }
}

// The polygon outline: inside by the non-zero winding of the points scaled
// by (x * aspect * xscale, y * yscale), flipped when inverted; its perimeter
// and the point at a distance along it (wrapping).
TEST(PolygonOutline, DiamondAreaPerimeterAndWalk) {
  for (bool inverted : {false, true}) {
    SplinePolygon poly;
    poly.xy = {0.0, -0.5, 0.5, 0.0, 0.0, 0.5, -0.5, 0.0};
    poly.xscale = 0.5;  // halves the image's x before the test
    poly.inverted = inverted;
    PolygonOutline outline(std::move(poly));
    EXPECT_NEAR(outline.Perimeter(), 4 * std::sqrt(0.5), 1e-12);
    // (x * 0.5, y) against the diamond |X| + |Y| <= 0.5.
    const struct {
      double x, y;
      bool inside;
    } pts[] = {{0.0, 0.0, true}, {0.9, 0.0, true}, {0.0, 0.45, true}, {1.1, 0.0, false}, {0.5, 0.3, false}};
    for (const auto& p : pts) EXPECT_EQ(outline.Usable(p.x, p.y, 1.0), p.inside != inverted) << p.x << "," << p.y;
    double u, v;
    outline.PointAtDistance(1.5 * std::sqrt(0.5), u, v);
    EXPECT_NEAR(u, 0.25, 1e-12);
    EXPECT_NEAR(v, 0.25, 1e-12);
    outline.PointAtDistance(4.25 * std::sqrt(0.5), u, v);  // wraps around
    EXPECT_NEAR(u, 0.125, 1e-12);
    EXPECT_NEAR(v, -0.375, 1e-12);
  }
}

// The usable area is the shot's last roto spline at the reference frame:
// square boxes, the last one moved at frame 3 (the reference frame) and
// inverted in the last case; none without splines.
TEST(SolverScene, OutlineFromTheLastRotoSpline) {
  struct Case {
    int32_t boxes;
    bool inverted;
  } cases[] = {{0, false}, {2, false}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boxes + 2 * c.inverted);
    TrkScene s(5);
    s.Fill([&] {
      s.doc.SetDouble(1.0, A_SHOT, s.shot, SHOT_ASPECT);
      RotoAxs roto(s.doc);
      // The first box at (-0.5, -0.5), the last at the centre, 0.5 wide.
      for (int32_t i = 0; i < c.boxes; ++i) {
        const double at = i + 1 < c.boxes ? -0.5 : 0.0;
        const int32_t sp = roto.NewSpline(s.shot, kSplineBox, Point(at - 0.25, at - 0.25), Point(at + 0.25, at + 0.25));
        if (i + 1 < c.boxes) continue;
        ASSERT_TRUE(roto.SetSplineTrackKey(sp, 0, 3, Point(0.5, 0.25)));  // the box's centre at frame 3
        s.doc.SetInt(c.inverted ? 1 : 0, A_SPLINE, sp, SPLINE_INVERT);
      }
    });
    s.doc.currentFrame = 3;
    Script sc(s);
    Groovy& g = sc.G();
    ASSERT_EQ(static_cast<bool>(g.outline), c.boxes > 0);
    if (!g.outline) continue;
    // The last box at frame 3: [0.25, 0.75] x [0, 0.5].
    EXPECT_NEAR(g.outline->Perimeter(), 2.0, 1e-6);
    const struct {
      double x, y;
      bool inside;
    } pts[] = {{0.5, 0.25, true}, {0.3, 0.05, true}, {0.7, 0.45, true},  {0.0, 0.0, false},
               {-0.5, -0.5, false}, {0.5, 0.6, false}, {0.9, 0.25, false}};
    for (const auto& p : pts)
      EXPECT_EQ(g.outline->Usable(p.x, p.y, 1.0), p.inside != c.inverted) << p.x << "," << p.y;
  }
}

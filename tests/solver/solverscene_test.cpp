#include "solver/solverscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "lens/groovy.h"
#include "scene/delete.h"
#include "solver/groovyscene.h"
#include "solver/solverthing.h"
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
  KdvRef Call(const char* name, std::vector<double> nums) {
    std::vector<KdvRef> keep;
    std::vector<KdvThing*> args;
    for (double v : nums) {
      keep.push_back(NewDoubleThing(&interp, v, 1));
      args.push_back(keep.back().Get());
    }
    return W().Call(name, args.data(), static_cast<int32_t>(args.size()), 1);
  }
  KdvInterp interp;
  KdvRef value;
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
  KdvRef mesh = a.W().GetAttr("mesh", 3);
  ASSERT_TRUE(mesh);
  EXPECT_STREQ(mesh.TypeName(), "ZvxMesh");
  Str text;
  static_cast<ZvxMeshThing*>(mesh.Get())->Describe(text);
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
  KdvRef bm = b.W().GetAttr("mesh", 3);
  ASSERT_TRUE(bm);
  EXPECT_EQ(static_cast<ZvxMeshThing*>(bm.Get())->mesh, 0);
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
  KdvRef r = none.Call("AssignTrackerNames", {});
  ASSERT_TRUE(r);
  Str text;
  r->GetText(text);
  EXPECT_STREQ(text.Text(), "No valid trackers on Chart");

  const std::vector<int32_t> ids = GridTrackers(s, "Tracker");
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

  // The grid solver takes the labels.
  s.Fill([&] { sc.Call("GetTrackers", {}); });
  ASSERT_EQ(sc.G().trackers.size(), 20u);
  for (const auto& t : sc.G().trackers) {
    EXPECT_EQ(t->excluded, 0);
    const int k = static_cast<int>(std::find(ids.begin(), ids.end(), t->tracker) - ids.begin());
    EXPECT_EQ(t->grid[0], k % 5 - 2);
    EXPECT_EQ(t->grid[1], k / 5 - 1);
  }
}

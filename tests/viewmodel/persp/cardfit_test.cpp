// The card plane fit against numpy: for 3 to 6 points every triple is tried,
// for more the 100 triples drawn from the same generator seed are replayed;
// the threshold from the points' spread seen from the camera, each triple's
// inliers and its least-squares refit (numpy's lstsq), the best by inliers,
// then score, then order. Any worker count gives the same bytes; a far
// tracker is no inlier.
#include "viewmodel/persp/cardfit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/rrand48.h"
#include "mesh/meshlink.h"
#include "support/pyrun.h"
#include "support/tempdir.h"

namespace {

const char* kRef = R"PY(
import sys
import numpy as np
pts, tri, C, sel = [], [], None, 0
for l in open(sys.argv[1]):
    w = l.split()
    if w[0] == "p": pts.append([float(x) for x in w[1:4]])
    elif w[0] == "t": tri.append([int(x) for x in w[1:4]])
    elif w[0] == "c": C = np.array([float(x) for x in w[1:4]])
    elif w[0] == "s": sel = int(w[1])
P = np.array(pts)
n = len(P)
if n == 3:
    thr = 1e10
else:
    r = np.linalg.norm(P - C, axis=1)
    u = (P - C) / r[:, None]
    m = u.sum(axis=0); m /= np.linalg.norm(m)
    R = np.sort(r)[n // 2]
    thr = np.max(np.linalg.norm(R * u - R * m, axis=1)) * (0.04 if sel else 0.02)
best = None
for k, (i, j, l) in enumerate(tri):
    mm = np.cross(P[j] - P[i], P[l] - P[i])
    if np.linalg.norm(mm) == 0: continue
    mm /= np.linalg.norm(mm)
    e0 = mm @ P[i]
    f = np.abs(P @ mm - e0) <= thr
    f[[i, j, l]] = True
    A = np.hstack([P[f], -np.ones((f.sum(), 1))])
    row = np.zeros(4); row[int(np.argmax(np.abs(mm)))] = 1
    A = np.vstack([A, row]); b = np.zeros(len(A)); b[-1] = 1
    x = np.linalg.lstsq(A, b, rcond=None)[0]
    nn = x[:3] / np.linalg.norm(x[:3]); d = x[3] / np.linalg.norm(x[:3])
    c = int(f.sum())
    if c >= 4:
        score = np.sqrt(((P[f] @ nn - d) ** 2).sum() / (c - 3))
    else:
        a, bb, cc = np.linalg.norm(P[j] - P[i]), np.linalg.norm(P[l] - P[j]), np.linalg.norm(P[i] - P[l])
        h = (a + bb + cc) / 2
        score = -np.sqrt(max(0.0, h * (h - a) * (h - bb) * (h - cc)))
    key = (-c, score, k)
    if best is None or key < best[0]: best = (key, nn, d, f)
print("%.17g %.17g %.17g %.17g" % (best[1][0], best[1][1], best[1][2], best[2]))
print(" ".join(str(int(v)) for v in best[3]))
)PY";

struct Ref {
  Vector n;
  double d = 0;
  std::vector<uint8_t> flags;
};

Ref Numpy(const std::vector<Vector>& p, const std::vector<int32_t>& triples, const Vector& C, bool sel) {
  TempDir dir;
  const std::string in = dir.File("in.txt");
  std::FILE* f = std::fopen(in.c_str(), "wb");
  for (const Vector& q : p) std::fprintf(f, "p %.17g %.17g %.17g\n", q.x, q.y, q.z);
  for (size_t k = 0; k + 2 < triples.size(); k += 3)
    std::fprintf(f, "t %d %d %d\n", triples[k], triples[k + 1], triples[k + 2]);
  std::fprintf(f, "c %.17g %.17g %.17g\ns %d\n", C.x, C.y, C.z, sel ? 1 : 0);
  std::fclose(f);
  int status = 0;
  const std::string out = RunPythonWith("/usr/bin/python3", kRef, "'" + in + "'", &status);
  EXPECT_EQ(status, 0) << out;
  Ref r;
  const char* s = out.c_str();
  char* end = nullptr;
  r.n.x = std::strtod(s, &end), r.n.y = std::strtod(end, &end), r.n.z = std::strtod(end, &end);
  r.d = std::strtod(end, &end);
  for (size_t i = 0; i < p.size(); ++i) r.flags.push_back(static_cast<uint8_t>(std::strtol(end, &end, 10)));
  return r;
}

// n points near the plane z = 0.3 x - 0.2 y + 5, the last `outliers` far off it.
std::vector<Vector> Points(int n, int outliers, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-4, 4), e(-0.01, 0.01);
  std::vector<Vector> p;
  for (int i = 0; i < n; ++i) {
    const double x = u(rng), y = u(rng);
    double z = 0.3 * x - 0.2 * y + 5 + e(rng);
    if (i >= n - outliers) z += 3 + u(rng) * 0.1;
    p.emplace_back(x, y, z);
  }
  return p;
}

TEST(CardFit, MatchesNumpyForEveryCountAndWorkerCount) {
  const Vector C(1, -2, 30);
  ParallelTaskPool pool4(4), pool16(16);
  struct Case {
    int n, outliers;
    bool sel;
  };
  // (Four points with one off the plane tie at three inliers a triple: the
  // largest triangle wins, which may hold the stray one.)
  const Case cases[] = {{3, 0, false}, {4, 0, false}, {5, 1, true}, {6, 1, false}, {7, 2, false},
                        {12, 3, true}, {40, 8, false}};
  for (const Case& c : cases) {
    const std::vector<Vector> p = Points(c.n, c.outliers, 100 + c.n);
    const int32_t seed = 777 + c.n;
    RRand48 draw(seed);
    const std::vector<int32_t> triples = CardTriples(c.n, draw);
    EXPECT_EQ(triples.size(), size_t(c.n < 7 ? c.n * (c.n - 1) * (c.n - 2) / 6 * 3 : 300)) << c.n;
    const Ref want = Numpy(p, triples, C, c.sel);
    std::vector<std::vector<uint8_t>> runs;
    std::vector<Vector> normals;
    std::vector<double> offsets;
    for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), &pool4, &pool16}) {
      RRand48 rng(seed);
      Vector n;
      double d = 0;
      std::vector<uint8_t> flags;
      ASSERT_TRUE(FitCardPlaneRansac(p, C, c.sel, rng, n, d, flags, pool)) << c.n;
      runs.push_back(flags), normals.push_back(n), offsets.push_back(d);
    }
    for (size_t r = 1; r < runs.size(); ++r) {
      EXPECT_EQ(runs[r], runs[0]) << c.n;
      EXPECT_EQ(normals[r], normals[0]) << c.n;
      EXPECT_EQ(offsets[r], offsets[0]) << c.n;
    }
    EXPECT_EQ(runs[0], want.flags) << c.n;
    // The same plane (numpy's sign may differ only with the fixed component).
    EXPECT_NEAR((normals[0] - want.n).Length(), 0, 1e-12) << c.n;
    EXPECT_NEAR(offsets[0], want.d, 1e-12) << c.n;
    // Outliers (at the end) are not inliers.
    for (int i = c.n - c.outliers; i < c.n; ++i) EXPECT_EQ(runs[0][static_cast<size_t>(i)], 0) << c.n << " " << i;
  }
}

TEST(CardFit, ThreePointsExactlyAndDegenerateSets) {
  const std::vector<Vector> p = {Vector(1, 0, 2), Vector(0, 3, 1), Vector(-2, 1, 4)};
  RRand48 rng(5);
  Vector n;
  double d = 0;
  std::vector<uint8_t> flags;
  ASSERT_TRUE(FitCardPlaneRansac(p, Vector(0, 0, 20), false, rng, n, d, flags));
  for (const Vector& q : p) EXPECT_NEAR(Dot(n, q) - d, 0, 1e-12);
  EXPECT_EQ(flags, (std::vector<uint8_t>{1, 1, 1}));
  // Two points, or three on a line: no plane.
  EXPECT_FALSE(FitCardPlaneRansac({p[0], p[1]}, Vector(), false, rng, n, d, flags));
  EXPECT_EQ(flags.size(), 2u);
  EXPECT_FALSE(FitCardPlaneRansac({Vector(0, 0, 0), Vector(1, 1, 1), Vector(2, 2, 2)}, Vector(0, 0, 20), false, rng, n,
                                  d, flags));
}

}  // namespace

#include "persmeshkit.h"
#include "scene/objects.h"
#include "viewmodel/persp/perspnav.h"

namespace {

// Solved camera trackers on the plane z = 0.3 x - 0.2 y + 5 (one far above
// it) seen from a camera above, looking down.
class AddCardTest : public persmesh::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    view->width = 640, view->height = 480, view->fov = 1.0;
    Transform cam;
    cam.SetRow(3, Vector(0.3, 0.2, 40));
    view->viewXform = cam;
    const std::vector<Vector> p = Points(12, 1, 5);
    for (const Vector& q : p) trackers.push_back(Tracker(scene.camera, q));
    outlier = trackers.back();
  }
  int32_t Meshes() { return doc.GetSafeCount(A_MESH); }
  // A lasso around every tracker (the whole view but its border).
  void LassoAll(PerspectMode& m, int32_t keys) {
    ASSERT_EQ(m.ButtonDown(*view, nullptr, 20, 20, keys, 0), 1);
    for (const auto& [x, y] : {std::pair{620, 20}, {620, 460}, {20, 460}, {21, 25}}) m.Drag(*view, x, y, keys, 0);
  }
  std::vector<int32_t> trackers;
  int32_t outlier = -1;
};

TEST_F(AddCardTest, LassoMakesACardOnTheInliersPlaneFacingTheCamera) {
  PerspectMode& m = *PerspectModeAt(20);
  ASSERT_STREQ(m.Name(), "Add Card");
  doc.file_name.Assign("/tmp/cards/shot7.zvj");
  const std::string before = scene.Bytes();
  LassoAll(m, 0);
  // The tracker far off the plane ends deselected, the others stay (until the
  // card becomes the current item at the release).
  EXPECT_FALSE(scene.axs().IsTrkSelected(outlier));
  for (const int32_t t : trackers)
    if (t != outlier) EXPECT_TRUE(scene.axs().IsTrkSelected(t)) << t;
  // Every inlier is linked to the card's corners, the outlier is not.
  ASSERT_EQ(Meshes(), 1);
  std::vector<int32_t> linked;
  for (int32_t i = 0; i < zv::NTripleLinks(doc, 0); ++i) linked.push_back(zv::GetTripleLink(doc, 0, i).tk);
  std::vector<int32_t> inliers;
  for (const int32_t t : trackers)
    if (t != outlier) inliers.push_back(t);
  std::sort(linked.begin(), linked.end());
  std::sort(inliers.begin(), inliers.end());
  EXPECT_EQ(linked, inliers);
  EXPECT_EQ(m.ButtonUp(*view, 21, 25, 0, 0), 1);
  ASSERT_EQ(Meshes(), 1);
  EXPECT_EQ(MeshName(0), "Card01");
  EXPECT_EQ(UndoName(), "Select Card");
  Str tex;
  doc.GetString(tex, A_MESH, 0, MESH_TXTR_FNAME);
  EXPECT_STREQ(tex.Text(), "/tmp/cards/shot7Card01.png");
  EXPECT_EQ(doc.GetInt(A_MESH, 0, MESH_TYPENO), 2);
  // On the trackers' plane (the noise is 0.01), facing the camera.
  const Transform T = zv::GetMeshTrans(doc, 0);
  const Vector n = Vector(-0.3, 0.2, 1) * (1 / Vector(-0.3, 0.2, 1).Length());
  EXPECT_GT(Dot(T.Row(2), n), 0.9999);
  EXPECT_NEAR(Dot(n, T.Origin() - Vector(0, 0, 5)), 0, 0.02);
  EXPECT_GT(Dot(T.Row(2), view->viewXform.Origin() - T.Origin()), 0);
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->Kind(), TK_MESH);
  // Two steps, each undone; a second card is "Card02".
  doc.UndoStep();
  EXPECT_EQ(UndoName(), "Add Card");
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
  doc.RedoStep();
  doc.RedoStep();
  scene.Fill([&] { scene.axs().ClearTrkSelection(); });
  LassoAll(m, 0);
  m.ButtonUp(*view, 21, 25, 0, 0);
  ASSERT_EQ(Meshes(), 2);
  EXPECT_EQ(MeshName(1), "Card02");
}

TEST_F(AddCardTest, ClickClearsCtrlOnlySelects) {
  PerspectMode& m = *PerspectModeAt(20);
  Select(trackers[0]);
  ASSERT_EQ(m.ButtonDown(*view, nullptr, 100, 100, 0, 0), 1);
  m.Drag(*view, 102, 101, 0, 0);
  EXPECT_EQ(m.ButtonUp(*view, 102, 101, 0, 0), 1);
  EXPECT_EQ(UndoName(), "Clear Selection");
  EXPECT_EQ(scene.axs().NSelected(), 0);
  EXPECT_EQ(Meshes(), 0);
  LassoAll(m, PMK_CONTROL);
  m.ButtonUp(*view, 21, 25, PMK_CONTROL, 0);
  EXPECT_EQ(UndoName(), "Select Trackers");
  EXPECT_EQ(scene.axs().NSelected(), static_cast<int32_t>(trackers.size()));
  EXPECT_EQ(Meshes(), 0);
  // With trackers selected the drag sizes the card on their plane.
  ASSERT_EQ(m.ButtonDown(*view, nullptr, 200, 150, 0, 0), 1);
  m.Drag(*view, 420, 330, 0, 0);
  m.ButtonUp(*view, 420, 330, 0, 0);
  ASSERT_EQ(Meshes(), 1);
  const Vector s = zv::GetMeshScale(doc, 0);
  EXPECT_GT(s.x, 1);
  EXPECT_GT(s.y, 1);
}

// A view locked to another object and set to follow the active one re-locks
// to the active object when the drag places the card.
TEST_F(AddCardTest, LockedViewFollowsTheActiveObject) {
  int32_t other = -1;
  scene.Fill([&] {
    other = NewObject(doc, true);
    doc.SetInt(scene.camera, A_OBJECT, other, OBJ_PARENT);
  });
  doc.activeObject = scene.camera;
  view->lockObj = other;
  view->lockToHost = 1;
  PerspectMode& m = *PerspectModeAt(20);
  LassoAll(m, 0);
  EXPECT_EQ(view->lockObj, scene.camera);
  m.Cancel(*view);
}

}  // namespace

// The perspective view's grid commands: the mode each sets, object grids on a
// moving object and on a mesh, the refusal with a camera active, the move of
// the scene that makes the grid the floor (against numpy), and the custom
// grid fitted to selected trackers, vertices or a face (numpy's SVD plane).
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/persgrid.h"

#include <gtest/gtest.h>

#include "commands/cmdids.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "mesh/meshalign.h"
#include "support/trkscene.h"
#include "persmeshkit.h"

namespace {

using namespace persmesh;

double MaxDiff(const Transform& a, const Transform& b) {
  double d = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) d = std::max(d, std::fabs(a.m[r][c] - b.m[r][c]));
  return d;
}

class PerspGridTest : public Fixture {};

TEST_F(PerspGridTest, EachCommandSetsItsModeAndOffset) {
  struct Case {
    int32_t id, mode;
    double pos;  // -1: the world size
  };
  const Case cases[] = {
      {IDM_PERSP_CAMGRID, 6, -1},   {IDM_PERSP_FLOORGRID, 0, 0}, {IDM_PERSP_CEILGRID, 1, 0},
      {IDM_PERSP_BACKGRID, 2, 0},   {IDM_PERSP_FRONTGRID, 3, 0}, {IDM_PERSP_LEFTGRID, 4, 0},
      {IDM_PERSP_RIGHTGRID, 5, 0},  {IDM_PERSP_CAMGRID, 6, -1},  {IDM_PERSP_CUSTGRID, 7, -2},
  };
  view->worldSize = 37.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    view->gridPos = 3.25;
    view->Command(c.id, 0);
    EXPECT_EQ(view->gridMode, c.mode);
    // "Return to custom grid" keeps the offset.
    EXPECT_EQ(view->gridPos, c.pos == -1 ? 37.5 : c.pos == -2 ? 3.25 : c.pos);
  }
  EXPECT_EQ(Steps(), 0);  // no grid command is an undo step
}

TEST_F(PerspGridTest, ObjectGridsHangOnTheActiveMovingObject) {
  const int32_t moving = scene.AddMoving();
  scene.SetPose(moving, 0, Vector(1, 2, 3), Vector(10, 20, 30));
  scene.SetPose(moving, 5, Vector(-4, 6, 1), Vector(-15, 40, 5));
  scene.Fill([&] { doc.activeObject = moving; });
  for (int32_t kind = 8; kind <= 13; ++kind) {
    SCOPED_TRACE(kind);
    view->gridPos = 2;
    view->Command(IDM_PERSP_GOBFWD + kind - 8, 0);
    EXPECT_EQ(view->gridMode, kind);
    EXPECT_EQ(view->gridObj, moving);
    EXPECT_EQ(view->gridPos, 0);
  }
  // The upward-facing grid is the object's own floor: it follows the pose
  // from frame to frame.
  view->Command(IDM_PERSP_GOBUPWD, 0);
  for (int32_t f : {0, 5}) {
    view->lockFrame = f;
    Transform g;
    view->GridXform(g);
    EXPECT_LT(MaxDiff(g, scene.Pose(moving, f)), 1e-12) << f;
  }
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(PerspGridTest, ObjectGridRefusedWithTheCameraActive) {
  view->gridMode = 3;
  view->gridPos = 1.5;
  EXPECT_EQ(view->ObjectGrid(10), 0);
  view->Command(IDM_PERSP_GOBLFWD, 0);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].title, "Perspective window");
  EXPECT_EQ(ui.boxes[0].text,
            "This grid type requires one mesh to be selected or a moving-object to be active in the main user "
            "interface to be the parent.");
  EXPECT_EQ(ui.boxes[0].type, UIB_OK);
  EXPECT_EQ(view->gridMode, 3);
  EXPECT_EQ(view->gridPos, 1.5);
  EXPECT_EQ(view->gridObj, -1);
}

TEST_F(PerspGridTest, ObjectGridOnAMeshBecomesTheCustomGridAtTheCurrentFrame) {
  const int32_t moving = scene.AddMoving();
  scene.SetPose(moving, 0, Vector(1, 2, 3), Vector(10, 20, 30));
  scene.SetPose(moving, 9, Vector(-4, 6, 1), Vector(-15, 40, 5));
  const int32_t m = Mesh({Vector(0, 0, 0)}, {});
  Transform local = Transform();
  local.RotFromAnglesXYZ(Vector(5, -10, 70));
  local.SetRow(3, Vector(0.5, -2, 4));
  scene.Fill([&] {
    zv::SetMeshTrans(doc, m, local);
    zv::SetMeshParent(doc, m, moving);
    zv::SelectMesh(doc, m, true);
    doc.currentFrame = 9;
  });
  view->lockFrame = 0;  // frozen on another frame: the current frame counts
  view->gridObj = moving;
  for (int32_t kind = 8; kind <= 13; ++kind) {
    SCOPED_TRACE(kind);
    view->gridPos = 4;
    EXPECT_EQ(view->ObjectGrid(kind), 1);
    EXPECT_EQ(view->gridMode, 7);
    EXPECT_EQ(view->gridPos, 0);
    EXPECT_EQ(view->gridObj, -1);
    const Transform M = zv::GetMeshWTrans(doc, m, 9);
    // numpy: the fixed rotation, then the mesh's world placement (row vectors).
    const std::string out = RunPythonWith("/usr/bin/python3",
                                          "import numpy as np\nR=" + Mat(PerspObjectGridRotation(kind)) +
                                              "\nM=" + Mat(M) +
                                              "\nfor v in (R@M)[:, :3].ravel(): print(repr(float(v)))\n",
                                          "");
    const std::vector<double> want = Numbers(out);
    ASSERT_EQ(want.size(), 12u) << out;
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(UiState(doc).custom_grid.m[i / 3][i % 3], want[i], 1e-12) << i;
  }
  // The upward-facing grid copies the placement unchanged; it is not frame 0's.
  view->ObjectGrid(10);
  EXPECT_LT(MaxDiff(UiState(doc).custom_grid, zv::GetMeshWTrans(doc, m, 9)), 1e-15);
  EXPECT_GT(MaxDiff(UiState(doc).custom_grid, zv::GetMeshWTrans(doc, m, 0)), 0.1);
  // Another grid, then back to the custom one.
  view->Command(IDM_PERSP_FLOORGRID, 0);
  view->Command(IDM_PERSP_CUSTGRID, 0);
  Transform g;
  view->GridXform(g);
  EXPECT_LT(MaxDiff(g, zv::GetMeshWTrans(doc, m, 9)), 1e-15);
}

// The move of an object and what hangs on it, as the solver's alignment
// hooks move poses and trackers.
class MovingThingHooks : public ThingHooks {
 public:
  MovingThingHooks() : prev(SetThingHooks(this)) {}
  ~MovingThingHooks() override { SetThingHooks(prev); }
  int32_t MoveObjectScene(SceneDoc& doc, int32_t object, int32_t frame, double factor, const Transform& m,
                          int32_t flags, int32_t moveMeshes) override {
    ++calls, seenFlags = flags, seenFactor = factor, seenObject = object;
    return zv::CurrentMeshAlignHooks().MoveObjectScene(doc, object, frame, factor, m, flags, moveMeshes);
  }
  ThingHooks* prev;
  int32_t calls = 0, seenFlags = -1, seenObject = -1;
  double seenFactor = 0;
};

TEST_F(PerspGridTest, MakeGridTheGroundMovesTheSceneOntoTheFloor) {
  MovingThingHooks hooks;
  // A custom grid: turned and lifted; trackers on its plane and off it.
  Transform G = Transform();
  G.RotFromAnglesXYZ(Vector(25, -40, 110));
  G.SetRow(3, Vector(3, -7, 2.5));
  const std::vector<Vector> local = {Vector(1, 2, 0), Vector(-3, 0.5, 0), Vector(4, -1, 0), Vector(0.5, 0.25, 2)};
  std::vector<int32_t> trk;
  for (const Vector& p : local) trk.push_back(Tracker(scene.camera, p * G));
  scene.Fill([&] { UiState(doc).custom_grid = G; });
  view->gridMode = 7;
  const std::string before = scene.Bytes();
  view->Command(IDM_PERSP_GRID2GROUND, 0);
  EXPECT_EQ(hooks.calls, 1);
  EXPECT_EQ(hooks.seenFlags, 1);
  EXPECT_EQ(hooks.seenFactor, 1.0);
  EXPECT_EQ(hooks.seenObject, scene.camera);
  EXPECT_EQ(view->gridMode, 0);
  EXPECT_EQ(UndoName(), "Make grid the ground");
  EXPECT_EQ(Steps(), 1);
  // numpy: each solved point times the inverse of the grid placement.
  std::string pts = "P=np.array([";
  for (const Vector& p : local) pts += Vec(p * G) + ",";
  const std::string out =
      RunPythonWith("/usr/bin/python3",
                    "import numpy as np\nG=" + Mat(G) + "\n" + pts +
                        "])\nQ=np.c_[P,np.ones(len(P))]@np.linalg.inv(G)\nfor v in Q[:, :3].ravel(): "
                        "print(repr(float(v)))\n",
                    "");
  const std::vector<double> want = Numbers(out);
  ASSERT_EQ(want.size(), 3 * local.size()) << out;
  for (size_t i = 0; i < trk.size(); ++i) {
    Vector p;
    ASSERT_TRUE(Trk(doc).GetTrkSolvedWorld(trk[i], 0, p));
    EXPECT_NEAR(p.x, want[3 * i], 1e-12);
    EXPECT_NEAR(p.y, want[3 * i + 1], 1e-12);
    EXPECT_NEAR(p.z, want[3 * i + 2], 1e-12);
    // The points of the grid's plane are on the floor now.
    EXPECT_NEAR(p.z, local[i].z, 1e-12);
  }
  // Undo gives the scene back but the view stays on the floor grid.
  doc.UndoStep();
  EXPECT_EQ(scene.Bytes(), before);
  EXPECT_EQ(view->gridMode, 0);
}

// The plane numpy's SVD fits through points: unit normal (sign free) and mean.
std::vector<double> SvdPlane(const std::vector<Vector>& pts) {
  std::string s = "import numpy as np\nP=np.array([";
  for (const Vector& p : pts) s += Vec(p) + ",";
  s += "])\nc=P.mean(0)\nn=np.linalg.svd(P-c)[2][-1]\nfor v in list(n)+list(c): print(repr(float(v)))\n";
  return Numbers(RunPythonWith("/usr/bin/python3", s, ""));
}

TEST_F(PerspGridTest, ThreeTrackersGiveTheirPlaneFacingTheViewer) {
  const std::vector<Vector> pts = {Vector(2, 1, 0.5), Vector(-1, 3, 1.5), Vector(0.5, -2, -0.25)};
  std::vector<int32_t> trk;
  for (const Vector& p : pts) trk.push_back(Tracker(scene.camera, p));
  trk.push_back(Tracker(scene.camera, Vector(50, 50, 50), false));  // unsolved: not a point
  for (const int32_t t : trk) Select(t);
  const std::vector<double> fit = SvdPlane(pts);
  ASSERT_EQ(fit.size(), 6u);
  const Vector n(fit[0], fit[1], fit[2]), c(fit[3], fit[4], fit[5]);
  // The viewer on either side of the plane.
  for (const double side : {1.0, -1.0}) {
    SCOPED_TRACE(side);
    Transform cam = DefaultPerspectCamera();
    cam.SetRow(3, c + n * (40 * side));
    view->viewXform = cam;
    view->gridMode = 0;
    view->Command(IDM_PERSP_ALIGNGRID, 0);
    EXPECT_EQ(view->gridMode, 7);
    const Transform& g = UiState(doc).custom_grid;
    const Vector N = g.Row(2);
    EXPECT_NEAR(std::fabs(Dot(N, n)), 1.0, 1e-9);
    EXPECT_LT((Cross(N, n)).Length(), 1e-9);
    EXPECT_GT(Dot(view->viewXform.Origin() - g.Origin(), N), 0);  // toward the viewer
    EXPECT_LT((g.Origin() - c).Length(), 1e-12);
    // X level (no Z part), Y = N x X up to the sign change of N and X.
    EXPECT_EQ(g.Row(0).z, 0);
    EXPECT_NEAR(g.Row(0).Length(), 1, 1e-15);
    EXPECT_LT((g.Row(1) - Cross(N, g.Row(0))).Length(), 1e-12);
  }
  EXPECT_EQ(Steps(), 0);
}

TEST_F(PerspGridTest, ManyPointsFitThePlaneOfTheInliers) {
  // Six points near z = 0.3 x + 0.1 y + 2, one far off.
  std::vector<Vector> in;
  const double xy[6][2] = {{0, 0}, {4, 1}, {-3, 2}, {1, -4}, {-2, -3}, {3, 3}};
  const double wob[6] = {0.001, -0.002, 0.0015, -0.001, 0.0005, 0.002};
  for (int i = 0; i < 6; ++i) in.emplace_back(xy[i][0], xy[i][1], 0.3 * xy[i][0] + 0.1 * xy[i][1] + 2 + wob[i]);
  std::vector<Vector> all = in;
  all.emplace_back(0.5, 0.5, 9);
  Vector N;
  double d = 0;
  std::vector<uint8_t> flags;
  ASSERT_TRUE(FitPlaneRansac(all, N, d, flags, Vector(0, 0, 40), true));
  EXPECT_EQ(flags, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0}));
  const std::vector<double> fit = SvdPlane(in);
  ASSERT_EQ(fit.size(), 6u);
  const Vector n(fit[0], fit[1], fit[2]), c(fit[3], fit[4], fit[5]);
  EXPECT_LT(Cross(N, n).Length(), 1e-9);
  EXPECT_NEAR(d, Dot(N, c), 1e-9);
  // Through the command: selected vertices of the edit mesh.
  const int32_t m = Mesh(all, {});
  scene.Fill([&] {
    for (int32_t i = 0; i < 7; ++i) zv::SelectMeshVtx(doc, m, i, true);
  });
  SetEdit(m);
  view->viewXform.SetRow(3, Vector(0, 0, 40));
  view->Command(IDM_PERSP_ALIGNGRID, 0);
  EXPECT_EQ(view->gridMode, 7);
  EXPECT_LT(Cross(UiState(doc).custom_grid.Row(2), n).Length(), 1e-9);
  EXPECT_GT(UiState(doc).custom_grid.Row(2).z, 0);
  // The origin: the inliers' mean, on the plane.
  EXPECT_LT((UiState(doc).custom_grid.Origin() - (c - N * (Dot(N, c) - d))).Length(), 1e-9);
}

TEST_F(PerspGridTest, OneSelectedFaceIgnoresTheSelectedVertices) {
  const std::vector<Vector> v = {Vector(0, 0, 1), Vector(2, 0, 1), Vector(0, 2, 1), Vector(5, 5, 7), Vector(1, 9, -3)};
  MeshFace f;
  f.v[0] = 0, f.v[1] = 1, f.v[2] = 2;
  const int32_t m = Mesh(v, {f});
  scene.Fill([&] {
    zv::SelectMeshFace(doc, m, 0, true);
    for (int32_t i : {2, 3, 4}) zv::SelectMeshVtx(doc, m, i, true);
  });
  SetEdit(m);
  view->viewXform.SetRow(3, Vector(0, 0, -30));  // below the face
  view->Command(IDM_PERSP_ALIGNGRID, 0);
  EXPECT_EQ(view->gridMode, 7);
  EXPECT_LT((UiState(doc).custom_grid.Row(2) - Vector(0, 0, -1)).Length(), 1e-15);
  EXPECT_LT((UiState(doc).custom_grid.Row(0) - Vector(-1, 0, 0)).Length(), 1e-15);
  EXPECT_LT((UiState(doc).custom_grid.Origin() - Vector(2.0 / 3, 2.0 / 3, 1)).Length(), 1e-15);
}

TEST_F(PerspGridTest, OneOrTwoPointsMoveOrTurnTheCurrentGrid) {
  const int32_t a = Tracker(scene.camera, Vector(1, 2, 3));
  const int32_t b = Tracker(scene.camera, Vector(1, 2, 8));  // straight above a
  const int32_t c = Tracker(scene.camera, Vector(4, 6, 3));
  // One point under the floor grid: the grid's copy moves there.
  Select(a);
  view->gridMode = 0;
  view->Command(IDM_PERSP_ALIGNGRID, 0);
  EXPECT_EQ(view->gridMode, 7);
  Transform want = Transform();
  want.SetRow(3, Vector(1, 2, 3));
  EXPECT_LT(MaxDiff(UiState(doc).custom_grid, want), 1e-15);
  // Two points along the normal: the grid does not turn.
  Select(b);
  view->gridMode = 0;
  view->Command(IDM_PERSP_ALIGNGRID, 0);
  EXPECT_LT(MaxDiff(UiState(doc).custom_grid, Transform()), 1e-15);
  // Two points across: Y along N x (p1 - p0), X = Y x N, the origin stays.
  scene.Fill([&] { Trk(doc).SetTrkSelected(b, false); });
  Select(c);
  view->gridMode = 7;
  UiState(doc).custom_grid = want;
  view->Command(IDM_PERSP_ALIGNGRID, 0);
  const Vector Y = Cross(Vector(0, 0, 1), Vector(3, 4, 0)).Normalized();
  EXPECT_LT((UiState(doc).custom_grid.Row(1) - Y).Length(), 1e-15);
  EXPECT_LT((UiState(doc).custom_grid.Row(0) - Cross(Y, Vector(0, 0, 1))).Length(), 1e-15);
  EXPECT_LT((UiState(doc).custom_grid.Origin() - Vector(1, 2, 3)).Length(), 1e-15);
}

TEST_F(PerspGridTest, NoPointsChangeNothing) {
  Tracker(scene.camera, Vector(1, 2, 3));  // not selected
  view->gridMode = 2;
  const Transform before = UiState(doc).custom_grid;
  view->Command(IDM_PERSP_ALIGNGRID, 0);
  EXPECT_EQ(view->gridMode, 2);
  EXPECT_EQ(MaxDiff(UiState(doc).custom_grid, before), 0);
}

}  // namespace

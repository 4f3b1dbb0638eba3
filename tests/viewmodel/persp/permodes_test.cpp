// The perspective view's adjustment, lasso, placement and vertex-editing
// modes driven by event tables on generated scenes: the field of view, grid,
// scrub and 2-D zoom drags against their closed forms; lassos against
// OpenCV's point-in-polygon test on projections computed here from the
// camera; placing, adding, moving and assembling vertices against the
// ray-plane point, the drag factors and the widest-angle edge rule; and every
// step undone to the scene's bytes before it.
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/permodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef ZV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include "foundation/parallel.h"
#include "mesh/meshlink.h"
#include "scene/actobj.h"
#include "scene/objects.h"
#include "scenedb/ruid.h"
#include "scene/objpath.h"
#include "scenedb/pathkey.h"
#include "scenedb/shotattr.h"
#include "viewmodel/base/create.h"
#include "viewmodel/persp/perscreate.h"
#include "viewmodel/persp/perspmarks.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/base/timescrub.h"
#include "persmeshkit.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Key state and status text as the modes see them.
class NavRec : public PerspNavHooks, public PerspPointerHooks {
 public:
  NavRec() : prev(SetPerspNavHooks(this)), prevPointer(SetPerspPointerHooks(this)) {}
  ~NavRec() override {
    SetPerspNavHooks(prev);
    SetPerspPointerHooks(prevPointer);
  }
  bool KeyDown(int32_t vk) override { return vk == held; }
  void SetStatusText(const char* t) override { status = t; }
  void Beep() override { ++beeps; }
  PerspNavHooks* prev;
  PerspPointerHooks* prevPointer;
  int32_t held = 0, beeps = 0;
  std::string status;
};

PerspectMode& ModeNamed(const char* name) {
  return *PerspectModeAt(FindPerspectMode(name, 0));
}

class PerModes : public persmesh::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    Perspect& v = *view;
    v.width = 800, v.height = 600;
    v.fov = kPi / 2;
    Transform cam;
    cam.RotFromAnglesXYZ(Vector(1.1, 0.05, 0.2));
    cam.SetRow(3, Vector(2, -30, 14));
    v.viewXform = cam;
    v.gridMode = 0, v.gridPos = 0;
    v.worldSize = 100;
  }
  // Camera coordinates of a world point.
  Vector Cam(const Vector& p) const {
    const Transform& c = view->viewXform;
    const Vector d = p - c.Origin();
    return Vector(Dot(d, c.Row(0)), Dot(d, c.Row(1)), Dot(d, c.Row(2)));
  }
  // The pixel of a camera-plane point (zoom 1, no pan).
  Point PixelOf(double X, double Y) const {
    const double t = std::tan(view->fov / 2), a = double(view->width) / view->height;
    return Point((X / t + 1) * view->width / 2 - 0.5, (-Y * a / t + 1) * view->height / 2 - 0.5);
  }
  // The floor point under a pixel by the pinhole formula.
  Vector Floor(int32_t x, int32_t y) const {
    const double t = std::tan(view->fov / 2), a = double(view->width) / view->height;
    const double u = (x + 0.5) * 2 / view->width - 1, w = (y + 0.5) * 2 / view->height - 1;
    const Transform& X = view->viewXform;
    const Vector d = X.Row(0) * (u * t) + X.Row(1) * (-w * t / a) - X.Row(2);
    const Vector O = X.Origin();
    return O + d * (-O.z / d.z);
  }
  // A pixel whose floor point is p.
  Point PixelOfWorld(const Vector& p) const {
    const Vector c = Cam(p);
    return PixelOf(c.x / -c.z, c.y / -c.z);
  }
  int32_t Units() { return static_cast<int32_t>(doc.undolist.Count()); }
  NavRec nav;
};

TEST_F(PerModes, PixelRayIsTheCameraPlanePoint) {
  struct Case {
    int32_t x, y;
    double zoom, panX, panY, X, Y;
  };
  // W 800, H 600, fov 90 degrees: X = (u / zoom + panX), Y = -(v / zoom - panY) * 3 / 4.
  const Case cases[] = {
      {0, 0, 1, 0, 0, -0.99875, 0.74875},
      {399, 299, 1, 0, 0, -0.00125, 0.00125},
      {799, 599, 2, 0.1, -0.2, 0.599375, -0.524375},
      {0, 0, 2, 0.1, -0.2, -0.399375, 0.224375},
  };
  for (const Case& c : cases) {
    view->zoom = c.zoom;
    view->panOffset = Point(c.panX, c.panY);
    const Point p = view->PixelRay(c.x, c.y);
    EXPECT_NEAR(p.x, c.X, 1e-12) << c.x << "," << c.y;
    EXPECT_NEAR(p.y, c.Y, 1e-12) << c.x << "," << c.y;
  }
}

TEST_F(PerModes, FieldOfViewDragsAndClamps) {
  PerspectMode& m = ModeNamed("Field of view");
  struct Step {
    int32_t keys, dy;
    double deg;  // change in degrees
  };
  const Step steps[] = {{0, 10, 1.0}, {PMK_SHIFT, 10, 5.0}, {PMK_CONTROL, 10, 0.1}, {PMK_SHIFT | PMK_CONTROL, 100, 0.1},
                        {0, -30, -3.0}};
  for (const Step& s : steps) {
    view->fov = 40 * kPi / 180;
    ASSERT_EQ(m.ButtonDown(*view, nullptr, 300, 300, 0, 0), 1);
    EXPECT_EQ(view->dragOverlay, 1);
    EXPECT_EQ(m.Drag(*view, 310, 300 + s.dy, s.keys, 0), 1);  // a free view: only it redraws
    EXPECT_NEAR(view->fov * 180 / kPi, 40 + s.deg, 1e-9) << s.keys << " " << s.dy;
    // The overlay shows the status line's value beside the press point, without a cross.
    EXPECT_EQ(view->overlayText, nav.status);
    EXPECT_EQ(view->overlayX, 300);
    EXPECT_EQ(view->overlayY, 300);
    EXPECT_EQ(view->overlayCross, 0);
    EXPECT_EQ(m.ButtonUp(*view, 310, 300 + s.dy, s.keys, 0), 1);
    EXPECT_EQ(view->dragOverlay, 0);
    EXPECT_TRUE(view->overlayText.empty());
  }
  EXPECT_EQ(nav.status, "Field of view: 37.00 deg");
  EXPECT_EQ(Units(), 0);  // a free view makes no undo step
  // Clamped at 2 and 130 degrees; a cancel puts the press value back.
  view->fov = 0.5;
  m.ButtonDown(*view, nullptr, 300, 300, 0, 0);
  m.Drag(*view, 300, 300 + 100000, 0, 0);
  EXPECT_DOUBLE_EQ(view->fov, 2.2689280275926285);
  m.Drag(*view, 300, 300 - 100000, 0, 0);
  EXPECT_DOUBLE_EQ(view->fov, 0.03490658503988659);
  m.Cancel(*view);
  EXPECT_EQ(view->fov, 0.5);
}

TEST_F(PerModes, FieldOfViewKeysTheRenderCameraItDrives) {
  scene.Fill([&] { doc.SetString("empty_shot_1920x1080.png", A_SHOT, scene.shot, SHOT_NAME); });
  view->lockObj = scene.camera;
  ASSERT_TRUE(view->DrivesLockedObject());
  const std::string before = scene.Bytes();
  PerspectMode& m = ModeNamed("Field of view");
  view->fov = 1.0;
  ASSERT_EQ(m.ButtonDown(*view, nullptr, 300, 300, 0, 0), 1);
  EXPECT_EQ(m.Drag(*view, 300, 320, 0, 0), 2);
  EXPECT_EQ(m.ButtonUp(*view, 300, 320, 0, 0), 1);
  EXPECT_EQ(UndoName(), "Change rendercam FOV");
  FOVKey k;
  doc.GetValue(DT_FOVKEY, &k, sizeof k, A_OBJECT, scene.camera, OBJ_FOVSEED, view->ViewFrame());
  EXPECT_NEAR(k.fov, 1.0 + 20 * kPi / 1800, 1e-12);
  EXPECT_EQ(k.valid, SAMPLE_KEY);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
  // A cancelled drag leaves no step.
  const int32_t units = Units();
  m.ButtonDown(*view, nullptr, 300, 300, 0, 0);
  m.Drag(*view, 300, 340, 0, 0);
  m.Cancel(*view);
  EXPECT_EQ(Units(), units);
  EXPECT_TRUE(scene.Bytes() == before);
}

TEST_F(PerModes, GridMovesAlongItsNormalWithoutUndo) {
  PerspectMode& m = ModeNamed("Move Grid");
  view->gridMode = 0, view->gridPos = 3;
  m.ButtonDown(*view, nullptr, 100, 100, 0, 0);
  m.Drag(*view, 100, 150, 0, 0);
  EXPECT_NEAR(view->gridPos, 3 - 50 * 0.001 * 100, 1e-12);
  m.Drag(*view, 100, 160, PMK_SHIFT, 0);
  EXPECT_NEAR(view->gridPos, 3 - 5 - 10 * 5 * 0.001 * 100, 1e-12);
  m.Cancel(*view);
  EXPECT_EQ(view->gridPos, 3);
  // The custom grid's origin moves along its own normal.
  view->gridMode = 7;
  Transform g;
  g.RotFromAnglesXYZ(Vector(0.4, 0.3, 0));
  g.SetRow(3, Vector(1, 2, 3));
  UiState(doc).custom_grid = g;
  m.ButtonDown(*view, nullptr, 100, 100, 0, 0);
  m.Drag(*view, 100, 120, 0, 0);
  EXPECT_EQ(m.ButtonUp(*view, 100, 120, 0, 0), 1);
  EXPECT_NEAR((UiState(doc).custom_grid.Origin() - (Vector(1, 2, 3) - g.Row(2) * 2.0)).Length(), 0, 1e-12);
  m.ButtonDown(*view, nullptr, 100, 100, 0, 0);
  m.Drag(*view, 100, 180, 0, 0);
  m.Cancel(*view);
  EXPECT_NEAR((UiState(doc).custom_grid.Origin() - (Vector(1, 2, 3) - g.Row(2) * 2.0)).Length(), 0, 1e-12);
  EXPECT_EQ(Units(), 0);
}

TEST_F(PerModes, ScrubStepsTenPixelsAFrame) {
  PerspectMode& m = ModeNamed("Scrub Timebar");
  struct Case {
    int32_t keys, dx, frames;
  };
  // Halves go to the even frame count; the shot's last frame bounds the result.
  const Case cases[] = {{0, 10, 1},  {PMK_SHIFT, 10, 5}, {PMK_CONTROL, 10, 0}, {0, 15, 2},
                        {0, 25, 2}, {0, -35, -4},        {0, 100000, 49},     {0, -100000, -50}};
  for (const Case& c : cases) {
    SetCurrentFrame(doc, 50);
    ASSERT_EQ(m.ButtonDown(*view, nullptr, 200, 200, 0, 0), 1);
    m.Drag(*view, 200 + c.dx, 200, c.keys, 0);
    EXPECT_EQ(doc.currentFrame, 50 + c.frames) << c.keys << " " << c.dx;
    EXPECT_EQ(m.ButtonUp(*view, 200 + c.dx, 200, c.keys, 0), 1);
  }
  // A frozen view scrubs its own frame; a cancel goes back.
  view->lockFrame = 20;
  m.ButtonDown(*view, nullptr, 200, 200, 0, 0);
  m.Drag(*view, 230, 200, 0, 0);
  EXPECT_EQ(view->lockFrame, 23);
  EXPECT_EQ(nav.status, "Scrub to Frame " + std::to_string(23 + ShotFirstFrameNumber(doc, scene.shot)));
  EXPECT_EQ(view->dragOverlay, 1);
  EXPECT_EQ(view->overlayText, nav.status) << "the overlay shows the frame reached";
  m.Cancel(*view);
  EXPECT_EQ(view->lockFrame, 20);
  EXPECT_EQ(view->dragOverlay, 0);
  EXPECT_TRUE(view->overlayText.empty());
}

TEST_F(PerModes, ZoomDoublesPerHundredPixelsAboutThePress) {
  PerspectMode& m = ModeNamed("Zoom 2D");
  struct Case {
    int32_t held, px, py, dy;
    double factor;
  };
  const Case cases[] = {{0, 399, 299, -100, 2.0},           {0, 120, 500, -100, 2.0},
                        {0, 650, 80, 50, std::sqrt(0.5)},    {PVK_SHIFT, 300, 200, -20, 2.0},
                        {PVK_CONTROL, 300, 200, -100, std::pow(2.0, 0.1)}};
  for (const Case& c : cases) {
    view->zoom = 1.5, view->panOffset = Point(0.05, -0.02);
    nav.held = c.held;
    // The camera-plane point under the zoom centre (the press point's corner).
    const double cx = 2.0 * c.px / view->width - 1, cy = 2.0 * c.py / view->height - 1;
    auto plane = [&] { return Point(cx / view->zoom + view->panOffset.x, cy / view->zoom - view->panOffset.y); };
    const Point before = plane();
    ASSERT_EQ(m.ButtonDown(*view, nullptr, c.px, c.py, 0, 0), 1);
    m.Drag(*view, c.px + 7, c.py + c.dy, 0, 0);
    // The overlay: the zoom's text and the cross at the press point it zooms about.
    EXPECT_EQ(view->overlayText, nav.status);
    EXPECT_EQ(view->overlayCross, 1);
    EXPECT_EQ(view->overlayX, c.px);
    EXPECT_EQ(view->overlayY, c.py);
    EXPECT_NEAR(view->zoom, 1.5 * c.factor, 1e-12);
    EXPECT_NEAR(plane().x, before.x, 1e-12);
    EXPECT_NEAR(plane().y, before.y, 1e-12);
    m.Cancel(*view);
    EXPECT_EQ(view->zoom, 1.5);
    EXPECT_EQ(view->panOffset.x, 0.05);
  }
  nav.held = 0;
}

// A star of pixels around (cx, cy).
std::vector<Point> Star(double cx, double cy, double r0, double r1, int k) {
  std::vector<Point> s;
  for (int i = 0; i < 2 * k; ++i) {
    const double a = kPi * i / k, r = i % 2 ? r1 : r0;
    s.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return s;
}

#ifdef ZV_HAVE_OPENCV
// Sign of OpenCV's point-in-polygon test, 0 within eps of the outline.
int CvInside(const std::vector<cv::Point2d>& poly, double x, double y, double eps) {
  std::vector<cv::Point2f> c;
  for (const auto& q : poly) c.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
  const double d = cv::pointPolygonTest(c, cv::Point2f(static_cast<float>(x), static_cast<float>(y)), true);
  if (std::fabs(d) < eps) return 0;
  return d > 0 ? 1 : -1;
}

TEST_F(PerModes, TrackerLassoMatchesOpenCvOnTheProjections) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-25, 25);
  std::vector<int32_t> trks;
  for (int i = 0; i < 400; ++i) trks.push_back(Tracker(scene.camera, Vector(u(rng), u(rng), u(rng) * 0.3)));
  // Some seeds that are not solved count by their seed position.
  for (int i = 0; i < 60; ++i) {
    const int32_t t = Tracker(scene.camera, Vector(), false);
    scene.Fill([&] {
      scene.axs().SetTrkSeedWorld(t, 0, Vector(u(rng), u(rng), 0));
      doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEED);
    });
    trks.push_back(t);
  }
  PerspectMode& m = ModeNamed("Lasso Trackers");
  const std::vector<Point> star = Star(400, 300, 260, 120, 7);
  ASSERT_EQ(m.ButtonDown(*view, nullptr, 400, 300, 0, 0), 1);
  for (const Point& p : star) m.Drag(*view, int32_t(p.x), int32_t(p.y), 0, 0);
  std::vector<cv::Point2d> plane;
  for (const Point& p : star) {
    const Point q = view->PixelRay(int32_t(p.x), int32_t(p.y));
    plane.emplace_back(q.x, q.y);
  }
  int in = 0, compared = 0;
  for (const int32_t t : trks) {
    Vector p;
    if (!scene.axs().GetTrkSolvedWorld(t, 0, p)) scene.axs().GetTrkSeedWorld(t, 0, p);
    const Vector c = Cam(p);
    const int want = c.z < 0 ? CvInside(plane, c.x / -c.z, c.y / -c.z, 1e-5) : -1;
    if (want == 0) continue;
    ++compared;
    in += want > 0;
    EXPECT_EQ(scene.axs().IsTrkSelected(t), want > 0) << "tracker " << t;
  }
  EXPECT_GT(in, 40);
  EXPECT_GT(compared - in, 40);
  EXPECT_EQ(m.ButtonUp(*view, 400, 300, 0, 0), 1);
  EXPECT_EQ(UndoName(), "Lasso Selection");
  EXPECT_TRUE(view->lassoPoints.empty());
  // A lasso of two points selects nothing: "Clear Selection".
  m.ButtonDown(*view, nullptr, 400, 300, 0, 0);
  m.Drag(*view, 410, 300, 0, 0);
  m.Drag(*view, 420, 310, 0, 0);
  EXPECT_EQ(scene.axs().NSelected(), 0);
  m.ButtonUp(*view, 420, 310, 0, 0);
  EXPECT_EQ(UndoName(), "Clear Selection");
}

TEST_F(PerModes, MeshLassoTakesBoxCentres) {
  std::vector<int32_t> meshes;
  std::vector<Vector> centres = {Vector(0, 0, 0), Vector(15, 5, 2), Vector(-20, 10, 0), Vector(30, 40, 0),
                                 Vector(0, -60, 0)};  // the last is behind the camera
  for (const Vector& c : centres)
    meshes.push_back(Mesh({c + Vector(-1, -1, -1), c + Vector(1, 1, 1)}, {}));
  PerspectMode& m = ModeNamed("Lasso Meshes");
  const std::vector<Point> star = Star(400, 300, 300, 200, 5);
  m.ButtonDown(*view, nullptr, 400, 300, 0, 0);
  for (const Point& p : star) m.Drag(*view, int32_t(p.x), int32_t(p.y), 0, 0);
  std::vector<cv::Point2d> plane;
  for (const Point& p : star) {
    const Point q = view->PixelRay(int32_t(p.x), int32_t(p.y));
    plane.emplace_back(q.x, q.y);
  }
  for (size_t i = 0; i < centres.size(); ++i) {
    const Vector c = Cam(centres[i]);
    const bool want = c.z < 0 && CvInside(plane, c.x / -c.z, c.y / -c.z, 0) > 0;
    EXPECT_EQ(zv::IsMeshSelected(doc, meshes[i]), want) << i;
  }
  m.ButtonUp(*view, 400, 300, 0, 0);
  EXPECT_EQ(UndoName(), "Lasso Selection");
}

TEST_F(PerModes, VertexLassoSelectsVisibleVerticesInsideForAnyWorkerCount) {
  // A 317 x 317 grid of vertices on the floor (about 10^5), two triangles a
  // cell, one-sided and facing up to the camera; a card hovers over part of it.
  const int N = 317;
  std::vector<Vector> pts;
  std::vector<MeshFace> faces;
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) pts.emplace_back(-20 + 40.0 * i / (N - 1) + 0.013, -20 + 40.0 * j / (N - 1) + 0.007, 0);
  for (int j = 0; j + 1 < N; ++j)
    for (int i = 0; i + 1 < N; ++i) {
      const int a = j * N + i;
      faces.push_back(MeshFace{7, {a, a + 1, a + N + 1}});
      faces.push_back(MeshFace{7, {a, a + N + 1, a + N}});
    }
  const int32_t grid = Mesh(pts, faces, "Grid");
  // Looking straight down: a vertex is never hidden by its own faces' depth.
  Transform cam;
  cam.SetRow(3, Vector(0.3, 0.2, 33));
  view->viewXform = cam;
  const Vector c0(-6, -4, 3), c1(4, 4, 3);
  const int32_t card = Mesh({c0, Vector(c1.x, c0.y, 3), c1, Vector(c0.x, c1.y, 3)},
                            {MeshFace{7, {0, 1, 2}}, MeshFace{7, {0, 2, 3}}}, "Card");
  scene.Fill([&] {
    doc.SetInt(2, A_MESH, card, MESH_TYPENO);
    doc.SetInt(1, A_MESH, card, MESH_BACKF);
    doc.SetInt(0, A_MESH, grid, MESH_BACKF);
  });
  SetEdit(grid);
  auto* lasso = dynamic_cast<LassoMshPMode*>(&ModeNamed("Lasso Vertices"));
  ASSERT_TRUE(lasso);
  const std::vector<Point> star = Star(400, 330, 250, 110, 6);
  ParallelTaskPool pool4(4), pool16(16);
  std::vector<std::vector<int32_t>> runs;
  for (ParallelTaskPool* pool : {static_cast<ParallelTaskPool*>(nullptr), &pool4, &pool16}) {
    lasso->pool = pool;
    ASSERT_EQ(lasso->ButtonDown(*view, nullptr, 400, 330, 0, 0), 1);
    for (const Point& p : star) lasso->Drag(*view, int32_t(p.x), int32_t(p.y), 0, 0);
    std::vector<int32_t> sel;
    for (int32_t i = 0, n = zv::NMeshSelectedVtx(doc, grid); i < n; ++i) sel.push_back(zv::NthSelectedVtx(doc, grid, i));
    runs.push_back(sel);
    lasso->ButtonUp(*view, 400, 330, 0, 0);
    EXPECT_EQ(UndoName().rfind("Lasso Mesh Selection", 0), 0u);
    doc.UndoStep();
  }
  lasso->pool = nullptr;
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0], runs[2]);
  // Expected: inside the pixel lasso and not under the card, away from both outlines.
  std::vector<cv::Point2d> poly;
  for (const Point& p : star) poly.emplace_back(int32_t(p.x), int32_t(p.y));
  const Vector cc[4] = {c0, Vector(c1.x, c0.y, 3), c1, Vector(c0.x, c1.y, 3)};
  std::vector<cv::Point2d> cardPoly;
  for (const Vector& q : cc) {
    const Point px = PixelOfWorld(q);
    cardPoly.emplace_back(px.x, px.y);
  }
  std::vector<uint8_t> got(pts.size(), 0);
  for (const int32_t i : runs[0]) got[static_cast<size_t>(i)] = 1;
  int compared = 0, inside = 0, hidden = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const Point px = PixelOfWorld(pts[i]);
    const int inLasso = CvInside(poly, px.x, px.y, 1.0);
    const int underCard = CvInside(cardPoly, px.x, px.y, 1.5);
    if (inLasso == 0 || underCard == 0) continue;
    ++compared;
    const bool want = inLasso > 0 && underCard < 0;
    inside += want;
    hidden += inLasso > 0 && underCard > 0;
    ASSERT_EQ(got[i] != 0, want) << "vertex " << i << " at " << px.x << "," << px.y;
  }
  EXPECT_GT(inside, 3000);
  EXPECT_GT(hidden, 500);
  EXPECT_GT(compared, 90000);
}
#endif

TEST_F(PerModes, VertexLassoSkipsBackFacesKeepsCoincidentAndLoneVertices) {
  // Vertices 0-2 a face towards the camera, 3-5 one turned away (3 at the
  // place of 0), 6 on no face; faces naming vertices past the list are skipped.
  const Vector A(-3, -2, 0), B(3, -2, 0), C(0, 3, 0);
  const int32_t m = Mesh({A, B, C, A, Vector(-2, 0, 0), Vector(2, 0, 0.01), Vector(0, 1, 0)},
                         {MeshFace{7, {0, 1, 2}}, MeshFace{7, {3, 4, 5}}, MeshFace{7, {1, 2, 40}}});
  scene.Fill([&] { doc.SetInt(0, A_MESH, m, MESH_BACKF); });
  SetEdit(m);
  // Look straight down from above.
  Transform cam;
  cam.SetRow(3, Vector(0, 0, 30));
  view->viewXform = cam;
  PerspectMode& lasso = ModeNamed("Lasso Vertices");
  ASSERT_EQ(lasso.ButtonDown(*view, nullptr, 100, 100, 0, 0), 1);
  for (const Point& p : {Point(100, 100), Point(700, 100), Point(700, 500), Point(100, 500)})
    lasso.Drag(*view, int32_t(p.x), int32_t(p.y), 0, 0);
  std::vector<int32_t> sel;
  for (int32_t i = 0, n = zv::NMeshSelectedVtx(doc, m); i < n; ++i) sel.push_back(zv::NthSelectedVtx(doc, m, i));
  EXPECT_EQ(sel, (std::vector<int32_t>{0, 1, 2, 3, 6}));
  EXPECT_TRUE(zv::IsMeshFaceSelected(doc, m, 0));
  EXPECT_FALSE(zv::IsMeshFaceSelected(doc, m, 1));
  lasso.ButtonUp(*view, 100, 500, 0, 0);
  // A click on a vertex selects it alone.
  const Point p1 = PixelOfWorld(B);
  lasso.ButtonDown(*view, nullptr, int32_t(std::lround(p1.x)), int32_t(std::lround(p1.y)), PMK_SHIFT, 0);
  EXPECT_EQ(lasso.ButtonUp(*view, int32_t(std::lround(p1.x)), int32_t(std::lround(p1.y)), 0, 0), 1);
  EXPECT_EQ(UndoName(), "Mesh vertex select");
  EXPECT_EQ(zv::NMeshSelectedVtx(doc, m), 1);
  EXPECT_TRUE(zv::IsMeshVtxSelected(doc, m, 1));
  // Without an edit mesh the press is not taken.
  scene.Fill([&] { doc.SetInt(-1, A_SCENE, SCENE_MEDIT); });
  EXPECT_EQ(lasso.ButtonDown(*view, nullptr, 100, 100, 0, 0), 0);
}

TEST(PerPlace, NormalTurnsZ) {
  struct Case {
    Vector n, X, Y, Z;
  };
  const Case cases[] = {
      {Vector(0, 0, 1), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)},
      {Vector(0.0001, 0.0002, -1), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)},
      {Vector(1, 0, 0), Vector(0, -1, 0), Vector(0, 0, -1), Vector(1, 0, 0)},
      {Vector(0, 2, 0), Vector(1, 0, 0), Vector(0, 0, -1), Vector(0, 1, 0)},
  };
  for (const Case& c : cases) {
    const Transform t = PerspPlaceOnNormal(Vector(4, 5, 6), c.n);
    EXPECT_NEAR((t.Row(0) - c.X).Length(), 0, 1e-12);
    EXPECT_NEAR((t.Row(1) - c.Y).Length(), 0, 1e-12);
    EXPECT_NEAR((t.Row(2) - c.Z).Length(), 0, 1e-12);
    EXPECT_EQ(t.Origin().x, 4);
  }
}

TEST_F(PerModes, PlaceTurnsAMeshToTheFaceAndSeedsATracker) {
  // A sloping plane of two faces, normal n, seen from the camera.
  const Vector n = Vector(0.3, -0.4, 1) * (1 / Vector(0.3, -0.4, 1).Length());
  auto onPlane = [&](double x, double y) { return Vector(x, y, (-0.3 * x + 0.4 * y) / 1.0); };
  const int32_t target = Mesh({onPlane(-20, -20), onPlane(20, -20), onPlane(20, 20), onPlane(-20, 20)},
                              {MeshFace{7, {0, 1, 2}}, MeshFace{7, {0, 2, 3}}}, "Slope");
  const int32_t item = Mesh({Vector(-1, -1, 0), Vector(1, -1, 0), Vector(0, 1, 0)}, {MeshFace{7, {0, 1, 2}}}, "Item");
  scene.Fill([&] {
    MeshThing t(doc, item);
    SetCurrentThing(doc, &t);
  });
  (void)target;
  const std::string before = scene.Bytes();
  PerspectMode& m = ModeNamed("Place on mesh");
  const int32_t x = 420, y = 380;
  ASSERT_EQ(m.ButtonDown(*view, nullptr, x, y, 0, 0), 1);
  EXPECT_EQ(m.Drag(*view, x, y, 0, 0), 2);
  EXPECT_EQ(view->placeValid, 1);
  // The ray through the pixel met with the plane n . p = 0.
  const Point c = view->PixelRay(x, y);
  const Transform& X = view->viewXform;
  const Vector d = X.Row(0) * c.x + X.Row(1) * c.y - X.Row(2), O = X.Origin();
  const Vector P = O + d * (-Dot(O, n) / Dot(d, n));
  const Transform w = zv::GetMeshWTrans(doc, item, view->ViewFrame());
  EXPECT_NEAR((w.Origin() - P).Length(), 0, 1e-9);
  EXPECT_NEAR((w.Row(2) - n).Length(), 0, 1e-9);
  EXPECT_TRUE(zv::IsMeshShown(doc, item));
  EXPECT_EQ(m.ButtonUp(*view, x, y, 0, 0), 1);
  EXPECT_EQ(UndoName(), "Place on mesh");
  EXPECT_EQ(view->placeValid, 0);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);

  // A tracker placed becomes a seed with all three axes locked.
  const int32_t t = Tracker(scene.camera, Vector(), false);
  scene.Fill([&] {
    TrackerThing th(doc, t);
    SetCurrentThing(doc, &th);
  });
  const std::string before2 = scene.Bytes();
  m.ButtonDown(*view, nullptr, x, y, 0, 0);
  m.ButtonUp(*view, x, y, 0, 0);
  Vector seed;
  scene.axs().GetTrkSeedWorld(t, view->ViewFrame(), seed);
  EXPECT_NEAR((seed - P).Length(), 0, 1e-9);
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_ISSEED), 1);
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_AXLOCK) & 7, 7);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before2);
  // Shift only selects the clicked item.
  MeshThing picked(doc, target);
  EXPECT_EQ(m.ButtonDown(*view, &picked, x, y, PMK_SHIFT, 0), 0);
  EXPECT_EQ(UndoName(), "Select some thing");
}

TEST_F(PerModes, ExtraPointMadeOnTheGridThenPlacedOnATracker) {
  // Made by a click on the floor at the pixel's ray-plane point.
  PerspectMode& create = ModeNamed("Create mesh object");
  UiState(doc).create_type = CREATE_EXTRA;
  ASSERT_EQ(create.ButtonDown(*view, nullptr, 350, 450, 0, 0), 1);
  create.Drag(*view, 350, 450, 0, 0);
  ASSERT_EQ(create.ButtonUp(*view, 350, 450, 0, 0), 1);
  const int32_t e = doc.GetCount(A_EXTRA) - 1;
  Vector at;
  doc.GetValue(DT_VEC, &at, sizeof at, A_EXTRA, e, EXTRA_POS);
  EXPECT_NEAR((at - Floor(350, 450)).Length(), 0, 1e-9);
  // Placed onto a solved tracker: the tracker's position.
  const Vector tp(4, 3, 2);
  Tracker(scene.camera, tp);
  UiState(doc).SetViewFlag(PERSP_VIEW_POINTS, true);
  scene.Fill([&] {
    ExtraThing th(doc, e);
    SetCurrentThing(doc, &th);
  });
  const std::string before = scene.Bytes();
  PerspectMode& place = ModeNamed("Place on mesh");
  // Clicked inside the tracker's mark (a triangle with a corner at the tracker).
  view->markVerts.clear(), view->markItems.clear();
  view->BuildTrackerMarks(0);
  ASSERT_EQ(view->markVerts.size(), 9u);
  Vector centroid;
  for (int k = 0; k < 3; ++k) centroid += Vector(view->markVerts[3 * k], view->markVerts[3 * k + 1], view->markVerts[3 * k + 2]);
  const Point px = PixelOfWorld(centroid * (1.0 / 3));
  const int32_t x = int32_t(std::lround(px.x)), y = int32_t(std::lround(px.y));
  ASSERT_EQ(place.ButtonDown(*view, nullptr, x, y, 0, 0), 1);
  place.ButtonUp(*view, x, y, 0, 0);
  doc.GetValue(DT_VEC, &at, sizeof at, A_EXTRA, e, EXTRA_POS);
  EXPECT_NEAR((at - tp).Length(), 0, 1e-12);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
  // A locked extra point stays and complains.
  scene.Fill([&] { doc.SetInt(1, A_EXTRA, e, EXTRA_LOCK); });
  const int32_t complaints = scene.hooks.complaints;
  place.ButtonDown(*view, nullptr, x, y, 0, 0);
  place.ButtonUp(*view, x, y, 0, 0);
  EXPECT_GT(scene.hooks.complaints, complaints);
  doc.GetValue(DT_VEC, &at, sizeof at, A_EXTRA, e, EXTRA_POS);
  EXPECT_NEAR((at - Floor(350, 450)).Length(), 0, 1e-9);
}

TEST_F(PerModes, FlexCreationCancelledKeepsTwoOrMorePoints) {
  PerspectMode& create = ModeNamed("Create mesh object");
  UiState(doc).create_type = CREATE_FLEX;
  const int32_t flexes = doc.GetSafeCount(A_FLEX);
  // Three clicks, then a cancel while the fourth point follows the cursor.
  ASSERT_EQ(create.ButtonDown(*view, nullptr, 300, 450, 0, 0), 1);
  const int32_t clicks[3][2] = {{300, 450}, {380, 470}, {460, 440}};
  for (const auto& c : clicks) {
    create.Drag(*view, c[0], c[1], 0, 0);
    EXPECT_EQ(create.ButtonUp(*view, c[0], c[1], 0, 0), -1);
  }
  create.Drag(*view, 500, 420, 0, 0);
  create.Cancel(*view);
  ASSERT_EQ(doc.GetSafeCount(A_FLEX), flexes + 1);
  EXPECT_GE(doc.GetCount(A_FLEX, flexes, FLEX_SEED), 2);
  EXPECT_EQ(UndoName(), "Created new flex");
  Vector p0;
  doc.GetValue(DT_VEC, &p0, sizeof p0, A_FLEX, flexes, FLEX_SEED, 0);
  EXPECT_NEAR((p0 - Floor(300, 450)).Length(), 0, 1e-9);
}

TEST_F(PerModes, MoveVerticesByTheDragFactors) {
  const int32_t m = Mesh({Vector(0, 0, 0), Vector(5, 0, 0), Vector(0, 5, 0)}, {MeshFace{7, {0, 1, 2}}});
  SetEdit(m);
  scene.Fill([&] {
    zv::SelectMeshVtx(doc, m, 0, true);
    zv::SelectMeshVtx(doc, m, 2, true);
  });
  const std::string before = scene.Bytes();
  PerspectMode& mode = ModeNamed("Move Vertices");
  struct Case {
    int32_t keys, dx, dy;
    Vector move;
  };
  const double s = 0.0005 * 100;  // per pixel of worldSize 100
  const Case cases[] = {{0, 10, -20, Vector(10 * 0.4 * s, 20 * 0.4 * s, 0)},
                        {PMK_CONTROL, 10, -20, Vector(10 * 0.04 * s, 20 * 0.04 * s, 0)},
                        {PMK_SHIFT, 10, -20, Vector(0, 0, 20 * 0.4 * s)}};
  for (const Case& c : cases) {
    // A press on empty sky keeps the selection.
    ASSERT_EQ(mode.ButtonDown(*view, nullptr, 5, 5, c.keys, 0), 1);
    mode.Drag(*view, 5 + 3, 5 + 3, c.keys, 0);
    EXPECT_EQ(mode.Drag(*view, 5 + c.dx, 5 + c.dy, c.keys, 0), 2);
    EXPECT_NEAR((zv::GetMeshVtx(doc, m, 0) - c.move).Length(), 0, 1e-12) << c.keys;
    EXPECT_NEAR((zv::GetMeshVtx(doc, m, 2) - (Vector(0, 5, 0) + c.move)).Length(), 0, 1e-12);
    EXPECT_EQ(zv::GetMeshVtx(doc, m, 1).x, 5);
    EXPECT_EQ(mode.ButtonUp(*view, 5 + c.dx, 5 + c.dy, c.keys, 0), 1);
    EXPECT_EQ(UndoName(), "Move/Select Vertex");
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before);
  }
  mode.ButtonDown(*view, nullptr, 5, 5, 0, 0);
  mode.Drag(*view, 50, 50, 0, 0);
  mode.Cancel(*view);
  EXPECT_TRUE(scene.Bytes() == before);
}

TEST_F(PerModes, AddVerticesOnTheGridAndCtrlTrianglesFaceTheCamera) {
  const int32_t m = Mesh({}, {});
  SetEdit(m);
  PerspectMode& mode = ModeNamed("Add vertices");
  const int32_t px[3][2] = {{300, 400}, {500, 420}, {410, 300}};
  for (int k = 0; k < 3; ++k) {
    const std::string before = scene.Bytes();
    const int32_t keys = k == 2 ? PMK_CONTROL : 0;
    ASSERT_EQ(mode.ButtonDown(*view, nullptr, px[k][0], px[k][1], keys, 0), 1);
    EXPECT_EQ(mode.ButtonUp(*view, px[k][0], px[k][1], keys, 0), 1);
    EXPECT_EQ(UndoName(), "Add Mesh Vertices");
    ASSERT_EQ(zv::NMeshVtx(doc, m), k + 1);
    EXPECT_NEAR((zv::GetMeshVtx(doc, m, k) - Floor(px[k][0], px[k][1])).Length(), 0, 1e-9);
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before);
    doc.RedoStep();
  }
  ASSERT_EQ(zv::NMeshFace(doc, m), 1);
  const MeshFace f = zv::GetMeshFace(doc, m, 0);
  const Vector a = zv::GetMeshVtx(doc, m, f.v[0]), b = zv::GetMeshVtx(doc, m, f.v[1]), c = zv::GetMeshVtx(doc, m, f.v[2]);
  EXPECT_GE(Dot(view->viewXform.Origin() - a, Cross(b - a, c - a)), 0);
  EXPECT_EQ(f.flg, 7);
  // Shift lifts the vertex along the grid normal by the pixels' world size.
  mode.ButtonDown(*view, nullptr, 400, 400, 0, 0);
  mode.Drag(*view, 400, 380, PMK_SHIFT, 0);
  const double ppu = CreaCreator(*view).ScaleAt(400, 380);
  const Vector lifted = zv::GetMeshVtx(doc, m, 3);
  EXPECT_NEAR((lifted - (Floor(400, 400) + Vector(0, 0, 20 / ppu))).Length(), 0, 1e-9);
  mode.Cancel(*view);
  EXPECT_EQ(zv::NMeshVtx(doc, m), 3);
  // A ray along the grid plane gives no vertex.
  view->viewXform = DefaultPerspectCamera();
  view->viewXform.SetRow(3, Vector(0, -100, 0));
  mode.ButtonDown(*view, nullptr, 400, 299, 0, 0);
  EXPECT_EQ(zv::NMeshVtx(doc, m), 3);
  mode.ButtonUp(*view, 400, 299, 0, 0);
}

TEST(PerAssemble, WidestAngleEdgeRule) {
  struct Case {
    Point abc[3], P;
    int32_t drop;
  };
  // Edges (a b | c), (b c | a), (c a | b): an edge counts when P is not
  // strictly on its opposite vertex's side; the smallest cosine wins.
  const Case cases[] = {
      {{Point(0, 0), Point(1, 0), Point(0, 1)}, Point(0.5, -1), 2},   // beyond a-b
      {{Point(0, 0), Point(1, 0), Point(0, 1)}, Point(2, -2), 2},     // beyond b, only a-b counts
      {{Point(0, 0), Point(1, 0), Point(0, 1)}, Point(1, 1), 0},      // beyond b-c
      {{Point(0, 0), Point(1, 0), Point(0, 1)}, Point(-1, 0.5), 1},   // beyond c-a
      {{Point(0, 0), Point(1, 0), Point(0, 1)}, Point(0.2, 0.2), -1}, // inside: no edge counts
      {{Point(0, 0), Point(4, 0), Point(2, 1)}, Point(2, -0.1), 2},   // under a wide triangle
      {{Point(0, 0), Point(1, 0), Point(0, 1)}, Point(1.5, -0.2), 0}, // beyond b: a-b and b-c count, b-c is wider
  };
  for (const Case& c : cases) EXPECT_EQ(AssembleDropIndex(c.abc, c.P), c.drop) << c.P.x << "," << c.P.y;
}

TEST_F(PerModes, AssembleBuildsATrackerMeshClickByClick) {
  const Vector ps[4] = {Vector(-5, 0, 0), Vector(5, 0, 0), Vector(0, 6, 0), Vector(0, -6, 0)};
  int32_t t[4];
  for (int i = 0; i < 4; ++i) t[i] = Tracker(scene.camera, ps[i]);
  PerspectMode& mode = ModeNamed("Assemble mesh");
  auto click = [&](int32_t tr) {
    TrackerThing th(doc, tr);
    const Point p = PixelOfWorld(ps[tr - t[0]]);
    return mode.ButtonDown(*view, &th, int32_t(std::lround(p.x)) + 40, int32_t(std::lround(p.y)) + 40, 0, 0);
  };
  const std::string empty = scene.Bytes();
  EXPECT_EQ(click(t[0]), 0);
  ASSERT_EQ(Edit(), 0);
  EXPECT_EQ(MeshName(Edit()), "TrkMesh01");
  EXPECT_EQ(UndoName(), "Assemble mesh");
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == empty);
  doc.RedoStep();
  click(t[1]);
  const std::string two = scene.Bytes();
  click(t[2]);
  const int32_t m = Edit();
  ASSERT_EQ(zv::NMeshFace(doc, m), 1);
  EXPECT_EQ(zv::NMeshVtx(doc, m), 3);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == two);
  doc.RedoStep();
  // The fourth vertex, below a-b, attaches to that edge: c is dropped.
  click(t[3]);
  ASSERT_EQ(zv::NMeshFace(doc, m), 2);
  const MeshFace f = zv::GetMeshFace(doc, m, 1);
  std::vector<int32_t> corners(f.v, f.v + 3);
  std::sort(corners.begin(), corners.end());
  EXPECT_EQ(corners, (std::vector<int32_t>{0, 1, 3}));
  const Vector a = zv::GetMeshVtx(doc, m, f.v[0]), b = zv::GetMeshVtx(doc, m, f.v[1]), c = zv::GetMeshVtx(doc, m, f.v[2]);
  EXPECT_GE(Dot(view->viewXform.Origin() - a, Cross(b - a, c - a)), 0);
  EXPECT_FALSE(zv::IsMeshVtxSelected(doc, m, 2));
  // Clicking the same tracker again deselects its vertex.
  click(t[3]);
  EXPECT_EQ(UndoName(), "Deselect vertex");
  EXPECT_EQ(zv::NMeshVtx(doc, m), 4);
  EXPECT_FALSE(zv::IsMeshVtxSelected(doc, m, 3));
  // Neither a vertex nor a tracker: nothing.
  const int32_t units = Units();
  EXPECT_EQ(mode.ButtonDown(*view, nullptr, 5, 5, 0, 0), 0);
  EXPECT_EQ(Units(), units);
}

}  // namespace

namespace {

// A matched stereo pair: the scene's camera is the left eye, a second camera
// on a copy of its shot the right.
class AddPairTest : public persmesh::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    scene.Fill([&] {
      doc.CopyNodesFrom(1, doc, A_SHOT, 1, -1, A_SHOT, scene.shot, -1);
      doc.SetLongId(NewRuid(), A_SHOT, 1, SHOT_RUID);
      right = NewCamera(doc);
      doc.SetInt(1, A_OBJECT, right, OBJ_SHOT);
      doc.SetInt(1, A_SHOT, scene.shot, SHOT_STEREO);
      doc.SetInt(2, A_SHOT, 1, SHOT_STEREO);
      doc.SetDouble(1.5, A_SHOT, 1, SHOT_ASPECT);
    });
    ASSERT_EQ(StereoPartnerObject(doc, scene.camera), right);
    left = scene.AddTracker(scene.camera);
    other = scene.AddTracker(scene.camera);
    Select(left);
    view->width = 800, view->height = 600;
    view->lockObj = right;
    view->lockFrame = 12;
  }
  Point KeyOf(int32_t t) { return scene.axs().GetTrkKeyPos(t, scene.axs().FindTrkKey(t, 12), false); }
  int32_t right = -1, left = -1, other = -1;
  NavRec nav;
};

TEST_F(AddPairTest, PressMakesAKeyedLinkedPartnerAtThePixel) {
  PerspectMode& m = *PerspectModeAt(21);
  EXPECT_STREQ(m.Name(), "Add Stereo 2nd");
  const std::string before = scene.Bytes();
  const int32_t n0 = scene.axs().TNTracker();
  ASSERT_EQ(m.ButtonDown(*view, nullptr, 300, 200, 0, 0), 2);
  const int32_t n = n0;  // the copy is appended
  ASSERT_EQ(scene.axs().TNTracker(), n0 + 1);
  EXPECT_EQ(scene.axs().GetTrkObj(n), right);
  EXPECT_EQ(doc.GetInt(A_TRACKER, n, TRACKER_ISSEL), 0);
  EXPECT_EQ(scene.axs().GetTrkOpposite(left), n);
  ASSERT_GE(scene.axs().FindTrkKey(n, 12), 0);
  // u = 2(x + 0.5)/W - 1, v = A/(W/H) (2(y + 0.5)/H - 1) at zoom 1 (keys
  // are kept in single precision).
  const Point want(2 * 300.5 / 800 - 1, 1.5 / (800.0 / 600) * (2 * 200.5 / 600 - 1));
  EXPECT_NEAR(KeyOf(n).x, want.x, 1e-7);
  EXPECT_NEAR(KeyOf(n).y, want.y, 1e-7);
  // Drags: 0.25 of the pixel scale, Shift 2, Ctrl 0.02; a change of keys re-bases without a jump.
  m.Drag(*view, 340, 200, 0, 0);
  const double px = 2.0 / 800;  // one pixel in u at zoom 1
  EXPECT_NEAR(KeyOf(n).x, want.x + 40 * px * 0.25, 1e-7);
  const Point atSwitch = KeyOf(n);
  m.Drag(*view, 340, 200, PMK_SHIFT, 0);  // the keys change where the cursor is: no jump
  EXPECT_NEAR(KeyOf(n).x, atSwitch.x, 1e-7);
  m.Drag(*view, 350, 200, PMK_SHIFT, 0);
  EXPECT_NEAR(KeyOf(n).x, atSwitch.x + 10 * px * 2.0, 1e-7);
  const Point atCtrl = KeyOf(n);
  m.Drag(*view, 350, 200, PMK_CONTROL | PMK_SHIFT, 0);
  m.Drag(*view, 350, 300, PMK_CONTROL | PMK_SHIFT, 0);
  EXPECT_NEAR(KeyOf(n).x, atCtrl.x, 1e-7);
  EXPECT_NEAR(KeyOf(n).y, atCtrl.y + 100 * 1.5 * px * double(0.02f), 1e-7);
  EXPECT_EQ(m.ButtonUp(*view, 350, 300, 0, 0), 1);
  EXPECT_EQ(UndoName(), "Add Stereo 2nd");
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
  // A right press (cancel) removes it with no undo entry.
  const int32_t units = static_cast<int32_t>(doc.undolist.Count());
  ASSERT_EQ(m.ButtonDown(*view, nullptr, 300, 200, 0, 0), 2);
  m.Drag(*view, 320, 210, 0, 0);
  m.Cancel(*view);
  EXPECT_EQ(static_cast<int32_t>(doc.undolist.Count()), units);
  EXPECT_TRUE(scene.Bytes() == before);
}

TEST_F(AddPairTest, RefusalsBeepAndChangeNothing) {
  PerspectMode& m = *PerspectModeAt(21);
  const int32_t onRight = scene.AddTracker(right);
  const std::string before = scene.Bytes();
  struct Case {
    const char* what;
    std::function<void()> set, reset;
  };
  const Case cases[] = {
      {"locked to the active object itself", [&] { view->lockObj = scene.camera; }, [&] { view->lockObj = right; }},
      {"two trackers selected", [&] { Select(other); }, [&] { scene.Fill([&] { scene.axs().SetTrkSelected(other, false); }); }},
      {"no tracker selected", [&] { scene.Fill([&] { scene.axs().SetTrkSelected(left, false); }); }, [&] { Select(left); }},
      {"the tracker has a partner already",
       [&] {
         scene.Fill([&] {
           doc.SetInt(left, A_TRACKER, onRight, TRACKER_LINK);
           doc.SetInt(7, A_TRACKER, onRight, TRACKER_AXLOCK);
           scene.axs().RebuildObjTrkLists();
         });
         ASSERT_EQ(scene.axs().GetTrkOpposite(left), onRight);
       },
       [&] {
         scene.Fill([&] {
           doc.SetInt(-1, A_TRACKER, onRight, TRACKER_LINK);
           doc.SetInt(0, A_TRACKER, onRight, TRACKER_AXLOCK);
         });
       }},
  };
  for (const Case& c : cases) {
    c.set();
    const std::string bytes = scene.Bytes();
    const int32_t beeps = nav.beeps;
    EXPECT_EQ(m.ButtonDown(*view, nullptr, 300, 200, 0, 0), 0) << c.what;
    EXPECT_EQ(nav.beeps, beeps + 1) << c.what;
    EXPECT_TRUE(scene.Bytes() == bytes) << c.what;
    c.reset();
  }
  EXPECT_TRUE(scene.Bytes() == before);
}

}  // namespace

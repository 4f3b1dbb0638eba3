// The Flex panel's model and its two runs: the image homography for one to
// six pairs against known maps; the rough import of a curve from trackers
// moving by a known similarity (keyed frames, stops at the shot's ends, at
// keys and below the tracker minimum, backwards); curve tracking on a worker
// over generated frames with an edge moving 2 px a frame, cancelled halfway;
// and the panel's rows, spinner drags, truncation and picks.
#include "commands/menucmd.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/flexpanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "roto/curverows.h"
#include "roto/flexaxs.h"
#include "roto/testkit.h"
#include "scenedb/rowattr.h"
#include "scenedb/testkit.h"
#include "support/trkscene.h"
#include "tracking/trkrec.h"
#include "uitext/uitext.h"
#include "viewmodel/camera/flexovl.h"
#include "viewmodel/base/thing.h"

namespace {

// Maps p through a row-major 3x3 matrix and divides by the homogeneous w. An affine matrix ends in
// 0, 0, 1, so w is 1; for proj and the point (-0.5, -0.4) it is -0.04 + 0.024 + 1 = 0.984. A map
// passed here must keep w away from 0 over the points used.
Point Apply(const std::array<double, 9>& h, Point p) {
  const double w = h[6] * p.x + h[7] * p.y + h[8];
  return Point((h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w);
}

TEST(FitImageHomography, TakesThePairsOntoTheirImages) {
  const std::array<double, 9> proj = {1.1, 0.05, 0.02, -0.04, 0.95, -0.03, 0.08, -0.06, 1};
  const std::array<double, 9> affine = {0.9, -0.2, 0.1, 0.25, 1.05, -0.07, 0, 0, 1};
  // A case with n pairs takes the first n points. No three of the first four lie on one line,
  // which is what lets three pairs settle an affine map and four a projective one.
  const std::vector<Point> p = {{-0.5, -0.4}, {0.6, -0.3}, {0.4, 0.5}, {-0.3, 0.45}, {0.05, 0.1}, {-0.6, 0.2}};
  const struct {
    int32_t n;
    std::array<double, 9> map;
    bool exactH;  // the fit is the map itself
  } cases[] = {
      {1, {1, 0, 0.13, 0, 1, -0.08, 0, 0, 1}, true},  // a translation
      {2, affine, false},                            // some linear map through both
      {3, affine, true},
      {4, proj, true},
      {6, proj, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<Point> q;
    for (int32_t k = 0; k < c.n; ++k) q.push_back(Apply(c.map, p[size_t(k)]));
    const std::vector<Point> pk(p.begin(), p.begin() + c.n);
    const std::array<double, 9> h = FitImageHomography(pk, q, c.n);
    EXPECT_EQ(h[8], 1.0);
    for (int32_t k = 0; k < c.n; ++k) {
      EXPECT_NEAR(Apply(h, pk[size_t(k)]).x, q[size_t(k)].x, 1e-9);
      EXPECT_NEAR(Apply(h, pk[size_t(k)]).y, q[size_t(k)].y, 1e-9);
    }
    // One pair settles a translation, three an affine map, four a projective one, and six exact
    // pairs agree with that same map. Two pairs leave freedom, so that case is held to the images
    // and to the checks below.
    if (c.exactH)
      for (int32_t i = 0; i < 8; ++i) EXPECT_NEAR(h[size_t(i)], c.map[size_t(i)], 1e-9) << i;
    // For two pairs the shift column is the mean displacement and not the source map's own shift.
    // The x displacements are 0.23 and 0.10, so h[2] is 0.165 although affine has 0.1; the y ones
    // are -0.215 and 0.065, so h[5] is -0.075.
    if (c.n == 2) {
      double dx = 0, dy = 0;
      for (int32_t k = 0; k < 2; ++k) dx += q[k].x - p[k].x, dy += q[k].y - p[k].y;
      EXPECT_NEAR(h[2], dx / 2, 1e-12);
      EXPECT_NEAR(h[5], dy / 2, 1e-12);
      EXPECT_NEAR(h[6], 0.0, 1e-12);
    }
  }
  // Without pairs all nine numbers are 0, h[8] too, so a caller can tell a missing fit from a real
  // one, whose h[8] is 1.
  const std::array<double, 9> none = FitImageHomography({}, {}, 0);
  for (double x : none) EXPECT_EQ(x, 0.0);
}

// Trackers moving by a similarity S_f of the frame; a curve of three control
// points keyed at frame 10.
struct ImportScene {
  ImportScene() : scene(24) {
    scene.doc.activeObject = scene.camera;
    MenuStateOf(scene.doc).pbrate.store(1.0);
    TrkAxs& trk = Trk(scene.doc);
    const Point base[3] = {{-0.4, -0.3}, {0.5, -0.2}, {0.1, 0.45}};
    for (int32_t k = 0; k < 3; ++k) trackers.push_back(scene.AddTracker());
    scene.Fill([&] {
      trk.ClearTrkSelection();
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t t = trackers[size_t(k)];
        trk.SetTrkEnabled(t, 0, true);
        for (int32_t f = 0; f < 24; ++f) trk.SetTrkFrame(t, f, TRK_VALID | TRK_ENABLED, S(f, base[k]), 1.0, false);
        trk.SetTrkSelected(t, true);
      }
      FlexAxs fx(scene.doc);
      curve = fx.NewCurve(-1);
      scene.doc.SetInt(scene.camera, A_CURVE, curve, CURVE_CAMERA);
      for (int32_t j = 0; j < 3; ++j) {
        fx.AddCurveCP(curve, j);
        fx.KeyCurveCP(curve, j, 10, cps[j]);
        // Interpolation runs after the key is set and gives the control point a position away from
        // frame 10; the case that starts at frame 22 reads the curve there.
        fx.InterpolateCurveCP(curve, j);
      }
    });
  }
  // The known motion: turn by 0.02 f radians, scale by 1 + 0.01 f, then shift by (0.01 f, -0.006
  // f). Frame 0 is the identity; at frame 10 the angle is 0.2, the scale 1.1 and the shift (0.1,
  // -0.06).
  static Point S(int32_t f, Point p) {
    const double a = 0.02 * f, s = 1 + 0.01 * f, c = std::cos(a), n = std::sin(a);
    return Point(s * (c * p.x - n * p.y) + 0.01 * f, s * (n * p.x + c * p.y) - 0.006 * f);
  }
  // Undoes S in the reverse order: shift first, then scale, then the turn by the transposed
  // rotation. S(g, SInv(f, q)) therefore carries a point seen at frame f to frame g, which is the
  // answer expected of the import.
  static Point SInv(int32_t f, Point q) {
    const double a = 0.02 * f, s = 1 + 0.01 * f, c = std::cos(a), n = std::sin(a);
    const Point d((q.x - 0.01 * f) / s, (q.y + 0.006 * f) / s);
    return Point(c * d.x + n * d.y, -n * d.x + c * d.y);
  }
  TrkScene scene;
  std::vector<int32_t> trackers;
  int32_t curve = -1;
  const Point cps[3] = {{-0.3, 0.0}, {0.0, 0.1}, {0.3, 0.05}};
};

TEST(RoughCurveImport, FollowsTheTrackersFromTheStartFrame) {
  const struct {
    const char* name;
    int32_t from, step, minimum;
    int32_t keyAt;       // an existing key of control point 1, -1 none
    int32_t invalidAt;   // tracker 2 not valid there, -1 none
    int32_t selected;    // trackers selected
    // The frames the run should key, the start frame left out. A step past the shot is pulled back
    // to its last frame: from 10 by 5 come 15 and 20, then 25 becomes 23; by 4 come 14, 18 and 22,
    // then 26 becomes 23.
    std::vector<int32_t> keyed;
    // The frame the run ended on. At the shot's end it is the last frame keyed; otherwise it is
    // the frame that was refused. From 10 by 5 with a key at 17, frame 15 is keyed and 20 is
    // refused because the key lies between, so stop is 20. From 22 by -10, frame 12 is keyed and 2
    // lies beyond the scene's key at 10.
    int32_t stop;
  } cases[] = {
      {"forward by 5 to the end", 10, 5, 1, -1, -1, 3, {15, 20, 23}, 23},
      {"a key at 17 stops after 15", 10, 5, 1, 17, -1, 3, {15}, 20},
      {"below the minimum at 20", 10, 5, 3, -1, 20, 3, {15}, 20},
      {"backward by 10 to the start", 10, -10, 1, -1, -1, 3, {0}, 0},
      {"backward: the start frame's key stops it", 22, -10, 1, -1, -1, 3, {12}, 2},
      {"one tracker: its displacement", 10, 4, 1, -1, -1, 1, {14, 18, 22, 23}, 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImportScene is;
    SceneDoc& doc = is.scene.doc;
    FlexAxs fx(doc);
    TrkAxs& trk = Trk(doc);
    is.scene.Fill([&] {
      if (c.keyAt >= 0) fx.KeyCurveCP(is.curve, 1, c.keyAt, Point(0.7, 0.7));
      if (c.invalidAt >= 0) trk.SetTrkFrame(is.trackers[2], c.invalidAt, 0, Point(), 0, false);
      for (int32_t k = c.selected; k < 3; ++k) trk.SetTrkSelected(is.trackers[size_t(k)], false);
      for (int32_t j = 0; j < 3; ++j) fx.InterpolateCurveCP(is.curve, j);
    });
    std::vector<Point> at;
    for (int32_t j = 0; j < 3; ++j) at.push_back(fx.GetCurvePoint(is.curve, j, c.from));
    const std::string bytes = Dump(doc);
    RoughCurveImport imp;
    imp.Init(doc, is.curve);
    // Init picks a step of one frame and the whole 24-frame shot. The case's own step is set after
    // it, because Init has just chosen one.
    EXPECT_EQ(imp.step, 1);
    EXPECT_EQ(imp.start, 0);
    EXPECT_EQ(imp.end, 23);
    imp.step = c.step, imp.minTrackers = c.minimum;
    doc.BeginUndo();
    EXPECT_EQ(imp.Run(c.from), 1);
    doc.AcceptUndo("Import trackers to curve");
    EXPECT_EQ(imp.stop, c.stop);
    for (int32_t f = 0; f < 24; ++f) {
      const bool want = std::find(c.keyed.begin(), c.keyed.end(), f) != c.keyed.end();
      // Frame 10 holds the scene's key, keyAt the case's own, and the start frame is left open, so
      // none of them tells what the run keyed. A keyAt of -1 matches no frame.
      if (f == 10 || f == c.from || f == c.keyAt) continue;
      EXPECT_EQ(fx.IsCurveKey(is.curve, 0, f), want) << "frame " << f;
      if (!want) continue;
      for (int32_t j = 0; j < 3; ++j) {
        Point expect;
        // One tracker shows no turn or scale, so the curve moves by its plain displacement. Three
        // give the full similarity, and the point is taken back to frame 0 and out again to frame
        // f.
        if (c.selected == 1) {
          const Point d = ImportScene::S(f, Point(-0.4, -0.3)) - ImportScene::S(c.from, Point(-0.4, -0.3));
          expect = at[size_t(j)] + d;
        } else {
          expect = ImportScene::S(f, ImportScene::SInv(c.from, at[size_t(j)]));
        }
        const Point got = fx.GetCurvePoint(is.curve, j, f);
        EXPECT_NEAR(got.x, expect.x, 1e-6) << "frame " << f << " point " << j;
        EXPECT_NEAR(got.y, expect.y, 1e-6) << "frame " << f << " point " << j;
      }
    }
    doc.UndoStep();
    EXPECT_EQ(Dump(doc), bytes) << "one undo step";
  }
}

// The overlay's import click: without a selected tracker a warning and no change.
TEST(RoughCurveImport, TheOverlayClickWarnsWithoutTrackers) {
  ImportScene is;
  SceneDoc& doc = is.scene.doc;
  is.scene.Fill([&] { Trk(doc).ClearTrkSelection(); });
  // Stands in for the window: a pick finds the curve wherever the click falls, and a warning is
  // kept as text instead of shown.
  struct Host final : FlexOverlayHost {
    Thing* PickItem(SceneDoc& d, double, double) override { return CurveThing::Make(d, curve, -1); }
    void Warn(const std::string& t) override { warned = t; }
    int32_t curve = -1;
    std::string warned;
  } host;
  host.curve = is.curve;
  FlexOverlay ovl(doc, host);
  FlexView v;
  v.object = is.scene.camera;
  v.fr.imgW = 640, v.fr.imgH = 480;
  UiState(doc).CurveImportMode = true;
  doc.currentFrame = 10;
  const std::string bytes = Dump(doc);
  EXPECT_EQ(ovl.LeftDown(v, 100, 100, 0), 1);
  EXPECT_EQ(host.warned, "Pre-select trackers to import from");
  // The dump covers the document. Import mode is a UI flag and outlives the refused click, as the
  // second click below works without setting it again.
  EXPECT_EQ(Dump(doc), bytes);
  // With the trackers selected: keyed forward from frame 10, the curve current.
  is.scene.Fill([&] {
    for (int32_t t : is.trackers) Trk(doc).SetTrkSelected(t, true);
  });
  // A click that imports ends the mode, makes the curve current and moves the current frame to the
  // run's last one, here 23.
  EXPECT_EQ(ovl.LeftDown(v, 100, 100, 0), 1);
  Str s;
  doc.GetUndoText(s, 0);
  EXPECT_STREQ(s.Text(), "Import trackers to curve");
  EXPECT_EQ(doc.currentFrame, 23);
  EXPECT_FALSE(UiState(doc).CurveImportMode);
  int32_t curve = -1;
  CurrentFlex(doc, &curve);
  EXPECT_EQ(curve, is.curve);
  EXPECT_TRUE(FlexAxs(doc).IsCurveKey(is.curve, 2, 11));
}

// ---------------------------------------------------------------- curve tracking

constexpr int32_t TW = 320, TH = 240;

// An edge at x = 100.2 + 2 f pixels; a curve of six points keyed on it at
// frame 0, tracked over frames 0 .. 9 on the worker.
struct TrackScene {
  TrackScene()
      : frames(TW, TH, [](int32_t f) { return rototest::EdgeImage(TW, TH, rototest::HalfPlane(100.2 + 2 * f, 0, 1, 0)); }),
        use(&frames),
        s(10, TW, TH) {
    std::vector<Point> pts;
    for (int32_t k = 0; k < 6; ++k) pts.push_back(rototest::StoredOf(100.2, 40.0 + 30.0 * k, TW, TH));
    curve = s.AddCurve(pts, 10, {0});
    s.doc.activeObject = s.camera;
  }
  // Members are built in declaration order, and use takes the address of frames, so frames has to
  // stay above it; at the end use is destroyed before frames.
  rototest::GenFrames frames;
  rototest::ScopedSource use;
  rototest::CurveScene s;
  int32_t curve = 0;
};

TEST(CurveTrackRun, TheWorkerPutsTheCurveOnTheMovingEdge) {
  TrackScene ts;
  CurveTrackRun run;
  run.Reset(ts.curve);
  run.continuousUpdate = 1;
  std::atomic<int32_t> done{0};
  // The undo step is opened before the worker starts and closed after Wait, so no edit of the run
  // falls outside it.
  ts.s.doc.BeginUndo();
  ASSERT_TRUE(run.Start(ts.s.doc, [&] {
    EXPECT_EQ(run.running.load(), 0) << "cleared before the dialog hears";
    done.store(1);
  }));
  // The dialog's timer reads the progress while the worker runs.
  double last = 0;
  while (!done.load()) {
    const double p = run.Progress();
    EXPECT_GE(p, last);
    last = p;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // done is set from inside the callback, so the worker may still be finishing; Wait comes before
  // the step is closed and the curve is read.
  run.Wait();
  ts.s.doc.AcceptUndo("Curve tracking control");
  EXPECT_DOUBLE_EQ(run.Progress(), 100.0);
  // The largest horizontal distance over all points and frames. The edge stands at 100.2 px on
  // frame 0 and at 118.2 px on frame 9, so a curve left in place would miss by up to 18 px.
  double worst = 0;
  for (int32_t f = 0; f < 10; ++f)
    for (const Point& p : ts.s.Points(ts.curve, f))
      worst = std::max(worst, std::fabs(rototest::PixelOf(p, TW, TH).x - (100.2 + 2 * f)));
  std::printf("worst distance to the edge after the run: %.4f px\n", worst);
  EXPECT_LT(worst, 0.1);
}

TEST(CurveTrackRun, ACancelHalfwayKeepsTheEarlierFrames) {
  TrackScene ts;
  CurveTrackRun run;
  run.Reset(ts.curve);
  run.continuousUpdate = 0;
  // Cancelling from the frame source while frame 5 is fetched fixes the point of the cancel, which
  // would otherwise depend on thread timing.
  ts.frames.onFrame = [&](int32_t f) {
    if (f == 5) run.Cancel();
  };
  ts.s.doc.BeginUndo();
  ASSERT_TRUE(run.Start(ts.s.doc, nullptr));
  run.Wait();
  ts.s.doc.AcceptUndo("Curve tracking control");
  EXPECT_EQ(run.running.load(), 0);
  // Frame 5 is still finished after the cancel: frames 0 to 5 are six of ten, so 60 percent.
  EXPECT_NEAR(run.Progress(), 60.0, 1e-9) << "six frames of ten";
  // Frames up to the one being fetched are keyed; later ones are not.
  for (int32_t f = 0; f < 10; ++f) {
    RotoKey k;
    ASSERT_TRUE(GetCurveKey(ts.s.doc, ts.curve, 0, f, k));
    EXPECT_EQ(k.flag, f <= 5 ? 1 : 0) << f;
  }
}

// ---------------------------------------------------------------- the panel

class PanelHost final : public FlexPanelHost {
 public:
  bool CreationToolOn() override { return tool; }
  void SetCreationTool(bool on) override { tool = on; }
  void RedrawAll() override { ++redraws; }
  bool tool = false;
  int32_t redraws = 0;
};

struct PanelScene {
  PanelScene() : scene(30), panel(scene.doc, host) {
    scene.doc.activeObject = scene.camera;
    scene.Fill([&] {
      FlexAxs fx(scene.doc);
      flex = fx.NewFlex();
      fx.NewFlex();
      curve = fx.NewCurve(flex);
      loose = fx.NewCurve(-1);
      for (int32_t j = 0; j < 2; ++j) {
        fx.AddCurveCP(curve, j);
        // The curve's points are keyed at 0, 10 and 25, so a cut at 20 has a later key to remove.
        for (int32_t f : {0, 10, 25}) fx.KeyCurveCP(curve, j, f, Point(0.1 * j, 0.01 * f));
        fx.InterpolateCurveCP(curve, j);
      }
    });
  }
  std::string Newest() {
    Str s;
    scene.doc.GetUndoText(s, 0);
    return s.Text();
  }
  TrkScene scene;
  PanelHost host;
  FlexPanel panel;
  int32_t flex = -1, curve = -1, loose = -1;
};

TEST(FlexPanel, RowsFollowTheCurrentItem) {
  PanelScene p;
  FlexPanelView v = p.panel.Refresh();
  EXPECT_EQ(v.flexSel, -1);
  EXPECT_FALSE(v.flexControls);
  EXPECT_FALSE(v.curveControls);
  EXPECT_EQ(v.curveNames.size(), 2u) << "every curve without a flex";
  EXPECT_FALSE(v.truncateEnabled);
  // Selecting a curve of the list makes its flex current too.
  p.panel.Command(IDC_FLEX_CNAME, kFlexListSelect, 0);
  EXPECT_EQ(p.Newest(), "Select a flex");
  v = p.panel.Refresh();
  EXPECT_EQ(v.flexSel, p.flex);
  EXPECT_EQ(v.curveSel, 0);
  EXPECT_EQ(v.curveNames.size(), 1u) << "the flex's curves";
  EXPECT_EQ(v.error, "(not solved)");
  EXPECT_EQ(v.parents.front(), "(world)");
  // Two flexes give three rows: one row stands ahead of them, so a flex's row is its index plus
  // one.
  EXPECT_EQ(v.curveFlexes.size(), 3u);
  EXPECT_EQ(v.curveFlexSel, p.flex + 1);
  EXPECT_TRUE(v.truncateEnabled);
  EXPECT_FALSE(v.roughEnabled) << "no tracker selected";
  // A damaged count shows clamped.
  p.scene.Fill([&] { p.scene.doc.SetInt(99999, A_FLEX, p.flex, FLEX_COUNT); });
  EXPECT_EQ(p.panel.Refresh().count, 4096);
  // The curve deleted behind the panel's back (a script, an undo): no stale row.
  p.scene.Fill([&] {
    p.scene.doc.DeleteItems(2, A_CURVE, 0);
    p.scene.doc.DeleteItems(2, A_CURVEAUX, 0);
  });
  v = p.panel.Refresh();
  EXPECT_EQ(v.curveSel, -1);
  EXPECT_FALSE(v.curveControls);
  // With no curve left, the enable and truncate commands must change nothing instead of writing to
  // the old row.
  const std::string bytes = Dump(p.scene.doc);
  p.panel.Command(IDC_FLEX_CRVENA, 0);
  p.panel.Command(IDC_FLEX_TRUNC, 0);
  EXPECT_EQ(Dump(p.scene.doc), bytes);
}

TEST(FlexPanel, SpinnerDragsAreOneStep) {
  PanelScene p;
  p.panel.Command(IDC_FLEX_FNAME, kFlexListSelect, p.flex);
  const struct {
    int32_t id;
    int32_t attr;
    const char* name;
    // last is the value of the final move and stored what the document must hold: the count is
    // whole, so 23.6 becomes 24, while the others keep their fraction.
    double last, stored;
  } cases[] = {
      {IDC_FLEX_SPNCOUNT, FLEX_COUNT, "Flex point count", 23.6, 24},
      {IDC_FLEX_SPNSTIFF, FLEX_STIFF, "Flex stiffness", 3.25, 3.25},
      {IDC_FLEX_SPNSTRET, FLEX_STRETCH, "Flex stretchiness", 0.5, 0.5},
      {IDC_FLEX_SPNENDY, FLEX_ENDINESS, "Flex endishness", 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Str s;
    int32_t steps = 0;
    while (p.scene.doc.GetUndoText(s, steps)) ++steps;
    p.panel.Spinner(c.id, kFlexSpinBegin, 0);
    // While a drag is open dragState holds the spinner's id; 0 means there is no drag.
    EXPECT_EQ(p.panel.dragState, c.id);
    for (double x : {1.0, 2.0, c.last}) p.panel.Spinner(c.id, kFlexSpinValue, x);
    p.panel.Spinner(c.id, kFlexSpinEnd, c.last);
    EXPECT_EQ(p.panel.dragState, 0);
    EXPECT_EQ(p.Newest(), c.name);
    int32_t after = 0;
    while (p.scene.doc.GetUndoText(s, after)) ++after;
    EXPECT_EQ(after, steps + 1);
    const double got = c.attr == FLEX_COUNT ? p.scene.doc.GetInt(A_FLEX, p.flex, c.attr)
                                            : p.scene.doc.GetDouble(A_FLEX, p.flex, c.attr);
    EXPECT_EQ(got, c.stored);
    // A right click: back to the set-up value in one step; a cancel leaves nothing.
    p.panel.Spinner(c.id, kFlexSpinBegin | kFlexSpinValue | kFlexSpinEnd, c.attr == FLEX_COUNT ? 16 : 1);
    EXPECT_EQ(p.Newest(), c.name);
    const std::string bytes = Dump(p.scene.doc);
    p.panel.Spinner(c.id, kFlexSpinBegin, 0);
    p.panel.Spinner(c.id, kFlexSpinValue, 50);
    p.panel.Spinner(c.id, kFlexSpinCancel, 50);
    EXPECT_EQ(Dump(p.scene.doc), bytes);
  }
}

TEST(FlexPanel, TruncatePicksAndNewCurve) {
  const struct {
    int32_t frame;
    // What CurveTrackLength returns after the cut. A cut at 20 gives 20, but a cut at 0 gives 1
    // and not 0, so the track does not become empty.
    int32_t length;
  } cuts[] = {{0, 1}, {20, 20}};
  for (const auto& c : cuts) {
    PanelScene p;
    p.panel.Command(IDC_FLEX_CNAME, kFlexListSelect, 0);
    p.scene.doc.currentFrame = c.frame;
    p.panel.Command(IDC_FLEX_TRUNC, 0);
    EXPECT_EQ(p.Newest(), "Truncate curve keys");
    for (int32_t j = 0; j < 2; ++j) EXPECT_EQ(FlexAxs(p.scene.doc).CurveTrackLength(p.curve, j), c.length);
  }
  PanelScene p;
  p.panel.Command(IDC_FLEX_FNAME, kFlexListSelect, p.flex);
  // Start Pt twice: the pick on and off, the flex changed once.
  p.panel.Command(IDC_FLEX_STARTPT, 0);
  EXPECT_EQ(UiState(p.scene.doc).FlexEndPick, kFlexPickStart);
  EXPECT_EQ(p.Newest(), "Select flex start point");
  EXPECT_TRUE(p.panel.Refresh().startLit);
  const std::string bytes = Dump(p.scene.doc);
  p.panel.Command(IDC_FLEX_STARTPT, 0);
  EXPECT_EQ(UiState(p.scene.doc).FlexEndPick, 0);
  EXPECT_EQ(Dump(p.scene.doc), bytes);
  // New Curve without a flex: on the active object's camera.
  p.scene.Fill([&] { ClearCurrentThing(p.scene.doc); });
  p.panel.Command(IDC_FLEX_NEWC, 0);
  EXPECT_EQ(p.Newest(), "Add curve");
  int32_t c = -1;
  // CurrentFlex answers two questions: its result is the flex, -1 here, and the argument receives
  // the current curve.
  EXPECT_EQ(CurrentFlex(p.scene.doc, &c), -1);
  ASSERT_GE(c, 0);
  EXPECT_EQ(p.scene.doc.GetInt(A_CURVE, c, CURVE_CAMERA), p.scene.camera);
  // Closing ends the picks; key-all survives.
  UiState(p.scene.doc).CurveImportMode = true;
  p.panel.Command(IDC_FLEX_KEYALL, 0);
  p.panel.Closed();
  EXPECT_FALSE(UiState(p.scene.doc).CurveImportMode);
  EXPECT_TRUE(UiState(p.scene.doc).CurveKeyAll);
}

}  // namespace

// The Start Pt and End Pt hover texts: the registered help without a current
// flex (translated unless the original is asked), else the flex's point with
// its mode, or how its end follows the curve.
TEST(FlexPointTip, TextsFollowTheCurrentFlex) {
  PanelScene p;
  SceneDoc& doc = p.scene.doc;
  const std::string startHelp =
      "Click to set flex start point. Button is blue in simple place-on-tracker mode for setup. Right-click to "
      "remove the start point.";
  const std::string endHelp = "Click to set flex end point. Button is blue in simple place-on-tracker mode for setup.";
  EXPECT_EQ(FlexPointTip(doc, true), startHelp);
  EXPECT_EQ(FlexPointTip(doc, false), endHelp);
  // The text table is global. It is emptied, filled and sorted by key before the search by key,
  // sorted by owner before the tips are read again, and emptied once more afterwards so that the
  // replacement does not reach later texts.
  ClearUiTextTable();
  CollectUiTexts();
  SortUiTextByKey();
  const int32_t at = FindUiTextByKey(UiTextHash("flexpanel"), UiTextHash("flexstart_tip"));
  ASSERT_GE(at, 0);
  SetUiTextReplacement(at, "Startpunkt setzen.");
  SortUiTextByOwner();
  EXPECT_EQ(FlexPointTip(doc, true), "Startpunkt setzen.");
  EXPECT_EQ(FlexPointTip(doc, true, true), startHelp);
  EXPECT_EQ(FlexPointTip(doc, false), endHelp) << "no translation of the end text";
  ClearUiTextTable();
  p.panel.Command(IDC_FLEX_CNAME, kFlexListSelect, 0);
  ASSERT_EQ(CurrentFlex(doc), p.flex);
  const std::string tail = "Button is blue in simple place-on-tracker mode for setup.";
  const struct {
    const char* what;
    // -1 leaves the attribute as it is. Mode 0 reads as exact, modes 1 and 2 as perpendicular, and
    // so does the default. The cases share one flex, so the default row has to come first.
    int32_t has, mode;
    bool start;
    const char* head;
  } cases[] = {
      {"no start, the default mode", -1, -1, true, "Start will be perpendicular to the first control point. "},
      {"no start, exact", 0, 0, true, "Start will be same as the first control point. "},
      {"a start point, perpendicular", 1, 1, true, "Start point: 0.25, -1.5, 3e-07 (perpendicular). "},
      {"a start point, exact", 1, 0, true, "Start point: 0.25, -1.5, 3e-07 (exact). "},
      {"no end, perpendicular", 0, 2, false, "End will be perpendicular to the last control point. "},
      {"an end point, exact", 1, 0, false, "End point: 0.25, -1.5, 3e-07 (exact). "},
  };
  for (const auto& c : cases) {
    const int32_t has = c.start ? FLEX_HASSTART : FLEX_HASEND, md = c.start ? FLEX_STARTMD : FLEX_ENDMD;
    p.scene.Fill([&] {
      if (c.has >= 0) doc.SetInt(c.has, A_FLEX, p.flex, has);
      if (c.mode >= 0) doc.SetInt(c.mode, A_FLEX, p.flex, md);
      // The point is stored even where the has flag is 0, so the flag and not the coordinates must
      // pick the wording. The last coordinate, 3e-7, is small enough to be printed as 3e-07.
      doc.SetVector(Vector(0.25, -1.5, 3e-7), A_FLEX, p.flex, c.start ? FLEX_START : FLEX_END);
    });
    EXPECT_EQ(FlexPointTip(doc, c.start),
              std::string(c.head) + tail + (c.start ? " Right-click to remove the start point." : ""))
        << c.what;
  }
}

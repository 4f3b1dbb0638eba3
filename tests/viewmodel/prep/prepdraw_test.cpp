// What the preprocessor's preview draws where: the fitted image, the region
// of interest and its handle, the checklines with their selection, the
// centre mark, and the preview flags of the window's buttons.
#include "viewmodel/prep/prepdraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "prep/prepwarp.h"
#include "scene/shotprep.h"
#include "shots/prepckl.h"
#include "prefs/prefs.h"
#include "support/trkscene.h"
#include "tracking/solvedkit.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include "scenedb/objattr.h"
#include "viewmodel/base/uistate.h"

namespace {

std::string Newest(const SceneDoc& doc) {
  Str s;
  return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
}

int32_t Px(double v, int32_t n) { return static_cast<int32_t>(std::lround((n - 1) * (v * 0.5 + 0.5))); }

TEST(PrepDraw, PreviewFlagsFollowTheButtons) {
  TrkScene S(4);
  PrepUI ui(&S.doc, S.shot);
  struct Case {
    int32_t dtype, filter, flags;
  } cases[] = {{PREP_PLANE_FINAL, 0, 0},
               {PREP_PLANE_FINAL, 1, PREP_GEOMONLY},
               {PREP_PLANE_PADDED, 0, PREP_LENSONLY},
               {PREP_PLANE_PADDED, 1, PREP_GEOMONLY | PREP_LENSONLY}};
  for (const Case& c : cases) {
    ui.dtype = c.dtype;
    EXPECT_EQ(PrepPreviewFlags(ui, c.filter), c.flags);
  }
}

TEST(PrepDraw, ImageRoiHandleCentreAndChecklinesAtTheirPixels) {
  TrkScene S(4);
  PrepUI ui(&S.doc, S.shot);
  PrepChecklines = {{Point(-0.5, -0.5), Point(0.5, 0.25), 0}, {Point(0, 0.5), Point(0.25, 0.75), 1}};
  PrepChecklineSel = 1 * 4 + 2;  // the second line's end point
  const PrepRect view{0, 0, 640, 480};
  PrepPaint P;
  PlanPrepPreview(ui, view, 0, P);
  int32_t W = 0, H = 0;
  ui.FittedSize(W, H);
  // The shot is wider than the view: full width at the top.
  EXPECT_EQ(W, 640);
  EXPECT_EQ(H, static_cast<int32_t>(std::lround(640 / ui.view_aspect)));
  EXPECT_EQ(P.image, (PrepRect{0, 0, W, H}));
  EXPECT_EQ(P.centre, (PrepPx{Px(0, W), Px(0, H)}));
  // No region keys: (0, 0, 1, 1), the handle at the bottom-right corner.
  ASSERT_TRUE(P.roi);
  EXPECT_EQ(P.roiHandle, (PrepPx{W - 1, H - 1}));
  ASSERT_EQ(P.roiOutline.size(), 49u);
  EXPECT_EQ(P.roiOutline.front(), (PrepPx{0, 0}));
  EXPECT_EQ(P.roiOutline[12], (PrepPx{W - 1, 0}));
  EXPECT_EQ(P.roiOutline[24], (PrepPx{W - 1, H - 1}));
  ASSERT_EQ(P.checklines.size(), 2u);
  // Checklines are source points, drawn where the plan maps them.
  auto mapped = [&](const Point& p) {
    double in[2] = {p.x, p.y}, out[2];
    EXPECT_TRUE(ui.warp_plan->MapPoint(14, in, out));
    return PrepPx{Px(out[0], W), Px(out[1], H)};
  };
  EXPECT_EQ(P.checklines[0].start, mapped(Point(-0.5, -0.5)));
  EXPECT_EQ(P.checklines[1].end, mapped(Point(0.25, 0.75)));
  EXPECT_FALSE(P.checklines[0].lineSelected || P.checklines[0].startSelected || P.checklines[0].endSelected);
  EXPECT_FALSE(P.checklines[1].lineSelected);
  EXPECT_FALSE(P.checklines[1].startSelected);
  EXPECT_TRUE(P.checklines[1].endSelected);
  // A whole line selected lights both handles and the line.
  PrepChecklineSel = 0;
  PlanPrepPreview(ui, view, 0, P);
  EXPECT_TRUE(P.checklines[0].lineSelected && P.checklines[0].startSelected && P.checklines[0].endSelected);
  PrepChecklines.clear();
  PrepChecklineSel = -1;
}

TEST(PrepDraw, RoiKeyAndMarginMoveWhatIsDrawn) {
  TrkScene S(4);
  S.Fill([&] { SetShotRoiKey(S.doc, S.shot, 0, 0.25, -0.5, 0.5, 0.25); });
  PrepUI ui(&S.doc, S.shot);
  ui.xmargin = 1;
  const PrepRect view{0, 0, 900, 300};
  PrepPaint P;
  PlanPrepPreview(ui, view, 0, P);
  int32_t W = 0, H = 0;
  ui.FittedSize(W, H);
  EXPECT_EQ(H, 300);  // wider view: full height at the left
  // With margin 1 the image covers the middle third.
  EXPECT_EQ(P.image, (PrepRect{Px(-1 / 3.0, W), Px(-1 / 3.0, H), Px(1 / 3.0, W) + 1, Px(1 / 3.0, H) + 1}));
  EXPECT_EQ(P.roiHandle, (PrepPx{Px(0.75 / 3, W), Px(-0.25 / 3, H)}));
  // A region of interest being dragged is drawn from the drag's values.
  ui.drag_mode = 1;
  ui.roi_work[0] = 0, ui.roi_work[1] = 0, ui.roi_work[2] = 0.3, ui.roi_work[3] = 0.3;
  PlanPrepPreview(ui, view, 0, P);
  EXPECT_EQ(P.roiHandle, (PrepPx{Px(0.1, W), Px(0.1, H)}));
  // A 360-degree shot shows neither the region nor the other plane's frame.
  ui.drag_mode = 0;
  S.Fill([&] { S.doc.SetInt(1, A_SHOT, S.shot, SHOT_360VR); });
  PlanPrepPreview(ui, view, 0, P);
  EXPECT_FALSE(P.roi);
  EXPECT_TRUE(P.other.empty());
}

// The grid's pieces as the rule gives them: latitudes every 30 degrees in
// 1-degree pieces every 6 (3 on the equator), meridians every 60 likewise,
// points of the plane not shown; a piece wider than view / 32 pixels is left out.
std::vector<PrepGridSeg> ExpectedGrid(const PrepUI& ui, int32_t viewW) {
  const int32_t kind = ui.dtype == PREP_PLANE_PADDED ? PREP_PT_FINAL : PREP_PT_PADDED;
  std::vector<PrepGridSeg> out;
  auto piece = [&](double x0, double y0, double x1, double y1, bool major) {
    PrepGridSeg g;
    g.major = major;
    ui.ViewPointFromImage(Point(x0, y0), kind, g.a.x, g.a.y);
    ui.ViewPointFromImage(Point(x1, y1), kind, g.b.x, g.b.y);
    if (std::abs(g.b.x - g.a.x) <= (viewW >> 5)) out.push_back(g);
  };
  for (int lat : {60, 30, 0, -30, -60})
    for (int lon = -178; lon <= 176; lon += 6)
      piece(lon / 180.0, lat / 90.0, (lon + (lat == 0 ? 3 : 1)) / 180.0, lat / 90.0, lat == 0);
  for (int lon : {-180, -120, -60, 0, 60, 120})
    for (int lat = -88; lat <= 86; lat += 6)
      piece(lon / 180.0, lat / 90.0, lon / 180.0, (lat + (lon == 0 ? 3 : 1)) / 90.0, lon == 0);
  return out;
}

// (360 mode, trackers shown, view width; grid pieces, major pieces, frame outline)
TEST(PrepDraw, LatLongGridOnThreeSixtyShotsWhileTrackersShow) {
  struct Case {
    int32_t vr, trackers, viewW;
    size_t pieces, major;
    bool outline;
  } cases[] = {
      {0, 1, 640, 0, 0, true},      // a flat shot: the other plane's frame
      {2, 1, 640, 0, 0, true},      // "Remove" gives a flat image
      {1, 1, 640, 480, 90, false},  // "Present": 5 x 60 + 6 x 30 pieces
      {3, 1, 640, 480, 90, false},  // "Apply"
      {1, 0, 640, 0, 0, false},     // trackers hidden: no grid either
  };
  for (int32_t dtype : {PREP_PLANE_FINAL, PREP_PLANE_PADDED}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(dtype * 100 + c.vr * 10 + c.trackers);
      TrkScene S(4);
      S.Fill([&] { S.doc.SetInt(c.vr, A_SHOT, S.shot, SHOT_360VR); });
      PrepUI ui(&S.doc, S.shot);
      ui.show_trackers = c.trackers;
      ui.dtype = dtype;
      const PrepRect view{0, 0, c.viewW, c.viewW * 3 / 4};
      PrepPaint P;
      PlanPrepPreview(ui, view, 0, P);
      EXPECT_EQ(P.grid.size(), c.pieces);
      size_t major = 0;
      for (const PrepGridSeg& g : P.grid) major += g.major ? 1 : 0;
      EXPECT_EQ(major, c.major);
      EXPECT_EQ(!P.other.empty(), c.outline);
      if (c.pieces == 0) continue;
      EXPECT_FALSE(P.roi);
      EXPECT_TRUE(P.checklines.empty());
      const std::vector<PrepGridSeg> want = ExpectedGrid(ui, c.viewW);
      ASSERT_EQ(P.grid.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(P.grid[i].a, want[i].a) << i;
        EXPECT_EQ(P.grid[i].b, want[i].b) << i;
      }
    }
  }
}

}  // namespace

namespace {

// Two trackers tracked at frame 3 (one selected), one without a record there.
struct TrackedScene {
  TrackedScene() {
    for (const Point& p : {Point(-0.5, -0.5), Point(0.5, 0.25), Point(0, 0)}) {
      const int32_t t = S.AddTracker();
      S.Fill([&] {
        S.axs().SetTrkEnabled(t, 0, true);
        if (p.x != 0) S.axs().SetTrkFrame(t, 3, TRK_VALID, p, 1, false);
      });
      trackers.push_back(t);
    }
    S.Fill([&] { S.axs().SetTrkSelected(trackers[1], true); });
  }
  TrkScene S{10};
  std::vector<int32_t> trackers;
};

// That scene's preview at frame 3 in a 640 x 480 view.
struct TrackedPreview {
  TrackedPreview() {
    ui.SetFrame(3);
    PlanPrepPreview(ui, PrepRect{0, 0, 640, 480}, 0, P);
  }
  TrackedScene T;
  PrepUI ui{&T.S.doc, T.S.shot};
  PrepPaint P;
};

}  // namespace

TEST(PrepDraw, TrackersAtTheirPaddedPixelsSelectedLast) {
  TrackedPreview V;
  TrackedScene& T = V.T;
  PrepUI& ui = V.ui;
  PrepPaint& P = V.P;
  int32_t W = 0, H = 0;
  ui.FittedSize(W, H);
  ASSERT_EQ(P.trackers.size(), 2u);
  EXPECT_EQ(P.trackers[0].tracker, T.trackers[0]);
  EXPECT_FALSE(P.trackers[0].selected);
  // Padded-plane points, drawn in the Final plane where the plan maps them.
  double in[2] = {-0.5, -0.5}, out[2];
  ASSERT_TRUE(ui.warp_plan->MapPoint(2, in, out));
  EXPECT_EQ(P.trackers[0].at, (PrepPx{Px(out[0], W), Px(out[1], H)}));
  EXPECT_EQ(P.trackers[1].tracker, T.trackers[1]);
  EXPECT_TRUE(P.trackers[1].selected);
  // Hidden trackers are not drawn.
  ui.show_trackers = 0;
  PlanPrepPreview(ui, PrepRect{0, 0, 640, 480}, 0, P);
  EXPECT_TRUE(P.trackers.empty());
}

TEST(PrepDraw, TrackerClickAndLassoSelection) {
  TrackedPreview V;
  TrackedScene& T = V.T;
  PrepUI& ui = V.ui;
  PrepPaint& P = V.P;
  const PrepPx a = P.trackers[0].at;
  // The cross's arms reach 4 pixels past the pick radius to the left and up.
  const int32_t r = PickRadius.load();
  EXPECT_EQ(PrepTrackerAt(ui, a.x - r - 4, a.y), T.trackers[0]);
  EXPECT_EQ(PrepTrackerAt(ui, a.x - r - 5, a.y), -1);
  EXPECT_EQ(PrepTrackerAt(ui, a.x, a.y + r + 5), T.trackers[0]);
  EXPECT_EQ(PrepTrackerAt(ui, a.x + r + 1, a.y + r + 1), -1);
  // A click selects that one alone; Shift toggles.
  ASSERT_TRUE(PrepSelectTrackerAt(ui, a.x, a.y, false));
  EXPECT_EQ(Newest(T.S.doc), "Select tracker");
  EXPECT_TRUE(T.S.axs().IsTrkSelected(T.trackers[0]));
  EXPECT_FALSE(T.S.axs().IsTrkSelected(T.trackers[1]));
  ASSERT_TRUE(PrepSelectTrackerAt(ui, a.x, a.y, true));
  EXPECT_FALSE(T.S.axs().IsTrkSelected(T.trackers[0]));
  EXPECT_FALSE(PrepSelectTrackerAt(ui, 600, 10, false));
  // A lasso round the first tracker selects it alone, as one step.
  std::vector<PrepPx> lasso;
  PrepLassoBegin(ui, lasso, a.x - 20, a.y - 20);
  EXPECT_EQ(ui.drag_mode, 8);
  for (const PrepPx& p : {PrepPx{a.x + 20, a.y - 20}, PrepPx{a.x + 20, a.y + 20}, PrepPx{a.x - 20, a.y + 20}})
    PrepLassoMove(ui, lasso, p.x, p.y);
  EXPECT_TRUE(T.S.axs().IsTrkSelected(T.trackers[0]));
  EXPECT_FALSE(T.S.axs().IsTrkSelected(T.trackers[1]));
  PrepLassoEnd(ui, lasso);
  EXPECT_EQ(Newest(T.S.doc), "Lasso Selection");
  EXPECT_EQ(ui.drag_mode, 0);
  EXPECT_TRUE(lasso.empty());
  // A cancelled lasso gives the selection back.
  PrepLassoBegin(ui, lasso, 0, 0);
  EXPECT_FALSE(T.S.axs().IsTrkSelected(T.trackers[0]));
  PrepLassoCancel(ui, lasso);
  EXPECT_TRUE(T.S.axs().IsTrkSelected(T.trackers[0]));
  EXPECT_EQ(T.S.doc.holding, 0);
}

// On a solved camera a solved tracker is drawn where its 3-D point projects,
// not at its tracked record; an unsolved one at its record; without a solved
// path every tracker at its record.
TEST(PrepDraw, SolvedTrackersAtTheirProjections) {
  trktest::SolvedScene K(10);
  TrkScene& S = K.scene;
  const Vector X = K.InFrontAt(4, 20, 1.5, -1);
  const int32_t solved = K.Track(X, 0, 9);
  K.Shift(solved, 4, 50);  // the record 50 hpix off the projection
  const int32_t loose = S.AddTracker();
  S.Fill([&] {
    S.axs().SetTrkEnabled(loose, 0, true);
    S.axs().SetTrkFrame(loose, 4, TRK_VALID, Point(-0.3, 0.2), 1, false);
  });
  PrepUI ui(&S.doc, S.shot);
  ui.SetFrame(4);
  const PrepRect view{0, 0, 801, 601};
  Point uv;
  ASSERT_TRUE(K.Project(X, 4, uv));
  struct Case {
    const char* name;
    bool path;
    Point solvedAt;
  } cases[] = {{"solved path", true, uv}, {"no solved path", false, Point(uv.x + 50.0 / 960, uv.y)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.path) S.Fill([&] { S.doc.DeleteItems(S.doc.GetCount(A_OBJECT, S.camera, OBJ_PATHHIST), A_OBJECT, S.camera, OBJ_PATHHIST, 0); });
    PrepPaint P;
    PlanPrepPreview(ui, view, 0, P);
    int32_t W = 0, H = 0;
    ui.FittedSize(W, H);
    ASSERT_EQ(P.trackers.size(), 2u);
    for (const PrepTrackerPx& d : P.trackers) {
      const Point want = d.tracker == solved ? c.solvedAt : Point(-0.3, 0.2);
      double in[2] = {want.x, want.y}, out[2];
      ASSERT_TRUE(ui.warp_plan->MapPoint(2, in, out));
      EXPECT_EQ(d.at, (PrepPx{Px(out[0], W), Px(out[1], H)})) << d.tracker;
    }
  }
}

// With the rectangular lasso on, the lasso is the rectangle from the press to
// the pointer: it selects what a free lasso through the same points misses.
TEST(PrepDraw, RectangularLassoFromPressToPointer) {
  TrackedPreview V;
  TrackedScene& T = V.T;
  PrepUI& ui = V.ui;
  PrepPaint& P = V.P;
  const PrepPx a = P.trackers[0].at, b = P.trackers[1].at;
  struct Case {
    int32_t rect;
    bool first, second;
  } cases[] = {{1, true, false}, {0, false, false}};  // without: a triangle beside the tracker
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect);
    UiState(T.S.doc).rectangular_lasso = c.rect;
    std::vector<PrepPx> lasso;
    PrepLassoBegin(ui, lasso, a.x - 10, a.y - 10);
    PrepLassoMove(ui, lasso, a.x - 30, a.y + 30);
    PrepLassoMove(ui, lasso, a.x + 10, a.y + 12);
    EXPECT_EQ(lasso.size(), c.rect ? 4u : 3u);
    EXPECT_EQ(T.S.axs().IsTrkSelected(T.trackers[0]), c.first);
    EXPECT_EQ(T.S.axs().IsTrkSelected(T.trackers[1]), c.second);
    if (c.rect) {
      EXPECT_EQ(lasso[0], (PrepPx{a.x - 10, a.y - 10}));
      EXPECT_EQ(lasso[2], (PrepPx{a.x + 10, a.y + 12}));
    }
    PrepLassoCancel(ui, lasso);
  }
  EXPECT_NE(a, b);
}

// The lasso's dashes: 8 pixels along the closed path from its first point,
// white first, the phase carried round the corners.
TEST(PrepDraw, LassoDashesFollowThePath) {
  const std::vector<PrepPx> lasso = {{0, 0}, {20, 0}, {20, 20}};
  const std::vector<PrepDash> d = PrepLassoDashes(lasso);
  struct Want {
    PrepPx a, b;
    bool black;
  } want[] = {
      {{0, 0}, {8, 0}, false},   {{8, 0}, {16, 0}, true},    {{16, 0}, {20, 0}, false},
      {{20, 0}, {20, 4}, false}, {{20, 4}, {20, 12}, true},  {{20, 12}, {20, 20}, false},
      // The closing side, 20 * sqrt(2) = 28.28 long, from path length 40.
      {{20, 20}, {14, 14}, true}, {{14, 14}, {9, 9}, false}, {{9, 9}, {3, 3}, true}, {{3, 3}, {0, 0}, false},
  };
  ASSERT_EQ(d.size(), std::size(want));
  for (size_t i = 0; i < d.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d[i].a, want[i].a);
    EXPECT_EQ(d[i].b, want[i].b);
    EXPECT_EQ(d[i].black, want[i].black);
  }
  EXPECT_TRUE(PrepLassoDashes({{5, 5}}).empty());
}

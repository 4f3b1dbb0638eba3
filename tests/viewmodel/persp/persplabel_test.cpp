// The perspective view's overlays: the label's lines, the note boxes in the
// four quadrants, which notes a free and a locked view show, the flash ring,
// the name labels' colours, and the locked camera's image-plane marks
// against the Classic lens's forward distortion.
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/persplabel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lens/lenseng.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "support/trkscene.h"
#include "viewmodel/persp/perscmd.h"
#include "viewmodel/persp/perspmarks.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/timescrub.h"

namespace {

// Twenty frames, numbered 0 to 19; the notes below end at 19. The scene has to be declared before
// doc, which binds to a member of it.
class PerspLabelTest : public ::testing::Test {
 protected:
  TrkScene scene{20};
  SceneDoc& doc = scene.doc;
};

TEST_F(PerspLabelTest, LabelLinesFrozenLockedAndPivots) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  scene.Fill([&] { doc.SetString("Main", A_OBJECT, scene.camera, OBJ_NAME); });
  // The locked camera's shot must be the active one here, or the label takes the warning colour
  // checked at the end.
  doc.activeShot = scene.shot;
  // The label shows the shot's own frame numbering: frozen index 7 in a shot whose first frame
  // number is 1 reads 8.
  const std::string first = std::to_string(7 + ShotFirstFrameNumber(doc, scene.shot));
  struct LabelCase {
    // A lock of 0 stands for the scene's camera and -1 for a free view. In the wanted text '@'
    // stands for the shown frame number and '#' for the name of mode 1.
    int32_t lock, frozen, modeRow, pivots;
    const char* want;
  };
  const LabelCase cases[] = {
      {-1, -1, 0, 0, "Perspective\nPan\n"},
      {0, -1, 0, 0, "Perspective\nMain\nPan\n"},
      {-1, 7, 0, 0, "Perspective\nFrozen at @f\nPan\n"},
      {0, 7, 0, 0, "Perspective\nMain\nFrozen at @f\nPan\n"},
      {0, 7, 0, 1, "Perspective\nMain\nFrozen at @f\nPan\n*** EDIT PIVOTS ***\n"},
      {-1, -1, 1, 0, "Perspective\n#\nMiddle: Pan\n"},
  };
  for (const LabelCase& c : cases) {
    v.lockObj = c.lock == 0 ? scene.camera : -1;
    v.lockFrame = c.frozen;
    v.mode = PerspectModeAt(c.modeRow);
    UiState(doc).edit_pivots = c.pivots;
    std::string want = c.want;
    // Only the first mark is replaced, which is enough because no case holds the same mark twice.
    if (auto at = want.find('@'); at != std::string::npos) want.replace(at, 1, first);
    if (auto at = want.find('#'); at != std::string::npos) want.replace(at, 1, PerspectModeAt(1)->Name());
    std::string text;
    int32_t colour = 0;
    ASSERT_TRUE(PerspViewLabelText(v, text, &colour));
    EXPECT_EQ(text, want);
    EXPECT_EQ(colour, PREFCOLOR_VIEWPORT_LABELS);
  }
  UiState(doc).edit_pivots = 0;
  // The first eye of a locked stereo frame draws no label; the second names the pair.
  v.lockObj = scene.camera, v.lockFrame = -1, v.mode = PerspectModeAt(0);
  std::string text;
  v.stereoEye = 1;
  EXPECT_FALSE(PerspViewLabelText(v, text));
  v.stereoEye = 2;
  ASSERT_TRUE(PerspViewLabelText(v, text));
  Str l, r;
  GetObjName(doc, LeftEyeObject(doc, scene.camera), l);
  GetObjName(doc, RightEyeObject(doc, scene.camera), r);
  // An unnamed object may give a null text, and adding a null pointer to a std::string is
  // undefined, so it is turned into an empty string first.
  EXPECT_EQ(text, std::string("Perspective\n") + (l.Text() ? l.Text() : "") + "/" + (r.Text() ? r.Text() : "") +
                      "\nPan\n");
  // Locked to an object whose shot is not the active shot: the warning colour.
  v.stereoEye = 0;
  doc.activeShot = scene.shot + 1;
  int32_t colour = 0;
  ASSERT_TRUE(PerspViewLabelText(v, text, &colour));
  EXPECT_EQ(colour, PREFCOLOR_VIEWPORT_LABEL_WARN);
}

TEST(PerspNoteLayout, BoxGrowsTowardTheMiddleInEveryQuadrant) {
  // The anchor (ax, ay) lies in a 400 by 300 view, u is the scale and m the text's extent around
  // its origin, with negative values above or left of it.
  struct NoteCase {
    int32_t ax, ay, u;
    PerspTextBox m;
    int32_t left, top, right, bottom;
    double cx, cy, dx, dy;  // the corner point and the directions of its legs
  };
  // The text m is 30 wide and 13 high. Unrounded, half is 31 wide, but its edges go to 0 and 30,
  // so the box ends at 50 + 12 + 30 = 92 and not at 93.
  const PerspTextBox m{0, -10, 30, 3}, half{-0.5, -9.5, 30.5, 2.5};
  // Box 12 + 30 wide and 12 + 13 high; the half values round to even: 12 + 30 by 12 + 12.
  const NoteCase cases[] = {
      {50, 40, 1, m, 50, 40, 92, 65, 52, 41, 10, 10},
      {350, 40, 1, m, 308, 40, 350, 65, 349, 41, -10, 10},
      {50, 260, 1, m, 50, 235, 92, 260, 52, 258, 10, -10},
      {350, 260, 1, m, 308, 235, 350, 260, 349, 258, -10, -10},
      {200, 150, 1, m, 158, 125, 200, 150, 199, 148, -10, -10},  // the middle grows left and up
      {50, 40, 2, m, 50, 40, 104, 77, 52, 41, 20, 20},
      {50, 40, 1, half, 50, 40, 92, 64, 52, 41, 10, 10},
  };
  for (const NoteCase& c : cases) {
    // Scale multiplies the margin but not the measured text: at u = 2 the box from (50, 40) ends
    // at 50 + 24 + 30 = 104 and 40 + 24 + 13 = 77.
    const PerspNoteBox b = PerspNoteLayout(c.ax, c.ay, c.m, c.u, 400, 300);
    EXPECT_EQ(b.left, c.left) << c.ax << "," << c.ay;
    EXPECT_EQ(b.top, c.top) << c.ax << "," << c.ay;
    EXPECT_EQ(b.right, c.right) << c.ax << "," << c.ay;
    EXPECT_EQ(b.bottom, c.bottom) << c.ax << "," << c.ay;
    // The corner point sits inside the box at the anchor: 2 pixels in from a left or bottom edge,
    // 1 from a top or right edge. These insets stay the same at u = 2, while the legs grow from 10
    // to 20.
    EXPECT_DOUBLE_EQ(b.corner[1].x, c.cx);
    EXPECT_DOUBLE_EQ(b.corner[1].y, c.cy);
    // Point 1 is the bend. Point 0 ends the horizontal leg and point 2 the vertical one, both
    // running into the box.
    EXPECT_DOUBLE_EQ(b.corner[0].x, c.cx + c.dx);
    EXPECT_DOUBLE_EQ(b.corner[0].y, c.cy);
    EXPECT_DOUBLE_EQ(b.corner[2].x, c.cx);
    EXPECT_DOUBLE_EQ(b.corner[2].y, c.cy + c.dy);
    // Subtracting the text's own left extent puts its left edge, not its origin, 6 scaled pixels
    // inside the box.
    EXPECT_DOUBLE_EQ(b.textX, b.left + 6.0 * c.u - c.m.left);
    // The spare height is split evenly: a box 25 high around 13 of text leaves 6 above it.
    EXPECT_DOUBLE_EQ(b.textTop - b.top, ((b.bottom - b.top) - (c.m.bottom - c.m.top)) / 2);
  }
}

TEST_F(PerspLabelTest, FreeViewShowsOnlyNotesForEveryCamera) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = 400, v.height = 300;
  UiState(doc).SetViewFlag(PERSP_VIEW_NOTES, true);
  int32_t all = -1, mine = -1, other = -1, late = -1, broken = -1, image = -1;
  scene.Fill([&] {
    doc.SetDouble(2.0, A_SHOT, scene.shot, SHOT_ASPECT);
    // All notes end at frame 19, so the begin frame alone decides which of them are in range at
    // frames 5 and 12.
    auto add = [&](double x, double y, int32_t shot, int32_t stationary, int32_t begin) {
      const int32_t r = NewNote(doc);
      SetNotePoint(doc, r, Point(x, y));
      SetNoteShot(doc, r, shot);
      SetNoteBegin(doc, r, begin);
      SetNoteEnd(doc, r, 19);
      doc.SetInt(stationary, A_NOTE, r, NOTE_STATIONARY);
      doc.SetInt(1, A_NOTE, r, NOTE_SHOWN);
      return r;
    };
    all = add(-1, -1, -1, 1, 0);
    mine = add(0.5, 0.5, scene.shot, 1, 0);
    other = add(0.5, 0.5, scene.shot, 1, 0);
    late = add(0, 0, -1, 1, 10);
    // A note with a NaN coordinate must appear in none of the lists below, locked or free.
    broken = add(std::nan(""), 0, -1, 1, 0);
    image = add(0.25, 0.5, -1, 0, 0);
  });
  (void)other;
  auto rows = [&](int32_t frame) {
    std::vector<int32_t> out;
    for (const PerspNoteShown& n : PerspVisibleNotes(v, frame)) out.push_back(n.row);
    return out;
  };
  // The two notes tied to the shot are missing although the shot is the camera's own, because the
  // view is not locked. The late one begins at 10 and joins only at frame 12.
  EXPECT_EQ(rows(5), (std::vector<int32_t>{all, image}));
  EXPECT_EQ(rows(12), (std::vector<int32_t>{all, late, image}));
  v.lockObj = scene.camera;
  // Locking to the camera adds its shot's notes, and the list stays in row order.
  EXPECT_EQ(rows(5), (std::vector<int32_t>{all, mine, other, image}));
  // Anchors: stationary (-1, -1) is the corner pixel; the image note in the
  // locked view is scaled by (400 / 300) / 2 vertically, zoom and pan applied.
  v.zoom = 2, v.panOffset = Point(0.1, -0.2);
  const std::vector<PerspNoteShown> shown = PerspVisibleNotes(v, 5);
  ASSERT_EQ(shown.size(), 4u);
  // Zoom and pan leave a stationary note alone: (-1 + 1) * 200 - 0.5 = -0.5. With them applied it
  // would land far off the left edge.
  EXPECT_EQ(shown[0].ax, 0);  // round(-0.5) is -0, ties to even
  EXPECT_EQ(shown[0].ay, 0);
  const double c = (400.0 / 300.0) / 2.0;
  // The unrounded values are about 259.5 here and 189.5 below, right on a rounding tie. The last
  // bit decides the pixel, so the order of operations in both expressions matters. Pan is
  // subtracted in x but added in y.
  EXPECT_EQ(shown[3].ax, static_cast<int32_t>(std::nearbyint(((0.25 - 0.1) * 2 + 1) * 200 - 0.5)));
  EXPECT_EQ(shown[3].ay, static_cast<int32_t>(std::nearbyint(((c * 0.5 - 0.2) * 2 + 1) * 150 - 0.5)));
  EXPECT_EQ(shown[0].colour, -1);  // the default colour stands for the preference colour
  // A zero aspect on the locked shot places no note instead of dividing by it.
  scene.Fill([&] { doc.SetDouble(0.0, A_SHOT, scene.shot, SHOT_ASPECT); });
  // The list is empty as a whole: even the stationary note, whose place does not depend on the
  // aspect, is dropped.
  EXPECT_TRUE(PerspVisibleNotes(v, 5).empty());
  (void)broken;
  // Without "Show Notes" nothing.
  UiState(doc).SetViewFlag(PERSP_VIEW_NOTES, false);
  // The view is freed so that the zero aspect set above cannot be what empties the list; only the
  // switch can.
  v.lockObj = -1;
  EXPECT_TRUE(PerspVisibleNotes(v, 5).empty());
}

TEST(PerspFlashRing, ThirtyOnePairsBetweenTheRadii) {
  std::vector<float> ring;
  PerspFlashRing(100, 50, ring);
  // Each pair is four floats: the inner point's x and y, then the outer point's.
  ASSERT_EQ(ring.size(), 31u * 4);
  for (int i = 0; i < 31; ++i) {
    // Steps of 12 degrees from 0 to 360 need 31 pairs, the last one repeating the first.
    const double a = i * 12 * M_PI / 180;
    EXPECT_NEAR(ring[4 * i], 100 + 17.5 * std::cos(a), 1e-4);
    EXPECT_NEAR(ring[4 * i + 1], 50 + 17.5 * std::sin(a), 1e-4);
    // For the outer point only the distance from the centre is checked, not its angle.
    EXPECT_NEAR(std::hypot(ring[4 * i + 2] - 100, ring[4 * i + 3] - 50), 22.5, 1e-4);
  }
  EXPECT_NEAR(ring[120], ring[0], 1e-4);  // closed at 360 degrees
}

TEST_F(PerspLabelTest, FlashPointsSkipUnsolvedAndBehind) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = 400, v.height = 300;
  const int32_t ahead = scene.AddTracker(), behind = scene.AddTracker(), unsolved = scene.AddTracker();
  scene.Fill([&] {
    scene.axs().SetTrkSolved(ahead, Vector(0, 0, 10), 1);
    // The default camera stands at (0, -100, 10) looking along +Y, so y = -200 is 100 behind it
    // and y = 0 is 100 ahead.
    scene.axs().SetTrkSolved(behind, Vector(0, -200, 10), 1);
  });
  // Row 999 is no tracker: a stale entry in the flash list must be skipped like the unsolved one.
  UiState(doc).flash_list = {ahead, behind, unsolved, 999};
  // At phase -1 nothing flashes even though the list is filled.
  UiState(doc).flash_phase = -1;
  EXPECT_TRUE(PerspFlashPoints(v, 0).empty());
  UiState(doc).flash_phase = 0;
  const std::vector<Point> pts = PerspFlashPoints(v, 0);
  ASSERT_EQ(pts.size(), 1u);
  // Straight ahead of the default camera: the view centre.
  EXPECT_NEAR(pts[0].x, 199.5, 1e-9);
  EXPECT_NEAR(pts[0].y, 149.5, 1e-9);
}

TEST_F(PerspLabelTest, NameLabelColoursAndSwitches) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = 400, v.height = 300;
  const int32_t sel = scene.AddTracker(), sup = scene.AddTracker(), own = scene.AddTracker(),
                zwt = scene.AddTracker(), none = scene.AddTracker();
  scene.Fill([&] {
    // All five are solved, so only the switches decide who gets a label. Each position takes its x
    // from the row, which keeps the points apart.
    for (int32_t t : {sel, sup, own, zwt, none}) scene.axs().SetTrkSolved(t, Vector(t, 0, 10), 1);
    doc.SetInt(1, A_TRACKER, sel, TRACKER_ISSEL);
    doc.SetInt(-1, A_TRACKER, sup, TRACKER_BLIP);
    doc.SetInt(4, A_TRACKER, own, TRACKER_BLIP);
    doc.SetInt(0x123456, A_TRACKER, own, TRACKER_COLOR);
    doc.SetInt(4, A_TRACKER, zwt, TRACKER_BLIP);
    doc.SetInt(1, A_TRACKER, zwt, TRACKER_ISZWT);
    doc.SetInt(4, A_TRACKER, none, TRACKER_BLIP);
    doc.SetInt(4, A_TRACKER, sel, TRACKER_BLIP);
    doc.SetString("S", A_TRACKER, sel, TRACKER_NAME);
  });
  doc.activeObject = scene.camera;
  // The low three bits hold the name switches. They are cleared before each new one is set, so
  // that one switch is tested at a time.
  UiState(doc).taffy_flags &= ~7u;
  EXPECT_TRUE(PerspTrackerNames(v, 0).empty());
  UiState(doc).taffy_flags |= PERSP_TRK_SUP_NAMES;
  std::vector<PerspTrackerName> n = PerspTrackerNames(v, 0);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].row, sup);
  EXPECT_EQ(n[0].colourIndex, 10);
  UiState(doc).taffy_flags = (UiState(doc).taffy_flags & ~7u) | PERSP_TRK_SEL_NAMES;
  n = PerspTrackerNames(v, 0);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].row, sel);
  EXPECT_EQ(n[0].colourIndex, 9);
  EXPECT_EQ(n[0].name, "S");
  UiState(doc).taffy_flags = (UiState(doc).taffy_flags & ~7u) | PERSP_TRK_ALL_NAMES;
  n = PerspTrackerNames(v, 0);
  ASSERT_EQ(n.size(), 5u);
  // Labels come in row order, so 2 is the tracker with its own colour: index -1 tells the caller
  // to use rgb instead.
  EXPECT_EQ(n[2].colourIndex, -1);
  EXPECT_EQ(n[2].rgb, 0x123456);
  EXPECT_EQ(n[3].colourIndex, 114);
  EXPECT_EQ(n[4].colourIndex, 115);
  // Trackers of another object than the active one: colour 24.
  doc.activeObject = -1;
  // The object rule comes before all the others: the selected tracker and the one with its own
  // colour turn to 24 as well.
  n = PerspTrackerNames(v, 0);
  ASSERT_EQ(n.size(), 5u);
  for (const PerspTrackerName& e : n) EXPECT_EQ(e.colourIndex, 24);
  // A solved position at NaN gets no label.
  scene.Fill([&] { scene.axs().SetTrkSolved(none, Vector(std::nan(""), 0, 10), 1); });
  EXPECT_EQ(PerspTrackerNames(v, 0).size(), 4u);
}

// Works backwards from the drawn vertices: each mark's centre is taken into the camera's frame,
// projected to image coordinates, and distorted again, which must give the tracked position that
// went in.
TEST_F(PerspLabelTest, ImagePlaneMarksSitOnTheUndistortedRay) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = 600, v.height = 400;
  const double k = -0.12, A = 1.5;
  const int32_t a = scene.AddTracker(), b = scene.AddTracker(), solved = scene.AddTracker();
  const Point ua(0.6, -0.5), ub(-0.3, 0.2);
  scene.Fill([&] {
    doc.SetDouble(A, A_SHOT, scene.shot, SHOT_ASPECT);
    doc.SetDouble(k, A_OBJECT, scene.camera, OBJ_DISTORT);
    for (int32_t t : {a, b, solved}) doc.SetInt(1, A_TRACKER, t, TRACKER_SHOWN);
    scene.axs().SetTrkFrame(a, 3, 0x7, ua, 0, false);
    scene.axs().SetTrkFrame(b, 3, 0x7, ub, 0, false);
    scene.axs().SetTrkFrame(solved, 3, 0x7, ub, 0, false);
    // A solved tracker gets no image-plane mark, though it is shown, enabled and tracked at this
    // frame like the others.
    scene.axs().SetTrkSolved(solved, Vector(0, 0, 10), 1);
    for (int32_t t : {a, b, solved}) scene.axs().SetTrkEnabled(t, 0, true);
  });
  v.lockObj = scene.camera;
  v.fov = 0.9;
  v.nearClip = 0.5;
  v.viewXform = DefaultPerspectCamera();
  PerspBuild2DMarks(v, 3);
  ASSERT_EQ(v.markItems.size(), 24u);  // twelve vertices for each unsolved tracker
  const Transform inv = Transform::Inverse(v.viewXform);
  const double invTan = 1 / std::tan(v.fov / 2);
  const Point in[2] = {ua, ub};
  for (int m = 0; m < 2; ++m) {
    // The mark's centre: the middle of its cross (vertices 8 and 9).
    const float* p = &v.markVerts[3 * (12 * m + 8)];
    const float* q = &v.markVerts[3 * (12 * m + 9)];
    const Vector C((p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2);
    const Vector c = C * inv;  // in the camera's frame
    // The marks lie slightly beyond the near plane, at 0.505 for a near distance of 0.5, so that
    // it does not clip them.
    EXPECT_NEAR(c.z, -1.01 * v.nearClip, 1e-5);
    // The camera looks along -Z, so c.z is negative: u grows to the right and w downwards, as
    // image coordinates do. Dividing by the tangent makes the half-width 1; the factor A does the
    // same for the height.
    const double u = -c.x / c.z * invTan, w = c.y / c.z * invTan * A;
    // Forward Classic distortion of the undistorted point gives the tracked point back.
    const double r2 = A * A * u * u + w * w;
    EXPECT_NEAR(u * (1 + k * r2), in[m].x, 1e-5) << m;
    EXPECT_NEAR(w * (1 + k * r2), in[m].y, 1e-5) << m;
    // The square's half-size: one hundredth of the near plane's half-width.
    const float* s0 = &v.markVerts[3 * (12 * m)];
    const Vector corner(s0[0], s0[1], s0[2]);
    // A corner lies the square root of 2 times the half-size from the centre. The half-size here
    // is tan(0.45) * 0.5 * 0.01, about 0.0024.
    EXPECT_NEAR((corner - C).Length(), std::sqrt(2.0) * std::tan(v.fov / 2) * v.nearClip * 0.01, 1e-6);
  }
  // A 360-degree shot: three near distances out along the longitude/latitude direction.
  scene.Fill([&] { doc.SetInt(1, A_SHOT, scene.shot, SHOT_360VR); });
  PerspBuild2DMarks(v, 3);
  ASSERT_EQ(v.markItems.size(), 24u);
  const float* p = &v.markVerts[3 * 8];
  const float* q = &v.markVerts[3 * 9];
  const Vector C((p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2);
  // Only the distance is checked, 3 * 0.5 = 1.5 from the view's origin, not the direction.
  EXPECT_NEAR((C - v.viewXform.Origin()).Length(), 3 * v.nearClip, 1e-5);
  // A free view has no image-plane marks.
  v.lockObj = -1;
  PerspBuild2DMarks(v, 3);
  EXPECT_TRUE(v.markItems.empty());
}

}  // namespace

namespace {

TEST_F(PerspLabelTest, ImagePlaneMarksArePickedWhereDrawn) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = 600, v.height = 400;
  const int32_t a = scene.AddTracker();
  scene.Fill([&] {
    doc.SetDouble(1.5, A_SHOT, scene.shot, SHOT_ASPECT);
    doc.SetDouble(-0.05, A_OBJECT, scene.camera, OBJ_DISTORT);
    doc.SetInt(1, A_TRACKER, a, TRACKER_SHOWN);
    scene.axs().SetTrkFrame(a, 3, 0x7, Point(0.3, -0.2), 0, false);
    scene.axs().SetTrkEnabled(a, 0, true);
  });
  UiState(doc).SetViewFlag(PERSP_VIEW_TRACKERS, true);
  v.lockObj = scene.camera;
  // Freezing at frame 3 makes the view, the marks and the pick below use the one frame that has a
  // tracked position.
  v.lockFrame = 3;
  v.FollowLock();
  PerspBuild2DMarks(v, 3);
  ASSERT_EQ(v.markItems.size(), 12u);
  // The cross's centre on the screen, by the view's own mapping.
  const float* p = &v.markVerts[3 * 8];
  const float* q = &v.markVerts[3 * 9];
  Transform map;
  v.ViewToScreenXform(3, map);
  const Point s = v.ScreenOf(Vector((p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2) * map);
  // A pick takes whole pixels, so the centre is rounded to the nearest one.
  const int32_t at[2] = {static_cast<int32_t>(std::lround(s.x)), static_cast<int32_t>(std::lround(s.y))};
  Thing* hit = v.PickThing(3, at, nullptr, 1);
  ASSERT_NE(hit, nullptr);
  int32_t row = -1;
  hit->TrackerIndex(&row);
  EXPECT_EQ(row, a);
  // PickThing hands over ownership, so the item is deleted before the pointer is used again. The
  // second result is expected to be null, and deleting null does nothing.
  delete hit;
  // Twelve pixels off both ways is clear of the small mark, so this pick must find nothing.
  const int32_t away[2] = {at[0] + 12, at[1] + 12};
  hit = v.PickThing(3, away, nullptr, 1);
  EXPECT_EQ(hit, nullptr);
  delete hit;
}

}  // namespace

namespace {

class BeepCount final : public PerspClickHooks {
 public:
  void Beep() override { ++beeps; }
  int beeps = 0;
};

TEST_F(PerspLabelTest, InsertingAFlexPointBeepsAndChangesNothing) {
  BeepCount hooks;
  // The hooks object is local to the test, so the previous hooks go back before it ends; otherwise
  // a pointer to a dead object would stay installed.
  PerspClickHooks* prev = SetPerspClickHooks(&hooks);
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  const int32_t flexes = doc.GetSafeCount(A_FLEX);
  v.InsertFlexPoint(0, 10, 10, 0);
  SetPerspClickHooks(prev);
  EXPECT_EQ(hooks.beeps, 1);
  EXPECT_EQ(doc.GetSafeCount(A_FLEX), flexes);
}

TEST_F(PerspLabelTest, PlanarRectanglesAddNothingYet) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  const int32_t t = scene.AddTracker();
  v.markVerts.clear();
  v.markItems.clear();
  v.AddPlanarRect(t, 0);
  EXPECT_TRUE(v.markVerts.empty());
}

}  // namespace

namespace {

TEST_F(PerspLabelTest, LinkLinesJoinSolvedEndsAndSkipMissingOnes) {
  Perspect v(nullptr, &doc, PERSPECT_PARAM_BASE, nullptr);
  v.width = 400, v.height = 300;
  const int32_t a = scene.AddTracker(), b = scene.AddTracker(), c = scene.AddTracker(), d = scene.AddTracker();
  scene.Fill([&] {
    scene.axs().SetTrkSolved(a, Vector(1, 2, 3), 1);
    scene.axs().SetTrkSolved(b, Vector(4, 5, 6), 1);
    doc.SetInt(1, A_TRACKER, a, TRACKER_ISSOLVED);
    doc.SetInt(1, A_TRACKER, b, TRACKER_ISSOLVED);
    doc.SetInt(b, A_TRACKER, a, TRACKER_LINK);
    doc.SetInt(0, A_TRACKER, c, TRACKER_ISSOLVED);
    doc.SetInt(a, A_TRACKER, c, TRACKER_LINK);  // unsolved, free view: no end
    doc.SetInt(999, A_TRACKER, d, TRACKER_LINK);  // a link to no tracker
  });
  std::vector<float> lines;
  PerspLinkLines(v, 0, lines);
  // One line of two ends, from a to b. The link from c gives nothing because c itself has no
  // solved position, and the one from d because row 999 does not exist.
  EXPECT_EQ(lines, (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

}  // namespace

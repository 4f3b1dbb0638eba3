// Camera view editing without a window: wheel zoom about a point and its
// clamp, the read-outs, the handle growth, thresholds and snap rule, the
// pop-up's side and clamp, the tracker drags on a real scene (labels, the
// gear of the relative drag, cancel and a removed tracker leaving the scene's
// bytes as before the press), the context menu's tracker commands with their
// labels and undo, the menu states and the object list.
#include "viewmodel/camera/camedit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "scene/delete.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scenedb/rowattr.h"
#include "scenedb/typedrows.h"
#include "support/trkscene.h"
#include "tracking/runtrk.h"
#include "viewmodel/camera/camctx.h"
#include "viewmodel/camera/camtrk.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {

// Image and client share this size, so the fitted scale equals the zoom and, without pan, one
// client pixel covers one image pixel. The expected values below depend on that.
constexpr int32_t kW = 640, kH = 360;

// A 640 x 360 image shown at zoom z in a 640 x 360 client: scale z.
CamGeom Geometry(double z = 1.0, double panX = 0, double panY = 0) {
  // FitImage runs last because it turns the zoom into scaleX and scaleY; a zoom set after it would
  // leave the scales at the old value. The aspect passed is the image's own, so both axes get the
  // same scale.
  CamGeom g;
  g.zoom = z;
  g.panX = panX, g.panY = panY;
  g.FitImage(kW, kH, double(kW) / kH, kW, kH);
  return g;
}

// Goes the opposite way to the fixture's Client: a client position becomes an image pixel and then
// a normalised point, where each axis spans 2 across the image.
Point NormAt(const CamGeom& g, double x, double y) { return g.PixelToNorm(g.ClientToPixel(Point(x, y))); }

// The factor is 2 to the power units / 240, so 120 units give the square root of 2 and half a
// notch of 60 gives its square root again. The limits depend on the high-DPI flag: 64 / 1280 =
// 0.05 to 64 without it, 0.1 to 128 with it.
TEST(CamZoom, WheelNotchesMultiplyBySqrt2AndClamp) {
  struct Case {
    double zoom;
    int32_t units, highDpi;
    double want;
  } cases[] = {
      {1, 120, 0, std::sqrt(2.0)}, {1, -120, 0, 1 / std::sqrt(2.0)}, {1, 240, 0, 2.0}, {1, 60, 0, std::pow(2.0, 0.25)},
      {60, 240, 0, 64.0},          {0.06, -120, 0, 64.0 / 1280},     {100, 120, 1, 128.0}, {0.09, -240, 1, 128.0 / 1280},
  };
  // The clamp is applied to the product: 60 * 2 = 120 becomes 64, and 0.06 / 1.414 = 0.042 becomes
  // 0.05. A start already below the range is lifted into it even when zooming out, as 0.09 / 2 =
  // 0.045 ends at 0.1.
  for (const Case& c : cases)
    EXPECT_NEAR(CamWheelZoom(c.zoom, c.units, c.highDpi), c.want, 1e-12) << c.zoom << " " << c.units;
}

TEST(CamZoom, TheImagePointUnderTheCursorStays) {
  // One zoom at the natural size, one above and one below it; all three stay inside the limits
  // after one notch. With a clamped zoom the scale check below would not hold.
  for (const double z : {1.0, 3.0, 0.2}) {
    // The pan starts off zero on both axes, so the zoom has to correct an existing pan and not
    // just set one up for a centred image.
    CamGeom g = Geometry(z, 17, -9);
    const double x = 123, y = 77;
    // The invariant is stated in image pixels: the same client position must map to the same pixel
    // before and after, although scale and pan have both changed.
    const Point before = g.ClientToPixel(Point(x, y));
    CamZoomAbout(g, 120, x, y, 0, double(kW) / kH);
    EXPECT_NEAR(g.scaleX, z * std::sqrt(2.0), 1e-9);
    const Point after = g.ClientToPixel(Point(x, y));
    EXPECT_NEAR(after.x, before.x, 1e-9);
    EXPECT_NEAR(after.y, before.y, 1e-9);
  }
}

// The text has a one-value and a two-value form, chosen by comparing the scales of the two axes.
TEST(CamZoom, StatusTexts) {
  CamGeom g = Geometry(2.0);
  EXPECT_EQ(CamZoomStatus(g), "Zoom: 200.0%");
  g.scaleY = 2.5;
  EXPECT_EQ(CamZoomStatus(g), "X Zoom: 200.0%   Y Zoom: 250.0%");
  // A difference of 0.0009 still counts as equal. Printed by itself this scale would read 200.1%,
  // so the expected text also shows that the single value comes from the X scale.
  g.scaleY = 2.0009;
  EXPECT_EQ(CamZoomStatus(g), "Zoom: 200.0%");
}

// The fractions are of the client's size and the pan is held in client pixels: 0.15 * 640 = 96
// takes panX from 10 to 106, and 0.15 * 360 = 54 takes panY from 20 to -34.
TEST(CamZoom, PanByFractionsOfTheClient) {
  CamGeom g = Geometry(1.0, 10, 20);
  CamPanBy(g, 0.15, -0.15, double(kW) / kH);
  EXPECT_DOUBLE_EQ(g.panX, 10 + 0.15 * kW);
  EXPECT_DOUBLE_EQ(g.panY, 20 - 0.15 * kH);
}

TEST(CamReadout, StatusFormats) {
  // 12.25 has an exact binary value, so printing one decimal is a true tie and goes to the even
  // digit, 12.2. The fields have fixed widths, so the spaces in the expected text matter.
  EXPECT_EQ(CamStatusText(Point(12.25, 3), Point(-0.5, 0.25), false, "2 trackers", false),
            "X:       12.2\tY:        3.0\tU:    -0.5000\tV:     0.2500\tSel: 2 trackers");
  // An empty selection text drops the whole "Sel:" field, label included, while the lock field
  // appears in its place.
  EXPECT_EQ(CamStatusText(Point(0, 0), Point(0, 0), true, "", true),
            "X:        0.0\tY:        0.0\tU:     0.0000\tV:     0.0000\tLock:    ZDROP-LOCK");
  // Integer and float values of one pixel, four channels each. The fourth shows up in both lists
  // when the last argument is true and in neither when it is false, where the label is RGB instead
  // of RGBA.
  const int32_t c[4] = {255, 128, 0, 64};
  const double f[4] = {1, 0.5, 0, 0.25};
  EXPECT_EQ(CamPixelStatus(3, 4, c, f, false), "X: 3\tY: 4\tRGB 255, 128, 0\tFLT: 1.0000, 0.5000, 0.0000");
  EXPECT_EQ(CamPixelStatus(3, 4, c, f, true),
            "X: 3\tY: 4\tRGBA 255, 128, 0, 64\tFLT: 1.0000, 0.5000, 0.0000, 0.2500");
}

TEST(CamDragRules, HandlesThresholdsAndSnap) {
  // A handle adds 0.3 of the motion to the starting size, each axis by itself, and then applies
  // the lower limit. Here x grows from 0.02 to 0.05 while y alone meets the limit.
  const Point s = CamGrowHandle(Point(0.02, 0.03), Point(0.1, -0.2), kCamMinSize);
  EXPECT_DOUBLE_EQ(s.x, 0.02 + 0.3 * 0.1);
  EXPECT_DOUBLE_EQ(s.y, kCamMinSize);  // 0.03 - 0.06 is below the minimum
  // The limit is an argument: with 0 the x size of 0.02 - 0.3 stops at 0 and does not turn
  // negative, and y ends at 0.06.
  const Point m = CamGrowHandle(Point(0.02, 0.03), Point(-1, 0.1), 0.0);
  EXPECT_DOUBLE_EQ(m.x, 0.0);
  EXPECT_DOUBLE_EQ(m.y, 0.03 + 0.03);
  // The limit itself is not yet past: 4 stays a click and 5 is a drag. A third value of 1 raises
  // the limit from 4 to 8. The axes are tested separately, since (8, 8) is more than 11 pixels
  // away in a straight line and still counts as a click.
  struct T {
    int32_t dx, dy, s;
    bool past;
  } thresholds[] = {{4, 4, 0, false}, {5, 0, 0, true}, {0, -5, 0, true}, {8, 8, 1, false}, {0, 9, 1, true}};
  for (const T& t : thresholds) EXPECT_EQ(CamPastThreshold(t.dx, t.dy, t.s), t.past) << t.dx << " " << t.dy;
  // Normalised coordinates span 2 over the image, so 4 / 640 is 2 pixels. Two pixels on both axes
  // at once still snap, while 2.25 pixels on one axis do not, so the rule works per axis and not
  // on the distance.
  EXPECT_TRUE(CamSpotSnaps(Point(0, 0), Point(4.0 / kW, -4.0 / kH), kW, kH));
  EXPECT_FALSE(CamSpotSnaps(Point(0, 0), Point(4.5 / kW, 0), kW, kH));
  // A NaN coordinate must give no snap. Comparisons with NaN are false, so the rule has to be
  // written as "within the limit" and not as the negation of "beyond the limit".
  EXPECT_FALSE(CamSpotSnaps(Point(0, 0), Point(0, NAN), kW, kH));
}

// Mode 0 keeps the pop-up shut even during a drag, mode 1 opens it during a drag and mode 2
// without one too. The last three rows start from a case that would open in mode 2 and spoil one
// condition each: two trackers selected, a locked one, a planar one.
TEST(CamPopup, WhenItOpens) {
  struct Case {
    int32_t mode;
    bool drag;
    int32_t selected;
    bool locked, planar, want;
  } cases[] = {
      {0, true, 1, false, false, false}, {1, false, 1, false, false, false}, {1, true, 1, false, false, true},
      {2, false, 1, false, false, true}, {2, true, 2, false, false, false},  {2, true, 1, true, false, false},
      {2, true, 1, false, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CamPopupWanted(c.mode, c.drag, c.selected, c.locked, c.planar), c.want) << c.mode << c.drag;
}

TEST(CamPopup, SideKeepsUntilTheSixthBand) {
  // A 600-wide view centred at 300: the band is 200..400.
  EXPECT_EQ(CamPopupSide(100, 300, 600, 0), 1);     // left of the band: right side
  // The old pop-up position, 900, is on the right, yet the answer is left: outside the band the
  // tracker's position decides and the previous side has no say.
  EXPECT_EQ(CamPopupSide(550, 300, 600, 900), -1);  // right of the band: left side
  // Coming back into the band with the pop-up on the left keeps it there ...
  EXPECT_EQ(CamPopupSide(350, 300, 600, 250), -1);
  // One pixel inside the band the pop-up keeps its side; at 199, in the next check, it changes.
  // The band stops the pop-up from jumping back and forth while a tracker is dragged around the
  // middle.
  EXPECT_EQ(CamPopupSide(201, 300, 600, 150), -1);
  // ... until the tracker passes a sixth of the width left of the middle.
  EXPECT_EQ(CamPopupSide(199, 300, 600, 150), 1);
  // The same tracker position as in the check with 250, but with the pop-up on the right, gives
  // the right side. Inside the band the answer depends on where the pop-up was, so the caller has
  // to pass its last position.
  EXPECT_EQ(CamPopupSide(350, 300, 600, 450), 1);
}

// The 80 x 80 pop-up is centred on the given point, so its corner starts 40 to the left and above:
// (400, 250) gives (360, 210).
TEST(CamPopup, CornerIsPushedInsideTheView) {
  // The clamp works on the corner, in 100..700 across and 50..450 down. 760 - 40 = 720 becomes 700
  // and 600 - 40 = 560 becomes 450, without taking off the pop-up's own 80; 90 - 40 = 50 is raised
  // to 100.
  const PickRect view{100, 50, 700, 450};
  struct Case {
    double cx, cy;
    int32_t left, top;
  } cases[] = {{400, 250, 360, 210}, {90, 250, 100, 210}, {400, 40, 360, 50}, {760, 250, 700, 210}, {400, 600, 360, 450}};
  for (const Case& c : cases) {
    int32_t l = 0, t = 0;
    CamPopupCorner(c.cx, c.cy, 80, 80, view, l, t);
    EXPECT_EQ(l, c.left) << c.cx;
    EXPECT_EQ(t, c.top) << c.cy;
  }
  // With a second argument of 0 the size is twice the 48 given, and raising that argument to 1
  // doubles it again to 192.
  EXPECT_EQ(CamPopupSize(48, 0, 16), 96);
  EXPECT_EQ(CamPopupSize(48, 1, 16), 192);
}

// ---------------------------------------------------------------- drags on a scene

class CamEditScene : public ::testing::Test {
 protected:
  // The same frame that Keyed puts its key on and Key reads by default, so commands acting on the
  // current frame meet that key.
  CamEditScene() { doc.currentFrame = 10; }

  // Returns the row of a new tracker that is enabled at frame 0 and has a key at frame 10. The key
  // has to be there before TrackTrkFrame runs on its frame, hence the order inside the one Fill.
  int32_t Keyed(double u, double v) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      axs.SetTrkEnabled(t, 0, true);
      axs.SetTrkKey(t, 10, Point(u, v), false);
      TrackTrkFrame(axs, t, 10, nullptr, nullptr);
    });
    return t;
  }
  // A missing key is returned as NaN, which fails every EXPECT_NEAR and EXPECT_EQ it reaches. A
  // key lost by an edit therefore shows up as a failure and not as a believable position.
  Point Key(int32_t t, int32_t n = 10) {
    const int32_t i = axs.FindTrkKey(t, n);
    return i < 0 ? Point(NAN, NAN) : axs.GetTrkKeyPos(t, i, true);
  }
  // Gives an empty string when there is no undo text, so a missing step differs from any named
  // one.
  std::string UndoName() {
    Str s;
    return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
  }
  int32_t Units() const { return static_cast<int32_t>(doc.undolist.Count()); }
  Point Client(const Point& n) { return g.NormToClient(n); }

  // The scene has to be declared before doc and axs: members are initialised in order of
  // declaration, and both references are taken from it.
  TrkScene scene{100};
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  CamGeom g = Geometry();
  CamDrag drag;
};

// Creating takes effect at the press; the release just closes and names the undo step. The new
// tracker also becomes selected, and the tracker display is on afterwards, so the user can see
// what the click made.
TEST_F(CamEditScene, AClickMakesATrackerAtTheClickedPixel) {
  const int32_t units = Units();
  const int32_t t = CamBeginCreate(doc, drag, g, scene.camera, 101, 57, CamTrkCreate{}, -1);
  // A negative row means that nothing was created. Stopping here keeps the later lines from using
  // it as a tracker.
  ASSERT_GE(t, 0);
  EXPECT_EQ(drag.mouseMode, CAMM_CREATE);
  EXPECT_EQ(CamEditRelease(doc, drag), "Create Tracker");
  EXPECT_EQ(drag.mouseMode, CAMM_IDLE);
  EXPECT_EQ(Units(), units + 1);
  EXPECT_EQ(UndoName(), "Create Tracker");
  // u = (pixel + 0.5) * 2 / size - 1 with pixel = client - 0.5 at scale 1.
  EXPECT_NEAR(Key(t).x, 101.0 * 2 / kW - 1, 1e-6);
  // At y = 57 this is 114 / 360 - 1 = -0.683. The half pixels of the two conversions cancel, which
  // leaves client * 2 / size - 1.
  EXPECT_NEAR(Key(t).y, 57.0 * 2 / kH - 1, 1e-6);
  EXPECT_TRUE(axs.IsTrkSelected(t));
  EXPECT_TRUE(UiState(doc).TestViewFlag(CAMVU_SHOW_TRACKERS));
}

// One gesture is made of several moves, and the result must depend on the gear changes but not on
// how far the mouse strayed in between. "back and forth" reaches 200 and ends at -40, which leaves
// -10 client pixels.
TEST_F(CamEditScene, DragsMoveByTheGearOfTheKeys) {
  // Each row: moves (dx, key flags) from the press; the key's motion in
  // client pixels follows the gains 0.25, Shift 2 and Ctrl 0.02, and a change
  // of gear starts from the point reached.
  struct Move {
    // Positions are offsets from the press, not from the previous move. In keys, 4 is Shift and 8
    // is Ctrl.
    int32_t dx, keys;
  };
  struct Case {
    const char* what;
    std::vector<Move> moves;
    double want;  // client pixels
  } cases[] = {
      {"plain 200", {{200, 0}}, 0.25 * 200},
      {"Shift from 6", {{6, 4}, {206, 4}}, 0.25 * 6 + 2.0 * 200},
      {"Ctrl from 6", {{6, 8}, {206, 8}}, 0.25 * 6 + double(0.02f) * 200},
      {"plain then Ctrl", {{100, 0}, {100, 8}, {300, 8}}, 0.25 * 100 + double(0.02f) * 200},
      {"back and forth", {{200, 0}, {-40, 0}}, 0.25 * -40},
  };
  // A drag begins in the plain gear. In "Shift from 6" the first 6 pixels therefore count 0.25
  // each although Shift is already held; that move changes the gear there, and the next 200 count
  // 2 each: 1.5 + 400 = 401.5.
  for (const Case& c : cases) {
    const Point k0(-0.2, 0.1);
    // Every row gets a tracker of its own at the same place. The earlier ones remain in the scene,
    // which does no harm because CamBeginMove is given the row and does not search by position.
    const int32_t t = Keyed(k0.x, k0.y);
    const Point p0 = Client(k0);
    // A press 3 pixels off the tracker: the tracker does not jump to it.
    const int32_t px = static_cast<int32_t>(std::lround(p0.x)) + 3, py = static_cast<int32_t>(std::lround(p0.y));
    // Taken before the press, since pressing may already change the scene, for example the
    // selection. The undo has to bring back that state too.
    const std::string before = scene.Bytes();
    ASSERT_TRUE(CamBeginMove(doc, drag, g, scene.camera, t, px, py, false)) << c.what;
    // The y coordinate never leaves the press, so any y motion of the key would come from the
    // gearing or the coordinate conversion. In "plain then Ctrl" the second move stays at 100 and
    // just changes the gear, giving 25 + 4 = 29.
    for (const Move& m : c.moves) CamEditMove(doc, drag, g, px + m.dx, py, m.keys, false);
    EXPECT_EQ(CamEditRelease(doc, drag), "Move Tracker") << c.what;
    const Point moved = Client(Key(t));
    EXPECT_NEAR(moved.x - p0.x, c.want, 1e-3) << c.what;
    EXPECT_NEAR(moved.y - p0.y, 0.0, 1e-3) << c.what;
    // One undo brings back the bytes.
    doc.UndoStep();
    // Compared inside EXPECT_TRUE, so a mismatch prints the row's name and not two complete scene
    // dumps.
    EXPECT_TRUE(scene.Bytes() == before) << c.what;
  }
}

TEST_F(CamEditScene, AClickWithoutMotionSelects) {
  // The second tracker starts out selected, so the click must both select the first and drop the
  // other.
  const int32_t t = Keyed(0.3, -0.4), other = Keyed(0.5, 0.5);
  scene.Fill([&] { axs.SetTrkSelected(other, true); });
  const Point k = Key(t);
  const Point p = Client(k);
  ASSERT_TRUE(CamBeginMove(doc, drag, g, scene.camera, t, int32_t(p.x), int32_t(p.y), false));
  // Four pixels on each axis is the largest motion that still counts as a click, so the move
  // reports no change and the release names a selection, not a move.
  EXPECT_EQ(CamEditMove(doc, drag, g, int32_t(p.x) + 4, int32_t(p.y) - 4, 0, false), CAMMOVE_NONE);
  EXPECT_EQ(CamEditRelease(doc, drag), "Select Tracker");
  EXPECT_EQ(UndoName(), "Select Tracker");
  // Exact equality is intended: a click must not write the key at all. Converting the position to
  // client pixels and back could change its last digits.
  EXPECT_EQ(Key(t).x, k.x);
  EXPECT_EQ(Key(t).y, k.y);
  EXPECT_TRUE(axs.IsTrkSelected(t));
  EXPECT_FALSE(axs.IsTrkSelected(other));
}

TEST_F(CamEditScene, CancelledDragsLeaveTheSceneAsItWas) {
  // Move, create and both handles, cancelled mid-drag.
  for (int32_t kind = 0; kind < 4; ++kind) {
    const int32_t t = Keyed(0.1, 0.1);
    scene.Fill([&] {
      axs.ClearTrkSelection();
      axs.SetTrkSelected(t, true);
    });
    // Empties the history left by the setup and by the previous round, so the unit counts below
    // can be absolute: 0 after a cancel, 1 after a complete drag.
    doc.ClearUndo();
    const std::string before = scene.Bytes();
    const Point p = Client(Key(t));
    // The cast may drop a fraction of a pixel. Motion is measured from the press, so the small
    // offset has no effect on the distances checked later.
    const int32_t x = int32_t(p.x), y = int32_t(p.y);
    switch (kind) {
      case 0: ASSERT_TRUE(CamBeginMove(doc, drag, g, scene.camera, t, x, y, false)); break;
      // This press lies away from the tracker at (x, y), so the moves below start with a large
      // jump. Cancelling has to remove the created tracker as well as its motion.
      case 1: ASSERT_GE(CamBeginCreate(doc, drag, g, scene.camera, 20, 30, CamTrkCreate{}, -1), 0); break;
      case 2: ASSERT_TRUE(CamBeginHandle(doc, drag, CAMM_SIZE, t, x, y)); break;
      default: ASSERT_TRUE(CamBeginHandle(doc, drag, CAMM_SEARCH, t, x, y)); break;
    }
    EXPECT_EQ(CamEditMove(doc, drag, g, x + 80, y + 40, 0, false), CAMMOVE_CHANGED);
    // A second change inside the same drag: cancelling must go back to the state before the press,
    // not just to the one before the last move.
    EXPECT_EQ(CamEditMove(doc, drag, g, x + 120, y - 40, 0, false), CAMMOVE_CHANGED);
    EXPECT_TRUE(CamEditCancel(doc, drag));
    EXPECT_EQ(drag.mouseMode, CAMM_IDLE);
    EXPECT_EQ(Units(), 0) << kind;
    EXPECT_TRUE(scene.Bytes() == before) << kind;
    // With the drag gone there is nothing to cancel. The false result lets a caller tell a key
    // press that ended a drag from one that did not.
    EXPECT_FALSE(CamEditCancel(doc, drag));
    // The document must not stay in its held state after a cancel, or the next edit would not
    // start as a step of its own.
    EXPECT_FALSE(doc.holding) << kind;
    // The next drag starts afresh from the key as it was and is one step.
    const Point k0 = Key(t);
    // The same CamDrag object is used again, so a start point, gear or threshold flag left by the
    // cancelled drag would show in the distance: 40 pixels in the plain gear must give exactly 10.
    ASSERT_TRUE(CamBeginMove(doc, drag, g, scene.camera, t, x, y, false)) << kind;
    EXPECT_EQ(CamEditMove(doc, drag, g, x + 40, y, 0, false), CAMMOVE_CHANGED) << kind;
    EXPECT_EQ(CamEditRelease(doc, drag), "Move Tracker") << kind;
    EXPECT_EQ(drag.mouseMode, CAMM_IDLE);
    EXPECT_EQ(Units(), 1) << kind;
    EXPECT_NEAR(Client(Key(t)).x - Client(k0).x, 0.25 * 40, 1e-3) << kind;
    EXPECT_NEAR(Key(t).y, k0.y, 1e-12) << kind;
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before) << kind;
  }
}

TEST_F(CamEditScene, HandlesGrowByAThirdOfTheMotionFromThePress) {
  const int32_t t = Keyed(0, 0);
  // Both sizes are read before either drag. The last check compares with m0, so it also shows that
  // resizing the tracker left the height of its search area alone.
  const Point s0 = axs.GetTrkSizeUV(t, 10), m0 = axs.GetTrkSearch(t, 10);
  const Point p = Client(Key(t));
  ASSERT_TRUE(CamBeginHandle(doc, drag, CAMM_SIZE, t, int32_t(p.x), int32_t(p.y)));
  // Two moves: only the last counts, from the press.
  CamEditMove(doc, drag, g, int32_t(p.x) + 500, int32_t(p.y), 0, false);
  // The large first move would have added 0.3 * 2 * 500 / 640 = 0.47. The expected growth comes
  // from this one alone: 64 / 640 and 36 / 360 are both a tenth, so each axis grows by 0.06.
  CamEditMove(doc, drag, g, int32_t(p.x) + 64, int32_t(p.y) + 36, 0, false);
  EXPECT_EQ(CamEditRelease(doc, drag), "Resize Tracker");
  const Point s1 = axs.GetTrkSizeUV(t, 10);
  EXPECT_NEAR(s1.x, s0.x + 0.3 * 2.0 * 64 / kW, 1e-6);
  EXPECT_NEAR(s1.y, s0.y + 0.3 * 2.0 * 36 / kH, 1e-6);
  ASSERT_TRUE(CamBeginHandle(doc, drag, CAMM_SEARCH, t, int32_t(p.x), int32_t(p.y)));
  // 6400 pixels to the left is -20 in normalised units, so the search width would drop by 6; it
  // stops at 0, while y still grows by 0.053. Holding one axis must not hold the other.
  CamEditMove(doc, drag, g, int32_t(p.x) - 6400, int32_t(p.y) + 32, 0, false);
  EXPECT_EQ(CamEditRelease(doc, drag), "Resize Search");
  const Point m1 = axs.GetTrkSearch(t, 10);
  EXPECT_NEAR(m1.x, 0.0, 1e-9);  // held at 0
  EXPECT_NEAR(m1.y, m0.y + 0.3 * 2.0 * 32 / kH, 1e-6);
}

TEST_F(CamEditScene, ATrackerRemovedUnderTheDragAbandonsIt) {
  const int32_t t = Keyed(0.2, 0.2);
  // Makes the absolute count of 0 units at the end meaningful, whatever the setup recorded.
  doc.ClearUndo();
  const std::string before = scene.Bytes();
  const Point p = Client(Key(t));
  ASSERT_TRUE(CamBeginMove(doc, drag, g, scene.camera, t, int32_t(p.x), int32_t(p.y), false));
  // The drag has already changed the key here, so its undo group holds real edits when the tracker
  // goes away.
  EXPECT_EQ(CamEditMove(doc, drag, g, int32_t(p.x) + 50, int32_t(p.y), 0, false), CAMMOVE_CHANGED);
  // A remote command deletes it while the mouse is captured.
  DeleteTrackers(doc, &t, 1);
  // The next move finds its tracker gone and gives up the whole open group. The deletion was made
  // inside that group, so it is rolled back too: the tracker returns and no undo step remains.
  EXPECT_EQ(CamEditMove(doc, drag, g, int32_t(p.x) + 60, int32_t(p.y), 0, false), CAMMOVE_ABANDONED);
  EXPECT_EQ(drag.mouseMode, CAMM_IDLE);
  EXPECT_EQ(Units(), 0);
  EXPECT_TRUE(scene.Bytes() == before);
}

// ---------------------------------------------------------------- the menu's commands

class CamMenuScene : public CamEditScene {
 protected:
  // Replaces the selection: it is cleared first, so an empty list leaves nothing selected.
  void Select(std::initializer_list<int32_t> ts) {
    scene.Fill([&] {
      axs.ClearTrkSelection();
      for (const int32_t t : ts) axs.SetTrkSelected(t, true);
    });
  }
  // Runs the command: its label, one unit, and one undo restores the bytes.
  void RunAndUndo(int32_t id, const std::function<void()>& check) {
    // The history has to be emptied first for the count of 1 to hold. Because the command is
    // undone at the end, calls in a row all start from the same scene and their order does not
    // matter.
    doc.ClearUndo();
    const std::string before = scene.Bytes();
    EXPECT_EQ(CamTrackerMenuCommand(doc, true, id), CAMCMD_DONE) << id;
    EXPECT_EQ(UndoName(), CamTrackerCommandLabel(id)) << id;
    EXPECT_EQ(Units(), 1) << id;
    // Runs between the command and the undo, the one moment when the command's effect is in the
    // scene.
    check();
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before) << "undo of " << id;
  }
  // An attribute that was never written has no int type, and the caller's default stands in for
  // it. TRACKER_EXPORTABLE is read with a default of 1, so an unset one is not mistaken for a
  // cleared one.
  int32_t Attr(int32_t t, int32_t a, int32_t dflt = 0) {
    return doc.GetSafeType(A_TRACKER, t, a) == DT_INT ? doc.GetInt(A_TRACKER, t, a) : dflt;
  }
};

TEST_F(CamMenuScene, CommonValueAndTheFlagCommands) {
  const int32_t a = Keyed(0, 0), b = Keyed(0.2, 0);
  Select({a, b});
  // Sets the attribute on one of the two alone; the other counts as 0, which makes the selection
  // mixed.
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, a, TRACKER_ISSEED); });
  // -1 means that the selected trackers disagree. With the second argument false the answer is -2,
  // no usable value, although two trackers are selected.
  EXPECT_EQ(CamSelTrkValue(doc, true, CAMSEL_SEED, 10), -1);
  EXPECT_EQ(CamSelTrkValue(doc, false, CAMSEL_SEED, 10), -2);
  // Mixed (-1 < 1): both become seeds.
  RunAndUndo(IDM_TRK_SEED, [&] {
    EXPECT_EQ(Attr(a, TRACKER_ISSEED), 1);
    EXPECT_EQ(Attr(b, TRACKER_ISSEED), 1);
  });
  // The pegged flag is bit 0x10 of the axis-lock attribute, not an attribute of its own, so it is
  // tested with a mask.
  RunAndUndo(IDM_TRK_PEGGED, [&] {
    EXPECT_EQ(Attr(a, TRACKER_AXLOCK) & 0x10, 0x10);
    EXPECT_EQ(Attr(b, TRACKER_AXLOCK) & 0x10, 0x10);
  });
  RunAndUndo(IDM_TRK_FAR_HORIZON, [&] { EXPECT_EQ(Attr(b, TRACKER_WANTFAR), 1); });
  // Exportable by default: the command clears it.
  RunAndUndo(IDM_TRK_EXPORTABLE, [&] { EXPECT_EQ(Attr(a, TRACKER_EXPORTABLE, 1), 0); });
  RunAndUndo(IDM_TRK_CLIFFHANGER, [&] { EXPECT_EQ(Attr(a, TRACKER_CLIFF), 1); });
  RunAndUndo(IDM_TRK_WHITE_SPOT, [&] {
    EXPECT_EQ(axs.GetTrkType(a), 2);
    EXPECT_EQ(CamSelTrkValue(doc, true, CAMSEL_TYPE, 10), 2);
  });
  // Two different refusals: a tracker command that cannot run here is still recognised, while an
  // id that is not a tracker command is reported as not handled, so the caller can try elsewhere.
  EXPECT_EQ(CamTrackerMenuCommand(doc, false, IDM_TRK_SEED), CAMCMD_REFUSED);
  EXPECT_EQ(CamTrackerMenuCommand(doc, true, IDM_VIEW_TRACKERS), CAMCMD_NOT_MINE);
}

// In the lock value, 1 holds the side, 2 the depth and 4 the height, and the origin, floor and
// axis commands add 8. An axis command leaves its own direction free: 8 + 4 + 2 = 14 for
// left/right, 8 + 4 + 1 = 13 for front/back and 8 + 2 + 1 = 11 for vertical.
TEST_F(CamMenuScene, AxisLocks) {
  struct Case {
    int32_t id, old, want;
  } cases[] = {
      {IDM_TRK_UNCONSTRAINED, 15, 0}, {IDM_TRK_AT_ORIGIN, 0, 15},         {IDM_TRK_AT_ORIGIN, 15, 0},
      {IDM_TRK_LOCKED_SPINNERS, 3, 7}, {IDM_TRK_ON_FLOOR, 12, 0},        {IDM_TRK_ON_LEFT_RIGHT_AXIS, 0, 14},
      {IDM_TRK_ON_FRONT_BACK_AXIS, 1, 13}, {IDM_TRK_ON_VERTICAL_AXIS, 0, 11}, {IDM_TRK_SIDE_LOCKED, 6, 7},
      {IDM_TRK_DEPTH_LOCKED, 7, 5},   {IDM_TRK_HEIGHT_LOCKED, 3, 7},     {IDM_VIEW_TRACKERS, 3, -1},
  };
  // Repeating a command takes it back: origin turns 15 into 0 and floor turns 12 into 0. The
  // single locks flip their own bit, so depth makes 7 into 5. An id that is no axis lock gives -1,
  // which cannot be a lock value.
  for (const Case& c : cases) EXPECT_EQ(CamAxisLockValue(c.id, c.old), c.want) << c.id;
  // "Height locked" twice puts the bits back; the pegged bit stays.
  const int32_t t = Keyed(0, 0);
  Select({t});
  // 0x11 is the pegged bit plus the side lock. The height command flips 4 on and off again, giving
  // 0x15 and then 0x11, so the lock arithmetic must leave bit 0x10 out.
  scene.Fill([&] { doc.SetInt(0x10 | 1, A_TRACKER, t, TRACKER_AXLOCK); });
  doc.ClearUndo();
  ASSERT_EQ(CamTrackerMenuCommand(doc, true, IDM_TRK_HEIGHT_LOCKED), CAMCMD_DONE);
  EXPECT_EQ(UndoName(), "Tracker Axis Locks");
  EXPECT_EQ(Attr(t, TRACKER_AXLOCK), 0x10 | 5);
  ASSERT_EQ(CamTrackerMenuCommand(doc, true, IDM_TRK_HEIGHT_LOCKED), CAMCMD_DONE);
  EXPECT_EQ(Attr(t, TRACKER_AXLOCK), 0x10 | 1);
  RunAndUndo(IDM_TRK_AT_ORIGIN, [&] { EXPECT_EQ(Attr(t, TRACKER_AXLOCK), 0x10 | 15); });
}

TEST_F(CamMenuScene, MenuStatesFollowTheDocument) {
  // Starts at a value that is not one of the expected states, so the first check fails unless the
  // call really writes the result.
  int32_t st = 7;
  UiState(doc).view_flags |= CAMVU_SHOW_TRACKERS;
  // The return value tells whether the id is known; the state comes back in the last argument, 1
  // for checked, 0 for unchecked and -2 for greyed.
  ASSERT_TRUE(CamMenuState(doc, true, false, IDM_VIEW_TRACKERS, st));
  EXPECT_EQ(st, 1);
  UiState(doc).view_flags &= ~CAMVU_SHOW_TRACKERS;
  CamMenuState(doc, true, false, IDM_VIEW_TRACKERS, st);
  EXPECT_EQ(st, 0);
  UiState(doc).taffy_flags = 0x200;
  CamMenuState(doc, true, false, IDM_VIEW_RADAR, st);
  EXPECT_EQ(st, 1);
  // The create item takes its check mark from the third argument, the view's own mode, and not
  // from the document.
  CamMenuState(doc, true, true, IDM_TRK_CREATE_TRACKERS, st);
  EXPECT_EQ(st, 1);
  // Nothing selected: the tracker items are greyed.
  Select({});
  CamMenuState(doc, true, false, IDM_TRK_SEED, st);
  EXPECT_EQ(st, -2);
  CamMenuState(doc, true, false, IDM_TRK_DELETE_SELECTED, st);
  EXPECT_EQ(st, -2);
  const int32_t t = Keyed(0, 0);
  Select({t});
  // The key made by Keyed is on the current frame, so "key" is checked and "unkey" is not. The
  // lock attribute was never set, which counts as unconstrained.
  CamMenuState(doc, true, false, IDM_TRK_KEY, st);
  EXPECT_EQ(st, 1);
  CamMenuState(doc, true, false, IDM_TRK_UNKEY, st);
  EXPECT_EQ(st, 0);
  CamMenuState(doc, true, false, IDM_TRK_UNCONSTRAINED, st);
  EXPECT_EQ(st, 1);
  // Combining needs more than the one tracker selected here. Pattern match is greyed for another
  // reason: the second argument is false, even though a tracker is selected.
  CamMenuState(doc, true, false, IDM_TRACK_COMBINE, st);
  EXPECT_EQ(st, -2);
  CamMenuState(doc, false, false, IDM_TRK_PATTERN_MATCH, st);
  EXPECT_EQ(st, -2);
  // Burn-in: the kinds set the mode and turn it on in the camera view.
  UiState(doc).burnin_when = 0;
  EXPECT_TRUE(CamBurninCommand(doc, IDM_PERSP_BURN_TCODE));
  EXPECT_EQ(UiState(doc).burnin_mode, 3);
  EXPECT_EQ(UiState(doc).burnin_when, kBurninCamera);
  // Choosing the camera item while its bit is set clears it again, so this command is a toggle,
  // unlike the kinds, which turn burn-in on.
  EXPECT_TRUE(CamBurninCommand(doc, IDM_PERSP_BURN_CAMERA));
  EXPECT_EQ(UiState(doc).burnin_when, 0u);
  EXPECT_FALSE(CamBurninCommand(doc, IDM_VIEW_TRACKERS));
}

TEST_F(CamMenuScene, ObjectListCamerasThenTheirMovingObjects) {
  const int32_t mover = scene.AddMoving();
  const auto items = CamObjectMenuItems(doc);
  ASSERT_EQ(items.size(), 2u);
  // A menu id is the base plus the object's row, so the chosen object can be found from the id
  // alone. The mover comes after the camera.
  EXPECT_EQ(items[0].first, kCamObjectMenuFirst + scene.camera);
  EXPECT_EQ(items[1].first, kCamObjectMenuFirst + mover);
}

// A left press on a tracker: modifiers x the view's modes x the tracker's
// state -> the action and its undo step, in the view's order of precedence
// (Alt links, Shift toggles, then the delete mode, the lock, the offsets, a drag).
TEST(CamTrackerPress, ModifiersModesAndStateChooseTheActionAndItsUndoStep) {
  struct Case {
    const char* what;
    CamTrkPressIn in;
    CamTrkPressAction action;
    std::string undo;
  };
  // Starts from a press whose flags are at their defaults except for the active object, and lets
  // each row set just what it is about. The row for a view of another object has to clear that
  // flag itself.
  auto with = [](auto set) {
    CamTrkPressIn in;
    in.showsActiveObject = true;
    set(in);
    return in;
  };
  // Rows that set several flags fix the precedence: when two rules apply, the expected action
  // shows which one wins. An empty undo name means that the press itself records no step, because
  // it is ignored, refused or starts a drag that names its step at the release.
  const Case cases[] = {
      {"plain press drags", with([](auto&) {}), CAMTP_MOVE, ""},
      {"Alt onto a linkable tracker links", with([](auto& i) { i.alt = i.linkable = true; }), CAMTP_LINK,
       "Set linked tracker"},
      {"Alt onto one that cannot be linked beeps", with([](auto& i) { i.alt = true; }), CAMTP_BEEP, ""},
      {"Alt with the tracker panel open is a plain press", with([](auto& i) { i.alt = i.trackerPanelOpen = true; }),
       CAMTP_MOVE, ""},
      {"Alt outranks Shift", with([](auto& i) { i.alt = i.shift = i.linkable = true; }), CAMTP_LINK,
       "Set linked tracker"},
      {"Shift toggles the selection", with([](auto& i) { i.shift = true; }), CAMTP_TOGGLE_SELECT, "Toggle Selection"},
      {"Shift in a view of another object beeps", with([](auto& i) { i.shift = true, i.showsActiveObject = false; }),
       CAMTP_BEEP, ""},
      {"Shift on the selected tracker with an active offset drags it keeping the offset",
       with([](auto& i) { i.shift = i.isOnlySelected = i.offsetActive = true; }), CAMTP_RAWKEY, ""},
      {"Shift on a locked selected tracker with an offset toggles",
       with([](auto& i) { i.shift = i.isOnlySelected = i.offsetActive = i.locked = true; }), CAMTP_TOGGLE_SELECT,
       "Toggle Selection"},
      {"Shift under the lock does nothing", with([](auto& i) { i.shift = i.shouldLock = true; }), CAMTP_NOTHING, ""},
      {"the delete mode deletes", with([](auto& i) { i.deleteMode = true; }), CAMTP_DELETE, "Delete tracker"},
      {"the delete mode outranks the lock", with([](auto& i) { i.deleteMode = i.shouldLock = true; }), CAMTP_DELETE,
       "Delete tracker"},
      {"under the lock another tracker is ignored", with([](auto& i) { i.shouldLock = true; }), CAMTP_NOTHING, ""},
      {"under the lock the selected one drags", with([](auto& i) { i.shouldLock = i.isOnlySelected = true; }),
       CAMTP_MOVE, ""},
      {"a locked tracker is selected", with([](auto& i) { i.locked = true; }), CAMTP_SELECT, "Select tracker"},
      {"a locked selected tracker under the lock complains",
       with([](auto& i) { i.locked = i.shouldLock = i.isOnlySelected = true; }), CAMTP_COMPLAIN_LOCKED, ""},
      {"editing offsets selects and drags the offset", with([](auto& i) { i.editOffsets = i.offsetActive = true; }),
       CAMTP_SELECT_OFFSET, "Select tracker"},
      {"editing offsets without an active offset drags", with([](auto& i) { i.editOffsets = true; }), CAMTP_MOVE, ""},
      {"an active offset alone drags", with([](auto& i) { i.offsetActive = true; }), CAMTP_MOVE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Deciding needs no document, so the whole table runs without a scene. CamTrackerPressStep
    // carries out such a decision and is tested on a scene further down.
    const CamTrkPress d = CamDecideTrackerPress(c.in);
    EXPECT_EQ(d.action, c.action);
    EXPECT_EQ(std::string(d.undo), c.undo);
  }
}

// The handles of the selected tracker: which mode a press starts, search
// before size before offset before the crosshair's four arms.
TEST(CamTrackerPress, HandleHitsStartTheirModes) {
  // Handles can overlap, so the hit is a set of bits and one press may carry several. Shift
  // matters for the offset handle, where it switches to CAMM_RAWKEY, while the search handle and
  // the crosshair arms keep their mode. A result of 0 means that no handle was hit.
  const struct {
    uint32_t hit;
    bool shift;
    int32_t mode;
  } cases[] = {
      {0, false, 0},
      {0, true, 0},
      {CAMHDL_SEARCH, false, CAMM_SEARCH},
      {CAMHDL_SEARCH | CAMHDL_SIZE | CAMHDL_OFFSET, true, CAMM_SEARCH},
      {CAMHDL_SIZE | CAMHDL_OFFSET, false, CAMM_SIZE},
      {CAMHDL_OFFSET, false, CAMM_OFFSET},
      {CAMHDL_OFFSET, true, CAMM_RAWKEY},
      {CAMHDL_OFFSET | CAMHDL_CROSS1_NEG, false, CAMM_OFFSET},
      {CAMHDL_CROSS0_POS, false, CAMM_CROSS},
      {CAMHDL_CROSS0_NEG, false, CAMM_CROSS + 1},
      {CAMHDL_CROSS1_POS, true, CAMM_CROSS + 2},
      {CAMHDL_CROSS1_NEG, false, CAMM_CROSS + 3},
  };
  // The four arms use consecutive modes from CAMM_CROSS on: arm pair 0 positive and negative, then
  // pair 1 in the same order. Code that tests for the crosshair must cover the whole range.
  for (const auto& c : cases) EXPECT_EQ(CamHandlePressMode(c.hit, c.shift), c.mode) << c.hit << " shift " << c.shift;
}

// A press where no tracker is: the picked item's kind x Shift x the Z-drop
// lock -> the action and its undo step.
TEST(CamTrackerPress, PickedItemsChooseTheActionAndItsUndoStep) {
  // Kind 0 means that nothing was picked. Placing needs both the Z-drop lock and exactly one
  // selected tracker; with the lock alone an empty press still starts a lasso.
  const struct {
    int32_t kind;
    bool shift, zdrop, oneSelected;
    CamItemPressAction action;
    std::string undo;
  } cases[] = {
      {0, false, false, false, CAMIP_LASSO, ""},
      {0, true, false, true, CAMIP_LASSO, ""},
      {0, false, true, true, CAMIP_PLACE, ""},
      {0, false, true, false, CAMIP_LASSO, ""},
      {TK_MESH, true, false, false, CAMIP_TOGGLE_MESH, ""},
      {TK_MESH, false, false, false, CAMIP_SELECT_ITEM, "Select something"},
      {TK_MESH, true, true, false, CAMIP_LASSO, ""},  // the Z-drop lock hides meshes
      {TK_MESH, true, true, true, CAMIP_PLACE, ""},
      {TK_TRACKER, false, false, false, CAMIP_SELECT_TRACKER, "Switch and Select"},
      {TK_TRACKER, true, true, true, CAMIP_SELECT_TRACKER, "Switch and Select"},
      {TK_CAMERA, true, false, false, CAMIP_SELECT_ITEM, "Select something"},
      {TK_LIGHT, false, true, true, CAMIP_SELECT_ITEM, "Select something"},
  };
  // Just the mesh rows depend on Shift and the lock. A tracker is selected in either case, a light
  // is still picked under the lock, and Shift on a camera selects it as a plain press does.
  for (const auto& c : cases) {
    const CamItemPress d = CamDecideItemPress(c.kind, c.shift, c.zdrop, c.oneSelected);
    EXPECT_EQ(d.action, c.action) << c.kind << " shift " << c.shift << " zdrop " << c.zdrop;
    EXPECT_EQ(std::string(d.undo), c.undo) << c.kind;
  }
}

// The order of a left press: the keys held, the modes and the panels -> the
// stages tried, the last always taking the click.
TEST(CamPressOrder, KeysModesAndPanelsChooseTheStagesTried) {
  using S = std::vector<CamPressStage>;
  // The expected value is the complete ordered list, so an extra stage, a missing one or a swapped
  // pair fails.
  struct Case {
    const char* what;
    CamPressIn in;
    S stages;
  };
  auto with = [](auto set) {
    CamPressIn in;
    set(in);
    return in;
  };
  // A held C or Z ends the list early, since its stage takes the click; that is why peel mode set
  // in the same rows adds nothing. C comes before Z, and Z without exactly one selected tracker
  // falls back to the plain list.
  const Case cases[] = {
      {"a plain press: eyedropper, tracker, item", with([](auto&) {}),
       S{CAMPS_EYEDROPPER, CAMPS_TRACKER, CAMPS_ITEM}},
      {"notes shown come second", with([](auto& i) { i.showNotes = true; }),
       S{CAMPS_EYEDROPPER, CAMPS_NOTE, CAMPS_TRACKER, CAMPS_ITEM}},
      {"C held makes a tracker whatever follows",
       with([](auto& i) { i.showNotes = i.createHeld = i.placeHeld = i.oneSelected = i.peelMode = true; }),
       S{CAMPS_EYEDROPPER, CAMPS_NOTE, CAMPS_CREATE_HELD}},
      {"Z held with one tracker selected places it", with([](auto& i) { i.placeHeld = i.oneSelected = i.peelMode = true; }),
       S{CAMPS_EYEDROPPER, CAMPS_PLACE_HELD}},
      {"Z held without one selected is a plain press", with([](auto& i) { i.placeHeld = true; }),
       S{CAMPS_EYEDROPPER, CAMPS_TRACKER, CAMPS_ITEM}},
      {"peel mode looks for a blip before the trackers", with([](auto& i) { i.peelMode = true; }),
       S{CAMPS_EYEDROPPER, CAMPS_PEEL, CAMPS_TRACKER, CAMPS_ITEM}},
      {"the handles: one selected, the active object, the tracker panel",
       with([](auto& i) { i.oneSelected = i.showsActiveObject = i.trackerPanel = true; }),
       S{CAMPS_EYEDROPPER, CAMPS_HANDLES, CAMPS_TRACKER, CAMPS_ITEM}},
      {"no handles in a view of another object", with([](auto& i) { i.oneSelected = i.trackerPanel = true; }),
       S{CAMPS_EYEDROPPER, CAMPS_TRACKER, CAMPS_ITEM}},
      {"no handles on another panel", with([](auto& i) { i.oneSelected = i.showsActiveObject = true; }),
       S{CAMPS_EYEDROPPER, CAMPS_TRACKER, CAMPS_ITEM}},
      {"no handles without one selected", with([](auto& i) { i.showsActiveObject = i.trackerPanel = true; }),
       S{CAMPS_EYEDROPPER, CAMPS_TRACKER, CAMPS_ITEM}},
      {"the lens panel looks for checklines", with([](auto& i) { i.lensPanel = true; }),
       S{CAMPS_EYEDROPPER, CAMPS_TRACKER, CAMPS_CHECKLINE, CAMPS_ITEM}},
      {"the create mode makes a tracker", with([](auto& i) { i.createTrkMode = i.createCklMode = true; }),
       S{CAMPS_EYEDROPPER, CAMPS_TRACKER, CAMPS_CREATE}},
      {"the checkline mode draws one", with([](auto& i) { i.createCklMode = i.shouldLock = true; }),
       S{CAMPS_EYEDROPPER, CAMPS_TRACKER, CAMPS_ADD_CHECKLINE}},
      {"under the lock nothing past the trackers", with([](auto& i) { i.shouldLock = i.lensPanel = true; }),
       S{CAMPS_EYEDROPPER, CAMPS_TRACKER, CAMPS_CHECKLINE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lock removes the item stage but not the checkline ones, and the create mode wins when
    // the checkline mode is on as well. The handles need all three of their conditions, so three
    // rows leave out one each.
    EXPECT_EQ(CamPressStages(c.in), c.stages);
  }
}

// The left release of each mode: whether it dragged past its threshold or
// moved -> the undo step's name ("" none, a note's group abandoned).
TEST(CamReleaseLabel, ModesAndMotionNameTheUndoStep) {
  // Moves and checklines look at dirty, which separates a drag from a click that merely selects.
  // Notes look at moved instead: dirty without moved gives an empty label. Modes that edit nothing
  // stay unnamed even with both flags set.
  const struct {
    int32_t mode;
    bool dirty, moved;
    std::string label;
  } cases[] = {
      {CAMM_CREATE, false, false, "Create Tracker"},
      {CAMM_MOVE, true, false, "Move Tracker"},
      {CAMM_MOVE, false, true, "Select Tracker"},
      {CAMM_SIZE, false, false, "Resize Tracker"},
      {CAMM_SEARCH, true, true, "Resize Search"},
      {CAMM_OFFSET, false, true, "Change offset channel"},
      {CAMM_RAWKEY, false, true, "Drag tracker, not offset"},
      {CAMM_CROSS, false, true, "Change crosshair"},
      {CAMM_CROSS + 3, false, false, "Change crosshair"},
      {CAMM_CHECKLINE, true, false, "Move checkline"},
      {CAMM_CHECKLINE, false, true, "Select checkline"},
      {CAMM_ADD_CHECKLINE, false, false, "Add Checkline"},
      {CAMM_NOTE, false, true, "Moved note"},
      {CAMM_NOTE, true, false, ""},
      {CAMM_IDLE, true, true, ""},
      {CAMM_LASSO, true, true, ""},
      {CAMM_PAN, true, true, ""},
      {CAMM_MENU, false, false, ""},
      {CAMM_SCRUB, false, false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CamReleaseLabel(c.mode, c.dirty, c.moved), c.label) << c.mode << " " << c.dirty << c.moved;
}

// A note dragged: nothing below 5 pixels, then the whole motion from the
// press in image units (2 per client extent for a stationary note), one step
// that undoes to the same bytes; an unmoved press records nothing.
TEST_F(CamEditScene, NotesDragFromThePressAsOneStep) {
  // Both kinds of note must give the same numbers here because the image exactly fills the client;
  // with zoom or pan their scales could differ.
  for (int32_t stationary = 0; stationary < 2; ++stationary) {
    int32_t row = -1;
    scene.Fill([&] {
      row = AddNote(doc);
      SetNotePoint(doc, row, Point(0.1, -0.2));
      doc.SetInt(stationary, A_NOTE, row, NOTE_STATIONARY);
    });
    doc.ClearUndo();
    const std::string before = scene.Bytes();
    // CamBeginNoteDrag gets no coordinates, so the press position must be in the drag state before
    // it is called.
    drag.mousePressX = drag.mouseLastX = 100, drag.mousePressY = drag.mouseLastY = 50;
    CamBeginNoteDrag(doc, drag, row);
    EXPECT_EQ(drag.mouseMode, CAMM_NOTE);
    EXPECT_EQ(CamMoveNote(doc, drag, g, 103, 49), CAMMOVE_NONE);
    // An empty label also means that the open undo group was dropped, which the unit count and the
    // scene bytes confirm.
    EXPECT_EQ(CamEndDrag(doc, drag, scene.camera), "");
    EXPECT_EQ(drag.mouseMode, CAMM_IDLE);
    EXPECT_EQ(Units(), 0);
    EXPECT_TRUE(scene.Bytes() == before);

    // Uses the press position set above; ending the first drag must not have cleared it.
    CamBeginNoteDrag(doc, drag, row);
    EXPECT_EQ(CamMoveNote(doc, drag, g, 400, 300), CAMMOVE_CHANGED);
    // From the press at (100, 50) this is (64, -36), a tenth of the client each way. The note goes
    // from (0.1, -0.2) to (0.3, -0.4), and nothing of the earlier move to (400, 300) may remain.
    EXPECT_EQ(CamMoveNote(doc, drag, g, 164, 14), CAMMOVE_CHANGED);  // only the last motion counts
    // 64 and -36 client pixels at scale 1: 2 per 640 and per 360 either way.
    const Point p = GetNotePoint(doc, row);
    EXPECT_NEAR(p.x, 0.1 + 2.0 * 64 / kW, 1e-9) << stationary;
    EXPECT_NEAR(p.y, -0.2 - 2.0 * 36 / kH, 1e-9) << stationary;
    EXPECT_EQ(CamEndDrag(doc, drag, scene.camera), "Moved note");
    EXPECT_EQ(drag.dragNote, 0);
    EXPECT_EQ(Units(), 1);
    EXPECT_EQ(UndoName(), "Moved note");
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before) << stationary;
  }
  // A note gone under the drag: nothing written, the caller ends the mode.
  CamBeginNoteDrag(doc, drag, 0);
  // A dragNote of 0 stands for no note, as it does after a finished drag, and imitates a note that
  // disappeared.
  drag.dragNote = 0;
  EXPECT_EQ(CamMoveNote(doc, drag, g, 300, 300), CAMMOVE_ABANDONED);
  // CamMoveNote reports the loss but leaves the undo group open, so whoever gets CAMMOVE_ABANDONED
  // has to close it, as is done here.
  doc.AbandonUndo();
}

// A checkline drawn by the create mode, then its end dragged: the labels,
// the ends where the mouse is, the frame, and each step undoing to the bytes
// before it.
TEST_F(CamEditScene, ChecklinesDrawnAndDraggedAsOneStepEach) {
  doc.ClearUndo();
  // The state before any checkline exists. The three undos at the end have to arrive at exactly
  // these bytes.
  const std::string empty = scene.Bytes();
  // The expected ends are worked out with the same geometry that the drag uses, so they can be
  // compared to within 1e-12.
  const Point a = NormAt(g, 100, 60), b = NormAt(g, 300, 200);
  drag.mousePressX = drag.mouseLastX = 100, drag.mousePressY = drag.mouseLastY = 60;
  CamBeginAddCheckline(doc, drag, scene.camera, 10, a);
  EXPECT_EQ(drag.mouseMode, CAMM_ADD_CHECKLINE);
  EXPECT_TRUE(CamMoveCheckline(doc, drag, g, scene.camera, 500, 10, 0));
  // The second end jumps from the first move's place to this one. The first end stays where the
  // press put it, which the checks of e0 confirm.
  EXPECT_TRUE(CamMoveCheckline(doc, drag, g, scene.camera, 300, 200, 0));
  EXPECT_EQ(CamEndDrag(doc, drag, scene.camera), "Add Checkline");
  EXPECT_EQ(drag.mouseMode, CAMM_IDLE);
  const Point e0 = GetObjCkline(doc, scene.camera, 0, 0), e1 = GetObjCkline(doc, scene.camera, 0, 1);
  EXPECT_NEAR(e0.x, a.x, 1e-12);
  EXPECT_NEAR(e0.y, a.y, 1e-12);
  EXPECT_NEAR(e1.x, b.x, 1e-12);
  EXPECT_NEAR(e1.y, b.y, 1e-12);
  EXPECT_EQ(Units(), 1);
  const std::string drawn = scene.Bytes();

  // Its first end pressed: below the threshold a click selects.
  drag.mousePressX = drag.mouseLastX = 100, drag.mousePressY = drag.mouseLastY = 60;
  CamBeginChecklineDrag(doc, drag, scene.camera, 0 * 4 + 1);
  EXPECT_EQ(drag.mouseMode, CAMM_CHECKLINE);
  EXPECT_FALSE(CamMoveCheckline(doc, drag, g, scene.camera, 104, 56, 0));
  EXPECT_EQ(CamEndDrag(doc, drag, scene.camera), "Select checkline");
  // Selecting counts as an undo step of its own although no end moved.
  EXPECT_EQ(Units(), 2);
  const Point s0 = GetObjCkline(doc, scene.camera, 0, 0);
  EXPECT_EQ(s0.x, e0.x);
  EXPECT_EQ(s0.y, e0.y);
  const std::string selected = scene.Bytes();  // the pressed end is the current item
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == drawn);
  // Puts the selection step back, so the drag that follows adds a third step to the history and
  // the undos below can walk back through all of them.
  doc.RedoStep();
  // Past it, the end follows the mouse.
  CamBeginChecklineDrag(doc, drag, scene.camera, 0 * 4 + 1);
  // A checkline end takes the mouse position itself, with no gear as for trackers: it ends exactly
  // at (120, 90).
  EXPECT_TRUE(CamMoveCheckline(doc, drag, g, scene.camera, 120, 90, 0));
  EXPECT_EQ(CamEndDrag(doc, drag, scene.camera), "Move checkline");
  const Point m0 = GetObjCkline(doc, scene.camera, 0, 0);
  EXPECT_NEAR(m0.x, NormAt(g, 120, 90).x, 1e-12);
  EXPECT_NEAR(m0.y, NormAt(g, 120, 90).y, 1e-12);
  EXPECT_EQ(UndoName(), "Move checkline");
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == selected);
  // These two undos take back the selection and then the drawing, in the reverse of the order in
  // which they were made.
  doc.UndoStep();
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == empty);
}

// Each decided press that edits the scene is one step named as decided and
// undoes to the same bytes; the others change nothing.
TEST_F(CamEditScene, PressStepsAreOneNamedStepEach) {
  const int32_t a = Keyed(0.1, 0.1), b = Keyed(-0.2, 0.3);
  scene.Fill([&] {
    axs.ClearTrkSelection();
    axs.SetTrkSelected(a, true);
  });
  struct Case {
    CamTrkPressAction action;
    const char* undo;
    bool edits;
  };
  // Some of these names differ from those CamDecideTrackerPress gives, so a match shows that the
  // step is named from the press it receives and not from the action.
  const Case cases[] = {
      {CAMTP_NOTHING, "", false},       {CAMTP_BEEP, "", false},
      {CAMTP_RAWKEY, "", false},        {CAMTP_COMPLAIN_LOCKED, "", false},
      {CAMTP_MOVE, "", false},          {CAMTP_LINK, "Link trackers", true},
      {CAMTP_TOGGLE_SELECT, "Toggle", true}, {CAMTP_DELETE, "Delete tracker", true},
      {CAMTP_SELECT, "Select Tracker", true}, {CAMTP_SELECT_OFFSET, "Select Tracker", true},
  };
  for (const Case& c : cases) {
    const std::string before = scene.Bytes();
    const int32_t units = Units();
    // Here b is the tracker pressed and a the one already selected. The result tells whether a
    // step was recorded, so the caller knows if anything changed.
    EXPECT_EQ(CamTrackerPressStep(doc, CamTrkPress{c.action, c.undo}, b, a, 0), c.edits) << c.action;
    if (!c.edits) {
      EXPECT_EQ(Units(), units) << c.action;
      EXPECT_TRUE(scene.Bytes() == before) << c.action;
      continue;
    }
    EXPECT_EQ(UndoName(), c.undo) << c.action;
    switch (c.action) {
      case CAMTP_LINK:
        // The link is stored on the selected tracker and points to the pressed one, not the other
        // way round, and the tracker that received it is the one put in the flash list.
        EXPECT_EQ(TrackerRow(doc, a).Link(), b);
        EXPECT_EQ(UiState(doc).flash_list, std::vector<int32_t>{a});
        break;
      case CAMTP_TOGGLE_SELECT:
        // Toggling adds the pressed tracker to the selection and leaves the one already there.
        EXPECT_TRUE(axs.IsTrkSelected(a) && axs.IsTrkSelected(b));
        break;
      case CAMTP_DELETE:
        EXPECT_EQ(axs.TNTracker(), 1);
        break;
      default:
        // Both selecting actions end here: the pressed tracker replaces the old selection.
        // CAMTP_SELECT_OFFSET differs in the drag that follows, which this step does not start.
        EXPECT_FALSE(axs.IsTrkSelected(a));
        EXPECT_TRUE(axs.IsTrkSelected(b));
        break;
    }
    // Besides checking the undo, this gives the next row the same two trackers with a selected;
    // without it the deletion would leave b missing.
    doc.UndoStep();
    EXPECT_TRUE(scene.Bytes() == before) << c.action;
  }
  // The item press: the tracker the only selection, or the item current.
  const std::string before = scene.Bytes();
  TrackerThing tb(doc, b);
  // A lasso edits nothing even when a thing is passed, and a select action without a thing has
  // nothing to act on. Both return false and leave the scene alone.
  EXPECT_FALSE(CamItemPressStep(doc, CamItemPress{CAMIP_LASSO, ""}, &tb));
  EXPECT_FALSE(CamItemPressStep(doc, CamItemPress{CAMIP_SELECT_ITEM, "Select"}, nullptr));
  EXPECT_TRUE(scene.Bytes() == before);
  EXPECT_TRUE(CamItemPressStep(doc, CamItemPress{CAMIP_SELECT_TRACKER, "Select Tracker"}, &tb));
  EXPECT_EQ(UndoName(), "Select Tracker");
  EXPECT_FALSE(axs.IsTrkSelected(a));
  EXPECT_TRUE(axs.IsTrkSelected(b));
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
  ObjThing cam(doc, scene.camera);
  EXPECT_TRUE(CamItemPressStep(doc, CamItemPress{CAMIP_SELECT_ITEM, "Select camera"}, &cam));
  EXPECT_EQ(UndoName(), "Select camera");
  // CurrentThing hands over a new object, which the unique_ptr frees. SameAs compares what the two
  // things refer to, since they are separate objects.
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  ASSERT_TRUE(cur);
  EXPECT_TRUE(cur->SameAs(cam));
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
}

}  // namespace

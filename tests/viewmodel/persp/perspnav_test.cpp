// Navigating the perspective view: the camera moves of pan, look, orbit and
// dolly and the 2-D pan against the formulas worked out here with plain
// rotation matrices; the drag states over sequences of mouse messages (the
// 4-pixel click rule, the right-button zoom and menu, time scrubbing, the
// temporary Navigate mode, Maya-style Alt drags); the wheel; undo of a
// render camera moved by navigation; the status line's position.
#include "viewmodel/persp/perspnav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/menucmd.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/notes.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/trkscene.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- the formulas, with plain arrays: rows X, Y, Z, origin

struct Cam {
  double r[3][3];
  double o[3];
};

Cam FromXform(const Transform& t) {
  Cam c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c.r[i][j] = t.m[i][j];
  for (int j = 0; j < 3; ++j) c.o[j] = t.m[3][j];
  return c;
}

// v turned about the unit axis a by angle t (right-handed).
void Turn(const double v[3], const double a[3], double t, double out[3]) {
  const double c = std::cos(t), s = std::sin(t);
  const double d = v[0] * a[0] + v[1] * a[1] + v[2] * a[2];
  const double x[3] = {a[1] * v[2] - a[2] * v[1], a[2] * v[0] - a[0] * v[2], a[0] * v[1] - a[1] * v[0]};
  for (int i = 0; i < 3; ++i) out[i] = v[i] * c + x[i] * s + a[i] * d * (1 - c);
}

void ExpectCam(const Transform& got, const Cam& want, double tol, const char* what) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.m[i][j], want.r[i][j], tol) << what << " axis " << i << "," << j;
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.m[3][j], want.o[j], tol * 100) << what << " origin " << j;
}

// Records what the machine asks of the window.
class Recorder : public PerspNavHooks, public PerspPointerHooks, public PerspNoteHooks {
 public:
  void Capture(Perspect&) override { log.push_back("capture"); }
  void Release(Perspect&) override { log.push_back("release"); }
  void SetCursor(Perspect&, int32_t id) override { log.push_back("cursor " + std::to_string(id)); }
  void RestoreCursor(Perspect&) override { log.push_back("restore"); }
  void ShowCursor(bool show) override { log.push_back(show ? "show" : "hide"); }
  void CursorTo(Perspect&, int32_t x, int32_t y) override {
    log.push_back("to " + std::to_string(x) + "," + std::to_string(y));
  }
  bool KeyDown(int32_t vk) override {
    for (int32_t k : down)
      if (k == vk) return true;
    return false;
  }
  int32_t AskMayaNav() override {
    ++asked;
    return answer;
  }
  void OpenMenu(Perspect&, int32_t x, int32_t y) override {
    log.push_back("menu " + std::to_string(x) + "," + std::to_string(y));
  }
  void SetStatusText(const char* text) override { status = text; }
  void ClickSelect(Perspect&, int32_t, int32_t, int32_t, int32_t) override { ++clicks; }
  int32_t PickNote(Perspect&, int32_t, int32_t, int32_t) override { return note; }
  void OpenNoteSettings(SceneDoc&, int32_t row) override { log.push_back("note settings " + std::to_string(row)); }
  // Tracking changes the scene (one recorded value on the object).
  void GeoHTrackAll(SceneDoc& doc, int32_t frame, bool) override {
    tracked.push_back(frame);
    if (trackObj >= 0) doc.SetDouble(frame, A_OBJECT, trackObj, OBJ_WLDSZ);
  }
  bool Has(const std::string& s) const {
    for (const std::string& l : log)
      if (l == s) return true;
    return false;
  }
  std::vector<std::string> log;
  std::vector<int32_t> down;
  std::vector<int32_t> tracked;
  std::string status;
  int32_t asked = 0, answer = -1, clicks = 0, trackObj = -1, note = -1;
};

class ScrubRecorder : public ScrubHooks {
 public:
  void SetStatusText(const char* text) override { status = text; }
  std::string status;
};

class PerspNavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = SetPerspNavHooks(&rec);
    prevPointer_ = SetPerspPointerHooks(&rec);
    prevNotes_ = SetPerspNoteHooks(&rec);
    prevScrub_ = SetScrubHooks(&scrub);
    mayaSaved_ = MayaNavMode.load();
    MayaNavMode = 0;
    perspWheelRemainder = 0;
    tempModeSaved = nullptr;
    tempModeActive = 0;
    v.width = 800, v.height = 600;
    v.worldSize = 100;  // the pixel scale at the orbit distance stays under its cap
    v.mode = PerspectModeAt(0);
  }
  void TearDown() override {
    SetPerspNavHooks(prev_);
    SetPerspPointerHooks(prevPointer_);
    SetPerspNoteHooks(prevNotes_);
    SetScrubHooks(prevScrub_);
    MayaNavMode = mayaSaved_;
  }
  void Msg(int32_t msg, int32_t x, int32_t y, int32_t keys = 0, int32_t alt = 0) {
    v.MouseMessage(msg, x, y, keys, alt);
  }
  // A left drag in one move from (x, y) by (dx, dy).
  void LeftDrag(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t keys = 0, int32_t alt = 0) {
    Msg(PMSG_LBUTTONDOWN, x, y, keys | PMK_LBUTTON, alt);
    Msg(PMSG_MOUSEMOVE, x + dx, y + dy, keys | PMK_LBUTTON, alt);
    Msg(PMSG_LBUTTONUP, x + dx, y + dy, keys, alt);
  }
  // Pixel scale at the fall-back pivot, the point ahead at the orbit distance.
  double Scale() const {
    const double d = ScenePOrbDis(doc, v.worldSize);
    return 2 * d * std::sin(v.fov / 2) / v.width;
  }

  TrkScene scene{200};
  SceneDoc& doc = scene.doc;
  Perspect v{nullptr, &doc, PERSPECT_PARAM_BASE, nullptr};
  Recorder rec;
  ScrubRecorder scrub;

 private:
  PerspNavHooks* prev_ = nullptr;
  PerspPointerHooks* prevPointer_ = nullptr;
  PerspNoteHooks* prevNotes_ = nullptr;
  ScrubHooks* prevScrub_ = nullptr;
  int32_t mayaSaved_ = 0;
};

// A quick second press comes as a double-click: away from a note it is a
// press, so the drag it begins moves the camera as a plain press's does.
TEST_F(PerspNavTest, AQuickSecondPressDragsAsAPress) {
  v.lockObj = -1;
  v.viewXform = DefaultPerspectCamera();
  LeftDrag(400, 300, 100, 0);
  const Transform once = v.viewXform;
  EXPECT_GT((once.Origin() - DefaultPerspectCamera().Origin()).Length(), 1e-6);
  v.viewXform = DefaultPerspectCamera();
  Msg(PMSG_LBUTTONDBLCLK, 400, 300, PMK_LBUTTON);
  EXPECT_EQ(v.dragState, 1);
  Msg(PMSG_MOUSEMOVE, 500, 300, PMK_LBUTTON);
  Msg(PMSG_LBUTTONUP, 500, 300, 0);
  EXPECT_EQ(v.dragState, 0);
  ExpectCam(v.viewXform, FromXform(once), 1e-12, "double-click press");
  EXPECT_FALSE(rec.Has("note settings 0"));
  // On a note it opens the note's settings and begins nothing.
  rec.note = 0;
  Msg(PMSG_LBUTTONDBLCLK, 400, 300, PMK_LBUTTON);
  EXPECT_TRUE(rec.Has("note settings 0"));
  EXPECT_EQ(v.dragState, 0);
}

// ---- the camera moves

TEST_F(PerspNavTest, LeftDragsInNavigatePanLookOrbitAndDolly) {
  struct Case {
    const char* what;
    int32_t keys, alt, dx, dy;
  };
  const Case cases[] = {
      {"pan right", 0, 0, 100, 0},          {"pan down", 0, 0, 0, 100},          {"look right", PMK_CONTROL, 0, 100, 0},
      {"look down", PMK_CONTROL, 0, 0, 100}, {"orbit right", 0, 1, 100, 0},       {"orbit up", 0, 1, 0, -100},
      {"dolly", PMK_CONTROL, 1, 100, 0},     {"slow pan", PMK_SHIFT, 0, 100, 0}, {"slow look", PMK_CONTROL | PMK_SHIFT, 0, 100, 0},
  };
  for (const Case& k : cases) {
    v.viewXform = DefaultPerspectCamera();
    v.lockObj = -1;
    const Cam c0 = FromXform(v.viewXform);
    const double fine = (k.keys & PMK_SHIFT) ? 0.1 : 1.0;
    const double s = Scale() * fine;
    const double d = ScenePOrbDis(doc, v.worldSize);
    Cam want = c0;
    const bool ctrl = (k.keys & PMK_CONTROL) != 0, alt = k.alt != 0;
    if (!ctrl && !alt) {
      for (int j = 0; j < 3; ++j) want.o[j] += -c0.r[0][j] * k.dx * s + c0.r[1][j] * k.dy * s;
    } else if (ctrl && alt) {
      // Towards the pivot O - Z d: along Z, by (dy - dx) s.
      for (int j = 0; j < 3; ++j) want.o[j] += c0.r[2][j] * (k.dy - k.dx) * s;
    } else if (ctrl) {
      const double a = v.fov / v.width * fine;
      const double up[3] = {0, 0, 1};
      for (int i = 0; i < 3; ++i) Turn(c0.r[i], up, k.dx * a, want.r[i]);
      double X[3] = {want.r[0][0], want.r[0][1], want.r[0][2]};
      Cam t = want;
      for (int i = 1; i < 3; ++i) Turn(t.r[i], X, k.dy * a, want.r[i]);
    } else {
      // Orbit: the default camera is level, so its X stays horizontal.
      const double k10 = kPi / 1800;
      const double P[3] = {c0.o[0] - c0.r[2][0] * d, c0.o[1] - c0.r[2][1] * d, c0.o[2] - c0.r[2][2] * d};
      const double up[3] = {0, 0, 1};
      double rel[3] = {c0.o[0] - P[0], c0.o[1] - P[1], c0.o[2] - P[2]}, r2[3];
      Turn(rel, up, -k.dx * k10, r2);
      for (int i = 0; i < 3; ++i) Turn(c0.r[i], up, -k.dx * k10, want.r[i]);
      // Pitch: about X through the pivot by e - e' (e = 0 for the level camera).
      double X[3] = {want.r[0][0], want.r[0][1], want.r[0][2]};
      const double e2 = k.dy * k10;
      const Cam t = want;
      for (int i = 1; i < 3; ++i) Turn(t.r[i], X, -e2, want.r[i]);
      double r3[3];
      Turn(r2, X, -e2, r3);
      for (int j = 0; j < 3; ++j) want.o[j] = r3[j] + P[j];
      EXPECT_NEAR(std::asin(want.r[2][2]), e2, 1e-12) << k.what;
    }
    LeftDrag(400, 300, k.dx, k.dy, k.keys, k.alt);
    ExpectCam(v.viewXform, want, 1e-12, k.what);
    EXPECT_EQ(v.dragState, 0) << k.what;
    EXPECT_EQ(rec.clicks, 0) << k.what;
  }
}

TEST_F(PerspNavTest, OrbitStopsTiltingAtTheVerticalButKeepsYawing) {
  v.viewXform = DefaultPerspectCamera();
  // 1000 pixels up would be 100 degrees: the view axis stops at the vertical.
  LeftDrag(400, 300, 0, -1000, 0, 1);
  const Vector Z = v.viewXform.Row(2);
  EXPECT_NEAR(Z.z, -1.0, 1e-12);
  // Further up changes nothing; sideways still yaws the camera about the pivot.
  const Transform top = v.viewXform;
  LeftDrag(400, 300, 0, -200, 0, 1);
  ExpectCam(v.viewXform, FromXform(top), 1e-12, "past the vertical");
  LeftDrag(400, 300, 900, 0, 0, 1);  // 90 degrees of yaw
  EXPECT_NEAR(v.viewXform.Row(2).z, -1.0, 1e-12);
  const Vector X0 = top.Row(0), X1 = v.viewXform.Row(0);
  EXPECT_NEAR(X0.x * X1.x + X0.y * X1.y, 0.0, 1e-12);
  EXPECT_NEAR(std::fabs(X0.x * X1.y - X0.y * X1.x), 1.0, 1e-12);
}

TEST_F(PerspNavTest, TwoDZoomedViewPansItsImageWhateverTheKeys) {
  for (int32_t keys : {0, static_cast<int32_t>(PMK_CONTROL)}) {
    v.viewXform = DefaultPerspectCamera();
    v.zoom = 2;
    v.panOffset = Point(0.25, 0);
    LeftDrag(400, 300, 100, 40, keys, keys ? 1 : 0);
    ExpectCam(v.viewXform, FromXform(DefaultPerspectCamera()), 0, "2-D pan");
    EXPECT_NEAR(v.panOffset.x, 0.25 - 2.0 * 100 / (800 * 2), 1e-15);
    EXPECT_NEAR(v.panOffset.y, 2.0 * 40 / (600 * 2), 1e-15);
  }
}

TEST_F(PerspNavTest, PivotOfASelectedSolvedTrackerAndItsPixelScale) {
  v.worldSize = 1000;
  const int32_t t = scene.AddTracker();
  scene.Fill([&] {
    scene.axs().SetTrkSolved(t, Vector(3, 20, 4), 1);
    scene.axs().SetTrkSelected(t, true);
  });
  const Vector p = v.NavPivot();
  Vector w;
  ASSERT_TRUE(scene.axs().GetTrkSolvedWorld(t, 0, w));
  EXPECT_NEAR(p.x, w.x, 1e-12);
  EXPECT_NEAR(p.y, w.y, 1e-12);
  EXPECT_NEAR(p.z, w.z, 1e-12);
  // Depth along the view axis (-Z = +Y) and the lateral distance.
  const Vector O = v.viewXform.Origin();
  const double depth = p.y - O.y;
  const double h = std::hypot(p.x - O.x, p.z - O.z);
  const double wv = 2 * depth * std::sin(v.fov / 2);
  ASSERT_LT(h, 2 * wv);
  EXPECT_NEAR(v.NavPixelScale(p), wv / 800, 1e-15);
  // Behind the camera: the point ahead at the orbit distance instead.
  scene.Fill([&] { scene.axs().SetTrkSolved(t, Vector(0, -200, 10), 1); });
  const Vector q = v.NavPivot();
  EXPECT_NEAR(q.y, O.y + ScenePOrbDis(doc, v.worldSize), 1e-9);
  // The cap: a small world.
  v.worldSize = 10;
  EXPECT_DOUBLE_EQ(v.NavPixelScale(p), 10 * 0.0005);
}

// ---- the drag states

TEST_F(PerspNavTest, ThreePixelsAreAClickFourADrag) {
  const Transform start = v.viewXform;
  LeftDrag(400, 300, 3, 3);
  EXPECT_EQ(rec.clicks, 1);
  ExpectCam(v.viewXform, FromXform(start), 0, "a click leaves the camera");
  LeftDrag(400, 300, 4, 0);
  EXPECT_EQ(rec.clicks, 1);
  EXPECT_NE(v.viewXform.Origin().x, start.Origin().x);
  // Every capture is released and every hidden cursor shown again.
  int32_t cap = 0, hide = 0;
  for (const std::string& l : rec.log) {
    cap += l == "capture" ? 1 : l == "release" ? -1 : 0;
    hide += l == "hide" ? 1 : l == "show" ? -1 : 0;
  }
  EXPECT_LE(cap, 0);
  EXPECT_EQ(hide, 0);
  EXPECT_TRUE(rec.Has("cursor 32515"));
}

TEST_F(PerspNavTest, WithLockSelectionAStillClickGoesToTheModeAndSelectsNothing) {
  UiState(doc).should_lock = 1;
  LeftDrag(400, 300, 1, 0);
  EXPECT_EQ(rec.clicks, 0);
  EXPECT_EQ(v.dragState, 0);
  EXPECT_TRUE(rec.Has("to 400,300"));  // the mode's release puts the cursor back
  UiState(doc).should_lock = 0;
}

TEST_F(PerspNavTest, NoteDragsMoveTheNoteInOneUndoStep) {
  int32_t row = -1;
  scene.Fill([&] {
    row = NewNote(doc);
    SetNotePoint(doc, row, Point(0.1, 0.2));
  });
  rec.note = row;
  v.zoom = 2;
  Str name;
  const bool had = doc.GetUndoText(name, 0);
  // Below 4 pixels in all the note stays and nothing is recorded.
  Msg(PMSG_LBUTTONDOWN, 400, 300, PMK_LBUTTON);
  EXPECT_EQ(v.dragState, 42);
  Msg(PMSG_MOUSEMOVE, 402, 301, PMK_LBUTTON);
  Msg(PMSG_LBUTTONUP, 402, 301, 0);
  EXPECT_EQ(GetNotePoint(doc, row), Point(0.1, 0.2));
  Str now;
  EXPECT_EQ(doc.GetUndoText(now, 0), had);
  // Moved on the zoomed picture: the offset in window units over the zoom.
  struct Case {
    int32_t stationary;
    double scale;
  };
  for (const Case k : {Case{0, 0.5}, Case{1, 1.0}}) {
    scene.Fill([&] {
      SetNotePoint(doc, row, Point(0.1, 0.2));
      doc.SetInt(k.stationary, A_NOTE, row, NOTE_STATIONARY);
    });
    Msg(PMSG_LBUTTONDOWN, 400, 300, PMK_LBUTTON);
    Msg(PMSG_MOUSEMOVE, 420, 290, PMK_LBUTTON);
    Msg(PMSG_MOUSEMOVE, 480, 330, PMK_LBUTTON);
    Msg(PMSG_LBUTTONUP, 480, 330, 0);
    const Point p = GetNotePoint(doc, row);
    EXPECT_NEAR(p.x, 0.1 + 2.0 * 80 / 800 * k.scale, 1e-12);
    EXPECT_NEAR(p.y, 0.2 + 2.0 * 30 / 600 * k.scale, 1e-12);
    Str step;
    ASSERT_TRUE(doc.GetUndoText(step, 0));
    EXPECT_STREQ(step.Text(), "Moved note");
    doc.UndoStep();
    EXPECT_EQ(GetNotePoint(doc, row), Point(0.1, 0.2));
  }
  // A right press cancels the drag and puts the note back.
  Msg(PMSG_LBUTTONDOWN, 400, 300, PMK_LBUTTON);
  Msg(PMSG_MOUSEMOVE, 480, 330, PMK_LBUTTON);
  Msg(PMSG_RBUTTONDOWN, 480, 330, PMK_LBUTTON | PMK_RBUTTON);
  EXPECT_EQ(v.dragState, 0);
  EXPECT_EQ(GetNotePoint(doc, row), Point(0.1, 0.2));
  EXPECT_FALSE(doc.holding);
}

TEST_F(PerspNavTest, FirstClickWithTheStyleUndecidedOnlyAsks) {
  MayaNavMode = -1;
  rec.answer = -1;
  LeftDrag(400, 300, 50, 0);
  EXPECT_EQ(rec.asked, 1);
  EXPECT_EQ(v.viewXform, DefaultPerspectCamera());
  rec.answer = 1;
  LeftDrag(400, 300, 50, 0);  // Cancel asked again; now Yes
  EXPECT_EQ(rec.asked, 2);
  EXPECT_EQ(MayaNavMode.load(), 1);
  EXPECT_EQ(PrefInt(PREF_mayaNav), 1);
  EXPECT_EQ(v.viewXform, DefaultPerspectCamera());
  LeftDrag(400, 300, 50, 0);
  EXPECT_EQ(rec.asked, 2);
  EXPECT_NE(v.viewXform, DefaultPerspectCamera());
  SetPrefInt(PREF_mayaNav, -1);
}

TEST_F(PerspNavTest, RightDragZoomsAboutThePressPointAndAStillClickOpensTheMenu) {
  struct Case {
    int32_t key;
    int32_t up;
  };
  for (const Case k : {Case{0, 100}, Case{PVK_SHIFT, 20}, Case{PVK_CONTROL, 1000}}) {
    v.zoom = 1, v.panOffset = Point();
    rec.down = {k.key};
    Msg(PMSG_RBUTTONDOWN, 600, 450, PMK_RBUTTON);
    EXPECT_EQ(v.dragState, -1);
    Msg(PMSG_MOUSEMOVE, 600, 450 - k.up, PMK_RBUTTON);
    Msg(PMSG_RBUTTONUP, 600, 450 - k.up, 0);
    EXPECT_NEAR(v.zoom, 2.0, 1e-12) << k.up;
    // The press point keeps its place: a = 0.5, b = 0.5, d = 1 - 1/2.
    EXPECT_NEAR(v.panOffset.x, 0.25, 1e-12);
    EXPECT_NEAR(v.panOffset.y, -0.25, 1e-12);
    EXPECT_FALSE(rec.Has("menu 600,450"));
  }
  rec.down.clear();
  Msg(PMSG_RBUTTONDOWN, 600, 450, PMK_RBUTTON);
  Msg(PMSG_MOUSEMOVE, 601, 452, PMK_RBUTTON);
  Msg(PMSG_RBUTTONUP, 601, 452, 0);
  EXPECT_TRUE(rec.Has("menu 601,452"));
  EXPECT_NEAR(v.zoom, 2.0, 1e-12);
}

TEST_F(PerspNavTest, CtrlRightScrubsTimeAndALostCaptureGoesBack) {
  SetCurrentFrame(doc, 50);
  int32_t window = 0;
  v.hwnd = &window;  // scrubbing runs for a window
  Msg(PMSG_RBUTTONDOWN, 400, 300, PMK_RBUTTON | PMK_CONTROL);
  EXPECT_EQ(v.dragState, 55);
  // Ctrl: 0.02 frames a pixel.
  Msg(PMSG_MOUSEMOVE, 900, 300, PMK_RBUTTON | PMK_CONTROL);
  EXPECT_EQ(doc.currentFrame, 60);
  EXPECT_EQ(scrub.status, "Scrub to Frame " + std::to_string(60 + ShotFirstFrameNumber(doc, scene.shot)));
  Msg(PMSG_CAPTURECHANGED, 900, 300, 0);
  EXPECT_EQ(v.dragState, 0);
  EXPECT_EQ(doc.currentFrame, 50);
  // With Maya-style navigation on, the same press zooms.
  MayaNavMode = 1;
  Msg(PMSG_RBUTTONDOWN, 400, 300, PMK_RBUTTON | PMK_CONTROL);
  EXPECT_EQ(v.dragState, -1);
  Msg(PMSG_RBUTTONUP, 400, 300, 0);
  v.hwnd = nullptr;
}

TEST_F(PerspNavTest, ZHeldNavigatesOnceAndReturnsToTheMode) {
  PerspectMode* lasso = PerspectModeAt(2);
  v.mode = lasso;
  rec.down = {PVK_Z};
  LeftDrag(400, 300, 100, 0);
  rec.down.clear();
  EXPECT_EQ(v.mode, lasso);
  EXPECT_EQ(tempModeActive, 0);
  EXPECT_NEAR(v.viewXform.Origin().x, DefaultPerspectCamera().Origin().x - 100 * Scale(), 1e-9);
  // With Maya-style navigation on, Z does nothing: the lasso mode takes no press here.
  MayaNavMode = 1;
  v.viewXform = DefaultPerspectCamera();
  rec.down = {PVK_Z};
  LeftDrag(400, 300, 100, 0);
  EXPECT_EQ(v.viewXform, DefaultPerspectCamera());
  EXPECT_EQ(v.mode, lasso);
}

TEST_F(PerspNavTest, MayaAltDragsForEachButtonAndMiddleWithLeftSwitches) {
  MayaNavMode = 1;
  const double s = Scale();
  // Alt+middle pans, Alt+right dollies, Alt+left orbits; the mode stays.
  PerspectMode* lasso = PerspectModeAt(2);
  v.mode = lasso;
  Msg(PMSG_MBUTTONDOWN, 400, 300, PMK_MBUTTON, 1);
  EXPECT_EQ(v.dragState, 11);
  Msg(PMSG_MOUSEMOVE, 500, 300, PMK_MBUTTON, 1);
  Msg(PMSG_MBUTTONUP, 500, 300, 0, 1);
  EXPECT_EQ(v.dragState, 0);
  EXPECT_TRUE(rec.Has("to 400,300"));
  EXPECT_NEAR(v.viewXform.Origin().x, -100 * s, 1e-9);
  const Vector o1 = v.viewXform.Origin();
  Msg(PMSG_RBUTTONDOWN, 400, 300, PMK_RBUTTON, 1);
  EXPECT_EQ(v.dragState, 12);
  Msg(PMSG_MOUSEMOVE, 400, 350, PMK_RBUTTON, 1);
  Msg(PMSG_RBUTTONUP, 400, 350, 0, 1);
  EXPECT_NEAR(v.viewXform.Origin().y, o1.y - 50 * s, 1e-9);  // away from the pivot ahead (+Y)
  EXPECT_FALSE(rec.Has("menu 400,350"));
  Msg(PMSG_LBUTTONDOWN, 400, 300, PMK_LBUTTON, 1);
  EXPECT_EQ(v.dragState, 10);
  Msg(PMSG_MBUTTONDOWN, 400, 300, PMK_LBUTTON | PMK_MBUTTON, 1);
  EXPECT_EQ(v.dragState, 12);
  Msg(PMSG_MBUTTONUP, 400, 300, PMK_LBUTTON, 1);
  EXPECT_EQ(v.dragState, 10);
  Msg(PMSG_MOUSEMOVE, 500, 300, PMK_LBUTTON, 1);
  const Vector Z = v.viewXform.Row(2);
  EXPECT_NEAR(std::atan2(Z.x, -Z.y), -10 * kPi / 180, 1e-12);  // 100 px: 10 degrees of yaw
  Msg(PMSG_LBUTTONUP, 500, 300, 0, 1);
  EXPECT_EQ(v.dragState, 0);
  EXPECT_EQ(v.mode, lasso);
  // A lost capture puts the camera back.
  const Transform before = v.viewXform;
  Msg(PMSG_LBUTTONDOWN, 400, 300, PMK_LBUTTON, 1);
  Msg(PMSG_MOUSEMOVE, 480, 330, PMK_LBUTTON, 1);
  Msg(PMSG_CAPTURECHANGED, 480, 330, 0, 0);
  EXPECT_EQ(v.dragState, 0);
  EXPECT_EQ(v.viewXform, before);
}

TEST_F(PerspNavTest, AltClickOnAnotherTrackerWithTheCoordinatesPanelOpen) {
  const int32_t a = scene.AddTracker(), b = scene.AddTracker(), c = scene.AddTracker();
  EXPECT_FALSE(v.AltClickForTracker(b));  // nothing selected
  scene.Fill([&] { scene.axs().SetTrkSelected(a, true); });
  doc.currentPanel = 2;
  EXPECT_TRUE(v.AltClickForTracker(b));
  EXPECT_FALSE(v.AltClickForTracker(a));  // the selected tracker itself
  EXPECT_FALSE(v.AltClickForTracker(-1));
  scene.Fill([&] { scene.axs().SetTrkSelected(c, true); });
  EXPECT_FALSE(v.AltClickForTracker(b));  // two selected
  scene.Fill([&] { scene.axs().SetTrkSelected(c, false); });
  // Panel closed: only a tracker on the stereo partner's object; a mono camera has none.
  doc.currentPanel = -1;
  EXPECT_FALSE(v.AltClickForTracker(b));
  // An Alt press over no tracker starts the Maya-style orbit.
  MayaNavMode = 1;
  EXPECT_EQ(v.MayaNavMouse(PMSG_LBUTTONDOWN, 400, 300, PMK_LBUTTON, 1), 1);
  EXPECT_EQ(v.dragState, 10);
  Msg(PMSG_LBUTTONUP, 400, 300, 0, 1);
  EXPECT_EQ(v.dragState, 0);
}

TEST_F(PerspNavTest, StatusLinePositionOnTheGridAndItsAxisConvention) {
  // The default camera at (0, -100, 10) looks along +Y, level; the centre
  // ray meets no floor, the one 45 degrees down does at y = -90.
  v.fov = kPi / 2;
  Vector p;
  // v' = -(2 (y + 0.5) / h - 1); the direction's vertical part is v' tan(fov/2) h / w.
  const int32_t y = 599;
  ASSERT_TRUE(PerspGridPoint(v, 399, y, p));
  const double vv = -((2 * (y + 0.5) / 600 - 1)) * 600.0 / 800.0;
  const double ux = (2 * (399 + 0.5) / 800 - 1);
  // Ray (ux, 1, vv) from (0, -100, 10) in world terms (camera X = x, Y = z, -Z = y).
  const double t = -10 / vv;
  EXPECT_NEAR(p.x, ux * t, 1e-9);
  EXPECT_NEAR(p.y, -100 + t, 1e-9);
  EXPECT_NEAR(p.z, 0, 1e-9);
  const Vector q(1, 2, 3);
  const struct {
    int32_t conv;
    Vector want;
  } rows[] = {{0, {1, 2, 3}}, {1, {1, 3, -2}}, {2, {1, 3, 2}}, {7, {1, 2, 3}}, {-1, {1, 2, 3}}};
  for (const auto& r : rows) EXPECT_EQ(PerspShownAxes(q, r.conv), r.want) << r.conv;
  Msg(PMSG_MOUSEMOVE, 399, y, 0);
  EXPECT_EQ(rec.status.rfind("X: ", 0), 0u) << rec.status;
  EXPECT_NE(rec.status.find("\tSel: "), std::string::npos) << rec.status;
  EXPECT_NE(rec.status.find("\tMode: Navigate ("), std::string::npos) << rec.status;
}

// ---- the wheel

TEST_F(PerspNavTest, WheelNotchesDollyAndTheRemainderAddsUp) {
  const double s = NavScale(v);
  const Vector o = v.viewXform.Origin();
  v.MouseWheel(60u << 16, 0);
  EXPECT_EQ(v.viewXform.Origin(), o);
  v.MouseWheel(60u << 16, 0);
  // One notch: -40 s along Z (Z is -Y).
  EXPECT_NEAR(v.viewXform.Origin().y, o.y + 40 * s, 1e-9);
  v.MouseWheel(240u << 16, 0);
  EXPECT_NEAR(v.viewXform.Origin().y, o.y + 120 * s, 1e-9);
  EXPECT_EQ(perspWheelRemainder, 0);
  v.MouseWheel(static_cast<uint32_t>(static_cast<uint16_t>(-130)) << 16, 0);
  EXPECT_EQ(perspWheelRemainder, -10);
}

TEST_F(PerspNavTest, WheelOnATwoDZoomZoomsAboutTheCursor) {
  v.zoom = 2;
  v.panOffset = Point(0.1, -0.2);
  v.MouseWheel(120u << 16, (300u << 16) | 400u);
  EXPECT_NEAR(v.zoom, 2 * std::sqrt(2.0), 1e-12);
  EXPECT_EQ(v.panOffset, Point(0.1, -0.2));
  // Off centre the point under the cursor stays: u = 0.5, v = -0.5.
  const double z0 = v.zoom;
  v.MouseWheel(120u << 16, (150u << 16) | 600u);
  const double d = 1 / z0 - 1 / (z0 * std::sqrt(2.0));
  EXPECT_NEAR(v.panOffset.x, 0.1 + d * 0.5, 1e-12);
  EXPECT_NEAR(v.panOffset.y, -0.2 + d * 0.5, 1e-12);
}

TEST_F(PerspNavTest, WheelStepsALockedViewWithinTheShot) {
  v.lockObj = scene.camera;
  SetCurrentFrame(doc, 197);
  v.MouseWheel(360u << 16, 0);
  EXPECT_EQ(doc.currentFrame, 199);  // SHOT_END
  v.MouseWheel(120u << 16, 0);
  EXPECT_EQ(doc.currentFrame, 199);
  v.lockFrame = 10;
  v.MouseWheel(static_cast<uint32_t>(static_cast<uint16_t>(-240)) << 16, 0);
  EXPECT_EQ(v.lockFrame, 8);
  EXPECT_EQ(doc.currentFrame, 199);
}

TEST_F(PerspNavTest, WheelInTrackingModeTracksGeoHOneFrameAtATime) {
  v.lockObj = scene.camera;
  SetCurrentFrame(doc, 20);
  MenuStateOf(doc).tracking_on = 1;
  MenuStateOf(doc).pbrate = 1.0;
  // No unlocked GeoH object: plain steps.
  v.MouseWheel(240u << 16, 0);
  EXPECT_EQ(doc.currentFrame, 22);
  EXPECT_TRUE(rec.tracked.empty());
  const int32_t g = scene.AddMoving();
  scene.Fill([&] { doc.SetInt(10, A_OBJECT, g, OBJ_SOLVEMD); });
  rec.trackObj = g;
  v.MouseWheel(240u << 16, 0);
  EXPECT_EQ(doc.currentFrame, 23);
  v.MouseWheel(120u << 16, 0);
  EXPECT_EQ(doc.currentFrame, 24);
  EXPECT_EQ(rec.tracked, (std::vector<int32_t>{23, 24}));
  Str name;
  ASSERT_TRUE(doc.GetUndoText(name, 0));
  EXPECT_STREQ(name.Text(), "GeoH scroll tracking");
  EXPECT_FALSE(doc.GetUndoText(name, 1));  // the two turns are one step
  // Against the playback direction: steps by the notches, no tracking.
  v.MouseWheel(static_cast<uint32_t>(static_cast<uint16_t>(-240)) << 16, 0);
  EXPECT_EQ(doc.currentFrame, 22);
  EXPECT_EQ(rec.tracked.size(), 2u);
  MenuStateOf(doc).tracking_on = 0;
}

// ---- a render camera

TEST_F(PerspNavTest, ARenderCameraDragIsOneUndoStepAndALostCaptureRecordsNothing) {
  scene.Fill([&] { doc.SetString("empty_shot_1920x1080.png", A_SHOT, scene.shot, SHOT_NAME); });
  ASSERT_TRUE(IsRenderCamera(doc, scene.camera));
  for (int32_t f : {0, 100, 199}) scene.SetPose(scene.camera, f, Vector(0, -50, 5 + f * 0.01), Vector(0, 0, 0));
  scene.Fill([&] { FillObjPathFromKeys(doc, scene.camera, true, false); });
  SetCurrentFrame(doc, 40);
  v.lockObj = scene.camera;
  v.FollowLock();
  const std::string before = scene.Bytes();
  Str name;
  const bool hadUndo = doc.GetUndoText(name, 0);
  // A lost capture in the middle of a drag: nothing recorded, nothing changed.
  Msg(PMSG_LBUTTONDOWN, 400, 300, PMK_LBUTTON);
  Msg(PMSG_MOUSEMOVE, 470, 300, PMK_LBUTTON);
  Msg(PMSG_CAPTURECHANGED, 470, 300, 0);
  EXPECT_EQ(v.lockObj, scene.camera);
  EXPECT_EQ(scene.Bytes(), before);
  Str after;
  EXPECT_EQ(doc.GetUndoText(after, 0), hadUndo);
  // One drag of several moves is one step; the camera's pose follows the view.
  Msg(PMSG_LBUTTONDOWN, 400, 300, PMK_LBUTTON);
  Msg(PMSG_MOUSEMOVE, 450, 300, PMK_LBUTTON);
  Msg(PMSG_MOUSEMOVE, 500, 320, PMK_LBUTTON);
  Msg(PMSG_LBUTTONUP, 500, 320, 0);
  EXPECT_EQ(v.lockObj, scene.camera);
  ASSERT_TRUE(doc.GetUndoText(name, 0));
  EXPECT_STREQ(name.Text(), "Move render camera");
  const Transform pose = scene.Pose(scene.camera, 40);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(pose.m[i][j], v.viewXform.m[i][j], 1e-9);
  EXPECT_NE(scene.Bytes(), before);
  doc.UndoStep();
  EXPECT_EQ(scene.Bytes(), before);
}

}  // namespace

/*
 * Runs lens grid tracker creation on charts drawn in memory, with frame fetching and refinement
 * replaced by hooks. ChartHooks supplies both, HooksScope installs it for the length of a test,
 * and TrkScene holds the document in which the trackers appear. The drawn grid has 16 x 9 points
 * inside 1920 x 1080, the number on which the tracker and refinement counts rest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "features/lgridtrk.h"
#include "imaging/imgbuf.h"
#include "support/trkscene.h"
#include "support/ui_script.h"

namespace {

// Frames drawn in memory: a checkerboard or a dot grid with points at
// (40.3 + 120 i, 60.6 + 120 j) pixels (off the pixel corners: four equal
// neighbours are no spot), and pattern matching scripted per tracker.
class ChartHooks : public LensGridTrackHooks {
 public:
  bool dots = false;
  bool blank = false;
  // Refinement: every tracker within this many pixels of (snapX, snapY) moves there.
  double snapX = -1, snapY = -1, snapRadius = 0;
  // Atomic so that the count stays exact even if trackers are refined on several threads.
  std::atomic<int32_t> refines{0};

  // Draws the same chart for any shot and frame. The hook keeps no pointer to the new image, which
  // passes to the caller.
  ImgBuffer* FetchFrame(SceneDoc&, int32_t, int32_t) override {
    const int w = 1920, h = 1080;
    auto* img = new GenericFloat(w, h, 1.0f, nullptr);
    std::vector<float> row(3 * w);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Four samples per pixel give edges an in-between grey: the edge at 40.3 runs between the
        // samples at 40.25 and 40.75, so column 40 comes out at 0.5 away from the corners.
        double s = 0;
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 2; ++j) s += Ink(x + 0.25 + 0.5 * i, y + 0.25 + 0.5 * j);
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = float(s / 4);
      }
      img->PutRowFloat(0, y, w, row.data());
    }
    return img;
  }
  bool RefineTrkAt(SceneDoc&, int32_t, int32_t, int32_t, Point& pos, double& fom) override {
    ++refines;
    const double x = (pos.x + 1) * 960, y = (pos.y + 1) * 540;
    // With the default radius of 0 each refinement fails and leaves pos and fom untouched, but it
    // has already been counted.
    if (snapRadius <= 0 || std::hypot(x - snapX, y - snapY) > snapRadius) return false;
    pos = Point(snapX / 960 - 1, snapY / 540 - 1);
    fom = 0.9;
    return true;
  }

 private:
  double Ink(double x, double y) const {
    if (blank) return 0.5;
    // In units of the 120 pixel spacing, so grid points are at whole numbers for both chart kinds.
    const double a = (x - 40.3) / 120, b = (y - 60.6) / 120;
    if (dots) {
      const double fa = (a - std::round(a)) * 120, fb = (b - std::round(b)) * 120;
      return fa * fa + fb * fb < 6 * 6 ? 0.1 : 0.9;
    }
    // floor makes the strip left of 40.3 cell -1; truncation would merge it with cell 0 and lose
    // the first column of corners.
    return (int(std::floor(a)) + int(std::floor(b))) & 1 ? 0.9 : 0.1;
  }
};

// Puts back whatever was installed before, even if the hooks were swapped meanwhile. Declare it
// after the hooks object, so that it is destroyed first and no pointer to dead hooks stays
// installed.
struct HooksScope {
  LensGridTrackHooks* prev;
  explicit HooksScope(LensGridTrackHooks* h) : prev(SetLensGridTrackHooks(h)) {}
  ~HooksScope() { SetLensGridTrackHooks(prev); }
};

TEST(LensGridTrackers, OneTrackerPerGridPointInOneUndoStep) {
  for (bool dots : {false, true}) {
    SCOPED_TRACE(dots ? "dots" : "checkerboard");
    TrkScene s(3);
    ChartHooks hooks;
    hooks.dots = dots;
    HooksScope scope(&hooks);
    const std::string before = s.Bytes();
    ScriptedUi ui;
    // The answer picks the chart kind: yes for a checkerboard, no for dots.
    ui.answers = {dots ? UIA_NO : UIA_YES};
    ASSERT_EQ(CreateLensGridTrackersCommand(s.doc, s.camera, 1), 1);
    const int32_t n = s.axs().NTrkInObj(s.camera);
    EXPECT_EQ(n, 16 * 9);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t t = s.axs().NthObjTrk(s.camera, i);
      EXPECT_EQ(s.axs().GetTrkType(t), 3);
      EXPECT_TRUE(s.axs().GetTrkFlags(t, 1) & 4);
      const Point p = s.axs().GetTrkPos(t, 1, false);
      const double x = (p.x + 1) * 960 - 0.5, y = (p.y + 1) * 540 - 0.5;
            // remainder() gives the signed distance to the nearest grid column, so 159.7 yields
            // -0.1 where fmod would yield 119.9. The 39.8 is 40.3 less the half pixel taken off x.
            EXPECT_NEAR(std::remainder(x - 39.8, 120.0), 0.0, 0.3) << x;
      EXPECT_NEAR(std::remainder(y - 60.1, 120.0), 0.0, 0.3) << y;
    }
    Str undo;
    ASSERT_TRUE(s.doc.GetUndoText(undo, 0));
    EXPECT_STREQ(undo.Text(), "Create lens grid trackers");
    // A single step must bring back the exact bytes, trackers and all.
    s.doc.UndoStep();
    EXPECT_EQ(s.Bytes(), before);
  }
}

// The trackers are refined by the form whose frame found them, though the
// form installed changes once the frame is fetched.
TEST(LensGridTrackers, RefinedByTheFormTheirFrameCameFrom) {
  struct Swapping : ChartHooks {
    ImgBuffer* FetchFrame(SceneDoc& doc, int32_t shot, int32_t frame) override {
      // Swaps before the frame is returned, so refinement that looked up the installed hooks
      // afresh would reach the other object.
      SetLensGridTrackHooks(next);
      return ChartHooks::FetchFrame(doc, shot, frame);
    }
    LensGridTrackHooks* next = nullptr;
  };
  TrkScene s(3);
  ChartHooks later;
  Swapping began;
  began.next = &later;
  HooksScope scope(&began);
  // The direct call is wrapped in an undo step here; the command in the first test is called
  // without one.
  s.doc.BeginUndo();
  CreateLensGridTrackers(s.doc, s.camera, 0, true);
  s.doc.AcceptUndo("t");
  EXPECT_EQ(began.refines.load(), 16 * 9);
  EXPECT_EQ(later.refines.load(), 0);
}

TEST(LensGridTrackers, RefinedDuplicatesAreDeletedAndBlankFramesGiveNone) {
  TrkScene s(3);
  ChartHooks hooks;
  HooksScope scope(&hooks);
  // Everything within 130 px of the corner at (400, 420) converges on it:
  // the corner and its four neighbours (from three rows) become one tracker.
  hooks.snapX = 400;
  hooks.snapY = 420;
  // The corner is really at (400.3, 420.6). Its side neighbours are about 120 pixels away and the
  // diagonal ones about 170, so 130 takes in exactly five points.
  hooks.snapRadius = 130;
  s.doc.BeginUndo();
  CreateLensGridTrackers(s.doc, s.camera, 0, true);
  s.doc.AcceptUndo("t");
  EXPECT_EQ(hooks.refines.load(), 16 * 9);
  EXPECT_EQ(s.axs().NTrkInObj(s.camera), 16 * 9 - 4);
  int32_t at = 0;
  for (int32_t i = 0; i < s.axs().NTrkInObj(s.camera); ++i) {
    const Point p = s.axs().GetTrkPos(s.axs().NthObjTrk(s.camera, i), 0, false);
    // Adds 1 for each tracker on the snap point; a surviving duplicate would make it 2.
    at += std::hypot((p.x + 1) * 960 - 400, (p.y + 1) * 540 - 420) < 1e-3;
  }
  EXPECT_EQ(at, 1);

  TrkScene b(3);
  ChartHooks blank;
  blank.blank = true;
  // Nested inside the first scope and destroyed before it, so the hooks unwind in the right order.
  HooksScope scope2(&blank);
  b.doc.BeginUndo();
  EXPECT_EQ(CreateLensGridTrackers(b.doc, b.camera, 0, true), 0);
  EXPECT_EQ(CreateLensGridTrackers(b.doc, b.camera, 0, false), 0);
  b.doc.AcceptUndo("t");
  EXPECT_EQ(b.axs().NTrkInObj(b.camera), 0);
}

}  // namespace

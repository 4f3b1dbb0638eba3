#include "viewmodel/base/timescrub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "prefs/prefids.h"

namespace {

class RecordingScrubHooks : public ScrubHooks {
 public:
  int32_t captures = 0, releases = 0, hidden = 0, refreshes = 0;
  int32_t shownX = -1, shownY = -1;
  int32_t wrapBy = 0;  // the wrap moves the cursor (and anchors) by this much
  std::vector<std::string> status;
  RecordingScrubHooks() { prev_ = SetScrubHooks(this); }
  ~RecordingScrubHooks() override { SetScrubHooks(prev_); }
  void Capture(void*) override { ++captures; }
  void ReleaseCapture() override { ++releases; }
  void HideCursor() override { ++hidden; }
  void ShowCursorAt(void*, int32_t x, int32_t y) override {
    --hidden;
    shownX = x;
    shownY = y;
  }
  void SetStatusText(const char* text) override { status.push_back(text); }
  void WrapCursor(void*, int32_t, int32_t, int32_t* ax, int32_t*) override { *ax += wrapBy; }
  void RedrawAll(SceneDoc&) override { ++refreshes; }

 private:
  ScrubHooks* prev_;
};

class TimeScrubTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    ++doc.suppress;
    doc.SetInt(200, A_SHOT, 0, SHOT_FRAMECNT);
    doc.SetInt(10, A_SHOT, 0, SHOT_START);
    doc.SetInt(150, A_SHOT, 0, SHOT_END);
    --doc.suppress;
    RefreshActiveObject(doc);
    SetCurrentFrame(doc, 100);
  }
  void Begin(int32_t keys, int32_t x = 500) { scrub.BeginScrub(&doc, &doc, doc.activeObject, keys, x, 40, nullptr); }

  SceneDoc doc;
  RecordingScrubHooks hooks;
  TimeScrub scrub;
};

TEST(TimeScrubRate, ShiftWinsOverCtrl) {
  EXPECT_DOUBLE_EQ(TimeScrub::Rate(0), 0.1);
  EXPECT_DOUBLE_EQ(TimeScrub::Rate(SCRUB_MK_SHIFT), 0.5);
  EXPECT_DOUBLE_EQ(TimeScrub::Rate(SCRUB_MK_CONTROL), 0.02);
  EXPECT_DOUBLE_EQ(TimeScrub::Rate(SCRUB_MK_SHIFT | SCRUB_MK_CONTROL), 0.5);
  EXPECT_DOUBLE_EQ(TimeScrub::Rate(1 | 2 | 16), 0.1);  // button bits do not matter
}

TEST_F(TimeScrubTest, PixelsToFrames) {
  struct Case {
    int32_t keys, dx, frame;
  } cases[] = {
      {0, 10, 101},   {0, -10, 99},  {SCRUB_MK_SHIFT, 10, 105}, {SCRUB_MK_CONTROL, 50, 101},
      {SCRUB_MK_CONTROL, 10, 100},   // 0.2 of a frame
      {0, 25, 102},   {0, 35, 104},  {0, -25, 98},              // halves go to the even frame
      {0, 10000, 150}, {0, -10000, 10},                         // the shot range at the start
  };
  for (const Case& c : cases) {
    SetCurrentFrame(doc, 100);
    Begin(c.keys);
    scrub.DragScrub(c.keys, 500 + c.dx, 40);
    EXPECT_EQ(doc.currentFrame, c.frame) << c.keys << " " << c.dx;
    scrub.EndScrub();
  }
  EXPECT_EQ(hooks.hidden, 0);
  EXPECT_EQ(hooks.captures, hooks.releases);
}

TEST_F(TimeScrubTest, ModifierChangeContinuesWithoutAJump) {
  Begin(0);
  scrub.DragScrub(0, 530, 40);
  EXPECT_EQ(doc.currentFrame, 103);
  scrub.DragScrub(SCRUB_MK_CONTROL, 530, 40);  // Ctrl pressed: no jump
  EXPECT_EQ(doc.currentFrame, 103);
  scrub.DragScrub(SCRUB_MK_CONTROL, 630, 40);  // 100 pixels at 0.02
  EXPECT_EQ(doc.currentFrame, 105);
  scrub.DragScrub(SCRUB_MK_CONTROL | SCRUB_MK_SHIFT, 630, 40);
  scrub.DragScrub(SCRUB_MK_CONTROL | SCRUB_MK_SHIFT, 640, 40);
  EXPECT_EQ(doc.currentFrame, 110);
  // Cancel returns to the frame of the last modifier change.
  scrub.CancelScrub();
  EXPECT_EQ(doc.currentFrame, 105);
  EXPECT_EQ(hooks.status.back(), "Back to Frame 105");
  EXPECT_FALSE(scrub.Scrubbing());
  EXPECT_EQ(hooks.hidden, 0);
  EXPECT_EQ(hooks.shownX, 500);
}

TEST_F(TimeScrubTest, StatusShowsTheFirstFrameNumber) {
  SetPrefInt(PREF_first1, 1);
  Begin(0);
  scrub.DragScrub(0, 520, 40);
  EXPECT_EQ(hooks.status.back(), "Scrub to Frame 103");
  EXPECT_EQ(doc.currentFrame, 102);
  scrub.EndScrub();
  EXPECT_EQ(doc.currentFrame, 102);
  EXPECT_EQ(hooks.shownX, 500);  // the cursor comes back where the scrub began
  EXPECT_EQ(hooks.shownY, 40);
  // A second end does nothing beyond releasing the capture.
  const int32_t shown = hooks.hidden;
  scrub.EndScrub();
  scrub.CancelScrub();
  EXPECT_EQ(hooks.hidden, shown);
  EXPECT_EQ(doc.currentFrame, 102);
}

// Moves repeated without motion (sent after redraws) must not redraw again,
// or each redraw brings the next move and the button release waits behind them.
TEST_F(TimeScrubTest, MovesWithoutMotionChangeNothing) {
  Begin(SCRUB_MK_CONTROL);
  scrub.DragScrub(SCRUB_MK_CONTROL, 500, 40);  // where the press was
  EXPECT_EQ(hooks.refreshes, 0);
  scrub.DragScrub(SCRUB_MK_CONTROL, 600, 40);
  for (int32_t i = 0; i < 5; ++i) scrub.DragScrub(SCRUB_MK_CONTROL, 600, 40);
  EXPECT_EQ(hooks.refreshes, 1);
  EXPECT_EQ(hooks.status.size(), 1u);
  scrub.DragScrub(0, 600, 40);  // Ctrl let go at the same point is a change
  scrub.DragScrub(0, 610, 40);
  EXPECT_EQ(hooks.refreshes, 3);
  EXPECT_EQ(doc.currentFrame, 103);
  scrub.EndScrub();
  // The next scrub acts on a first move to where the last one ended.
  Begin(0, 610);
  scrub.DragScrub(0, 600, 40);
  scrub.DragScrub(0, 610, 40);
  EXPECT_EQ(hooks.refreshes, 5);
  scrub.EndScrub();
}

TEST_F(TimeScrubTest, WrappedCursorKeepsTheFrameInTheRange) {
  hooks.wrapBy = -1000;  // every move jumps the cursor back across the monitor
  Begin(0);
  for (int32_t i = 0; i < 20; ++i) scrub.DragScrub(0, 500 + 100 * (i + 1) - 1000 * i, 40);
  EXPECT_EQ(doc.currentFrame, 150);
  scrub.EndScrub();
}

TEST_F(TimeScrubTest, AScrubStillRunningEndsWithItsOwner) {
  {
    TimeScrub local;
    local.BeginScrub(&doc, &doc, doc.activeObject, 0, 10, 10, nullptr);
    EXPECT_EQ(hooks.hidden, 1);
  }
  EXPECT_EQ(hooks.hidden, 0);
  EXPECT_EQ(hooks.captures, hooks.releases);
}

}  // namespace

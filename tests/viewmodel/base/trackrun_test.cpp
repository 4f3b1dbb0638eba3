// The tracking run of Play with planar trackers: the frames it tracks in
// either direction to the end of the play range, a cancel between frames,
// one merged undo step, and when Play takes this run at all.
#include "viewmodel/base/trackrun.h"

#include <gtest/gtest.h>

#include "commands/menucmd.h"
#include "support/trkhookfns.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/progjob.h"
#include "scenedb/schema.h"
#include "support/trkscene.h"
#include "support/undosteps.h"
#include "tracking/trktask.h"
#include "viewmodel/base/uistate.h"

namespace {

struct Seen {
  std::mutex lock;
  std::vector<int32_t> frames;
  std::atomic<int32_t>* cancel = nullptr;
  int32_t cancelAt = -1;
};
Seen* gSeen = nullptr;

// Stands in for the tracker: notes each frame once, cancels at cancelAt.
void NoteFrame(TrkAxs& axs, int32_t t, int32_t n, int32_t*, TrkTrackCtx*, int32_t) {
  {
    std::lock_guard<std::mutex> hold(gSeen->lock);
    if (gSeen->frames.empty() || gSeen->frames.back() != n) gSeen->frames.push_back(n);
    if (gSeen->cancel && n == gSeen->cancelAt) gSeen->cancel->store(1);
  }
  std::lock_guard<std::mutex> hold(axs.Lock());
  axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Point(0.1, 0.1), 0.9, true);
}

class TrackRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen = &seen;
    hooks_.trackFrame = NoteFrame;
    prev_ = SetTrkTaskHooks(&hooks_);
    MenuStateOf(doc).tracking_on = 1;
    doc.activeObject = scene.camera;
    doc.activeShot = scene.shot;
  }
  void TearDown() override {
    SetTrkTaskHooks(prev_);
    gSeen = nullptr;
  }
  // A tracker keyed at key, tracking towards the other end; planar when asked.
  int32_t Tracker(int32_t key, bool backward, bool planar) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      axs.SetTrkBackwardFlag(t, backward);
      axs.SetTrkEnabled(t, backward ? 19 : 0, true);
      axs.SetTrkKey(t, key, Point(0, 0), true);
      if (planar) doc.SetInt(4, A_TRACKER, t, TRACKER_TYPE);
    });
    return t;
  }

  TrkScene scene{20};
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  Seen seen;
  TrkTaskFns hooks_;
  TrkTaskHooks* prev_ = nullptr;
};

TEST_F(TrackRunTest, TracksEachFrameToTheEndOfThePlayRange) {
  struct Case {
    int32_t from, first, last;
    double rate;
    int32_t cancelAt;
    std::vector<int32_t> frames;
  };
  const Case cases[] = {
      {2, 0, 6, 1.0, -1, {3, 4, 5, 6}},
      {9, 4, 15, -1.0, -1, {8, 7, 6, 5, 4}},
      {2, 0, 12, 1.0, 4, {3, 4}},  // cancelled while frame 4 is tracked
      {6, 0, 6, 1.0, -1, {}},      // at the end already
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " rate " << c.rate);
    const bool back = c.rate < 0;
    Tracker(back ? 19 : 0, back, true);
    MenuStateOf(doc).pbrate = c.rate;
    doc.playFirst = c.first, doc.playLast = c.last;
    doc.currentFrame = c.from;
    std::atomic<double> progress{0};
    std::atomic<int32_t> cancel{0};
    seen.frames.clear();
    seen.cancel = &cancel, seen.cancelAt = c.cancelAt;
    const int32_t done = TrackFramesToEnd(doc, &progress, &cancel);
    EXPECT_EQ(seen.frames, c.frames);
    EXPECT_EQ(done, static_cast<int32_t>(c.frames.size()));
    EXPECT_EQ(doc.currentFrame, c.frames.empty() ? c.from : c.frames.back());
    if (c.frames.empty()) continue;
    // Runs one after the other continue one step, as playback's steps do.
    EXPECT_EQ(UndoSteps(doc), 1);
    EXPECT_EQ(NewestUndo(doc), "Run Trackers");
    const double whole = back ? c.from - c.first : c.last - c.from;
    EXPECT_DOUBLE_EQ(progress.load(), 100.0 * static_cast<double>(c.frames.size()) / whole);
  }
}

TEST_F(TrackRunTest, PlayTakesTheRunOnlyWithAPlanarTrackerAndTrackingOn) {
  Tracker(0, false, false);
  EXPECT_FALSE(TrackingRunHasPlanar(doc));
  Tracker(0, false, true);
  EXPECT_TRUE(TrackingRunHasPlanar(doc));
  MenuStateOf(doc).tracking_on = 0;
  EXPECT_FALSE(TrackingRunHasPlanar(doc));
}

TEST_F(TrackRunTest, TheJobRunsOnItsWorkerAndReportsTheFrames) {
  Tracker(0, false, true);
  MenuStateOf(doc).pbrate = 1.0;
  doc.playFirst = 0, doc.playLast = 5;
  doc.currentFrame = 0;
  EXPECT_EQ(RunTrackingJob(doc, nullptr), 5);
  EXPECT_EQ(doc.currentFrame, 5);
  EXPECT_EQ(UiState(doc).views_frozen, 0);
  EXPECT_EQ(doc.background_job, 0);
}

}  // namespace

// The fine-tune job: its own undo group, cancel, failure and the caller's
// group, through the headless progress job with a stand-in tracker.
#include "tracking/finetune.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <stdexcept>
#include <string>

#include "foundation/progjob.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/testkit.h"
#include "tracking/trkrec.h"
#include "tracking/trktask.h"

namespace {

// The stand-in tracker: moves the record 0.001 right and remembers the
// frames; throws at throwAt.
std::atomic<int32_t> gCalls{0};
int32_t gThrowAt = -1;
// Set: the tracker waits at frame 50 until the job's cancel flag is up.
std::atomic<std::atomic<int32_t>*> gCancelSeen{nullptr};
bool gWaitForCancel = false;
void FakeTrack(TrkAxs& axs, int32_t t, int32_t n, int32_t*, TrkTrackCtx*, int32_t) {
  if (n == gThrowAt) throw std::runtime_error("tracker failed");
  if (n == 50 && gWaitForCancel)
    while (!gCancelSeen.load() || gCancelSeen.load()->load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ++gCalls;
  std::lock_guard<std::mutex> lock(axs.Lock());
  axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Point(0.001 * n + 0.001, 0.1), 0.9, true);
}

class FineTuneJobTest : public trktest::TrkFixture {
 protected:
  void SetUp() override {
    TrkTaskHooks h;
    h.trackFrame = FakeTrack;
    prev_ = SetTrkTaskHooks(h);
    gCalls = 0, gThrowAt = -1, gWaitForCancel = false, gCancelSeen = nullptr;
    scene.Fill([&] { doc.SetInt(10, A_SCENE, SCENE_FTUNE_KSPACE); });
    doc.activeObject = scene.camera, doc.activeShot = scene.shot;
    for (int32_t i = 0; i < 3; ++i) Keyed();
  }
  void TearDown() override {
    SetTrkTaskHooks(prev_);
    SetProgressJobHooks(nullptr);
  }
  int32_t Keyed() {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      axs.SetTrkEnabled(t, 0, true);
      doc.SetInt(t, A_TRACKER, t, TRACKER_BLIP);
      for (int32_t n = 0; n < 100; ++n) {
        axs.SetTrkKey(t, n, Point(0.002 * n, 0.1), true);
        axs.SetTrkFrame(t, n, TRK_FLAGS_KEY, Point(0.002 * n, 0.1), 0, true);
      }
    });
    return t;
  }
  std::string Undo(int32_t n) {
    Str s;
    return doc.GetUndoText(s, n) ? s.Text() : "";
  }
  TrkTaskHooks prev_;
};

TEST_F(FineTuneJobTest, AFullRunIsOneStepFineTune) {
  EXPECT_EQ(RunFineTuneJob(doc, nullptr, scene.camera, 0, 1), 1);
  EXPECT_EQ(Undo(0), "Fine Tune");
  EXPECT_EQ(Undo(1), "");
  EXPECT_FALSE(doc.holding);
  EXPECT_EQ(doc.background_job, 0);
  EXPECT_EQ(gCalls.load(), 3 * 100);
  for (int32_t t = 0; t < 3; ++t) {
    EXPECT_TRUE(axs.IsTrkLocked(t));
    EXPECT_LT(doc.GetInt(A_TRACKER, t, TRACKER_BLIP), 0);  // made golden
  }
}

// Cancel at the first poll: the group rolls back, the job answers 0.
TEST_F(FineTuneJobTest, CancelRestoresTheSceneBytesAndAnswersZero) {
  const std::string before = scene.Bytes();
  ProgressJobHooks hooks;
  hooks.pollMilliseconds = 1;
  hooks.onPoll = [](ProgressJob& job, double) {
    job.cancel->store(1);
    gCancelSeen = job.cancel;
  };
  SetProgressJobHooks(&hooks);
  gWaitForCancel = true;
  EXPECT_EQ(RunFineTuneJob(doc, nullptr, scene.camera, 0, 0), 0);
  EXPECT_TRUE(scene.Bytes() == before);
  EXPECT_EQ(Undo(0), "");
  EXPECT_FALSE(doc.holding);
}

// A tracker that throws: the worker's group is rolled back and it answers 0.
TEST_F(FineTuneJobTest, AThrowingWorkerAbandonsItsGroup) {
  const std::string before = scene.Bytes();
  gThrowAt = 50;
  EXPECT_EQ(RunFineTuneJob(doc, nullptr, scene.camera, 0, 0), 0);
  EXPECT_TRUE(scene.Bytes() == before);
  EXPECT_FALSE(doc.holding);
  EXPECT_EQ(doc.background_job, 0);
}

// "Selected Trackers" with none selected: nothing changes.
TEST_F(FineTuneJobTest, SelectedWithNoneSelectedChangesNothing) {
  const std::string before = scene.Bytes();
  EXPECT_EQ(RunFineTuneJob(doc, nullptr, scene.camera, 1, 1), 1);
  EXPECT_TRUE(scene.Bytes() == before);
  EXPECT_EQ(gCalls.load(), 0);
}

// The caller's open group keeps the changes; the worker neither accepts nor abandons it.
TEST_F(FineTuneJobTest, TheCallersGroupKeepsTheChanges) {
  doc.BeginUndo();
  EXPECT_EQ(RunFineTuneJob(doc, nullptr, scene.camera, 0, 0), 1);
  ASSERT_TRUE(doc.holding);
  EXPECT_TRUE(axs.IsTrkLocked(0));
  doc.AcceptUndo("Auto-track");
  EXPECT_EQ(Undo(0), "Auto-track");
}

// The job's record as the dialog gets it: the document, the owner and the
// three arguments.
TEST_F(FineTuneJobTest, TheJobCarriesItsArguments) {
  struct Seen final : ProgressJobHooks {
    int32_t Run(ProgressJob& job, const std::function<int32_t()>& worker) override {
      doc = job.doc, owner = job.parent;
      for (int i = 0; i < 3; ++i) args[i] = job.args[i];
      title = job.title;
      return ProgressJobHooks::Run(job, worker);
    }
    SceneDoc* doc = nullptr;
    void* owner = nullptr;
    int32_t args[3] = {-1, -1, -1};
    std::string title = "unset";
  } seen;
  SetProgressJobHooks(&seen);
  int owner = 0;
  EXPECT_EQ(RunFineTuneJob(doc, &owner, scene.camera, 1, 0), 1);
  EXPECT_EQ(seen.doc, &doc);
  EXPECT_EQ(seen.owner, &owner);
  EXPECT_EQ(seen.args[FTJ_OBJECT], scene.camera);
  EXPECT_EQ(seen.args[FTJ_SELECTED], 1);
  EXPECT_EQ(seen.args[FTJ_GOLDEN], 0);
  EXPECT_EQ(seen.title, "");  // the dialog keeps its caption
}

}  // namespace

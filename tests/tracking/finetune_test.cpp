// The fine-tune job: its own undo group, cancel, failure and the caller's
// group, through the headless progress job with a stand-in tracker.
#include "tracking/finetune.h"

#include <gtest/gtest.h>

#include "support/trkhookfns.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>
#include <chrono>
#include <thread>
#include <stdexcept>
#include <string>

#include "foundation/parallel.h"
#include "foundation/progjob.h"
#include "imageio/rdrpool.h"
#include "shots/shotcache.h"
#include "support/seqgen.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/testkit.h"
#include "tracking/trkrec.h"
#include "tracking/trktask.h"
#ifdef ZV_HAVE_CVTRACK
#include "support/cvtrack.h"
#endif

namespace {

// The stand-in tracker: moves the record 0.001 right and remembers the
// frames; throws at throwAt.
std::atomic<int32_t> gCalls{0};
// Frame numbers start at 0, so -1 matches no frame and the tracker runs to the end.
int32_t gThrowAt = -1;
// Set: the tracker waits at frame 50 until the job's cancel flag is up.
std::atomic<std::atomic<int32_t>*> gCancelSeen{nullptr};
bool gWaitForCancel = false;
// The throw and the wait come before the count, so gCalls holds only frames that reached the
// write. It is atomic because it is raised outside the lock.
void FakeTrack(TrkAxs& axs, int32_t t, int32_t n, int32_t*, TrkTrackCtx*, int32_t) {
  if (n == gThrowAt) throw std::runtime_error("tracker failed");
  // The pointer stays null until the poll hook has run, so both it and the flag are tested.
  // Without a hook that raises the flag this loop would not end.
  if (n == 50 && gWaitForCancel)
    while (!gCancelSeen.load() || gCancelSeen.load()->load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ++gCalls;
  // Taken after the wait, so a tracker sleeping at frame 50 does not hold the record lock.
  std::lock_guard<std::mutex> lock(axs.Lock());
  // The position depends on the frame alone: at frame 10 it is (0.011, 0.1), while the key there
  // is at (0.020, 0.1). A run that is not rolled back therefore changes the scene bytes.
  axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Point(0.001 * n + 0.001, 0.1), 0.9, true);
}

// Gives each test three keyed trackers and routes the job's tracking through FakeTrack. The hooks
// and the globals outlive a single test, so SetUp resets them and TearDown takes the hooks out
// again.
class FineTuneJobTest : public trktest::TrkFixture {
 protected:
  void SetUp() override {
    fns_.trackFrame = FakeTrack;
    // The task hooks point into this fixture, so TearDown has to put the previous ones back before
    // fns_ is destroyed.
    prev_ = SetTrkTaskHooks(&fns_);
    gCalls = 0, gThrowAt = -1, gWaitForCancel = false, gCancelSeen = nullptr;
    // Writes made through Fill leave no undo step; the full-run test relies on this when it
    // expects exactly one step.
    scene.Fill([&] { doc.SetInt(10, A_SCENE, SCENE_FTUNE_KSPACE); });
    doc.activeObject = scene.camera, doc.activeShot = scene.shot;
    for (int32_t i = 0; i < 3; ++i) Keyed();
  }
  void TearDown() override {
    SetTrkTaskHooks(prev_);
    // Tests install progress hooks that live on their own stack. They are gone by now, so the
    // pointer must be cleared before another job runs.
    SetProgressJobHooks(nullptr);
  }
  // Adds a tracker enabled from frame 0, with a key and a matching record on each of the frames 0
  // to 99.
  int32_t Keyed() {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      axs.SetTrkEnabled(t, 0, true);
      // The number starts at zero or above so that a negative one afterwards shows the golden step
      // ran. Tracker 0 gets 0, which a plain change of sign would leave at 0.
      doc.SetInt(t, A_TRACKER, t, TRACKER_BLIP);
      for (int32_t n = 0; n < 100; ++n) {
        axs.SetTrkKey(t, n, Point(0.002 * n, 0.1), true);
        axs.SetTrkFrame(t, n, TRK_FLAGS_KEY, Point(0.002 * n, 0.1), 0, true);
      }
    });
    return t;
  }
  // Answers an empty string when there is no step n, so a test can check for the absence of a step
  // by comparing text.
  std::string Undo(int32_t n) {
    Str s;
    return doc.GetUndoText(s, n) ? s.Text() : "";
  }
  TrkTaskFns fns_;
  TrkTaskHooks* prev_ = nullptr;
};

TEST_F(FineTuneJobTest, AFullRunIsOneStepFineTune) {
  // The last two arguments are "selected only" and "golden": here all trackers are tuned and made
  // golden.
  EXPECT_EQ(RunFineTuneJob(doc, nullptr, scene.camera, 0, 1), 1);
  EXPECT_EQ(Undo(0), "Fine Tune");
  EXPECT_EQ(Undo(1), "");
  EXPECT_FALSE(doc.holding);
  EXPECT_EQ(doc.background_job, 0);
  // Three trackers with 100 frames each, every frame tracked once.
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
  // The flag is raised before the pointer is published, so a tracker that sees the pointer also
  // finds the flag up.
  hooks.onPoll = [](ProgressJob& job, double) {
    job.cancel->store(1);
    gCancelSeen = job.cancel;
  };
  SetProgressJobHooks(&hooks);
  // Without the wait the fake tracker could finish all frames before the first poll, and the job
  // would answer 1.
  gWaitForCancel = true;
  EXPECT_EQ(RunFineTuneJob(doc, nullptr, scene.camera, 0, 0), 0);
  EXPECT_TRUE(scene.Bytes() == before);
  EXPECT_EQ(Undo(0), "");
  EXPECT_FALSE(doc.holding);
}

// A tracker that throws: the worker's group is rolled back and it answers 0.
TEST_F(FineTuneJobTest, AThrowingWorkerAbandonsItsGroup) {
  const std::string before = scene.Bytes();
  // Frame 50 lies in the middle of the range, so records may already have been changed when the
  // exception comes and the rollback has work to do.
  gThrowAt = 50;
  EXPECT_EQ(RunFineTuneJob(doc, nullptr, scene.camera, 0, 0), 0);
  EXPECT_TRUE(scene.Bytes() == before);
  EXPECT_FALSE(doc.holding);
  EXPECT_EQ(doc.background_job, 0);
}

// "Selected Trackers" with none selected: nothing changes.
TEST_F(FineTuneJobTest, SelectedWithNoneSelectedChangesNothing) {
  const std::string before = scene.Bytes();
  // Having nothing to do counts as success: the answer is 1, not the 0 of a cancelled or failed
  // run.
  EXPECT_EQ(RunFineTuneJob(doc, nullptr, scene.camera, 1, 1), 1);
  EXPECT_TRUE(scene.Bytes() == before);
  EXPECT_EQ(gCalls.load(), 0);
}

// The caller's open group keeps the changes; the worker neither accepts nor abandons it.
TEST_F(FineTuneJobTest, TheCallersGroupKeepsTheChanges) {
  doc.BeginUndo();
  EXPECT_EQ(RunFineTuneJob(doc, nullptr, scene.camera, 0, 0), 1);
  // AcceptUndo below needs the group still open. If the job had closed it, the rest of the test
  // would mean nothing.
  ASSERT_TRUE(doc.holding);
  EXPECT_TRUE(axs.IsTrkLocked(0));
  doc.AcceptUndo("Auto-track");
  EXPECT_EQ(Undo(0), "Auto-track");
}

// The job's record as the dialog gets it: the document, the owner and the
// three arguments.
TEST_F(FineTuneJobTest, TheJobCarriesItsArguments) {
  // Copies the job's fields and then calls the base Run, so the worker still runs. Inside this
  // struct doc and owner are its own members and hide the names outside.
  struct Seen final : ProgressJobHooks {
    int32_t Run(ProgressJob& job, const std::function<int32_t()>& worker) override {
      doc = job.doc, owner = job.parent;
      for (int i = 0; i < 3; ++i) args[i] = job.args[i];
      title = job.title;
      return ProgressJobHooks::Run(job, worker);
    }
    SceneDoc* doc = nullptr;
    void* owner = nullptr;
    // The start values differ from every expected one, so a field that was not copied shows up.
    // The title does the same with "unset", because the expected title is empty.
    int32_t args[3] = {-1, -1, -1};
    std::string title = "unset";
  } seen;
  SetProgressJobHooks(&seen);
  int owner = 0;
  // With "selected" set and no tracker selected, the job ends without tracking a frame.
  EXPECT_EQ(RunFineTuneJob(doc, &owner, scene.camera, 1, 0), 1);
  EXPECT_EQ(seen.doc, &doc);
  EXPECT_EQ(seen.owner, &owner);
  EXPECT_EQ(seen.args[FTJ_OBJECT], scene.camera);
  EXPECT_EQ(seen.args[FTJ_SELECTED], 1);
  EXPECT_EQ(seen.args[FTJ_GOLDEN], 0);
  EXPECT_EQ(seen.title, "");  // the dialog keeps its caption
}

// ---------------------------------------------------------------- a whole shot, real tracking

// A generated 200-frame sequence with known motion and 50 automatic trackers
// keyed on every frame at the true position plus blip-like noise (uniform
// +-0.5 pixel): a full run is one step "Fine Tune", and the RMS error against
// the truth is reported before and after, beside OpenCV's pyramidal
// Lucas-Kanade from the true frame-0 positions.
TEST(FineTuneShot, TwoHundredFramesFiftyAutoTrackers) {
  constexpr int32_t kFrames = 200, kTrackers = 50;
  SeqParams sp;
  sp.width = 256, sp.height = 192, sp.frames = kFrames, sp.seed = 5;
  sp.dtx = 0.35, sp.dty = -0.2, sp.rotDeg = 0.08, sp.swing = 40;
  SeqGen gen(sp);
  TrkScene scene(kFrames);
  const std::string first = gen.WriteTiffs(scene.dir.Path());
  ASSERT_FALSE(first.empty());
  FetcherSettings fs;
  fs.workerCount = 2, fs.framesInFlight = 2, fs.readOneFrame = 0;
  SceneDoc& doc = scene.doc;
  doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
  DocShotCacheTable(doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, kFrames)});
  doc.activeObject = scene.camera, doc.activeShot = scene.shot;
  const int W = sp.width, H = sp.height;
  // Pixel centres to image coordinates from -1 to 1, and X and Y back again. With W = 256, pixel 0
  // gives 1/256 - 1 = -0.996 and 127.5 gives 0.
  const auto U = [&](double x) { return (x + 0.5) * 2 / W - 1; };
  const auto V = [&](double y) { return (y + 0.5) * 2 / H - 1; };
  const auto X = [&](double u) { return (1 + u) / 2 * W - 0.5; };
  const auto Y = [&](double v) { return (1 + v) / 2 * H - 0.5; };
  std::vector<std::pair<double, double>> at;
  // Ten columns by five rows, from (48, 56) to (193.2, 137.8) in a 256 by 192 image. The small
  // added terms put most points off whole pixels.
  for (int32_t i = 0; i < kTrackers; ++i) at.emplace_back(48 + 16.0 * (i % 10) + 0.3 * (i / 10), 56 + 20.0 * (i / 10) + 0.2 * (i % 10));
  uint32_t lcg = 12345;
  const auto noise = [&] {
    // The unsigned product wraps at 32 bits. The upper 24 bits divided by 2^24 lie in [0, 1), so
    // the result lies in [-0.5, 0.5), and the fixed seed repeats it on each run.
    lcg = lcg * 1664525u + 1013904223u;
    return (lcg >> 8) / double(1 << 24) - 0.5;
  };
  TrkAxs& axs = scene.axs();
  scene.Fill([&] {
    doc.SetDouble(double(W) / H, A_SHOT, scene.shot, SHOT_ASPECT);
    doc.SetInt(4, A_SHOT, scene.shot, SHOT_HIREZ);
    doc.SetInt(8, A_SCENE, SCENE_FTUNE_KSPACE);
    // Image coordinates span 2 across the width, so 6 pixels are 12 / 256 = 0.046875. Vertical
    // lengths divide by H instead.
    doc.SetDouble(2 * 6.0 / W, A_SCENE, SCENE_FTUNE_TSIZE);
    doc.SetDouble(1.0, A_SCENE, SCENE_FTUNE_TASP);
    doc.SetDouble(2 * 5.0 / W, A_SCENE, SCENE_FTUNE_USRCH);
    doc.SetDouble(2 * 5.0 / H, A_SCENE, SCENE_FTUNE_VSRCH);
    for (int32_t i = 0; i < kTrackers; ++i) {
      int32_t t = -1;
      axs.CreateTrk(t, scene.camera);
      axs.SetTrkEnabled(t, 0, true);
      doc.SetInt(i, A_TRACKER, t, TRACKER_BLIP);
      for (int32_t n = 0; n < kFrames; ++n) {
        double x, y;
        gen.Map(n, at[size_t(i)].first, at[size_t(i)].second, x, y);
        const Point p(U(x + noise()), V(y + noise()));
        axs.SetTrkKey(t, n, p, true);
        axs.SetTrkFrame(t, n, TRK_FLAGS_KEY, p, 0, true);
      }
    }
  });
  // Invalid records are left out of the sum, but the count must still reach 50 * 200 = 10000, so a
  // lost frame fails the test instead of improving the error.
  const auto rms = [&](const char* what) {
    double sum = 0;
    int64_t count = 0;
    for (int32_t t = 0; t < kTrackers; ++t)
      for (int32_t n = 0; n < kFrames; ++n) {
        const TrackerHist h = axs.GetTrkHist(t, n);
        if (!(h.flags & TRK_VALID)) continue;
        double x, y;
        gen.Map(n, at[size_t(t)].first, at[size_t(t)].second, x, y);
        sum += std::pow(X(h.u) - x, 2) + std::pow(Y(h.v) - y, 2), ++count;
      }
    EXPECT_EQ(count, int64_t(kTrackers) * kFrames) << what;
    return std::sqrt(sum / std::max<int64_t>(count, 1));
  };
  const double before = rms("before");
  ParallelTaskPool pool(4);
  SetTrackingPool(&pool);
  EXPECT_EQ(RunFineTuneJob(doc, nullptr, scene.camera, 0, 0), 1);
  // The pool is local to this test, so the tracking code must let go of it before it is destroyed.
  SetTrackingPool(nullptr);
  Str step;
  ASSERT_TRUE(doc.GetUndoText(step, 0));
  EXPECT_EQ(std::string(step.Text()).rfind("Fine Tune (", 0), 0u) << step.Text();  // with its size in MB
  EXPECT_FALSE(doc.GetUndoText(step, 1));
  const double after = rms("after");
  // Stays NaN, and is printed so, when the OpenCV comparison is not built in.
  double lk = NAN;
#ifdef ZV_HAVE_CVTRACK
  {
    std::vector<std::vector<uint8_t>> g8(kFrames);
    for (int32_t n = 0; n < kFrames; ++n) {
      // The 16-bit pixels become 8-bit grey with green weighted double. Dividing by 257 maps 65535
      // to 255; the added 0.5 rounds, and the minimum keeps 255.5 at 255.
      const std::vector<uint16_t> px = gen.Render16(n);
      g8[size_t(n)].resize(size_t(W) * H);
      for (size_t i = 0; i < size_t(W) * H; ++i)
        g8[size_t(n)][i] = uint8_t(std::min(255.0, (px[3 * i] + 2.0 * px[3 * i + 1] + px[3 * i + 2]) / 4 / 257 + 0.5));
    }
    std::vector<float> xy;
    for (const auto& [x, y] : at) xy.push_back(float(x)), xy.push_back(float(y));
    std::vector<uint8_t> ok(at.size()), alive(at.size(), 1);
    double sum = 0;
    int64_t count = 0;
    for (int32_t n = 1; n < kFrames; ++n) {
      // xy is updated in place, so each step starts from the last result and errors build up along
      // the shot.
      cvtrack::TrackLKPoints(g8[size_t(n - 1)].data(), g8[size_t(n)].data(), W, H, W, int(at.size()), xy.data(),
                             ok.data(), 15);
      for (size_t p = 0; p < at.size(); ++p) {
        // A point lost once stays out of the error for the remaining frames, even if a later step
        // reports it found.
        alive[p] &= ok[p];
        if (!alive[p]) continue;
        double x, y;
        gen.Map(n, at[p].first, at[p].second, x, y);
        sum += std::pow(xy[2 * p] - x, 2) + std::pow(xy[2 * p + 1] - y, 2), ++count;
      }
    }
    lk = std::sqrt(sum / std::max<int64_t>(count, 1));
  }
#endif
  std::printf("fine-tune of %d trackers over %d frames: RMS error %.3f px before, %.3f px after; "
              "OpenCV calcOpticalFlowPyrLK %.3f px\n",
              kTrackers, kFrames, before, after, lk);
  ::testing::Test::RecordProperty("rms_before", std::to_string(before));
  ::testing::Test::RecordProperty("rms_after", std::to_string(after));
  ::testing::Test::RecordProperty("rms_lk", std::to_string(lk));
  // Only the gain over the noisy input is required; the OpenCV figure is reported for comparison.
  EXPECT_LT(after, before);
  for (int32_t t = 0; t < kTrackers; ++t) EXPECT_TRUE(axs.IsTrkLocked(t));
  // The caches go while the scene, and with it the folder of the TIFF files, still exists.
  doc.shot_caches.reset();
  FlushReaderPool();
}

}  // namespace

/*
 * Checks which frames are read ahead, in what order, and when none are. Recorder stands in for a
 * fetcher behind the callbacks of a PrefetchTarget, so most steps run on a plain PrefetchState
 * without any reader; the last test runs the step on a document with a real shot table.
 * FrameReadAhead is tested apart: it asks for a first batch when built and for further frames as
 * FrameDone reports progress.
 */
#include "shots/prefetch.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "shots/testkit.h"

namespace {

// Records what a step queues; a frame already queued answers false again,
// as a fetcher does for a queued demand.
struct Recorder {
  // demands and prefetches are the record; present and full are what the test makes the cache look
  // like.
  std::vector<int> demands, prefetches;
  std::vector<uint8_t> present;
  double full = 0;
  // The callbacks capture this, so the recorder has to outlive the target it gives out.
  PrefetchTarget Target() {
    PrefetchTarget t;
    t.presence = [this](std::vector<uint8_t>& out) { out = present; };
    t.request = [this](int32_t f) { demands.push_back(f); return false; };
    t.prefetch = [this](int32_t f) { prefetches.push_back(f); return false; };
    t.fullness = [this] { return full; };
    return t;
  }
};

PrefetchState Shot(int start, int end, double rate, int current) {
  PrefetchState s;
  s.start = start;
  s.end = end;
  s.shotRate = rate;
  s.current = current;
  return s;
}

TEST(Prefetch, StepsQueueAheadInThePlayDirection) {
  LimitScope limit(int64_t{1} << 30);
  // firstDemand and lastQueued are looked at only when demands is not 0, hence the -1 in the rows
  // that queue nothing.
  struct Case {
    const char* name;
    PrefetchState s;
    double full;
    int demands, prefetches, firstDemand, lastQueued;
  };
  PrefetchState playing = Shot(0, 199, 24, 50);
  playing.playing = true;
  PrefetchState back = Shot(0, 199, 24, 5);
  back.playRate = -1;
  PrefetchState scrub = Shot(0, 199, 24, 50);
  scrub.disableCount = 1;
  PrefetchState holding = Shot(0, 199, 24, 50);
  holding.holding = true;
  PrefetchState modal = Shot(0, 199, 24, 50);
  modal.windowEnabled = false;
  // A step at 24 fps queues 24 frames, 50 to 73. The ten-frame shot from 6 demands 6, 7, 8, 9 and
  // 0, then prefetches 1 to 5, and stops before repeating a frame. Backward from 5 takes the six
  // frames down to 0, then 18 more from 199 down to 182.
  const Case cases[] = {
      {"stopped at 50", Shot(0, 199, 24, 50), 0, 24, 0, 50, 73},
      {"playing", playing, 0, 24, 0, 50, 73},
      {"10 frames wrap", Shot(0, 9, 24, 6), 0, 5, 5, 6, 5},
      {"backward wraps to the end", back, 0, 24, 0, 5, 182},
      {"96 % full", Shot(0, 199, 24, 50), 0.96, 0, 0, -1, -1},
      {"scrubbing", scrub, 0, 0, 0, -1, -1},
      {"undo group open", holding, 0, 0, 0, -1, -1},
      {"modal dialog", modal, 0, 0, 0, -1, -1},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.full = c.full;
    PrefetchAroundCurrentFrame(c.s, r.Target());
    EXPECT_EQ(static_cast<int>(r.demands.size()), c.demands) << c.name;
    EXPECT_EQ(static_cast<int>(r.prefetches.size()), c.prefetches) << c.name;
    if (c.demands) {
      EXPECT_EQ(r.demands.front(), c.firstDemand) << c.name;
      // Prefetches are queued after the demands, so the last one, if there is one, ends the step.
      const int last = r.prefetches.empty() ? r.demands.back() : r.prefetches.back();
      EXPECT_EQ(last, c.lastQueued) << c.name;
    }
  }
}

TEST(Prefetch, CachedFramesAreSkipped) {
  Recorder r;
  r.present.assign(200, 0);
  // Ten of the first 24 positions are already there, which leaves 14 demands. Ten prefetches bring
  // the step back to 24 queued frames.
  for (int f = 50; f < 60; ++f) r.present[f] = 1;
  PrefetchAroundCurrentFrame(Shot(0, 199, 24, 50), r.Target());
  ASSERT_EQ(r.demands.size(), 14u);  // positions 60..73 of the first 24
  EXPECT_EQ(r.demands.front(), 60);
  EXPECT_EQ(r.prefetches.size(), 10u);
}

// A counter and not a flag: reading ahead comes back only after as many enables as disables.
TEST(Prefetch, DisableCountNests) {
  int32_t n = 0;
  DisablePrefetch(n);
  DisablePrefetch(n);
  EXPECT_EQ(n, 2);
  EnablePrefetch(n);
  EnablePrefetch(n);
  EXPECT_EQ(n, 0);
}

TEST(FrameReadAhead, DepthAndRequests) {
  struct Case {
    int interlace, first, last, depth;
    std::vector<int> initial;
    int done;
    std::vector<int> after;
  };
  std::vector<int> first60;
  for (int i = 0; i < 60; ++i) first60.push_back(i);
  std::vector<int> back60;
  for (int i = 0; i < 60; ++i) back60.push_back(99 - i);
  // Five frames are too few for any read-ahead; a hundred give a depth of 60. Frame 0 done then
  // asks for 0 + 60, and backward frame 99 done asks for 99 - 60 = 39.
  const Case cases[] = {
      {0, 0, 4, 0, {}, 0, {}},
      {0, 0, 99, 60, first60, 0, {60}},
      {0, 99, 0, 60, back60, 99, {39}},
      {1, 0, 99, 60, first60, 0, {}},  // 60 is even: its pair's odd field is asked
      {1, 0, 99, 60, first60, 1, {}},
  };
  for (const Case& c : cases) {
    std::vector<int> asked;
    FrameReadAhead ra([&](int32_t f) { asked.push_back(f); return false; }, c.interlace, c.first, c.last);
    EXPECT_EQ(ra.Depth(), c.depth);
    EXPECT_EQ(asked, c.initial);
    // Empties the first batch, so that only what FrameDone asks for is compared.
    asked.clear();
    ra.FrameDone(c.done);
    EXPECT_EQ(asked, c.after) << c.first << ".." << c.last << " interlace " << c.interlace;
  }
  // Interlaced forward: frame 1 done after 0 asks for 61 (odd).
  std::vector<int> asked;
  // Starts afresh because the last row reported frame 1 without frame 0 and got nothing; 61 is
  // asked for only after both.
  FrameReadAhead ra([&](int32_t f) { asked.push_back(f); return false; }, 1, 0, 99);
  asked.clear();
  ra.FrameDone(0);
  ra.FrameDone(1);
  EXPECT_EQ(asked, std::vector<int>{61});
}

// The timer's step on a document: the active shot's frames are read ahead,
// and the step answers whether the time bar must show a changed cache.
TEST(Prefetch, DocumentStepQueuesAndReportsCacheChanges) {
  LimitScope limit(int64_t{1} << 30);
  ShotDocScope scope;
  // 24 frames at 24 fps: one step queues the whole shot.
  const int32_t shot = scope.AddShot("empty_shot_64_32_2_24_24");
  scope.Edit([&] {
    scope.doc.SetInt(23, A_SHOT, shot, SHOT_END);
    scope.doc.SetDouble(24, A_SHOT, shot, SHOT_RATE);
  });
  // Reloaded after the edit, so the table works with the new end and rate.
  scope.Table().ReloadAllShots();
  scope.doc.activeShot = shot;
  scope.doc.currentFrame = 10;
  scope.doc.playFirst = 0;
  scope.doc.playLast = 23;
  constexpr double kFrameByFrame = 0.001;
  struct Case {
    const char* name;
    int32_t disable;
    bool enabled, window, queued;
  };
  // The idle row comes last because it really queues. Placed earlier it could fill the cache, and
  // the other rows would then have nothing to queue whatever their switches say.
  const Case cases[] = {{"scrubbing", 1, true, true, false},
                        {"switched off", 0, false, true, false},
                        {"modal dialog", 0, true, false, false},
                        {"idle", 0, true, true, true}};
  for (const Case& c : cases) {
    bool queued = false;
    PrefetchAroundCurrentFrame(scope.doc, c.enabled, c.disable, c.window, false, kFrameByFrame, &queued);
    EXPECT_EQ(queued, c.queued) << c.name;
  }
  // Every frame arrives; the first step after that reports the change once.
  ShotCacheRef rec = scope.Table().At(shot);
  for (int f = 0; f < 24; ++f) FetchShotFrame(*rec, f)->Release();
  std::vector<uint8_t> present;
  GetShotCachedFrames(*rec, present);
  ASSERT_GE(present.size(), 24u);
  for (int f = 0; f < 24; ++f) ASSERT_TRUE(present[f]) << f;
  // The idle step's read-ahead may have filled the cache before that step
  // looked: absorb what is there, then change the cache once more.
  bool queued = true;
  // Read-ahead is switched off in this and the following calls, so a step only compares the cache
  // with what was last reported and starts no reads that would change it again.
  PrefetchAroundCurrentFrame(scope.doc, false, 0, true, false, kFrameByFrame, &queued);
  EXPECT_FALSE(PrefetchAroundCurrentFrame(scope.doc, false, 0, true, false, kFrameByFrame, &queued));
  {
    // Removing one frame is the only change, so the next step answers true once and the one after
    // it false.
    std::lock_guard<std::recursive_mutex> g(ImageCacheLock());
    rec->fetcher->Cache().Drop(5);
  }
  EXPECT_TRUE(PrefetchAroundCurrentFrame(scope.doc, false, 0, true, false, kFrameByFrame, &queued));
  EXPECT_FALSE(PrefetchAroundCurrentFrame(scope.doc, false, 0, true, false, kFrameByFrame, &queued));
}

}  // namespace

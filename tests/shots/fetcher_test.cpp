/*
 * Drives a Fetcher over a ScriptedReader, whose gate and counters let a test hold a read open,
 * queue more work behind it and then check which frames were read, how often and in what order.
 * Until spins on such a counter, so a test goes on only once a worker has really reached the
 * reader. Each test sets the image memory limit through a LimitScope before it builds the fetcher,
 * and releases the images it was handed.
 */
#include "shots/fetcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "shots/testkit.h"

namespace {

// Fields not named here keep their defaults. The five ints are easy to swap at a call: reader
// threading, one-frame reading, frames in flight, reads in flight, then workers.
FetcherSettings Settings(int threading, int read1f, int frames, int reads, int workers) {
  FetcherSettings s;
  s.readerThreading = threading;
  s.readOneFrame = read1f;
  s.framesInFlight = frames;
  s.readsInFlight = reads;
  s.workerCount = workers;
  return s;
}

// Waits (without a time limit of its own) until cond holds.
template <class F>
void Until(F cond) {
  while (!cond()) std::this_thread::yield();
}

TEST(Fetcher, ConcurrentDemandsForOneFrameReadItOnce) {
  LimitScope limit(int64_t{1} << 30);
  ScriptedReader rdr;
  rdr.gate = true;
  Fetcher f(&rdr, 100, "x", Settings(2, 0, 4, 4, 4));
  std::vector<std::thread> ts;
  std::vector<int> got(8, -2);
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&, i] {
      FetchRequest r;
      r.frame = 5;
      ImgBuffer* img = f.FetchFrame(r);
      got[i] = ImageFrame(img);
      img->Release();
    });
  // The gate opens only after a read has begun, so threads asking meanwhile meet it in progress
  // and later ones find the finished frame. Either way the count must stay 1.
  Until([&] { return rdr.reads.load() >= 1; });
  rdr.gate = false;
  for (auto& t : ts) t.join();
  for (int g : got) EXPECT_EQ(g, 5);
  EXPECT_EQ(rdr.ReadsOf(5), 1);
}

TEST(Fetcher, DemandJoinsAPrefetchInProgress) {
  LimitScope limit(int64_t{1} << 30);
  ScriptedReader rdr;
  rdr.gate = true;
  Fetcher f(&rdr, 100, "x", Settings(2, 0, 2, 2, 2));
  FetchRequest r;
  r.frame = 9;
  // False because the frame was not there yet; the repeat below, made while the gate still holds
  // the read, answers true.
  EXPECT_FALSE(f.PrefetchFrame(r));
  Until([&] { return rdr.reads.load() == 1; });
  EXPECT_TRUE(f.PrefetchFrame(r));  // being read
  // FetchFrame blocks this thread until the read ends, so another thread has to open the gate.
  std::thread t([&] {
    rdr.gate = false;
  });
  ImgBuffer* img = f.FetchFrame(r);
  t.join();
  EXPECT_EQ(ImageFrame(img), 9);
  img->Release();
  EXPECT_EQ(rdr.ReadsOf(9), 1);
  EXPECT_TRUE(f.RequestFrame(r));
}

TEST(Fetcher, DemandsGoBeforePrefetches) {
  LimitScope limit(int64_t{1} << 30);
  ScriptedReader rdr;
  rdr.gate = true;
  Fetcher f(&rdr, 100, "x", Settings(0, 1, 1, 1, 1));  // one worker
  ASSERT_EQ(f.Workers(), 1);
  FetchRequest r0;
  r0.frame = 0;
  f.PrefetchFrame(r0);
  Until([&] { return rdr.reads.load() == 1; });  // the worker is busy with frame 0
  for (int fr = 1; fr <= 3; ++fr) {
    FetchRequest r;
    r.frame = fr;
    f.PrefetchFrame(r);
  }
  FetchRequest d;
  d.frame = 50;
  // Queues the demand without waiting for it, so frame 50 is sure to stand behind prefetches 1 to
  // 3 before the gate opens.
  f.RequestFrame(d);
  rdr.gate = false;
  ImgBuffer* img = f.FetchFrame(d);
  img->Release();
  // The worker may still be reading the prefetches, hence the lock. Entry 0 is the frame it
  // already had in hand; entry 1 is its first choice from the queue.
  std::lock_guard<std::mutex> g(rdr.lock);
  ASSERT_GE(rdr.order.size(), 2u);
  EXPECT_EQ(rdr.order[1], 50);  // read before the prefetches queued ahead of it
}

TEST(Fetcher, NearlyFullBudgetDropsOnlyPrefetches) {
  ScriptedReader rdr;
  LimitScope limit(ImageCacheBytes() + 100);  // room for no frame
  Fetcher f(&rdr, 100, "x", Settings(2, 0, 2, 2, 2));
  for (int fr = 0; fr < 5; ++fr) {
    FetchRequest r;
    r.frame = fr;
    f.PrefetchFrame(r);
  }
  FetchRequest d;
  d.frame = 30;
  ImgBuffer* img = f.FetchFrame(d);
  EXPECT_EQ(ImageFrame(img), 30);
  img->Release();
  // A pause drops prefetches that are still queued, so none can be read late, after the counts are
  // taken.
  f.PauseFetcher();
  f.ResumeFetcher();
  for (int fr = 0; fr < 5; ++fr) EXPECT_EQ(rdr.ReadsOf(fr), 0) << fr;
  EXPECT_EQ(rdr.ReadsOf(30), 1);
}

// Workers and reads at once by settings.
TEST(Fetcher, WorkersAndReadsInFlight) {
  LimitScope limit(int64_t{1} << 30);
  // The first five fields go into Settings, workers and maxReads are the expected results. For
  // example 6 frames and 3 reads give six workers but at most three reads at once, while 0 for
  // both lets the pool size of 8 stand for each.
  struct Case {
    int threading, read1f, frames, reads, pool;
    bool concurrent;
    int workers, maxReads;
  };
  const Case cases[] = {
      {1, 1, 12, 12, 8, false, 1, 1},  // reader refuses concurrent reads
      {1, 1, 12, 12, 8, true, 12, 1},  // image lists: framesInFlight workers, read1f
      {2, 0, 0, 0, 8, true, 8, 8},     // pool workers, as many reads
      {2, 0, 6, 3, 8, true, 6, 3},
      {0, 0, 12, 12, 8, true, 1, 1},
      {2, 0, 12, 12, 0, true, 1, 1},  // no worker pool
  };
  for (const Case& c : cases) {
    ScriptedReader rdr;
    rdr.concurrent = c.concurrent;
    // The delay makes reads overlap; with instant reads maxActive could stay at 1 even with eight
    // workers.
    rdr.delayMs = 5;
    Fetcher f(&rdr, 1000, "x", Settings(c.threading, c.read1f, c.frames, c.reads, c.pool));
    EXPECT_EQ(f.Workers(), c.workers);
    std::vector<std::thread> ts;
    for (int i = 0; i < 16; ++i)
      ts.emplace_back([&, i] {
        FetchRequest r;
        r.frame = i;
        f.FetchFrame(r)->Release();
      });
    for (auto& t : ts) t.join();
    // The upper bound holds on any schedule. Reaching it depends on timing, so the lower check
    // asks just for some overlap.
    EXPECT_LE(rdr.maxActive.load(), c.maxReads);
    if (c.maxReads > 1) EXPECT_GT(rdr.maxActive.load(), 1);
    EXPECT_EQ(rdr.reads.load(), 16);
  }
}

TEST(Fetcher, FailedReadsGiveEmptyImagesAndOnlyMemoryFailuresRaisePressure) {
  LimitScope limit(int64_t{1} << 30);
  ScriptedReader rdr;
  rdr.failing = {3};
  Fetcher f(&rdr, 100, "x", Settings(2, 0, 2, 2, 2));
  FetchRequest r;
  r.frame = 3;
  // A failed read still answers with an image: SourceDepth -1 tells it from a real frame, and with
  // nothing cached yet its size is 1920 x 1080.
  ImgBuffer* img = f.FetchFrame(r);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Wid(), 1920);
  EXPECT_EQ(img->Hei(), 1080);
  EXPECT_EQ(img->SourceDepth(), -1);
  img->Release();
  EXPECT_EQ(ImageMemoryPressure(), 0.0);
  // Once a frame is cached, an empty image takes its size.
  FetchRequest ok;
  ok.frame = 1;
  f.FetchFrame(ok)->Release();
  {
    std::lock_guard<std::mutex> g(rdr.lock);
    rdr.memoryFailures = 1;
  }
  FetchRequest m;
  m.frame = 7;
  // The one scripted memory failure hits this read. The empty image takes 8 x 4 from cached frame
  // 1, and the pressure goes from 0 to 0.9375.
  img = f.FetchFrame(m);
  EXPECT_EQ(img->Wid(), 8);
  EXPECT_EQ(img->Hei(), 4);
  img->Release();
  EXPECT_DOUBLE_EQ(ImageMemoryPressure(), 0.9375);
}

TEST(Fetcher, PauseDropsUnwaitedWork) {
  LimitScope limit(int64_t{1} << 30);
  ScriptedReader rdr;
  rdr.gate = true;
  Fetcher f(&rdr, 100, "x", Settings(0, 1, 1, 1, 1));
  FetchRequest busy;
  busy.frame = 0;
  f.RequestFrame(busy);
  Until([&] { return rdr.reads.load() == 1; });
  for (int fr = 1; fr <= 3; ++fr) {
    FetchRequest r;
    r.frame = fr;
    f.PrefetchFrame(r);
  }
  FetchRequest unwaited;
  unwaited.frame = 4;
  f.RequestFrame(unwaited);
  ImgBuffer* waited = nullptr;
  std::thread t([&] {
    FetchRequest r;
    r.frame = 5;
    waited = f.FetchFrame(r);
  });
  // Makes sure the thread is blocked on frame 5 before the pause starts, as having a waiting
  // caller is what saves that frame from being dropped.
  Until([&] { return f.WaitingCallers() == 1; });
  // The pause cannot finish while the gate holds frame 0, so it gets its own thread. Were the gate
  // opened before Paused answers true, the worker could read frames 1 to 4 before they are
  // dropped.
  std::thread pauser([&] { f.PauseFetcher(); });
  Until([&] { return f.Paused(); });
  rdr.gate = false;
  pauser.join();
  t.join();
  f.ResumeFetcher();
  ASSERT_NE(waited, nullptr);
  EXPECT_EQ(ImageFrame(waited), 5);
  waited->Release();
  for (int fr = 1; fr <= 4; ++fr) EXPECT_EQ(rdr.ReadsOf(fr), 0) << fr;
}

TEST(Fetcher, HoldLastReadServesCopies) {
  LimitScope limit(int64_t{1} << 30);
  ScriptedReader rdr;
  Fetcher f(&rdr, 100, "x", Settings(2, 1, 1, 1, 1));
  f.SetHoldLastRead(true);
  FetchRequest r;
  r.frame = 2;
  ImgBuffer* a = f.FetcherRead(r);
  // A different buffer with the same frame, so both callers release their own while the reader was
  // asked once.
  ImgBuffer* b = f.FetcherRead(r);
  EXPECT_NE(a, b);
  EXPECT_EQ(ImageFrame(b), 2);
  EXPECT_EQ(rdr.ReadsOf(2), 1);
  // The held read serves only a matching request; asking for alpha goes to the reader again.
  r.wantAlpha = 1;
  ImgBuffer* c = f.FetcherRead(r);
  EXPECT_EQ(rdr.ReadsOf(2), 2);
  f.SetHoldLastRead(false);
  ImgBuffer* d = f.FetcherRead(r);
  EXPECT_EQ(rdr.ReadsOf(2), 3);
  for (ImgBuffer* i : {a, b, c, d}) i->Release();
}

}  // namespace

namespace {

TEST(Fetcher, FlushStaleFramesCountsAndDrops) {
  LimitScope limit(int64_t{1} << 30);
  ScriptedReader rdr;
  Fetcher f(&rdr, 100, "x", Settings(2, 0, 2, 2, 2));
  for (int fr : {0, 2, 3, 4, 8}) {
    FetchRequest r;
    r.frame = fr;
    r.color = fr == 3 ? 0.5 : 1.0;  // frame 3 was made with other settings
    f.FetchFrame(r)->Release();
  }
  auto build = [](int s, FetchRequest& r) { r.frame = s; };
  struct Case {
    bool flush;
    int stale, count;
  };
  // Frames 0 and 8 lie outside 2 to 4 and frame 3 has another colour level, which makes 3 stale.
  // Without flush they are only counted and all 5 stay; with it frames 2 and 4 remain, so the last
  // pass finds none.
  for (const Case& c : {Case{false, 3, 5}, Case{true, 3, 2}, Case{false, 0, 2}}) {
    EXPECT_EQ(f.FlushStaleFrames(2, 4, build, c.flush), c.stale) << c.flush;
    std::lock_guard<std::recursive_mutex> g(ImageCacheLock());
    EXPECT_EQ(f.Cache().Count(), c.count);
  }
  EXPECT_EQ(f.FrameLimit(), 3);
}

}  // namespace

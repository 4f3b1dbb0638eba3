/*
 * Exercises the shot cache table on its own, with rows passed in as ShotFiles values instead of
 * coming from a scene document. A reload of all shots takes the complete list of rows, and the
 * checks follow which records survive it, which source frame a request reaches and where an image
 * size comes from. One test keeps eight threads fetching while the table is reloaded and cleared.
 */
#include "shots/shotcache.h"

#include <gtest/gtest.h>

#include "imageio/rdrpool.h"

#include <atomic>
#include <thread>
#include <vector>

#include "imaging/imgbuf.h"
#include "shots/testkit.h"

namespace {

// Readers given back stay idle in the reader pool; they end with the tests.
class FlushReaderPoolAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { FlushReaderPool(); }
};
::testing::Environment* const kFlushReaderPool = ::testing::AddGlobalTestEnvironment(new FlushReaderPoolAtEnd);

}  // namespace

namespace {

// The stamp identifies a row from one reload to the next, whatever its position. Start and end are
// both included, so 0 to 99 makes 100 frames.
ShotFiles Files(int64_t stamp, const char* name) {
  ShotFiles f;
  f.stamp = stamp;
  f.name.Assign(name);
  f.start = 0;
  f.end = 99;
  return f;
}

FetcherSettings FourWorkers() {
  FetcherSettings s;
  s.workerCount = 4;
  s.framesInFlight = 4;
  s.readOneFrame = 0;
  return s;
}

TEST(ShotCacheTable, ReorderingKeepsReadersAndFetchers) {
  LimitScope limit(int64_t{1} << 30);
  ShotCacheTable t(FourWorkers());
  t.ReloadAllShots({Files(11, "empty_shot_64_32_2_100_24"), Files(22, "empty_shot_32_16_2_50_25")});
  // These references keep both records alive through the reloads, so equal addresses below mean
  // the same record.
  ShotCacheRef a = t.At(0), b = t.At(1);
  ASSERT_TRUE(a && b);
  Reader* ra = a->reader;
  Reader* rb = b->reader;
  // The rows are swapped, and each record follows its stamp to the new position together with its
  // open reader.
  t.ReloadAllShots({Files(22, "empty_shot_32_16_2_50_25"), Files(11, "empty_shot_64_32_2_100_24")});
  EXPECT_EQ(t.At(0).get(), b.get());
  EXPECT_EQ(t.At(1).get(), a.get());
  EXPECT_EQ(t.At(0)->reader, rb);
  EXPECT_EQ(t.At(1)->reader, ra);
  // A record stores its own row index, which has to be rewritten when it moves: this one was in
  // row 1.
  EXPECT_EQ(t.At(0)->shot.load(), 0);
  // A changed name reopens only that shot.
  t.ReloadAllShots({Files(22, "empty_shot_32_16_2_50_25"), Files(11, "empty_shot_80_40_2_100_24")});
  EXPECT_EQ(t.At(0).get(), b.get());
  EXPECT_NE(t.At(1).get(), a.get());
  EXPECT_EQ(t.At(1)->reader->Width(), 80);
  // Fewer rows (an undone addition): one record per row.
  t.ReloadAllShots({Files(22, "empty_shot_32_16_2_50_25")});
  EXPECT_EQ(t.Count(), 1);
  EXPECT_EQ(t.At(0).get(), b.get());
  // A row past the end gives a null record, so callers must test it before use.
  EXPECT_EQ(t.At(1), nullptr);
}

TEST(ShotCacheTable, FramesOfEmptyAndMissingShots) {
  LimitScope limit(int64_t{1} << 30);
  ShotCacheTable t(FourWorkers());
  t.ReloadAllShots({Files(1, ""), Files(2, "empty_shot_2048_1152_1.7778_100_25")});
  EXPECT_EQ(t.At(0)->reader->ReaderKind(), RDR_NULL);
  EXPECT_EQ(t.At(1)->reader->Width(), 2048);
  EXPECT_EQ(t.At(1)->reader->Height(), 1152);
  EXPECT_EQ(t.At(1)->reader->FrameCount(), 100);
  // Row 5 does not exist, yet a fetch still returns an image that the caller must release.
  for (int shot : {0, 1, 5}) {
    ImgBuffer* img = FetchShotFrameAt(t, shot, 3);
    ASSERT_NE(img, nullptr) << shot;
    img->Release();
  }
}

TEST(ShotCacheTable, InterlacedFramesShareASourceFrame) {
  struct Case {
    int interlace, frame, source;
  };
  // Modes 1 and 2 halve the frame, so 10 and 11 both read source frame 5. Modes 0 and 3 pass it
  // through unchanged.
  for (const Case& c : {Case{1, 10, 5}, Case{1, 11, 5}, Case{2, 11, 5}, Case{0, 10, 10}, Case{3, 11, 11}}) {
    ShotFiles f = Files(1, "x");
    f.interlace = c.interlace;
    FetchRequest r;
    BasicShotRequest(f, c.frame, r);
    EXPECT_EQ(r.frame, c.source) << c.interlace << " " << c.frame;
  }
}

// Reloads and clears while 8 threads fetch through the shot: no record,
// fetcher or reader is freed under a fetching thread.
TEST(ShotCacheTable, ReloadWhileThreadsFetch) {
  LimitScope limit(int64_t{1} << 30);
  ShotCacheTable t(FourWorkers());
  t.ReloadAllShots({Files(7, "empty_shot_64_32_2_100_24")});
  std::atomic<bool> stop{false};
  std::atomic<int> fetched{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&, i] {
      // Each thread starts at its own frame and steps by 7. As 7 and 100 have no common factor, it
      // passes through all 100 frames before one repeats.
      int f = i;
      while (!stop.load()) {
        ImgBuffer* img = FetchShotFrameAt(t, 0, f % 100);
        if (img) {
          // Widths 64 and 48 belong to the two names in use; 1920 is the substitute image for a
          // fetch that finds the table cleared.
          EXPECT_EQ(img->Wid() == 64 || img->Wid() == 48 || img->Wid() == 1920, true);
          img->Release();
        }
        f += 7;
        // Counted even when no image came back, since the main thread waits on this number.
        ++fetched;
      }
    });
  // Rounds rotate through reloading one shot, reloading the whole list and clearing before a
  // reload. In the first two the name depends on whether the round is odd, so the width switches
  // between 64 and 48.
  for (int round = 0; round < 60; ++round) {
    if (round % 3 == 0)
      t.ReloadShot(0, Files(7, round % 2 ? "empty_shot_48_32_2_100_24" : "empty_shot_64_32_2_100_24"));
    else if (round % 3 == 1)
      t.ReloadAllShots({Files(7, round % 2 ? "empty_shot_48_32_2_100_24" : "empty_shot_64_32_2_100_24")});
    else
      t.ClearShotCaches(), t.ReloadAllShots({Files(7, "empty_shot_64_32_2_100_24")});
    // Waits for eight more fetches in total, not one per thread, so that fetching goes on between
    // one table change and the next.
    const int before = fetched.load();
    while (fetched.load() < before + 8) std::this_thread::yield();
  }
  // The threads use the table and both counters by reference, so they must be joined before these
  // locals are destroyed.
  stop = true;
  for (auto& th : ts) th.join();
}

}  // namespace

namespace {

TEST(ShotCacheTable, ImageSizeFromCacheOrFirstFrame) {
  LimitScope limit(int64_t{1} << 30);
  ShotCacheTable t(FourWorkers());
  ShotFiles f = Files(3, "empty_shot_96_54_1.7778_20_24");
  // A start other than 0 shows that the size is read from the shot's own first frame, which is
  // then the lowest one in the cache.
  f.start = 2;
  t.ReloadAllShots({f});
  ShotCacheRef rec = t.At(0);
  int32_t w = 0, h = 0;
  ShotImageSize(*rec, w, h);  // empty cache: fetches the first frame
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 54);
  // Fetch workers may still be adding frames, so the cache is inspected under its lock.
  std::lock_guard<std::recursive_mutex> g(ImageCacheLock());
  EXPECT_EQ(rec->fetcher->Cache().Lowest(), 2);
}

}  // namespace

/*
 * Exercises FrameCache and the memory budget that registered caches share: which frame a purge or
 * a frame limit evicts, how a store replaces a frame, and whether the byte total matches the
 * images held. StoreRange and Cached fill and probe a cache with default requests. Since the byte
 * total and the purge order span all caches, tests compare with what is already held and take
 * ImageCacheLock around steps that other caches must not disturb.
 */
#include "shots/framecache.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "prefs/prefs.h"
#include "shots/testkit.h"

namespace {

// Stores frames lo..hi (each a fresh FrameImage).
void StoreRange(FrameCache& c, int lo, int hi) {
  for (int f = lo; f <= hi; ++f) {
    FetchRequest r;
    r.frame = f;
    ImgBuffer* img = FrameImage(f);
    c.Store(r, img);
    // The cache keeps its own reference after Store, so the one from FrameImage is given up here.
    img->Release();
  }
}

// Asks with a default request, so a frame stored under other settings counts as not cached.
bool Cached(FrameCache& c, int f) {
  FetchRequest r;
  r.frame = f;
  return c.Has(r);
}

TEST(FrameCache, PurgeTakesTheEndFartherFromLastUsed) {
  LimitScope limit(int64_t{1} << 30);
  struct Case {
    int lastUsed, evicted;
  };
  // Last used 12 is 8 away from 20 and 2 from 10, so 20 goes; 18 sends 10 away. 15 is 5 from both
  // ends, and the tie goes against the low one.
  for (const Case& k : {Case{12, 20}, Case{18, 10}, Case{15, 10}}) {
    FrameCache c;
    c.Register();
    StoreRange(c, 10, 20);
    FetchRequest r;
    r.frame = k.lastUsed;
    // This lookup is what makes the frame the last used one.
    ImgBuffer* hit = c.Find(r);
    ASSERT_NE(hit, nullptr);
    hit->Release();
    {
      std::lock_guard<std::recursive_mutex> g(ImageCacheLock());
      MakeCacheRecent(&c);  // other tests' caches may be older
      ASSERT_TRUE(PurgeOneFrame());
    }
    EXPECT_FALSE(Cached(c, k.evicted)) << "last used " << k.lastUsed;
    EXPECT_EQ(c.Count(), 10);
    EXPECT_EQ(c.Lowest(), k.evicted == 10 ? 11 : 10);
    EXPECT_EQ(c.Highest(), k.evicted == 20 ? 19 : 20);
  }
}

TEST(FrameCache, FrameLimitEvictsTheFartherEnd) {
  LimitScope limit(int64_t{1} << 30);
  FrameCache c;
  c.Register();
  c.SetFrameLimit(4);
  StoreRange(c, 1, 4);
  // The fifth frame breaks the limit of 4. Frame 9 was just stored and 1 is farthest from it, so 1
  // goes.
  StoreRange(c, 9, 9);
  EXPECT_FALSE(Cached(c, 1));
  for (int f : {2, 3, 4, 9}) EXPECT_TRUE(Cached(c, f)) << f;
  EXPECT_EQ(c.Count(), 4);
}

TEST(FrameCache, PurgeSkipsCachesAtTheirFloor) {
  LimitScope limit(int64_t{1} << 30);
  FrameCache older, newer;
  older.Register();
  newer.Register();
  StoreRange(older, 0, 2);
  StoreRange(newer, 0, 49);
  {
    std::lock_guard<std::recursive_mutex> g(ImageCacheLock());
    MakeCacheRecent(&older);
    MakeCacheRecent(&newer);
    // A purge leaves a cache its last three frames. The older cache would be first in line but is
    // at that floor, so the newer one drops from 50 to 49.
    ASSERT_TRUE(PurgeOneFrame());
  }
  EXPECT_EQ(older.Count(), 3);
  EXPECT_EQ(newer.Count(), 49);
}

TEST(FrameCache, ReplacementAndRequestMismatch) {
  LimitScope limit(int64_t{1} << 30);
  FrameCache c;
  c.Register();
  StoreRange(c, 5, 7);
  FetchRequest r;
  r.frame = 6;
  r.color = 0.5;
  EXPECT_EQ(c.Find(r), nullptr);  // differs only in colour level
  const int64_t bytes = ImageCacheBytes();
  // Marked 106 to tell it from the first image of frame 6; the request still says frame 6.
  ImgBuffer* img = FrameImage(106);
  c.Store(r, img);
  img->Release();
  // One frame number has one entry: the new image replaces the old one, and being of equal size
  // leaves the byte total as it was.
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(ImageCacheBytes(), bytes);
  ImgBuffer* hit = c.Find(r);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(ImageFrame(hit), 106);
  hit->Release();
  FetchRequest plain;
  plain.frame = 6;
  EXPECT_FALSE(c.Has(plain));
  c.Store(plain, nullptr);  // a null image only removes
  EXPECT_EQ(c.Count(), 2);
}

TEST(FrameCache, PresenceGrowsPast8000) {
  LimitScope limit(int64_t{1} << 30);
  FrameCache c;
  c.Register();
  EXPECT_EQ(c.PresenceCapacity(), 8000);
  StoreRange(c, 3, 3);
  // Indices 0 to 7999 fit the first capacity, so 8000 is the lowest that makes it double.
  StoreRange(c, 8000, 8000);
  EXPECT_EQ(c.PresenceCapacity(), 16000);
  EXPECT_EQ(c.RetiredCount(), 1);
  std::vector<uint8_t> p;
  c.PresenceSnapshot(p);
  // The snapshot reaches up to the highest cached frame, 8000 + 1 entries, and not to the
  // capacity.
  ASSERT_EQ(p.size(), 8001u);
  EXPECT_EQ(p[3], 1);
  EXPECT_EQ(p[8000], 1);
  EXPECT_EQ(p[4000], 0);
  EXPECT_TRUE(Cached(c, 3));
}

TEST(FrameCache, SetLimitPurgesAndKeepsTheMinimum) {
  LimitScope limit(int64_t{1} << 30);
  FrameCache c;
  c.Register();
  StoreRange(c, 0, 9);
  const int64_t one = ImageCacheSize(c.StoredImage(0));
  // Taken out of the sum, so that the new limit leaves this cache room for five frames whatever
  // other caches hold.
  const int64_t others = ImageCacheBytes() - c.Bytes();
  SetImageMemoryLimit(others + 5 * one);
  EXPECT_LE(c.Count(), 5);
  // The limit takes effect at once, and the reserve may push the count below 5, but never under
  // the floor of 3.
  EXPECT_GE(c.Count(), 3);
}

// A seeded run over several caches against a model: the budget total always
// equals the images held, and stays under limit - reserve except for caches
// at their 3-frame floor.
TEST(FrameCache, RandomRunAgainstModel) {
  FrameCache probe;
  ImgBuffer* sample = FrameImage(0);
  const int64_t one = ImageCacheSize(sample);
  sample->Release();
  // Declared before the limit and the caches, so it is released after both are gone. The mutex is
  // recursive, so cache calls on this thread can take it again.
  std::lock_guard<std::recursive_mutex> hold(ImageCacheLock());  // no other cache changes meanwhile
  const int64_t base = ImageCacheBytes();
  // Room for 40 frames, while four caches of 60 possible frames could want 240, so evictions keep
  // happening.
  LimitScope limit(base + 40 * one + 1);
  std::mt19937 rng(44);
  std::vector<std::unique_ptr<FrameCache>> caches;
  for (int i = 0; i < 4; ++i) {
    caches.push_back(std::make_unique<FrameCache>());
    caches.back()->Register();
  }
  // model: per cache, frame -> colour level of the stored request
  std::vector<std::map<int, double>> model(4);
  for (int step = 0; step < 4000; ++step) {
    const int ci = static_cast<int>(rng() % 4);
    FrameCache& c = *caches[ci];
    const int frame = static_cast<int>(rng() % 60);
    const int op = static_cast<int>(rng() % 10);
    FetchRequest r;
    r.frame = frame;
    r.color = (rng() % 2) ? 1.0 : 0.5;
    // Six steps in ten store, three look up and one clears.
    if (op < 6) {
      ImgBuffer* img = FrameImage(frame);
      c.Store(r, img);
      img->Release();
      model[ci][frame] = r.color;
    } else if (op < 9) {
      ImgBuffer* hit = c.Find(r);
      // A miss proves nothing, since the frame may have been evicted or stored with the other
      // colour level. A hit must agree with the model exactly.
      if (hit) {
        ASSERT_TRUE(model[ci].count(frame));
        EXPECT_EQ(model[ci][frame], r.color);
        EXPECT_EQ(ImageFrame(hit), frame);
        hit->Release();
      }
    } else {
      c.Clear();
      model[ci].clear();
    }
    // Evictions only remove: every cached frame is in the model with its level.
    int64_t total = 0;
    int floorFrames = 0;
    for (int i = 0; i < 4; ++i) {
      FrameCache& k = *caches[i];
      int count = 0;
      int64_t bytes = 0;
      for (int f = 0; f < 60; ++f) {
        if (!k.StoredImage(f)) continue;
        ++count;
        bytes += ImageCacheSize(k.StoredImage(f));
        ASSERT_TRUE(model[i].count(f));
        EXPECT_EQ(k.StoredRequest(f)->color, model[i][f]);
      }
      // Evicted frames leave the model only after the cache was checked against it; erase hands
      // back the next iterator, so the loop survives the removal.
      for (auto it = model[i].begin(); it != model[i].end();)
        it = k.StoredImage(it->first) ? std::next(it) : model[i].erase(it);
      ASSERT_EQ(count, k.Count());
      ASSERT_EQ(bytes, k.Bytes());
      total += bytes;
      if (k.Count() <= 3) floorFrames += k.Count();
      if (k.Count() > 0) {
        EXPECT_TRUE(k.StoredImage(k.Lowest()));
        EXPECT_TRUE(k.StoredImage(k.Highest()));
      }
    }
    ASSERT_EQ(ImageCacheBytes(), base + total);
    EXPECT_LE(total, 40 * one + 4 * one + std::max<int64_t>(0, floorFrames) * one) << step;
    // Caches at their floor cannot shrink, so their frames are taken off first. With 43 frames
    // held, 3 of them in such a cache, the other 40 just fit.
    ASSERT_LT(total - floorFrames * one, 40 * one + 1) << step;
  }
  (void)probe;
}

}  // namespace

namespace {

// The preference hooks and the out-of-memory handler reach the real caches
// through the base hook forms.
TEST(FrameCache, PreferenceHooksPurgeTheCaches) {
  LimitScope limit(int64_t{1} << 30);
  FrameCache c;
  c.Register();
  StoreRange(c, 0, 9);
  PrefHooks& hooks = CurrentPrefHooks();
  std::lock_guard<std::recursive_mutex> g(hooks.ImageCacheLock());
  // It must be the very same mutex: a hook with a lock of its own would not keep other threads out
  // of the caches.
  EXPECT_EQ(&hooks.ImageCacheLock(), &ImageCacheLock());
  EXPECT_EQ(hooks.ImageCacheBytes(), ImageCacheBytes());
  MakeCacheRecent(&c);
  EXPECT_TRUE(hooks.PurgeOneFrame());
  EXPECT_EQ(c.Count(), 9);
}

}  // namespace

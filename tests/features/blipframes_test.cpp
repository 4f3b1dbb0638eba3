// Frames of a real shot cache (a generated TIFF sequence) as detection reads them.
#include "features/blipframes.h"

#include <gtest/gtest.h>

#include <vector>

#include "features/arealdot.h"
#include "imageio/rdrpool.h"
#include "imaging/image.h"
#include "shots/shotcache.h"
#include "support/seqgen.h"
#include "support/tempdir.h"
#include "features/testkit.h"

namespace {

class ShotFrames : public feattest::BlipFixture {};

TEST_F(ShotFrames, GreyColourAndAlphaFromTheShotCache) {
  SeqParams s;
  s.width = 40, s.height = 24, s.frames = 3, s.dtx = 0.5;
  SeqGen gen(s);
  TempDir dir;
  // The table reads the generated files from dir, so dir must outlive it.
  auto table = OpenSeqShot(gen, dir.Path());
  ShotTableFrames frames(*table);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(frames.FrameSize(doc, 0, w, h));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 24);
  const std::vector<uint16_t> rgb = gen.Render16(1);
  Gray16Image* g = AllocGray16Image(w, h);
  ASSERT_TRUE(frames.Gray16(doc, 0, 1, *g));
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint16_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      // Grey is a quarter red, half green and a quarter blue, worked out from the 16-bit source.
      const int want = (p[0] + 2 * p[1] + p[2]) >> 2;
      worst = std::max(worst, std::abs(want - g->pixels[y * g->stride + x]));
    }
  EXPECT_LE(worst, 1);
  FreeGray16Image(g);
  Rgb8Frame c;
  ASSERT_TRUE(frames.Rgb8(doc, 0, 1, c));
  EXPECT_EQ(c.width, 40);
  EXPECT_EQ(c.stride % 4, 0);
  // The source starts with red and the frame with blue, so red sits at offset 2 of pixel 5.
  EXPECT_EQ(c.Row(3)[3 * 5 + 2], rgb[(3 * 40 + 5) * 3] >> 8);  // blue, green, red
  std::vector<uint8_t> a;
  ASSERT_TRUE(frames.Alpha(doc, 0, 1, a, w, h));
  EXPECT_EQ(a.size(), 40u * 24);
  // A frame past the end comes back as the fetcher's empty image.
  frames.Request(0, 2);
  frames.Pause(0);
  // The table goes first and the reader pool is flushed after it, both before dir removes the
  // files at the end of the scope. The adapter frames still refers to the table and must not be
  // used past this point.
  table.reset();
  FlushReaderPool();
}

TEST(RangePrefetcherTest, KeepsAWindowAhead) {
  // Records the requested frames in order, so the window can be read off without decoding
  // anything.
  struct Counting : feattest::MemFrames {
    std::vector<int32_t> asked;
    void Request(int32_t, int32_t f) override { asked.push_back(f); }
  } src;
  {
    // Frames 0 to 59 are requested at once, since 0.8 x 100 = 80 is capped at 60. Finishing frame
    // 0 then slides the window on by one, to frame 60.
    RangePrefetcher p(src, 0, 0, 0, 99);
    EXPECT_EQ(src.asked.size(), 60u);  // min(60, 0.8 x 100)
    p.FrameDone(0);
    EXPECT_EQ(src.asked.back(), 60);
  }
  src.asked.clear();
  RangePrefetcher none(src, 0, 0, 0, 5);  // under 6 frames: no window
  EXPECT_TRUE(src.asked.empty());
}

}  // namespace

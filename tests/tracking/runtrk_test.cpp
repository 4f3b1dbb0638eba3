// Tracking a tracker at a frame, on generated sequences with known motion.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/imgbuf.h"
#include "shots/shotcache.h"
#include "support/seqgen.h"
#include "support/tempdir.h"

namespace {

// The generator's frames reach a shot cache unchanged, and its motion maps
// a point and back.
TEST(SeqGen, FramesThroughShotCache) {
  SeqSpec s;
  s.width = 48, s.height = 32, s.frames = 3, s.dtx = 0.4, s.rotDeg = 1.0, s.scaleRate = 0.01, s.noise = 0.01;
  SeqGen gen(s);
  TempDir dir;
  auto table = OpenSeqShot(gen, dir.Path());
  ASSERT_TRUE(table);
  for (int f = 0; f < 3; ++f) {
    ImgBuffer* img = FetchShotFrameAt(*table, 0, f);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->Wid(), 48);
    ASSERT_EQ(img->Hei(), 32);
    const std::vector<uint16_t> want = gen.Render16(f);
    std::vector<uint16_t> row(48 * 4);
    int bad = 0;
    for (int y = 0; y < 32; ++y) {
      img->GetRow16(0, y, 48, row.data());
      for (int x = 0; x < 48; ++x)
        for (int c = 0; c < 3; ++c) bad += row[4 * x + c] != want[(y * 48 + x) * 3 + c];
    }
    EXPECT_EQ(bad, 0) << f;
    img->Release();
    double x, y, x0, y0;
    gen.Map(f, 10.25, 7.5, x, y);
    gen.Unmap(f, x, y, x0, y0);
    EXPECT_NEAR(x0, 10.25, 1e-12);
    EXPECT_NEAR(y0, 7.5, 1e-12);
  }
}

}  // namespace

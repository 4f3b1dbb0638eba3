#include "movie/avmovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "movie/testkit.h"
#include "support/tempdir.h"

using namespace movietest;

namespace {

struct Made {
  const char* name;
  const char* args;  // ffmpeg output options
  int w, h;
};

// Small movies of the kinds the server serves.
const Made kMovies[] = {
    {"h264.mp4", "-c:v libx264 -bf 2 -g 8 -pix_fmt yuv420p", 64, 48},
    {"mpeg2.ts", "-c:v mpeg2video -bf 2 -g 6", 64, 48},
    {"dnx.mxf", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", 256, 144},
    {"ntsc.mov", "-c:v mpeg4 -bf 1 -g 5 -r 30000/1001", 64, 48},
};

std::string MakeMovie(const TempDir& dir, const Made& m) {
  const std::string out = dir.File(m.name);
  char src[160];
  std::snprintf(src, sizeof src, "-f lavfi -i testsrc2=size=%dx%d:rate=24:duration=1", m.w, m.h);
  Shell(std::string("ffmpeg -v error -y ") + src + " " + m.args + " " + Quote(out));
  return out;
}

}  // namespace

TEST(AvMovie, EveryFrameInShuffledOrderEqualsFfmpegDecode) {
  TempDir dir;
  for (const Made& m : kMovies) {
    SCOPED_TRACE(m.name);
    const std::string file = MakeMovie(dir, m);
    const auto ref = FfmpegFrames(file, m.w, m.h);
    ASSERT_FALSE(ref.empty());
    AvMovie mv;
    ASSERT_TRUE(mv.Open(file.c_str(), nullptr));
    EXPECT_EQ(mv.Width(), m.w);
    EXPECT_EQ(mv.Height(), m.h);
    ASSERT_EQ(mv.FrameCount(), static_cast<int>(ref.size()));
    std::vector<int> order(ref.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    // Shuffled, then a run in order (the decoder carried on).
    order.insert(order.end(), {0, 1, 2, 3, 4, 5});
    std::vector<uint8_t> got(static_cast<size_t>(m.w) * m.h * 3);
    for (int f : order) {
      ASSERT_TRUE(mv.ReadBgr(f, got.data(), static_cast<size_t>(m.w) * 3)) << "frame " << f;
      EXPECT_TRUE(got == ref[f]) << "frame " << f;
    }
  }
}

#include "movie/avmovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "movie/testkit.h"
#include "support/tempdir.h"

using namespace movietest;

// Damaged movies: cut short, bytes flipped, or no movie at all. Opening fails
// or frames fail; nothing else happens (the sanitizer build checks the rest).
TEST(AvMovie, DamagedMoviesFailCleanly) {
  TempDir dir;
  for (const Made& m : {kMovies[0], kMovies[1]}) {
    SCOPED_TRACE(m.name);
    const std::string file = MakeMovie(dir.Path(), m);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1000u);
    std::mt19937 rng(11);
    for (int variant = 0; variant < 6; ++variant) {
      std::string b = bytes;
      if (variant < 2) b.resize(b.size() * (variant + 1) / 3);
      else if (variant < 5)
        for (int k = 0; k < 40 * variant; ++k) b[rng() % b.size()] = static_cast<char>(rng());
      else b.assign(2000, '\x47');  // sync bytes and nothing else
      const std::string bad = dir.File("bad.bin");
      std::ofstream(bad, std::ios::binary) << b;
      AvMovie mv;
      if (!mv.Open(bad.c_str(), nullptr)) continue;
      EXPECT_LE(mv.Width(), kAvMaxSide);
      std::vector<uint8_t> px(static_cast<size_t>(mv.Width()) * mv.Height() * 3);
      for (int f = mv.FrameCount() - 1; f >= 0; f -= 3) mv.ReadBgr(f, px.data(), static_cast<size_t>(mv.Width()) * 3);
      EXPECT_FALSE(mv.ReadBgr(mv.FrameCount(), px.data(), static_cast<size_t>(mv.Width()) * 3));
      EXPECT_FALSE(mv.ReadBgr(0, px.data(), 1));  // rows too short
    }
  }
  AvMovie none;
  EXPECT_FALSE(none.Open(dir.File("missing.mp4").c_str(), nullptr));
}

// Open-GOP H.264 whose last picture is a P picture right after the last I
// picture (shown in that order): every frame reads as ffmpeg decodes it, in
// order, backwards and shuffled, each order through a reader of its own.
TEST(AvMovie, OpenGopLastPictureAfterTheLastIReadsInAnyOrder) {
  TempDir dir;
  const struct {
    const char* name;
    int frames;
  } cases[] = {{"open21.mkv", 21}, {"open31.mkv", 31}, {"open40.mkv", 40}, {"open21.mp4", 21}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File(c.name);
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i \"testsrc2=size=64x48:rate=24,noise=alls=30:allf=t\" -frames:v " +
                      std::to_string(c.frames) + " -c:v libx264 -bf 3 -g 10 -x264-params open-gop=1:keyint=10 " +
                      Quote(file)));
    // The fixture is the case asked for: its last two pictures are I, then P.
    const std::string types = Output("ffprobe -v error -select_streams v -show_frames -show_entries frame=pict_type "
                                     "-of csv=p=0 " + Quote(file));
    std::string order;  // the first letter of each line (side data may follow it)
    for (size_t at = 0; at < types.size(); at = types.find('\n', at) + 1) {
      const char ch = types[at];
      if (ch == 'I' || ch == 'P' || ch == 'B') order += ch;
      if (types.find('\n', at) == std::string::npos) break;
    }
    ASSERT_EQ(order.size(), static_cast<size_t>(c.frames));
    ASSERT_EQ(order.substr(order.size() - 2), "IP");
    const auto ref = FfmpegFrames(file, 64, 48);
    ASSERT_EQ(ref.size(), static_cast<size_t>(c.frames));
    const int n = c.frames;
    std::vector<int> forward(n), backward(n);
    for (int i = 0; i < n; ++i) forward[i] = i, backward[i] = n - 1 - i;
    std::vector<int> shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(4));
    const std::pair<const char*, std::vector<int>> orders[] = {
        {"in order", forward}, {"backwards", backward}, {"shuffled", shuffled}, {"the last alone", {n - 1}},
        {"the I, then the last", {n - 2, n - 1}}, {"the last, then the I", {n - 1, n - 2}}};
    for (const auto& [how, frames] : orders) {
      SCOPED_TRACE(how);
      AvMovie mv;
      std::string err;
      ASSERT_TRUE(mv.Open(file.c_str(), nullptr, &err)) << err;
      ASSERT_EQ(mv.FrameCount(), n);
      std::vector<uint8_t> px(64 * 48 * 3);
      for (int f : frames) {
        const bool read = mv.ReadBgr(f, px.data(), 64 * 3);
        EXPECT_TRUE(read) << "frame " << f;
        if (read) EXPECT_EQ(px, ref[static_cast<size_t>(f)]) << "frame " << f;
      }
    }
  }
}

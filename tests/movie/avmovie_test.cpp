#include "movie/avmovie.h"

#include <gtest/gtest.h>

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

// Matching kernels: edge cases of the candidate grid, agreement with a
// double-precision brute force, identical results on every code path, the
// channel selectors and the spot template.
#include "tracking/matchkern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <array>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "foundation/cpufeat.h"
#include "tracking/trkaxs.h"

namespace {

struct Img8Deleter {
  void operator()(Rgb8Image* p) const { FreeRgb8Image(p); }
};
struct Img16Deleter {
  void operator()(Rgba16Image* p) const { FreeRgba16Image(p); }
};
using Img8 = std::unique_ptr<Rgb8Image, Img8Deleter>;
using Img16 = std::unique_ptr<Rgba16Image, Img16Deleter>;

Img8 Make8(int w, int h, const std::function<uint8_t(int, int, int)>& f) {
  auto* img = new Rgb8Image;
  img->width = w, img->height = h, img->stride = (w + 3) & ~3;
  img->pixels = static_cast<uint8_t*>(std::calloc(size_t(img->stride) * h * 3 + 1, 1));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) img->pixels[(size_t(y) * img->stride + x) * 3 + c] = f(x, y, c);
  return Img8(img);
}

Img16 Make16(int w, int h, const std::function<uint16_t(int, int, int)>& f) {
  Rgba16Image* img = AllocRgba16Image(nullptr, w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) img->Pixel(x, y)[c] = f(x, y, c);
  return Img16(img);
}

// A smooth random texture of 16-bit values.
double Texture(double x, double y, int c) {
  return 0.5 + 0.2 * std::sin(0.7 * x + 0.3 * c) * std::cos(0.5 * y - 0.2 * c) + 0.1 * std::sin(0.23 * x * y / 7 + c);
}

// Double-precision brute force: scores, then the best and the parabola.
struct Ref {
  int res = 0;
  double dx = 0, dy = 0, best = 0;
};
Ref BruteBest(int nx, int ny, const std::function<double(int, int)>& score) {
  Ref r;
  if (nx <= 0 || ny <= 0) return r;
  std::vector<double> s(size_t(nx) * ny);
  int bi = 0;
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; ++x) {
      s[size_t(y) * nx + x] = score(x, y);
      if (s[size_t(y) * nx + x] < s[bi]) bi = y * nx + x;
    }
  const int bx = bi % nx, by = bi / nx;
  r.best = s[bi], r.dx = bx, r.dy = by;
  if (bx == 0 || by == 0 || bx == nx - 1 || by == ny - 1) return r.res = 2, r;
  auto fit = [](double lo, double mid, double hi) {
    const double a = lo - mid, b = hi - mid;
    return a + b == 0 ? 0.0 : (a - b) * 0.5 / (a + b);
  };
  r.dx += fit(s[bi - 1], s[bi], s[bi + 1]);
  r.dy += fit(s[bi - nx], s[bi], s[bi + nx]);
  return r.res = 1, r;
}

class IsaGuard {
 public:
  ~IsaGuard() { ForceMatchIsa(-1); }
};

std::vector<int> Isas() {
  std::vector<int> v{kMatchIsaScalar, kMatchIsaSse2};
  if (CheckCpuFeatures() & CPU_AVX2) v.push_back(kMatchIsaAvx2);
  return v;
}

TEST(MatchKernels, CandidateGridEdgeCases) {
  IsaGuard g;
  auto pat8 = Make8(5, 4, [](int x, int y, int c) { return uint8_t(x * 40 + y * 7 + c); });
  auto pat16 = Make16(5, 4, [](int x, int y, int c) { return uint16_t(x * 4000 + y * 700 + c); });
  struct Case {
    int sw, sh, want;
  } cases[] = {{5, 9, kMatchNone}, {9, 4, kMatchNone}, {4, 9, kMatchNone}, {6, 5, kMatchBorder}};
  for (int isa : Isas()) {
    ForceMatchIsa(isa);
    for (const Case& c : cases) {
      auto s8 = Make8(c.sw, c.sh, [](int, int, int) { return uint8_t(9); });
      auto s16 = Make16(c.sw, c.sh, [](int, int, int) { return uint16_t(9); });
      double dx = -1, dy = -1, fom = -1;
      EXPECT_EQ(MatchPattern8(*s8, *pat8, dx, dy, fom), c.want) << c.sw << "x" << c.sh;
      if (c.want == kMatchBorder) {
        EXPECT_EQ(dx, 0);
        EXPECT_EQ(dy, 0);
      }
      EXPECT_EQ(MatchPattern16(*s16, *pat16, dx, dy, fom), c.want);
      EXPECT_EQ(MatchSymmetric16(*s16, 5, 4, dx, dy, fom), c.want);
      EXPECT_EQ(MatchSpot16(*s16, 5, 4, dx, dy, fom, 1, nullptr), c.want);
    }
    // A flat search image: equal scores, the first offset wins on the border.
    auto flat = Make16(20, 20, [](int, int, int) { return uint16_t(1000); });
    double dx = -1, dy = -1, fom;
    EXPECT_EQ(MatchSymmetric16(*flat, 5, 5, dx, dy, fom), kMatchBorder);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    EXPECT_EQ(fom, 0);
  }
}

TEST(MatchKernels, TiesAndFlatNeighbours) {
  // Pattern 3x3 of 100 inside zeros; two exact copies at (4, 6) and (9, 3):
  // the earlier row wins; in one row, the one further left.
  auto pat = Make16(3, 3, [](int, int, int c) { return uint16_t(c < 3 ? 100 : 0); });
  for (auto [ax, ay, bx, by] : {std::array{4, 6, 9, 3}, std::array{9, 5, 4, 5}}) {
    auto s = Make16(16, 12, [&](int x, int y, int c) {
      const bool in = (x >= ax && x < ax + 3 && y >= ay && y < ay + 3) || (x >= bx && x < bx + 3 && y >= by && y < by + 3);
      return uint16_t(in && c < 3 ? 100 : 0);
    });
    double dx, dy, fom;
    ASSERT_EQ(MatchPattern16(*s, *pat, dx, dy, fom), kMatchFound);
    const bool aFirst = ay < by || (ay == by && ax < bx);
    EXPECT_EQ(dx, aFirst ? ax : bx);
    EXPECT_EQ(dy, aFirst ? ay : by);
  }
  // The parabola through the neighbours: equal neighbours leave the axis
  // unrefined, unequal ones pull towards the lower.
  std::vector<double> s(5 * 5, 10.0);
  s[2 * 5 + 2] = 1, s[2 * 5 + 1] = s[2 * 5 + 3] = 7, s[1 * 5 + 2] = 4, s[3 * 5 + 2] = 2;
  double dx, dy, best;
  ASSERT_EQ(PickBestScore(s.data(), 5, 5, dx, dy, best), kMatchFound);
  EXPECT_EQ(dx, 2);
  EXPECT_NEAR(dy, 2 + (3.0 - 1.0) * 0.5 / (3.0 + 1.0), 1e-15);
  EXPECT_EQ(best, 1);
}

// Every kernel against a double-precision brute force on random textures,
// and the same bits on every code path.
TEST(MatchKernels, AgreeWithBruteForceOnEveryPath) {
  IsaGuard g;
  std::mt19937 rng(5);
  for (int trial = 0; trial < 12; ++trial) {
    const int wp = 3 + trial % 7 * 3, hp = 3 + (trial * 5) % 11;
    const int ws = wp + 4 + trial * 3 % 17, hs = hp + 4 + trial % 5 * 4;
    const double ox = 1.3 + trial % 4, oy = 2.7 - trial % 3 * 0.5;
    std::normal_distribution<double> noise(0, 0.004);
    auto s16 = Make16(ws, hs, [&](int x, int y, int c) {
      return uint16_t(std::clamp(Texture(x, y, c) + noise(rng), 0.0, 1.0) * 65535);
    });
    auto p16 = Make16(wp, hp, [&](int x, int y, int c) { return uint16_t(Texture(x + ox, y + oy, c) * 65535); });
    auto s8 = Make8(ws, hs, [&](int x, int y, int c) { return uint8_t(s16->Pixel(x, y)[2 - c] >> 8); });
    auto p8 = Make8(wp, hp, [&](int x, int y, int c) { return uint8_t(p16->Pixel(x, y)[2 - c] >> 8); });
    const int nx = ws - wp, ny = hs - hp;
    auto sad8 = [&](int dx, int dy) {
      double s = 0;
      for (int y = 0; y < hp; ++y)
        for (int x = 0; x < wp; ++x)
          for (int c = 0; c < 3; ++c)
            s += std::abs(double(p8->pixels[(y * p8->stride + x) * 3 + c]) -
                          s8->pixels[((dy + y) * s8->stride + dx + x) * 3 + c]);
      return s;
    };
    auto sad16 = [&](int dx, int dy) {
      double s = 0;
      for (int y = 0; y < hp; ++y)
        for (int x = 0; x < wp; ++x)
          for (int c = 0; c < 3; ++c) s += std::abs(double(p16->Pixel(x, y)[c]) - s16->Pixel(dx + x, dy + y)[c]);
      return s;
    };
    auto sym = [&](int dx, int dy) {
      double s = 0;
      for (int r = 0; r < (hp + 1) / 2; ++r)
        for (int k = 0; k < wp; ++k)
          for (int c = 0; c < 3; ++c)
            s += std::abs(double(s16->Pixel(dx + k, dy + r)[c]) - s16->Pixel(dx + wp - 1 - k, dy + hp - 1 - r)[c]);
      return s;
    };
    std::vector<double> tmpl(size_t(wp) * hp);
    double wsum = 0;
    for (int i = 1; i <= hp; ++i)
      for (int j = 1; j <= wp; ++j) {
        const double a = 2.0 * j / (wp + 1) - 1, b = 2.0 * i / (hp + 1) - 1, r = std::hypot(a, b);
        const double w = r <= 1 ? std::nearbyint(std::cos(r * std::numbers::pi / 2) * 65535) : 0;
        tmpl[size_t(i - 1) * wp + j - 1] = w, wsum += w;
      }
    auto spot = [&](int dx, int dy, double sign) {
      double s = 0;
      for (int y = 0; y < hp; ++y)
        for (int x = 0; x < wp; ++x) {
          const uint16_t* q = s16->Pixel(dx + x, dy + y);
          const double l = (q[0] + 2 * q[1] + q[2]) >> 2;
          s += std::floor(tmpl[size_t(y) * wp + x] * l / 65536);
        }
      return sign * s;
    };
    const Ref r8 = BruteBest(nx, ny, sad8), r16 = BruteBest(nx, ny, sad16), rs = BruteBest(nx, ny, sym);
    const Ref rb = BruteBest(nx, ny, [&](int x, int y) { return spot(x, y, 1); });
    const Ref rw = BruteBest(nx, ny, [&](int x, int y) { return spot(x, y, -1); });
    double first[5][3];
    for (int isa : Isas()) {
      ForceMatchIsa(isa);
      double got[5][3];
      int res[5];
      res[0] = MatchPattern8(*s8, *p8, got[0][0], got[0][1], got[0][2]);
      res[1] = MatchPattern16(*s16, *p16, got[1][0], got[1][1], got[1][2]);
      res[2] = MatchSymmetric16(*s16, wp, hp, got[2][0], got[2][1], got[2][2]);
      res[3] = MatchSpot16(*s16, wp, hp, got[3][0], got[3][1], got[3][2], 1, nullptr);
      res[4] = MatchSpot16(*s16, wp, hp, got[4][0], got[4][1], got[4][2], -1, nullptr);
      const Ref* refs[5] = {&r8, &r16, &rs, &rb, &rw};
      const double denom[5] = {wp * hp * 765.0, wp * hp * 196605.0, wp * hp * 196605.0, wsum * 65535 / 65536,
                               wsum * 65535 / 65536};
      for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(testing::Message() << "trial " << trial << " kernel " << k << " isa " << isa);
        ASSERT_EQ(res[k], refs[k]->res);
        EXPECT_NEAR(got[k][0], refs[k]->dx, 1e-12);
        EXPECT_NEAR(got[k][1], refs[k]->dy, 1e-12);
        EXPECT_NEAR(got[k][2], std::fabs(refs[k]->best) / denom[k], 1e-12);
        if (isa == kMatchIsaScalar)
          std::memcpy(first[k], got[k], sizeof got[k]);
        else
          EXPECT_EQ(std::memcmp(first[k], got[k], sizeof got[k]), 0);
      }
    }
  }
}

// A 16-bit pattern match gives the full grid's best (double-precision brute
// force: offset, parabola and figure of merit) on every code path.
void ExpectFullGridsBest16(const Rgba16Image& s16, const Rgba16Image& p16,
                           int32_t (*match)(const Rgba16Image&, const Rgba16Image&, double&, double&, double&)) {
  const int wp = p16.width, hp = p16.height;
  const Ref want = BruteBest(s16.width - wp, s16.height - hp, [&](int dx, int dy) {
    double sum = 0;
    for (int y = 0; y < hp; ++y)
      for (int x = 0; x < wp; ++x)
        for (int ch = 0; ch < 3; ++ch) sum += std::abs(double(p16.Pixel(x, y)[ch]) - s16.Pixel(dx + x, dy + y)[ch]);
    return sum;
  });
  for (int isa : Isas()) {
    SCOPED_TRACE(isa);
    ForceMatchIsa(isa);
    double dx, dy, fom;
    ASSERT_EQ(match(s16, p16, dx, dy, fom), want.res);
    EXPECT_EQ(dx, want.dx);
    EXPECT_EQ(dy, want.dy);
    EXPECT_EQ(fom, want.best / (wp * hp * 196605.0));
  }
}

// The 16-bit pattern match drops offsets whose partial sum already passes the
// best so far: its answer stays the full grid's where that matters, on tall
// patterns (the partial sums are checked every 8 rows): the best far from the
// grid's centre with its neighbours dropped early, the best beside the
// centre (scored first, before the offsets ahead of it), the best tied between the
// centre and an offset before it, and a flat search where every offset ties.
TEST(MatchKernels, PatternMatchIsTheFullGridsWhereOffsetsAreDropped) {
  IsaGuard g;
  struct Case {
    const char* name;
    int wp, hp, ws, hs;
    std::function<uint16_t(int, int, int)> search;
    int px, py;  // the pattern's top-left corner in the search
  };
  const auto tex = [](int x, int y, int c) { return uint16_t(Texture(x, y, c) * 65535); };
  const Case cases[] = {
      {"best near a corner", 9, 33, 31, 53, tex, 1, 2},
      {"best right of the centre", 9, 33, 31, 53, tex, 12, 10},
      {"best far right, wide", 40, 20, 52, 33, tex, 10, 6},
      {"tie with the centre, earlier offset", 8, 24, 14, 30,
       [](int x, int y, int c) { return uint16_t(1000 * ((x % 3) + (y % 3) * 3 + c)); }, 0, 0},
      {"flat", 12, 17, 20, 25, [](int, int, int) { return uint16_t(30000); }, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s16 = Make16(c.ws, c.hs, c.search);
    auto p16 = Make16(c.wp, c.hp, [&](int x, int y, int ch) { return s16->Pixel(x + c.px, y + c.py)[ch]; });
    ExpectFullGridsBest16(*s16, *p16, MatchPattern16);
  }
}

// Around a match already close the 16-bit pattern match scores offsets
// three apart, then the best's neighbourhood: on smooth textures (one
// minimum) its answer is the full grid's, the best at the centre, beside it,
// at an odd offset far from it and at the grid's edge.
TEST(MatchKernels, NearPatternMatchIsTheFullGridsOnSmoothScores) {
  IsaGuard g;
  struct Case {
    const char* name;
    int wp, hp, ws, hs;
    double px, py;  // the pattern's top-left corner in the search (fractional: resampled)
  };
  const Case cases[] = {
      {"centre", 57, 57, 71, 71, 7, 7},           {"beside the centre", 57, 57, 71, 71, 8.3, 6.6},
      {"odd and far", 57, 57, 71, 71, 12.5, 2.7}, {"at the edge", 41, 33, 55, 47, 0, 9.2},
      {"wide", 81, 29, 95, 43, 3.4, 11.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Features a few offsets wide, as up-sampled frames have.
    const auto tex = [](double x, double y, int ch) { return uint16_t(Texture(x / 3.1, y / 2.7, ch) * 65535); };
    auto s16 = Make16(c.ws, c.hs, [&](int x, int y, int ch) { return tex(x, y, ch); });
    auto p16 = Make16(c.wp, c.hp, [&](int x, int y, int ch) { return tex(x + c.px, y + c.py, ch); });
    ExpectFullGridsBest16(*s16, *p16, MatchPatternNear16);
  }
}

// The sums of a large pattern do not wrap: a 1700 x 1700 pattern (a third
// of a 4K frame) of one-pixel stripes scores 1700 * 1700 * 765 > 2^31 at
// the two offsets off by a column, which a 32-bit sum would turn negative.
TEST(MatchKernels, WideSumsDoNotWrap) {
  IsaGuard g;
  const int wp = 1700, hp = 1700;
  auto pat = Make8(wp, hp, [](int x, int, int) { return uint8_t(x % 2 ? 255 : 0); });
  auto srch = Make8(wp + 3, hp + 3, [](int x, int, int) { return uint8_t((x + 1) % 2 ? 255 : 0); });
  for (int isa : Isas()) {
    ForceMatchIsa(isa);
    double dx, dy, fom;
    ASSERT_NE(MatchPattern8(*srch, *pat, dx, dy, fom), kMatchNone);
    EXPECT_EQ(dx, 1);
    EXPECT_EQ(dy, 0);
    EXPECT_EQ(fom, 0);
  }
}

// Packed colour rows: every width (each count of values past the last whole
// group of 16), heights across the 8-row checks, differences beyond half
// the range; the packing and the SAD on each path (with and without the
// accumulating multiply-add) equal to the plain sum over the RGBA pixels.
TEST(MatchKernels, PackedColourSadIsThePlainSum) {
  IsaGuard g;
  const uint32_t saved = CpuFeatures;
  std::mt19937 rng(41);
  for (int wp = 1; wp <= 24; ++wp)
    for (int hp : {1, 7, 8, 9, 17}) {
      const bool extremes = (wp + hp) % 3 == 0;
      const auto value = [&](int, int, int) {
        return uint16_t(extremes ? (rng() & 1) * 65535 : rng() & 0xffff);
      };
      auto a = Make16(wp, hp, value), b = Make16(wp, hp, value);
      double want = 0;
      for (int y = 0; y < hp; ++y)
        for (int x = 0; x < wp; ++x)
          for (int c = 0; c < 3; ++c) want += std::abs(double(a->Pixel(x, y)[c]) - b->Pixel(x, y)[c]);
      const int64_t stride = 3 * wp + int64_t(rng() % 5);
      std::vector<uint16_t> first;
      for (int isa : Isas())
        for (uint32_t vnni : {0u, uint32_t(CPU_AVXVNNI)}) {
          SCOPED_TRACE(testing::Message() << "wp " << wp << " hp " << hp << " isa " << isa << " vnni " << vnni);
          ForceMatchIsa(isa);
          CpuFeatures = (saved & ~uint32_t(CPU_AVXVNNI)) | (saved & vnni);
          std::vector<uint16_t> pa(size_t(stride * hp + 32), 7), pb(size_t(stride * hp + 32), 7);
          PackRgb16(a->Pixel(0, 0), 4 * int64_t(a->stride), wp, hp, pa.data(), stride);
          PackRgb16(b->Pixel(0, 0), 4 * int64_t(b->stride), wp, hp, pb.data(), stride);
          for (int y = 0; y < hp; ++y)
            for (int x = 0; x < wp; ++x)
              for (int c = 0; c < 3; ++c) ASSERT_EQ(pa[size_t(y * stride + 3 * x + c)], a->Pixel(x, y)[c] ^ 0x8000);
          EXPECT_EQ(double(PackedRgbSad16(pa.data(), stride, pb.data(), stride, 3 * wp, hp)), want);
        }
      CpuFeatures = saved;
    }
}

TEST(MatchKernels, ChannelSelectors) {
  struct Case {
    int channel;
    uint8_t want8;
    uint16_t want16;
  };
  // 8-bit bytes blue 10, green 20, red 40; 16-bit red 1000, green 2000, blue 4000.
  const Case cases[] = {{1, 40, 1000}, {2, 20, 2000}, {3, 10, 4000}, {4, (40 + 40 + 10) >> 2, (1000 + 4000 + 4000) >> 2}};
  for (const Case& c : cases) {
    Rgb8Image* i8 = Make8(5, 2, [](int, int, int k) { return uint8_t(k == 0 ? 10 : k == 1 ? 20 : 40); }).release();
    Rgba16Image* i16 = Make16(5, 2, [](int, int, int k) { return uint16_t(k == 3 ? 7 : 1000 << k); }).release();
    Img8 o8(SelectTrkChannel8(i8, c.channel));
    Img16 o16(SelectTrkChannel16(i16, c.channel));
    ASSERT_TRUE(o8 && o16);
    EXPECT_EQ(o8->stride, 8);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(o8->pixels[(o8->stride + 4) * 3 + k], c.want8) << c.channel;
      EXPECT_EQ(o16->Pixel(4, 1)[k], c.want16) << c.channel;
    }
    EXPECT_EQ(o8->pixels[(o8->stride + 5) * 3], 0);  // padding
  }
  for (int ch : {0, 5}) {
    Rgb8Image* i8 = Make8(3, 3, [](int, int, int) { return uint8_t(1); }).release();
    EXPECT_EQ(SelectTrkChannel8(i8, ch), i8);
    FreeRgb8Image(i8);
  }
  for (int ch : {-1, 6, 1000}) {
    EXPECT_EQ(SelectTrkChannel8(Make8(3, 3, [](int, int, int) { return uint8_t(1); }).release(), ch), nullptr);
    EXPECT_EQ(SelectTrkChannel16(Make16(3, 3, [](int, int, int) { return uint16_t(1); }).release(), ch), nullptr);
  }
}

TEST(MatchKernels, SpotFigureOfMeritAndTemplateCache) {
  auto white = Make16(30, 30, [](int, int, int) { return uint16_t(65535); });
  auto black = Make16(30, 30, [](int, int, int) { return uint16_t(0); });
  TrkPatternCache entry(nullptr, 0, 0);
  ++TrkPatternCache::live;  // the entry's destructor counts it out
  double dx, dy, fom;
  ASSERT_NE(MatchSpot16(*white, 9, 7, dx, dy, fom, 1, &entry), kMatchNone);
  EXPECT_LT(fom, 1.0);
  EXPECT_GT(fom, 0.999);
  EXPECT_EQ(entry.tmplWidth, 9);
  EXPECT_EQ(entry.tmplHeight, 7);
  EXPECT_EQ(entry.tmplRowLen, 16);
  ASSERT_NE(MatchSpot16(*black, 9, 7, dx, dy, fom, -1, &entry), kMatchNone);
  EXPECT_EQ(fom, 0);
  // Another size rebuilds the template.
  ASSERT_NE(MatchSpot16(*black, 11, 11, dx, dy, fom, -1, &entry), kMatchNone);
  EXPECT_EQ(entry.tmplWidth, 11);
  EXPECT_EQ(entry.tmplRowLen, 16);
  // A dark disc is found at its centre, a bright one likewise with sign -1.
  for (int sign : {1, -1}) {
    auto img = Make16(40, 40, [&](int x, int y, int c) {
      const double r = std::hypot(x - 17.3, y - 21.6);
      const double v = 0.5 - sign * 0.4 * std::exp(-r * r / 8);
      return uint16_t(c == 3 ? 0 : v * 65535);
    });
    ASSERT_EQ(MatchSpot16(*img, 9, 9, dx, dy, fom, sign, &entry), kMatchFound);
    EXPECT_NEAR(dx + 4, 17.3, 0.25);
    EXPECT_NEAR(dy + 4, 21.6, 0.25);
  }
}

}  // namespace

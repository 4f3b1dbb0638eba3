/*
 * Checks that areal motion maps hold the right displacement per grid cell, and that inputs that
 * cannot give a map end in a reset one. The fixture renders two frames of one synthetic texture,
 * the second warped by a known affine map, so the expected motion follows from arithmetic. Tests
 * choose the method and grid through the config, call FindArealDots from frame 0 to frame 1, and
 * compare cells in pixels. Stored maps are written inside Fill and read back to exercise the
 * checks on damaged records.
 */
#include "features/arealdot.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "features/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "tracking/trkrec.h"

using namespace feattest;

namespace {

constexpr int32_t W = 320, H = 240;

// A smooth random texture sampled at (x, y) after an affine map of the pixel
// position: value(A * p + t).
std::vector<uint16_t> Texture(const double A[4], double tx, double ty, uint32_t seed) {
  // The seed alone fixes the blobs, so two calls with the same seed sample the same surface and
  // differ only by the map.
  std::mt19937 rng(seed);
  // Centres reach 40 units past the 320-wide frame, so a warped view that looks slightly outside
  // it still finds detail.
  std::uniform_real_distribution<double> pos(-40, 360), amp(-9000, 9000), sig(1.5, 4);
  struct B {
    double x, y, s, a;
  };
  std::vector<B> blobs(900);
  // Braced initialisers are evaluated left to right, which keeps the order of random draws fixed.
  for (B& b : blobs) b = {pos(rng), pos(rng), sig(rng), amp(rng)};
  std::vector<uint16_t> out(static_cast<size_t>(W) * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const double X = A[0] * x + A[1] * y + tx, Y = A[2] * x + A[3] * y + ty;
      double v = 30000;
      for (const B& b : blobs) {
        const double dx = X - b.x, dy = Y - b.y;
        // Beyond 5 sigma a blob adds at most 9000 * exp(-12.5), about 0.03 of a level, so skipping
        // it saves time without visible steps.
        if (std::fabs(dx) > 5 * b.s || std::fabs(dy) > 5 * b.s) continue;
        v += b.a * std::exp(-(dx * dx + dy * dy) / (2 * b.s * b.s));
      }
      out[static_cast<size_t>(y) * W + x] = static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 65535.0)));
    }
  return out;
}

class ArealMaps : public BlipFixture {
 protected:
  ScopedConfig cfg;
  void SetUp() override {
    Fill([&] {
      doc.SetDouble(static_cast<double>(W) / H, A_SHOT, shot, SHOT_ASPECT);
      doc.SetInt(static_cast<int32_t>(ConfigTag("tst3")), A_OBJECT, scene.camera, OBJ_COCO);
    });
  }
  // Frame 1 shows frame 0's texture moved: a point p of frame 0 is at A p + t in
  // frame 1, so frame 1 samples the texture at A^-1 (q - t).
  void Frames(const double A[4], double tx, double ty) {
    // Frame 0 is the texture itself; both frames must use seed 3 or they would have nothing in
    // common to match.
    const double I[4] = {1, 0, 0, 1};
    frames.Put(shot, 0, W, H, Texture(I, 0, 0, 3));
    // A must be invertible. For the translation (5, -3) the offset passed below is (-5, 3), so
    // pixel (105, 97) of frame 1 shows what (100, 100) shows in frame 0.
    const double det = A[0] * A[3] - A[1] * A[2];
    const double Ai[4] = {A[3] / det, -A[1] / det, -A[2] / det, A[0] / det};
    frames.Put(shot, 1, W, H, Texture(Ai, -(Ai[0] * tx + Ai[1] * ty), -(Ai[2] * tx + Ai[3] * ty), 3));
  }
};

TEST_F(ArealMaps, ResetMapAndLayout) {
  ArealMap m;
  m.Reset();
  EXPECT_EQ(m.frame, -1);
  EXPECT_EQ(m.areal_xg, 10);
  EXPECT_EQ(m.areal_yg, 5);
  EXPECT_EQ(reinterpret_cast<char*>(&m.cell[0]) - reinterpret_cast<char*>(&m), 36);
  // No method: nothing computed, out reset.
  ArealMap out;
  // The fill pattern proves that the call itself resets the map, as untouched memory could not
  // read as frame -1.
  std::memset(&out, 0x5A, sizeof out);
  EXPECT_EQ(FindArealDots(doc, frames, shot, 1, shot, 0, &out, nullptr), 0);
  EXPECT_EQ(out.frame, -1);
  // A missing first frame: reset map, result 0.
  cfg.Set("tst3", "mest", 2);
  std::memset(&out, 0x5A, sizeof out);
  EXPECT_EQ(FindArealDots(doc, frames, shot, 1, shot, -1, &out, nullptr), 0);
  EXPECT_EQ(out.areal_xg, 10);
}

TEST_F(ArealMaps, BlockMatchingFollowsTranslationsAndAffineWarps) {
  struct Case {
    const char* what;
    double A[4], tx, ty;
  } cases[] = {
      {"translation", {1, 0, 0, 1}, 5, -3},
      {"sub-pixel translation", {1, 0, 0, 1}, -2.6, 1.4},
      {"rotation and scale", {1.01, -0.02, 0.02, 1.01}, 3, 2},
      {"shear", {1, 0.03, 0, 1}, -4, 0},
  };
  struct Method {
    int mest;
    double schx, schy;
  } methods[] = {{2, 0.08, 0}, {3, 0.08, 0.08}};
  for (const Case& c : cases) {
    Frames(c.A, c.tx, c.ty);
    for (const Method& me : methods) {
      cfg.Set("tst3", "mest", me.mest);
      cfg.Set("tst3", "schx", me.schx);
      cfg.Set("tst3", "schy", me.schy);
      cfg.Set("tst3", "xgrd", 8);
      cfg.Set("tst3", "ygrd", 6);
      cfg.Set("tst3", "refx", 0.1);
      cfg.Set("tst3", "refy", 0.1);
      ArealScratch scratch;
      ArealMap m;
      const int32_t all = FindArealDots(doc, frames, shot, 1, shot, 0, &m, &scratch);
      EXPECT_EQ(all, 1) << c.what << " method " << me.mest;
      EXPECT_EQ(m.frame, 0);
      // Method 2 keeps the default 10 columns although xgrd is 8; method 3 takes the configured
      // grid.
      EXPECT_EQ(m.areal_xg, me.mest == 2 ? 10 : 8);
      int bad = 0;
      for (int32_t r = 0; r < m.areal_yg; ++r)
        for (int32_t col = 0; col < m.areal_xg; ++col) {
          // True displacement at the cell centre.
          const double cx = (m.x0 + col * m.dx + 1) * W / 2 - 0.5, cy = (m.y0 + r * m.dy + 1) * H / 2 - 0.5;
          // Displacement is A c + t - c. The shear case at cy = 100 gives 0.03 * 100 - 4 = -1 px
          // in x and 0 in y.
          const double ex = c.A[0] * cx + c.A[1] * cy + c.tx - cx, ey = c.A[2] * cx + c.A[3] * cy + c.ty - cy;
          const float* d = m.At(r, col);
          // Cells hold normalised units, where the frame spans 2, hence the factors 160 and 120: 5
          // px in x is stored as 0.03125. The tolerance is 1 px per axis.
          if (std::fabs(d[0] * W / 2 - ex) > 1 || std::fabs(d[1] * H / 2 - ey) > 1) {
            ++bad;
            std::printf("%s m%d cell %d,%d: (%.2f %.2f) want (%.2f %.2f)\n", c.what, me.mest, r, col, d[0] * W / 2,
                        d[1] * H / 2, ex, ey);
          }
        }
      EXPECT_EQ(bad, 0) << c.what << " method " << me.mest;
    }
  }
}

TEST_F(ArealMaps, TrackersDecideWhenThereAreAny) {
  cfg.Set("tst3", "mest", 2);
  const double I[4] = {1, 0, 0, 1};
  // The two frames are identical, so image matching would find no motion; the displacement
  // expected below can come only from the tracker.
  Frames(I, 0, 0);
  const int32_t t = scene.AddTracker();
  Fill([&] {
    scene.axs().SetTrkFrame(t, 0, TRK_FLAGS_KEY, Point{0.1, 0.2}, 0, true);
    scene.axs().SetTrkFrame(t, 1, TRK_FLAGS_KEY, Point{0.125, 0.15}, 0, true);
    scene.axs().SetTrkEnabled(t, 0, true);
  });
  ArealMap m;
  EXPECT_EQ(FindArealDots(doc, frames, shot, 1, shot, 0, &m, nullptr), 1);
  for (int32_t r = 0; r < m.areal_yg; ++r)
    for (int32_t col = 0; col < m.areal_xg; ++col) {
      // The tracker moves by (0.125 - 0.1, 0.15 - 0.2), and with a single tracker every cell takes
      // that same motion.
      EXPECT_FLOAT_EQ(m.At(r, col)[0], 0.025f);
      EXPECT_FLOAT_EQ(m.At(r, col)[1], -0.05f);
    }
}

// Grids that do not fit the record compute no map; damaged stored maps read as reset maps.
TEST_F(ArealMaps, BadGridsAndDamagedMaps) {
  const double I[4] = {1, 0, 0, 1};
  Frames(I, 1, 1);
  cfg.Set("tst3", "mest", 3);
  cfg.Set("tst3", "refx", 0.1);
  cfg.Set("tst3", "refy", 0.1);
  struct Case {
    int xg, yg;
  } cases[] = {{0, 5}, {5, -1}, {20, 10}, {193, 1}, {100000, 100000}};
  for (const Case& c : cases) {
    cfg.Set("tst3", "xgrd", c.xg);
    cfg.Set("tst3", "ygrd", c.yg);
    ArealMap m;
    EXPECT_EQ(FindArealDots(doc, frames, shot, 1, shot, 0, &m, nullptr), 0);
    EXPECT_EQ(m.frame, -1);
    // Even after a refusal the map must carry a usable grid, so that code walking its cells stays
    // within the record.
    EXPECT_TRUE(m.GridValid());
  }
  ArealMap bad;
  bad.Reset();
  // A plausible frame number makes the -1 read back below evidence of a reset.
  bad.frame = 3;
  bad.areal_xg = 100;
  bad.areal_yg = 100;
  Fill([&] { StoreArealMap(doc, shot, SHOT_AREALMAP, 2, bad); });
  EXPECT_EQ(ReadArealMap(doc, shot, SHOT_AREALMAP, 2).frame, -1);
  // With 100 rows the product is now -400, which a check against an upper limit alone would let
  // through.
  bad.areal_xg = -4;
  Fill([&] { StoreArealMap(doc, shot, SHOT_AREALMAP, 2, bad); });
  EXPECT_EQ(ReadArealMap(doc, shot, SHOT_AREALMAP, 2).areal_xg, 10);
  // A list of another element size.
  Fill([&] {
    // One 4-byte element is far shorter than a map, whose cells only begin at byte 36.
    const int32_t z = 0;
    doc.MakeList(DT_AREALMAP, &z, 4, A_SHOT, shot, SHOT_CROSSMAP);
  });
  EXPECT_EQ(ReadArealMap(doc, shot, SHOT_CROSSMAP, 0).frame, -1);
}

}  // namespace

/*
 * Compares the screen-key bitmaps with numpy byte by byte and checks what the key does to alpha
 * planes. A random frame is written to a raw file, a python process rebuilds the key and writes
 * three reference bitmaps one after another, and the test compares slices of that file with the
 * bitmaps the library allocates. The tasks behind them are then run directly on two pools into
 * zeroed buffers, so the way rows are shared out must not change a byte. The alpha tests need no
 * python and compute their expected values from the key test itself.
 */
#include "features/grnscrnimg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "shots/trkimage.h"
#include "grnscrnpeer.h"
#include "support/pyrun.h"
#include "support/tempdir.h"

namespace {

// An 8-bit frame: green screen, random colours and greys.
struct Frame8 {
  // Owns the pixels; img.pixels points into this vector, so a copied Frame8 would still refer to
  // the first one's storage.
  std::vector<uint8_t> px;
  Rgb8Image img;
  Frame8(int w, int h, uint32_t seed) {
    // The stride counts pixels, not bytes, and rounds up to a multiple of 4: width 201 gives 204,
    // width 37 gives 40.
    img.width = w, img.height = h, img.stride = (w + 3) & ~3;
    img.x1 = w, img.y1 = h;
    px.assign(static_cast<size_t>(img.stride) * h * 3, 0);
    img.pixels = px.data();
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &px[(static_cast<size_t>(y) * img.stride + x) * 3];
        // About a third of the pixels are greenish, on both sides of the luma limit: 20, 150, 20
        // has luma 85 / 256 = 0.33, below 0.375, while 20, 249, 20 reaches 0.53.
        const int kind = rng() % 3;
        if (kind == 0)
          p[0] = 20 + rng() % 40, p[1] = 150 + rng() % 100, p[2] = 20 + rng() % 40;
        else
          p[0] = rng(), p[1] = rng(), p[2] = rng();
      }
  }
  void Write(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    // Leaves out the stride padding, because the python side reshapes the file to exactly H x W x
    // 3.
    for (int y = 0; y < img.height; ++y) std::fwrite(&px[static_cast<size_t>(y) * img.stride * 3], 3, img.width, f);
    std::fclose(f);
  }
};


// numpy's key (float32 weights and products) and the three images written out
// from their formulas; bytes in bitmap order.
const char kNumpyImagesBody[] = R"PY(
import sys
src, dst, W, H, alpha, c1, c2, aspect = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), \
    float(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7]), float(sys.argv[8])
bgr = np.fromfile(src, dtype=np.uint8).reshape(H, W, 3).astype(np.int64)
k, _ = key(bgr[..., ::-1], 0.375, 0.25, -135, 10, 256)
a = int(np.floor(alpha * 256 + 0.5))
def split(c):
    ch = np.array([(c >> 16) & 255, (c >> 8) & 255, c & 255])
    return ch if a == 256 else (ch * a) >> 8
col1, col2 = split(c1), split(c2)
block = 64 if W >= 8192 else 32 if W >= 3840 else 16
shift = 1 if aspect * H / W >= 1.7 else 0
y, x = np.mgrid[0:H, 0:W]
sel = (((y >> shift) ^ x) & block) != 0
c = np.where(sel[..., None], col2, col1)
over = np.where(k[..., None], c + ((bgr * (256 - a)) >> 8), bgr)
mask = np.where(k[..., None], 255, 0) * np.ones(3, dtype=np.int64)
pad = ((3 * W + 3) & ~3) - 3 * W
def dib24(img):
    rows = img[::-1].astype(np.uint8).reshape(H, 3 * W)
    return np.concatenate([rows, np.zeros((H, pad), np.uint8)], 1).tobytes()
rgba = np.concatenate([bgr[..., ::-1], np.where(k, 0, 255)[..., None]], -1)[::-1].astype(np.uint8).tobytes()
open(dst, 'wb').write(dib24(over) + dib24(mask) + rgba)
)PY";

// Sixteen workers are more than the 6, 4 and 3 rows of the widest cases, so some workers may find
// no row to do.
struct Pools {
  ParallelTaskPool one{1}, many{16};
};

}  // namespace

TEST(ScreenImages, MatchNumpyWithAnyWorkerCount) {
  Pools pools;
  ScreenKey key;
  key.Setup(0.375, 0.25, -135, 10, 256);
  const uint32_t c1 = 0x2050F0, c2 = 0xE0C010;
  // The widths reach the block sizes 16, 32 (from 3840) and 64 (from 8192). aspect * h / w decides
  // the row shift: 10 * 40 / 200 = 2.0 and 64 / 37 = 1.73 turn it on, the other four stay below
  // 1.7. Alpha 1.0 takes the path that leaves the colours unscaled.
  struct {
    int w, h;
    double alpha, aspect;
  } cases[] = {{1920, 6, 0.5, 320}, {3840, 4, 1.0, 960}, {8192, 3, 0.0, 2731},
               {200, 40, 0.37, 10}, {201, 41, 0.7, 2.0}, {37, 64, 1.0, 1.0}};
  TempDir dir;
  for (const auto& c : cases) {
    Frame8 f(c.w, c.h, static_cast<uint32_t>(c.w * 7 + c.h));
    const std::string in = dir.File("in.bin"), out = dir.File("out.bin");
    f.Write(in);
    char args[1024];
    // Seventeen digits carry a double through text unchanged, so both sides round alpha * 256 +
    // 0.5 from the same value.
    std::snprintf(args, sizeof args, "%s %s %d %d %.17g %u %u %.17g", in.c_str(), out.c_str(), c.w, c.h, c.alpha, c1,
                  c2, c.aspect);
    int status = 0;
    RunPythonWith("/usr/bin/python3", std::string(kNumpyKey) + kNumpyImagesBody, args, &status);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> ref = ReadFileBytes(out);
    const size_t n24 = DibRowBytes24(c.w) * c.h, n32 = DibRowBytes32(c.w) * c.h;
    ASSERT_EQ(ref.size(), 2 * n24 + n32);
    // The reference file holds the coloured overlay at offset 0 and the black and white mask at
    // n24, so matte also serves as the slice number.
    for (int32_t matte : {0, 1}) {
      DibHeader hd;
      uint8_t* px = nullptr;
      ASSERT_TRUE(ScreenOverlayFromFrame(key, f.img, matte, c.alpha, c1, c2, c.aspect, hd, px));
      EXPECT_EQ(hd.size, 40u);
      EXPECT_EQ(hd.bitCount, 24);
      EXPECT_EQ(hd.height, c.h);
      // Row padding is compared too: numpy pads with zeros, for example 1 byte after the 111 of a
      // 37-pixel row.
      EXPECT_EQ(0, std::memcmp(px, ref.data() + matte * n24, n24)) << c.w << " matte " << matte;
      // Each worker count gives the same bytes.
      std::vector<uint8_t> again(n24, 0);
      GreenScreenOverlayTask task(f.img, key, again.data(), matte, c.alpha, c1, c2, c.aspect);
      pools.one.Run(task, 0, c.h, 16);
      EXPECT_EQ(0, std::memcmp(px, again.data(), n24));
      // Cleared so that a row the second run fails to write cannot pass on bytes left by the
      // first.
      std::fill(again.begin(), again.end(), 0);
      pools.many.Run(task, 0, c.h, 16);
      EXPECT_EQ(0, std::memcmp(px, again.data(), n24));
      std::free(px);
    }
    DibHeader hd;
    uint8_t* px = nullptr;
    ASSERT_TRUE(MatteOverlayFromFrame(key, f.img, hd, px));
    EXPECT_EQ(hd.bitCount, 32);
    // The 32-bit matte follows the two 24-bit bitmaps: red, green, blue, then alpha 0 on key
    // pixels and 255 elsewhere.
    EXPECT_EQ(0, std::memcmp(px, ref.data() + 2 * n24, n32)) << c.w;
    std::vector<uint8_t> again(n32, 0);
    MatteScreenOverlayTask task(f.img, key, again.data());
    pools.many.Run(task, 0, c.h, 16);
    EXPECT_EQ(0, std::memcmp(px, again.data(), n32));
    std::free(px);
  }
}

TEST(ScreenImages, MatteOfFrameWithoutKeyIsOpaque) {
  ScreenKey key;
  key.Setup(0.375, 0.25, -135, 10, 256);
  Frame8 f(50, 20, 3);
  // Luma is (50 + 15 + 22.5) / 256 = 0.34, under the 0.375 limit, so no pixel is key. The loop
  // also fills the stride padding.
  for (size_t i = 0; i < f.px.size(); i += 3) f.px[i] = 200, f.px[i + 1] = 30, f.px[i + 2] = 90;
  DibHeader hd;
  uint8_t* px = nullptr;
  ASSERT_TRUE(MatteOverlayFromFrame(key, f.img, hd, px));
  for (int i = 0; i < 50 * 20; ++i) ASSERT_EQ(px[4 * i + 3], 255);
  std::free(px);
}

// The key into alpha: the alpha row is 255, the image's or the matte's mask;
// key pixels become 0; a matte gets the alpha as a grey.
TEST(ScreenImages, SetGreenScreenAlphaCases) {
  const int W = 70, H = 37;
  ScreenKey key;
  key.Setup(0.375, 0.25, -135, 10, 65536);
  std::mt19937 rng(21);
  std::vector<uint16_t> px(static_cast<size_t>(W) * H * 4);
  std::vector<uint8_t> mask(static_cast<size_t>(W) * H);
  for (size_t i = 0; i < mask.size(); ++i) {
    const bool green = rng() % 2;
    // With a range of 65536 the green 9000, 52000, 7000 has luma 30000 / 65536 = 0.46 and passes
    // the key. The fourth value of a pixel stays 0.
    px[4 * i] = green ? 9000 : rng(), px[4 * i + 1] = green ? 52000 : rng(), px[4 * i + 2] = green ? 7000 : rng();
    mask[i] = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng());
  }
  // The key test itself is checked against numpy in its own tests.
  auto isKey = [&](size_t i) { return key.IsKey(px[4 * i], px[4 * i + 1], px[4 * i + 2]); };
  // The caller owns the returned buffer and must Release it.
  auto makeImage = [&](bool withMask) {
    ImgBuffer* img = NewGeneric48(W, H);
    for (int y = 0; y < H; ++y) img->PutRow16(0, y, W, &px[static_cast<size_t>(y) * W * 4]);
    if (withMask) {
      img->SetMaskState(1);
      for (int y = 0; y < H; ++y) img->PutMaskRow(0, y, W, &mask[static_cast<size_t>(y) * W]);
    }
    return img;
  };
  for (int useMask : {0, 1}) {
    ImgBuffer* img = makeImage(useMask != 0);
    // A null matte sends the result to the image's own mask plane, which must exist afterwards
    // even if the image came without one.
    ScreenAlphaFromKey(key, img, nullptr, useMask);
    ASSERT_EQ(img->MaskState(), 1);
    std::vector<uint8_t> row(W);
    for (int y = 0; y < H; ++y) {
      img->GetMaskRow(0, y, W, row.data());
      for (int x = 0; x < W; ++x) {
        const size_t i = static_cast<size_t>(y) * W + x;
        // The key wins over the mask; elsewhere a mask byte such as 77 must come through
        // unchanged, not be turned into 255.
        const uint8_t want = isKey(i) ? 0 : useMask ? mask[i] : 255;
        ASSERT_EQ(row[x], want) << useMask << " " << x << "," << y;
      }
    }
    img->Release();
  }
  // An 8-bit matte without a mask plane: black stays black, key black, others white.
  for (int useMask : {0, 1}) {
    ImgBuffer* img = makeImage(false);
    ImgBuffer* matte = NewGeneric24(W, H);
    std::vector<uint8_t> bgr(static_cast<size_t>(W) * 3);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        // Grey 180 rather than 255, so an expected 255 shows that the pixel was rewritten and not
        // just left alone.
        const uint8_t v = mask[static_cast<size_t>(y) * W + x] ? 180 : 0;
        bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = v;
      }
      matte->PutRow8(0, y, W, bgr.data());
    }
    ScreenAlphaFromKey(key, img, matte, useMask);
    for (int y = 0; y < H; ++y) {
      matte->GetRow8(0, y, W, bgr.data());
      for (int x = 0; x < W; ++x) {
        const size_t i = static_cast<size_t>(y) * W + x;
        // The conditional binds last: key, or masked black, gives 0. With useMask off, black matte
        // pixels turn white as well.
        const uint8_t want = isKey(i) || (useMask && mask[i] == 0) ? 0 : 255;
        ASSERT_EQ(bgr[3 * x], want) << useMask << " " << x << "," << y;
        ASSERT_EQ(bgr[3 * x + 2], want);
      }
    }
    // With a matte given, the result goes there and the image gains no mask.
    EXPECT_NE(img->MaskState(), 1);
    matte->Release();
    img->Release();
  }
}

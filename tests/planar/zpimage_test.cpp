// Planar image layout and the mask channel.
#include "planar/zpimage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "support/expect_assert.h"

namespace {

// Checks how planar images are laid out in memory and how a one-channel mask is joined to a colour
// image as channel 0. The first test fixes the row rule the others index by: a channel row is the
// width rounded up to 16 floats, and a line is that times the channel count. The later tests fill
// images through Line, padding included, call AddMaskChannel, then compare pixels, padding and
// copied header fields.
TEST(ZPImageTest, StridesPaddingAndAlignment) {
  struct Case {
    int w, h, nchan, cstride, lstride;
  } cases[] = {{17, 4, 3, 32, 96}, {16, 4, 3, 16, 48}, {1, 2, 1, 16, 16}, {33, 3, 2, 48, 96}, {64, 1, 4, 64, 256}};
  for (const Case& c : cases) {
    std::unique_ptr<ZPImage> z(NewZPImage(c.w, c.h, c.nchan));
    ASSERT_TRUE(z);
    EXPECT_EQ(z->cstride, c.cstride) << c.w;
    EXPECT_EQ(z->lstride, c.lstride) << c.w;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(z->data) % 64, 0u);
    EXPECT_EQ(z->maxval, 1.0f);
    EXPECT_EQ(z->whiteval, 1.0f);
    EXPECT_EQ(z->x0 | z->y0 | z->fullwid | z->fullhei, 0);
    // Runs over whole lines, so the padding must be zero too: at width 17 that is 96 floats per
    // row for 51 pixels.
    for (int i = 0; i < z->lstride * z->hei; ++i) ASSERT_EQ(z->data[i], 0.0f);
  }
  EXPECT_EQ(NewZPImage(0, 4, 1), nullptr);
  std::unique_ptr<ZPImage> m(NewZPMask(20, 3));
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < m->cstride; ++x) EXPECT_EQ(m->Line(r)[x], x < 20 ? 1.0f : 0.0f);
}

TEST(ZPImageTest, AddMaskChannelPutsTheMaskFirst) {
  for (int nc : {1, 3}) {
    std::unique_ptr<ZPImage> img(NewZPImage(20, 10, nc));
    std::unique_ptr<ZPImage> msk(NewZPImage(20, 10, 1));
    img->maxval = 255.0f;
    img->whiteval = 200.0f;
    img->x0 = 7;
    img->y0 = 9;
    img->fullwid = 640;
    img->fullhei = 480;
    for (int r = 0; r < 10; ++r) {
      for (int k = 0; k < nc; ++k)
        for (int x = 0; x < 20; ++x) img->Line(r, k)[x] = static_cast<float>(1000 * k + 20 * r + x);
      for (int x = 0; x < 20; ++x) msk->Line(r)[x] = static_cast<float>((r + x) % 5) / 4.0f;
      for (int x = 20; x < msk->cstride; ++x) msk->Line(r)[x] = 99.0f;  // padding that must not travel
    }
    std::unique_ptr<ZPImage> z(img->AddMaskChannel(msk.get()));
    ASSERT_TRUE(z);
    EXPECT_EQ(z->nchan, nc + 1);
    EXPECT_EQ(z->wid, 20);
    EXPECT_EQ(z->hei, 10);
    EXPECT_EQ(z->cstride, 32);
    EXPECT_EQ(z->lstride, 32 * (nc + 1));
    EXPECT_EQ(z->maxval, 255.0f);
    EXPECT_EQ(z->whiteval, 200.0f);
    EXPECT_EQ(z->x0, 7);
    EXPECT_EQ(z->y0, 9);
    EXPECT_EQ(z->fullwid, 640);
    EXPECT_EQ(z->fullhei, 480);
    for (int r = 0; r < 10; ++r) {
      // Columns 20 to 31 must be zero even though the source mask holds 99 there.
      for (int x = 0; x < 32; ++x) EXPECT_EQ(z->Line(r, 0)[x], x < 20 ? msk->Line(r)[x] : 0.0f);
      for (int k = 0; k < nc; ++k)
        for (int x = 0; x < 32; ++x) EXPECT_EQ(z->Line(r, k + 1)[x], x < 20 ? 1000 * k + 20 * r + x : 0.0f);
    }
    EXPECT_EQ(msk->Line(0)[20], 99.0f);  // inputs unchanged
  }
}

TEST(ZPImageTest, AddMaskChannelRefusesMismatches) {
  std::unique_ptr<ZPImage> img(NewZPImage(20, 10, 3));
  std::unique_ptr<ZPImage> small(NewZPImage(19, 10, 1));
  std::unique_ptr<ZPImage> two(NewZPImage(20, 10, 2));
  std::unique_ptr<ZPImage> msk(NewZPImage(20, 10, 1));
  std::unique_ptr<ZPImage> colourMask(NewZPImage(20, 10, 3));
  EXPECT_ZV_ASSERT(delete img->AddMaskChannel(small.get()), "w == zmsk->wid && h == zmsk->hei");
  // The sizes agree here, so the channel count is what gets refused.
  EXPECT_ZV_ASSERT(delete two->AddMaskChannel(msk.get()), "nc == 1 || nc == 3");
  EXPECT_ZV_ASSERT(delete img->AddMaskChannel(colourMask.get()), "zmsk->nchan == 1");
}

}  // namespace

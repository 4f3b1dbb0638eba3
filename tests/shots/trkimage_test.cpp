/*
 * Compares the image copies made from a shot's frames with the same file read directly. Files
 * describes a still as a shot, ShotCacheTable loads it, and the getters give 16-bit, grey or 8-bit
 * records, display bitmaps or up-sampled regions; Source supplies the reference rows. Because a
 * shot here shows one still throughout, the frame number matters just for the choice of field.
 * Records, bitmap buffers and fetched images belong to the test, which has to free or release
 * them.
 */
#include "shots/trkimage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/rdrpool.h"
#include "imaging/imgbuf.h"
#include "shots/shotcache.h"
#include "shots/testkit.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"

namespace {

bool Sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Frames 0..40 of the shot show one file. srcDepth is 1 for the 16-bit stills and 0 for the 8-bit
// ones, matching the depth given to Source.
ShotFiles Files(const std::string& path, int interlace, int srcDepth) {
  ShotFiles f;
  f.stamp = 1;
  f.name = Str::FromCStr(path.c_str());
  f.start = 0;
  f.end = 40;
  f.interlace = interlace;
  f.srcDepth = srcDepth;
  return f;
}

// The frame as the reader gives it, for reference rows.
ImgBuffer* Source(const std::string& path, int depth) {
  Reader* r = CreateReaderForFile(Str::FromCStr(path.c_str()));
  ReadOptions o;
  o.depth = depth;
  ImgBuffer* img = r->ReadFrame(0, &o);
  delete r;
  return img;
}

TEST(FrameCopies, KeptFieldOfEachMode) {
  struct Case {
    // Parity 0 keeps the even rows, 1 the odd rows, and -1 means no field is dropped. Mode 1
    // follows the frame's own parity and mode 2 reverses it; modes 3 and 4 keep one field whatever
    // the frame.
    int mode, frame, parity;
  } cases[] = {{0, 0, -1}, {0, 1, -1}, {1, 10, 0}, {1, 11, 1}, {2, 10, 1}, {2, 11, 0},
               {3, 10, 0}, {3, 11, 0}, {4, 10, 1}, {4, 11, 1}};
  for (const auto& c : cases) EXPECT_EQ(KeptFieldParity(c.mode, c.frame), c.parity) << c.mode << " " << c.frame;
}

// Mode 1: frame 10 keeps the even rows, frame 11 the odd ones; each rebuilt row
// is the average of its neighbours, row -1 taken as row 0. The preprocessor
// makes both fields of the 7-row frame 3 rows high, so the interlaced frame has
// 6 rows (the last source row is not used).
TEST(FrameCopies, FieldRowsRebuilt) {
  TempDir d;
  const std::string p = MakeStill(d, "f16.png", 10, 7, 16);
  ASSERT_FALSE(p.empty());
  ImgBuffer* src = Source(p, 1);
  ASSERT_TRUE(src);
  const int W = 10, H = 7;
  std::vector<std::vector<uint16_t>> rows(H, std::vector<uint16_t>(4 * W));
  std::vector<std::vector<uint8_t>> rows8(H, std::vector<uint8_t>(3 * W));
  for (int y = 0; y < H; ++y) src->GetRow16(0, y, W, rows[y].data()), src->GetRow8(0, y, W, rows8[y].data());
  src->Release();
  // The weighted sum is left undivided so that a rebuilt grey pixel is rounded once. Sums 7 and 9
  // give (7 + 9) >> 3 = 2, while shifting each by 2 first gives 1 and 2, whose average rounds down
  // to 1.
  auto grey = [&](int y, int x) { return (rows[y][4 * x] + 2 * rows[y][4 * x + 1] + rows[y][4 * x + 2]); };
  for (int mode : {0, 1}) {
    ShotCacheTable table;
    ShotCacheRef rec = table.ReloadShot(0, Files(p, mode, 1));
    for (int frame : {10, 11}) {
      const int keep = mode == 0 ? -1 : frame & 1;
      Rgba16Image* c16 = GetShotFrameRgba16(*rec, frame, nullptr);
      Gray16Image* g = GetShotFrameGray16(*rec, frame, nullptr);
      Rgb8Image* c8 = GetShotFrameRgb8(*rec, frame, nullptr, nullptr);
      ASSERT_TRUE(c16 && g && c8);
      EXPECT_EQ(c16->width, W);
      // Strides count pixels, not bytes. Width 10 is padded to 12 in the two colour records and to
      // 16 in the grey one, so the indexes below use y * 12 and y * 16.
      EXPECT_EQ(c16->stride, 12);
      EXPECT_EQ(g->stride, 16);
      EXPECT_EQ(c8->stride, 12);
      const int FH = mode == 0 ? H : H & ~1;
      EXPECT_EQ(c16->fullWidth, W);
      EXPECT_EQ(c16->fullHeight, FH);
      for (int y = 0; y < FH; ++y) {
        const bool rebuilt = keep >= 0 && (y & 1) != keep;
        // A kept row has a = b = y, so its average is the row itself. For frame 10, row 3 comes
        // from rows 2 and 4, and the last row, 5, from rows 4 and 5, as b is held at FH - 1.
        const int a = rebuilt ? std::max(y - 1, 0) : y, b = rebuilt ? std::min(y + 1, FH - 1) : y;
        for (int x = 0; x < W; ++x) {
          for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(c16->Pixel(x, y)[c], (rows[a][4 * x + c] + rows[b][4 * x + c]) >> 1)
                << mode << " " << frame << " " << x << "," << y;
            EXPECT_EQ(c8->pixels[(y * 12 + x) * 3 + c], (rows8[a][3 * x + c] + rows8[b][3 * x + c]) >> 1);
          }
          const int want = rebuilt ? (grey(a, x) + grey(b, x)) >> 3 : grey(y, x) >> 2;
          EXPECT_EQ(g->pixels[y * 16 + x], want) << mode << " " << frame << " " << x << "," << y;
        }
      }
      // Refilled records give the same values.
      Gray16Image* g2 = GetShotFrameGray16(*rec, frame, g);
      EXPECT_EQ(g2, g);
      Rgb8Image* c82 = GetShotFrameRgb8(*rec, frame, nullptr, c8);
      EXPECT_EQ(c82, c8);
      FreeRgba16Image(c16);
      FreeGray16Image(g);
      FreeRgb8Image(c8);
    }
  }
}

TEST(FrameCopies, RegionsAndRecords) {
  TempDir d;
  const std::string p = MakeStill(d, "r8.png", 10, 6, 8);
  ShotCacheTable table;
  ShotCacheRef rec = table.ReloadShot(0, Files(p, 0, 0));
  ImgBuffer* src = Source(p, 0);
  // The region's right and bottom edges are exclusive: x 3..7 and y 1..4 give 5 x 4 pixels. Record
  // pixel (4, 3) is therefore source pixel (7, 4).
  const ImgRegion r{3, 1, 8, 5};
  Rgba16Image* c = GetShotFrameRgba16(*rec, 0, &r);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->width, 5);
  EXPECT_EQ(c->height, 4);
  EXPECT_EQ(c->stride, 8);
  EXPECT_EQ(c->x0, 3);
  EXPECT_EQ(c->y1, 5);
  uint16_t px[4];
  src->GetRow16(7, 4, 1, px);
  EXPECT_EQ(std::memcmp(c->Pixel(4, 3), px, 6), 0);
  FreeRgba16Image(c);
  // A grey record of another size is an internal error.
  Gray16Image* wrong = AllocGray16Image(9, 6);
  EXPECT_ZV_ASSERT(GetShotFrameGray16(*rec, 0, wrong), "bw_prealloc->Wid() == imw && bw_prealloc->Hei() == imh");
  FreeGray16Image(wrong);
  // An 8-bit record of another region is made anew, not overrun.
  Rgb8Image* small = GetShotFrameRgb8(*rec, 0, &r, nullptr);
  // Go on with the returned pointer: small was made for 5 x 4 pixels and cannot hold 10 x 6. The
  // check below reads the frame's last pixel, (9, 5).
  Rgb8Image* whole = GetShotFrameRgb8(*rec, 0, nullptr, small);
  EXPECT_EQ(whole->width, 10);
  uint8_t b8[3];
  src->GetRow8(9, 5, 1, b8);
  EXPECT_EQ(std::memcmp(whole->pixels + (5 * 12 + 9) * 3, b8, 3), 0);
  FreeRgb8Image(whole);
  src->Release();
  // Bitmap rows are padded to a multiple of four bytes: 10 * 3 = 30 becomes 32, and 10 * 4 = 40
  // needs no padding.
  EXPECT_EQ(DibRowBytes24(10), 32);
  EXPECT_EQ(DibRowBytes32(10), 40);
}

// Writes a bitmap file: the 14-byte file header, the info header, the rows.
std::string WriteBmp(const TempDir& d, const char* name, const DibHeader& h, const uint8_t* bits) {
  // The rows go out as they lie in memory, so bits must already have the bitmap's padding and the
  // bottom-up order that a positive height means.
  const int64_t rowBytes = h.bitCount == 24 ? DibRowBytes24(h.width) : DibRowBytes32(h.width);
  const uint32_t data = static_cast<uint32_t>(rowBytes * h.height);
  uint8_t fh[14] = {'B', 'M'};
  // 54 is the 14-byte file header plus the 40-byte info header, which is also the offset where the
  // pixels start. The info header is written straight from memory, so DibHeader must keep the
  // file's layout.
  const uint32_t size = 54 + data, off = 54;
  std::memcpy(fh + 2, &size, 4);
  std::memcpy(fh + 10, &off, 4);
  const std::string p = d.File(name);
  FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(fh, 1, 14, f);
  std::fwrite(&h, 1, 40, f);
  std::fwrite(bits, 1, data, f);
  std::fclose(f);
  return p;
}

// Pixels that differ between two files in ImageMagick's reading.
long Differ(const std::string& a, const std::string& b) {
  // compare prints its count to stderr, so that is sent into the pipe; null: throws the difference
  // picture away. An answer of -1 means no output could be read.
  const std::string cmd = "compare -metric AE '" + a + "' '" + b + "' null: 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  char out[64] = {};
  if (!f || !std::fgets(out, sizeof out, f)) return -1;
  pclose(f);
  return std::strtol(out, nullptr, 10);
}

TEST(DisplayBitmaps, ReadByImageMagickAsTheSourceFrame) {
  TempDir d;
  // The widths differ in their 24-bit padding: 30 bytes go to 32, 39 to 40, and 48 need none.
  for (int w : {10, 13, 16}) {
    const std::string p = MakeStill(d, ("b" + std::to_string(w) + ".png").c_str(), w, 9, 8);
    ShotCacheTable table;
    ShotCacheRef rec = table.ReloadShot(0, Files(p, 0, 0));
    DibHeader h{};
    DibBuffer buf;
    ASSERT_TRUE(GetShotFrameDib(*rec, 0, h, buf));
    EXPECT_EQ(h.size, 40u);
    EXPECT_EQ(h.bitCount, 24);
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(Differ(p, WriteBmp(d, "o24.bmp", h, buf.bits)), 0) << w;
    // A buffer large enough is used again.
    uint8_t* before = buf.bits;
    ASSERT_TRUE(GetShotFrameDib(*rec, 0, h, buf));
    EXPECT_EQ(buf.bits, before);
    // The buffer may have to grow: at width 10, nine rows of 40 bytes need 360 against 288 for the
    // 24-bit bitmap. Read buf.bits again after the call instead of keeping an older pointer.
    ASSERT_TRUE(GetShotFrameDib32(*rec, 0, h, buf, kDib32Bgra));
    EXPECT_EQ(h.bitCount, 32);
    EXPECT_EQ(Differ(p, WriteBmp(d, "o32.bmp", h, buf.bits)), 0) << w;
    FreeDibBuffer(buf);
  }
}

TEST(DisplayBitmaps, ByteOrderAlphaAndFields) {
  TempDir d;
  const std::string p = d.File("a.png");
  // Colour with black pixels: without a mask plane those are the transparent ones.
  ASSERT_TRUE(Sh("convert -size 6x5 xc:'rgb(10,20,30)' -fill black -draw 'point 1,1' -draw 'point 4,3' '" + p + "'"));
  ShotCacheTable table;
  ShotFiles f = Files(p, 0, 0);
  ShotCacheRef rec = table.ReloadShot(0, f);
  ImgBuffer* src = FetchShotFrame(*rec, 0);
  DibHeader h{};
  DibBuffer buf;
  ASSERT_TRUE(GetShotFrameDib32(*rec, 0, h, buf, 0));
  // Without flags the bytes run red, green, blue, alpha. The first four belong to the left pixel
  // of the bottom row, which has the plain colour.
  EXPECT_EQ(std::vector<uint8_t>(buf.bits, buf.bits + 4), (std::vector<uint8_t>{10, 20, 30, 255}));
  ASSERT_TRUE(GetShotFrameDib32(*rec, 0, h, buf, kDib32Bgra | kDib32MaskAlpha));
  for (int y = 0; y < 5; ++y) {
    uint8_t m[6];
    src->GetMaskRow(0, y, 6, m);
    const uint8_t* row = buf.bits + (4 - y) * 24;  // bottom-up
    for (int x = 0; x < 6; ++x) {
      const bool black = (x == 1 && y == 1) || (x == 4 && y == 3);
      EXPECT_EQ(row[4 * x], black ? 0 : 30);
      EXPECT_EQ(row[4 * x + 2], black ? 0 : 10);
      EXPECT_EQ(row[4 * x + 3], m[x]) << x << "," << y;
      EXPECT_EQ(row[4 * x + 3], black ? 0 : 255) << x << "," << y;
    }
  }
  src->Release();
  FreeDibBuffer(buf);

  // Interlaced: each pair of bitmap rows shows the kept field's row. Both
  // fields of the 5-row frame are 2 rows high, so the bitmap has 4 rows and
  // the last source row is not used.
  const std::string q = MakeStill(d, "i.png", 7, 5, 8);
  ShotCacheTable t2;
  ShotCacheRef r2 = t2.ReloadShot(0, Files(q, 1, 0));
  ImgBuffer* img = Source(q, 0);
  for (int frame : {10, 11}) {
    ASSERT_TRUE(GetShotFrameDib(*r2, frame, h, buf));
    EXPECT_EQ(h.height, 4);
    for (int i = 0; i < 4; ++i) {
      // The dropped row is replaced by a copy here, not by an average: frame 10 shows source rows
      // 0, 0, 2, 2 and frame 11 rows 1, 1, 3, 3.
      const int srcRow = (i & ~1) + (frame & 1);
      uint8_t want[21];
      img->GetRow8(0, srcRow, 7, want);
      EXPECT_EQ(std::memcmp(buf.bits + (3 - i) * 24, want, 21), 0) << frame << " " << i;
    }
  }
  img->Release();
  FreeDibBuffer(buf);
}

TEST(DisplayBitmaps, ZeroCopy24) {
  TempDir d;
  const std::string p8 = MakeStill(d, "z8.png", 10, 4, 8);
  const std::string p16 = MakeStill(d, "z16.png", 10, 4, 16);
  ShotCacheTable table;
  table.ReloadAllShots({Files(p8, 0, 0), Files(p16, 0, 1), Files(p8, 1, 0)});
  DibHeader h{};
  DibBuffer buf;
  uint8_t* px = nullptr;
  ImgBuffer* img = GetShotFrameDib24(table, 0, 0, h, &px, buf);
  ASSERT_NE(img, nullptr);
  // An 8-bit shot without interlace needs no copy: px points into img itself, so img must not be
  // released while px is still read, and buf stays empty.
  EXPECT_EQ(px, img->Pixels());
  EXPECT_EQ(buf.bits, nullptr);
  EXPECT_EQ(h.bitCount, 24);
  DibHeader h2{};
  DibBuffer b2;
  ShotCacheRef rec = table.At(0);
  ASSERT_TRUE(GetShotFrameDib(*rec, 0, h2, b2));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(px + 32 * i, b2.bits + 32 * i, 30), 0) << i;
  img->Release();
  for (int shot : {1, 2}) {
    // The 16-bit and the interlaced shot are converted into buf, so the returned image is null
    // although there are pixels. Callers have to look at px, not at the return value, to see
    // whether they got a picture.
    EXPECT_EQ(GetShotFrameDib24(table, shot, 0, h, &px, buf), nullptr) << shot;
    EXPECT_EQ(px, buf.bits);
    EXPECT_NE(px, nullptr);
  }
  FreeDibBuffer(buf);
  FreeDibBuffer(b2);
}

// A frame that cannot be read is told apart from a frame that is black.
TEST(DisplayBitmaps, MissingFramesAreTold) {
  TempDir d;
  const std::string good = MakeStill(d, "m8.png", 10, 4, 8);
  const std::string broken = d.File("broken.png");
  std::FILE* f = std::fopen(broken.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fputs("\x89PNG\r\n\x1a\n truncated", f);
  std::fclose(f);
  ShotCacheTable table;
  table.ReloadAllShots({Files(good, 0, 0), Files(broken, 0, 0), Files(d.File("none.png"), 0, 0)});
  struct Case {
    int shot;
    bool missing;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {-1, true}};
  DibBuffer buf;
  for (const Case& c : cases) {
    DibHeader h{};
    uint8_t* px = nullptr;
    // missing starts as the opposite of the expected value, so a call that leaves it unset fails
    // the test. Shots 3 and -1 lie outside the table's three entries.
    bool missing = !c.missing;
    ImgBuffer* img = GetShotFrameDib24(table, c.shot, 0, h, &px, buf, &missing);
    EXPECT_EQ(missing, c.missing) << c.shot;
    EXPECT_EQ(px == nullptr, c.missing) << c.shot << ": a missing frame gives no pixels";
    if (img) img->Release();
  }
  FreeDibBuffer(buf);
}

// Whole-image source for the up-samplers, read straight from the file.
class StillSource final : public Rgba16FrameSource {
 public:
  // The image is borrowed: it must outlive this source, and the test releases it.
  explicit StillSource(ImgBuffer* img) : img_(img) {}
  void ImageSize(int32_t& w, int32_t& h) override { w = img_->Wid(), h = img_->Hei(); }
  Rgba16Image* GetRegion(int32_t, int32_t x0, int32_t y0, int32_t x1, int32_t y1) override {
    Rgba16Image* r = AllocRgba16Image(nullptr, x1 - x0, y1 - y0);
    for (int y = y0; y < y1; ++y) img_->GetRow16(x0, y, x1 - x0, r->Pixel(0, y - y0));
    return r;
  }

 private:
  ImgBuffer* img_;
};

TEST(TrackingImage, FilterAndFactorChooseTheUpsampler) {
  TempDir d;
  const std::string p = MakeStill(d, "t.png", 24, 16, 16);
  ShotCacheTable table;
  table.ReloadAllShots({Files(p, 0, 1)});
  ImgBuffer* img = Source(p, 1);
  StillSource src(img);
  using Fn = Rgba16Image* (*)(Rgba16FrameSource&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                              int32_t, Rgba16Image*);
  struct Case {
    int hrz, filter;
    Fn fn;
  } cases[] = {
      {4, 1, UpsampleLanczos2}, {8, 2, UpsampleLanczos3}, {4, 3, UpsampleMitchell2},
      {8, 0, UpsampleBilinear8}, {4, 0, UpsampleBilinear4}, {1, 0, nullptr}, {2, 0, nullptr},
  };
  for (const auto& c : cases) {
    // Regions are given in up-sampled pixels. Source area (3, 2) to (9, 7) at factor 4 becomes x
    // 12..36 and y 8..28. Where no up-sampler is expected, as for factors 1 and 2, the coordinates
    // are plain frame pixels.
    const int s = c.fn ? c.hrz : 1;
    const int x0 = 3 * s, y0 = 2 * s, x1 = 9 * s, y1 = 7 * s;
    Rgba16Image* reuse = AllocRgba16Image(nullptr, 4, 4);
    Rgba16Image* got = GetShotTrackingImage(table, 0, 0, x0, y0, x1, y1, 0, 0, reuse, c.hrz, c.filter);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->width, x1 - x0) << c.hrz << " " << c.filter;
    EXPECT_EQ(got->height, y1 - y0);
    if (c.fn) {
      Rgba16Image* want = c.fn(src, 0, x0, y0, x1, y1, c.hrz, 0, 0, nullptr);
      for (int y = 0; y < want->height; ++y)
        EXPECT_EQ(std::memcmp(got->Pixel(0, y), want->Pixel(0, y), 8 * static_cast<size_t>(want->width)), 0)
            << c.hrz << " " << c.filter << " row " << y;
      FreeRgba16Image(want);
    } else {
      // The plain region of the frame.
      uint16_t px[4];
      img->GetRow16(x0, y0, 1, px);
      EXPECT_EQ(std::memcmp(got->Pixel(0, 0), px, 6), 0);
    }
    if (c.fn == UpsampleBilinear4) {
      // Source pixel (4, 3) lands on up-sampled pixel (16, 12).
      uint16_t px[4];
      img->GetRow16(4, 3, 1, px);
      // With x0 = 12 and y0 = 8 this is pixel (4, 4) of the result.
      EXPECT_EQ(std::memcmp(got->Pixel(16 - x0, 12 - y0), px, 6), 0);
    }
    FreeRgba16Image(got);
  }
  EXPECT_EQ(GetShotTrackingImage(table, 5, 0, 0, 0, 4, 4, 0, 0, nullptr, 4, 0), nullptr);
  img->Release();
}

}  // namespace

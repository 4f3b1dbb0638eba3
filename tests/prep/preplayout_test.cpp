/*
 * Checks the operations that rearrange or convert a frame: taking out and putting back fields,
 * halving, mirroring, picking a channel, inverting, changing depth and cropping. Small frames with
 * values worked out by hand cover the edge cases, and random frames are compared with numpy and,
 * where it is built in, OpenCV. Operations that take a retained flag get it as a variable, set
 * before the call; it says whether the source stays the test's, and after ConvertDepth and
 * CropToRect it is checked for what it says of the result. Two helpers make the random frames and
 * read 16-bit rows.
 */
#include "prep/preplayout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "support/imgref.h"
#include "support/pyrun.h"
#include "support/tempdir.h"

#if ZV_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

// Random 16-bit pixels (and mask when asked).
ImgBuffer* Noise16(int w, int h, bool mask, uint32_t seed) {
  // The caller owns the image returned. The same seed gives the same frame again.
  ImgBuffer* img = NewGeneric48(w, h);
  std::mt19937 rng(seed);
  std::vector<uint16_t> row(static_cast<size_t>(w) * 4);
  std::vector<uint8_t> m(w);
  // The mask is switched on before any mask row is written.
  if (mask) img->SetMaskState(1);
  for (int y = 0; y < h; ++y) {
    for (auto& v : row) v = static_cast<uint16_t>(rng());
    // Mask values are drawn even when no mask is wanted, so a seed gives the same pixels with and
    // without one.
    for (auto& v : m) v = static_cast<uint8_t>(rng());
    img->PutRow16(0, y, w, row.data());
    if (mask) img->PutMaskRow(0, y, w, m.data());
  }
  return img;
}

std::vector<uint16_t> Row16(ImgBuffer* b, int y) {
  // Four values to a pixel, the fourth included, so comparing two of these vectors compares that
  // one too.
  std::vector<uint16_t> v(static_cast<size_t>(b->Wid()) * 4);
  b->GetRow16(0, y, b->Wid(), v.data());
  return v;
}

TEST(PrepLayout, EdgeCases) {
  {  // odd height: 2 rows a field, the last row unused
    ImgRef f(Noise16(4, 5, false, 1));
    for (int parity : {0, 1}) {
      ImgRef field(ExtractField(f.get(), parity));
      EXPECT_EQ(field->Hei(), 2);
      // Row r of a field is frame row 2 * r + parity, so field row 1 is frame row 2 or 3. Row 4
      // belongs to neither field.
      EXPECT_EQ(Row16(field.get(), 1), Row16(f.get(), 2 + parity));
    }
  }
  {  // halving 1, 2 over 3, 4 gives 2
    ImgRef img(NewGeneric48(2, 2));
    const uint16_t top[8] = {1, 1, 1, 0, 2, 2, 2, 0}, bot[8] = {3, 3, 3, 0, 4, 4, 4, 0};
    img->PutRow16(0, 0, 2, top);
    img->PutRow16(0, 1, 2, bot);
    int32_t retained = 1;
    // The rectangle is in the halved image's coordinates: one pixel, made from the whole 2 x 2
    // source.
    const int32_t all[4] = {0, 0, 1, 1};
    ImgRef half(HalveImage(img.get(), retained, all));
    // Each step drops the fraction: (1 + 2) >> 1 = 1, (3 + 4) >> 1 = 3, then (1 + 3) >> 1 = 2.
    // Rounding the true mean of 2.5 upwards would give 3.
    EXPECT_EQ(Row16(half.get(), 0)[0], 2);
    const int32_t none[4] = {0, 0, 0, 0};
    retained = 1;
    ImgRef empty(HalveImage(img.get(), retained, none));
    // An empty rectangle still gives an image of the halved width, not a null result.
    EXPECT_EQ(empty->Wid(), 1);
  }
  {  // mirror: a region at column 10 of width 100 reads columns 1810..1909 reversed
    ImgBuffer* img = NewGeneric48(1920, 2);
    std::vector<uint16_t> row(1920 * 4);
    // The first channel holds the column number, so an output sample tells which column it was
    // read from.
    for (int x = 0; x < 1920; ++x) row[x * 4] = static_cast<uint16_t>(x);
    img->PutRow16(0, 0, 1920, row.data());
    img->PutRow16(0, 1, 1920, row.data());
    int32_t retained = 0;
    const int32_t region[4] = {10, 0, 110, 2};
    // Bit 1 mirrors left to right about the whole width, not about the region: column x reads 1919
    // - x, so 10 reads 1909 and 109 reads 1810. The source is handed over with retained 0, so the
    // test does not release it.
    ImgRef m(MirrorImage(1, img, retained, region));
    const auto out = Row16(m.get(), 0);
    EXPECT_EQ(out[10 * 4], 1909);
    EXPECT_EQ(out[109 * 4], 1810);
    EXPECT_EQ(out[0], 0);  // outside the region: the view's black
  }
  {  // channel 5 of a float image: an 8-bit single-channel image of the mask
    ImgBuffer* img = NewGenericFloat(3, 1, 1.0f);
    img->SetMaskState(1);
    const float px[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
    const uint8_t mk[3] = {7, 128, 255};
    img->PutRowFloat(0, 0, 3, px);
    img->PutMaskRow(0, 0, 3, mk);
    int32_t retained = 0;
    // The mask is 8-bit whatever the pixels are, so the result takes the mask's format and not the
    // float one.
    ImgRef a(SelectChannel(5, img, retained));
    EXPECT_EQ(a->IsMono(), 1);
    EXPECT_EQ(a->FloatKind(), IMG_FLOAT_NONE);
    EXPECT_EQ(a->Is16Bit(), 0);
    uint8_t v[3];
    a->GetMonoRow8(0, 0, 3, v);
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(v[2], 255);
  }
  {  // invert: 8-bit (0, 128, 255) and single-channel float 0.25
    ImgRef img(NewGeneric24(1, 1));
    const uint8_t bgr[3] = {255, 128, 0};
    img->PutRow8(0, 0, 1, bgr);
    InvertImage(img.get());
    uint8_t o[3];
    img->GetRow8(0, 0, 1, o);
    EXPECT_EQ(o[0], 0);
    // 255 - 128 = 127 for 8 bits; float samples below are taken from 1 instead.
    EXPECT_EQ(o[1], 127);
    EXPECT_EQ(o[2], 255);
    ImgRef mono(NewMonoFloat(1, 1, 1.0f));
    const float q = 0.25f;
    mono->PutMonoRowFloat(0, 0, 1, &q);
    InvertImage(mono.get());
    float r;
    mono->GetMonoRowFloat(0, 0, 1, &r);
    EXPECT_FLOAT_EQ(r, 0.75f);
  }
  {  // depth 100 is half; a crop of the image's own size is the image
    ImgRef img(Noise16(8, 4, true, 2));
    int32_t retained = 1;
    ImgRef half(ConvertDepth(100, img.get(), retained));
    EXPECT_EQ(half->FloatKind(), IMG_FLOAT_HALF);
    EXPECT_EQ(half->MaskState(), 1);
    // The flag went in as 1 and comes back as 0: the result is a new image that the test owns,
    // which is why it is held in an ImgRef.
    EXPECT_EQ(retained, 0);
    retained = 1;
    const int32_t rect[4] = {0, 0, 8, 4};
    // Here the source itself comes back and the flag stays 1, so nothing new is owned. The pointer
    // is only compared, as a second ImgRef on it would release the image twice.
    EXPECT_EQ(CropToRect(img.get(), retained, rect), img.get());
    EXPECT_EQ(retained, 1);
  }
}

// Fields, interleaving and halving against numpy slicing and numpy's two-step
// integer average.
TEST(PrepLayout, FieldsAndHalvingMatchNumpy) {
  // Both sizes are odd on purpose: the halved image is 16 x 10 and a field has 10 rows, so the
  // last column and row have no partner.
  const int w = 33, h = 21;
  ImgRef img(Noise16(w, h, false, 3));
  TempDir dir;
  const std::string in = dir.File("in.bin"), out = dir.File("out.bin");
  {
    FILE* f = std::fopen(in.c_str(), "wb");
    for (int y = 0; y < h; ++y) std::fwrite(Row16(img.get(), y).data(), 2, static_cast<size_t>(w) * 4, f);
    std::fclose(f);
  }
  // The samples are widened to 64 bits before they are added, as 65535 + 65535 would wrap in 16.
  // The slices stop at 2 * (h // 2) = 20, which leaves out row 20, and the output is the even
  // field, the odd field and the halved image, one after another.
  const std::string script = R"PY(
import sys, numpy as np
w, h = int(sys.argv[3]), int(sys.argv[4])
a = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(h, w, 4)[:, :, :3].astype(np.int64)
even, odd = a[0:2*(h//2):2], a[1:2*(h//2):2]
hw, hh = w // 2, h // 2
q = a[:2*hh, :2*hw]
top = (q[0::2, 0::2] + q[0::2, 1::2]) >> 1
bot = (q[1::2, 0::2] + q[1::2, 1::2]) >> 1
half = (top + bot) >> 1
np.concatenate([even.ravel(), odd.ravel(), half.ravel()]).astype(np.int64).tofile(sys.argv[2])
)PY";
  int status = 0;
  RunPythonWith("/usr/bin/python3", script, in + " " + out + " " + std::to_string(w) + " " + std::to_string(h), &status);
  ASSERT_EQ(status, 0);
  // 10 * 33 * 3 = 990 values for a field and 10 * 16 * 3 = 480 for the halved image. These counts
  // are the offsets at which the reference is cut up below, so they must follow the order in which
  // the script writes.
  const size_t fieldN = static_cast<size_t>(h / 2) * w * 3, halfN = static_cast<size_t>(h / 2) * (w / 2) * 3;
  std::vector<int64_t> ref(2 * fieldN + halfN);
  FILE* f = std::fopen(out.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fread(ref.data(), 8, ref.size(), f), ref.size());
  std::fclose(f);
  // Leaves out the fourth value of a pixel, which the script does not write either.
  auto flat = [](ImgBuffer* b) {
    std::vector<int64_t> v;
    for (int y = 0; y < b->Hei(); ++y) {
      const auto r = Row16(b, y);
      for (int x = 0; x < b->Wid(); ++x)
        for (int k = 0; k < 3; ++k) v.push_back(r[x * 4 + k]);
    }
    return v;
  };
  ImgRef even(ExtractField(img.get(), 0)), odd(ExtractField(img.get(), 1));
  EXPECT_EQ(flat(even.get()), std::vector<int64_t>(ref.begin(), ref.begin() + fieldN));
  EXPECT_EQ(flat(odd.get()), std::vector<int64_t>(ref.begin() + fieldN, ref.begin() + 2 * fieldN));
  int32_t retained = 1;
  const int32_t all[4] = {0, 0, w / 2, h / 2};
  ImgRef half(HalveImage(img.get(), retained, all));
  EXPECT_EQ(flat(half.get()), std::vector<int64_t>(ref.begin() + 2 * fieldN, ref.end()));
  // Both fields put back give the frame's rows (the odd last row stays as it was).
  ImgRef frame(NewGeneric48(w, h));
  // Parity 0 fills rows 0, 2, 4 and so on, parity 1 the rows between, so both calls are needed
  // before the frame can be compared.
  InterleaveField(frame.get(), even.get(), 0);
  InterleaveField(frame.get(), odd.get(), 1);
  for (int y = 0; y < 2 * (h / 2); ++y) EXPECT_EQ(Row16(frame.get(), y), Row16(img.get(), y)) << y;
}

#if ZV_HAVE_OPENCV
// Mirroring the whole image equals cv::flip in each direction, for 8-bit,
// 16-bit, half and float frames, mask included.
TEST(PrepLayout, MirrorMatchesFlip) {
  const int w = 37, h = 23;
  for (int depth : {0, 1, 2, 3}) {
    ImgRef img(NewImgBufferByDepth(w, h, depth, depth));
    ASSERT_TRUE(img.get());
    img->SetMaskState(1);
    std::mt19937 rng(4 + depth);
    std::vector<float> row(w * 3);
    std::vector<uint8_t> mrow(w);
    for (int y = 0; y < h; ++y) {
      for (auto& v : row) v = static_cast<float>(rng() % 65536) / 65535.0f;
      for (auto& v : mrow) v = static_cast<uint8_t>(rng());
      img->PutRowFloat(0, y, w, row.data());
      img->PutMaskRow(0, y, w, mrow.data());
    }
    // The reference is read back from the image instead of taken from the random rows, because
    // storing at a lower depth rounds the values. That lets the comparison below ask for exact
    // equality at all four depths.
    cv::Mat px(h, w, CV_32FC3), mk(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y) {
      img->GetRowFloat(0, y, w, px.ptr<float>(y));
      img->GetMaskRow(0, y, w, mk.ptr<uint8_t>(y));
    }
    struct Case {
      int32_t bits, flipCode;
    };
    // Bit 1 mirrors left to right and bit 2 top to bottom. The matching cv::flip codes are 1 and
    // 0, and -1 flips both ways.
    const Case cases[] = {{1, 1}, {2, 0}, {3, -1}};
    for (const Case& c : cases) {
      int32_t retained = 1;
      const int32_t all[4] = {0, 0, w, h};
      ImgRef m(MirrorImage(c.bits, img.get(), retained, all));
      EXPECT_EQ(m->FloatKind(), img->FloatKind());
      EXPECT_EQ(m->Is16Bit(), img->Is16Bit());
      cv::Mat fp, fm;
      cv::flip(px, fp, c.flipCode);
      cv::flip(mk, fm, c.flipCode);
      std::vector<float> r(w * 3);
      std::vector<uint8_t> mr(w);
      for (int y = 0; y < h; ++y) {
        m->GetRowFloat(0, y, w, r.data());
        m->GetMaskRow(0, y, w, mr.data());
        for (int x = 0; x < w * 3; ++x) ASSERT_EQ(r[x], fp.ptr<float>(y)[x]) << "depth " << depth << " bits " << c.bits;
        for (int x = 0; x < w; ++x) ASSERT_EQ(mr[x], fm.ptr<uint8_t>(y)[x]) << "depth " << depth << " bits " << c.bits;
      }
    }
  }
}
#endif

}  // namespace

// Region views (ImgCapsule) and field views (FieldBuffer).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/imgbuf.h"
#include "support/expect_assert.h"

namespace {

// A 40 x 20 Generic24 whose pixel (x, y) is (B, G, R) = (x, y, 200).
ImgBuffer* Pattern24(int w = 40, int h = 20) {
  // The caller gets the buffer with one use, and a view built on it takes that use over, so
  // ImgCapsule cap(Pattern24(), ...) needs no Release. Coordinates are stored in bytes and
  // identify a pixel only up to 255.
  ImgBuffer* b = NewGeneric24(w, h);
  std::vector<uint8_t> row(3 * w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<uint8_t>(x);
      row[3 * x + 1] = static_cast<uint8_t>(y);
      row[3 * x + 2] = 200;
    }
    b->PutRow8(0, y, w, row.data());
  }
  return b;
}

}  // namespace

TEST(ImgCapsule, ClipsRowsAgainstTheRegion) {
  // The 40 x 20 source sits at (30, 10) on a 100 x 50 canvas. The region's right and bottom edges
  // are exclusive: 30 + 40 = 70 and 10 + 20 = 30.
  ImgCapsule cap(Pattern24(), 100, 50, 30, 10);
  int roi[4];
  cap.GetRoi(roi);
  EXPECT_EQ(roi[0], 30);
  EXPECT_EQ(roi[1], 10);
  EXPECT_EQ(roi[2], 70);
  EXPECT_EQ(roi[3], 30);
  EXPECT_EQ(cap.Wid(), 100);
  EXPECT_EQ(cap.IsValid(), 1);

  // Filled with a nonzero byte so that a zero proves the view cleared the pixel and did not merely
  // leave it alone.
  std::vector<uint8_t> p(300, 0xEE);
  cap.GetRow8(0, 5, 100, p.data());  // above the region
  for (uint8_t v : p) ASSERT_EQ(v, 0);
  std::fill(p.begin(), p.end(), 0xEE);
  cap.GetRow8(0, 10, 100, p.data());
  // Canvas column 30 starts at byte 3 * 30 = 90 and column 70 at byte 210, so source row 0 fills
  // bytes 90 to 209 and the rest must be black.
  for (int i = 0; i < 90; ++i) ASSERT_EQ(p[i], 0) << i;
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(p[90 + 3 * x], x);
    EXPECT_EQ(p[90 + 3 * x + 1], 0);
    EXPECT_EQ(p[90 + 3 * x + 2], 200);
  }
  for (int i = 210; i < 300; ++i) ASSERT_EQ(p[i], 0) << i;
  // Fully inside: source columns 5 to 14, nothing cleared.
  std::vector<uint8_t> q(30, 0xEE);
  cap.GetRow8(35, 12, 10, q.data());
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(q[3 * x], 5 + x);
    EXPECT_EQ(q[3 * x + 1], 2);
  }
  // Crossing the right edge: the part outside is black.
  std::vector<uint16_t> r(4 * 10, 0xABCD);
  // Columns 65 to 69 meet source columns 35 to 39; the other five pixels are cleared, fourth value
  // included. 16-bit rows hold four values a pixel with red first, unlike the blue-first 8-bit
  // rows, and a byte widens by 257 so that 255 becomes 65535.
  cap.GetRow16(65, 29, 10, r.data());
  EXPECT_EQ(r[0], 200 * 257);
  EXPECT_EQ(r[2], 35 * 257);
  EXPECT_EQ(r[4 * 4 + 2], 39 * 257);
  for (int i = 4 * 5; i < 40; ++i) EXPECT_EQ(r[i], 0) << i;
  std::vector<float> f(3 * 3, -1.0f);
  cap.GetRowFloat(69, 30, 3, f.data());  // below the region
  for (float v : f) EXPECT_EQ(v, 0.0f);
  cap.GetRowFloat(28, 15, 3, f.data());
  EXPECT_EQ(f[0], 0.0f);
  EXPECT_FLOAT_EQ(f[6], 200.0f / 255.0f);
  EXPECT_FLOAT_EQ(f[8], 0.0f / 255.0f);  // source column 0
}

TEST(ImgCapsule, WritesGoOnlyIntoTheRegion) {
  ImgBuffer* src = Pattern24();
  src->AddRef();  // keep a use to look at afterwards
  {
    ImgCapsule cap(src, 100, 50, 30, 10);
    std::vector<uint8_t> p(300, 9);
    cap.PutRow8(0, 10, 100, p.data());
    cap.PutRow8(0, 5, 100, p.data());  // outside: dropped
    std::vector<uint16_t> w16(4 * 3, 0);
    // Columns 68 and 69 land on source columns 38 and 39 of source row 1; column 70 is the
    // exclusive right edge and is dropped.
    cap.PutRow16(68, 11, 3, w16.data());  // two pixels inside
    std::vector<uint8_t> back(3 * 40);
    src->GetRow8(0, 0, 40, back.data());
    for (uint8_t v : back) ASSERT_EQ(v, 9);
    src->GetRow8(37, 1, 3, back.data());
    EXPECT_EQ(back[0], 37);
    EXPECT_EQ(back[3], 0);
    EXPECT_EQ(back[6], 0);
    std::vector<float> fl(3 * 100, 0.5f);
    // Canvas row 29 is the last source row, 19. 0.5 * 255 = 127.5 is stored as 128, so the
    // conversion rounds instead of cutting off.
    cap.PutRowFloat(0, 29, 100, fl.data());
    src->GetRow8(0, 19, 1, back.data());
    EXPECT_EQ(back[0], 128);
  }
  EXPECT_EQ(src->RefCount(), 1);  // the view gave up its use
  src->Release();
}

TEST(ImgCapsule, MonoAnswersFollowTheSource) {
  ImgCapsule colour(Pattern24(), 100, 50, 30, 10);
  std::vector<uint8_t> m(100, 0xEE);
  // A colour source does not offer 8-bit mono rows: the view says so.
  EXPECT_EQ(colour.GetMonoRow8(0, 10, 100, m.data()), 0);
  EXPECT_EQ(colour.GetMonoRow8(0, 0, 100, m.data()), 0);
  std::vector<float> mf(100, -1.0f);
  EXPECT_EQ(colour.GetMonoRowFloat(0, 10, 100, mf.data()), 1);
  EXPECT_EQ(mf[0], 0.0f);
  // 1020 is 4 * 255: red carries a quarter of the grey weight, so a red of 200 gives about 0.196.
  EXPECT_FLOAT_EQ(mf[30], (0 + 0 + 200) / 1020.0f);
  EXPECT_EQ(colour.GetMonoRowFloat(0, 0, 100, mf.data()), 1);  // black outside
  EXPECT_EQ(colour.PutMonoRow8(0, 10, 100, m.data()), 0);

  ImgBuffer* mono = NewMono24(10, 10);
  std::vector<uint8_t> v(10, 77);
  for (int y = 0; y < 10; ++y) mono->PutMonoRow8(0, y, 10, v.data());
  ImgCapsule cap(mono, 20, 20, 5, 5);
  EXPECT_EQ(cap.IsMono(), 1);
  std::vector<uint8_t> row(20, 0xEE);
  EXPECT_EQ(cap.GetMonoRow8(0, 6, 20, row.data()), 1);
  EXPECT_EQ(row[4], 0);
  EXPECT_EQ(row[5], 77);
  EXPECT_EQ(row[15], 0);
  EXPECT_EQ(cap.GetMonoRow8(0, 0, 20, row.data()), 1);  // black rows of a mono canvas
  EXPECT_EQ(row[5], 0);
  std::vector<uint16_t> r16(20);
  EXPECT_EQ(cap.GetMonoRow16(0, 14, 20, r16.data()), 1);
  EXPECT_EQ(r16[14], 77 * 257);
  const std::vector<uint8_t> w(20, 3);
  EXPECT_EQ(cap.PutMonoRow8(0, 5, 20, w.data()), 1);
  // Reads and writes answer differently outside the region: a black row is a valid mono row and
  // gives 1, while a write that reaches no pixel gives 0.
  EXPECT_EQ(cap.PutMonoRow8(0, 0, 20, w.data()), 0);  // nothing written
  EXPECT_EQ(cap.GetMonoRow8(0, 5, 20, row.data()), 1);
  EXPECT_EQ(row[5], 3);
  EXPECT_EQ(row[4], 0);
}

TEST(ImgCapsule, MaskThroughTheRegion) {
  ImgBuffer* src = NewMono24(4, 2);
  ASSERT_EQ(src->SetMaskState(1), 1);
  std::memset(src->MaskPlane(), 200, 8);
  ImgCapsule cap(src, 8, 4, 2, 1);
  EXPECT_EQ(cap.MaskState(), 1);
  EXPECT_EQ(cap.MaskBytes(), 0);  // the view's own fields hold no plane
  std::vector<uint8_t> m(8, 0xEE);
  cap.GetMaskRow(0, 0, 8, m.data());
  for (uint8_t v : m) EXPECT_EQ(v, 0);
  cap.GetMaskRow(0, 2, 8, m.data());
  const uint8_t want[8] = {0, 0, 200, 200, 200, 200, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m[i], want[i]) << i;
  const uint8_t rgba[32] = {0, 0, 0, 11, 0, 0, 0, 22, 0, 0, 0, 33, 0, 0, 0, 44,
                            0, 0, 0, 55, 0, 0, 0, 66, 0, 0, 0, 77, 0, 0, 0, 88};
  // The pointer starts at the first pixel's fourth byte and the call steps four bytes a pixel.
  // Canvas column 2 therefore stores 33 in mask column 0, and column 5 stores 66 in mask column 3.
  cap.PutMaskRowFrom32(0, 1, 8, rgba + 3);
  EXPECT_EQ(src->MaskPlane()[0], 33);
  EXPECT_EQ(src->MaskPlane()[3], 66);
  const double in[2] = {2.0, 1.0}, out[2] = {0.0, 0.0};
  EXPECT_DOUBLE_EQ(cap.SampleMask(in), 33 / 255.0);
  EXPECT_DOUBLE_EQ(cap.SampleMask(out), 0.0);
  DibRecord dib{};
  // The block covers the whole 8 x 4 canvas, bottom row first, so canvas row y is block row 3 - y.
  // Block row 3 is canvas row 0, above the region. The caller must give the bits back with
  // FreeDIBBits.
  ASSERT_EQ(cap.MaskToDib(&dib.header, &dib.bits), 1);
  // 8 wide: 24-byte rows; canvas row 1 is block row 2.
  EXPECT_EQ(dib.bits[2 * 24 + 3 * 2], 33);
  EXPECT_EQ(dib.bits[2 * 24 + 3 * 1], 0);
  EXPECT_EQ(dib.bits[3 * 24 + 3 * 2], 0);
  FreeDIBBits(&dib);
}

TEST(ImgCapsule, RegionOutsideTheCanvasFailsTheCheck) {
  // A 40-wide source on a 100-wide canvas fits at x0 from 0 to 60: -1 starts left of the canvas
  // and 61 ends at 101.
  for (int x0 : {-1, 61}) {
    ImgBuffer* src = Pattern24();
    src->AddRef();  // a failed construction leaves the caller's use with the caller
    EXPECT_ZV_ASSERT(ImgCapsule(src, 100, 50, x0, 0),
                     "x0 >= 0 && y0 >= 0 && roi.right <= Wid() && roi.bottom <= Hei()");
    src->Release();
    src->Release();
  }
}

TEST(ImgCapsule, WithoutSourceAndDetached) {
  // A null source is accepted: the view reports itself invalid, reads give black and mono rows are
  // refused, while the canvas size stays and survives Clone.
  ImgCapsule none(nullptr, 10, 5, 0, 0);
  EXPECT_EQ(none.IsValid(), 0);
  EXPECT_EQ(none.MaskState(), -1);
  EXPECT_EQ(none.Scaling(), 1.0f);
  EXPECT_EQ(none.PixelBytes(), 0);
  EXPECT_EQ(none.FloatKind(), 0);
  std::vector<uint8_t> p(30, 1);
  none.GetRow8(0, 2, 10, p.data());
  for (uint8_t v : p) EXPECT_EQ(v, 0);
  none.PutRow8(0, 2, 10, p.data());
  EXPECT_EQ(none.GetMonoRow8(0, 0, 10, p.data()), 0);
  ImgBuffer* nc = none.Clone();
  ASSERT_NE(nc, nullptr);
  EXPECT_EQ(nc->Wid(), 10);
  nc->Release();

  ImgCapsule* cap = new ImgCapsule(Pattern24(), 100, 50, 30, 10);
  // Detaching passes the capsule's use of the source to the caller, who must release it. From then
  // on the capsule reads black, like one built without a source.
  ImgBuffer* src = cap->DetachSource();
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(cap->Source(), nullptr);
  cap->GetRow8(0, 10, 100, std::vector<uint8_t>(300).data());
  std::vector<uint8_t> q(300, 1);
  cap->GetRow8(0, 10, 100, q.data());
  for (uint8_t v : q) ASSERT_EQ(v, 0);
  cap->Release();  // the source stays with the caller
  std::vector<uint8_t> s(3);
  src->GetRow8(3, 0, 1, s.data());
  EXPECT_EQ(s[0], 3);
  src->Release();
}

TEST(ImgCapsule, ForwardsAndClones) {
  ImgBuffer* src = NewGenericFloat(4, 4, 2.0f);
  std::vector<float> one(12, 0.25f);
  src->PutRowFloat(0, 0, 4, one.data());
  ImgCapsule cap(src, 10, 10, 6, 6);
  EXPECT_EQ(cap.Scaling(), 2.0f);
  cap.SetScaling(4.0f);
  EXPECT_EQ(src->Scaling(), 4.0f);
  EXPECT_EQ(cap.FloatKind(), 2);
  EXPECT_EQ(cap.PixelBytes(), src->PixelBytes());
  EXPECT_EQ(cap.DescribeFormat(nullptr, nullptr, nullptr), 0);
  cap.SetMeta("view", "1");
  cap.SetSourceDepth(3);
  // Clone gives the copy a source object of its own, and metadata, source depth and region
  // position come along.
  ImgBuffer* c = cap.Clone();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->Source(), nullptr);
  EXPECT_NE(c->Source(), src);
  EXPECT_STREQ(c->MetaValue("view"), "1");
  EXPECT_EQ(c->SourceDepth(), 3);
  int roi[4];
  c->GetRoi(roi);
  EXPECT_EQ(roi[0], 6);
  EXPECT_EQ(roi[3], 10);
  std::vector<float> a(12), b(12);
  cap.GetRowFloat(6, 6, 4, a.data());
  c->GetRowFloat(6, 6, 4, b.data());
  EXPECT_EQ(a, b);
  c->Release();
}

TEST(ImgViews, AViewOutlivingItsSourcesOtherOwnersStaysValid) {
  // The frame cache holds an image, hands a view of it out, and drops it.
  ImgBuffer* frame = Pattern24();
  frame->AddRef();  // the view's use
  ImgBuffer* view = new ImgCapsule(frame, 60, 30, 10, 5);
  // The share uses frame's pixels and keeps frame alive through its own link. The FieldBuffer
  // below takes over the one use of share, so releasing the field ends the whole chain.
  ImgBuffer* share = ShareImgBuffer(frame);
  frame->Release();  // the cache lets go
  ImgBuffer* field = new FieldBuffer(share, 0, 40, 40);
  std::vector<uint8_t> p(3 * 60);
  view->GetRow8(0, 5, 60, p.data());
  EXPECT_EQ(p[3 * 10 + 2], 200);
  view->Release();  // the last use of frame... except the share's pixel owner link
  p.assign(3 * 40, 0);
  field->GetRow8(0, 39, 40, p.data());  // share row 19: pixels of frame
  EXPECT_EQ(p[3 * 39], 39);
  EXPECT_EQ(p[3 * 39 + 1], 19);
  field->Release();  // frees the share and with it frame
}

TEST(FieldBuffer, RowMappingForBothParities) {
  struct Case {
    int parity;
    int region[4];
    std::vector<int> fieldRowOfFrameRow;  // frame rows 0 to 9
  };
  // Frame row y reads field row (y - parity) / 2, and row 0 at parity 1 is held to field row 0; y
  // = 9 gives 4 either way. Five field rows span 2 * 5 - 1 = 9 frame rows starting at the parity,
  // hence the bottoms 9 and 10.
  const Case cases[] = {
      {0, {0, 0, 10, 9}, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}},
      {1, {0, 1, 10, 10}, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parity);
    ImgBuffer* src = Pattern24(10, 5);
    FieldBuffer f(src, c.parity, 10, 10);
    int roi[4];
    f.GetRoi(roi);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(roi[i], c.region[i]);
    std::vector<uint8_t> p(30);
    for (int y = 0; y < 10; ++y) {
      f.GetRow8(0, y, 10, p.data());
      // Pattern24 stores the source row in green, so this byte names the field row that was read.
      EXPECT_EQ(p[3 * 4 + 1], c.fieldRowOfFrameRow[y]) << "frame row " << y;
      EXPECT_EQ(p[3 * 4], 4);  // columns are not moved
    }
    // Writes land in the mapped field row.
    std::vector<uint8_t> w(30, 99);
    f.PutRow8(0, 9, 10, w.data());
    src->GetRow8(0, 4, 10, p.data());
    EXPECT_EQ(p[0], 99);
    std::vector<float> mf(10);
    EXPECT_EQ(f.GetMonoRowFloat(0, 3, 10, mf.data()), 1);
    std::vector<uint8_t> m8(10);
    EXPECT_EQ(f.GetMonoRow8(0, 3, 10, m8.data()), 0);  // the source's answer
    // Sampling rounds y then maps it.
    ASSERT_EQ(src->SetMaskState(1), 1);
    std::memset(src->MaskPlane(), 0, 50);
    src->MaskPlane()[2 * 10 + 1] = 255;  // field row 2, column 1
    const double pt[2] = {1.0, 4.6 + c.parity};  // rounds to 5 + parity: field row 2
    EXPECT_DOUBLE_EQ(f.SampleMask(pt), 1.0);
    EXPECT_EQ(f.MaskState(), 1);
  }
}

TEST(FieldBuffer, FrameTallerThanTheFieldStaysInside) {
  ImgBuffer* src = Pattern24(4, 3);
  FieldBuffer f(src, 0, 4, 9);
  std::vector<uint8_t> p(12);
  f.GetRow8(0, 8, 4, p.data());  // maps to field row 4, held to the last row 2
  EXPECT_EQ(p[1], 2);
  EXPECT_EQ(f.IsValid(), 1);
}

TEST(FieldBuffer, ClonesDetachesAndChecksTheRegion) {
  ImgBuffer* src = Pattern24(10, 5);
  src->SetMeta("f", "x");
  FieldBuffer* f = new FieldBuffer(src, 1, 10, 10);
  EXPECT_STREQ(f->MetaValue("f"), "x");
  f->SetSourceDepth(1);
  ImgBuffer* c = f->Clone();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(static_cast<FieldBuffer*>(c)->Parity(), 1);
  EXPECT_STREQ(c->MetaValue("f"), "x");
  EXPECT_EQ(c->SourceDepth(), 1);
  std::vector<uint8_t> a(30), b(30);
  f->GetRow8(0, 7, 10, a.data());
  c->GetRow8(0, 7, 10, b.data());
  EXPECT_EQ(a, b);
  c->Release();
  ImgBuffer* s = f->DetachSource();
  EXPECT_EQ(s, src);
  EXPECT_EQ(f->IsValid(), 0);
  EXPECT_EQ(f->MaskState(), -1);
  f->GetRow8(0, 0, 10, a.data());  // no source: black, not a crash
  EXPECT_EQ(a[0], 0);
  f->Release();
  s->AddRef();
  // At parity 1 five field rows need a bottom of 1 + 9 = 10, one more than the 9 rows given. The
  // failed construction takes no use, so both are released here.
  EXPECT_ZV_ASSERT(FieldBuffer(s, 1, 10, 9), "roi.bottom <= Hei()");
  s->Release();
  s->Release();
}

#include "prep/preppipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "prep/prepwarp.h"
#include "support/imgref.h"

namespace {

ImgBuffer* Noise16(int w, int h, uint32_t seed) {
  ImgBuffer* img = NewGeneric48(w, h);
  std::mt19937 rng(seed);
  std::vector<uint16_t> row(static_cast<size_t>(w) * 4);
  for (int y = 0; y < h; ++y) {
    for (auto& v : row) v = static_cast<uint16_t>(rng());
    img->PutRow16(0, y, w, row.data());
  }
  return img;
}

std::vector<uint16_t> Row16(ImgBuffer* b, int y) {
  std::vector<uint16_t> v(static_cast<size_t>(b->Wid()) * 4);
  b->GetRow16(0, y, b->Wid(), v.data());
  for (size_t i = 3; i < v.size(); i += 4) v[i] = 0;
  return v;
}

// A neutral request for a w x h 16-bit source.
void Neutral(FetchRequest& r, int w, int h) {
  r.srcAspect = r.outAspect = double(w) / h;
  r.srcDepth = r.outDepth = 1;
  r.interp = 0;
}

TEST(PreprocessFrame, NeutralReturnsTheSource) {
  FetchRequest r;
  Neutral(r, 32, 18);
  for (int32_t retained : {0, 1}) {
    ImgBuffer* src = Noise16(32, 18, 1);
    PrepJob job(r);
    ImgBuffer* out = PreprocessFrame(job, 0, src, retained, 0);
    EXPECT_EQ(out, src);
    EXPECT_EQ(job.plan, nullptr);
    out->Release();
  }
}

// A retained source is left as it was by the stages that could work in place.
TEST(PreprocessFrame, RetainedSourceUnchanged) {
  struct Case {
    const char* what;
    void (*set)(FetchRequest&);
  };
  const Case cases[] = {
      {"invert", [](FetchRequest& r) { r.invert = 1; }},
      {"colour", [](FetchRequest& r) { r.exposure = 1, r.hue = 20, r.levels[0] = 0.1; }},
      {"mirror", [](FetchRequest& r) { r.mirror = 3; }},
  };
  for (const Case& c : cases) {
    FetchRequest r;
    Neutral(r, 24, 16);
    c.set(r);
    ImgRef src(Noise16(24, 16, 2));
    ImgRef copy(src->Clone());
    PrepJob job(r);
    ImgRef out(PreprocessFrame(job, 0, src.get(), 1, 0));
    EXPECT_NE(out.get(), src.get()) << c.what;
    bool changed = false;
    for (int y = 0; y < 16; ++y) {
      EXPECT_EQ(Row16(src.get(), y), Row16(copy.get(), y)) << c.what;
      changed |= Row16(out.get(), y) != Row16(copy.get(), y);
    }
    EXPECT_TRUE(changed) << c.what;
  }
}

TEST(PreprocessFrame, InterlaceModes) {
  const int w = 8, h = 6;
  ImgRef src(Noise16(w, h, 3));
  for (int32_t mode : {1, 2, 3, 4}) {
    FetchRequest r;
    Neutral(r, w, h);
    r.interlace = mode;
    PrepJob job(r);
    ImgRef out(PreprocessFrame(job, 0, src.get(), 1, 0));
    ASSERT_EQ(out->Hei(), h) << mode;
    for (int y = 0; y < h; ++y) {
      // Modes 1 and 2: every row; 3: the even field doubled; 4: the odd field doubled.
      const int want = mode <= 2 ? y : mode == 3 ? (y & ~1) : std::min((std::max(y - 1, 0) & ~1) + 1, h - 1);
      EXPECT_EQ(Row16(out.get(), y), Row16(src.get(), want)) << "mode " << mode << " row " << y;
    }
  }
}

TEST(PreprocessFrame, EdgeCases) {
  {  // a region of interest outside the frame: an empty image of the output size
    FetchRequest r;
    Neutral(r, 20, 10);
    r.roi[0] = 5;
    r.roi[2] = 0.5;
    PrepJob job(r);
    ImgRef out(PreprocessFrame(job, 0, Noise16(20, 10, 4), 0, 0));
    EXPECT_EQ(out->Wid(), 20);
    EXPECT_EQ(out->Hei(), 10);
    EXPECT_EQ(out->Source(), nullptr);
  }
  {  // flag 4 stops before the inversion and the depth change
    FetchRequest r;
    Neutral(r, 6, 4);
    r.invert = 1;
    r.outDepth = 3;
    ImgRef src(Noise16(6, 4, 5));
    PrepJob job(r);
    ImgRef out(PreprocessFrame(job, 0, src.get(), 1, PREP_NOCURVES));
    EXPECT_EQ(out.get(), src.get());
    out->AddRef();  // the result is the source itself
  }
  {  // depths: 8-bit to 3 is float, to 100 half
    for (int32_t d : {3, 100}) {
      FetchRequest r;
      Neutral(r, 6, 4);
      r.outDepth = d;
      PrepJob job(r);
      ImgRef out(PreprocessFrame(job, 0, NewGeneric24(6, 4), 0, 0));
      EXPECT_EQ(out->FloatKind(), d == 3 ? IMG_FLOAT_FULL : IMG_FLOAT_HALF);
    }
  }
  {  // padding without a warp: a view of the padded size
    FetchRequest r;
    Neutral(r, 20, 10);
    r.padding[0] = 0.1;
    PrepJob job(r);
    ImgRef out(PreprocessFrame(job, 0, Noise16(20, 10, 6), 0, 0));
    EXPECT_EQ(out->Wid(), 22);
  }
}

// The application order: the padded, preprocessed-size input comes back at
// the size of the frame as shot, its content cropped out without a warp, and
// resampled through the lens with one.
TEST(PreprocessFrame, ApplicationOrder) {
  FetchRequest r;
  Neutral(r, 110, 40);
  r.preApply = 1;
  r.padding[0] = r.padding[2] = 0.05;
  ImgRef src(Noise16(110, 40, 8));
  {
    PrepJob job(r);
    ImgRef out(PreprocessFrame(job, 0, src.get(), 1, 0));
    ASSERT_EQ(out->Wid(), 100);
    ASSERT_EQ(out->Hei(), 40);
    for (int y = 0; y < 40; y += 7) {
      const auto a = Row16(out.get(), y), b = Row16(src.get(), y);
      EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin() + 5 * 4)) << y;  // columns 5..104
    }
  }
  r.distort = 0.04;
  r.needsGeometry = 1;
  PrepJob job(r);
  ImgRef out(PreprocessFrame(job, 0, src.get(), 1, 0));
  EXPECT_EQ(out->Wid(), 100);
  EXPECT_EQ(out->Hei(), 40);
}

// Many runs at once on the pool, each with its own job, in both orders: the
// results equal a lone run's.
TEST(PreprocessFrame, ConcurrentRuns) {
  ParallelTaskPool::Start(16);
  for (int32_t apply : {0, 1}) {
    FetchRequest r;
    Neutral(r, 64, 36);
    r.preApply = apply;
    r.distort = -0.05;
    r.needsGeometry = 1;
    r.blur = 1.5;
    r.exposure = 0.5;
    r.mirror = 1;
    r.interlace = 1;
    ImgRef src(Noise16(64, 36, 7));
    PrepJob lone(r);
    ImgRef want(PreprocessFrame(lone, 1, src.get(), 1, 0));
    std::vector<std::vector<uint16_t>> rows(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
      threads.emplace_back([&, t] {
        PrepJob job(r);
        ImgBuffer* out = PreprocessFrame(job, 1, src.get(), 1, 0);
        for (int y = 0; y < out->Hei(); ++y) {
          const auto v = Row16(out, y);
          rows[t].insert(rows[t].end(), v.begin(), v.end());
        }
        out->Release();
      });
    for (auto& th : threads) th.join();
    std::vector<uint16_t> ref;
    for (int y = 0; y < want->Hei(); ++y) {
      const auto v = Row16(want.get(), y);
      ref.insert(ref.end(), v.begin(), v.end());
    }
    for (int t = 0; t < 16; ++t) EXPECT_TRUE(rows[t] == ref) << t << " apply " << apply;
  }
}

}  // namespace

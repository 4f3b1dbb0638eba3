/*
 * Tests an iterative image smoother at four pixel depths, then a loader that splits packed xyz
 * triples into three columns. The smoother's images come from a table of makers, are filled by
 * float rows and are read back before use, so expected values have already passed through the
 * image's own storage. One test compares with a direct solve of the linear system; the others
 * check stopping, threading, in-place work and refused strengths. The iteration count is read
 * straight after the call it belongs to.
 */
#include "imaging/denoise.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "imaging/image.h"

namespace {

using Maker = std::function<ImgBuffer*(int, int)>;
struct Kind {
  const char* name;
  Maker make;
  // The iteration count at which smoothing must stop at this depth if the threshold has not
  // stopped it earlier.
  int cap;
};
const Kind kKinds[] = {
    {"8-bit", [](int w, int h) { return NewGeneric24(w, h); }, 100},
    {"16-bit", [](int w, int h) { return NewGeneric48(w, h); }, 150},
    {"half", [](int w, int h) { return NewGenericHalf(w, h, 1.0f); }, 200},
    {"float", [](int w, int h) { return NewGenericFloat(w, h, 1.0f); }, 200},
};

// Calls f row by row, then by x and channel, so a random f gives the same image for the same seed.
void Fill(ImgBuffer* b, const std::function<float(int x, int y, int c)>& f) {
  std::vector<float> row(3 * b->Wid());
  for (int y = 0; y < b->Hei(); ++y) {
    for (int x = 0; x < b->Wid(); ++x)
      for (int c = 0; c < 3; ++c) row[3 * x + c] = f(x, y, c);
    b->PutRowFloat(0, y, b->Wid(), row.data());
  }
}

// Packs the rows without padding: channel c of pixel (x, y) is at 3 * (y * w + x) + c.
std::vector<float> Pixels(ImgBuffer* b) {
  std::vector<float> v(3 * static_cast<size_t>(b->Wid()) * b->Hei());
  for (int y = 0; y < b->Hei(); ++y) b->GetRowFloat(0, y, b->Wid(), v.data() + 3 * static_cast<size_t>(y) * b->Wid());
  return v;
}

// The caller owns the image and must Release it.
ImgBuffer* Noise(const Kind& k, int w, int h, uint32_t seed) {
  ImgBuffer* b = k.make(w, h);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  Fill(b, [&](int, int, int) { return d(rng); });
  return b;
}

TEST(Denoise, ConvergesToTheSolutionOfTheLinearSystem) {
  ParallelTaskPool::Start(4);
  const int w = 13, h = 9;
  for (double lambda : {0.25, 0.5, 1.5}) {
    ImgBuffer* img = Noise(kKinds[3], w, h, 7);
    const auto f = Pixels(img);
    ImgBuffer* out = DenoiseImage(img, lambda, 0, 1);
    ASSERT_NE(out, nullptr);
    // The error bound below holds only for a run that met the threshold, so one that ended at the
    // cap of 200 must fail here.
    ASSERT_LT(DenoiseLastIterations(), 200) << "stopped by the threshold";
    const auto u = Pixels(out);
    // (1 + 4 lambda) u - lambda * (sum of the four neighbours, borders replicated) = f
    const int n = w * h;
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(n, n);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int i = y * w + x;
        A(i, i) += 1 + 4 * lambda;
        // A clamped neighbour is the pixel itself, so the subtractions must accumulate. At corner
        // (0, 0) with lambda 0.25 the diagonal is 2 - 2 * 0.25 = 1.5 and two others are -0.25,
        // which keeps the row sum at 1.
        const int nb[4] = {y * w + std::max(x - 1, 0), y * w + std::min(x + 1, w - 1),
                           std::max(y - 1, 0) * w + x, std::min(y + 1, h - 1) * w + x};
        for (int j : nb) A(i, j) -= lambda;
      }
    const Eigen::PartialPivLU<Eigen::MatrixXd> lu(A);
    // A is an M-matrix with A * 1 = 1, so |A^-1| has row sums 1: the error is at most
    // the residual, which the last change bounds by eps (1 + 4 lambda) / step.
    const double bound = 0.0001220703125 * (1 + 4 * lambda) / 0.8 + 1e-5;
    // The channels do not mix, so one factorisation serves three right-hand sides. For lambda 1.5
    // the bound is about 0.000122 * 7 / 0.8 + 0.00001 = 0.00108.
    for (int c = 0; c < 3; ++c) {
      Eigen::VectorXd b(n);
      for (int i = 0; i < n; ++i) b(i) = f[3 * i + c];
      const Eigen::VectorXd x = lu.solve(b);
      for (int i = 0; i < n; ++i) ASSERT_NEAR(u[3 * i + c], x(i), bound) << "lambda " << lambda;
    }
    out->Release();
    img->Release();
  }
}

TEST(Denoise, ZeroLambdaAndConstantImagesComeBackUnchanged) {
  for (const Kind& k : kKinds) {
    ImgBuffer* noise = Noise(k, 21, 6, 3);
    ImgBuffer* flat = k.make(21, 6);
    Fill(flat, [](int, int, int c) { return 0.25f * (c + 1); });
    const struct {
      ImgBuffer* img;
      double lambda;
    } cases[] = {{noise, 0.0}, {flat, 3.0}};
    for (const auto& cs : cases) {
      const auto before = Pixels(cs.img);
      ImgBuffer* out = DenoiseImage(cs.img, cs.lambda, 0, 0);
      ASSERT_NE(out, nullptr);
      // With lambda 0 the system is u = f, and on a flat image the neighbour terms cancel (13u -
      // 12u = f for lambda 3), so the first pass already finds no change.
      EXPECT_EQ(DenoiseLastIterations(), 1) << k.name;
      EXPECT_EQ(Pixels(out), before) << k.name;
      out->Release();
    }
    noise->Release();
    flat->Release();
  }
}

TEST(Denoise, IterationLimitFollowsTheDepth) {
  for (const Kind& k : kKinds) {
    ImgBuffer* img = k.make(64, 8);
    Fill(img, [](int x, int, int) { return x < 32 ? 0.0f : 1.0f; });
    // A hard edge under so large a lambda is still changing at the cap, so the cap ends the run.
    ImgBuffer* out = DenoiseImage(img, 1000.0, 0, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(DenoiseLastIterations(), k.cap) << k.name;
    out->Release();
    img->Release();
  }
}

TEST(Denoise, ParallelEqualsSingleThreadAndInPlaceEqualsCopy) {
  ParallelTaskPool::Start(4);
  for (const Kind& k : kKinds)
    for (int w : {1, 5, 37}) {
      ImgBuffer* img = Noise(k, w, 29, w);
      img->SetMeta("origin", "test");
      ASSERT_TRUE(img->SetMaskState(1));
      std::vector<uint8_t> m(w);
      for (int y = 0; y < img->Hei(); ++y) {
        // The value wraps at 256: x = 36, y = 28 gives 280, stored as 24.
        for (int x = 0; x < w; ++x) m[x] = static_cast<uint8_t>(7 * x + y);
        img->PutMaskRow(0, y, w, m.data());
      }
      const auto before = Pixels(img);
      ImgBuffer* one = DenoiseImage(img, 2.0, 0, 0);
      ImgBuffer* many = DenoiseImage(img, 2.0, 0, 1);
      ASSERT_TRUE(one && many);
      EXPECT_EQ(Pixels(img), before) << "the source keeps its pixels";
      const auto a = Pixels(one), b = Pixels(many);
      // Compares bits rather than values, so even a last-digit difference between the threaded and
      // the single run fails.
      EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float))) << k.name << " w " << w;
      EXPECT_NE(a, before);
      EXPECT_STREQ(many->MetaValue("origin"), "test");
      ASSERT_EQ(many->MaskState(), 1);
      std::vector<uint8_t> got(w);
      many->GetMaskRow(0, 11, w, got.data());
      // m still holds the last row written, so it is reloaded with row 11 before the comparison.
      img->GetMaskRow(0, 11, w, m.data());
      EXPECT_EQ(got, m);
      EXPECT_EQ(one->FloatKind(), img->FloatKind());
      EXPECT_EQ(one->Is16Bit(), img->Is16Bit());

      // Runs last because it overwrites the source. The result is img itself, so it gets no
      // Release of its own.
      ImgBuffer* same = DenoiseImage(img, 2.0, 1, 1);
      EXPECT_EQ(same, img);
      EXPECT_EQ(Pixels(img), a);
      one->Release();
      many->Release();
      img->Release();
    }
}

TEST(Denoise, RefusesBadLambda) {
  ImgBuffer* img = Noise(kKinds[0], 8, 8, 1);
  const auto before = Pixels(img);
  // NaN compares false with everything, so a check for negative values alone would not catch it.
  for (double lambda : {-0.25, -1.0, std::nan(""), HUGE_VAL}) {
    EXPECT_EQ(DenoiseImage(img, lambda, 1, 0), nullptr) << lambda;
    EXPECT_EQ(DenoiseImage(img, lambda, 0, 1), nullptr) << lambda;
  }
  EXPECT_EQ(Pixels(img), before);
  img->Release();
}

}  // namespace

namespace {

TEST(LoadXyzColumns, CopiesColumnsInGroupsOfFour) {
  std::vector<double> buf(3 * 64 + 8);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = 0.5 * static_cast<double>(i) - 7;
  for (int n : {1, 2, 3, 4, 5, 7, 63, 64})
    for (int shift : {0, 1}) {  // aligned and unaligned input
      const double* in = buf.data() + shift;
      XyzColumns b;
      b.count = n;
      b.start[0] = 0, b.start[1] = 1, b.start[2] = 3;
      ASSERT_EQ(LoadXyzColumns(&b, in), in + 3 * n);
      const double* cols[3] = {b.x, b.y, b.z};
      for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(cols[c][b.start[c] + i], in[3 * i + c]) << n << " " << c;
        // Slots up to the next multiple of four repeat the last point: for n = 5, slots 5 to 7
        // hold point 4.
        for (int i = n; i < ((n + 3) & ~3); ++i) EXPECT_EQ(cols[c][b.start[c] + i], in[3 * (n - 1) + c]);
      }
    }
  XyzColumns bad;
  bad.count = 65;
  // A refused load returns the input pointer unmoved, whereas success returns it advanced by 3 *
  // count.
  EXPECT_EQ(LoadXyzColumns(&bad, buf.data()), buf.data());
  bad.count = 4;
  bad.start[1] = 4;
  EXPECT_EQ(LoadXyzColumns(&bad, buf.data()), buf.data());
}

}  // namespace

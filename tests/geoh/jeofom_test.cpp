// Residual sets: the pairwise order of the sums, support matching and its
// cache clearing, the distance term's cases, all-zero sets; and a joint's
// residuals: reference patterns, probes that do not fit or have no pattern,
// tracker residuals of both kinds, the distance term.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "foundation/parallel.h"
#include "geoh/geohnode.h"
#include "geoh/geohops.h"
#include "geoh/jeofom.h"
#include "geoh/jeosample.h"
#include "mesh/testkit.h"

namespace {

FomSet OneBlock(const std::vector<double>& r, const std::vector<double>& w, double extra = 0) {
  FomSet s;
  s.Create({static_cast<int32_t>(r.size())});
  for (size_t i = 0; i < r.size(); ++i) s.blocks[0]->Residual(i) = r[i], s.blocks[0]->Weight(i) = w[i];
  s.blocks[0]->extra = extra;
  return s;
}

TEST(FomSet, PairwiseOrderOfFive) {
  // Pairwise: ((r0 + r4) + r2) + (r1 + r3) = ((1e16 + 1) + 1) + (-1e16 + 1) = 0;
  // one running sum would give 3.
  const double r[5] = {1e16, -1e16, 1, 1, 1};
  FomSet s = OneBlock({r[0], r[1], r[2], r[3], r[4]}, {1, 1, 1, 1, 1});
  std::vector<double> scratch;
  const double pairwise = (((r[0] + r[4]) + r[2]) + (r[1] + r[3])) / 5;
  EXPECT_EQ(pairwise, 0.0);
  EXPECT_EQ(s.Value(scratch), pairwise);
  EXPECT_EQ(s.blocks[0]->sumWeight, 5.0);
  // Other sizes against a pairwise sum written out from the rule.
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-1e8, 1e8);
  for (int n : {1, 2, 3, 7, 8, 9, 100}) {
    std::vector<double> res(n), wt(n, 0.5);
    for (double& v : res) v = u(rng) * u(rng);
    std::vector<double> a = res;
    int e = 1;
    while (e * 2 <= n) e *= 2;
    for (int i = 0; i < n - e; ++i) a[i] += a[e + i];
    while (e > 1) {
      e /= 2;
      for (int i = 0; i < e; ++i) a[i] += a[e + i];
    }
    FomSet t = OneBlock(res, wt);
    EXPECT_EQ(t.Value(scratch), a[0] / (0.5 * n)) << n;
  }
}

TEST(FomSet, MatchSupportAndCaches) {
  // As the residual task writes them: a sample without weight has residual 0.
  FomSet a = OneBlock({1, 2, 0, 4}, {1, 1, 0, 1});
  FomSet b = OneBlock({5, 0, 7, 8}, {1, 0, 1, 1});
  std::vector<double> scratch;
  EXPECT_DOUBLE_EQ(a.Value(scratch), 7.0 / 3);
  EXPECT_DOUBLE_EQ(b.Value(scratch), 20.0 / 3);
  EXPECT_EQ(a.MatchSupport(b), 3);
  for (FomSet* s : {&a, &b}) {
    EXPECT_EQ(s->cached, 0);
    EXPECT_EQ(s->blocks[0]->support, 2);
    EXPECT_EQ(s->blocks[0]->Residual(1), 0.0);
    EXPECT_EQ(s->blocks[0]->Weight(1), 0.0);
    EXPECT_EQ(s->blocks[0]->Residual(2), 0.0);
    EXPECT_EQ(s->blocks[0]->Weight(2), 0.0);
  }
  EXPECT_DOUBLE_EQ(a.Value(scratch), 5.0 / 2);
  EXPECT_DOUBLE_EQ(b.Value(scratch), 13.0 / 2);
  EXPECT_EQ(a.MatchSupport(b), 0) << "same support: nothing changes";
  EXPECT_EQ(a.cached, 1);
  // Only the other changes: bit 2, and only the other's cache... and this set's.
  FomSet c = OneBlock({1, 1}, {1, 1}), d = OneBlock({1, 1}, {1, 0});
  c.Value(scratch), d.Value(scratch);
  EXPECT_EQ(d.MatchSupport(c), 2);
  EXPECT_EQ(c.cached, 0);
  EXPECT_DOUBLE_EQ(c.Value(scratch), 1.0);
  // A NaN weight counts as present.
  FomSet e = OneBlock({1}, {std::nan("")});
  e.blocks[0]->CountSupport();
  EXPECT_EQ(e.blocks[0]->support, 1);
  // CopyFrom copies pairs, support, mask, sums and the cache.
  FomSet f = OneBlock({0, 0, 0, 0}, {0, 0, 0, 0});
  f.CopyFrom(a);
  EXPECT_EQ(f.blocks[0]->support, 2);
  EXPECT_EQ(f.blocks[0]->mask, a.blocks[0]->mask);
  EXPECT_EQ(f.cached, 1);
  EXPECT_DOUBLE_EQ(f.value, 5.0 / 2);
}

TEST(FomSet, DistanceTermAndZeroSets) {
  std::vector<double> scratch;
  struct Case {
    const char* what;
    std::vector<double> r, w;
    double extra, value;
  } cases[] = {
      {"empty block: extra squared, weight 1", {}, {}, 0.5, 0.25},
      {"all-zero weights: h = 1", {0, 0}, {0, 0}, 0.5, 0.25},
      // sw = 8: h = 2, sr = 8 + 0.25 * 4, sw = 8 + 4.
      {"h = sw / 4", {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, 0.5, 9.0 / 12},
      {"all-zero set", {0, 0, 0}, {0, 0, 0}, 0.0, 0.0},
      {"no samples, no extra", {}, {}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    FomSet s = OneBlock(c.r, c.w, c.extra);
    EXPECT_DOUBLE_EQ(s.Value(scratch), c.value) << c.what;
  }
  // Two blocks: their sums add before the division.
  FomSet s;
  s.Create({2, 1});
  s.blocks[0]->Residual(0) = 3, s.blocks[0]->Weight(0) = 1;
  s.blocks[1]->Residual(0) = 1, s.blocks[1]->Weight(0) = 1;
  EXPECT_DOUBLE_EQ(s.Value(scratch), 2.0);
}

// A joint seen by the default camera, with probes and trackers set by hand.
struct Joint {
  meshtest::MeshScene s;
  int32_t o = -1;
  std::unique_ptr<GeoHNode> node;
  Joint() {
    s.Fill([&] {
      o = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      SetObjTransform(s.doc, s.camera, 0, KeyedTransform{Transform(), SAMPLE_KEY, 0}, 0);
      SetObjTransform(s.doc, o, 0, KeyedTransform{meshtest::MakeXf(Vector(0, 0, 0), Vector(0, 0, -10)), SAMPLE_KEY, 0}, 0);
    });
    node = std::make_unique<GeoHNode>(s.doc, o, nullptr);
    node->SetupCamera(0, false);
    node->ReadPose(0, false);
  }
  void Probes(const std::vector<Vector>& uvMask) {
    GeoHNode& n = *node;
    n.probeCount = static_cast<int32_t>(uvMask.size());
    n.probeImage.Resize(n.probeCount);
    for (int32_t i = 0; i < n.probeCount; ++i)
      n.probeImage.a[i] = uvMask[i].x, n.probeImage.b[i] = uvMask[i].y, n.probeImage.c[i] = uvMask[i].z;
  }
};

TEST(FomJoint, ReferencePatternsAndProbeResiduals) {
  Joint j;
  GeoHNode& n = *j.node;
  std::unique_ptr<ZPImage> region(NewZPImage(64, 48, 1));
  region->x0 = 100, region->y0 = 200;
  region->whiteval = 2.0f;
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(0, 1);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) region->Line(y)[x] = u(rng);
  // Probes: two inside, one invalid, one whose patch leaves the region.
  j.Probes({Vector(120.2, 220.7, -1), Vector(140.5, 230.5, -1), Vector(130, 225, 0), Vector(104, 225, -1)});
  n.BuildRefPatterns(region.get());
  ASSERT_EQ(n.refPatterns.size(), 4u);
  EXPECT_TRUE(n.refPatterns[0] && n.refPatterns[1]);
  EXPECT_FALSE(n.refPatterns[2]) << "invalid probe";
  EXPECT_FALSE(n.refPatterns[3]) << "does not fit";
  n.usesImage = 1;
  JeoComputeFOMTask task(1, 1);
  JeoFomContext ctx{&task, region.get(), nullptr};
  FomBlock b(4);
  b.MarkStale();
  n.EvaluateFom(ctx, b);
  EXPECT_EQ(b.Weight(0), 1.0);
  EXPECT_EQ(b.Residual(0), 0.0) << "the same image";
  EXPECT_EQ(b.Weight(2), 0.0);
  EXPECT_EQ(b.Weight(3), 0.0);
  EXPECT_EQ(n.fomFailures, 0) << "a probe without a pattern is no failure";
  // Moved by half a pixel the probes see other samples; the residual is the
  // windowed difference times the factor over the white level.
  n.probeImage.a[0] += 0.5;
  n.probeImage.a[1] = 100 + 64 - 8;  // now its patch leaves the region
  n.EvaluateFom(ctx, b);
  std::unique_ptr<ZPImage> p(NewJeoPatch(1));
  ASSERT_EQ(SampleProbe(n.probeImage.a[0], n.probeImage.b[0], region.get(), p.get()), 0);
  EXPECT_DOUBLE_EQ(b.Residual(0), JeoProbeSad(n.refPatterns[0].get(), p.get(), &JeoWindow()) * JeoWindowFactor() / 2.0);
  EXPECT_GT(b.Residual(0), 0.0);
  EXPECT_EQ(b.Weight(1), 0.0);
  EXPECT_EQ(b.Residual(1), 0.0);
  EXPECT_EQ(n.fomFailures, 1);
  EXPECT_EQ(b.extra, 0.0) << "no distance term";
}

TEST(FomJoint, TrackerResidualsAndDistanceTerm) {
  Joint j;
  GeoHNode& n = *j.node;
  n.aspect = 2.0;
  n.invWidthSq = 1.0 / (1920.0 * 1920.0);
  n.worldSize = 4.0;
  n.trackers.resize(2);
  n.trackers[0].kind = 0, n.trackers[0].u = 100, n.trackers[0].v = 50, n.trackers[0].weight = 2;
  n.trackers[1].kind = 1, n.trackers[1].x = 1, n.trackers[1].y = 2, n.trackers[1].z = -7, n.trackers[1].weight = 0.5;
  n.probeCount = 2;
  n.probePoints.Resize(2);
  n.probeImage.Resize(2);
  n.probePoints.a[1] = 1, n.probePoints.b[1] = 1, n.probePoints.c[1] = 1;  // world: (1, 1, -9)
  n.probeImage.a[0] = 103, n.probeImage.b[0] = 58, n.probeImage.c[0] = 0;  // the mask is not consulted
  FomBlock b(2);
  n.EvaluateFom(JeoFomContext{}, b);
  // Kind 0: du = 3, dv = 8 / aspect = 4 (only the vertical error is divided).
  EXPECT_DOUBLE_EQ(b.Residual(0), (9.0 + 16.0) * 2 / (1920.0 * 1920.0));
  EXPECT_EQ(b.Weight(0), 2.0);
  // Kind 1: |(1, 1, -9) - (1, 2, -7)|^2 = 5, times 0.5 / 16.
  EXPECT_DOUBLE_EQ(b.Residual(1), 5 * 0.5 / 16);
  EXPECT_EQ(b.Weight(1), 0.5);
  // The distance term: active unless bit 6 is set or the distance is 0.
  n.distance = 8;
  n.freeMask = 0;
  n.EvaluateFom(JeoFomContext{}, b);
  EXPECT_DOUBLE_EQ(b.extra, (10.0 - 8) / 8);
  b.extra = 0;
  n.freeMask = 1 << 6;
  n.EvaluateFom(JeoFomContext{}, b);
  EXPECT_EQ(b.extra, 0.0);
}

TEST(FomJoint, AnyNumberOfWorkersGivesTheSameResiduals) {
  Joint j;
  GeoHNode& n = *j.node;
  std::unique_ptr<ZPImage> region(NewZPImage(96, 80, 3)), shifted(NewZPImage(96, 80, 3));
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> u(0, 1);
  for (int y = 0; y < 80; ++y)
    for (int k = 0; k < 3; ++k)
      for (int x = 0; x < 96; ++x) region->Line(y, k)[x] = u(rng), shifted->Line(y, k)[x] = u(rng);
  std::vector<Vector> probes;
  std::uniform_real_distribution<double> p(2, 94);
  for (int i = 0; i < 200; ++i) probes.emplace_back(p(rng), p(rng) * 0.8, i % 7 ? -1.0 : 0.0);
  j.Probes(probes);
  n.usesImage = 1;
  n.rotatePatches = 1;
  n.refCamera = meshtest::MakeXf(Vector(0.2, 0.4, 0.1), Vector(0, 0, 0));
  std::vector<double> first;
  for (int workers : {0, 1, 4, 16}) {
    std::unique_ptr<ParallelTaskPool> pool(workers ? new ParallelTaskPool(workers) : nullptr);
    n.BuildRefPatterns(region.get(), pool.get());
    JeoComputeFOMTask task(std::max(workers, 1), 3);
    FomBlock b(200);
    n.fomFailures = 0;
    n.EvaluateFom(JeoFomContext{&task, shifted.get(), pool.get()}, b);
    const std::vector<double> got(b.pairs, b.pairs + 400);
    if (first.empty()) {
      first = got;
      int used = 0;
      for (int i = 0; i < 200; ++i) used += b.Weight(i) != 0;
      EXPECT_GT(used, 50);
      EXPECT_EQ(n.fomFailures, 1) << "some patches leave the region";
    } else {
      EXPECT_EQ(got, first) << workers << " workers";
    }
  }
}

}  // namespace

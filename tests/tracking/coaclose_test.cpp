// Coalescing closest in 3-D: injected duplicates (one 3-D point, split
// lifetimes) merge into exactly one tracker per point; colours, spot types,
// maximum merges, the distance limit and the preview's release.
#include "tracking/coaclose.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "tracking/solvedkit.h"

namespace {

using namespace trktest;

class CoaCloseTest : public ::testing::Test {
 protected:
  void Fill(const std::function<void()>& f) { S.scene.Fill(f); }
  // Point i of a grid 2 units apart; its trackers over split lifetimes.
  Vector Pt(int32_t i) { return S.InFront(30, -4 + 2 * (i % 5), -2 + 2 * (i / 5)); }
  std::vector<int32_t> Dups(int32_t i, int32_t n, double jitter = 1e-7) {
    std::vector<int32_t> v;
    const int32_t spans[3][2] = {{0, 40}, {41, 70}, {71, 99}};
    for (int32_t k = 0; k < n; ++k) {
      const int32_t t = S.Track(Pt(i), spans[k][0], spans[k][1]);
      Fill([&] { axs.SetTrkSolved(t, Pt(i) + Vector(jitter * k, 0, 0), 1); });
      v.push_back(t);
    }
    return v;
  }
  // Trackers left, by the point their first valid frame looks at.
  int32_t Count() { return axs.TNTracker(); }
  SolvedScene S;
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
};

TEST_F(CoaCloseTest, DuplicatesMergeOnePerPoint) {
  for (int32_t i = 0; i < 10; ++i) Dups(i, 3);
  ParallelTaskPool pool(4);
  CoaCloseTool tool(doc, &pool);
  tool.Apply();
  EXPECT_EQ(tool.result.rfind("Merged away 20 trackers (", 0), 0u) << tool.result;
  ASSERT_EQ(Count(), 10);
  // Each survivor holds its own point's track over the whole shot, selected and not zero-weighted.
  for (int32_t t = 0; t < 10; ++t) {
    Vector X;
    doc.GetValue(DT_VEC, &X, 24, A_TRACKER, t, TRACKER_SOLVE);
    int32_t valid = 0;
    for (int32_t f = 0; f < 100; ++f) {
      Point p, q;
      double fom;
      if (!(axs.GetTrkFrame(t, f, p, fom, false) & TRK_VALID)) continue;
      ++valid;
      ASSERT_TRUE(S.Project(X, f, q));
      EXPECT_NEAR(p.x, q.x, 1e-5);
      EXPECT_NEAR(p.y, q.y, 1e-5);
    }
    EXPECT_EQ(valid, 100);
    EXPECT_TRUE(axs.IsTrkSelected(t));
    EXPECT_FALSE(axs.IsTrkZWT(t));
  }
}

// Colours, spot types, eligibility and the limits.
TEST_F(CoaCloseTest, RulesTable) {
  struct Case {
    const char* name;
    int32_t typeA, typeB, colorA, colorB, ignoreColor, maxMerges;
    double dist, maxDist;
    int32_t merges;
  };
  const Case cases[] = {
      {"same colour", 0, 0, 0xFF, 0xFF, 0, 100, 1e-7, 1e-5, 1},
      {"colours differ", 0, 0, 0xFF, 0xFF00, 0, 100, 1e-7, 1e-5, 0},
      {"colours differ, ignored", 0, 0, 0xFF, 0xFF00, 1, 100, 1e-7, 1e-5, 1},
      {"black and black", 1, 1, 0xFF, 0xFF, 0, 100, 1e-7, 1e-5, 1},
      {"black and white", 1, 2, 0xFF, 0xFF, 0, 100, 1e-7, 1e-5, 0},
      {"match and white", 0, 2, 0xFF, 0xFF, 0, 100, 1e-7, 1e-5, 1},
      {"planar", 4, 0, 0xFF, 0xFF, 0, 100, 1e-7, 1e-5, 0},
      {"no merges allowed", 0, 0, 0xFF, 0xFF, 0, 0, 1e-7, 1e-5, 0},
      {"exactly at the distance", 0, 0, 0xFF, 0xFF, 0, 100, 0.5, 0.5, 1},
      {"beyond the distance", 0, 0, 0xFF, 0xFF, 0, 100, 0.5, 0.4999, 0},
  };
  for (const Case& c : cases) {
    SolvedScene s;
    TrkAxs& ax = s.scene.axs();
    const Vector X = s.InFront(30, 0, 0);
    const int32_t a = s.Track(X, 0, 40), b = s.Track(X + Vector(c.dist, 0, 0), 41, 99);
    s.scene.Fill([&] {
      ax.SetTrkSolved(a, X, 1), ax.SetTrkSolved(b, X + Vector(c.dist, 0, 0), 1);
      ax.SetTrkType(a, c.typeA), ax.SetTrkType(b, c.typeB);
      s.scene.doc.SetInt(c.colorA, A_TRACKER, a, TRACKER_COLOR);
      s.scene.doc.SetInt(c.colorB, A_TRACKER, b, TRACKER_COLOR);
    });
    CoaCloseTool tool(s.scene.doc);
    tool.ignoreColor = c.ignoreColor, tool.maxMerges = c.maxMerges, tool.maxDist = c.maxDist;
    tool.Apply();
    EXPECT_EQ(ax.TNTracker(), 2 - c.merges) << c.name;
    EXPECT_EQ(tool.result.rfind("Merged away " + std::to_string(c.merges) + " trackers", 0), 0u) << c.name;
  }
}

// The maximum number of merges stops the pass; unsolved and far trackers stay out.
TEST_F(CoaCloseTest, MaximumMergesAndEligibility) {
  for (int32_t i = 0; i < 6; ++i) Dups(i, 2);
  const int32_t u = S.Track(Pt(7), 0, 40), v = S.Track(Pt(7), 41, 99);
  Fill([&] { axs.SetTrkSolved(u, Pt(7), 0), doc.SetInt(1, A_TRACKER, v, TRACKER_GOTFAR); });
  CoaCloseTool tool(doc);
  tool.maxMerges = 4;
  tool.Apply();
  EXPECT_EQ(Count(), 14 - 4);
}

// A preview (spinner drag) and its release leave the scene byte-identical;
// a cancelled drag restores the distance.
TEST_F(CoaCloseTest, PreviewReleaseLeavesSceneUnchanged) {
  for (int32_t i = 0; i < 5; ++i) Dups(i, 3);
  const std::string before = S.scene.Bytes();
  CoaCloseTool tool(doc);
  tool.maxDist = 1e-5;
  tool.BeginPreview();
  tool.Preview(1e-9);
  EXPECT_EQ(tool.result.rfind("Would merge away 0 trackers", 0), 0u) << tool.result;
  tool.Preview(1e-5);
  EXPECT_EQ(tool.result.rfind("Would merge away 10 trackers", 0), 0u) << tool.result;
  EXPECT_EQ(Count(), 5);
  tool.EndPreview(false);
  EXPECT_EQ(S.scene.Bytes(), before);
  tool.BeginPreview();
  tool.Preview(3.0);
  tool.EndPreview(true);
  EXPECT_EQ(tool.maxDist, 1e-5);
  EXPECT_EQ(S.scene.Bytes(), before);
}

}  // namespace

namespace {

using namespace trktest;

// Equal distances: the lowest entry merges its lowest-index buddy first.
TEST(CoaCloseTies, LowestIndexWins) {
  SolvedScene s;
  TrkAxs& ax = s.scene.axs();
  const Vector X = s.InFront(30, 0, 0);
  const int32_t a = s.Track(X, 0, 30), b = s.Track(X, 31, 60), c = s.Track(X, 61, 99);
  const int64_t ra = ax.GetTrkRuid(a), rb = ax.GetTrkRuid(b), rc = ax.GetTrkRuid(c);
  CoaCloseTool tool(s.scene.doc);
  tool.maxMerges = 1;
  tool.Apply();
  EXPECT_GE(ax.FindTrkByRuid(ra), 0);
  EXPECT_LT(ax.FindTrkByRuid(rb), 0);
  EXPECT_GE(ax.FindTrkByRuid(rc), 0);
  EXPECT_TRUE(ax.IsTrkSelected(ax.FindTrkByRuid(ra)));
  EXPECT_FALSE(ax.IsTrkSelected(ax.FindTrkByRuid(rc)));
}

}  // namespace

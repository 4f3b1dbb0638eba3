// Coalescing nearby trackers by 2-D track similarity: duplicates merge into
// one tracker per point with no false merge; distance, sharpness,
// consistency and the overlap rule; pair scores against a brute-force sum;
// the 360-degree refusal; Examine's step and its undo.
#include "tracking/coanear.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "foundation/uihooks.h"
#include "tracking/solvedkit.h"

namespace {

using namespace trktest;

class MessageLog : public UiHooks {
 public:
  int32_t MessageBox(const char* title, const char* text, int32_t) override {
    titles.push_back(title), texts.push_back(text);
    return UIA_OK;
  }
  std::vector<std::string> titles, texts;
};

class CoaNearTest : public ::testing::Test {
 protected:
  void SetUp() override { CoalesceProcessSettings() = CoalesceSettings(); }
  void TearDown() override { CoalesceProcessSettings() = CoalesceSettings(); }
  void Fill(const std::function<void()>& f) { S.scene.Fill(f); }
  Vector Pt(int32_t i) { return S.InFront(30, -4 + 2 * (i % 5), -2 + 2 * (i / 5)); }
  SolvedScene S;
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
};

TEST_F(CoaNearTest, DuplicatesMergeOnePerPoint) {
  for (int32_t i = 0; i < 10; ++i) {
    S.Track(Pt(i), 0, 40, 0.5, 10 + i);
    S.Track(Pt(i), 41, 70, 0.5, 30 + i);
    S.Track(Pt(i), 71, 99, 0.5, 50 + i);
  }
  ParallelTaskPool pool(4);
  CoalesceTool tool(doc, &pool);
  tool.settings.includeSupervised = 1;
  tool.settings.sharpness = 0.1;
  tool.settings.consistency = 0.8;
  EXPECT_EQ(CoalesceRun(tool), 20);
  ASSERT_EQ(axs.TNTracker(), 10);
  for (int32_t t = 0; t < 10; ++t) {
    Vector X;
    doc.GetValue(DT_VEC, &X, 24, A_TRACKER, t, TRACKER_SOLVE);
    int32_t valid = 0;
    for (int32_t f = 0; f < 100; ++f) {
      Point p, q;
      double fom;
      if (!(axs.GetTrkFrame(t, f, p, fom, false) & TRK_VALID)) continue;
      ++valid;
      S.Project(X, f, q);
      EXPECT_NEAR(p.x, q.x, 2e-3);  // noise only: no other point's track
    }
    EXPECT_EQ(valid, 100);
  }
}

// Each setting decides on a pair A (0..49) and B (50..99) whose point lies
// off A's point by a given number of hpix on screen (about); (A, B) and
// (B, A) are both scored.
TEST_F(CoaNearTest, SettingsTable) {
  struct Case {
    const char* name;
    double offHpix;  // B's solved point shifted sideways, in hpix at the middle frame
    int32_t bFirst;  // B's first frame (overlap below 50)
    int32_t bHalf;   // B's point leaves A's track after A's first half
    double distance, sharpness, consistency;
    int32_t nonOverlap;
    int32_t merges;
  };
  const Case cases[] = {
      {"close", 0.5, 50, 0, 3, 0.3, 0.9, 1, 1},
      {"beyond the distance", 5, 50, 0, 3, 0.3, 0.9, 1, 0},
      {"wider distance", 5, 50, 0, 8, 0.0, 0.9, 1, 1},
      {"sharp at the edge", 2.8, 50, 0, 3, 1.0, 0.9, 1, 0},
      {"no sharpness at the edge", 2.8, 50, 0, 3, 0.0, 0.9, 1, 1},
      {"overlapping", 0.5, 40, 0, 3, 0.3, 0.9, 1, 0},
      {"overlap allowed", 0.5, 40, 0, 3, 0.3, 0.9, 0, 1},
      {"close half the time", 0.5, 50, 1, 3, 0.0, 0.9, 1, 0},
      {"close half the time, low consistency", 0.5, 50, 1, 3, 0.0, 0.4, 1, 1},
  };
  for (const Case& c : cases) {
    SolvedScene s;
    TrkAxs& ax = s.scene.axs();
    const Vector X = s.InFront(30, 0, 0);
    const Transform mid = s.scene.Pose(s.scene.camera, 50);
    // At depth 30 one hpix is about 30 * tan(0.4) / 960 units.
    const Vector off = mid.Row(0) * (c.offHpix * 30 * std::tan(0.4) / 960);
    const int32_t a = s.Track(X, 0, 49);
    if (c.bHalf) {  // A's second half follows a point far away
      const Vector Y = s.InFront(30, 3, 0);
      for (int32_t f = 25; f < 50; ++f) {
        Point uv;
        s.Project(Y, f, uv);
        s.scene.Fill([&] { ax.SetTrkFrame(a, f, TRK_FLAGS_TRACKED, uv, 0.9, true); });
      }
    }
    const int32_t b = s.Track(X + off, c.bFirst, 99);
    if (c.bHalf) {  // and so does B's second half
      const Vector Y = s.InFront(30, 3, 0);
      for (int32_t f = 75; f < 100; ++f) {
        Point uv;
        s.Project(Y, f, uv);
        s.scene.Fill([&] { ax.SetTrkFrame(b, f, TRK_FLAGS_TRACKED, uv, 0.9, true); });
      }
    }
    CoalesceTool tool(s.scene.doc);
    tool.settings = {c.distance, c.sharpness, c.consistency, 1, 0, c.nonOverlap};
    EXPECT_EQ(CoalesceRun(tool), c.merges) << c.name;
    EXPECT_EQ(ax.TNTracker(), 2 - c.merges) << c.name;
  }
}

// Pair scores equal a brute-force sum over every pair and frame; (A, B) and
// (B, A) are separate.
TEST_F(CoaNearTest, PairScoresMatchBruteForce) {
  for (int32_t i = 0; i < 6; ++i) {
    S.Track(Pt(i), 0, 60, 1.5, 70 + i);
    S.Track(Pt(i) + Vector(0.02, 0.01, 0), 30, 99, 1.5, 80 + i);
  }
  ParallelTaskPool pool(3);
  CoalesceTool tool(doc, &pool);
  tool.settings = {3.0, 0.5, 0.0, 1, 0, 0};
  ASSERT_TRUE(tool.Examine());
  std::map<std::pair<int32_t, int32_t>, double> brute;
  const ObjViewFrames& v = tool.view;
  const float r = static_cast<float>(3.0 * 2 / v.width);
  const double r2 = static_cast<double>(r) * r;
  for (int32_t f = v.first; f <= v.last; ++f)
    for (size_t i = 0; i < tool.cands.size(); ++i) {
      Point uv;
      double fom;
      if (!(axs.GetTrkFrame(tool.cands[i].tracker, f, uv, fom, false) & TRK_VALID)) continue;
      for (size_t j = 0; j < tool.cands.size(); ++j) {
        if (i == j) continue;
        Point q;
        const CoaCandidate& c = tool.cands[j];
        if (!v.Project(Vector(c.x, c.y, c.z), false, f, q)) continue;
        const float pu = static_cast<float>(q.x), pv = static_cast<float>(q.y / v.aspect);
        const float e = static_cast<float>(uv.x), s = static_cast<float>(uv.y / v.aspect);
        const double d2 = (static_cast<double>(s) - pv) * (static_cast<double>(s) - pv) +
                          (static_cast<double>(e) - pu) * (static_cast<double>(e) - pu);
        if (pu < e - r || pu > e + r || pv < s - r || pv > s + r || d2 > r2) continue;
        brute[{static_cast<int32_t>(i), static_cast<int32_t>(j)}] += 1 - d2 * 0.5 / r2;
      }
    }
  ASSERT_EQ(tool.pairs.size(), brute.size());
  EXPECT_GE(brute.size(), 12u);
  for (const CoaPair& p : tool.pairs) EXPECT_NEAR(p.score, (brute[{p.A, p.B}]), 1e-9);
  EXPECT_EQ(tool.CountMerges(), 6);
}

// 360-degree and unsolved refusals, through the message hook; nothing changes.
TEST_F(CoaNearTest, Refusals) {
  MessageLog ui;
  UiHooks* prev = SetUiHooks(&ui);
  S.Track(Pt(0), 0, 40), S.Track(Pt(0), 41, 99);
  Fill([&] { doc.SetInt(1, A_SHOT, S.scene.shot, SHOT_360VR); });
  const std::string before = S.scene.Bytes();
  CoalesceTool tool(doc);
  tool.settings.includeSupervised = 1;
  EXPECT_EQ(CoalesceRun(tool), 0);
  Fill([&] { doc.SetInt(0, A_SHOT, S.scene.shot, SHOT_360VR); });
  const int32_t o = S.scene.AddMoving();
  doc.activeObject = o;
  EXPECT_EQ(CoalesceRun(tool), 0);
  doc.activeObject = S.scene.camera;
  SetUiHooks(prev);
  ASSERT_EQ(ui.texts.size(), 2u);
  EXPECT_EQ(ui.texts[0],
            "360VR shots are not supported for Coalesce nearby trackers. Use 'Coalesce closest in 3-D' instead. ");
  EXPECT_EQ(ui.texts[1], "Current camera/object must already be solved, stopping.");
  EXPECT_EQ(ui.titles[0], "Zentrovue: Coalesce nearby trackers");
  EXPECT_EQ(axs.TNTracker(), 2);
}

// Examine selects the pairs as one undo step; coalescing afterwards undoes
// it first when the settings changed; undone, the scene bytes come back.
TEST_F(CoaNearTest, ExamineThenCoalesceUndoes) {
  S.Track(Pt(0), 0, 40), S.Track(Pt(0), 41, 99), S.Track(Pt(1), 0, 99);
  const std::string before = S.scene.Bytes();
  CoalesceTool tool(doc);
  tool.settings.includeSupervised = 1;
  EXPECT_EQ(CoalesceExamineStep(tool), 1);
  EXPECT_TRUE(axs.IsTrkSelected(0) && axs.IsTrkSelected(1) && !axs.IsTrkSelected(2));
  tool.examined = 0;  // a setting changed
  EXPECT_EQ(CoalesceRun(tool), 1);
  EXPECT_EQ(axs.TNTracker(), 2);
  EXPECT_EQ(CoalesceProcessSettings().includeSupervised, 1);  // kept for the next command
  EXPECT_EQ(CoalesceTool(doc).settings.includeSupervised, 1);
  doc.UndoStep();
  EXPECT_EQ(S.scene.Bytes(), before);
}

}  // namespace

// Combining the selected trackers (ranking, conflicts, result codes and
// messages, means, keys, locks and seeds, links, colours) and merging one
// tracker into another.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "scenedb/genkey.h"
#include "tracking/testkit.h"
#include "tracking/trkimp.h"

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

class CombineTest : public TrkFixture {
 protected:
  void SetUp() override { prev = SetUiHooks(&ui); }
  void TearDown() override { SetUiHooks(prev); }
  // A tracker valid on a..b at p(f), weight w, selected.
  int32_t Tracked(int32_t a, int32_t b, double du, double w = 1.0, bool select = true) {
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      for (int32_t f = a; f <= b; ++f) axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, P(f, du), 0.5, true);
      axs.SetTrkEnabled(t, 0, true);
      if (w != 1.0) axs.SetTrkWeight(t, 0, w);
      if (select) axs.SetTrkSelected(t, true);
    });
    return t;
  }
  static Point P(int32_t f, double du) { return Point(0.01 * f + du, -0.005 * f); }
  void Int(int32_t t, int32_t attr, int32_t v) { scene.Fill([&] { doc.SetInt(v, A_TRACKER, t, attr); }); }
  void Dbl(int32_t t, int32_t attr, double v) { scene.Fill([&] { doc.SetDouble(v, A_TRACKER, t, attr); }); }
  void Vec(int32_t t, int32_t attr, const Vector& v) { scene.Fill([&] { doc.SetVector(v, A_TRACKER, t, attr); }); }
  Vector GetVec(int32_t t, int32_t attr) {
    Vector v;
    doc.GetValue(DT_VEC, &v, 24, A_TRACKER, t, attr);
    return v;
  }
  int32_t Last() { return axs.TNTracker() - 1; }
  template <typename F>
  void Group(F f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("test");
  }
  MessageLog ui;
  UiHooks* prev = nullptr;
};

// Each conflict gives its code and message, and leaves the scene and the undo stack as they were.
TEST_F(CombineTest, ConflictsReportAndChangeNothing) {
  struct Case {
    const char* name;
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"one selected", COMBINE_TOO_FEW, "Select several trackers to be combined"},
      {"far and normal", COMBINE_KINDS, "Trackers must be of similar types to be combined"},
      {"both lock X apart", COMBINE_SEED_LOCKS, "Conflicting constraints can not be combined"},
      {"distance 5 then 0", COMBINE_DISTANCES, "Conflicting distance constraints"},
      {"links apart", COMBINE_LINKS, "Conflicting links"},
  };
  scene.AddTracker(), scene.AddTracker();  // link targets
  for (const Case& k : cases) {
    scene.Fill([&] { axs.ClearTrkSelection(); });
    const int32_t a = Tracked(0, 60, 0), b = Tracked(40, 80, 0);  // a ranks first
    switch (k.code) {
      case COMBINE_TOO_FEW: scene.Fill([&] { axs.SetTrkSelected(b, false); }); break;
      case COMBINE_KINDS: Int(a, TRACKER_WANTFAR, 1); break;
      case COMBINE_SEED_LOCKS:
        Int(a, TRACKER_AXLOCK, 1), Int(b, TRACKER_AXLOCK, 1);
        Vec(a, TRACKER_SEED, Vector(1, 0, 0)), Vec(b, TRACKER_SEED, Vector(2, 0, 0));
        break;
      case COMBINE_DISTANCES: Dbl(a, TRACKER_DIST, 5.0); break;
      case COMBINE_LINKS: Int(a, TRACKER_LINK, 0), Int(b, TRACKER_LINK, 1); break;
    }
    const std::string before = scene.Bytes();
    ui.texts.clear(), ui.titles.clear();
    EXPECT_EQ(CombineSelTrackersCmd(axs), k.code) << k.name;
    ASSERT_EQ(ui.texts.size(), 1u) << k.name;
    EXPECT_EQ(ui.texts[0], k.text) << k.name;
    EXPECT_EQ(ui.titles[0], "Zentrovue");
    EXPECT_EQ(scene.Bytes(), before) << k.name;
    Str undo;
    EXPECT_FALSE(doc.GetUndoText(undo, 0)) << k.name;
  }
}

// The opposite ranking order of the distance case, and locks on different axes, combine.
TEST_F(CombineTest, CompatibleConstraintsMerge) {
  const int32_t a = Tracked(0, 60, 0), b = Tracked(40, 80, 0);
  Dbl(b, TRACKER_DIST, 5.0);  // b ranks second: 0 then 5 is allowed
  Int(a, TRACKER_AXLOCK, 1 | 8), Vec(a, TRACKER_SEED, Vector(7, 9, 9));  // bit 3: X counts as 0
  Int(b, TRACKER_AXLOCK, 2), Vec(b, TRACKER_SEED, Vector(3, 4, 5));
  Group([&] { EXPECT_EQ(CombineSelTrackers(axs), COMBINE_DONE); });
  const int32_t n = Last();
  EXPECT_EQ(axs.TNTracker(), 1);
  EXPECT_EQ(doc.GetInt(A_TRACKER, n, TRACKER_AXLOCK) & 7, 3);
  const Vector seed = GetVec(n, TRACKER_SEED);
  EXPECT_EQ(seed.x, 0.0);
  EXPECT_EQ(seed.y, 4.0);
  EXPECT_TRUE(axs.IsTrkLocked(n));
  EXPECT_TRUE(axs.IsTrkSelected(n));
}

// Weighted and plain means, flags of invalid frames, keys and enable spans.
TEST_F(CombineTest, PerFrameMeans) {
  const int32_t a = Tracked(0, 50, 0.0, 1.0), b = Tracked(20, 70, 0.1, 3.0);
  const int32_t c = Tracked(90, 95, 0.2, 0.0, true);
  scene.Fill([&] {
    axs.SetTrkFrame(a, 30, TRK_FLAGS_KEY, P(30, 0), 0, true);
    axs.SetTrkFrame(a, 45, TRK_FLAGS_TRACKED | TRK_BORDER, P(45, 0), 0.5, true);  // border: only the plain mean
  });
  Group([&] { EXPECT_EQ(CombineSelTrackers(axs), COMBINE_DONE); });
  const int32_t n = Last();
  Point p;
  double fom;
  // Weights 1 and 3.
  EXPECT_TRUE(axs.GetTrkFrame(n, 25, p, fom, false) & TRK_VALID);
  EXPECT_NEAR(p.x, (P(25, 0).x + 3 * P(25, 0.1).x) / 4, 1e-6);
  // Only b is unflagged at 45.
  axs.GetTrkFrame(n, 45, p, fom, false);
  EXPECT_NEAR(p.x, P(45, 0.1).x, 1e-6);
  // Weight 0 everywhere at 90..95: plain mean of c alone; the key frame keeps its key.
  axs.GetTrkFrame(n, 92, p, fom, false);
  EXPECT_NEAR(p.x, P(92, 0.2).x, 1e-6);
  EXPECT_TRUE(axs.GetTrkFrame(n, 30, p, fom, false) & TRK_KEY);
  EXPECT_GE(axs.FindTrkKey(n, 30), 0);
  // No tracker valid at 80: only the enabled and processed bits, at (0, 0).
  const TrackerHist h = axs.GetTrkHist(n, 80);
  EXPECT_EQ(h.flags & ~3u, 0u);
  EXPECT_EQ(h.u, 0.0f);
  EXPECT_EQ(h.v, 0.0f);
}

// Ranking: the supervised, solved, coloured tracker is the primary; solved
// means, links and colours follow the rules.
TEST_F(CombineTest, RankingAndSettings) {
  const int32_t a = Tracked(0, 99, 0), b = Tracked(0, 30, 0);
  Int(a, TRACKER_BLIP, 3);  // made from a blip: loses 100000
  Int(b, TRACKER_COLOR, 0x00FF00);
  scene.Fill([&] {
    doc.SetString("primary", A_TRACKER, b, TRACKER_NAME);
    axs.SetTrkType(b, TRK_TYPE_WHITE);
    axs.SetTrkSolved(a, Vector(1, 2, 3), 1), axs.SetTrkSolved(b, Vector(3, 2, 1), 1);
  });
  Group([&] { EXPECT_EQ(CombineSelTrackers(axs), COMBINE_DONE); });
  const int32_t n = Last();
  Str name;
  doc.GetString(name, A_TRACKER, n, TRACKER_NAME);
  EXPECT_STREQ(name.Text(), "primary");
  EXPECT_EQ(axs.GetTrkType(n), TRK_TYPE_WHITE);
  EXPECT_EQ(doc.GetInt(A_TRACKER, n, TRACKER_COLOR), 0x00FF00);
  const Vector s = GetVec(n, TRACKER_SOLVE);
  EXPECT_DOUBLE_EQ(s.x, 2.0);
  EXPECT_DOUBLE_EQ(s.z, 2.0);
  EXPECT_EQ(doc.GetInt(A_TRACKER, n, TRACKER_ISZWT), 0);
}

// Trackers of another object stay selected and are not deleted.
TEST_F(CombineTest, OtherObjectsSelectionKept) {
  const int32_t o = scene.AddMoving();
  const int32_t other = scene.AddTracker(o);
  scene.Fill([&] { doc.SetInt(1, A_TRACKER, other, TRACKER_ISSEL); });
  Tracked(0, 50, 0), Tracked(10, 60, 0);
  const int64_t ruid = axs.GetTrkRuid(other);
  Group([&] { EXPECT_EQ(CombineSelTrackers(axs), COMBINE_DONE); });
  EXPECT_EQ(axs.TNTracker(), 2);
  EXPECT_GE(axs.FindTrkByRuid(ruid), 0);
}

// Merging one tracker into another.
TEST_F(CombineTest, CombineIntoRules) {
  const int32_t s = Tracked(0, 40, 0.02, 1.0, false), t = Tracked(30, 70, 0.0, 1.0, false);
  Int(s, TRACKER_COLOR, 0x0000FF);
  Int(s, TRACKER_AXLOCK, 4), Vec(s, TRACKER_SEED, Vector(0, 0, 6));
  Int(t, TRACKER_DONE, 1);
  scene.Fill([&] {
    axs.SetTrkSolved(s, Vector(2, 0, 0), 1), axs.SetTrkSolved(t, Vector(4, 0, 0), 1);
    axs.SetTrkWeight(s, 35, 0.5);
  });
  const std::string sourceBefore = [&] {
    std::string x;
    for (int32_t f = 0; f < 100; ++f) x += std::to_string(axs.GetTrkHist(s, f).flags);
    return x;
  }();
  Group([&] { CombineTrkInto(axs, s, t); });
  Point p;
  double fom;
  axs.GetTrkFrame(t, 35, p, fom, false);
  EXPECT_NEAR(p.x, (P(35, 0.02).x + P(35, 0).x) / 2, 1e-6);
  axs.GetTrkFrame(t, 10, p, fom, false);
  EXPECT_NEAR(p.x, P(10, 0.02).x, 1e-6);
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_COLOR), 0x0000FF);
  EXPECT_EQ(doc.GetInt(A_TRACKER, t, TRACKER_AXLOCK) & 0xF, 4);
  EXPECT_DOUBLE_EQ(GetVec(t, TRACKER_SOLVE).x, 3.0);
  EXPECT_DOUBLE_EQ(axs.GetTrkWeight(t, 35), 0.5);
  EXPECT_TRUE(axs.IsTrkLocked(t));
  std::string sourceAfter;
  for (int32_t f = 0; f < 100; ++f) sourceAfter += std::to_string(axs.GetTrkHist(s, f).flags);
  EXPECT_EQ(sourceAfter, sourceBefore);
  // A target with its own colour keeps it.
  const int32_t u = Tracked(0, 10, 0, 1.0, false);
  Int(u, TRACKER_COLOR, 0x123456);
  Group([&] { CombineTrkInto(axs, s, u); });
  EXPECT_EQ(doc.GetInt(A_TRACKER, u, TRACKER_COLOR), 0x123456);
}

// A target with an active offset keeps its shown path when its offset keys go.
TEST_F(CombineTest, CombineIntoOffsetTarget) {
  const int32_t s = Tracked(50, 60, 0.0, 1.0, false), t = Tracked(0, 40, 0.0, 1.0, false);
  scene.Fill([&] {
    axs.SetTrkOffset(t, 0, Point(0.1, 0.05));
    axs.SetTrkOffsetActive(t, 0, true);
  });
  Point shown;
  double fom;
  axs.GetTrkFrame(t, 20, shown, fom, false);
  Group([&] { CombineTrkInto(axs, s, t); });
  Point after;
  axs.GetTrkFrame(t, 20, after, fom, false);
  EXPECT_NEAR(after.x, shown.x, 1e-6);
  EXPECT_NEAR(after.y, shown.y, 1e-6);
  EXPECT_LE(doc.GetSafeCount(A_TRACKER, t, TRACKER_OFFSET), 0);
}

}  // namespace

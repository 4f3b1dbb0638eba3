// The root and its groups, the tracker groups with their counting channels,
// and the operations the graph editor calls on any node.
#include "channels/chtree.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "channels/chkit.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "support/expect_assert.h"

namespace {

using namespace zv;
using namespace chtest;

std::string Name(ChannelNode* n) {
  Str s;
  n->GetName(s);
  return s.Text();
}

TEST(ChannelRootTest, SevenChildrenInTheirFixedOrder) {
  GenScene G;
  ChannelContext ctx(&G.doc());
  ChannelRoot root(&ctx);
  EXPECT_EQ(Name(&root), "Scene");
  EXPECT_EQ(root.Flags(), 0x8000);
  ASSERT_EQ(root.NumChildren(), 7);
  EXPECT_TRUE(root.IsExpanded(0));
  root.SetExpanded(0, false);
  EXPECT_TRUE(root.IsExpanded(0));
  const char* names[7] = {"Shots",           "Cameras & Objects", "Stereo Pairs", "Phases",
                          "Active Trackers", "Lights",            "Meshes"};
  const int32_t tables[7] = {A_SHOT, A_OBJECT, A_SHOT, A_PHASE, A_TRACKER, A_LITE, A_MESH};
  for (int32_t i = 0; i < 7; ++i) {
    ChannelNode* c = root.Child(i);
    ASSERT_NE(c, nullptr) << i;
    EXPECT_EQ(Name(c), names[i]);
    EXPECT_EQ(c->Flags(), 0x8000);
    EXPECT_EQ(c->parent, &root);
    EXPECT_EQ(c->index, i);
    int32_t code = -7, table = -7, row = -7, attr = -7;
    code = 255, table = row = attr = -1;
    EXPECT_TRUE(c->GetAddress(&code, &table, &row, &attr));
    EXPECT_EQ(table, tables[i]);
    EXPECT_EQ(code, i == 4 ? 254 : i == 2 ? 224 : 255);
    EXPECT_EQ(row, -1);
  }
  // The scene has no stereo pair, light or mesh; the phases' class is not
  // installed. The objects' and shots' classes are built in, one row per
  // camera and object and one per shot.
  for (int32_t i : {2, 3, 5, 6}) EXPECT_EQ(root.Child(i)->NumChildren(), 0) << i;
  EXPECT_EQ(root.Child(0)->NumChildren(), G.doc().GetSafeCount(A_SHOT));
  EXPECT_EQ(root.Child(1)->NumChildren(), G.doc().GetSafeCount(A_OBJECT));
  EXPECT_GT(root.Child(1)->NumChildren(), 0);
  // The active-trackers group lists the camera's trackers.
  EXPECT_EQ(root.Child(4)->NumChildren(), 8);
}

ChannelNode* MakeLeaf(ChannelContext* ctx, int32_t i) {
  auto* f = new ChannelFork(ctx, 99);  // any node will do; its name tells the row
  f->rowId = i;
  return f;
}

TEST(ChannelRootTest, GroupsListOneChildPerRowOnceTheirMakerIsInstalled) {
  GenScene G;
  ChannelContext ctx(&G.doc());
  static std::vector<std::pair<int32_t, int32_t>> seen;
  seen.clear();
  ChannelMakers m;
  m.shot = [](ChannelContext* c, int32_t s, int32_t cam) {
    seen.push_back({s, cam});
    return MakeLeaf(c, s);
  };
  m.object = [](ChannelContext* c, int32_t o, bool cam) {
    seen.push_back({100 + o, cam ? 1 : 0});
    return MakeLeaf(c, o);
  };
  m.mesh = [](ChannelContext* c, int32_t i) { return MakeLeaf(c, i); };
  ctx.makers = &m;
  {
    ChannelRoot root(&ctx);
    ChannelNode* shots = root.Child(0);
    ASSERT_EQ(shots->NumChildren(), G.doc().GetCount(A_SHOT));
    ASSERT_NE(shots->Child(0), nullptr);
    ChannelNode* objs = root.Child(1);
    ASSERT_EQ(objs->NumChildren(), 2);
    objs->Child(0);
    objs->Child(1);
    // Only the camera is told it is one.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(0, G.S.scene.camera));
    EXPECT_EQ(seen[1], std::make_pair(100 + G.S.scene.camera, 1));
    EXPECT_EQ(seen[2], std::make_pair(100 + G.moving, 0));
    // No meshes: a row with no children; no maker for lights: none either.
    EXPECT_EQ(root.Child(6)->NumChildren(), 0);
    EXPECT_EQ(root.Child(5)->NumChildren(), 0);
  }
}

TEST(ChannelRootTest, StereoGroupListsTheLeftEyeOfEachMatchedPair) {
  TrkScene scene(40);
  SceneDoc& doc = scene.doc;
  scene.Fill([&] {
    for (int32_t i = 0; i < 6; ++i) NewCamera(doc);
    // Pairs 1-2 and 3-4 match; 5-6 differ in range.
    const int32_t eye[7] = {0, 1, 2, 1, 2, 1, 2};
    for (int32_t s = 0; s < 7; ++s) {
      doc.SetInt(eye[s], A_SHOT, s, SHOT_STEREO);
      doc.SetInt(0, A_SHOT, s, SHOT_START);
      doc.SetInt(s == 6 ? 30 : 39, A_SHOT, s, SHOT_END);
    }
  });
  static std::vector<int32_t> left;
  left.clear();
  ChannelMakers m;
  m.stereo = [](ChannelContext* c, const int32_t* shots, int32_t n) -> ChannelNode* {
    left.assign(shots, shots + n);
    return new ChannelFork(c, 99);
  };
  {
    ChannelContext ctx(&doc);
    ctx.makers = &m;
    ChannelRoot root(&ctx);
    EXPECT_NE(root.Child(2), nullptr);
  }
  EXPECT_EQ(left, (std::vector<int32_t>{1, 3}));
}

TEST(ChannelForkTest, UnknownKind) {
  SceneDoc doc;
  ChannelContext ctx(&doc);
  ChannelFork f(&ctx, 2);
  EXPECT_EQ(Name(&f), "???");
  EXPECT_EQ(f.NumChildren(), 0);
  int32_t code = 255, table = -1, row = -1, attr = -1;
  EXPECT_ZV_ASSERT(f.GetAddress(&code, &table, &row, &attr), "0");
}

TEST(ChannelTreeOps, MergeFrameLists) {
  struct Case {
    std::vector<int32_t> into, from, want;
  } cases[] = {
      {{2, 3, 4}, {1, 3, 5}, {1, 2, 3, 4, 5}},
      {{}, {4, 7}, {4, 7}},
      {{1, 2}, {}, {1, 2}},
      {{1, 1, 6}, {1, 9}, {1, 1, 6, 9}},  // repeats already in a list stay
  };
  for (const Case& c : cases) {
    Tab<int32_t> a, b;
    for (int32_t v : c.into) a.Append(v);
    for (int32_t v : c.from) b.Append(v);
    MergeFrameLists(a, b);
    std::vector<int32_t> got;
    for (int32_t i = 0; i < a.Count(); ++i) got.push_back(a[i]);
    EXPECT_EQ(got, c.want);
  }
}

TEST(ChannelTreeOps, FindTrackerInList) {
  Tab<int32_t> l;
  for (int32_t v : {0, 1, 2, 5}) l.Append(v);
  EXPECT_EQ(FindTrackerInList(l, 5), 3);
  EXPECT_EQ(FindTrackerInList(l, 3), -1);
  EXPECT_EQ(FindTrackerInList(l, 2), 2);
}

TEST(ChannelTreeOps, FindChannelByNameAndChildByCode) {
  GenScene G;
  ChannelContext ctx(&G.doc());
  ChannelTracker withSize(&ctx, G.fwd, G.S.scene.camera);
  ChannelTracker noSize(&ctx, G.bare, G.S.scene.camera);
  EXPECT_EQ(FindChannelByName(&withSize, "U. Size"), 1);
  EXPECT_EQ(FindChannelByName(&withSize, "u. size"), -1);
  EXPECT_EQ(FindChannelByName(&noSize, "U. Size"), -1);  // not present
  EXPECT_EQ(FindChannelByName(&withSize, "Hand Animated"), 21);
  ChannelRoot root(&ctx);
  EXPECT_EQ(FindChildByCode(&root, 254), root.Child(4));
  EXPECT_EQ(FindChildByCode(&root, 130), nullptr);
}

// ---------------------------------------------------------------- tracker groups

class ActTrackersTest : public ::testing::Test {
 protected:
  ActTrackersTest() {
    SceneDoc& doc = S.scene.doc;
    // A: valid 10..20 only, solved; B: valid 0..29, solved; F: far, unsolved;
    // Z: zero-weighted, valid 0..29.
    A = S.Track(S.InFront(20, 0.5, 0.2), 10, 20);
    B = S.Track(S.InFront(22, -0.5, 0.1), 0, 29);
    F = S.Track(S.InFront(30, 0.2, -0.3), 0, 29);
    Z = S.Track(S.InFront(24, 0.1, 0.4), 0, 29);
    S.scene.Fill([&] {
      doc.SetInt(0, A_TRACKER, F, TRACKER_ISSOLVED);
      doc.SetInt(1, A_TRACKER, F, TRACKER_WANTFAR);
      doc.SetInt(1, A_TRACKER, Z, TRACKER_ISZWT);
      SetObjAxisLockAt(doc, S.scene.camera, 5, AXL_HOLD, AXL_HOLD);
      SetObjAxisLockAt(doc, S.scene.camera, 15, 0, AXL_HOLD);
      S.scene.axs().RebuildObjTrkLists();
    });
  }
  trktest::SolvedScene S{30};
  int32_t A, B, F, Z;
};

TEST_F(ActTrackersTest, CountsPerFrame) {
  SceneDoc& doc = S.scene.doc;
  ChannelContext ctx(&doc);
  ChannelRoot root(&ctx);
  ChannelNode* g = root.Child(4);
  ASSERT_EQ(g->NumChildren(), 4);
  EXPECT_EQ(g->NumChannels(), 5);
  for (int32_t c = 0; c < 5; ++c) EXPECT_TRUE(g->IsChannelPresent(c)) << c;
  Curves cv;
  ASSERT_EQ(g->GetCurves(0, 29, cv.tab), 5);
  Tab<int32_t> bounds, hold;
  ObjHoldFrames(doc, S.scene.camera, 0, 29, bounds, hold);
  int32_t holds = 0;
  for (int32_t f = 0; f < 30; ++f) holds += hold[f];
  ASSERT_GT(holds, 0);
  const ChannelCurve* n = cv.Find(0);
  const ChannelCurve* fa = cv.Find(1);
  const ChannelCurve* sv = cv.Find(2);
  ASSERT_TRUE(n && fa && sv);
  EXPECT_STREQ(n->keyText, "tfnrmc");
  EXPECT_STREQ(sv->keyText, "tfslvc");
  ASSERT_EQ(n->Count(), 30);
  for (int32_t f = 0; f < 30; ++f) {
    const int32_t k = f == 29 ? 28 : f;  // the last frame repeats the one before
    const int32_t normal = 1 + (k >= 10 && k <= 19 ? 1 : 0);
    EXPECT_EQ(n->values[f], hold[f] ? 0 : normal) << f;
    EXPECT_EQ(fa->values[f], 1) << f;  // counted inside the hold region too
    EXPECT_EQ(sv->values[f], 1 + (f >= 10 && f <= 20 ? 1 : 0)) << f;
    EXPECT_EQ(n->codes[f], kCurveValue);
  }
  // The error channels stay empty while they are not drawn and the range is long.
  for (int32_t c : {3, 4}) {
    const ChannelCurve* e = cv.Find(c);
    ASSERT_TRUE(e);
    for (int32_t f = 0; f < e->Count(); ++f) EXPECT_EQ(e->codes[f], kCurveNone);
  }
  EXPECT_EQ(g->ChannelHasKeys(0), false);
  EXPECT_EQ(g->DefaultDrawnMask(), 0);
  Tab<FrameList*> keys;
  EXPECT_EQ(g->GetKeyFrames(0, 29, keys), 0);
  FreeFrameLists(keys);
}

TEST_F(ActTrackersTest, RangeEndsOneFrameBeyondLast) {
  ChannelContext ctx(&S.scene.doc);
  ActTrackerFork g(&ctx, -1, 0);
  Curves cv;
  g.GetCurves(5, 12, cv.tab);
  ASSERT_EQ(cv.Find(0)->firstFrame, 5);
  EXPECT_EQ(cv.Find(0)->Count(), 9);  // 5 .. 13
  // Short ranges fill the error channels.
  const ChannelCurve* rms = cv.Find(3);
  const ChannelCurve* mx = cv.Find(4);
  for (int32_t j = 0; j < rms->Count(); ++j) {
    EXPECT_EQ(rms->codes[j], kCurveValue);
    EXPECT_GE(mx->values[j], rms->values[j] - 1e-6);
  }
}

// Any range asked gives the counts of the whole shot at its frames, hold
// transitions included.
TEST_F(ActTrackersTest, PartialRangesAgreeWithTheWholeShot) {
  ChannelContext ctx(&S.scene.doc);
  ActTrackerFork g(&ctx, -1, 0);
  Curves whole;
  ASSERT_EQ(g.GetCurves(0, 29, whole.tab), 5);
  const int32_t ranges[][2] = {{0, 3}, {4, 6}, {5, 9}, {6, 14}, {13, 16}, {14, 15}, {19, 27}, {20, 28}, {27, 40}};
  for (const auto& r : ranges) {
    Curves part;
    g.GetCurves(r[0], r[1], part.tab);
    for (int32_t c = 0; c < 3; ++c) {
      const ChannelCurve* p = part.Find(c);
      const ChannelCurve* w = whole.Find(c);
      ASSERT_TRUE(p && w);
      ASSERT_EQ(p->firstFrame, r[0]);
      ASSERT_EQ(p->Count(), std::min(r[1] + 1, 29) - r[0] + 1);
      for (int32_t j = 0; j < p->Count(); ++j)
        EXPECT_EQ(p->values[j], w->values[r[0] + j]) << "channel " << c << " frame " << r[0] + j;
    }
  }
}

// A shot claiming two billion frames: the counters cover the range asked, not
// the shot. Run in a child whose address space is capped well below one
// counter per shot frame (8 GB a counter).
TEST_F(ActTrackersTest, HugeShotEndCostsOnlyTheRangeAsked) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space beyond any cap";
#else
  SceneDoc& doc = S.scene.doc;
  S.scene.Fill([&] { doc.SetInt(2000000000, A_SHOT, doc.activeShot, SHOT_END); });
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0, size = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld %ld", &size, &pages) != 2) size = 0;
      std::fclose(f);
    }
    const rlim_t cap = static_cast<rlim_t>(size) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
    const rlimit lim{cap, cap};
    if (size <= 0 || setrlimit(RLIMIT_AS, &lim) != 0) _exit(3);
    try {
      ChannelContext ctx(&doc);
      ActTrackerFork g(&ctx, -1, 0);
      Curves cv;
      g.GetCurves(5, 12, cv.tab);
      const ChannelCurve* n = cv.Find(2);
      // Solved trackers A (10..20) and B (0..29) at frames 5 .. 13.
      bool ok = n && n->firstFrame == 5 && n->Count() == 9;
      for (int32_t j = 0; ok && j < 9; ++j) ok = n->values[j] == 1 + (5 + j >= 10 ? 1 : 0);
      _exit(ok ? 0 : 1);
    } catch (const std::bad_alloc&) {
      _exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong counts, 2: out of memory, 3: no cap";
#endif
}

// The summary error channels: the root mean square and the maximum over the
// solved trackers of each frame's error.
TEST_F(ActTrackersTest, ErrorChannelsFromThePerTrackerErrors) {
  SceneDoc& doc = S.scene.doc;
  // Move one record off its projection so the errors differ.
  S.Shift(B, 12, 3.0);
  ChannelContext ctx(&doc);
  ActTrackerFork g(&ctx, -1, 0);
  g.SetDrawn(0, 3, true);
  g.SetDrawn(0, 4, true);
  Curves cv;
  g.GetCurves(0, 29, cv.tab);
  ChannelCurve ea, eb, ez;
  ComputeTrkErrors(doc, A, 0, 30, ea);
  ComputeTrkErrors(doc, B, 0, 30, eb);
  ComputeTrkErrors(doc, Z, 0, 30, ez);
  const ChannelCurve* rms = cv.Find(3);
  const ChannelCurve* mx = cv.Find(4);
  ASSERT_EQ(rms->Count(), 30);
  for (int32_t f = 0; f < 30; ++f) {
    double sum = 0, hi = 0;
    int32_t n = 0;
    for (const ChannelCurve* e : {&ea, &eb, &ez})
      if (e->codes[f]) sum += double(e->values[f]) * e->values[f], hi = std::max(hi, double(e->values[f])), ++n;
    ASSERT_EQ(rms->codes[f], n ? 1 : 0) << f;
    if (!n) continue;
    EXPECT_NEAR(rms->values[f], std::sqrt(sum / n), 1e-4) << f;
    EXPECT_NEAR(mx->values[f], hi, 1e-4) << f;
  }
  EXPECT_NEAR(eb.values[12], 3.0, 0.05);  // 3/960 along u: 3 pixels of 1920
}

TEST_F(ActTrackersTest, SelectedOnlyAndEmptyLists) {
  SceneDoc& doc = S.scene.doc;
  ChannelContext ctx(&doc);
  ctx.selectedOnly = 1;
  {
    ChannelRoot root(&ctx);
    ChannelNode* g = root.Child(4);
    EXPECT_EQ(Name(g), "Selected Trackers");
    EXPECT_EQ(g->NumChildren(), 0);
    EXPECT_FALSE(g->IsChannelPresent(0));
    EXPECT_FALSE(g->IsChannelPresent(1));
    EXPECT_TRUE(g->IsChannelPresent(2));
  }
  S.scene.Fill([&] { S.scene.axs().SetTrkSelected(B, true); });
  ChannelRoot root(&ctx);
  ChannelNode* g = root.Child(4);
  ASSERT_EQ(g->NumChildren(), 1);
  EXPECT_EQ(g->Child(0)->GetTracker(), B);
  EXPECT_EQ(g->FindTrackerChild(B), 0);
  EXPECT_EQ(g->FindTrackerChild(A), -1);
}

TEST(ActTrackersNoSolve, SolveChannelsAbsentWithoutAPath) {
  TrkScene scene(20);
  ChannelContext ctx(&scene.doc);
  ActTrackerFork g(&ctx, -1, 0);
  EXPECT_EQ(g.NumChildren(), 0);
  for (int32_t c = 0; c < 5; ++c) EXPECT_FALSE(g.IsChannelPresent(c)) << c;
  Curves cv;
  // Curves 0 and 1 are made (empty list: all zero); the solve ones are not.
  EXPECT_EQ(g.GetCurves(0, 19, cv.tab), 2);
  EXPECT_EQ(cv.Find(2), nullptr);
}

TEST(TrackerForkTest, ObjectTrackersInListOrder) {
  GenScene G;
  SceneDoc& doc = G.doc();
  ChannelContext ctx(&doc);
  // Put a row past the table into the moving object's list.
  G.S.scene.Fill([&] {
    const int32_t n = doc.GetCount(A_OBJECT, G.moving, OBJ_TRACKERS);
    const int32_t bad = 999;
    doc.SetValue(DT_INT, &bad, 4, A_OBJECT, G.moving, OBJ_TRACKERS, n);
    doc.SetString("Crate", A_OBJECT, G.moving, OBJ_NAME);
  });
  TrackerFork f(&ctx, G.moving);
  EXPECT_EQ(Name(&f), "Crate Trackers");
  EXPECT_EQ(f.Flags(), 0xA000);
  ASSERT_EQ(f.NumChildren(), 1);
  EXPECT_EQ(f.Child(0)->GetTracker(), G.movTrk);
  int32_t code = 0, table = -1, row = -1, attr = -1;
  ASSERT_TRUE(f.GetAddress(&code, &table, &row, &attr));
  EXPECT_EQ(code, 255);
  EXPECT_EQ(table, A_OBJECT);
  EXPECT_EQ(row, G.moving);
  EXPECT_EQ(attr, OBJ_TRACKERS);
  // An object without trackers.
  int32_t empty = -1;
  empty = G.S.scene.AddMoving();
  TrackerFork e(&ctx, empty);
  EXPECT_EQ(e.NumChildren(), 0);
}

}  // namespace

// Blip linking: mutual nearest neighbours with the ambiguity margin, trimmed
// average motion, links against blips made from a known scene and camera path,
// fast pans kept by the coarse model and the areal maps, and the two-phase
// run on a pool against the serial one.
#include "features/linkage.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "features/arealdot.h"
#include "features/blip.h"
#include "features/blipmax.h"
#include "features/coarse.h"
#include "foundation/parallel.h"
#include "scenedb/objattr.h"
#include "testkit.h"

using namespace feattest;

namespace {

class Linking : public ::testing::Test {
 protected:
  BlipHooksScope hooks_;
  TrkScene scene{40};
  SceneDoc& doc = scene.doc;
  int32_t shot = scene.shot;

  void SetUp() override {
    scene.Fill([&] {
      doc.SetInt(1920, A_SHOT, shot, SHOT_IMGWIDTH);
      doc.SetInt(1080, A_SHOT, shot, SHOT_IMGHEIGHT);
      doc.SetDouble(1920.0 / 1080, A_SHOT, shot, SHOT_ASPECT);
      SetBlipDefaults(doc, shot, 1);
      doc.SetInt(static_cast<int32_t>(ConfigTag("lnkt")), A_OBJECT, scene.camera, OBJ_COCO);
    });
  }
  void Put(int32_t f, const std::vector<Blip>& blips) {
    scene.Fill([&] {
      ListHdr* l = NewBlipList(static_cast<int32_t>(blips.size()));
      for (size_t i = 0; i < blips.size(); ++i) static_cast<Blip*>(l->Data())[i] = blips[i];
      if (doc.GetSafeType(A_BLIP, shot) != DT_NOD) doc.MakeNode(A_BLIP, shot);
      doc.PutNode(l, A_BLIP, shot, f);
    });
  }
  Blip At(float u, float v, int16_t type = BLIP_WHITE) {
    Blip b = MakeBlip(u, v, type);
    b.obj = static_cast<int16_t>(scene.camera);
    return b;
  }
  std::vector<int32_t> Following(int32_t f) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < BlipCount(doc, shot, f); ++i) out.push_back(GetBlip(doc, shot, f, i).following);
    return out;
  }
  std::vector<int32_t> Previous(int32_t f) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < BlipCount(doc, shot, f); ++i) out.push_back(GetBlip(doc, shot, f, i).previous);
    return out;
  }
  Point AvgVel(int32_t f) {
    Point p;
    doc.GetValue(DT_POINT, &p, sizeof(p), A_SHOT, shot, SHOT_AVGVEL, f);
    return p;
  }
};

struct PairCase {
  const char* name;
  std::vector<std::pair<float, float>> p, q;
  std::vector<int32_t> following, previous;
};

TEST_F(Linking, MutualNearestAndUnambiguousOnly) {
  const PairCase cases[] = {
      // 0.0005 apart, closer than the margin of 1/360: neither is taken.
      {"ambiguous", {{0, 0}}, {{0.010f, 0}, {-0.0105f, 0}}, {-1}, {-1, -1}},
      // Both earlier blips want the one later blip: only its nearest links.
      {"competing", {{0, 0}, {0.02f, 0}}, {{0.015f, 0}}, {-1, 0}, {1}},
      {"plain", {{0, 0}, {0.5f, 0.5f}}, {{0.5f, 0.505f}, {0.004f, 0}}, {1, 0}, {1, 0}},
      {"out of reach", {{0, 0}}, {{0.05f, 0}}, {-1}, {-1}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Blip> p, q;
    for (auto [u, v] : c.p) p.push_back(At(u, v));
    for (auto [u, v] : c.q) q.push_back(At(u, v));
    Put(0, p);
    Put(1, q);
    doc.BeginUndo();
    LinkBlipRange(doc, shot, shot, 1, 1);
    doc.AcceptUndo("Link");
    EXPECT_EQ(Following(0), c.following);
    EXPECT_EQ(Previous(1), c.previous);
    // The first frame of the shot is never the later frame of a pair.
    for (int32_t prev : Previous(0)) EXPECT_EQ(prev, -1);
    // The links are undone as one step.
    doc.UndoStep();
    for (int32_t fol : Following(0)) EXPECT_EQ(fol, -1);
  }
}

TEST_F(Linking, TrimmedMeanOfTheMotion) {
  struct Case {
    std::vector<float> du;
    double mean;
  };
  // Below 8 links all count; from 8 on a quarter at each end is dropped.
  const Case cases[] = {{{0.001f, 0.002f, 0.009f}, 0.004},
                        {{0.001f, 0.001f, 0.002f, 0.002f, 0.002f, 0.002f, 0.012f, -0.01f}, 0.00175},
                        {{}, 0}};
  for (const Case& c : cases) {
    std::vector<Blip> p, q;
    for (size_t i = 0; i < c.du.size(); ++i) {
      const float u = -0.8f + 0.2f * static_cast<float>(i);
      p.push_back(At(u, 0.1f));
      q.push_back(At(u + c.du[i], 0.1f));
    }
    Put(0, p);
    Put(1, q);
    scene.Fill([&] { LinkBlipRange(doc, shot, shot, 1, 1); });
    EXPECT_NEAR(AvgVel(1).x, c.mean, 1e-6);
    EXPECT_NEAR(AvgVel(1).y, 0, 1e-9);
  }
}

// A blip whose own partner is missing is not linked to a stray blip nearby
// when that link's motion disagrees with its neighbours' (a grid moving by
// 3.8, 1.1 px; the stray lies 15 px from where the grid's motion puts it);
// the same stray moved with the grid is linked.
TEST_F(Linking, LinkAgainstTheNeighboursMotionIsDropped) {
  const float du = 0.004f, dv = 0.002f;
  struct Case {
    const char* name;
    float su, sv;  // the stray's place, from the blip's own
    bool linked;
  };
  const Case cases[] = {{"disagrees", 0.018f, -0.012f, false}, {"agrees", du, dv, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Blip> p, q;
    for (int32_t j = 0; j < 6; ++j)
      for (int32_t i = 0; i < 6; ++i) {
        const float u = -0.3f + 0.1f * static_cast<float>(i), v = -0.3f + 0.1f * static_cast<float>(j);
        p.push_back(At(u, v));
        q.push_back(p.size() == 15 ? At(u + c.su, v + c.sv) : At(u + du, v + dv));
      }
    Put(0, p);
    Put(1, q);
    scene.Fill([&] { LinkBlipRange(doc, shot, shot, 1, 1, nullptr, nullptr, true); });
    const std::vector<int32_t> fol = Following(0);
    for (int32_t k = 0; k < 36; ++k) EXPECT_EQ(fol[static_cast<size_t>(k)], k == 14 && !c.linked ? -1 : k) << k;
    EXPECT_EQ(Previous(1)[14], c.linked ? 14 : -1);
  }
}

TEST_F(Linking, SkippedFramesAreJumpedAndStaleMapsIgnored) {
  Put(0, {At(0, 0)});
  Put(2, {At(0.003f, 0)});
  scene.Fill([&] { doc.SetChar(1, A_SHOT, shot, SHOT_SKIPFRAME, 1); });
  ScopedConfig cfg;
  cfg.Set("lnkt", "mest", 2);
  // A map from frame 1 (not the earlier frame 0) would move the blip away.
  ArealMap m{};
  m.Reset();
  m.frame = 1, m.areal_xg = 1, m.areal_yg = 1, m.idx = m.idy = 1;
  m.cell[0] = 0.5f;
  scene.Fill([&] {
    StoreArealMap(doc, shot, SHOT_AREALMAP, 2, m);
    LinkBlipRange(doc, shot, shot, 0, 3, nullptr, nullptr, true);
  });
  EXPECT_EQ(Following(0), std::vector<int32_t>{0});
  EXPECT_EQ(Previous(2), std::vector<int32_t>{0});
}

// A skipped frame's own blips stay unlinked, on the serial path as on a pool.
TEST_F(Linking, SkippedFrameBlipsStayUnlinkedSeriallyAndOnAPool) {
  ParallelTaskPool pool(2);
  for (bool serial : {true, false}) {
    for (int32_t f = 0; f < 4; ++f) Put(f, {At(0.001f * f, 0)});
    scene.Fill([&] {
      doc.SetChar(1, A_SHOT, shot, SHOT_SKIPFRAME, 1);
      LinkBlipRange(doc, shot, shot, 0, 3, nullptr, serial ? nullptr : &pool, serial);
    });
    EXPECT_EQ(Previous(1), std::vector<int32_t>{-1}) << serial;
    EXPECT_EQ(Following(1), std::vector<int32_t>{-1}) << serial;
    EXPECT_EQ(Following(0), std::vector<int32_t>{0}) << serial;
    EXPECT_EQ(Previous(2), std::vector<int32_t>{0}) << serial;
    EXPECT_EQ(Previous(3), std::vector<int32_t>{0}) << serial;
  }
}

TEST_F(Linking, KnownSceneLinksPrecisely) {
  SynthSetup setup;
  setup.frames = 40;
  SynthWorld world(setup);
  const auto truth = PutSynthBlips(doc, shot, static_cast<int16_t>(scene.camera), world, 0, 11, {9, 10, 25});
  doc.BeginMondo();
  ParallelTaskPool pool(4);
  LinkBlips(doc, shot, 0, 39, nullptr, &pool);
  doc.AcceptMondo("Link");
  const LinkScore s = ScoreLinks(doc, shot, truth, 0, 39);
  std::printf("known scene: %d links, precision %.4f, recall %.4f\n", s.links, s.Precision(), s.Recall());
  EXPECT_GE(s.Precision(), 0.995);
  EXPECT_GE(s.Recall(), 0.85);
}

// Average true motion of the points in each cell of a 4 x 3 map.
ArealMap TrueMap(const SynthWorld& w, int32_t e, int32_t f) {
  ArealMap m{};
  m.Reset();
  m.frame = e, m.areal_xg = 4, m.areal_yg = 3;
  m.dx = 0.5f, m.dy = 2.0f / 3, m.x0 = -0.75f, m.y0 = -2.0f / 3;
  m.idx = 1 / m.dx, m.idy = 1 / m.dy;
  double su[12] = {}, sv[12] = {}, n[12] = {};
  for (int32_t i = 0; i < static_cast<int32_t>(w.pts.size()); ++i) {
    double ua, va, ub, vb;
    if (!w.Project(i, e, 0, ua, va) || !w.Project(i, f, 0, ub, vb)) continue;
    const int32_t c = std::clamp(static_cast<int32_t>((ua + 1) / 0.5), 0, 3);
    const int32_t r = std::clamp(static_cast<int32_t>((va + 1) / (2.0 / 3)), 0, 2);
    su[r * 4 + c] += ub - ua, sv[r * 4 + c] += vb - va, ++n[r * 4 + c];
  }
  for (int32_t k = 0; k < 12; ++k) {
    m.cell[2 * k] = n[k] ? static_cast<float>(su[k] / n[k]) : 0;
    m.cell[2 * k + 1] = n[k] ? static_cast<float>(sv[k] / n[k]) : 0;
  }
  return m;
}

TEST_F(Linking, FastPanNeedsAPrediction) {
  SynthSetup setup;
  setup.frames = 20;
  setup.panPerFrame = 0.03;  // about 35 pixels a frame, beyond the match radius
  SynthWorld world(setup);
  struct Case {
    int32_t mest;
    double minRecall, maxRecall;
  };
  const Case cases[] = {{0, 0, 0.2}, {1, 0.85, 1}, {2, 0.85, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mest);
    ScopedConfig cfg;
    cfg.Set("lnkt", "mest", c.mest);
    cfg.Set("lnkt", "enac", 1);
    cfg.Set("lnkt", "n1st", 30);
    cfg.Set("lnkt", "n2nd", 60);
    cfg.Set("lnkt", "m1st", 8);
    cfg.Set("lnkt", "mmat", 4);
    cfg.Set("lnkt", "mxad", 40);  // more than the lists hold: cut to 32
    cfg.Set("lnkt", "adjd", 0.12);
    cfg.Set("lnkt", "cdis", 1.0);
    cfg.Set("lnkt", "mpan", 0.3);
    cfg.Set("lnkt", "rctr", 0.9);
    const auto truth = PutSynthBlips(doc, shot, static_cast<int16_t>(scene.camera), world, 0, 5);
    scene.Fill([&] {
      for (int32_t f = 1; f < setup.frames; ++f) StoreArealMap(doc, shot, SHOT_AREALMAP, f, TrueMap(world, f - 1, f));
      LinkBlipRange(doc, shot, shot, 0, setup.frames - 1, nullptr, nullptr, true);
    });
    const LinkScore s = ScoreLinks(doc, shot, truth, 0, setup.frames - 1);
    std::printf("fast pan, mest %d: %d links, precision %.4f, recall %.4f\n", c.mest, s.links, s.Precision(),
                s.Recall());
    EXPECT_GE(s.Recall(), c.minRecall);
    EXPECT_LE(s.Recall(), c.maxRecall);
    // The coarse model is one shift: the perspective of a wide pan strays
    // from it towards the edges.
    if (c.mest != 0) EXPECT_GE(s.Precision(), c.mest == 1 ? 0.985 : 0.995);
    if (c.mest == 1) {
      // The model is stored per frame: a shift close to the pan.
      CoarseCoef m;
      doc.GetValue(DT_COARSE, &m, sizeof(m), A_OBJECT, scene.camera, OBJ_MOTEST, 5);
      EXPECT_EQ(m.mode, 1);
      EXPECT_NEAR(m.c[0], -1.2 * std::tan(0.03), 0.01);
    }
  }
}

TEST_F(Linking, TwoPhaseRunEqualsSerialAndRepeats) {
  SynthSetup setup;
  setup.frames = 40;
  SynthWorld world(setup);
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    std::vector<std::vector<Blip>> lists[2];
    std::vector<Point> vel[2];
    for (int32_t run = 0; run < 2; ++run) {
      PutSynthBlips(doc, shot, static_cast<int16_t>(scene.camera), world, 0, 3, {17});
      ParallelTaskPool pool(8);
      if (whole) doc.BeginMondo(); else doc.BeginUndo();
      LinkBlips(doc, shot, 0, 39, nullptr, run ? &pool : nullptr, run == 0);
      // Linking again overwrites the same links.
      if (run) LinkBlips(doc, shot, 0, 39, nullptr, &pool);
      if (whole) doc.AcceptMondo("Link"); else doc.AcceptUndo("Link");
      for (int32_t f = 0; f < 40; ++f) {
        const Blip* b = BlipData(doc, shot, f);
        lists[run].emplace_back(b, b + BlipCount(doc, shot, f));
        vel[run].push_back(AvgVel(f));
      }
    }
    ASSERT_EQ(lists[0].size(), lists[1].size());
    for (size_t f = 0; f < lists[0].size(); ++f) {
      ASSERT_EQ(lists[0][f].size(), lists[1][f].size());
      for (size_t i = 0; i < lists[0][f].size(); ++i) {
        EXPECT_EQ(lists[0][f][i].previous, lists[1][f][i].previous);
        EXPECT_EQ(lists[0][f][i].following, lists[1][f][i].following);
      }
      EXPECT_EQ(vel[0][f], vel[1][f]);
    }
  }
}

}  // namespace

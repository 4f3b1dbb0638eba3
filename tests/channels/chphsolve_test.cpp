// A root solver phase solved on a generated shot: its phase-side paths and
// tracker positions show the phase's own results, the ordinary rows the
// scene's, which the phase's solve leaves alone until it is committed.
#include <gtest/gtest.h>

#include <memory>

#include "bundle/genscene.h"
#include "channels/chobject.h"
#include "channels/chphase.h"
#include "channels/chtracker.h"
#include "channels/chtree.h"
#include "support/phaseforms.h"
#include "phases/phaserows.h"
#include "phases/phsolve.h"
#include "phases/testkit.h"
#include "scene/objpath.h"
#include "scene/axes.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"

namespace {

using zv::ChannelContext;
using zv::ChannelCurve;
using zv::ChannelRoot;

constexpr double kDeg = 57.29577951308232;

struct Curves {
  ~Curves() { zv::FreeCurves(tab); }
  ChannelCurve* Find(int32_t channel) const {
    for (int32_t i = 0; i < tab.Count(); ++i)
      if (tab[i]->channel == channel) return tab[i];
    return nullptr;
  }
  Tab<ChannelCurve*> tab;
};

TEST(PhaseSolveChannels, RootSolverPhaseShowsItsResultsAndTheTreeTheScene) {
  InstallPhaseForms();
  GenOptions opt;
  opt.frames = 20;
  opt.trackers = 40;
  opt.noise = 2e-3;
  opt.lensFlags = 0x1;
  GenScene g = MakeScene(91, opt);
  TrkScene ts(opt.frames);
  phtest::WriteMemScene(g.phase, ts);
  SceneDoc& d = ts.doc;
  int32_t r = -1;
  ts.Fill([&] {
    // The scene keeps no solved path of its own: what the tree shows of a
    // solved path then comes from the phase alone.
    const int32_t n = d.GetSafeCount(A_OBJECT, 0, OBJ_PATHHIST);
    if (n > 0) d.DeleteItems(n, A_OBJECT, 0, OBJ_PATHHIST, 0);
    r = NewPhaseRow(d, PHASE_KIND_SOLVER);
    SetRootPhase(d, r);
    auto ph = MakePhase(d, r);
    ph->SetParamInt(SolverPhase::P_AUTOPLACE, 0);
    ph->SetParamInt(SolverPhase::P_FILTER, 1);
  });
  bool solved = false;
  ts.Fill([&] { solved = MakePhase(d, r)->Solve(); });
  ASSERT_TRUE(solved) << (d.solver_log.empty() ? "" : d.solver_log.back());
  auto ph = MakePhase(d, r);
  const int32_t cam = 0;

  ChannelContext ctx(&d);
  ChannelRoot root(&ctx);
  zv::ChannelNode* phaseCam = root.Child(zv::CHFORK_PHASES)->Child(r)->Child(1)->Child(cam);
  zv::ChannelNode* sceneCam = root.Child(zv::CHFORK_OBJECTS)->Child(cam);
  Curves phasePath, scenePath;
  phaseCam->Child(zv::OBJKID_SOLVED)->GetCurves(0, opt.frames - 1, phasePath.tab);
  sceneCam->Child(zv::OBJKID_SOLVED)->GetCurves(0, opt.frames - 1, scenePath.tab);
  ASSERT_NE(phasePath.Find(zv::PCH_PAN), nullptr);
  Transform toUser;
  GetAxisXforms(d, nullptr, &toUser, -1);
  int32_t frames = 0;
  for (int32_t f = 0; f < opt.frames; ++f) {
    HexKey k, s;
    const int32_t v = ph->GetObjPathKey(cam, f, k, 0);
    const int32_t sv = GetObjPathKey(d, cam, f, s, 0);
    ASSERT_NE(v, SAMPLE_INVALID) << f;
    ++frames;
    EXPECT_EQ(phasePath.Find(zv::PCH_PAN)->codes[f], zv::kCurveValue);
    EXPECT_FLOAT_EQ(phasePath.Find(zv::PCH_PAN)->values[f], static_cast<float>(k.pan * kDeg)) << f;
    EXPECT_FLOAT_EQ(phasePath.Find(zv::PCH_TILT)->values[f], static_cast<float>(k.tilt * kDeg)) << f;
    EXPECT_EQ(sv, SAMPLE_INVALID) << f;
  }
  EXPECT_EQ(frames, opt.frames);
  // The ordinary tree shows the scene: no solved path there.
  EXPECT_EQ(scenePath.tab.Count(), 0);
  Curves flags;
  sceneCam->GetCurves(0, opt.frames - 1, flags.tab);
  EXPECT_EQ(flags.Find(zv::OBJCH_SOLVED), nullptr);
  Curves phaseFlags;
  phaseCam->GetCurves(0, opt.frames - 1, phaseFlags.tab);
  EXPECT_NE(phaseFlags.Find(zv::OBJCH_SOLVED), nullptr);
  // Solved trackers: the phase's world positions.
  zv::ChannelNode* fork = phaseCam->Child(zv::OBJKID_TRACKERS);
  int32_t checked = 0;
  for (int32_t i = 0; i < fork->NumChildren(); ++i) {
    zv::ChannelNode* trk = fork->Child(i);
    const int32_t t = trk->GetTracker();
    Curves tc;
    trk->GetCurves(0, opt.frames - 1, tc.tab);
    if (!tc.Find(zv::TKCH_X)) continue;
    Vector w;
    if (!ph->GetTrkSolvedWorld(t, 5, w)) continue;
    const Vector u = w * toUser;
    EXPECT_FLOAT_EQ(tc.Find(zv::TKCH_X)->values[5], static_cast<float>(u.x)) << t;
    EXPECT_FLOAT_EQ(tc.Find(zv::TKCH_Z)->values[5], static_cast<float>(u.z)) << t;
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

}  // namespace

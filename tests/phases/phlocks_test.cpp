// The path-lock, lock-type, hold, filter and align phases: names, tables and
// new-row defaults against the kind table; the queries each one owns; lock
// words, summaries, soft weights and keyed series by the bit rules over a
// scene with locks; the frame buttons and older rows; a generated camera
// solved downstream of a lock phase holding the locked values; the filter
// phase against the scene's filters; and the align phase against the
// post-alignment of a plain solve.
#include "phases/phlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "phases/commit.h"
#include "phases/kindkit.h"
#include "phases/passthru.h"
#include "phases/phaseops.h"
#include "phases/phleaf.h"
#include "phases/phshape.h"
#include "phases/phsolve.h"
#include "prefs/settingdef.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "solver/fuzz.h"
#include "solver/pathfilter.h"
#include "bundle/coordcons.h"

namespace {

using namespace phtest;
using kindkit::AddRow;
using kindkit::Edit;

template <typename F>
void Set(SceneDoc& doc, int32_t row, F f) {
  Edit(doc, [&] {
    std::unique_ptr<Phase> p = MakePhase(doc, row);
    f(*p);
    return 0;
  });
}
void Connect(SceneDoc& doc, int32_t row, int32_t from) {
  Edit(doc, [&] {
    ConnectPhaseInput(doc, row, 0, PhaseRowRuid(doc, from));
    return 0;
  });
}

// ---------------------------------------------------------------- a generated camera solved through locks

struct Solved {
  GenScene g;
  TrkScene ts;
  explicit Solved(uint32_t seed, int32_t frames = 20) : g(Make(seed, frames)), ts(frames) {
    BakeTruth(g);
  }
  static GenScene Make(uint32_t seed, int32_t frames) {
    GenOptions opt;
    opt.frames = frames;
    opt.trackers = 40;
    opt.noise = 0.0;
    opt.gapRate = 0.0;
    return MakeScene(seed, opt);
  }
};

// A generated camera whose incoming solve (and seed path) is off by a few
// per cent at frames 5..9, solved downstream of lock phases: where the
// chain reports X, Y and Z locked the solve keeps the seed path's values.
TEST(PathLockPhases, ADownstreamSolveHoldsTheLockedValues) {
  InstallPhaseHooks();
  struct Stage {
    int32_t mode, mask;
    bool toSeed;
  };
  struct Case {
    const char* what;
    bool sceneLocks;
    std::vector<Stage> chain;
    bool held;
  } cases[] = {
      {"added with the solve as seed", false, {{1, 0x7, true}}, true},
      {"the scene's locks", true, {}, true},
      {"the scene's locks cleared", true, {{0, 0x7, false}}, false},
      {"cleared and restored", true, {{0, 0x7, false}, {2, 0x7, false}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Solved s(81);
    MemObj& cam = s.g.phase.objs[0];
    for (auto& [f, smp] : cam.solved)
      if (f >= 5 && f <= 9) {
        smp.pos = smp.pos + Vector(0.03, -0.02, 0.04) * (f - 4);
        cam.seed[f] = smp;
        if (c.sceneLocks) cam.lock[f] = 0x7;
      }
    WriteMemScene(s.g.phase, s.ts);
    SceneDoc& doc = s.ts.doc;
    doc.activeObject = 0;
    int32_t prev = -1;
    for (const Stage& st : c.chain) {
      const int32_t r = AddRow(doc, 9);
      Set(doc, r, [&](Phase& p) {
        p.SetMainObj(0);
        p.SetParamInt(0, st.mode);
        for (int32_t k = 0; k < 8; ++k) p.SetParamInt(k + 1, (st.mask >> k) & 1);
        p.SetParamInt(9, 5);
        p.SetParamInt(10, 9);
        p.SetParamInt(11, st.toSeed ? 1 : 0);
      });
      if (prev >= 0) Connect(doc, r, prev);
      prev = r;
    }
    const int32_t solve = AddRow(doc, PHASE_KIND_SOLVER);
    if (prev >= 0) Connect(doc, solve, prev);
    Set(doc, solve, [](Phase& p) {
      p.SetParamInt(SolverPhase::P_AUTOPLACE, 0);
      p.SetParamInt(SolverPhase::P_WANTCNS, 1);
    });
    // The chain's words: X, Y and Z at frames 5..9 exactly when held.
    std::unique_ptr<Phase> in = MakePhase(doc, solve);
    for (int32_t f = 0; f < 20; ++f)
      EXPECT_EQ(in->GetObjAxisLock(0, f) & 0x7, c.held && f >= 5 && f <= 9 ? 0x7 : 0) << f;
    EXPECT_EQ(in->ObjAxisLockSummary(0), c.held ? 0x7 | (0x7 << 12) : 0);
    SeedFuzzRandom(1);
    SeedCoordConstraintRandom(1);
    const bool ok = Edit(doc, [&] { return MakePhase(doc, solve)->Solve(); });
    if (!ok)
      for (const std::string& l : doc.solver_log) std::printf("  %s\n", l.c_str());
    ASSERT_TRUE(ok);
    std::unique_ptr<Phase> out = MakePhase(doc, solve);
    double worst = 0.0;
    for (int32_t f = 5; f <= 9; ++f) {
      HexKey got;
      ASSERT_EQ(out->GetObjPathKey(0, f, got, HEX_SOLVE), SAMPLE_KEY) << f;
      const MemSample& want = cam.seed[f];
      worst = std::max({worst, std::fabs(got.x - want.pos.x), std::fabs(got.y - want.pos.y),
                        std::fabs(got.z - want.pos.z)});
    }
    std::printf("%s: locked frames within %.3g of the lock path\n", c.what, worst);
    if (c.held)
      EXPECT_LE(worst, 1e-9);
    else
      EXPECT_GT(worst, 1e-2);
  }
  UninstallPhaseHooks();
}

}  // namespace

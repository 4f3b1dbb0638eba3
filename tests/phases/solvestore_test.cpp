// Storing a solution into the scene: poses read back as stored, the field
// of view as one key (fixed) or a key per frame (zoom), the world size only
// when it moved by more than 0.1 %, and the post-solve selection.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "phases/passthru.h"
#include "phases/testkit.h"
#include "prefs/prefids.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "solver/solverun.h"

namespace {

using namespace phtest;

// A 16-frame generated scene with its truth already stored as the solution, so the tests can load
// a solved path without running a solve. The seed is fixed, so each instance starts from the same
// shot.
struct Stored {
  explicit Stored(int32_t lensMode) : ts(16) {
    GenOptions opt;
    opt.frames = 16;
    opt.trackers = 30;
    opt.gapRate = 0.0;
    opt.lensMode = lensMode;
    GenScene g = MakeScene(12, opt);
    BakeTruth(g);
    WriteMemScene(g.phase, ts);
  }
  TrkScene ts;
};

// Runs f as one undo step; the store and selection calls change the document and are made inside
// it.
template <typename F>
void InUndo(SceneDoc& doc, F f) {
  doc.BeginUndo();
  f();
  doc.AcceptUndo("3-D solver");
}

TEST(SolveStore, PosesComeBackAndTheFieldOfViewIsKeyedByItsMode) {
  for (int32_t lensMode : {FOV_FIXED, FOV_ZOOM}) {
    SCOPED_TRACE(lensMode);
    Stored s(lensMode);
    PassThruPhase ph(s.ts.doc);
    std::atomic<int32_t> stop{0};
    SolveRun c(ph, ph, &stop);
    c.crank.LoadSolvedPath(0);
    CrankObj& o = *c.crank.obj[0];
    // Move the solution a little so the store writes new values.
    for (double& v : o.pathPos) v += 0.125;
    for (double& v : c.crank.lens[0]->invTanHalfFov) v *= 1.0625;
    InUndo(s.ts.doc, [&] { c.StoreSolution(); });
    // A second run reads the scene afresh, so the comparison is between what c holds in memory and
    // what its store wrote.
    SolveRun d(ph, ph, &stop);
    d.crank.LoadSolvedPath(0);
    double worst = 0.0;
    for (size_t i = 0; i < o.pathPos.size(); ++i) worst = std::max(worst, std::fabs(o.pathPos[i] - d.crank.obj[0]->pathPos[i]));
    for (size_t i = 0; i < o.pathRot.size(); ++i) worst = std::max(worst, std::fabs(o.pathRot[i] - d.crank.obj[0]->pathRot[i]));
    EXPECT_LE(worst, 1e-12);
    int32_t keys = 0;
    for (int32_t f = 0; f < 16; ++f) {
      double fov = 0.0;
      // Adds 1 for each frame whose sample is a key of its own, not a value carried over from
      // another frame.
      keys += ph.GetObjFovHist(0, f, fov) == SAMPLE_KEY;
      const double want = 2.0 * std::atan(1.0 / (c.crank.lens[0]->invTanHalfFov[f] * c.crank.lens[0]->fovScale));
      // A fixed lens has its single key on frame 0, so just that frame is compared; a zoom is
      // compared on all 16.
      if (lensMode == FOV_ZOOM || f == 0) EXPECT_NEAR(fov, want, 1e-12) << f;
    }
    EXPECT_EQ(keys, lensMode == FOV_ZOOM ? 16 : 1);
  }
}

TEST(SolveStore, WorldSizeWrittenOnlyPastATenthOfAPercent) {
  // The factors lie on either side of 1.001. For an asked size of 100, 100.09 is off by 0.09 % and
  // must not be written, while 100.11 is off by 0.11 % and must be.
  for (double factor : {1.0009, 1.0011}) {
    SCOPED_TRACE(factor);
    Stored s(FOV_FIXED);
    PassThruPhase ph(s.ts.doc);
    std::atomic<int32_t> stop{0};
    SolveRun c(ph, ph, &stop);
    c.crank.LoadSolvedPath(0);
    // Read before the store, since the small change has to leave exactly this value.
    const double before = s.ts.doc.GetDouble(A_OBJECT, 0, OBJ_WLDSZ);
    c.crank.obj[0]->wldSize = c.crank.obj[0]->wldSizeAsked * factor;
    InUndo(s.ts.doc, [&] { c.StoreObject(0); });
    const double after = s.ts.doc.GetDouble(A_OBJECT, 0, OBJ_WLDSZ);
    if (factor < 1.001)
      EXPECT_EQ(after, before);
    else
      EXPECT_EQ(after, c.crank.obj[0]->wldSize);
  }
}

// After a successful solve the active object's made-far, made-ZWT and
// unsolved trackers are selected; after a stopped one its recent trackers.
TEST(SolveStore, SelectionAfterSolving) {
  Stored s(FOV_FIXED);
  PassThruPhase ph(s.ts.doc);
  std::atomic<int32_t> stop{0};
  SolveRun c(ph, ph, &stop);
  // The lists are filled by hand, so the selection is tested without a solve: one made-far and two
  // unsolved trackers must give exactly 1, 4 and 6.
  c.crank.madeFar = {1};
  c.crank.madeZwt = {};
  c.crank.unsolvedTrk = {4, 6};
  InUndo(s.ts.doc, [&] { c.SelectAfterSolve(); });
  for (int32_t t = 0; t < ph.TrkCount(); ++t) EXPECT_EQ(ph.IsTrackerSel(t), t == 1 || t == 4 || t == 6) << t;
  bool said = false;
  for (const std::string& l : c.crank.log) said = said || l == "Selected 1 made-Far, 0 made-ZWT, and 2 unsolved trackers.";
  EXPECT_TRUE(said);

  // A nonzero stop turns the same call to the recent trackers. The first selection is still in the
  // scene, so this also checks that it is replaced and not added to.
  stop.store(2);
  // recentTrk holds plain pointers; the trackers stay owned by trks.
  c.crank.obj[0]->recentTrk = {c.crank.obj[0]->trks[3].get()};
  // Cleared so that the size check below counts the second call's message alone.
  c.crank.log.clear();
  InUndo(s.ts.doc, [&] { c.SelectAfterSolve(); });
  for (int32_t t = 0; t < ph.TrkCount(); ++t) EXPECT_EQ(ph.IsTrackerSel(t), t == c.crank.obj[0]->trks[3]->trkRow) << t;
  ASSERT_EQ(c.crank.log.size(), 1u);
  EXPECT_EQ(c.crank.log[0], "Selected 1 recently-added trackers.");
}

}  // namespace

// Committing a phase into the regular scene: nothing changed writes nothing,
// one changed path writes only its samples, a camera's field of view is
// committed and a moving object's not, selection and per-frame path cases,
// values that are not numbers are skipped, and a root solver phase's solve
// committed equals the pass-through solve of the same scene.
#include "phases/commit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "support/phaseforms.h"
#include "phases/phaserows.h"
#include "phases/phbase.h"
#include "phases/phsolve.h"
#include "phases/testkit.h"
#include "scenedb/iosvc.h"
#include "support/tempdir.h"

namespace {

using namespace phtest;

template <typename F>
auto Edit(SceneDoc& doc, F f) {
  doc.BeginUndo();
  auto r = f();
  doc.AcceptUndo("Phase edit");
  return r;
}

std::string TableDump(const SceneDb& db, int32_t table, int32_t row) {
  std::string out;
  DumpNode(db.GetNode(table, row), out);
  return out;
}

class CommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPhaseForms();
    row = Edit(doc, [&] { return NewPhaseRow(doc, PHASE_KIND_SOLVER); });
  }
  void TearDown() override { UninstallPhaseForms(); }
  // Commits in one undo group; answers whether the group recorded anything.
  bool Commit(PhaseNode& ph) {
    const int32_t n = doc.undolist.Count();
    doc.BeginUndo();
    CommitPhase(ph);
    doc.AcceptUndo("Retrieve");
    return doc.undolist.Count() != n;
  }
  PhaseScene ps;
  SceneDoc& doc = ps.doc;
  int32_t row = -1;
};

TEST_F(CommitTest, LeafOrUnchangedPhaseWritesNothing) {
  const std::string before = Dump(doc);
  LeafPhase leaf(doc);
  EXPECT_FALSE(Commit(leaf));
  // A base phase with nothing stored (the solver phase answers a known lens
  // from its seed, so the plain base is the transparent one).
  BasePhase base(&doc, row);
  EXPECT_FALSE(Commit(base));
  EXPECT_TRUE(Dump(doc) == before);
}

TEST_F(CommitTest, OneChangedPathWritesOnlyItsSamples) {
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
  const int32_t o = ps.obj;
  // The scene's path as its keys give it; the phase moves the keys at frames
  // 3 and 6 and re-interpolates its own copy.
  Edit(doc, [&] {
    FillObjPathFromKeys(doc, o, false, false);
    return 0;
  });
  Edit(doc, [&] {
    for (int32_t f = 0; f < kFrames; ++f) {
      HexKey k;
      ph->GetObjPathKey(o, f, k, HEX_SOLVE);
      if (f == 3 || f == 6) {
        EXPECT_EQ(k.valid, SAMPLE_KEY);
        k.x += 1.0;
      }
      ph->SetObjPathKey(o, f, k, HEX_SOLVE);
    }
    ph->FillObjPathFromKeys(o, 0, 0);
    return 0;
  });
  std::vector<std::string> others;
  for (int32_t r = 0; r < doc.GetCount(A_OBJECT); ++r) others.push_back(TableDump(doc, A_OBJECT, r));
  std::vector<std::string> trackers;
  for (int32_t t = 0; t < doc.GetCount(A_TRACKER); ++t) trackers.push_back(TableDump(doc, A_TRACKER, t));
  HexKey before[kFrames];
  for (int32_t f = 0; f < kFrames; ++f) GetObjPathKey(doc, o, f, before[f], HEX_SOLVE);
  const int32_t n = doc.undolist.Count();
  doc.BeginUndo();
  CommitPhase(*ph);
  const size_t records = static_cast<size_t>(doc.pending.Count());
  doc.AcceptUndo("Retrieve");
  ASSERT_EQ(doc.undolist.Count(), n + 1);
  int32_t changed = 0;
  for (int32_t f = 0; f < kFrames; ++f) {
    HexKey k, want;
    GetObjPathKey(doc, o, f, k, HEX_SOLVE);
    ph->GetObjPathKey(o, f, want, HEX_SOLVE);
    for (int c = 0; c < 6; ++c) EXPECT_EQ(k.Channel(c), want.Channel(c)) << f;
    changed += k.x != before[f].x;
  }
  // Keys 3 and 6 moved, and the samples the spline through the keys moves.
  EXPECT_GE(changed, 2);
  EXPECT_EQ(records, static_cast<size_t>(changed));
  for (int32_t r = 0; r < doc.GetCount(A_OBJECT); ++r)
    if (r != o) EXPECT_TRUE(TableDump(doc, A_OBJECT, r) == others[r]) << r;
  for (int32_t t = 0; t < doc.GetCount(A_TRACKER); ++t) EXPECT_TRUE(TableDump(doc, A_TRACKER, t) == trackers[t]) << t;
  // Committing again writes nothing.
  EXPECT_FALSE(Commit(*ph));
}

TEST_F(CommitTest, CameraFovIsCommittedAMovingObjectsIsNot) {
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
  Edit(doc, [&] {
    for (int32_t o : {ps.cam, ps.obj}) ph->SetObjFovHist(o, 5, 1.5, SAMPLE_KEY);
    return 0;
  });
  double before = 0;
  GetObjFovHistKey(doc, ps.obj, 5, before);
  EXPECT_TRUE(Commit(*ph));
  double v = 0;
  EXPECT_EQ(GetObjFovHistKey(doc, ps.cam, 5, v), SAMPLE_KEY);
  EXPECT_EQ(v, 1.5);
  GetObjFovHistKey(doc, ps.obj, 5, v);
  EXPECT_EQ(v, before);
}

TEST_F(CommitTest, SelectionAndPerFramePaths) {
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
  const int32_t t0 = ps.trk[0], t1 = ps.trk[1];
  ASSERT_EQ(doc.activeObject, ps.cam);
  ASSERT_EQ(doc.GetInt(A_TRACKER, t0, TRACKER_ISSEL), 1);
  Edit(doc, [&] {
    ph->SetTrackerSel(t0, false);
    ph->SetTrackerSel(t1, true);
    // The scene holds entries 0..4 of t1; the phase three, one changed.
    ph->ClearTrkIndPath(t1);
    ph->SetTrkIndPathKey(t1, 0, Vector(), 0);
    ph->SetTrkIndPathKey(t1, 1, Vector(), 0);
    ph->SetTrkIndPathKey(t1, 2, Vector(2, 0.75, -0.25), 2);
    return 0;
  });
  ASSERT_EQ(doc.GetCount(A_TRACKER, t1, TRACKER_INDPATH), 5);
  EXPECT_TRUE(Commit(*ph));
  EXPECT_EQ(doc.GetInt(A_TRACKER, t0, TRACKER_ISSEL), 0);
  EXPECT_EQ(doc.GetInt(A_TRACKER, t1, TRACKER_ISSEL), 1);
  ASSERT_EQ(doc.GetCount(A_TRACKER, t1, TRACKER_INDPATH), 3);
  Vector v;
  EXPECT_EQ(Trk(doc).GetTrkIndPath(t1, 2, &v), 2);
  EXPECT_EQ(v.y, 0.75);
  EXPECT_FALSE(Commit(*ph));
  // No entries in the phase: none in the scene.
  Edit(doc, [&] {
    ph->ClearTrkIndPath(t1);
    return 0;
  });
  EXPECT_TRUE(Commit(*ph));
  EXPECT_EQ(doc.GetCount(A_TRACKER, t1, TRACKER_INDPATH), 0);
}

TEST_F(CommitTest, ValuesThatAreNotNumbersAreSkippedWithALogLine) {
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  Edit(doc, [&] {
    ph->SetObjScnErr(ps.obj, nan);
    ph->SetTrkErr(ps.trk[0], inf);
    ph->SetTrkErr(ps.trk[1], 0.75);
    for (int32_t f = 0; f < kFrames; ++f) {
      HexKey k;
      ph->GetObjPathKey(ps.cam, f, k, HEX_SOLVE);
      if (f == 2) k.pan = nan;
      ph->SetObjPathKey(ps.cam, f, k, HEX_SOLVE);
    }
    return 0;
  });
  const double err = doc.GetDouble(A_OBJECT, ps.obj, OBJ_SCNERR);
  HexKey cam2;
  GetObjPathKey(doc, ps.cam, 2, cam2, HEX_SOLVE);
  doc.solver_log.clear();
  EXPECT_TRUE(Commit(*ph));
  EXPECT_EQ(doc.GetDouble(A_OBJECT, ps.obj, OBJ_SCNERR), err);
  EXPECT_EQ(doc.GetDouble(A_TRACKER, ps.trk[0], TRACKER_ERR), 0.2);
  EXPECT_EQ(doc.GetDouble(A_TRACKER, ps.trk[1], TRACKER_ERR), 0.75);
  HexKey k;
  GetObjPathKey(doc, ps.cam, 2, k, HEX_SOLVE);
  EXPECT_EQ(k.pan, cam2.pan);
  int32_t lines = 0;
  for (const std::string& l : doc.solver_log) lines += l.find("is not a number") != std::string::npos;
  EXPECT_EQ(lines, 3);
}

// On a generated shot a root solver phase, solved and committed, gives the
// scene the pass-through solve gives it, value for value; the scene written
// afterwards reads back identical, and one undo step restores the bytes.
TEST(CommitSolve, RootSolverPhaseEqualsThePassThroughSolve) {
  InstallPhaseForms();
  uint32_t seed = 88;
  for (bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "camera and moving object" : "camera");
    GenOptions opt;
    opt.frames = 20;
    opt.trackers = 40;
    opt.noise = 2e-3;
    opt.gapRate = 0.1;
    opt.lensFlags = 0x1;
    opt.movingObject = moving;
    opt.objTrackers = 16;
    GenScene g = MakeScene(seed++, opt);
    BakeTruth(g);
    TrkScene pass(opt.frames), graph(opt.frames);
    WriteMemScene(g.phase, pass);
    WriteMemScene(g.phase, graph);

    PassThruPhase pt(pass.doc);
    pass.doc.BeginUndo();
    ASSERT_TRUE(pt.Solve());
    pass.doc.AcceptUndo("3-D solver");

    SceneDoc& d = graph.doc;
    const int32_t r = Edit(d, [&] { return NewPhaseRow(d, PHASE_KIND_SOLVER); });
    Edit(d, [&] {
      SetRootPhase(d, r);
      // The post steps the pass-through solve takes: filtering, no placement.
      std::unique_ptr<PhaseNode> ph = MakePhase(d, r);
      ph->SetParamInt(SolverPhase::P_AUTOPLACE, 0);
      ph->SetParamInt(SolverPhase::P_FILTER, 1);
      return 0;
    });
    const std::string before = graph.Bytes();
    d.BeginUndo();
    std::unique_ptr<PhaseNode> root = MakePhase(d, r);
    ASSERT_TRUE(root->Solve()) << (d.solver_log.empty() ? "" : d.solver_log.back());
    CommitPhase(*root);
    d.AcceptUndo("3-D solver");
    EXPECT_TRUE(IsPhaseSolved(d, r));

    LeafPhase a(pass.doc), b(d);
    double worst = 0.0;
    int64_t compared = 0;
    auto same = [&](double x, double y) {
      worst = std::max(worst, std::fabs(x - y));
      ++compared;
      if (!(std::fabs(x - y) <= 1e-12)) ADD_FAILURE() << x << " vs " << y;
    };
    ASSERT_EQ(a.ObjCount(), b.ObjCount());
    for (int32_t o = 0; o < a.ObjCount(); ++o) {
      same(a.GetObjScnErr(o), b.GetObjScnErr(o));
      same(a.GetObjDistort(o), b.GetObjDistort(o));
      same(a.GetObjLensFov(o), b.GetObjLensFov(o));
      for (int32_t f = 0; f < opt.frames; ++f) {
        HexKey x, y;
        EXPECT_EQ(a.GetObjPathKey(o, f, x, HEX_SOLVE), b.GetObjPathKey(o, f, y, HEX_SOLVE));
        EXPECT_EQ(x.keytypes, y.keytypes);
        for (int c = 0; c < 6; ++c) same(x.Channel(c), y.Channel(c));
        double u = 0, v = 0;
        EXPECT_EQ(a.GetObjFovHist(o, f, u), b.GetObjFovHist(o, f, v));
        same(u, v);
        EXPECT_EQ(a.GetObjFovHistKeyType(o, f), b.GetObjFovHistKeyType(o, f));
      }
    }
    ASSERT_EQ(a.TrkCount(), b.TrkCount());
    for (int32_t t = 0; t < a.TrkCount(); ++t) {
      Vector x, y;
      a.GetTrkSolved(x, t);
      b.GetTrkSolved(y, t);
      same(x.x, y.x), same(x.y, y.y), same(x.z, y.z);
      same(a.GetTrkErr(t), b.GetTrkErr(t));
      EXPECT_EQ(a.GetTrkIsSolved(t), b.GetTrkIsSolved(t));
      EXPECT_EQ(a.GetTrkGotFar(t), b.GetTrkGotFar(t));
    }
    std::printf("%lld values compared, largest difference %.3g\n", static_cast<long long>(compared), worst);

    TempDir dir;
    const std::string path = dir.File("solved.zvj");
    ASSERT_EQ(WriteScene(d, path.c_str()), 1);
    SceneDoc back;
    ASSERT_EQ(ReadScene(back, path.c_str()), 1) << SceneIoReadErrorText();
    EXPECT_TRUE(Dump(back) == Dump(d));
    d.UndoStep();
    EXPECT_TRUE(graph.Bytes() == before);
  }
  UninstallPhaseForms();
}

}  // namespace

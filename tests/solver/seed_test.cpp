// Seeding by solve mode: the dispatch table (messages, hook prompts, stop
// word, result), idempotence, the order of linked objects, the seed-points
// frame choice and the tracker-count thresholds.
#include "solver/seed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "solver/framepose_kit.h"
#include "solver/seed_kit.h"

namespace {

// Stands in for the user interface: every message gets the same preset answer and is kept as one
// string, kind then caption then text. A box of kind 0 with caption "Cam" is stored as "0 Cam:
// ...", which is the form the dispatch table compares against.
struct RecordingHook : SolveUiHook {
  int32_t answer = 1;
  std::vector<std::string> shown;
  void SetProgress(int32_t) override {}
  int32_t Message(int32_t kind, const std::string& caption, const std::string& text) override {
    shown.push_back(std::to_string(kind) + " " + caption + ": " + text);
    return answer;
  }
};

// Matches a whole line exactly, at any position in the log. A changed prefix or punctuation mark
// therefore fails, while the order and the number of lines are left to the caller.
bool Logged(const SolveRun& c, const std::string& line) {
  for (auto& l : c.crank.log)
    if (l == line) return true;
  return false;
}

// A camera and a moving object of 10 frames, four trackers each, no keys.
void BuildPlain(SeedShot& s) {
  SeedPhase& p = s.phase;
  p.shots[0].end = 9;
  p.AddObject(-1, "Cam");
  p.AddObject(0, "Obj");
  for (int i = 0; i < 4; ++i) p.AddTracker(0, 0, 9), p.AddTracker(1, 0, 9);
  s.crank = std::make_unique<SolveRun>(p, p, &s.stop);
  s.crank->crank.UsePool(nullptr);
  // Set on the built record rather than on the phase, so it has to follow the construction of the
  // SolveRun.
  s.crank->crank.obj[1]->is_object = OBJ_IN_CAM;
  // With every key reset there is no frame pair to find, which is what makes the automatic and
  // tripod camera rows of the dispatch table end in their "Can't locate" lines.
  for (auto& o : s.crank->crank.obj)
    for (auto& t : o->trks)
      for (auto& k : t->keys) k = TrkKey();
}

}  // namespace

TEST(SeedObject, DispatchByMode) {
  const std::string noTripod = "There's no tripod mode for objects, please change the solver mode.";
  const std::string notYet = "Refine Tripod, but scene has not been solved in tripod yet.";
  // Result and stop word are separate outcomes. An automatic camera without frames gives result 0
  // and leaves the stop word at 0, whereas too few seed points gives result 0 and also sets the
  // stop word to 1.
  struct Case {
    int32_t mode;
    int32_t row;      // 0 the camera, 1 the moving object
    int32_t answer;   // of the hook
    int32_t stereo;
    int32_t result, stop;
    std::string line;  // expected in the log ("" none)
    std::string box;   // expected through the hook ("" none)
  };
  const Case cases[] = {
      {SOLVE_AUTO, 0, 1, 0, 0, 0, "Cam: Can't locate satisfactory initial frames", ""},
      {SOLVE_REFINE, 0, 1, 0, 1, 0, "", ""},
      {SOLVE_REFINE, 0, 1, CRSTEREO_RIGHT, 1, 0, "", ""},
      {SOLVE_TRIPOD, 0, 1, 0, 0, 0, "Cam: Can't locate satisfactory starting frames", ""},
      {SOLVE_TRIPOD, 1, 1, 0, 0, 1, "", "0 Obj: " + noTripod},
      {SOLVE_REFINE_TRIPOD, 1, 1, 0, 0, 1, "", "0 Obj: " + noTripod},
      {SOLVE_REFINE_TRIPOD, 0, 1, 0, 1, 0, "", "0 Cam: " + notYet},
      {SOLVE_REFINE_TRIPOD, 0, 0, 0, 0, 1, "", "0 Cam: " + notYet},
      {SOLVE_SEED_POINTS, 0, 1, 0, 0, 1,
       "Cam: *** too few points(0) for seed points mode, need 4+ very consistent or 6+ OK seed points.", ""},
      {SOLVE_FROM_PATH, 0, 1, 0, 0, 0, "Cam: *** Need a valid path with non-zero length for seed-path mode.", ""},
      {SOLVE_INDIRECT, 0, 1, 0, 1, 0, "", ""},
      {SOLVE_DISABLED, 0, 1, 0, 1, 0, "", ""},
      // A left eye without a right-eye partner is not seeded, without a message.
      {SOLVE_STEREO, 0, 1, CRSTEREO_LEFT, 0, 0, "", ""},
      {SOLVE_STEREO, 0, 1, CRSTEREO_RIGHT, 1, 0, "", ""},
      {SOLVE_MOCAP, 1, 1, 0, 1, 0, "", ""},
      {SOLVE_GEOHTRACK, 1, 1, 0, 1, 0, "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " row " << k.row << " answer " << k.answer);
    // Each row builds its own shot, because the seeded mark, the log and the stop word left by one
    // row would change what the next one sees.
    SeedShot s;
    BuildPlain(s);
    SolveRun& c = *s.crank;
    RecordingHook hook;
    hook.answer = k.answer;
    // The crank is given the address of this local hook, so the hook must stay alive through both
    // SeedObject calls of the row.
    c.crank.uiHook = &hook;
    CrankObj& o = *c.crank.obj[k.row];
    // Mode and stereo eye are overwritten on the record after construction, so one plain scene can
    // serve all rows.
    o.mode = k.mode;
    o.stereo = k.stereo;
    EXPECT_EQ(c.SeedObject(k.row), k.result);
    EXPECT_EQ(s.stop.load(), k.stop);
    // An empty line in the table leaves the log unchecked. An empty box is stricter: it requires
    // that the hook was not called for a message.
    if (!k.line.empty()) EXPECT_TRUE(Logged(c, k.line)) << (c.crank.log.empty() ? "(empty log)" : c.crank.log.back());
    if (k.box.empty()) {
      EXPECT_TRUE(hook.shown.empty());
    } else {
      // Must be an ASSERT, since the next line indexes the first entry and an empty list would be
      // read out of bounds.
      ASSERT_EQ(hook.shown.size(), 1u);
      EXPECT_EQ(hook.shown[0], k.box);
    }
    // A second call does nothing.
    const size_t lines = c.crank.log.size();
    // The answer is 1 even in rows where the first call returned 0. Here 1 means there is nothing
    // left to do for this object, not that its seeding succeeded.
    EXPECT_EQ(c.SeedObject(k.row), 1);
    EXPECT_EQ(c.crank.log.size(), lines);
  }
}

// No hook is installed here. The text that would have gone into the box is logged with "*** "
// after the caption, and the call goes on as it does for answer 1 in the dispatch table: result 1,
// stop word 0.
TEST(SeedObject, QuietModeAnswersAndLogsTheBox) {
  SeedShot s;
  BuildPlain(s);
  SolveRun& c = *s.crank;
  c.crank.obj[0]->mode = SOLVE_REFINE_TRIPOD;
  EXPECT_EQ(c.SeedObject(0), 1);
  EXPECT_TRUE(Logged(c, "Cam: *** Refine Tripod, but scene has not been solved in tripod yet."));
  EXPECT_EQ(s.stop.load(), 0);
}

TEST(SeedObject, FromPathLoadsTheSeedPath) {
  SeedShot s;
  BuildPlain(s);
  // The path is put into the phase after the SolveRun was built, so the test also shows that it is
  // read when the object is seeded. Frame f lies at x = 0.1 f, hence 0.7 at frame 7 below.
  for (int f = 0; f < 10; ++f) {
    MemSample m;
    m.pos = Vector(0.1 * f, 0, 0);
    m.valid = 2;
    s.phase.objs[0].seed[f] = m;
  }
  SolveRun& c = *s.crank;
  c.crank.obj[0]->mode = SOLVE_FROM_PATH;
  EXPECT_EQ(c.SeedObject(0), 1);
  EXPECT_EQ(c.crank.obj[0]->nCamValid, 10);
  EXPECT_NEAR(c.crank.obj[0]->Pos(7).x, 0.7, 1e-12);
}

TEST(CreateInitialSolution, LinkedObjectsAfterTheOthersAndFailuresStop) {
  // Three cameras: 0 linked to 1 (deferred), 1 and 2 direct; 2 fails.
  SeedShot s;
  SeedPhase& p = s.phase;
  p.shots.resize(3);
  for (int i = 0; i < 3; ++i) {
    p.shots[i].end = 9;
    p.AddObject(-1, "Cam" + std::to_string(i), i);
    for (int f = 0; f < 10; ++f) {
      MemSample m;
      m.pos = Vector(0.1 * f, i, 0);
      m.valid = 2;
      p.objs[i].seed[f] = m;
    }
    p.objs[i].mode = SOLVE_FROM_PATH;
    for (int t = 0; t < 4; ++t) p.AddTracker(i, 0, 9);
  }
  // Camera 2 loses its path after the loop filled it in, which is the one cause of failure in this
  // scene. Cameras 0 and 1 keep ten usable frames each.
  p.objs[2].seed.clear();
  s.crank = std::make_unique<SolveRun>(p, p, &s.stop);
  SolveRun& c = *s.crank;
  c.crank.UsePool(nullptr);
  c.crank.obj[0]->linkedObj = 1;
  // Checks the setup before the run, so that an object marked as ignored is not mistaken for one
  // that was deferred.
  for (auto& o : c.crank.obj) ASSERT_FALSE(o->ignore) << o->text;
  EXPECT_FALSE(c.CreateInitialSolution());
  EXPECT_EQ(c.crank.obj[1]->seeded, 1);
  // Seeded is 1 for the camera that failed too, so the field records that seeding was attempted.
  // Success has to be taken from the return value.
  EXPECT_EQ(c.crank.obj[2]->seeded, 1);
  EXPECT_EQ(c.crank.obj[0]->seeded, 0);  // deferred, never reached
  EXPECT_EQ(s.stop.load(), 0);     // a From Path failure leaves the stop word
  EXPECT_TRUE(Logged(c, "Cam2: *** Need a valid path with non-zero length for seed-path mode."));
}

TEST(ChooseSeedFrame, BestFrameTiesEndsAndTrackerCounts) {
  struct Case {
    int32_t seeds;      // seed trackers
    int32_t hideFrame;  // frame whose seed keys are cleared for half the seeds, -1 none
    int32_t result, start, end;
  };
  // Equal counts: the earliest frame; frames 0 and 1 thinned: the last frame,
  // whose end is the frame before; 4 seeds estimate, 3 do not.
  const Case cases[] = {{8, -1, -1, 0, 1}, {8, 1, -1, 0, 2}, {8, 0, -1, 1, 2}, {4, -1, -1, 0, 1}, {3, -1, 3, 0, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.seeds << " seeds, hide " << k.hideFrame);
    PoseScene s;
    PoseOpts opt;
    opt.trackers = 12;
    BuildPoseScene(s, 17, opt);
    SolveRun& c = *s.crank;
    CrankObj& o = s.Cam();
    const double R1[3][3] = {};
    (void)R1;
    // Has to be read before the loops below, which overwrite each camera position with (9, 9, 9).
    const Vector truth0 = o.Pos(k.start);
    for (size_t i = 0; i < o.trks.size(); ++i) {
      CrankTrk& t = *o.trks[i];
      t.isSeed = static_cast<int32_t>(i) < k.seeds;
      // The known position moves into the seed of the phase row this tracker came from, and is
      // then cleared on the tracker. The pose can then be recovered only by way of the seeds.
      s.phase.trks[static_cast<size_t>(t.trkRow)].seed = t.trkPos;
      t.solvable = 0;
      t.trkPos = Vector();
      // A weight of 0 makes the key count as missing. With 8 seeds and frame 0 hidden, frame 0
      // keeps 4 seeds while frames 1 and 2 have 8 each, and the earlier of the tied frames, 1,
      // wins.
      if (k.hideFrame >= 0 && static_cast<int32_t>(i) < k.seeds / 2) t.keys[k.hideFrame].w = 0.0f;
    }
    if (k.hideFrame == 1)
      for (size_t i = 0; i < o.trks.size(); ++i)
        if (static_cast<int32_t>(i) < k.seeds / 2) o.trks[i]->keys[0].w = 0.0f;
    // The far-off position makes sure that a pose which was never written fails the distance check
    // further down.
    for (int32_t f = 0; f < o.nframe; ++f) o.SetCamValid(f, false), o.SetPos(f, Vector(9, 9, 9));
    // This row is checked against the literals below, not against the start and end in its table
    // entry, because frame 0 was thinned as well. Frames 0 and 1 keep 4 seeds each and frame 2
    // keeps all 8.
    if (k.hideFrame == 1) {
      // Frames 0 and 1 thinned: the seed frame is the last.
      EXPECT_EQ(c.ChooseSeedFrame(0), -1);
      EXPECT_EQ(s.phase.objs[0].startF, 2);
      EXPECT_EQ(s.phase.objs[0].endF, 1);
      continue;
    }
    // The result is -1 when a pose was estimated. With three seeds it is 3 and no pose is checked,
    // yet the chosen frames are still written to the phase and logged.
    EXPECT_EQ(c.ChooseSeedFrame(0), k.result);
    EXPECT_EQ(s.phase.objs[0].startF, k.start);
    EXPECT_EQ(s.phase.objs[0].endF, k.end);
    if (k.result == -1) {
      EXPECT_TRUE(o.camValid[k.start]);
      EXPECT_LT((o.Pos(k.start) - truth0).Length(), 1e-5);
    }
    EXPECT_TRUE(Logged(c, "Camera01: Using frame " + std::to_string(k.start) + " for seeding"));
  }
}

TEST(TrackerCountThresholds, Table) {
  struct Case {
    int32_t mode, lens;
    TrackerCounts want;
  };
  const Case cases[] = {
      {SOLVE_AUTO, FOV_FIXED, {6, 4, 3, 2}},   {SOLVE_AUTO, FOV_ZOOM, {7, 4, 3, 2}},
      {SOLVE_TRIPOD, FOV_ZOOM, {3, 2, 3, 2}},  {SOLVE_REFINE_TRIPOD, FOV_FIXED, {3, 2, 3, 2}},
      {SOLVE_MOCAP, FOV_FIXED, {1, 0, 1, 0}},  {SOLVE_GEOHTRACK, FOV_ZOOM, {0, 0, 0, 0}},
      {SOLVE_STEREO, FOV_ZOOM, {7, 4, 3, 2}},  {SOLVE_SEED_POINTS, FOV_KNOWN, {6, 4, 3, 2}},
  };
  for (const Case& k : cases) {
    SeedPhase p;
    p.AddObject(-1, "Cam");
    p.AddObject(0, "Obj");
    // The lens mode is set on the camera, row 0, and the solve mode on the object, row 1, while
    // the thresholds are asked for row 1. The lens must therefore be looked up through the parent:
    // automatic mode gives 6 first with a fixed lens and 7 with a zoom, but tripod with a zoom
    // stays at 3.
    p.objs[0].lensMode = k.lens;
    p.objs[1].mode = k.mode;
    const TrackerCounts t = TrackerCountThresholds(p, p, 1);
    EXPECT_EQ(t.good, k.want.good) << k.mode << " " << k.lens;
    EXPECT_EQ(t.minimum, k.want.minimum);
    EXPECT_EQ(t.holdGood, k.want.holdGood);
    EXPECT_EQ(t.holdMinimum, k.want.holdMinimum);
  }
}

#include "solver/grow_kit.h"

TEST(CreateInitialSolution, AutomaticCameraSeedsAndGrowsToTheTruth) {
  GrowShot s;
  ShotOpts opt;
  opt.frames = 60;
  opt.trackers = 80;
  opt.sigmaPx = 0.25;
  opt.lensMode = FOV_FIXED;
  opt.step = 0.1;
  // The end frame is set through the callback while the shot is being built. It is the 20 in the
  // "frames 0 and 20" line expected below.
  BuildGrowShot(s, opt, [](MemPhase& p) { p.objs[0].endF = 20; });
  SolveRun& c = *s.crank;
  CrankObj& o = *c.crank.obj[0];
  o.mode = SOLVE_AUTO;
  // From here to the lens reset the known solution is wiped, so that the path, points and field of
  // view compared at the end can come only from seeding and growing.
  for (int32_t f = 0; f < o.nframe; ++f) o.SetCamValid(f, false), o.cam->SetLensValid(f, false);
  for (auto& t : o.trks) t->solvable = 0, t->trkPos = Vector();
  // The half-angle tangent is 1 / (invTanHalfFov * fovScale), so setting both to 1 starts the lens
  // at 90 degrees, well away from the true value of about 64.
  o.cam->fovScale = 1.0;
  for (auto& v : o.cam->invTanHalfFov) v = 1.0;
  ASSERT_TRUE(c.CreateInitialSolution());
  EXPECT_EQ(s.stop.load(), 0);
  EXPECT_TRUE(Logged(c, "Camera01: Using frames 0 and 20 for starters"));
  EXPECT_EQ(o.nCamValid, o.nframe);
  const FitResult r = FitToTruth(o, s.truth);
  EXPECT_LT(r.worstPath, 2e-3);
  EXPECT_LT(r.worstPoint, 1e-2);  // the worst tracker of 80 under 0.25 px noise
  // Frame 10 can speak for the whole shot because the lens is fixed. The expected angle is 2
  // atan(1 / 1.6), about 64.0 degrees, with 0.2 degrees allowed.
  const double fov = 2.0 * std::atan(1.0 / (o.cam->invTanHalfFov[10] * o.cam->fovScale)) * 180.0 / M_PI;
  EXPECT_NEAR(fov, 2.0 * std::atan(1.0 / 1.6) * 180.0 / M_PI, 0.2);
}

namespace {

// Records the order in which the objects' seed paths are read.
struct OrderPhase : SeedPhase {
  mutable std::vector<int32_t> order;  // read through const queries
  // Keeps only the first sighting of each object. A path is read frame by frame, and without this
  // check one object would fill the list with repeats.
  void Note(int32_t o) const {
    if (std::find(order.begin(), order.end(), o) == order.end()) order.push_back(o);
  }
  // Both path queries are watched, since a seed path may be read through either. Other path
  // choices pass unrecorded, and the base class still supplies the answer.
  int32_t GetObjPathKey(int32_t o, int32_t f, HexKey& out, int32_t choice) const override {
    if (choice == PATH_SEED) Note(o);
    return SeedPhase::GetObjPathKey(o, f, out, choice);
  }
  int32_t GetObjTransform(int32_t o, int32_t f, Transform& pose, int32_t choice) const override {
    if (choice == PATH_SEED) Note(o);
    return SeedPhase::GetObjTransform(o, f, pose, choice);
  }
};

}  // namespace

TEST(CreateInitialSolution, CamerasThenObjectsEachWithTheLinkedOnesLastInTheirOrder) {
  struct Case {
    std::vector<int32_t> links;  // per object row: the row its trackers link to, -1 none
    std::vector<int32_t> want;   // the order of seeding
  };
  // Rows 0..3 cameras, 4..5 moving objects (of cameras 1 and 3).
  const Case cases[] = {
      {{1, -1, 3, -1, 5, -1}, {1, 3, 0, 2, 5, 4}},
      {{-1, -1, -1, -1, -1, -1}, {0, 1, 2, 3, 4, 5}},
      {{2, 3, -1, -1, -1, 4}, {2, 3, 0, 1, 4, 5}},
      {{-1, 0, -1, 0, 1, 1}, {0, 2, 1, 3, 4, 5}},
  };
  for (const Case& k : cases) {
    OrderPhase p;
    // Only the stop word of this shot is used; the solver below runs on the OrderPhase instead of
    // the shot's own phase.
    SeedShot s;
    p.shots.resize(4);
    for (int i = 0; i < 6; ++i) {
      const bool cam = i < 4;
      if (cam) p.shots[i].end = 9;
      // Row 4 hangs on camera 1 and row 5 on camera 3, and each object shares the shot of its
      // camera.
      p.AddObject(cam ? -1 : (i == 4 ? 1 : 3), (cam ? "Cam" : "Obj") + std::to_string(i), cam ? i : (i == 4 ? 1 : 3));
      for (int f = 0; f < 10; ++f) {
        MemSample m;
        m.pos = Vector(0.1 * f, i, 0);
        m.valid = 2;
        p.objs[i].seed[f] = m;
      }
      p.objs[i].mode = SOLVE_FROM_PATH;
      for (int t = 0; t < 4; ++t) p.AddTracker(i, 0, 9);
    }
    SolveRun c(p, p, &s.stop);
    c.crank.UsePool(nullptr);
    for (int i = 4; i < 6; ++i) c.crank.obj[i]->is_object = OBJ_IN_WLD;
    for (int i = 0; i < 6; ++i) c.crank.obj[i]->linkedObj = k.links[i];
    for (auto& o : c.crank.obj) ASSERT_FALSE(o->ignore) << o->text;
    // Since Note keeps first sightings, any read made during construction would otherwise fix an
    // object's place before seeding starts.
    p.order.clear();  // the records' own reads
    c.CreateInitialSolution();
    EXPECT_EQ(p.order, k.want);
    for (auto& o : c.crank.obj) EXPECT_EQ(o->seeded, 1) << o->text;
  }
}

#include "bundle/stereorig.h"
#include "solver/solverun.h"

TEST(SeedObject, SeedingsThatSucceedByMode) {
  // The rows of the dispatch that seed something: result 1, stop word 0, the
  // object seeded with a valid frame; the second call does nothing.
  auto check = [](SolveRun& c, std::atomic<int32_t>& stop, int32_t mode) {
    CrankObj& o = *c.crank.obj[0];
    o.mode = mode;
    ASSERT_EQ(c.SeedObject(0), 1) << (c.crank.log.empty() ? "(empty log)" : c.crank.log.back());
    EXPECT_EQ(stop.load(), 0);
    EXPECT_EQ(o.seeded, 1);
    EXPECT_GT(o.nCamValid, 0);
    if (mode == SOLVE_STEREO || mode == SOLVE_REFINE) {
      // The right eye has nothing of its own to do; under constraints the
      // left eye's refine marks it seeded.
      EXPECT_EQ(c.crank.obj[1]->seeded, mode == SOLVE_REFINE ? 1 : 0);
      // The caller's mode was given to object 0 only, so the right eye needs it before its own
      // call.
      c.crank.obj[1]->mode = mode;
      EXPECT_EQ(c.SeedObject(1), 1);
    }
    const size_t lines = c.crank.log.size();
    EXPECT_EQ(c.SeedObject(0), 1);
    EXPECT_EQ(c.crank.log.size(), lines);
  };
  {
    SCOPED_TRACE("automatic camera");
    PairTruth t;
    // Focal factor for a full horizontal angle of 40 degrees: 1 / tan(20 degrees), about 2.75.
    t.focal = 1.0 / std::tan(40 * M_PI / 360.0);
    t.T = Vector(0.9, 0.1, -0.2);
    t.T = t.T / t.T.Length();
    seedkit::RotXYZ(0.02, -0.05, 0.01, t.Rb);
    seedkit::MakePoints(t, 60, 12);
    SeedShot s;
    BuildPairShot(s, t, 12, 0, 11, 0.0, 3);
    check(*s.crank, s.stop, SOLVE_AUTO);
    int32_t solvable = 0;
    for (auto& tp : s.Cam().trks) solvable += tp->solvable;
    // BuildPairShot leaves every tracker unsolvable, so those counted here were made solvable by
    // the seeding. At least half of the 60 are required.
    EXPECT_GE(solvable, 30);
  }
  {
    SCOPED_TRACE("tripod camera");
    GrowShot g;
    ShotOpts opt;
    opt.frames = 60;
    opt.trackers = 80;
    opt.tripod = true;
    opt.lensMode = FOV_KNOWN;
    BuildGrowShot(g, opt, [](MemPhase& p) { p.objs[0].startF = 0, p.objs[0].endF = 12; });
    CrankObj& o = *g.crank->crank.obj[0];
    for (auto& t : o.trks) t->solvable = 0;
    for (int32_t f = 0; f < o.nframe; ++f) o.SetCamValid(f, false);
    check(*g.crank, g.stop, SOLVE_TRIPOD);
  }
  {
    SCOPED_TRACE("seed points");
    PoseScene ps;
    PoseOpts opt;
    opt.trackers = 12;
    BuildPoseScene(ps, 17, opt);
    std::atomic<int32_t> stop{0};
    // The scene is pointed at a local stop word so that check can read the same one the solver
    // writes.
    ps.crank->crank.stop = &stop;
    CrankObj& o = ps.Cam();
    for (auto& t : o.trks) {
      t->isSeed = 1;
      ps.phase.trks[static_cast<size_t>(t->trkRow)].seed = t->trkPos;
      t->solvable = 0;
      t->trkPos = Vector();
    }
    for (int32_t f = 0; f < o.nframe; ++f) o.SetCamValid(f, false);
    check(*ps.crank, stop, SOLVE_SEED_POINTS);
  }
  for (int32_t mode : {SOLVE_STEREO, SOLVE_REFINE}) {
    SCOPED_TRACE(mode == SOLVE_STEREO ? "stereo left eye" : "refine, stereo left eye under constraints");
    stereorig::RigOptions ro;
    ro.trackers = 30;
    for (int ch = 0; ch < 6; ++ch) ro.modes[ch] = 0;
    stereorig::Rig rig = stereorig::MakeRig<SolveRun>(41, ro);
    // The downcast is valid because MakeRig was instantiated with SolveRun.
    SolveRun& c = *static_cast<SolveRun*>(rig.g.run);
    std::atomic<int32_t> stop{0};
    c.crank.stop = &stop;
    // The stereo case must find the points itself, so they are cleared. The refine case keeps the
    // rig's existing solution, as that is what it starts from.
    if (mode == SOLVE_STEREO)
      for (auto& ob : c.crank.obj)
        for (auto& t : ob->trks) t->trkPos = Vector(), t->solvable = 0;
    if (mode == SOLVE_REFINE) c.crank.constrain = 1;
    check(c, stop, mode);
  }
}

// The pass-through phase: its identity and post-step answers, every setter
// read back through its query and undone by one undo step, indexes outside
// their tables writing nothing, the solve records built over it equal to those
// of the in-memory phase, and a Refine solve run through its Solve.
#include "phases/passthru.h"
#include "support/phaseforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bundle/crank.h"
#include "bundle/solvekit.h"
#include "phases/testkit.h"
#include "scene/delete.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "solver/solverun.h"
#include "support/expect_assert.h"
#include "tracking/pathfilter.h"
#include "tracking/zwt.h"

namespace {

using namespace phtest;

// The identity answers are those of a phase with no row of its own: kind and row are -1, it has no
// inputs, and asking for input 0 answers null instead of failing.
TEST(PassThruPhase, IdentityAndPostSteps) {
  PhaseScene s;
  PassThruPhase p(s.doc);
  std::string t;
  p.KindName(t);
  EXPECT_EQ(t, "PassThruKind");
  p.GetName(t);
  EXPECT_EQ(t, "Overall Scene");
  p.Describe(t);
  EXPECT_EQ(t, "Access to 'Regular' Scene");
  EXPECT_EQ(p.Kind(), -1);
  EXPECT_EQ(p.Row(), -1);
  EXPECT_EQ(p.NumInputs(), 0);
  EXPECT_EQ(p.Input(0), nullptr);
  // Steps 1-4 and 7-99 always, 100 and above never; 5 follows the scene's
  // texture switch, 6 the document's copy of the automatic placement.
  for (int32_t step = 1; step < 120; ++step) {
    // The two switchable steps are left out because their answer depends on the scene; the block
    // below sets their switches. Running to 119 covers both sides of the border: 99 must answer 1
    // and 100 must answer 0.
    if (step == POSTSTEP_TEXTURES || step == POSTSTEP_AUTOPLACE) continue;
    EXPECT_EQ(p.WantsPostStep(step), step < 100 ? 1 : 0) << step;
  }
  struct Case {
    int32_t texture, fullAuto;
  };
  // Crossing both switches shows that neither answer leaks into the other. With {1, 0} the texture
  // step must answer 1 while automatic placement still answers 0.
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
    // The texture switch is a scene attribute and goes through the document's setter;
    // solveFullAuto is a plain member of the document and is assigned directly. The same phase
    // object answers for all four cases, so it must read both at the time of the question and not
    // keep them from its construction.
    s.scene.Fill([&] { s.doc.SetInt(c.texture, A_SCENE, SCENE_RUNTEXTURE); });
    s.doc.solveFullAuto = c.fullAuto;
    EXPECT_EQ(p.WantsPostStep(POSTSTEP_TEXTURES), c.texture);
    EXPECT_EQ(p.WantsPostStep(POSTSTEP_AUTOPLACE), c.fullAuto);
  }
}

TEST(PassThruPhase, WeightScaleHalvesTheKeysInsideTheShotAndAddsNone) {
  PhaseScene s;
  PassThruPhase p(s.doc);
  const int32_t t = s.trk[0];                               // keys at 0 (1.0) and 6 (0.5)
  s.scene.Fill([&] { s.axs().SetTrkWeight(t, 20, 0.8); });  // past the shot's end
  // Three keys before and three after: the scale has to rewrite existing keys in place. Adding one
  // at the shot's border to protect the outer key would fail the second count.
  ASSERT_EQ(s.doc.GetCount(A_TRACKER, t, TRACKER_WEIGHT), 3);
  s.doc.BeginUndo();
  p.SetTrkWeightScale(t, 0.5);
  s.doc.AcceptUndo("scale");
  ASSERT_EQ(s.doc.GetCount(A_TRACKER, t, TRACKER_WEIGHT), 3);
  // The expected values are 1.0 * 0.5 = 0.5 at frame 0 and 0.5 * 0.5 = 0.25 at frame 6, both exact
  // in binary, so they are compared without a tolerance. The key at 20 keeps its 0.8 because it
  // lies outside the shot.
  GenKey k[3];
  for (int32_t i = 0; i < 3; ++i) s.doc.GetValue(DT_GENKEY, &k[i], sizeof(GenKey), A_TRACKER, t, TRACKER_WEIGHT, i);
  EXPECT_EQ(k[0].frame, 0);
  EXPECT_EQ(k[0].val[0], 0.5);
  EXPECT_EQ(k[1].frame, 6);
  EXPECT_EQ(k[1].val[0], 0.25);
  EXPECT_EQ(k[2].frame, 20);
  EXPECT_EQ(k[2].val[0], 0.8);
  // Frame 3 has no key of its own, so this compares how the phase and the tracker reader arrive at
  // a weight between the scaled keys at 0 and 6.
  EXPECT_EQ(p.GetTrkWeight(t, 3), Trk(s.doc).GetTrkWeight(t, 3));
}

TEST(PassThruPhase, StereoValueLeavesOneKeyAtFrameZero) {
  PhaseScene s;
  PassThruPhase p(s.doc);
  // The argument order is channel, shot, value, so channel 2 of shot 1 is the attribute
  // SHOT_STGEOM0 + 2 of row 1. It must start with two keys, or the drop to one afterwards would
  // prove nothing.
  ASSERT_EQ(s.doc.GetCount(A_SHOT, 1, SHOT_STGEOM0 + 2), 2);
  s.doc.BeginUndo();
  p.SetStereoValue(2, 1, 0.125);
  s.doc.AcceptUndo("stereo");
  ASSERT_EQ(s.doc.GetCount(A_SHOT, 1, SHOT_STGEOM0 + 2), 1);
  GenKey k;
  s.doc.GetValue(DT_GENKEY, &k, sizeof k, A_SHOT, 1, SHOT_STGEOM0 + 2, 0);
  EXPECT_EQ(k.frame, 0);
  // With a single key the value holds over the whole shot, also at frames far from the key.
  for (int32_t f : {0, 5, 11}) EXPECT_EQ(p.StereoValueAt(2, 1, f), 0.125);
  // The answer is a position in the key list, not a frame: 0 is the first key, and -1 means that
  // the asked frame has no key.
  EXPECT_EQ(p.StereoKeyIndex(2, 1, 0), 0);
  EXPECT_EQ(p.StereoKeyIndex(2, 1, 6), -1);
}

// Rows 0 to 2 of a Transform hold the rotation and row 3 the position. The angles are applied in
// ZXY order here, while MakeHexKey takes its position and angles as two vectors.
Transform Pose(double a, double b, double c, const Vector& at) {
  Transform t;
  t.RotFromAnglesZXY(Vector(a, b, c));
  t.SetRow(3, at);
  return t;
}

// Compares all twelve numbers, rotation and position alike, against one absolute tolerance; a
// failure names the row and column.
void ExpectNear(const Transform& a, const Transform& b, double tol) {
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.m[r][k], b.m[r][k], tol) << r << "," << k;
}

// A setter and what its query answers afterwards.
struct RoundTrip {
  // The name labels both the failure trace and the undo group the setter runs in.
  const char* name;
  // Runs inside an undo group that the caller has opened, so it must leave opening and closing
  // groups to the caller. It may call several setters; together they still have to form one undo
  // step.
  std::function<void(PhaseNode&, PhaseScene&)> set;
  // Runs after the group is accepted and should only read, because the undo that follows is
  // expected to restore the bytes from before the setter.
  std::function<void(PhaseNode&, PhaseScene&)> expect;
};

// The entries run in two ways: one by one on fresh scenes, and all setters in sequence on one
// scene inside one group. A new entry's setter therefore has to work on a scene that earlier
// entries have already changed. Its expectations are checked on a fresh scene only.
std::vector<RoundTrip> RoundTrips() {
  // The key and the pose are locals of this function while the lambdas outlive it, so the entries
  // that use them capture by value. A reference capture would dangle once the table is returned.
  const HexKey key = MakeHexKey(Vector(1.5, -2, 3), Vector(0.1, -0.2, 0.3), SAMPLE_KEY, 0x15);
  const Transform T = Pose(0.2, -0.1, 0.4, Vector(3, 4, 5));
  return {
      {"SetShotRate", [](PhaseNode& p, PhaseScene&) { p.SetShotRate(2, 29.97); },
       [](PhaseNode& p, PhaseScene&) { EXPECT_EQ(p.GetShotRate(2), 29.97); }},
      {"SetShotBias", [](PhaseNode& p, PhaseScene&) { p.SetShotBias(2, -0.5); },
       [](PhaseNode& p, PhaseScene&) { EXPECT_EQ(p.GetShotBias(2), -0.5); }},
      {"SetObjStartEndFrame", [](PhaseNode& p, PhaseScene& s) { p.SetObjStartFrame(s.cam, 3), p.SetObjEndFrame(s.cam, 8); },
       [](PhaseNode& p, PhaseScene& s) {
         EXPECT_EQ(p.GetObjStartFrame(s.cam), 3);
         EXPECT_EQ(p.GetObjEndFrame(s.cam), 8);
       }},
      {"SetObjScnErr", [](PhaseNode& p, PhaseScene& s) { p.SetObjScnErr(s.left, 0.125); },
       [](PhaseNode& p, PhaseScene& s) { EXPECT_EQ(p.GetObjScnErr(s.left), 0.125); }},
      {"SetObjPathKey",
       [=](PhaseNode& p, PhaseScene& s) {
         // One key goes to the solved path of one object and one to the seed path of another, so
         // the path choice of the setter (HEX_SOLVE, HEX_SEED) is checked against that of the
         // query (PATH_SOLVED, PATH_SEED).
         p.SetObjPathKey(s.obj, 4, key, HEX_SOLVE), p.SetObjPathKey(s.vr, 2, key, HEX_SEED);
       },
       [=](PhaseNode& p, PhaseScene& s) {
         HexKey k;
         // The query answers the sample's state and fills the key through its argument. Position
         // and angles are compared for equality because the key is handed over as a whole, with no
         // conversion to a matrix and back.
         EXPECT_EQ(p.GetObjPathKey(s.obj, 4, k, PATH_SOLVED), SAMPLE_KEY);
         EXPECT_EQ(HexKeyPos(k), HexKeyPos(key));
         EXPECT_EQ(HexKeyAngles(k), HexKeyAngles(key));
         EXPECT_EQ(k.keytypes, 0x15);
         EXPECT_EQ(p.GetObjPathKey(s.vr, 2, k, PATH_SEED), SAMPLE_KEY);
         EXPECT_EQ(HexKeyPos(k), HexKeyPos(key));
       }},
      {"SetObjTransform", [=](PhaseNode& p, PhaseScene& s) { p.SetObjTransform(s.cam, 5, T, SAMPLE_KEY, 0x7); },
       [=](PhaseNode& p, PhaseScene& s) {
         // A HexKey holds position and angles, so a pose stored as a matrix has to be rebuilt from
         // them when read. That rounding is why the comparison uses 1e-12 while the sample state
         // and key types must match exactly.
         Transform got;
         int32_t kt = 0;
         EXPECT_EQ(p.GetObjSolvedPose(s.cam, 5, got, kt), SAMPLE_KEY);
         EXPECT_EQ(kt, 0x7);
         ExpectNear(got, T, 1e-12);
       }},
      {"SetObjTransformIn", [=](PhaseNode& p, PhaseScene& s) { p.SetObjTransformIn(s.obj, 6, T, HEX_SEED); },
       [=](PhaseNode& p, PhaseScene& s) {
         Transform got;
         int32_t kt = 0;
         // This setter takes no sample state, so the query is only required to answer something
         // other than 0, the answer for an invalid sample.
         EXPECT_NE(p.GetObjSeedPose(s.obj, 6, got, kt), 0);
         ExpectNear(got, T, 1e-12);
       }},
      {"SetObjFovHist",
       [](PhaseNode& p, PhaseScene& s) {
         p.SetObjFovHist(s.left, 7, 1.25, SAMPLE_KEY), p.SetObjFovHistKeyType(s.left, 7, 0);
       },
       [](PhaseNode& p, PhaseScene& s) {
         double fov = 0;
         // The key type sits beside the sample: setting it to 0 must leave both the state
         // SAMPLE_KEY and the value 1.25 as the setter before it wrote them.
         EXPECT_EQ(p.GetObjFovHist(s.left, 7, fov), SAMPLE_KEY);
         EXPECT_EQ(fov, 1.25);
         EXPECT_EQ(p.GetObjFovHistKeyType(s.left, 7), 0);
       }},
      {"ClearObjPathAndFovHist",
       [](PhaseNode& p, PhaseScene& s) { p.ClearObjPathHist(s.right), p.ClearObjFovHist(s.right); },
       [](PhaseNode& p, PhaseScene& s) {
         // The clear empties the path that HasObjPath asks about with false and has to leave the
         // one it asks about with true, so both are checked after the same call.
         EXPECT_FALSE(p.HasObjPath(s.right, false));
         EXPECT_TRUE(p.HasObjPath(s.right, true));
         EXPECT_FALSE(p.HasObjFov(s.right));
       }},
      {"PlainLens",
       [](PhaseNode& p, PhaseScene& s) {
         // The values all differ, 0.01 to 0.09, so a setter that writes into a neighbour's place,
         // or a query that reads from one, gives a wrong number instead of passing by chance.
         p.SetObjDistort(s.right, 0.01), p.SetObjCubic(s.right, 0.02), p.SetObjQuartic(s.right, 0.03);
         p.SetObjLensCenter(s.right, Point(0.04, 0.05)), p.SetObjSquash(s.right, 0.06);
         p.SetObjLensFov(s.right, 0.07), p.SetObjLensScale(s.right, 0.08), p.SetObjLensAux(s.right, 0.09);
       },
       [](PhaseNode& p, PhaseScene& s) {
         EXPECT_EQ(p.GetObjDistort(s.right), 0.01);
         EXPECT_EQ(p.GetObjCubic(s.right), 0.02);
         EXPECT_EQ(p.GetObjQuartic(s.right), 0.03);
         EXPECT_EQ(p.GetObjLensCenter(s.right).x, 0.04);
         EXPECT_EQ(p.GetObjLensCenter(s.right).y, 0.05);
         EXPECT_EQ(p.GetObjSquash(s.right), 0.06);
         EXPECT_EQ(p.GetObjLensFov(s.right), 0.07);
         EXPECT_EQ(p.GetObjLensScale(s.right), 0.08);
         EXPECT_EQ(p.GetObjLensAux(s.right), 0.09);
       }},
      {"AdvParmKeys", [](PhaseNode& p, PhaseScene& s) { p.InitObjAdvParm(2, s.cam), p.SetObjAdvParmKey(2, s.cam, 4, 0.3); },
       [](PhaseNode& p, PhaseScene& s) {
         // The count leaves out the default element, although that element can still be reached at
         // the index after the last key.
         EXPECT_EQ(p.NumObjAdvParmKeys(2, s.cam), 1);
         EXPECT_EQ(p.GetObjAdvParm(2, s.cam, 4), 0.3);
         EXPECT_EQ(p.GetObjAdvParmKeyFrame(2, s.cam, 0), 4);
         EXPECT_EQ(p.GetObjAdvParmKeyFrame(2, s.cam, 1), -1);  // the default element
       }},
      {"AdvParmStartedEmpty", [](PhaseNode& p, PhaseScene& s) { p.InitObjAdvParm(1, s.cam); },
       [](PhaseNode& p, PhaseScene& s) {
         EXPECT_EQ(p.NumObjAdvParmKeys(1, s.cam), 0);
         EXPECT_EQ(p.GetObjAdvParm(1, s.cam, 3), 0.0);  // the identity value of model 3's parameter
       }},
      {"AnaDistKeys",
       [](PhaseNode& p, PhaseScene& s) {
         // InitObjAnaDist has to come first, since a key set on a list that was never started is
         // dropped. The list is ordered by frame here: the key at 2 is index 0 and the key at 10
         // is index 1, which is what FindObjAnaDistKey answers.
         p.InitObjAnaDist(s.cam), p.SetObjAnaDistKey(s.cam, 2, 9.0), p.SetObjAnaDistKey(s.cam, 10, 11.0);
       },
       [](PhaseNode& p, PhaseScene& s) {
         EXPECT_EQ(p.NumObjAnaDistKeys(s.cam), 2);
         EXPECT_EQ(p.GetObjAnaDist(s.cam, 2), 9.0);
         EXPECT_EQ(p.GetObjAnaDist(s.cam, 10), 11.0);
         EXPECT_EQ(p.FindObjAnaDistKey(s.cam, 10), 1);
       }},
      {"TrackerSelection", [](PhaseNode& p, PhaseScene& s) { p.ClearTrackerSel(), p.SetTrackerSel(s.trk[1], true); },
       [](PhaseNode& p, PhaseScene& s) {
         EXPECT_FALSE(p.IsTrackerSel(s.trk[0]));
         EXPECT_TRUE(p.IsTrackerSel(s.trk[1]));
         // SelTracker takes a position within the selection, not a tracker row: position 0 of a
         // selection holding one tracker answers that tracker's row.
         int32_t t = -1;
         EXPECT_EQ(p.NumSelTrackers(), 1);
         EXPECT_EQ(p.SelTracker(t, 0), s.trk[1]);
       }},
      {"TrackerValues",
       [](PhaseNode& p, PhaseScene& s) {
         const int32_t t = s.trk[2];
         // The wanted and the reached far state get opposite values, 1 and 0, so the two flags
         // cannot be mixed up unnoticed. The same holds for the seed and the solved position,
         // which differ in all three coordinates.
         p.SetTrkAxLock(t, 0x5), p.SetTrkSeed(t, Vector(7, 8, 9)), p.SetTrkLink(t, s.trk[3]);
         p.SetTrkSolved(t, Vector(-1, -2, -3), 1), p.SetTrkErr(t, 0.75), p.SetTrkWantFar(t, 1);
         p.SetTrkGotFar(t, 0), p.SetTrkIsZWT(t, 1);
       },
       [](PhaseNode& p, PhaseScene& s) {
         const int32_t t = s.trk[2];
         Vector v;
         int32_t l = -1;
         EXPECT_EQ(p.GetTrkAxLock(t), 0x5);
         EXPECT_EQ(p.GetTrkSeed(v, t), Vector(7, 8, 9));
         EXPECT_EQ(p.GetTrkLink(l, t), s.trk[3]);
         EXPECT_EQ(p.GetTrkSolved(v, t), Vector(-1, -2, -3));
         EXPECT_EQ(p.GetTrkIsSolved(t), 1);
         EXPECT_EQ(p.GetTrkErr(t), 0.75);
         EXPECT_EQ(p.GetTrkWantFar(t), 1);
         EXPECT_EQ(p.GetTrkGotFar(t), 0);
         EXPECT_EQ(p.GetTrkIsZWT(t), 1);
       }},
      {"TrkIndPath",
       [](PhaseNode& p, PhaseScene& s) {
         p.ClearTrkIndPath(s.trk[0]), p.SetTrkIndPathKey(s.trk[0], 3, Vector(0.5, -2.25, 3), 2);
       },
       [](PhaseNode& p, PhaseScene& s) {
         // A key at frame 3 of a cleared path makes the list four entries long, frames 0 to 3.
         // Frame 2 was never written and has to answer flag 0, so a reader can tell a filler entry
         // from a sample.
         Vector v;
         EXPECT_EQ(p.GetTrkIndPathKey(s.trk[0], 3, v), 2);
         EXPECT_EQ(v, Vector(0.5, -2.25, 3));
         EXPECT_EQ(p.GetTrkIndPathKey(s.trk[0], 2, v), 0);
         EXPECT_EQ(p.NumTrkIndPathKeys(s.trk[0]), 4);
       }},
      {"FillObjPathFromKeys",
       [](PhaseNode& p, PhaseScene& s) {
         // Keys at 0 and 8 only on the left camera's solved path; 9 holds an invalid sample.
         for (int32_t f = 0; f < kFrames; ++f) {
           // The frames between the keys start with x = 0 and are marked as plain valid samples,
           // so the fill has to overwrite them. Between 0 at frame 0 and 8 at frame 8, frame 5
           // must become 5.
           const double x = f == 8 ? 8.0 : 0.0;
           p.SetObjPathKey(s.left, f,
                           MakeHexKey(Vector(x, 0, 0), Vector(), f == 0 || f == 8 ? SAMPLE_KEY : SAMPLE_VALID, 0x3f),
                           HEX_SOLVE);
         }
         p.FillObjPathFromKeys(s.left, 0, 0);
       },
       [](PhaseNode& p, PhaseScene& s) {
         HexKey k;
         for (int32_t f = 0; f <= 8; ++f) {
           p.GetObjPathKey(s.left, f, k, PATH_SOLVED);
           EXPECT_NEAR(k.x, f, 1e-12) << f;  // linear keys: a straight line
         }
       }},
      {"FillObjFovFromKeys",
       [](PhaseNode& p, PhaseScene& s) {
         // Keys of 0.5 at frame 0 and 1.0 at frame 10 put frame 5 at 0.5 + 0.5 * 5 / 10 = 0.75.
         // Before the fill that frame holds 0.5, so a fill that does nothing is caught.
         for (int32_t f = 0; f < kFrames; ++f)
           p.SetObjFovHist(s.right, f, f == 10 ? 1.0 : 0.5, f == 0 || f == 10 ? SAMPLE_KEY : SAMPLE_VALID);
         for (int32_t f : {0, 10}) p.SetObjFovHistKeyType(s.right, f, 1);
         p.FillObjFovFromKeys(s.right, 0, 0);
       },
       [](PhaseNode& p, PhaseScene& s) {
         double fov = 0;
         p.GetObjFovHist(s.right, 5, fov);
         EXPECT_NEAR(fov, 0.75, 1e-12);
       }},
      {"UpdateZWTrackers",
       [](PhaseNode& p, PhaseScene& s) {
         // The re-solves run on the scene phase the program installs.
         InstallPhaseForms();
         // The tracker is marked unsolved first, so the solved flag checked afterwards must come
         // from the update and not from the scene's starting data.
         p.SetTrkSolved(s.trk[1], Vector(), 0);
         p.UpdateZWTrackers(s.cam);
         // Balances the install above. A hook left behind would outlive this scene and break the
         // test that expects no scene phase before the first install.
         UninstallPhaseForms();
       },
       [](PhaseNode& p, PhaseScene& s) {
         EXPECT_EQ(p.GetTrkIsSolved(s.trk[1]), 1);  // the camera's zero-weighted far tracker
         EXPECT_EQ(p.GetTrkGotFar(s.trk[1]), 1);
         Vector v;
         // A far tracker fixes a direction, not a distance, so its solved position is placed at
         // the object's world size from the origin; the length is what can be checked.
         EXPECT_NEAR(p.GetTrkSolved(v, s.trk[1]).Length(), p.GetObjWorldSize(s.cam), 1e-9);
       }},
      // A phase's reset leaves invalid solved samples over the shot and unsolved trackers.
      {"ResetSolve", [](PhaseNode& p, PhaseScene&) { p.ResetSolve(RESET_PHASE); },
       [](PhaseNode& p, PhaseScene& s) {
         HexKey k;
         // An answer of 0 is the state of an invalid sample. All four objects are covered, since a
         // reset that stopped after the camera would leave old poses on the others.
         for (int32_t o : {s.cam, s.obj, s.left, s.right})
           for (int32_t f = 0; f < kFrames; ++f) EXPECT_EQ(p.GetObjPathKey(o, f, k, PATH_SOLVED), 0) << o << " " << f;
         EXPECT_FALSE(p.HasObjFov(s.left));
         EXPECT_EQ(p.GetObjScnErr(s.obj), 0.0);
         for (int32_t t : s.trk) {
           EXPECT_EQ(p.GetTrkIsSolved(t), 0);
           EXPECT_EQ(p.GetTrkErr(t), 0.0);
           EXPECT_EQ(p.NumTrkIndPathKeys(t), 0);
         }
       }},
  };
}

TEST(PassThruPhase, EverySetterReadsBackAndOneUndoRestoresTheScene) {
  for (const RoundTrip& rt : RoundTrips()) {
    SCOPED_TRACE(rt.name);
    PhaseScene s;
    PassThruPhase p(s.doc);
    // The scene's bytes before the group are the reference for the undo; comparing them whole also
    // catches a write to something the entry's own query does not look at.
    const std::string before = s.Bytes();
    s.doc.BeginUndo();
    rt.set(p, s);
    s.doc.AcceptUndo(rt.name);
    rt.expect(p, s);
    // Guards the undo check below: a setter that changed nothing would otherwise pass it without
    // having been tested.
    EXPECT_FALSE(s.Bytes() == before);
    ASSERT_EQ(s.doc.undolist.Count(), 1);
    s.doc.UndoStep();
    EXPECT_TRUE(s.Bytes() == before);
  }
  // All of them in one group: one undo step back to the same bytes.
  PhaseScene s;
  PassThruPhase p(s.doc);
  const std::string before = s.Bytes();
  s.doc.BeginUndo();
  // Several entries touch the same data, for example the FOV history of the right camera, which
  // one entry clears and a later one fills. The single undo step therefore has to unwind the
  // writes from last to first to reach the original bytes.
  for (const RoundTrip& rt : RoundTrips()) rt.set(p, s);
  s.doc.AcceptUndo("all");
  s.doc.UndoStep();
  EXPECT_TRUE(s.Bytes() == before);
}

TEST(PassThruPhase, SettersOutsideTheTablesWriteNothing) {
  PhaseScene s;
  PassThruPhase p(s.doc);
  const std::string before = s.Bytes();
  const HexKey key = MakeHexKey(Vector(1, 2, 3), Vector(), SAMPLE_KEY, 0);
  // r: a row, frame, parameter, channel or path outside its table; the other
  // indexes name rows that exist.
  using Call = std::pair<const char*, std::function<void(int32_t)>>;
  // The lambdas capture by reference, which holds because they run before this function returns.
  // The frame entries map the large values to -1, so negative frames are what they try; a frame
  // past the end is not covered by them, as a per-frame list may grow to take it.
  const std::vector<Call> calls = {
      {"SetShotRate", [&](int32_t r) { p.SetShotRate(r, 1); }},
      {"SetShotBias", [&](int32_t r) { p.SetShotBias(r, 1); }},
      {"SetObjStartFrame", [&](int32_t r) { p.SetObjStartFrame(r, 1); }},
      {"SetObjEndFrame", [&](int32_t r) { p.SetObjEndFrame(r, 1); }},
      {"SetObjScnErr", [&](int32_t r) { p.SetObjScnErr(r, 1); }},
      {"SetObjPathKey row", [&](int32_t r) { p.SetObjPathKey(r, 0, key, 0); }},
      {"SetObjPathKey frame", [&](int32_t r) { p.SetObjPathKey(0, r < 0 ? r : -1, key, 0); }},
      {"SetObjPathKey path", [&](int32_t r) { p.SetObjPathKey(0, 0, key, r); }},
      {"SetObjFovHist row", [&](int32_t r) { p.SetObjFovHist(r, 0, 1, 2); }},
      {"SetObjFovHist frame", [&](int32_t r) { p.SetObjFovHist(0, r < 0 ? r : -1, 1, 2); }},
      {"SetObjFovHistKeyType", [&](int32_t r) { p.SetObjFovHistKeyType(r, 0, 1); }},
      {"ClearObjPathHist", [&](int32_t r) { p.ClearObjPathHist(r); }},
      {"ClearObjFovHist", [&](int32_t r) { p.ClearObjFovHist(r); }},
      {"SetObjDistort", [&](int32_t r) { p.SetObjDistort(r, 1); }},
      {"SetObjCubic", [&](int32_t r) { p.SetObjCubic(r, 1); }},
      {"SetObjQuartic", [&](int32_t r) { p.SetObjQuartic(r, 1); }},
      {"SetObjLensCenter", [&](int32_t r) { p.SetObjLensCenter(r, Point(1, 1)); }},
      {"SetObjSquash", [&](int32_t r) { p.SetObjSquash(r, 1); }},
      {"SetObjLensFov", [&](int32_t r) { p.SetObjLensFov(r, 1); }},
      {"SetObjLensScale", [&](int32_t r) { p.SetObjLensScale(r, 1); }},
      {"SetObjLensAux", [&](int32_t r) { p.SetObjLensAux(r, 1); }},
      {"InitObjAdvParm row", [&](int32_t r) { p.InitObjAdvParm(0, r); }},
      {"InitObjAdvParm parameter", [&](int32_t r) { p.InitObjAdvParm(r, 0); }},
      {"SetObjAdvParmKey row", [&](int32_t r) { p.SetObjAdvParmKey(0, r, 0, 1); }},
      {"SetObjAdvParmKey parameter", [&](int32_t r) { p.SetObjAdvParmKey(r, 0, 0, 1); }},
      {"InitObjAnaDist", [&](int32_t r) { p.InitObjAnaDist(r); }},
      {"SetObjAnaDistKey", [&](int32_t r) { p.SetObjAnaDistKey(r, 0, 1); }},
      {"SetTrackerSel", [&](int32_t r) { p.SetTrackerSel(r, true); }},
      {"SetTrkAxLock", [&](int32_t r) { p.SetTrkAxLock(r, 1); }},
      {"SetTrkSeed", [&](int32_t r) { p.SetTrkSeed(r, Vector(1, 1, 1)); }},
      {"SetTrkLink", [&](int32_t r) { p.SetTrkLink(r, 0); }},
      {"SetTrkSolved", [&](int32_t r) { p.SetTrkSolved(r, Vector(), 1); }},
      {"SetTrkIndPathKey row", [&](int32_t r) { p.SetTrkIndPathKey(r, 0, Vector(), 2); }},
      {"SetTrkIndPathKey frame", [&](int32_t r) { p.SetTrkIndPathKey(0, r < 0 ? r : -1, Vector(), 2); }},
      {"ClearTrkIndPath", [&](int32_t r) { p.ClearTrkIndPath(r); }},
      {"SetTrkErr", [&](int32_t r) { p.SetTrkErr(r, 1); }},
      {"SetTrkWantFar", [&](int32_t r) { p.SetTrkWantFar(r, 1); }},
      {"SetTrkGotFar", [&](int32_t r) { p.SetTrkGotFar(r, 1); }},
      {"SetTrkIsZWT", [&](int32_t r) { p.SetTrkIsZWT(r, 1); }},
      {"SetTrkWeightScale", [&](int32_t r) { p.SetTrkWeightScale(r, 0.5); }},
      {"SetStereoValue shot", [&](int32_t r) { p.SetStereoValue(0, r, 1); }},
      {"SetStereoValue channel", [&](int32_t r) { p.SetStereoValue(r, 1, 1); }},
      {"FillObjPathFromKeys", [&](int32_t r) { p.FillObjPathFromKeys(r, 0, 0); }},
      {"FillObjFovFromKeys", [&](int32_t r) { p.FillObjFovFromKeys(r, 0, 0); }},
      {"UpdateZWTrackers", [&](int32_t r) { p.UpdateZWTrackers(r); }},
      {"SetObjTransform row", [&](int32_t r) { p.SetObjTransform(r, 0, Transform(), 2, 0); }},
      {"SetObjTransform frame", [&](int32_t r) { p.SetObjTransform(0, r < 0 ? r : -1, Transform(), 2, 0); }},
      {"SetObjTransformIn row", [&](int32_t r) { p.SetObjTransformIn(r, 0, Transform(), 0); }},
      {"SetObjTransformIn path", [&](int32_t r) { p.SetObjTransformIn(0, 0, Transform(), r); }},
      {"SetStereoGeometry", [&](int32_t r) { p.SetStereoGeometry(r, 0, 1, 1, 2, -1); }},
  };
  // The values are two negative rows, one past the small tables of this scene, and 1 << 30, which
  // leaves the 32-bit range as soon as it is multiplied by a record size of two bytes or more.
  for (const auto& [name, call] : calls)
    for (int32_t r : {-1, -3, 99, 1 << 30}) {
      // A group per call ties a recorded write to the call and index that made it. The pending
      // count is read while the group is still open, and abandoning it afterwards starts the next
      // call with nothing pending.
      s.doc.BeginUndo();
      call(r);
      EXPECT_EQ(s.doc.pending.Count(), 0) << name << " " << r;
      s.doc.AbandonUndo();
    }
  // The pending counts would miss a write that goes around the undo records; the byte comparison
  // finds it.
  EXPECT_TRUE(s.Bytes() == before);
  // Keys on lists that were never started are not written either.
  s.scene.Fill([&] {
    // Putting a null node removes the list altogether, which differs from a started list that
    // holds no keys. Attribute OBJ_ADVPARM0 + 1 is the list of parameter 1, the one written to
    // below.
    s.doc.PutNode(nullptr, A_OBJECT, s.left, OBJ_ANADIST);
    s.doc.PutNode(nullptr, A_OBJECT, s.left, OBJ_ADVPARM0 + 1);
  });
  // A new reference is needed because removing the lists changed the scene.
  const std::string emptied = s.Bytes();
  s.doc.BeginUndo();
  p.SetObjAnaDistKey(s.left, 3, 1.0);
  p.SetObjAdvParmKey(1, s.left, 3, 1.0);
  s.doc.AcceptUndo("nothing");
  // Accepting a group in which nothing was written must not add an undo step, or the user would
  // have to undo an action that did nothing.
  EXPECT_EQ(s.doc.undolist.Count(), 0);
  EXPECT_TRUE(s.Bytes() == emptied);
}

TEST(PassThruPhase, InstallsTheScenePhaseOfTheZeroWeightedSolves) {
  // The tracking tests and the program install it; nested installs share one.
  PhaseScene s;
  // Without an install the hook answers null, so callers have to expect that no scene phase
  // exists.
  EXPECT_EQ(CurrentTrkEditHooks().ScenePhase(s.doc), nullptr);
  InstallPhaseForms();
  // Two installs and one uninstall leave one install standing, so the hook must still answer
  // below. The last uninstall of this test then has to take it away.
  InstallPhaseForms();
  UninstallPhaseForms();
  const std::unique_ptr<SolveScene> ph = CurrentTrkEditHooks().ScenePhase(s.doc);
  ASSERT_NE(ph, nullptr);
  std::string name;
  // The hook hands over the phase by its solver interface, and the caller owns it. The cast by
  // reference throws if the object is not a PhaseNode, which fails the test instead of reading
  // through a null pointer.
  dynamic_cast<PhaseNode&>(*ph).GetName(name);
  EXPECT_EQ(name, "Overall Scene");
  UninstallPhaseForms();
  EXPECT_EQ(CurrentTrkEditHooks().ScenePhase(s.doc), nullptr);
}

// ---------------------------------------------------------------- the solve over the scene

struct GenCase {
  const char* name;
  GenOptions opt;
  bool optimise;  // the case converges from the standard start (the optimiser's own cases)
};

// The order of the cases matters: the test that runs them counts its seed up per case, so the
// first gets 31, the second 32 and so on. Inserting a case in the middle gives the later ones
// other scenes; adding at the end does not.
std::vector<GenCase> GenCases() {
  std::vector<GenCase> v;
  GenOptions a;
  a.frames = 16;
  a.trackers = 20;
  a.lensFlags = 0x3;
  a.quadratic = -0.03, a.cubic = 0.01;
  v.push_back({"fixed FOV with k1 and k2 unknown", a, true});
  GenOptions z = a;
  z.lensMode = FOV_ZOOM;
  v.push_back({"zoom", z, true});
  GenOptions m = a;
  m.movingObject = true;
  m.objTrackers = 12;
  v.push_back({"moving object", m, true});
  GenOptions h = a;
  h.hold = true;
  // Hold frames lose their observations when the records are built from a
  // phase, and the optimiser stops there: records only.
  v.push_back({"hold segment", h, false});
  GenOptions t;
  t.tripod = true;
  v.push_back({"tripod", t, false});
  GenOptions r;
  r.vr = true;
  v.push_back({"360-degree", r, false});
  GenOptions l;
  l.lensModel = 2;
  v.push_back({"lens model 2", l, false});
  GenOptions s;
  s.lensFlags = 0x80;
  s.rollingShutter = 0.3;
  v.push_back({"rolling shutter", s, false});
  return v;
}

// Every value of the solve records that comes from the phase.
std::vector<double> Records(const SolveRun& c) {
  // Flattens the records into one list so that two solves can be compared number by number. The
  // order of the values only has to be the same for both, and a new field of the records is not
  // compared until it is added here.
  std::vector<double> v = {double(c.crank.nobj),      double(c.crank.nlens),    double(c.crank.ntrk),
                           double(c.crank.constrain), double(c.crank.options.maxIterations), c.crank.options.stopOnErrorHpix};
  // The length goes in before the elements. Two neighbouring lists of 3 and 5 elements would
  // otherwise flatten to the same size as lists of 4 and 4, and the shift would be hard to
  // recognise.
  auto add = [&](auto first, auto last) {
    v.push_back(double(last - first));
    for (; first != last; ++first) v.push_back(double(*first));
  };
  for (auto& op : c.crank.obj) {
    const CrankObj& o = *op;
    v.insert(v.end(), {double(o.nframe), double(o.is_object), double(o.mode), double(o.ignore), o.wldSize, o.objWeight,
                       double(o.transit), double(o.partner), double(o.stereo), double(o.independent),
                       double(o.glitchMode), double(o.noFarConvert), double(o.isTripod), double(o.nCamValid)});
    add(o.frames, o.frames + o.nframe);
    add(o.camValid.begin(), o.camValid.end());
    add(o.pathRot.begin(), o.pathRot.end());
    add(o.pathPos.begin(), o.pathPos.end());
    add(o.pathAngles.begin(), o.pathAngles.end());
    add(o.holdFrame.begin(), o.holdFrame.end());
    add(o.pathIsLocked.begin(), o.pathIsLocked.end());
    add(o.noSeedFrame.begin(), o.noSeedFrame.end());
    const Transform& s = o.seedPose0;
    for (int r = 0; r < 4; ++r) v.insert(v.end(), s.m[r], s.m[r] + 3);
    for (auto& tp : o.trks) {
      const CrankTrk& t = *tp;
      v.insert(v.end(), {double(t.trkRow), t.trkPos.x, t.trkPos.y, t.trkPos.z, t.seedPos.x, t.seedPos.y, t.seedPos.z,
                         double(t.nValid), double(t.firstFrame), double(t.lastFrame), double(t.solvable),
                         double(t.isFar), double(t.trkLock), double(t.trkLockAsked), double(t.isSeed), double(t.polar),
                         double(t.linkObj), double(t.farExempt), t.linkDist});
      for (const TrkKey& k : t.keys) v.insert(v.end(), {k.u, k.v, k.w});
    }
  }
  for (auto& lp : c.crank.lens) {
    const CrankLens& L = *lp;
    v.insert(v.end(), {double(L.nframe), double(L.fovMode), double(L.isVR), L.fovScale, double(L.lensModel),
                       double(L.nparm), L.squeeze, L.shotAspectRaw, double(L.shotW), double(L.shotH), L.rollingShutter,
                       double(L.rollingShutterSolved), double(L.frameStep), L.fov0, double(L.anamorphic),
                       double(L.lensVaries), double(L.nLensValid)});
    // The extents 8 and 7 are written out because these are plain arrays; they have to follow the
    // arrays if those change.
    v.insert(v.end(), L.plainLens, L.plainLens + 8);
    v.insert(v.end(), L.calcLens, L.calcLens + 7);
    add(L.invTanHalfFov.begin(), L.invTanHalfFov.end());
    add(L.lensValid.begin(), L.lensValid.end());
    add(L.parmValue.begin(), L.parmValue.end());
    add(L.knownInvTan.begin(), L.knownInvTan.end());
    // ForEachParm cannot be called on a const lens, hence the cast; the visitor takes its
    // parameter const and only reads.
    const_cast<CrankLens&>(L).ForEachParm([&](const CrankLensParm& p) {
      v.insert(v.end(), {double(p.pmode), double(p.nkey)});
      for (const CrankLensKeyRec& k : p.keys) v.insert(v.end(), {k.value, double(k.frame)});
    });
  }
  return v;
}

double MaxDiff(const std::vector<double>& a, const std::vector<double>& b) {
  // Lists of different size have no largest difference, and infinity fails whatever limit the
  // caller sets. Two empty lists give 0, which is why the caller also checks that the records are
  // not short.
  if (a.size() != b.size()) return INFINITY;
  double d = 0.0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// A Crank over the phase as the generated scenes build theirs, the solved paths loaded.
std::unique_ptr<SolveRun> LoadedCrank(SolveScene* ph, const GenOptions& opt) {
  auto c = std::make_unique<SolveRun>(*ph, *ph, nullptr);
  c->crank.options.reduceBlock = opt.reduceBlock;
  c->crank.UsePool(nullptr);
  // The world is recognised by its text and marked as such before the solved paths are loaded, in
  // the same way for both phases, so the two solves start from the same kinds of object.
  for (auto& op : c->crank.obj)
    if (op->text == "World") op->is_object = OBJ_IN_WLD;
  for (auto& op : c->crank.obj) c->crank.LoadSolvedPath(op->objIdx);
  return c;
}

TEST(PassThruPhase, SolveRecordsOverTheSceneEqualThoseOverTheInMemoryPhase) {
  uint32_t seed = 31;
  for (const GenCase& gc : GenCases()) {
    SCOPED_TRACE(gc.name);
    GenScene g = MakeScene(seed++, gc.opt);
    // The holds are made true before the truth is baked, and baking comes before the scene is
    // written out. Both phases then carry the same data: one in memory, the other read back from
    // the document.
    if (gc.opt.hold) MakeHoldsTrue(*g.crank, seed + 50, gc.opt.noise);
    BakeTruth(g);
    TrkScene ts(gc.opt.frames);
    WriteMemScene(g.phase, ts);
    PassThruPhase pass(ts.doc);
    auto a = LoadedCrank(&g.phase, gc.opt);
    auto b = LoadedCrank(&pass, gc.opt);
    const std::vector<double> ra = Records(*a), rb = Records(*b);
    EXPECT_GT(ra.size(), 500u);
    EXPECT_LE(MaxDiff(ra, rb), 1e-12);
    // Evaluating the error uses the records together, so it also shows a difference in how they
    // connect, beyond the values compared one by one above.
    EXPECT_NEAR(a->crank.RmsError(1), b->crank.RmsError(1), 1e-12);
    if (!gc.optimise) continue;
    // Each run gets its own stop word and gauge, so a stop or a fixed distance set by the first
    // cannot affect the second.
    std::atomic<int32_t> stopA{0}, stopB{0};
    DistanceGauge gaugeA, gaugeB;
    for (auto* cp : {a.get(), b.get()}) {
      cp->crank.stop = cp == a.get() ? &stopA : &stopB;
      cp->crank.options.maxIterations = 40;
      cp->crank.options.stopOnErrorHpix = 0.0;
      FixGauge(cp->crank, cp == a.get() ? gaugeA : gaugeB);
      // Both runs are perturbed with the same seed and amounts and so leave from the same point.
      // With different starts, agreement to 1e-12 and equal iteration counts could not be
      // expected.
      Perturb(cp->crank, seed + 100, 0.02, 1.0);
    }
    const int32_t rcA = a->crank.Optimize(), rcB = b->crank.Optimize();
    EXPECT_EQ(rcA, 1);
    EXPECT_EQ(rcB, rcA);
    // Equal iteration counts show that the two runs took the same course, which is stronger than
    // reaching the same end.
    EXPECT_EQ(a->crank.itersDone, b->crank.itersDone);
    const Snapshot sa = Snap(a->crank), sb = Snap(b->crank);
    EXPECT_LE(RelDiff(sa.rot, sb.rot), 1e-12);
    EXPECT_LE(RelDiff(sa.pos, sb.pos), 1e-12);
    EXPECT_LE(RelDiff(sa.trk, sb.trk), 1e-12);
    EXPECT_LE(RelDiff(sa.lens, sb.lens), 1e-12);
    for (size_t o = 0; o < a->crank.obj.size(); ++o) EXPECT_NEAR(a->crank.obj[o]->rmsErr, b->crank.obj[o]->rmsErr, 1e-12);
  }
}

// The pose of object o at frame f as the scene (or the in-memory phase) holds it.
Transform PoseOf(SolveScene& p, int32_t o, int32_t f) {
  Transform t;
  p.GetObjTransform(o, f, t, PATH_SOLVED);
  return t;
}

// A solved scene whose keys are exact single floats: a camera sliding along
// and up without turning, focal factor 2, aspect 1.5, and points (of the
// camera and of a moving object sliding beside it) at depths 4, 8 and 16 with
// coordinates in eighths, so every projection is a short binary fraction.
MemPhase ExactScene(bool moving) {
  MemPhase p;
  constexpr int32_t kN = 16;
  p.shots[0].end = kN - 1;
  p.AddObject(-1, "Camera01");
  MemObj& cam = p.objs[0];
  cam.lensMode = FOV_KNOWN;
  cam.mode = SOLVE_REFINE;
  cam.plain[5] = 1.0;
  cam.plain[7] = 1.0;
  // The height runs through 0, 0.125, 0.25 and 0.375 and starts again, so the camera does not move
  // on a straight line. At frame 5 it stands at (0.625, 0, 0.125).
  auto camAt = [](int32_t f) { return Vector(0.125 * f, 0.0, 0.125 * (f % 4)); };
  auto objAt = [](int32_t f) { return Vector(-1.0 + 0.0625 * f, 0.5, -0.25); };
  for (int32_t f = 0; f < kN; ++f) {
    // Half of this angle has the tangent 0.5, and its inverse is the focal factor of 2 used in the
    // projection below.
    cam.fov[f] = 2.0 * std::atan(0.5);
    cam.solved[f] = MemSample{camAt(f), Vector(), SAMPLE_KEY, 63};
  }
  if (moving) {
    const int32_t o = p.AddObject(0, "Object01");
    p.objs[o].mode = SOLVE_REFINE;
    for (int32_t f = 0; f < kN; ++f) p.objs[o].solved[f] = MemSample{objAt(f), Vector(), SAMPLE_KEY, 63};
  }
  const double depth[3] = {4.0, 8.0, 16.0};
  auto addPoint = [&](int32_t o, const Vector& X) {
    const int32_t t = p.AddTracker(o, 0, -1, X);
    MemTrk& m = p.trks[t];
    m.solvedPos = X;
    m.isSolved = true;
    for (int32_t f = 0; f < kN; ++f) {
      // Points of the moving object are given in its own coordinates. Adding its position is
      // enough to reach the world, as its samples carry zero angles.
      const Vector w = o == 0 ? X : X + objAt(f);
      const Vector c = w - camAt(f);  // the camera looks along +Y with +Z up
      // The horizontal factor is the focal factor 2, the vertical one 2 * 1.5 = 3 with its sign
      // turned because v grows downwards. The first point, (-1.5, 4, -0.75), gives u = -0.75 and v
      // = 0.5625 at frame 0.
      const double u = 2.0 * c.x / c.y, v = -3.0 * c.z / c.y;
      // A projection outside 0.95 leaves no key at that frame, so a tracker can have gaps and need
      // not cover the shot.
      if (std::fabs(u) < 0.95 && std::fabs(v) < 0.95) m.keys[f] = {u, v};
    }
  };
  for (int32_t i = 0; i < 30; ++i) addPoint(0, Vector(-1.5 + 0.375 * (i % 9), depth[i % 3], -0.75 + 0.25 * (i % 7)));
  // The object stands at y = 0.5, so the 0.5 taken off here puts its points back at world depths
  // 4, 8 and 16. Dividing by a power of two is what keeps the projections short in binary.
  if (moving)
    for (int32_t i = 0; i < 16; ++i) addPoint(1, Vector(0.125 * (i % 5) - 0.25, depth[i % 3] - 0.5, 0.125 * (i % 4)));
  return p;
}

TEST(PassThruPhase, RefineSolveStoresTheTruthAndOneUndoRestoresTheFile) {
  for (bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "camera and moving object" : "camera");
    MemPhase truth = ExactScene(moving);
    // Every key is exactly what a single float holds.
    for (const MemTrk& m : truth.trks)
      for (const auto& [f, uv] : m.keys) ASSERT_EQ(double(float(uv.first)), uv.first);
    TrkScene ts(16);
    WriteMemScene(truth, ts);
    // With constraints asked for (there are none) the solve keeps the
    // stored placement; without, post-alignment would choose its own.
    Unrecorded(ts.doc, [&] { ts.doc.SetInt(1, A_SCENE, SCENE_CONSTRAIN); });
    // Taken after the constraint switch is set, since the undo of the solve has to return to the
    // scene with that switch on.
    const std::string before = ts.Bytes();
    PassThruPhase pass(ts.doc);
    ts.doc.BeginUndo();
    const bool ok = pass.Solve();
    // The group is accepted before the result is asserted, so a failed solve does not leave it
    // open. The last line of the solver's log then serves as the failure message.
    ts.doc.AcceptUndo("3-D solver");
    ASSERT_TRUE(ok) << (ts.doc.solver_log.empty() ? "" : ts.doc.solver_log.back());
    double worst = 0.0, worstTrk = 0.0;
    for (int32_t o = 0; o < pass.ObjCount(); ++o)
      for (int32_t f = 0; f < 16; ++f) {
        // One pose is read from what the solve stored in the document, the other from the
        // in-memory phase, which the solve never touched and which therefore still holds the
        // truth.
        const Transform a = PoseOf(pass, o, f), b = PoseOf(truth, o, f);
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(a.m[r][c] - b.m[r][c]));
      }
    for (int32_t t = 0; t < pass.TrkCount(); ++t) {
      Vector a, b;
      pass.GetTrkSolved(a, t);
      truth.GetTrkSolved(b, t);
      worstTrk = std::max(worstTrk, (a - b).Length());
      // The position alone would not show that the solve reached this tracker, because the scene
      // was written with the true positions already in place.
      EXPECT_EQ(pass.GetTrkIsSolved(t), 1);
    }
    std::printf("largest path difference %.3g, tracker %.3g\n", worst, worstTrk);
    // The log is printed only when the path misses its limit, to show which stage drifted.
    if (worst > 1e-9) for (const std::string& l : ts.doc.solver_log) std::printf("  %s\n", l.c_str());
    EXPECT_LE(worst, 1e-9);
    EXPECT_LE(worstTrk, 1e-9);
    // However many stages the solve runs, the user gets one step to undo, and it has to bring back
    // the bytes from before.
    ASSERT_EQ(ts.doc.undolist.Count(), 1);
    ts.doc.UndoStep();
    EXPECT_TRUE(ts.Bytes() == before);
  }
}

// The same on generated scenes that turn: their keys carry single-float
// rounding, which bounds how near the stored solve comes to the truth.
TEST(PassThruPhase, RefineSolveOfGeneratedScenesStaysAtTheirTruth) {
  uint32_t seed = 70;
  for (bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "camera and moving object" : "camera");
    GenOptions opt;
    opt.frames = 20;
    opt.trackers = 40;
    // Without noise or gaps the true scene fits its observations up to the rounding of the keys,
    // so a refine that starts there has no reason to move further than that.
    opt.noise = 0.0;
    opt.gapRate = 0.0;
    opt.movingObject = moving;
    opt.objTrackers = 20;
    GenScene g = MakeScene(seed++, opt);
    BakeTruth(g);
    TrkScene ts(opt.frames);
    WriteMemScene(g.phase, ts);
    PassThruPhase pass(ts.doc);
    ts.doc.BeginUndo();
    ASSERT_TRUE(pass.Solve());
    ts.doc.AcceptUndo("3-D solver");
    double worst = 0.0;
    for (int32_t o = 0; o < pass.ObjCount(); ++o)
      for (int32_t f = 0; f < opt.frames; ++f) {
        const Transform a = PoseOf(pass, o, f), b = PoseOf(g.phase, o, f);
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(a.m[r][c] - b.m[r][c]));
      }
    std::printf("largest path difference %.3g\n", worst);
    // Rounding to a single float is off by up to about 6e-8 of the value, so the 1e-9 of the exact
    // scene cannot be asked for here; 1e-6 leaves room for the rounding to spread through the
    // solve.
    EXPECT_LE(worst, 1e-6);
  }
}

// A From Path camera without a seed path fails its stage without setting
// the stop word: the solve still answers failure, and the stop word is 0
// for the next run.
TEST(PassThruPhase, AFailedStageFailsTheSolveEvenWithTheStopWordAtZero) {
  GenOptions opt;
  GenScene g = MakeScene(5, opt);
  BakeTruth(g);
  // The mode is changed after the truth is baked and before the scene is written, so the document
  // carries a From Path camera that still has no seed path.
  g.phase.objs[0].mode = SOLVE_FROM_PATH;
  TrkScene ts(opt.frames);
  WriteMemScene(g.phase, ts);
  PassThruPhase pass(ts.doc);
  // Starting from 0 makes sure that the failure below comes from the stage and not from a stop
  // left in the word.
  ts.doc.solveStop.store(0);
  ts.doc.BeginUndo();
  EXPECT_FALSE(pass.Solve());
  ts.doc.AcceptUndo("3-D solver");
  EXPECT_EQ(ts.doc.solveStop.load(), 0);
  // The message ties the failure to the missing path; a solve that failed for another reason would
  // not write it. The search begins at the colon, so whatever stands before it in the log line
  // does not matter.
  bool said = false;
  for (const std::string& l : ts.doc.solver_log)
    said = said || l.find(": *** Need a valid path with non-zero length for seed-path mode.") != std::string::npos;
  EXPECT_TRUE(said);
}

}  // namespace

namespace {

// The filters over the pass-through phase write what the scene filters write.
TEST(PassThruPhase, FiltersEqualTheSceneFilters) {
  struct Case {
    int32_t o, ctl;
  } cases[] = {{0, 0x3f}, {0, 0x09 | 0x80}, {1, 0x80}, {1, 0x22 | 0x80}, {0, 0x40}, {1, 0x40 | 0x04}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "object " << k.o << " ctl " << k.ctl);
    // Two scenes built alike, one for each form of the filters. They get the same settings below,
    // so a difference afterwards can only come from the filters.
    phtest::PhaseScene a, b;
    for (phtest::PhaseScene* s : {&a, &b})
      s->scene.Fill([&] {
        // The rate belongs to the shot, so it is set on the shot that the object refers to, with
        // shot 0 if it names none.
        s->doc.SetDouble(24.0, A_SHOT, ObjAttrInt(s->doc, k.o, OBJ_SHOT, 0), SHOT_RATE);
        s->doc.SetInt(k.ctl, A_OBJECT, k.o, OBJ_FILTCTL);
        // Two keys of different value make the setting change along the shot, so both forms also
        // have to agree on the frames that lie between the keys.
        KeyObjFiltFrq(s->doc, k.o, 0, 6.0);
        KeyObjFiltFrq(s->doc, k.o, 10, 12.0);
        KeyObjFiltStr(s->doc, k.o, 0, 0.8);
      });
    a.scene.Fill([&] {
      FilterObjPath(a.doc, k.o, 0, -1, -1);
      FilterObjFov(a.doc, k.o, 0, -1, -1);
    });
    // The phase form runs in the same order, path before FOV, and inside the same kind of Fill as
    // the document form, so the two are compared under equal conditions.
    b.scene.Fill([&] {
      PassThruPhase p(b.doc);
      PhaseFilterObjPath(p, k.o, -1, -1);
      PhaseFilterObjFov(p, k.o, -1, -1);
    });
    bool changed = false;
    for (int32_t f = 0; f < phtest::kFrames; ++f) {
      // Both path choices are compared, so a filter that writes its result to the wrong path is
      // noticed as well. The comparison is by bytes, which is stricter than by value: 0.0 and -0.0
      // would count as different.
      for (int32_t choice : {0, 1}) {
        HexKey x, y, orig;
        GetObjPathKey(a.doc, k.o, f, x, choice);
        GetObjPathKey(b.doc, k.o, f, y, choice);
        EXPECT_EQ(0, std::memcmp(&x, &y, sizeof x)) << f << " " << choice;
      }
      double fa = 0, fb = 0;
      // The state of the sample is compared along with its value, since a filter may change
      // whether a frame counts as a key.
      EXPECT_EQ(GetObjFovHistKey(a.doc, k.o, f, fa), GetObjFovHistKey(b.doc, k.o, f, fb));
      EXPECT_EQ(fa, fb) << f;
      // An unfiltered scene supplies the starting values, because the filters have overwritten
      // them in both others. Without this check, two forms that both did nothing would agree in
      // every case.
      phtest::PhaseScene fresh;
      HexKey before, after;
      GetObjPathKey(fresh.doc, k.o, f, before, 0);
      GetObjPathKey(a.doc, k.o, f, after, 0);
      double f0 = 0;
      GetObjFovHistKey(fresh.doc, k.o, f, f0);
      changed = changed || std::memcmp(&before, &after, sizeof before) != 0 || f0 != fa;
    }
    EXPECT_TRUE(changed);
  }
}

}  // namespace

// The solve's options as the scene's solver settings and the preferences set
// them.
#include "phases/solveopts.h"

#include <gtest/gtest.h>

#include "phases/testkit.h"
#include "prefs/prefids.h"
#include "prefs/testkit.h"
#include "scenedb/schema.h"

namespace {

// Each case builds a document, reads its options once and compares them field by field with the
// expected set.
TEST(SolveOpts, FromTheScenesSolverSettings) {
  ScopedPrefs prefs;
  struct Case {
    const char* what;
    bool set;
    SolveOptions want;
  };
  SolveOptions set;
  set.maxIterations = 77, set.stopOnIterations = 1, set.stopOnErrorHpix = 2.5, set.troubleMode = 3;
  set.keepWorldSize = 1;
  SolveOptions missing;  // an older scene's table without the settings reads 0
  missing.maxIterations = 0, missing.stopOnErrorHpix = 0.0;
  // The fields that missing does not override keep their SolveOptions defaults, so a document
  // without the settings must give exactly those defaults for stopOnIterations, troubleMode and
  // keepWorldSize.
  for (const Case& k : {Case{"set", true, set}, Case{"missing", false, missing}}) {
    SCOPED_TRACE(k.what);
    TrkScene ts(4);
    SceneDoc bare;
    SceneDoc& doc = k.set ? ts.doc : bare;
    if (k.set) {
      doc.BeginUndo();
      doc.SetInt(77, A_SCENE, SCENE_MAXITERS);
      doc.SetInt(1, A_SCENE, SCENE_STOPONITERS);
      doc.SetDouble(2.5, A_SCENE, SCENE_STOPONHPIX);
      doc.SetInt(3, A_SCENE, SCENE_TROUBLEMODE);
      doc.SetInt(1, A_SCENE, SCENE_KEEPWORLDSIZE);
      doc.AcceptUndo("Settings");
    }
    const SolveOptions o = SceneSolveOptions(doc);
    EXPECT_EQ(o.maxIterations, k.want.maxIterations);
    EXPECT_EQ(o.stopOnIterations, k.want.stopOnIterations);
    EXPECT_EQ(o.stopOnErrorHpix, k.want.stopOnErrorHpix);
    EXPECT_EQ(o.troubleMode, k.want.troubleMode);
    EXPECT_EQ(o.keepWorldSize, k.want.keepWorldSize);
  }
}

TEST(SolveOpts, FromThePreferences) {
  ScopedPrefs prefs;
  // A phase without a document: the preferences alone.
  const SolveOptions d = PhaseSolveOptions(nullptr);
  // 63 is 0x3F, six key type bits all set: the low three go with position and the next three with
  // rotation, as the two masks below show.
  EXPECT_EQ(d.newKeyTypes, 63);
  EXPECT_EQ(d.reduceBlock, 48);
  EXPECT_EQ(d.cutset, "");
  EXPECT_EQ(d.selectAfterSolve, 1);
  EXPECT_EQ(d.maxIterations, 200);
  SetPrefInt(PREF_defkeytypePos, 0);
  SetPrefInt(PREF_reduceBlock, 16);
  SetPrefString(PREF_cutset, "(6) 1/2");
  SetPrefInt(PREF_selectAfterSolve, 0);
  const SolveOptions o = PhaseSolveOptions(nullptr);
  // With the position preference off, 0x3F loses its low three bits, 0x07, and leaves 0x38.
  EXPECT_EQ(o.newKeyTypes, 0x38);
  EXPECT_EQ(o.reduceBlock, 16);
  EXPECT_EQ(o.cutset, "(6) 1/2");
  EXPECT_EQ(o.selectAfterSolve, 0);
  // Position goes back on before rotation goes off, so just one group is missing at a time: 0x3F
  // without 0x38 is 0x07. With both off the mask could not show which bits belong to rotation.
  SetPrefInt(PREF_defkeytypePos, 1);
  SetPrefInt(PREF_defkeytypeRot, 0);
  EXPECT_EQ(PhaseSolveOptions(nullptr).newKeyTypes, 0x07);
}

}  // namespace

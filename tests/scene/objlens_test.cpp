/*
 * Checks the lens data of a camera: changing between the numbered lens models, keyed parameters
 * and their modes, resets and clears, copying a shot's lens, and building the lens record of a
 * frame. The fixture makes one camera, which starts on model 1. The parameters of the other models
 * lie in consecutive attributes from OBJ_ADVPARM0, each a list of keys with a default, and their
 * modes are in OBJ_ADVPARMMODE. The tests key these lists, run one operation and compare what is
 * left. InvertCubicRadial is tested on its own, without a scene.
 */
#include "scene/objlens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/testkit.h"
#include "scenedb/shotattr.h"
#include "scene/shotpre.h"
#include "support/expect_assert.h"

namespace {

using namespace shottest;

class ObjLensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSceneTables(doc);
    // The recording opens before the camera is made, so AbandonUndo takes the camera back as well,
    // and a test that calls it has to make another.
    doc.BeginUndo();
    cam = NewCamera(doc);
  }
  void TearDown() override {
    if (doc.holding) doc.AcceptUndo("test");
  }
  // Gives every parameter of the current model a distinct key and mode.
  void Fill() {
    const int32_t n = ObjLensParmCount(GetObjAdvLensType(doc, cam));
    for (int32_t i = 0; i < n; ++i) {
      // Parameter i gets i + 10 at frame 5 and i + 20 at frame 9, so parameter 3 holds 13 and 23.
      // A list that lands under the wrong number is then noticed by its values.
      KeyObjAdvParm(doc, i, cam, 5, 10.0 + i);
      KeyObjAdvParm(doc, i, cam, 9, 20.0 + i);
      // The remainder keeps the mode within 0 to 3, so the four modes take turns.
      doc.SetChar(i % 4, A_OBJECT, cam, OBJ_ADVPARMMODE, i);
    }
  }
  // Per parameter: its key values and mode.
  struct Parm {
    std::vector<double> keys;
    int32_t mode;
    // Two parameters are equal when their key values agree in order and their modes match; frame
    // numbers are not held here.
    bool operator==(const Parm&) const = default;
  };
  // Reads the first n parameters of the camera. One without keys gives an empty list, but its mode
  // is still recorded.
  std::vector<Parm> Parms(int32_t n) {
    std::vector<Parm> out;
    for (int32_t i = 0; i < n; ++i) {
      Parm p{{}, GetObjAdvParmMode(doc, i, cam)};
      const int32_t nk = doc.GetCount(A_OBJECT, cam, OBJ_ADVPARM0 + i);
      for (int32_t k = 0; k < nk; ++k) p.keys.push_back(KeyAt(doc, A_OBJECT, cam, OBJ_ADVPARM0 + i, k).val[0]);
      out.push_back(p);
    }
    return out;
  }
  SceneDoc doc;
  int32_t cam = -1;
};

// KEPT leaves the lists under their old numbers, RESET empties them and sets the new model's
// defaults, and CONVERTED spreads them over a larger set of parameters.
enum Outcome { KEPT, RESET, CONVERTED };

// Changing the lens model: which parameters survive.
TEST_F(ObjLensTest, ModelChangesKeepResetOrConvert) {
  struct Case {
    int32_t from, to;
    Outcome outcome;
  };
  // Parameters survive within the groups 2 and 6, 3 and 7, 5 and 8, and 9 to 12. Going from 5 or 8
  // to 3 or 7 converts them, but the way back resets, as do the other changes between groups.
  const Case cases[] = {
      {6, 2, KEPT},      {2, 6, KEPT},      {2, 4, RESET},     {4, 4, KEPT},      {4, 1, RESET},
      {1, 4, RESET},     {8, 7, CONVERTED}, {5, 3, CONVERTED}, {5, 7, CONVERTED}, {8, 3, CONVERTED},
      {7, 8, RESET},     {3, 5, RESET},     {3, 7, KEPT},      {7, 3, KEPT},      {5, 8, KEPT},
      {8, 5, KEPT},      {9, 12, KEPT},     {12, 10, KEPT},    {11, 9, KEPT},     {9, 2, RESET},
      {2, 9, RESET},     {3, 1, RESET},     {6, 3, RESET},     {3, 2, RESET},     {10, 4, RESET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    // Each case starts on a new camera, so keys and modes left by one model change cannot
    // influence the next.
    doc.AbandonUndo();
    doc.BeginUndo();
    cam = NewCamera(doc);
    SetObjAdvLensType(doc, cam, c.from);
    Fill();
    const int32_t nOld = ObjLensParmCount(c.from), nNew = ObjLensParmCount(c.to);
    // Has to be read before the change, with the old model's count, since the new model may have a
    // different number of parameters.
    const std::vector<Parm> before = Parms(nOld);
    SetObjAdvLensType(doc, cam, c.to);
    EXPECT_EQ(GetObjAdvLensType(doc, cam), c.to);
    const std::vector<Parm> after = Parms(nNew);
    switch (c.outcome) {
      case KEPT:
        EXPECT_EQ(after, before);
        break;
      case RESET:
        for (int32_t i = 0; i < nNew; ++i) {
          EXPECT_TRUE(after[i].keys.empty()) << i;
          EXPECT_EQ(after[i].mode, ADVPARM_MANUAL) << i;
          // With no keys left, the default key supplies the value. Its frame of -1 marks it as
          // belonging to no frame.
          const GenKey d = KeyDefaultOf(doc, A_OBJECT, cam, OBJ_ADVPARM0 + i);
          EXPECT_EQ(d.val[0], LensParmDefault(c.to, i)) << i;
          EXPECT_EQ(d.frame, -1);
          EXPECT_EQ(d.keytype, kBreakKey);
        }
        break;
      case CONVERTED:
        // The 23 parameters are two sets of nine and five more. Old 0 to 8 go into both sets and
        // old 9 to 13 become 18 to 22, so old 3 is found at 3 and at 12, and old 9 at 18. The
        // assertion also keeps the indexes below within the vector.
        ASSERT_EQ(nNew, 23);
        for (int32_t k = 0; k <= 8; ++k) {
          EXPECT_EQ(after[k], before[k]) << k;
          EXPECT_EQ(after[9 + k], before[k]) << k;
        }
        for (int32_t j = 0; j < 5; ++j) EXPECT_EQ(after[18 + j], before[9 + j]) << j;
        // The scales keep their identity default of 1.
        EXPECT_EQ(KeyDefaultOf(doc, A_OBJECT, cam, OBJ_ADVPARM0 + 20).val[0], 1.0);
        break;
    }
    // Nothing is left past the model's parameters.
    for (int32_t a = OBJ_ADVPARM0 + nNew; a < OBJ_ADVPARM0 + 128; ++a)
      ASSERT_EQ(doc.GetSafeType(A_OBJECT, cam, a), DT_NUL) << a;
  }
}

TEST_F(ObjLensTest, ModelOutsideTheRangeIsRefused) {
  const std::string before = Dump(doc);
  // Valid models run from 1 to 12, and 0 and 13 lie just outside either end. The unchanged dump
  // afterwards shows that the range is checked before anything is written.
  for (int32_t bad : {0, 13, -4}) EXPECT_ZV_ASSERT(SetObjAdvLensType(doc, cam, bad), "0");
  EXPECT_EQ(Dump(doc), before);
}

// Leaving the anamorphic models drops a non-zero anamorphic distance only.
TEST_F(ObjLensTest, AnamorphicDistanceFollowsTheModel) {
  struct Case {
    int32_t from, to;
    double key;
    int32_t keysAfter;
  };
  // Going from 3 to 1 or from 8 to 2 leaves the anamorphic models and removes the key, unless its
  // value is 0. Going from 3 to 5 stays among them, and 7 to 7 is no change, so the key remains.
  const Case cases[] = {{3, 1, 0.3, 0}, {8, 2, 0.3, 0}, {3, 1, 0.0, 1}, {3, 5, 0.3, 1}, {7, 7, 0.3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " at " + std::to_string(c.key));
    SetObjAdvLensType(doc, cam, c.from);
    // The cases share one camera, and some of them leave a key behind that would otherwise be
    // counted in the next case.
    ResetObjAnaDist(doc, cam);
    KeyObjAnaDist(doc, cam, 0, c.key);
    SetObjAdvLensType(doc, cam, c.to);
    EXPECT_EQ(CountObjAnaDistKeys(doc, cam), c.keysAfter);
  }
}

// Asks two questions of the same lens: whether its values are all neutral, and whether it
// distorts. The answers are not always opposites, as the fisheye model below shows.
TEST_F(ObjLensTest, PlainLensAndDistortionQuestions) {
  EXPECT_TRUE(ObjLensIsPlain(doc, cam));
  EXPECT_FALSE(ObjLensHasDistortion(doc, cam));
  // Neither of these two values counts towards the answer, so the lens stays plain although both
  // have been changed.
  doc.SetDouble(0.5, A_OBJECT, cam, OBJ_ECCENTRIC);
  doc.SetDouble(0.25, A_OBJECT, cam, OBJ_ROLLSHUTTER);
  EXPECT_TRUE(ObjLensIsPlain(doc, cam));
  struct Case {
    const char* what;
    int32_t attr;
    double value;
  };
  // One value at a time is moved off neutral. The 1e-9 shows that there is no tolerance, and for
  // the squash slope it is 1 that is neutral, so 0.0 counts as a change.
  const Case cases[] = {{"distortion", OBJ_DISTORT, 0.01},    {"cubic", OBJ_CUBIC, -0.01},
                        {"quartic", OBJ_QUARTIC, 1e-9},       {"squash fov", OBJ_SQUASHFOV, 1.0},
                        {"squash slope", OBJ_SQUASHSLOPE, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double old = doc.GetDouble(A_OBJECT, cam, c.attr);
    doc.SetDouble(c.value, A_OBJECT, cam, c.attr);
    EXPECT_FALSE(ObjLensIsPlain(doc, cam));
    EXPECT_TRUE(ObjLensHasDistortion(doc, cam));
    doc.SetDouble(old, A_OBJECT, cam, c.attr);
  }
  // A centre shifted by as little as 0.001 makes the lens no longer plain. The 16 in the call
  // below is the size of a Point, two doubles.
  const Point centre(0.0, 0.001);
  doc.SetValue(DT_POINT, &centre, 16, A_OBJECT, cam, OBJ_LENSCENTER);
  EXPECT_FALSE(ObjLensIsPlain(doc, cam));
  ClearObjLensParms(doc, cam, OCL_LENSCENTER);
  EXPECT_TRUE(ObjLensIsPlain(doc, cam));

  SetObjAdvLensType(doc, cam, 10);  // fisheye at identity: plain, yet distorting
  EXPECT_TRUE(ObjLensIsPlain(doc, cam));
  EXPECT_TRUE(ObjLensHasDistortion(doc, cam));
  SetObjAdvLensType(doc, cam, 4);
  EXPECT_TRUE(ObjLensIsPlain(doc, cam));
  // For this parameter 1.0 is neutral, so keys alone do not end plainness; their values are
  // compared.
  KeyObjAdvParm(doc, 3, cam, 0, 1.0);
  KeyObjAdvParm(doc, 3, cam, 8, 1.0);
  EXPECT_TRUE(ObjLensIsPlain(doc, cam));
  // Keying frame 8 again replaces the key there. One key off neutral is enough, even though the
  // one at frame 0 still holds 1.0.
  KeyObjAdvParm(doc, 3, cam, 8, 1.01);
  EXPECT_FALSE(ObjLensIsPlain(doc, cam));
  EXPECT_TRUE(ObjLensHasDistortion(doc, cam));
}

TEST_F(ObjLensTest, LensVariesWithZoomOrAnimatedParameters) {
  EXPECT_EQ(ObjLensVaries(doc, cam), 0);  // constant seed field of view
  // The seed now runs from pi/4 at frame 0 to 1.0 at frame 9, and the fill writes the frames
  // between, so the field of view changes over the shot.
  SetObjFovSeed(doc, cam, 9, 1.0, SAMPLE_KEY);
  FillObjFovFromKeys(doc, cam, true, false);
  EXPECT_EQ(ObjLensVaries(doc, cam), 1);
  // With a slope of 0 the zoom no longer affects the lens; the zoom distortion flag set next makes
  // it matter again.
  doc.SetDouble(0.0, A_OBJECT, cam, OBJ_SQUASHSLOPE);
  EXPECT_EQ(ObjLensVaries(doc, cam), 0);
  SetObjCalcFlags(doc, cam, OCL_ZOOMDISTORT);
  EXPECT_EQ(ObjLensVaries(doc, cam), 1);
  // A solved field of view takes over from the seed.
  for (int32_t f = 0; f < 10; ++f) SetObjFovHist(doc, cam, f, 0.9, SAMPLE_VALID);
  // The solved values are 0.9 on all ten frames, so there is no zoom, although the seed still
  // changes and the flag is still set.
  EXPECT_EQ(ObjLensVaries(doc, cam), 0);

  SetObjAdvLensType(doc, cam, 2);
  EXPECT_EQ(ObjLensVaries(doc, cam), 0);
  // A single key holds its value on all frames, so the lens varies only once a second key with
  // another value is added.
  KeyObjAdvParm(doc, 0, cam, 0, 0.1);
  EXPECT_EQ(ObjLensVaries(doc, cam), 0);
  KeyObjAdvParm(doc, 0, cam, 4, 0.2);
  EXPECT_EQ(ObjLensVaries(doc, cam), 1);
  EXPECT_TRUE(ObjAdvParmIsAnimated(doc, 0, cam));
  EXPECT_TRUE(ObjAdvParmsAnimated(doc, cam));
  EXPECT_TRUE(ObjHasAdvParmKeyAt(doc, cam, 4));
  EXPECT_FALSE(ObjHasAdvParmKeyAt(doc, cam, 3));
  // Gives the position in the key list, not the frame: the key at frame 4 is the second one, index
  // 1.
  EXPECT_EQ(FindObjAdvParmKey(doc, 0, cam, 4), 1);
  EXPECT_EQ(GetObjAdvParmKeyFrame(doc, 0, cam, 1), 4);
  EXPECT_EQ(GetObjAdvParmKeyFrame(doc, 0, cam, 2), -1);  // past the end: the default's frame
  UnkeyObjAdvParm(doc, 0, cam, 0, kDelKeysAll);
  EXPECT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_ADVPARM0), 0);
}

TEST_F(ObjLensTest, ResetsByParameterMode) {
  SetObjAdvLensType(doc, cam, 2);
  const int32_t modes[] = {ADVPARM_MANUAL, ADVPARM_CALCULATE, ADVPARM_ANIMATE_KEYS, ADVPARM_ANIMATE_FRAMES,
                           ADVPARM_ANIMATE_KEYS, ADVPARM_CALCULATE, ADVPARM_MANUAL, ADVPARM_ANIMATE_FRAMES};
  // Brings the parameters back to a known state before a reset. Old keys are removed first, so
  // parameter 4 ends up with none and the others with exactly two.
  auto setUp = [&] {
    for (int32_t i = 0; i < 8; ++i) {
      doc.SetChar(modes[i], A_OBJECT, cam, OBJ_ADVPARMMODE, i);
      UnkeyObjAdvParm(doc, i, cam, 0, kDelKeysAll);
      if (i == 4) continue;  // an animated parameter without keys
      KeyObjAdvParm(doc, i, cam, 10, 0.5);
      KeyObjAdvParm(doc, i, cam, 20, 0.7);
    }
  };
  setUp();
  // The count is of lists left without keys: the calculated parameters 1 and 5, and the animated
  // parameter 4, which had none to keep.
  EXPECT_EQ(ResetObjAdvParms(doc, cam, OBJ_RESET_COMPUTED), 3);
  for (int32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const int32_t nk = doc.GetCount(A_OBJECT, cam, OBJ_ADVPARM0 + i);
    if (modes[i] == ADVPARM_CALCULATE || i == 4) {
      EXPECT_EQ(nk, 0);
    } else {
      ASSERT_EQ(nk, 2);
      // Manual parameters are left alone at 0.5. Animated ones keep their keys at frames 10 and
      // 20, but the values go back to 0.
      const double want = modes[i] == ADVPARM_MANUAL ? 0.5 : 0.0;
      EXPECT_EQ(KeyAt(doc, A_OBJECT, cam, OBJ_ADVPARM0 + i, 0).frame, 10);
      EXPECT_EQ(KeyAt(doc, A_OBJECT, cam, OBJ_ADVPARM0 + i, 1).frame, 20);
      EXPECT_EQ(KeyAt(doc, A_OBJECT, cam, OBJ_ADVPARM0 + i, 0).val[0], want);
    }
    EXPECT_EQ(GetObjAdvParmMode(doc, i, cam), modes[i]);
  }
  setUp();
  // All eight are reset, manual ones included. Parameter 2 alone keeps its two keys, at value 0,
  // since parameter 4 has the same mode but no keys.
  EXPECT_EQ(ResetObjAdvParmsKeepKeys(doc, cam), 8);
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t nk = doc.GetCount(A_OBJECT, cam, OBJ_ADVPARM0 + i);
    if (modes[i] == ADVPARM_ANIMATE_KEYS && i != 4) {
      ASSERT_EQ(nk, 2) << i;
      EXPECT_EQ(KeyAt(doc, A_OBJECT, cam, OBJ_ADVPARM0 + i, 1).val[0], 0.0);
    } else {
      EXPECT_EQ(nk, 0) << i;
    }
  }
  // Mode 2 replaces only the solved parameters' lists; mode 1 everything.
  setUp();
  // The two manual parameters are passed over, which leaves 8 - 2 = 6; parameter 0 still has both
  // of its keys.
  EXPECT_EQ(ResetObjAdvParms(doc, cam, LENS_RESET_SOLVED), 6);
  EXPECT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_ADVPARM0 + 0), 2);
  EXPECT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_ADVPARM0 + 1), 0);
  EXPECT_EQ(ResetObjAdvParms(doc, cam, LENS_RESET_ALL), 8);
  // A full reset also returns each mode to manual, while the mode list keeps its eight entries.
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(GetObjAdvParmMode(doc, i, cam), ADVPARM_MANUAL);
  EXPECT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_ADVPARMMODE), 8);
}

TEST_F(ObjLensTest, ClearingPlainValuesByFlag) {
  struct Case {
    int32_t bit, attr;
    double cleared;
  };
  // Clearing means going to the neutral value, which is not 0 for each of them: eccentricity and
  // squash slope go to 1 and the squash field of view to pi/3.
  const Case cases[] = {{OCL_DISTORT, OBJ_DISTORT, 0.0},         {OCL_CUBIC, OBJ_CUBIC, 0.0},
                        {OCL_QUARTIC, OBJ_QUARTIC, 0.0},         {OCL_ECCENTRIC, OBJ_ECCENTRIC, 1.0},
                        {OCL_SQUASHSLOPE, OBJ_SQUASHSLOPE, 1.0}, {OCL_SQUASHFOV, OBJ_SQUASHFOV, std::numbers::pi / 3},
                        {OCL_ROLLSHUTTER, OBJ_ROLLSHUTTER, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    // With 7.0 everywhere, a bit that clears more than its own attribute is noticed at once.
    for (const Case& d : cases) doc.SetDouble(7.0, A_OBJECT, cam, d.attr);
    SetObjCalcFlags(doc, cam, 0x1ff);
    ClearObjLensParms(doc, cam, c.bit);
    for (const Case& d : cases) EXPECT_EQ(doc.GetDouble(A_OBJECT, cam, d.attr), d.attr == c.attr ? c.cleared : 7.0);
    // Clearing a single value does not touch the flags that say what is to be calculated; OCL_ALL
    // below clears those too.
    EXPECT_EQ(GetObjCalcFlags(doc, cam), 0x1ff);
  }
  // Checked apart from the table because this attribute is an int and not a double.
  doc.SetInt(5, A_OBJECT, cam, OBJ_LENSAUX);
  ClearObjLensParms(doc, cam, OCL_LENSAUX);
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_LENSAUX), 0);
  ClearObjLensParms(doc, cam, OCL_ALL);
  EXPECT_EQ(GetObjCalcFlags(doc, cam), 0);
  for (const Case& d : cases) EXPECT_EQ(doc.GetDouble(A_OBJECT, cam, d.attr), d.cleared);
  EXPECT_EQ(GetObjDistort(doc, cam), 0.0);
  EXPECT_EQ(GetObjCubic(doc, cam), 0.0);
  EXPECT_EQ(GetObjQuartic(doc, cam), 0.0);
}

TEST_F(ObjLensTest, CopyingTheShotLens) {
  const int32_t s = GetObjShot(doc, cam);
  doc.SetInt(9, A_SHOT, s, SHOT_PRELENSTYPE);
  // Follows the change of lens type, so that the shot's parameter lists suit model 9 before keys
  // are put in.
  ResetShotAdvParms(doc, s);
  KeyShotAdvParm(doc, 0, s, 2, 0.05);
  KeyShotAdvParm(doc, 0, s, 8, 0.07);
  KeyShotAdvParm(doc, 4, s, 0, 1.2);
  // The models must agree first, since parameter numbers mean different things from model to
  // model. The camera is still on model 1 here, so the copy is refused.
  EXPECT_ZV_ASSERT(CopyShotLensToObj(doc, cam, s), "GetObjAdvLensType(o) == lensty");
  SetObjAdvLensType(doc, cam, 9);
  KeyObjAdvParm(doc, 1, cam, 3, 0.4);  // replaced by the shot's (no) keys
  const GenKey dflt4 = KeyDefaultOf(doc, A_OBJECT, cam, OBJ_ADVPARM0 + 4);
  CopyShotLensToObj(doc, cam, s);
  ASSERT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_ADVPARM0), 2);
  EXPECT_EQ(KeyAt(doc, A_OBJECT, cam, OBJ_ADVPARM0, 1).frame, 8);
  EXPECT_EQ(GetObjAdvParm(doc, 0, cam, 8), 0.07);
  EXPECT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_ADVPARM0 + 1), 0);
  // A single key at frame 0 holds for later frames, so frame 50 gives the same 1.2.
  EXPECT_EQ(GetObjAdvParm(doc, 4, cam, 50), 1.2);
  const GenKey d = KeyDefaultOf(doc, A_OBJECT, cam, OBJ_ADVPARM0 + 4);
  // Only the keys are taken from the shot; the camera's own default key stays the same byte for
  // byte.
  EXPECT_EQ(std::memcmp(&d, &dflt4, sizeof d), 0);
}

TEST_F(ObjLensTest, LensRecordOfAFrame) {
  SolverLensParms rec;
  GetObjLensModel(doc, cam, 0, rec);
  EXPECT_EQ(rec.model, 1);
  EXPECT_EQ(rec.squash, 1.0);
  // The reference focal length is 1 / tan(half the squash field of view). The neutral pi/3 gives 1
  // / tan(30 degrees), about 1.732, and the pi/2 set below gives 1.
  EXPECT_NEAR(rec.refFocal, 1.0 / std::tan(std::numbers::pi / 6), 1e-15);
  EXPECT_EQ(rec.squashSlope, 1.0);
  EXPECT_EQ(rec.squeeze, 1.0);
  doc.SetDouble(0.1, A_OBJECT, cam, OBJ_DISTORT);
  doc.SetDouble(0.2, A_OBJECT, cam, OBJ_CUBIC);
  doc.SetDouble(0.3, A_OBJECT, cam, OBJ_QUARTIC);
  const Point c(0.01, -0.02);
  doc.SetValue(DT_POINT, &c, 16, A_OBJECT, cam, OBJ_LENSCENTER);
  doc.SetDouble(-0.5, A_OBJECT, cam, OBJ_ECCENTRIC);
  doc.SetDouble(std::numbers::pi / 2, A_OBJECT, cam, OBJ_SQUASHFOV);
  doc.SetDouble(0.75, A_OBJECT, cam, OBJ_SQUASHSLOPE);
  SetObjCalcFlags(doc, cam, OCL_ZOOMDISTORT | OCL_DISTORT);
  // The squeeze is read from the camera's shot, not from the camera row.
  doc.SetDouble(2.0, A_SHOT, GetObjShot(doc, cam), SHOT_SQEZ);
  GetObjLensModel(doc, cam, 3, rec);
  EXPECT_EQ(rec.quadratic, 0.1);
  EXPECT_EQ(rec.cubic, 0.2);
  EXPECT_EQ(rec.quartic, 0.3);
  EXPECT_EQ(rec.centerU, 0.01);
  EXPECT_EQ(rec.centerV, -0.02);
  EXPECT_EQ(rec.squash, -0.25);  // e * |e|
  EXPECT_NEAR(rec.refFocal, 1.0, 1e-15);
  EXPECT_EQ(rec.squashSlope, 0.75);
  // Comes out as 1, a plain yes, with the other flag set beside it having no part in it.
  EXPECT_EQ(rec.zoomDistortion, 1);
  EXPECT_EQ(rec.squeeze, 2.0);

  SetObjAdvLensType(doc, cam, 3);
  // Keys of 0 at frame 0 and 1 at frame 10 put the value at frame 5 halfway, at 0.5.
  KeyObjAdvParm(doc, 22, cam, 0, 0.0);
  KeyObjAdvParm(doc, 22, cam, 10, 1.0);
  GetObjLensModel(doc, cam, 5, rec);
  EXPECT_EQ(rec.model, 3);
  // The record is reused from the call above, so the 0.1 has to be overwritten and not just
  // skipped when model 3 has no use for the field.
  EXPECT_EQ(rec.quadratic, 0.0);
  EXPECT_EQ(rec.zoomDistortion, 0);
  EXPECT_EQ(rec.adv[20], 1.0);
  EXPECT_EQ(rec.adv[21], 1.0);
  EXPECT_EQ(rec.adv[22], 0.5);
  EXPECT_EQ(rec.adv[0], 0.0);
}

// The law takes u to u * (1 + a * r * r), with r measured after u.x is scaled by b. The test puts
// the result back into the law and expects the starting point.
TEST(InvertCubicRadialTest, InvertsTheCubicLaw) {
  struct Case {
    double a, b, x, y;
  };
  const Case cases[] = {{0.1, 1.0, 0.3, 0.4}, {0.5, 1.78, -0.7, 0.2}, {-0.1, 1.0, 0.5, -0.5},
                        {-0.3, 1.5, 0.2, 0.1}, {2.0, 1.0, 1.5, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    const Point u = InvertCubicRadial(Point(c.x, c.y), c.a, c.b);
    const double ru = std::sqrt(c.b * c.b * u.x * u.x + u.y * u.y);
    const double k = 1.0 + c.a * ru * ru;
    EXPECT_NEAR(u.x * k, c.x, 1e-9);
    EXPECT_NEAR(u.y * k, c.y, 1e-9);
  }
  // Unchanged for a = 0 and at the centre.
  EXPECT_EQ(InvertCubicRadial(Point(0.3, 0.2), 0.0, 1.0), Point(0.3, 0.2));
  // At the centre the radius is 0 and gives no ratio to scale by, so the point has to come back as
  // it is.
  EXPECT_EQ(InvertCubicRadial(Point(0.0, 0.0), -0.4, 1.0), Point(0.0, 0.0));
  // Beyond the reachable radius the point lands on it.
  const Point far = InvertCubicRadial(Point(30.0, 40.0), -0.1, 1.0);
  // For a = -0.1 the law r * (1 + a * r * r) rises until 1 - 0.3 * r * r = 0, that is r = sqrt(1 /
  // 0.3), about 1.83, where it reaches about 1.22. The given radius of 50 lies far beyond that, so
  // no exact inverse exists.
  EXPECT_NEAR(std::hypot(far.x, far.y), std::sqrt(1.0 / 0.3), 1e-12);
  // The direction is kept when the radius is limited: 30 / 40 = 0.75.
  EXPECT_NEAR(far.x / far.y, 0.75, 1e-12);
}

}  // namespace

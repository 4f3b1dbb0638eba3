/*
 * Runs the script methods of scene objects against a real document and checks them from outside.
 * Most tests send a short script through Run, then read the document back, or compare the printed
 * text with values that the lens, path or solver code gives when called directly. The lens point
 * tests go through Call instead, which builds the wrapper itself. Scripts count objects,
 * parameters and vertices from 1 while the document counts rows from 0, so Obj[1] is the camera at
 * row 0 and Obj[2] the moving object at row 1. The ObjCalls tests share one randomly posed scene;
 * the ObjSolverCalls tests build a synthetic pan with trackers whose true lens is known.
 */
#include "scripting/zvxobjcall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands/ctlcmd.h"
#include "lens/lenseng.h"
#include "lens/lensparms.h"
#include "scene/axes.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objlenseng.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scripting/testkit.h"
#include "scripting/zvxobj.h"
#include "support/testpaths.h"
#include "tracking/pathfilter.h"
#include "tracking/trkaxs.h"

namespace {

// Tests use fixed frames up to 21, and the count of 60 poses expected from the numpy check is two
// paths times this number, so a change here must be carried there.
constexpr int32_t kFrames = 30;
// One text answers for an unknown name, a wrong number of arguments and a wrong argument type, so
// a test that expects it cannot tell these apart.
constexpr const char* kCallError = "Call, but not a function, or no member functions";

// Seventeen significant digits identify a double exactly, so numbers can be compared as text
// without a tolerance. The longest such text has 24 characters and fits the buffer.
std::string Num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// A camera (row 0, "Camera01") and a moving object (row 1) on one shot of
// kFrames frames, both with valid paths and fields of view, and a tracker on
// the object.
class ObjCalls : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    doc.BeginUndo();
    // The row is kept in object, but scripts in the tests write Obj[2] literally, so the new
    // object has to land on row 1.
    object = NewObject(doc, true);
    doc.SetDouble(1.5, A_SHOT, 0, SHOT_ASPECT);
    doc.SetInt(kFrames, A_SHOT, 0, SHOT_FRAMECNT);
    doc.SetInt(0, A_SHOT, 0, SHOT_START);
    doc.SetInt(kFrames - 1, A_SHOT, 0, SHOT_END);
    // The fixed seed gives the same poses on each run. The angles stay within 0.4 either way.
    std::mt19937 rng(136);
    std::uniform_real_distribution<double> p(-5, 5), a(-0.4, 0.4);
    for (int32_t o : {0, object})
      for (int32_t f = 0; f < kFrames; ++f) {
        HexKey k;
        k.x = p(rng), k.y = p(rng), k.z = p(rng), k.tilt = a(rng), k.pan = a(rng), k.roll = a(rng);
        // Each frame is a key, so a test that needs a plain sample between keys has to make one
        // itself.
        k.valid = SAMPLE_KEY;
        k.keytypes = DefaultPathKeyTypes();
        // Solved and seed paths start out equal, and tests then change one and check that the
        // other stayed as it was.
        SetObjPathKey(doc, o, f, k, HEX_SOLVE);
        SetObjPathKey(doc, o, f, k, HEX_SEED);
        // Rises from 0.9 at frame 0 to 1.19 at frame 29, so reading the wrong frame gives a
        // visibly different value. Only the solved history is filled here, not the seed field of
        // view.
        SetObjFovHist(doc, o, f, 0.9 + 0.01 * f, SAMPLE_KEY);
      }
    Trk(doc).CreateTrk(tracker, object);
    doc.AcceptUndo("fixture");
  }
  std::string Run(const std::string& body) {
    // Errors of earlier scripts are dropped first, so FirstError speaks only of the latest Run.
    host.errors.clear();
    return RunScript(doc, body);
  }
  // An empty string means that no error was reported, which is how the tests assert success.
  std::string FirstError() const { return host.errors.empty() ? std::string() : host.errors[0]; }
  // Calls a method of an object wrapper directly.
  KdvHold Call(int32_t row, const char* name, std::vector<KdvRef*> args) {
    // The row counts from 0 here, unlike the index in a script.
    KdvHold self(new ZvxObjThing(&In(), row, 7));
    // The argument table carries bare pointers, so these holds keep the arguments alive until the
    // method has returned.
    std::vector<KdvHold> held(args.begin(), args.end());
    Tab<KdvRef*> a;
    for (KdvRef* r : args) a.Append(r);
    return KdvHold(self->Call(name, a, 7));
  }
  std::string Bytes(const char* name) {
    // Two results can be compared to show that nothing that gets saved has changed between them.
    const std::string p = File(name);
    EXPECT_EQ(WriteScene(doc, p.c_str()), 1);
    return ReadBytes(p);
  }
  // Answers a new object that nobody holds yet; it is meant to go straight into the argument list
  // of Call.
  KdvRef* P(double x, double y) { return new PointThing(&In(), Point(x, y), 0); }
  // The interpreter of direct calls, made at the first call (its frame is the
  // document's current frame then).
  KdvInterp& In() {
    if (!in) in = std::make_unique<KdvInterp>(&doc, false);
    return *in;
  }

  SceneHost host;
  SceneDoc doc;
  // Declared after doc so that it is destroyed first, since it was given a pointer to the
  // document.
  std::unique_ptr<KdvInterp> in;
  // Both stay -1 until SetUp has made the rows.
  int32_t object = -1, tracker = -1;
};

// Two kinds of refusal are told apart. Arguments whose number or type fits no method give the
// general call error, as LensParam("1") does; arguments that fit but hold a bad value reach the
// method and give its own message, as LensParam(0) does. Method names are case sensitive, so clone
// is unknown where Clone exists.
TEST_F(ObjCalls, ArgumentsThatMatchNoMethodReportTheCallError) {
  struct Case {
    const char* script;
    const char* error;  // "" when the call is taken
  } cases[] = {
      {"Obj[2].FilterSolvePath(10)", kCallError},
      {"Obj[2].FilterSolvePath(10, 20, 30)", kCallError},
      {"Obj[2].FilterSolvePath(10, 20)", ""},
      {"Obj[2].FilterSeedFOV()", ""},
      {"Obj[2].ApplyTransform(\"2\", Obj[2].solvetrans, 0, 0)", kCallError},
      {"Obj[2].ApplyTransform(1, Obj[2].solvetrans, 0, 0)", ""},
      {"Obj[2].insideSplines(Vector(0, 0, 0))", kCallError},
      {"Obj[2].insideSplines(Point(0, 0))", ""},
      {"Obj[1].Clone()", kCallError},
      {"Obj[1].CloneAlone(1, 2)", kCallError},
      {"Obj[2].NoSuchMethod()", kCallError},
      {"Obj[2].clone()", kCallError},
      {"Obj[2].SoftTruncate()", kCallError},
      {"Obj[2].Unsolve(1, 2, 3, 4)", kCallError},
      {"Obj[2].FindErratic()", kCallError},
      {"Obj[1].LensParam(0)", "Bad parameter number"},
      {"Obj[1].LensParam(\"1\")", kCallError},
      {"Obj[1].LensSetParam(1)", kCallError},
      {"Obj[1].LensImageDomain(5)", "arg must be a list of numbers"},
      {"Obj[1].LensImageDomain([1], 2)", "bboxIn must be a list of points"},
      {"Obj[1].LensImageDomain([1], [Point(-1, -1), Point(0, 0), Point(1, 1)])", "bboxIn must be a list of two points"},
      {"Obj[1].LensImageRange([1], [Point(-1, -1), 3])", "bboxIn must be a list of two points"},
      {"x = Obj[1].LensImageDomain([], [Point(-1, -1), Point(1, 1)])", ""},
      {"Obj[1].LensCopyShotDistortion(3)", "Bad parameter type"},
      {"Obj[2].ADFrameCompensator(Trk[1])", "optional arg must be a mesh or moving object"},
      {"x = Obj[2].ADFrameCompensator(Obj[1])", ""},
      {"Obj[2].ADCompensate(Point(1, 2))", kCallError},
  };
  // The rows share one document, so accepted calls leave their changes for the rows after them. A
  // mismatch does not stop the loop, and the script text in the message tells which row it was.
  for (const Case& c : cases) {
    Run(c.script);
    EXPECT_EQ(FirstError(), c.error) << c.script;
  }
}

TEST_F(ObjCalls, AMethodOnARowThatHasGoneReportsIt) {
  // The row count is the first index past the last object, so a wrapper made for it stands for a
  // missing object without one having to be deleted.
  const int32_t gone = doc.GetCount(A_OBJECT);
  for (const char* m : {"LensNParam", "Clone", "TrackerCleanup", "UpdateZWT"}) {
    host.errors.clear();
    EXPECT_FALSE(Call(gone, m, {})) << m;
    EXPECT_EQ(FirstError(), "object no longer exists") << m;
  }
  // Clone is among the methods tried, and it must not have added a row.
  EXPECT_EQ(doc.GetCount(A_OBJECT), gone);
}

TEST_F(ObjCalls, LensParameterNumbersAreCheckedAgainstTheModelsCount) {
  // A plain lens has no parameters: every number is bad and the count is 0.
  doc.BeginUndo();
  SetObjAdvLensType(doc, 0, 1);
  doc.AcceptUndo("plain");
  EXPECT_EQ(Run("Obj[1].LensNParam()"), "0");
  Run("Obj[1].LensParam(1)");
  EXPECT_EQ(FirstError(), "Bad parameter number");
  // The expected values come from the lens library's own tables, so a model whose parameters
  // change is still checked against its current count.
  for (int32_t type = LENS_TYPE_MIN; type <= LENS_TYPE_MAX; ++type) {
    doc.BeginUndo();
    SetObjAdvLensType(doc, 0, type);
    doc.AcceptUndo("type");
    const int32_t count = ObjLensParmCount(type);
    EXPECT_EQ(Run("Obj[1].LensNParam()"), std::to_string(count)) << type;
    for (const char* m : {"LensParam", "LensParamMode", "LensParamName", "LensParamDefault", "LensParamIsKeyed"}) {
      // Valid numbers run from 1 to count, so count + 1 and 0 are the nearest bad ones on either
      // side. For a model with two parameters these are 3 and 0.
      Run(std::string("Obj[1].") + m + "(" + std::to_string(count + 1) + ")");
      EXPECT_EQ(FirstError(), "Bad parameter number") << type << " " << m;
      Run(std::string("Obj[1].") + m + "(0)");
      EXPECT_EQ(FirstError(), "Bad parameter number") << type << " " << m;
    }
    Run("Obj[1].LensSetParam(" + std::to_string(count + 1) + ", 1)");
    EXPECT_EQ(FirstError(), "Bad parameter number") << type;
    // Without a parameter there is nothing to name, key or read back.
    if (count == 0) continue;
    // Each parameter: name, default and rescale factor from the model's
    // tables; a key set at frame 4 reads back there and is a key only there.
    for (int32_t p = 1; p <= count; ++p) {
      const std::string s = std::to_string(p);
      // The script's parameter p is entry p - 1 of the tables.
      EXPECT_EQ(Run("Obj[1].LensParamName(" + s + ")"), LensParmName(type, p - 1));
      EXPECT_EQ(Run("printf(\"%.17g\", Obj[1].LensParamDefault(" + s + "))"), Num(LensParmDefault(type, p - 1)));
      EXPECT_EQ(Run("printf(\"%.17g\", Obj[1].LensParamRescaleFactor(" + s + ", 2))"),
                Num(LensParmRescaleFactor(type, p - 1, 2)));
    }
    // 0.0625 is a power of two, so it is stored exactly and prints back as the same text. The
    // frame is set within each script that depends on it.
    Run("frame = 4\nObj[1].LensSetParam(1, 0.0625)");
    EXPECT_EQ(FirstError(), "");
    EXPECT_EQ(Run("frame = 4\nprintf(\"%g %g\", Obj[1].LensParam(1), Obj[1].LensParamIsKeyed(1))"), "0.0625 1");
    EXPECT_EQ(Run("frame = 5\nObj[1].LensParamIsKeyed(1)"), "0");
    Run("frame = 4\nObj[1].LensSetParamMode(1, 2)");
    EXPECT_EQ(Run("Obj[1].LensParamMode(1)"), "2");
    // The key must be taken away at the frame where it was set, so the script returns to frame 4.
    Run("frame = 4\nObj[1].LensSetKeyed(1, 0)");
    EXPECT_EQ(Run("frame = 4\nObj[1].LensParamIsKeyed(1)"), "0");
  }
}

// The value keyed at frame f of parameter i by KeyEveryParm.
double ParmKeyValue(int32_t i, int32_t f) { return 0.01 * (i + 1) + 0.001 * f; }
// The camera's lens model set to type, each parameter keyed at frames 2 and
// 9; answers the model's parameter count.
int32_t KeyEveryParm(SceneDoc& doc, int32_t type) {
  doc.BeginUndo();
  // The model is chosen before its parameters are keyed, because the count and the meaning of each
  // index depend on it.
  SetObjAdvLensType(doc, 0, type);
  const int32_t count = ObjLensParmCount(type);
  // Parameter 0 gets 0.012 at frame 2 and 0.019 at frame 9, parameter 1 gets 0.022 and 0.029. No
  // two keys are equal and none is zero, so a swapped index or frame shows up and so does a factor
  // that was not applied.
  for (int32_t i = 0; i < count; ++i)
    for (int32_t f : {2, 9}) KeyObjAdvParm(doc, i, 0, f, ParmKeyValue(i, f));
  doc.AcceptUndo("keys");
  return count;
}

TEST_F(ObjCalls, LensRescaleMultipliesEveryKeyByTheModelsFactor) {
  for (int32_t type : {2, 3, 4, 5, 9}) {
    const int32_t count = KeyEveryParm(doc, type);
    Run("Obj[1].LensRescale(1.5)");
    ASSERT_EQ(FirstError(), "");
    // Both keys of each parameter are read, so a rescale of the current frame alone would fail.
    // The tolerance leaves room for rounding in the last place.
    for (int32_t i = 0; i < count; ++i)
      for (int32_t f : {2, 9})
        EXPECT_NEAR(GetObjAdvParm(doc, i, 0, f), ParmKeyValue(i, f) * LensParmRescaleFactor(type, i, 1.5), 1e-15)
            << type << " " << i;
  }
}

// A factor that makes a key infinite is a script error, and no key changes
// (every rescaled key is checked before any is written).
TEST_F(ObjCalls, LensRescaleToAnInfiniteKeyIsRefusedAndChangesNothing) {
  // The largest double is about 1.8e308, so a model factor that grew as the square of this value
  // would overflow, while one that grew in proportion would leave small keys finite.
  const double x = 1e200;
  int32_t refused = 0;
  for (int32_t type : {2, 3, 4, 5, 9}) {
    const int32_t count = KeyEveryParm(doc, type);
    // A single overflowing key is enough to refuse the whole call.
    bool infinite = false;  // the rule: some key times the model's factor overflows
    for (int32_t i = 0; i < count; ++i)
      for (int32_t f : {2, 9})
        infinite = infinite || std::isinf(ParmKeyValue(i, f) * LensParmRescaleFactor(type, i, x));
    Run("Obj[1].LensRescale(" + Num(x) + ")");
    // A model whose keys all stay finite has to accept the same factor. Its rescaled keys do not
    // disturb the next round, which sets a model and keys it anew.
    if (!infinite) {
      EXPECT_EQ(FirstError(), "") << type;
      continue;
    }
    ++refused;
    EXPECT_EQ(FirstError(), "a lens parameter's value cannot be infinite") << type;
    // Compared exactly, because keys that were never written cannot have picked up any rounding.
    for (int32_t i = 0; i < count; ++i)
      for (int32_t f : {2, 9}) EXPECT_EQ(GetObjAdvParm(doc, i, 0, f), ParmKeyValue(i, f)) << type << " " << i;
  }
  // Without at least one refused model the test would pass while checking nothing of the refusal.
  EXPECT_GT(refused, 0);
}

TEST_F(ObjCalls, CloneNamesTheCopyFromTheNameWithoutItsNumber) {
  doc.BeginUndo();
  // With Box_3 and Box_1 in use, the first copy takes the lowest free number, 2. Then 1, 2 and 3
  // are all taken, so the second copy becomes Box_4, although both were copied from Box_3.
  doc.SetString("Box_3", A_OBJECT, object, OBJ_NAME);
  const int32_t other = NewObject(doc, true);
  doc.SetString("Box_1", A_OBJECT, other, OBJ_NAME);
  doc.AcceptUndo("names");
  // Also the row of the first copy, since new objects are appended; the path comparison below uses
  // it that way.
  const int32_t before = doc.GetCount(A_OBJECT);
  EXPECT_EQ(Run("c = Obj[2].Clone()\nc.nm"), "Box_2");
  EXPECT_EQ(Run("c = Obj[2].CloneAlone()\nc.nm"), "Box_4");
  EXPECT_EQ(doc.GetCount(A_OBJECT), before + 2);
  // The copy keeps the source's path.
  HexKey a, b;
  GetObjPathKey(doc, object, 7, a, HEX_SOLVE);
  GetObjPathKey(doc, before, 7, b, HEX_SOLVE);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.roll, b.roll);
  // A refused camera clone must leave the row count as it was after the two accepted copies.
  Run("Obj[1].Clone()");
  EXPECT_EQ(FirstError(), kCallError);
  EXPECT_EQ(doc.GetCount(A_OBJECT), before + 2);
}

TEST_F(ObjCalls, FilterWithARangeChangesOnlyThoseFrames) {
  doc.BeginUndo();
  InitObjPathFilter(doc, object);
  doc.SetInt(FILT_PATH, A_OBJECT, object, OBJ_FILTCTL);
  doc.AcceptUndo("filter on");
  // The filter writes its result over the solved path, so the poses have to be taken before the
  // script runs.
  std::vector<HexKey> before(kFrames);
  for (int32_t f = 0; f < kFrames; ++f) GetObjPathKey(doc, object, f, before[f], HEX_SOLVE);
  Run("Obj[2].FilterSolvePath(10, 20)");
  ASSERT_EQ(FirstError(), "");
  int32_t changed = 0;
  for (int32_t f = 0; f < kFrames; ++f) {
    HexKey k;
    GetObjPathKey(doc, object, f, k, HEX_SOLVE);
    const bool same = k.x == before[f].x && k.y == before[f].y && k.z == before[f].z;
    // Both ends belong to the range: frames 10 and 20 may change, frames 9 and 21 may not. The
    // comparison is exact, so even a rewrite with rounding outside the range fails.
    if (f < 10 || f > 20) EXPECT_TRUE(same) << f;
    changed += same ? 0 : 1;
  }
  // The path is random noise, so smoothing should move most of the 11 frames. This catches a
  // filter that leaves everything alone and would pass the check above.
  EXPECT_GT(changed, 5);
}

TEST_F(ObjCalls, RecalcFillsTheSampleBetweenKeysAndClearEmptiesTheTrack) {
  // Keys on a straight line except frame 5, a plain sample off the line: the
  // curve through the keys puts it back on the line.
  doc.BeginUndo();
  // The line is x = 0.5 f, so frame 5 belongs at 2.5 but is put at 100. The fields of view follow
  // 0.5 + 0.01 f, so frame 5 belongs at 0.55 but is put at 2.
  for (int32_t f = 0; f < kFrames; ++f) {
    for (int32_t choice : {HEX_SOLVE, HEX_SEED}) {
      HexKey k;
      GetObjPathKey(doc, object, f, k, choice);
      k.x = f == 5 ? 100 : 0.5 * f;
      k.valid = f == 5 ? SAMPLE_VALID : SAMPLE_KEY;
      SetObjPathKey(doc, object, f, k, choice);
    }
    SetObjFovHist(doc, object, f, f == 5 ? 2.0 : 0.5 + 0.01 * f, f == 5 ? SAMPLE_VALID : SAMPLE_KEY);
    SetObjFovSeed(doc, object, f, f == 5 ? 2.0 : 0.5 + 0.01 * f, f == 5 ? SAMPLE_VALID : SAMPLE_KEY);
  }
  doc.AcceptUndo("line");
  auto path = [&](int32_t choice) {
    HexKey k;
    GetObjPathKey(doc, object, 5, k, choice);
    return k.x;
  };
  // The solved and the seed field of view have separate getters, where the path has one getter
  // with a choice argument.
  auto fov = [&](bool seed) {
    double v = 0;
    if (seed)
      GetObjFovSeedKey(doc, object, 5, v);
    else
      GetObjFovHistKey(doc, object, 5, v);
    return v;
  };
  EXPECT_EQ(path(HEX_SOLVE), 100);
  Run("Obj[2].RecalcSolvePath()");
  EXPECT_NEAR(path(HEX_SOLVE), 2.5, 1e-9);
  // Each recalculation is followed by a look at its counterpart, which must still hold the stray
  // value; the four methods may not reach into each other's track.
  EXPECT_EQ(path(HEX_SEED), 100);
  Run("Obj[2].RecalcSeedPath()");
  EXPECT_NEAR(path(HEX_SEED), 2.5, 1e-9);
  EXPECT_EQ(fov(false), 2.0);
  Run("Obj[2].RecalcSolveFOV()");
  EXPECT_NEAR(fov(false), 0.55, 1e-9);
  EXPECT_EQ(fov(true), 2.0);
  Run("Obj[2].RecalcSeedFOV()");
  EXPECT_NEAR(fov(true), 0.55, 1e-9);
  ASSERT_EQ(FirstError(), "");
  // Asked before the clear as well, so that the false answer afterwards is known to come from it.
  EXPECT_TRUE(ObjHasPath(doc, object, false));
  Run("Obj[2].ClearSolveTrans()\nObj[2].ClearSolveFOV()");
  EXPECT_FALSE(ObjHasPath(doc, object, false));
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT, object, OBJ_FOVHIST), 0);
  Run("Obj[2].ClearSeedTrans()\nObj[2].ClearSeedFOV()");
  EXPECT_EQ(FirstError(), "");
  // Seed keys become plain samples (frame 0 takes the default key).
  for (int32_t f : {7, 20}) {
    HexKey k;
    GetObjPathKey(doc, object, f, k, HEX_SEED);
    EXPECT_EQ(k.valid, SAMPLE_VALID) << f;
  }
}

// The second argument is a mask of the bits to set and key, and the first gives their new values.
// A new value runs forward bit by bit until a later frame that has a key for that bit.
// SoftTruncate takes a mask too: it drops the later keys of those bits and carries their value at
// the current frame on to the following frames.
TEST_F(ObjCalls, SoftSetWithKeyAndSoftTruncateTables) {
  // Each step runs at its frame on top of the steps before it; the lock words
  // of frames 0..9 follow: value bits 0-11, key marks from bit 12.
  constexpr int32_t K = 1 << AXL_KEY_SHIFT;
  // In the second step, 2 under mask 3 turns 5 into 6, since bit 2 lies outside the mask and stays
  // set. The third step, 8 under mask 12 at frame 1, clears bit 2 only up to frame 2, because
  // frame 3 keys it. Bit 3 has no later key and reaches the end, so 5 becomes 13 and 6 becomes 14.
  struct Step {
    const char* call;
    int32_t frame;
    int32_t words[10];
  } steps[] = {
      {"SoftSetWithKey(5, 7)", 3, {0, 0, 0, 5 | 7 * K, 5, 5, 5, 5, 5, 5}},
      {"SoftSetWithKey(2, 3)", 6, {0, 0, 0, 5 | 7 * K, 5, 5, 6 | 3 * K, 6, 6, 6}},
      {"SoftSetWithKey(8, 12)", 1, {0, 8 | 12 * K, 8, 13 | 7 * K, 13, 13, 14 | 3 * K, 14, 14, 14}},
      {"SoftTruncate(1)", 5, {0, 8 | 12 * K, 8, 13 | 7 * K, 13, 13, 15 | 2 * K, 15, 15, 15}},
      {"SoftTruncate(12)", 2, {0, 8 | 12 * K, 8, 9 | 3 * K, 9, 9, 11 | 2 * K, 11, 11, 11}},
  };
  // In the fourth step bit 0 is 1 at frame 5, so frame 6 loses that key and goes from 14 to 15. In
  // the fifth, bit 2 is 0 at frame 2, so frame 3 loses its key and goes from 13 to 9, and 15
  // becomes 11; the key of bit 3 at frame 1 lies before the current frame and stays.
  for (const Step& s : steps) {
    Run("frame = " + std::to_string(s.frame) + "\nObj[2]." + s.call);
    ASSERT_EQ(FirstError(), "") << s.call;
    for (int32_t f = 0; f < 10; ++f) EXPECT_EQ(GetObjAxisLockAt(doc, object, f), s.words[f]) << s.call << " frame " << f;
  }
}

// Vertex 5 of a script is stored as 4, and the list is kept in rising order, so vertex 2 goes in
// front of it. Without the third argument a weight is kept only if a weight list already exists:
// 0.5 is dropped in the first step, but 0.25 is stored once the list has been started. Weights are
// limited to the range 0 to 1, and a weight of 0 takes the vertex out together with its weight.
TEST_F(ObjCalls, VertexWeightsClampInsertAndRemove) {
  struct Step {
    const char* script;
    std::vector<int32_t> verts;
    std::vector<float> weights;
  } steps[] = {
      {"o.GeoSetVertexWeight(5, 0.5)", {4}, {}},
      {"o.GeoSetVertexWeight(2, 1)", {1, 4}, {}},
      {"o.GeoSetVertexWeight(1, 2, 1)", {0, 1, 4}, {1.0f}},  // starts the weight list at the first place
      {"o.GeoClearVertices()", {}, {}},
      {"o.GeoSetVertexWeight(3, 2, 1)", {2}, {1.0f}},
      {"o.GeoSetVertexWeight(9, 0.25)", {2, 8}, {1.0f, 0.25f}},
      {"o.GeoSetVertexWeight(1, -3)", {2, 8}, {1.0f, 0.25f}},  // clamped to 0: nothing to remove
      {"o.GeoSetVertexWeight(3, 0)", {8}, {0.25f}},
  };
  auto ints = [&](int32_t a) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < doc.GetSafeCount(A_OBJECT, object, a); ++i) v.push_back(doc.GetInt(A_OBJECT, object, a, i));
    return v;
  };
  // Reads through a typed call with the size of a float. The weights used, 1 and 0.25, are exact
  // in binary, so the vectors can be compared without a tolerance.
  auto floats = [&](int32_t a) {
    std::vector<float> v(static_cast<size_t>(doc.GetSafeCount(A_OBJECT, object, a)));
    for (size_t i = 0; i < v.size(); ++i) doc.GetValue(DT_FLOAT, &v[i], 4, A_OBJECT, object, a, static_cast<int32_t>(i));
    return v;
  };
  // Each step works on the lists left by the one before, so the test stops at the first script
  // error.
  for (const Step& s : steps) {
    Run(std::string("o = Obj[2]\n") + s.script);
    ASSERT_EQ(FirstError(), "") << s.script;
    EXPECT_EQ(ints(OBJ_GEOHVERTS), s.verts) << s.script;
    EXPECT_EQ(floats(OBJ_GEOHWEIGHTS), s.weights) << s.script;
  }
  // Only vertex 9 is left, stored as 8. Vertex 3 was removed and vertex 8 was never listed, so
  // both weigh 0; asking for 8 would reveal a number used without subtracting 1.
  EXPECT_EQ(Run("o = Obj[2]\nprintf(\"%g %g %g\", o.GeoVertexWeight(9), o.GeoVertexWeight(3), o.GeoVertexWeight(8))"),
            "0.25 0 0");
  // A listed vertex with no weight list weighs 1.
  Run("o = Obj[2]\no.GeoClearVertices()\no.GeoSetVertexWeight(4, 0.3)");
  // The 0.3 was not kept, since the vertices had been cleared and no third argument started a
  // weight list.
  EXPECT_EQ(Run("Obj[2].GeoVertexWeight(4)"), "1");
}

TEST_F(ObjCalls, GeoUpdateTotalErrorIsTheRmsOfTheNonNegativeFrameErrors) {
  doc.BeginUndo();
  // A leftover total that must fall to 0 when there are no frame errors to average.
  doc.SetDouble(9.0, A_OBJECT, object, OBJ_SCNERR);
  doc.AcceptUndo("err");
  Run("Obj[2].GeoUpdateTotalError()");
  EXPECT_EQ(doc.GetDouble(A_OBJECT, object, OBJ_SCNERR), 0.0);
  doc.BeginUndo();
  doc.SetInt(2, A_SHOT, 0, SHOT_START);
  doc.SetInt(5, A_SHOT, 0, SHOT_END);
  // The values of 100 lie at frames 0, 1 and 6, outside the shot's range, and would swamp the
  // result if counted. The -1 is left out of both the sum and the divisor, while the 0 still
  // counts as a frame.
  const double errs[] = {100, 100, 3, -1, 4, 0, 100};
  const double none = -1;
  doc.MakeList(DT_DBL, &none, 8, A_OBJECT, object, OBJ_GEOHERR);
  for (int32_t f = 0; f < 7; ++f) doc.SetDouble(errs[f], A_OBJECT, object, OBJ_GEOHERR, f);
  doc.AcceptUndo("errs");
  Run("Obj[2].GeoUpdateTotalError()");
  // Frames 2..5: 3, (skipped), 4, 0 -> sqrt(25 / 3).
  EXPECT_NEAR(doc.GetDouble(A_OBJECT, object, OBJ_SCNERR), std::sqrt(25.0 / 3.0), 1e-15);
}

TEST_F(ObjCalls, GeoToolsAnswerNullAndChangeNothingWithoutHierarchyTracking) {
  // The whole saved scene is compared, so a change to any stored attribute would show, not only
  // one to the geometry data.
  const std::string before = Bytes("a.zvj");
  for (const char* s : {"GeoReadVertexWeights()", "GeoExpandWeights(2)", "GeoHTrack()", "GeoUpdatedVertices()",
                        "Unwrap(\"x.png\", 64, 64)", "GeoAutoWeight(3)", "GeoMakeRoot()"}) {
    // Null is an ordinary answer here and not a script error, so both are checked.
    EXPECT_EQ(Run(std::string("x = Obj[2].") + s + "\nisNull(x)"), "1") << s;
    EXPECT_EQ(FirstError(), "") << s;
  }
  EXPECT_TRUE(Bytes("b.zvj") == before);
}

}  // namespace

namespace {

// Writes one line: the tag, then twelve numbers, row by row with three to a row. A tag may hold
// spaces, as the poses put their frame and path choice into it.
void PutTransform(std::ostream& out, const char* tag, const Transform& t) {
  out << tag;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) out << " " << Num(t.m[r][c]);
  out << "\n";
}

TEST_F(ObjCalls, ApplyTransformEqualsThePeersProductOfEveryPose) {
  // The expected product is worked out by a separate numpy program, so the test is skipped where
  // numpy cannot be imported.
  if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "numpy is not installed";
  // A rigid transform in the user's axes (axis mode 1) and a scale.
  HexKey k;
  k.x = 1.25, k.y = -3.5, k.z = 0.75, k.tilt = 0.3, k.pan = -0.7, k.roll = 1.1;
  Transform T;
  HexKeyToTransform(k, false, T);
  const double scale = 1.75;
  // Collects the axis conversions, the transform, the scale and the poses before and after the
  // call. The poses before have to be written first, because the script changes them in place.
  std::ofstream in(File("move.txt"));
  Transform toInternal, toUser;
  // The mode must agree with the axisMode that the script sets below, or the peer would convert
  // with other axes than the method did.
  GetAxisXforms(doc, &toInternal, &toUser, 1);
  PutTransform(in, "toInternal", toInternal);
  PutTransform(in, "toUser", toUser);
  PutTransform(in, "T", T);
  in << "scale " << Num(scale) << "\n";
  for (int32_t choice : {HEX_SOLVE, HEX_SEED})
    for (int32_t f = 0; f < kFrames; ++f) {
      KeyedTransform x;
      GetObjTransform(doc, object, f, x, choice);
      PutTransform(in, ("before " + std::to_string(f) + " " + std::to_string(choice)).c_str(), x.xf);
    }
  // Spells the four rows of the transform as Vector arguments with full digits, so the script
  // works with the same numbers as the file.
  std::string rows;
  for (int r = 0; r < 4; ++r)
    rows += std::string(r ? ", " : "") + "Vector(" + Num(T.m[r][0]) + ", " + Num(T.m[r][1]) + ", " + Num(T.m[r][2]) + ")";
  Run("axisMode = 1\nframe = 3\nObj[2].ApplyTransform(" + Num(scale) + ", Transform(" + rows + "), 0, 0)");
  ASSERT_EQ(FirstError(), "");
  // Both paths are written again, because the call has to move the seed path as well as the solved
  // one.
  for (int32_t choice : {HEX_SOLVE, HEX_SEED})
    for (int32_t f = 0; f < kFrames; ++f) {
      KeyedTransform x;
      GetObjTransform(doc, object, f, x, choice);
      PutTransform(in, ("after " + std::to_string(f) + " " + std::to_string(choice)).c_str(), x.xf);
    }
  // Closing flushes the buffered lines before the other process reads the file.
  in.close();
  const std::string cmd = "/usr/bin/python3 " + SourceDir() + "/tests/scripting/data/applytransform_peer.py " +
                          File("move.txt") + " >" + File("peer.txt") + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadBytes(File("peer.txt"));
  // Two paths of 30 frames make 60 poses. The count is checked besides the exit status, so a peer
  // that read no poses cannot pass.
  EXPECT_NE(ReadBytes(File("peer.txt")).find("60 poses checked"), std::string::npos) << ReadBytes(File("peer.txt"));
}

// Random parameters near each model's identity on the camera at frame 4.
void RandomLens(SceneDoc& doc, int32_t type, std::mt19937& rng) {
  // The offsets stay small so that most points in the frame can be distorted and brought back
  // again.
  std::uniform_real_distribution<double> d(-0.03, 0.03);
  doc.BeginUndo();
  SetObjAdvLensType(doc, 0, type);
  for (int32_t i = 0; i < ObjLensParmCount(type); ++i) KeyObjAdvParm(doc, i, 0, 4, LensParmDefault(type, i) + d(rng));
  // This model has no entries in the parameter table, so its distortion is set through two
  // attributes of the object, up to 0.09 and 0.06 either way.
  if (type == 1) {
    doc.SetDouble(d(rng) * 3, A_OBJECT, 0, OBJ_DISTORT);
    doc.SetDouble(d(rng) * 2, A_OBJECT, 0, OBJ_QUARTIC);
  }
  doc.AcceptUndo("lens");
}

// False when the method answered null or something other than a point; out is then left untouched.
bool PointOf(const KdvHold& h, Point& out) {
  auto* p = dynamic_cast<PointThing*>(h.Get());
  if (p) out = p->Value();
  return p != nullptr;
}

TEST_F(ObjCalls, LensApplyAndRemoveEqualTheLensEngineForEveryModel) {
  // Set before the first Call, because the interpreter made there takes its frame from the
  // document.
  doc.currentFrame = 4;
  std::mt19937 rng(1361);
  std::uniform_real_distribution<double> u(-0.9, 0.9);
  for (int32_t type = LENS_TYPE_MIN; type <= LENS_TYPE_MAX; ++type) {
    RandomLens(doc, type, rng);
    SolverLensParms parms;
    GetObjLensModel(doc, 0, 4, parms);
    SolverLensEng eng;
    // 1.5 is the aspect that SetUp gives the shot.
    eng.Setup(parms, 1.5);
    double fov = 0;
    GetObjFovHistKey(doc, 0, 4, fov);
    // The engine takes a focal factor instead of an angle. At frame 4 the field of view is 0.94,
    // so F is 1 / tan(0.47), about 1.97.
    const double F = 1 / std::tan(fov / 2);
    int32_t both = 0;
    for (int32_t i = 0; i < 200; ++i) {
      // The second coordinate is divided by the aspect and so stays within 0.6 either way.
      const Point p(u(rng), u(rng) / 1.5);
      Point d, r, back;
      const bool hasD = PointOf(Call(0, "LensApply", {P(p.x, p.y)}), d);
      const bool hasR = PointOf(Call(0, "LensRemove", {P(p.x, p.y)}), r);
      int32_t vd = 0, vr = 0;
      const Point ed = eng.Distort(p, F, &vd), er = eng.Undistort(p, F, &vr);
      // Where the engine reports no valid result, the method must answer no point, and the other
      // way round.
      ASSERT_EQ(hasD, vd != 0) << type;
      ASSERT_EQ(hasR, vr != 0) << type;
      // Equal to the last bit, since the method should hand the same inputs to the same engine.
      // Only the round trip below, which goes through the inverse, gets a tolerance.
      if (hasD) EXPECT_TRUE(d.x == ed.x && d.y == ed.y) << type;
      if (hasR) EXPECT_TRUE(r.x == er.x && r.y == er.y) << type;
      if (hasD && PointOf(Call(0, "LensRemove", {P(d.x, d.y)}), back)) {
        EXPECT_NEAR(back.x, p.x, 1e-9) << type;
        EXPECT_NEAR(back.y, p.y, 1e-9) << type;
        ++both;
      }
    }
    // Points without a result are passed over, so at least 151 of the 200 must complete the round
    // trip for the check to carry weight.
    EXPECT_GT(both, 150) << type;
  }
}

TEST_F(ObjCalls, LensApplyOnALensWithoutDistortionIsTheSamePoint) {
  doc.BeginUndo();
  SetObjAdvLensType(doc, 0, 1);
  doc.SetDouble(0.0, A_OBJECT, 0, OBJ_DISTORT);
  doc.AcceptUndo("plain");
  Point q;
  ASSERT_TRUE(PointOf(Call(0, "LensApply", {P(0.625, -0.3)}), q));
  // The comparison is exact, so scaling the point and scaling it back with a rounding error would
  // fail, even for -0.3, which has no exact binary form.
  EXPECT_EQ(q.x, 0.625);
  EXPECT_EQ(q.y, -0.3);
}

TEST_F(ObjCalls, LensImageDomainAnswersTheBoxOfTheEngine) {
  std::mt19937 rng(7);
  RandomLens(doc, 2, rng);
  doc.currentFrame = 4;
  const std::string printed =
      Run("b = Obj[1].LensImageDomain([], [Point(-0.5, -0.25), Point(0.75, 0.5)])\n"
          "printf(\"%.17g %.17g %.17g %.17g\", b[1].u, b[1].v, b[2].u, b[2].v)");
  ASSERT_EQ(FirstError(), "");
  double box[4];
  // The two script points, flattened in the order lower u, lower v, upper u, upper v. The answered
  // box has the same order, so b[1] matches box[0] and box[1].
  const double rect[4] = {-0.5, -0.25, 0.75, 0.5};
  ObjLensImageDomain(doc, box, 0, 4, nullptr, 0, rect);
  EXPECT_EQ(printed, Num(box[0]) + " " + Num(box[1]) + " " + Num(box[2]) + " " + Num(box[3]));
  // Parameter 1 at its identity.
  const std::string ignored = Run("b = Obj[1].LensImageRange([1, 0, null])\nprintf(\"%.17g\", b[2].u)");
  // Parameter 1 of the script is index 0 here. The 0 and the null in the script's list add
  // nothing, so one ignored parameter is expected.
  const int32_t ig[1] = {0};
  ObjLensImageRange(doc, box, 0, 4, ig, 1, nullptr);
  EXPECT_EQ(ignored, Num(box[2]));
}

TEST_F(ObjCalls, AnamorphicCompensationRoundTripsAndMatchesTheFrameCompensator) {
  doc.currentFrame = 4;
  doc.BeginUndo();
  SetObjAdvLensType(doc, 0, 3);
  doc.AcceptUndo("anamorphic");
  // Inactive: the vector comes back unchanged.
  EXPECT_EQ(Run("v = Obj[1].ADCompensate(Vector(1.5, -2, 3))\nprintf(\"%g %g %g\", v.x, v.y, v.z)"), "1.5 -2 3");
  // A distance other than zero switches the compensation on; before that the vector passed through
  // unchanged.
  Run("Obj[1].anamorphicDistance = 4");
  ASSERT_EQ(FirstError(), "");
  ASSERT_NE(GetObjAnaDist(doc, 0, 4), 0.0);
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> d(-60, 60);
  int32_t moved = 0;
  // For each vector the script prints three lengths: how far decompensating misses the start, how
  // far the frame compensator is from the method, and how far the compensation moved the vector.
  // The first two must vanish within rounding.
  for (int32_t i = 0; i < 50; ++i) {
    const std::string v = "Vector(" + Num(d(rng)) + ", " + Num(d(rng)) + ", " + Num(d(rng)) + ")";
    const std::string out = Run(
        "axisMode = 1\nc = Obj[1]\nv = " + v +
        "\nw = c.ADCompensate(v)\nb = c.ADDecompensate(w)\nk = c.ADFrameCompensator()\nx = k.Compensate(v)\n"
        "d1 = b - v\nd2 = x - w\nd3 = w - v\nprintf(\"%.17g %.17g %.17g\", d1.length, d2.length, d3.length)");
    ASSERT_EQ(FirstError(), "") << v;
    std::istringstream s(out);
    double back, same, shift;
    s >> back >> same >> shift;
    EXPECT_LE(back, 1e-12) << v;
    EXPECT_LE(same, 1e-12) << v;
    moved += shift > 1e-6 ? 1 : 0;
  }
  // If compensation did nothing, both differences would be zero as well, so some vectors must
  // really have moved.
  EXPECT_GT(moved, 10);
}

// Placement refusals as the program's box shows them.
class RecordingControlHooks : public ControlSolveHooks {
 public:
  // Runs the placement and keeps its failure text instead of showing it. An entry is added for
  // each call, empty when nothing was refused, so the number of entries also counts the calls.
  void AutoPlaceCoordSys(SceneDoc& doc, AutoPlaceWork&, int32_t object, bool shift) override {
    std::string failure;
    RunAutoPlace(doc, object, shift, &failure);
    boxes.push_back(failure);
  }
  std::vector<std::string> boxes;
};

TEST_F(ObjCalls, AutoPlaceRefusalsReachTheBox) {
  RecordingControlHooks rec;
  ControlSolveHooks* prev = SetControlSolveHooks(&rec);
  struct Case {
    const char* script;
    const char* box;
  } cases[] = {
      {"Obj[2].AutoPlace(0)", "Only permitted for cameras"},
      {"Obj[1].AutoPlace(0)", "No solved non-far trackers"},
  };
  for (const Case& c : cases) {
    rec.boxes.clear();
    // A refusal is not a script error: the method answers null and the reason goes only to the
    // hook.
    EXPECT_EQ(Run(std::string("x = ") + c.script + "\nisNull(x)"), "1");
    ASSERT_EQ(rec.boxes.size(), 1u) << c.script;
    EXPECT_EQ(rec.boxes[0], c.box) << c.script;
  }
  // The camera's solve mode refuses before any tracker is looked at.
  const struct {
    int32_t mode;
    const char* box;
  } modes[] = {{SOLVE_DISABLED, "Not allowed, camera is disabled"},
               {SOLVE_TRIPOD, "Does not make sense for tripod shots"},
               {SOLVE_REFINE_TRIPOD, "Does not make sense for tripod shots"}};
  // The same camera and call as before, now with another solve mode. The reason changes from
  // missing trackers to the mode, which shows which check comes first.
  for (const auto& c : modes) {
    doc.BeginUndo();
    doc.SetInt(c.mode, A_OBJECT, 0, OBJ_SOLVEMD);
    doc.AcceptUndo("mode");
    rec.boxes.clear();
    Run("Obj[1].AutoPlace(1)");
    ASSERT_EQ(rec.boxes.size(), 1u) << c.mode;
    EXPECT_EQ(rec.boxes[0], c.box) << c.mode;
  }
  SetControlSolveHooks(prev);
}

}  // namespace

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>

namespace {

// The Classic lens maps normalised (u, v) through (1 + k1 r^2 + k2 r^4) with
// r^2 = (A u)^2 + v^2: OpenCV's radial model over the point (A u, v, 1) with
// focal length H/2 and the principal point at the image centre.
TEST_F(ObjCalls, ClassicLensApplyAndRemoveEqualOpenCvsRadialModel) {
  // The aspect comes out as 1.5, the same as the shot's, which the comparison relies on.
  const double W = 1920, H = 1280, A = W / H;
  // The first round leaves out the fourth-power term and the second includes it, so a mistake in
  // either term can be told from the other.
  for (const double k2 : {0.0, 0.012}) {
    const double k1 = -0.06;
    doc.BeginUndo();
    SetObjAdvLensType(doc, 0, 1);
    doc.SetDouble(k1, A_OBJECT, 0, OBJ_DISTORT);
    doc.SetDouble(k2, A_OBJECT, 0, OBJ_QUARTIC);
    doc.AcceptUndo("classic");
    // With this matrix a normalised u lands on pixel (u + 1) W / 2. For u = 0.5 the model gives
    // 1.5 * 0.5 * 640 + 960 = 1440, and so does 1.5 * 960.
    const cv::Matx33d K(H / 2, 0, W / 2, 0, H / 2, H / 2, 0, 0, 1);
    const cv::Vec<double, 5> dist(k1, k2, 0, 0, 0);
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(-0.9, 0.9);
    for (int32_t i = 0; i < 100; ++i) {
      const double x = u(rng), y = u(rng);
      Point d, r;
      ASSERT_TRUE(PointOf(Call(0, "LensApply", {P(x, y)}), d));
      ASSERT_TRUE(PointOf(Call(0, "LensRemove", {P(x, y)}), r));
      std::vector<cv::Point3d> obj{{A * x, y, 1}};
      std::vector<cv::Point2d> img;
      cv::projectPoints(obj, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), K, dist, img);
      EXPECT_NEAR((d.x + 1) * W / 2, img[0].x, 1e-6) << k2;
      EXPECT_NEAR((d.y + 1) * H / 2, img[0].y, 1e-6) << k2;
      std::vector<cv::Point2d> src{{(x + 1) * W / 2, (y + 1) * H / 2}}, und;
      // The inverse is found by iteration, so many passes and a tiny stopping threshold are asked
      // for; a result stopped early would miss the tolerance of 1e-6 pixels.
      cv::undistortPoints(src, und, K, dist, cv::noArray(), cv::noArray(),
                          cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 500, 1e-18));
      // OpenCV answers in its own normalised coordinates, where x still carries the aspect.
      // Dividing by A brings it back to u before both sides are scaled to pixels.
      EXPECT_NEAR(r.x * W / 2, und[0].x / A * W / 2, 1e-6) << k2;
      EXPECT_NEAR(r.y * H / 2, und[0].y * H / 2, 1e-6) << k2;
    }
  }
}

}  // namespace
#endif

#include "lens/qylensmodel.h"
#include "lens/stellar.h"
#include "scripting/stellarscene.h"
#include "support/trkscene.h"

namespace {

// A camera panning 1 degree a frame through a 60-degree lens, eight trackers.
void PanningShot(TrkScene& s) {
  constexpr double kDeg = 0.017453292519943295;
  QyLensSolver cam;
  cam.aspect = s.Aspect();
  // Kept as the reciprocal of the aspect by hand, and set before the lens type is chosen.
  cam.invAspect = 1 / cam.aspect;
  cam.lensfov = 60 * kDeg;
  cam.quadratic = -0.05;
  ASSERT_TRUE(cam.SetLensType(1, QY_RADIAL));
  // Directions in front of the camera, which looks along negative z. They are spread over the
  // frame so that the distortion bends them by different amounts.
  const double world[][3] = {{0.1, 0.05, -1},  {-0.2, 0.1, -1},   {0.05, -0.2, -1}, {0.2, 0.2, -1},
                             {-0.1, -0.1, -1}, {0.25, -0.05, -1}, {-0.3, 0.2, -1},  {0.0, 0.15, -1}};
  for (const auto& w : world) {
    const int32_t t = s.AddTracker();
    s.Fill([&] {
      for (int32_t f = 0; f < 12; ++f) {
        const double a = kDeg * f, c = std::cos(a), sn = std::sin(a);
        // Turns the direction about the vertical axis by the angle of the frame. The direction (0,
        // 0.15, -1) at frame 10 becomes about (0.174, 0.15, -0.985), so its image drifts sideways
        // while the camera itself stays in place.
        const double d[3] = {c * w[0] - sn * w[2], w[1], sn * w[0] + c * w[2]};
        double uv[2];
        ASSERT_TRUE(cam.RayToImage(d, uv));
        s.axs().SetTrkEnabled(t, f, true);
        s.axs().SetTrkFrame(t, f, 15, Point(uv[0], uv[1]), 0.0, false);
      }
    });
  }
  s.Fill([&] { s.doc.SetDouble(20.0, A_OBJECT, s.camera, OBJ_WLDSZ); });
}

TEST(ObjSolverCalls, StellarFromAScriptSolvesTheSameLensAsTheSolverRunDirectly) {
  TrkScene s(12);
  SceneHost host;
  PanningShot(s);
  double fov = 0, quad = 0, rms = 0;
  // The direct run sets the expected result. It starts at 50 degrees without distortion, away from
  // the 60 degrees and -0.05 the trackers were made with, so the solver has work to do.
  s.Fill([&] {
    SceneStellar st(s.doc, s.camera);
    st.lensfov = 50 * 0.017453292519943295;
    st.quadratic = 0;
    ASSERT_TRUE(st.SetLensType(1, QY_RADIAL));
    st.maxalternate = 0;
    st.Setup();
    // The script below makes the same eight updates from the same start. Different counts or
    // settings would end at different digits.
    for (int i = 0; i < 8; ++i) st.UpdateLens();
    // The solver keeps its angle in radians while the script property is in degrees, so it is
    // converted before the texts are compared.
    fov = st.lensfov * 57.29577951308232, quad = st.quadratic, rms = st.ErrorRms();
  });
  const std::string printed = RunScript(s.doc,
                                        "st = Obj[1].Stellar(1, 2, 3)\nst.lensfov = 50\nst.quadratic = 0\nst.SetLensType(1, " +
                                            std::to_string(QY_RADIAL) +
                                            ")\nst.maxalternate = 0\nx = st.Setup()\n"
                                            "for (i = 0; i < 8; i++)\n st.UpdateLens()\nend\n"
                                            "printf(\"%s %.17g %.17g %.17g\", typeof(st), st.lensfov, st.quadratic, "
                                            "st.RMSErr())");
  // The message is built only when the expectation fails, so errors[0] is read only if there is an
  // entry.
  EXPECT_TRUE(host.errors.empty()) << host.errors[0];
  EXPECT_EQ(printed, "ZvxStellar " + Num(fov) + " " + Num(quad) + " " + Num(rms));
  EXPECT_GT(std::fabs(fov - 50), 1.0);  // the solve moved the lens
}

// Strait and Groovy take arguments they have no use for, unlike CloneAlone, which is refused with
// any. Unsolve is given five arguments here, as four are refused, and FindErratic gets the string
// it cannot be called without.
TEST(ObjSolverCalls, ToolMethodsAnswerTheirKindsAndIgnoreExtraArguments) {
  TrkScene s(12);
  SceneHost host;
  PanningShot(s);
  struct Case {
    const char* call;
    const char* type;
  } cases[] = {
      {"Strait()", "ZvxStrait"},         {"Strait(1, 2)", "ZvxStrait"},   {"Groovy()", "ZvxGroovy"},
      {"Groovy(\"x\")", "ZvxGroovy"},    {"Stellar()", "ZvxStellar"},     {"TrackerCleanup()", "String"},
      {"TrackerCleanup(5)", "String"},   {"Unsolve(3, 0, 0, 5, 3)", "String"},
      {"FindErratic(\"\")", "String"},
  };
  for (const Case& c : cases) {
    host.errors.clear();
    EXPECT_EQ(RunScript(s.doc, std::string("x = Obj[1].") + c.call + "\ntypeof(x)"), c.type) << c.call;
    EXPECT_TRUE(host.errors.empty()) << c.call << ": " << host.errors[0];
  }
}

TEST(ObjSolverCalls, ClearSelectDeselectsAndUpdateZwtRestoresTheSwitch) {
  TrkScene s(12);
  SceneHost host;
  PanningShot(s);
  s.Fill([&] {
    // Two trackers that are not neighbours are selected, so clearing only the first one found
    // would leave the other behind.
    s.axs().SetTrkSelected(0, true);
    s.axs().SetTrkSelected(3, true);
  });
  // Switched off beforehand, so an update that turned the calculation on for its own work and left
  // it on would be noticed.
  Trk(s.doc).enable_zwt_calc = 0;
  RunScript(s.doc, "Obj[1].UpdateZWT()\nObj[1].ClearSelect()");
  EXPECT_TRUE(host.errors.empty()) << host.errors[0];
  EXPECT_EQ(Trk(s.doc).enable_zwt_calc, 0);
  EXPECT_FALSE(s.axs().IsTrkSelected(0));
  EXPECT_FALSE(s.axs().IsTrkSelected(3));
}

}  // namespace

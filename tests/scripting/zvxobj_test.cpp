/*
 * Checks what scripts read and write through Obj against the scene's own functions, on small
 * scenes where Obj[1] is row 0, the camera, and Obj[2] the added object. One fixture keys both on
 * each frame with values that survive unit conversion, so its tests can compare printed numbers
 * with a Python peer and saved scenes byte for byte. The other gives only the camera a short path
 * of samples that are not keys, and its tests run tables of small scripts. Script errors collect
 * in the host, so a test has to look there after a run, and clear the list before a case that
 * should start without old errors.
 */
#include "scripting/zvxobj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lens/lensparms.h"
#include "prefs/prefs.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/testkit.h"
#include "scenedb/genkey.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scripting/testkit.h"
#include "support/testpaths.h"

namespace {

// The scripts below spell this out as "f < 5", and the peer's expected 120 lines are 2 objects * 3
// axis modes * 4 rotation orders * 5 frames. A new value here has to be carried into those
// strings.
constexpr int32_t kFrames = 5;
constexpr int32_t kLensType = 2;

// Compares the six pose numbers exactly and leaves out valid and keytypes, which say nothing about
// whether the pose survived a conversion.
bool SameKey(const HexKey& a, const HexKey& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.tilt == b.tilt && a.pan == b.pan && a.roll == b.roll;
}

// Angles that come back bit for bit through degrees and through the pose, so
// that writing back what was read stores the same bytes.
double Exact(std::mt19937& rng, double range, double centre = 0) {
  std::uniform_real_distribution<double> u(centre - range, centre + range);
  // Draws until the trip to degrees and back returns the same double, because rounding in the two
  // multiplications can change the last bit. The result lies within range of centre.
  for (;;) {
    const double a = u(rng);
    if ((a * kDegPerRad) * kRadPerDeg == a) return a;
  }
}

// A smooth path: angles within 0.05 of a per-object centre, as a pose stored
// from a transform keeps the triple nearest to the frame before.
HexKey RoundTripKey(std::mt19937& rng, bool camera, const Vector& centre) {
  std::uniform_real_distribution<double> p(-20, 20);
  // If the trip through the transform changes any number, the whole key is drawn again, position
  // included. The keys that are kept can be read as a transform and written back without a changed
  // byte.
  for (;;) {
    HexKey k;
    k.x = p(rng), k.y = p(rng), k.z = p(rng);
    k.tilt = Exact(rng, 0.05, centre.x), k.pan = Exact(rng, 0.05, centre.y), k.roll = Exact(rng, 0.05, centre.z);
    k.valid = SAMPLE_KEY;
    k.keytypes = DefaultPathKeyTypes();
    Transform t;
    HexKeyToTransform(k, camera, t);
    HexKey back = k;
    TransformToHexKey(t, camera, back);
    if (SameKey(back, k)) return k;
  }
}

class ObjPaths : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    // The fixed seed makes each run build the same scene, so a failure can be repeated.
    std::mt19937 rng(132);
    doc.BeginUndo();
    object = NewObject(doc, true);
    // The truth file written for the peer repeats this width as "shot 36"; the two must agree.
    doc.SetDouble(36.0, A_SHOT, 0, SHOT_PLATEW);
    doc.SetDouble(1.5, A_SHOT, 0, SHOT_ASPECT);
    // Keys on every frame of the shot, so re-interpolation has nothing to fill.
    doc.SetInt(kFrames, A_SHOT, 0, SHOT_FRAMECNT);
    doc.SetInt(0, A_SHOT, 0, SHOT_START);
    doc.SetInt(kFrames - 1, A_SHOT, 0, SHOT_END);
    // The lens type is set on both rows before any lens parameter is keyed, and the number of
    // parameters to key is asked for this same type.
    for (int32_t o : {0, object}) SetObjAdvLensType(doc, o, kLensType);
    params = ObjLensParmCount(kLensType);
    std::uniform_real_distribution<double> lens(-0.2, 0.2);
    for (int32_t o : {0, object}) {
      const bool camera = o == 0;
      // The order is tilt, pan, roll, as RoundTripKey reads x, y and z. With the 0.05 spread tilt
      // stays within 1.25, short of a quarter turn (1.57), and pan and roll within 2.55, short of
      // a half turn (3.14).
      const Vector centre(Exact(rng, 1.2), Exact(rng, 2.5), Exact(rng, 2.5));
      for (int32_t f = 0; f < kFrames; ++f) {
        Key k;
        k.key = RoundTripKey(rng, camera, centre);
        // The field of view lands between 0.4 and 2.4 radians. Adding 1.4 rounds again and can
        // undo what Exact ensured, so the sum itself is tested and drawn anew until it survives
        // the trip through degrees.
        k.fov = Exact(rng, 1.0) + 1.4;
        while ((k.fov * kDegPerRad) * kRadPerDeg != k.fov) k.fov = Exact(rng, 1.0) + 1.4;
        // The camera has a solved path and field of view, the object only seeds.
        SetObjPathKey(doc, o, f, k.key, camera ? HEX_SOLVE : HEX_SEED);
        if (camera)
          SetObjFovHist(doc, o, f, k.fov, SAMPLE_KEY);
        else
          SetObjFovSeed(doc, o, f, k.fov, SAMPLE_KEY);
        for (int32_t i = 0; i < params; ++i) {
          k.lens.push_back(lens(rng));
          KeyObjAdvParm(doc, i, o, f, k.lens.back());
        }
        // The values are kept just as they were handed to the scene. The peer test writes them out
        // as the truth that the script's output is judged by.
        keys.push_back({o, f, k});
      }
      // Re-interpolated as the program leaves paths after editing them.
      FillObjPathFromKeys(doc, o, !camera, false);
      FillObjFovFromKeys(doc, o, !camera, false);
    }
    doc.AcceptUndo("fixture");
  }
  // Saves the scene under the given name in the test's folder and returns the file's contents, so
  // that two states can be compared as whole files.
  std::string Bytes(const char* name) {
    const std::string p = File(name);
    EXPECT_EQ(WriteScene(doc, p.c_str()), 1);
    return ReadBytes(p);
  }

  // Angles and field of view are in radians, as the scene stores them; scripts show them in
  // degrees. The list lens has one value per parameter of the lens type, in index order.
  struct Key {
    HexKey key;
    double fov = 0;
    std::vector<double> lens;
  };
  // Here o is the object's row, 0 for the camera, and f is the frame.
  struct Entry {
    int32_t o, f;
    Key k;
  };
  SceneHost host;
  SceneDoc doc;
  int32_t object = -1, params = 0;
  std::vector<Entry> keys;
};

TEST_F(ObjPaths, ExporterValuesEqualTheConversionsOfThePeer) {
  // The peer needs both Python packages, so the test is skipped before any work if the import
  // fails.
  if (std::system("/usr/bin/python3 -c 'import numpy, scipy' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "numpy and scipy are not installed";
  std::string names = "ax ay az bx by bz cx cy cz px py pz rx ry rz";
  // Prints one line per combination of object, axis mode, rotation order and frame, led by those
  // four numbers so that the peer can tell which conversion to apply.
  std::string script =
      "i = -1\n"
      "for (o in Obj)\n i = i + 1\n for (m = 0; m < 3; m++)\n  axisMode = m\n  for (r = 0; r < 4; r++)\n"
      "   rotOrder = r\n   for (f = 0; f < 5; f++)\n    frame = f\n    p = o.pos\n    q = o.orient\n"
      "    printf(\"%d %d %d %d\", i, m, r, f)\n";
  std::istringstream parts(names);
  // Each name becomes its own printf with a leading space, so the columns follow the order of the
  // list. Reordering the names changes what the peer finds in each column.
  for (std::string n; parts >> n;) script += "    printf(\" %.17g\", o." + n + ")\n";
  for (const char* n : {"p.x", "p.y", "p.z", "q.x", "q.y", "q.z", "o.fov", "o.fl"})
    script += std::string("    printf(\" %.17g\", ") + n + ")\n";
  // Script names count lens parameters from 1, while the fixture keyed them from index 0:
  // lensparam1 is lens[0].
  for (int32_t i = 1; i <= params; ++i) script += "    printf(\" %.17g\", o.lensparam" + std::to_string(i) + ")\n";
  script += "    \"\\n\"\n   end\n  end\n end\nend\n";
  const std::string printed = RunScript(doc, script);
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  std::ofstream truth(File("truth.txt"));
  // With 17 digits the peer reads back exactly the doubles that were stored, so differences come
  // from the conversions and not from the text.
  truth.precision(17);
  // The second number on each obj line marks the camera: 1 for row 0, 0 for the added object.
  truth << "shot 36\nobj 0 1\nobj " << object << " 0\n";
  for (const Entry& e : keys) {
    truth << "key " << e.o << " " << e.f << " " << e.k.key.x << " " << e.k.key.y << " " << e.k.key.z << " "
          << e.k.key.tilt << " " << e.k.key.pan << " " << e.k.key.roll << " " << e.k.fov;
    for (double v : e.k.lens) truth << " " << v;
    truth << "\n";
  }
  // The stream must be closed before Python opens the file, or the last values could still be in
  // its buffer. The printed text below goes through a temporary stream, which closes at the end of
  // its statement.
  truth.close();
  std::ofstream(File("printed.txt")) << printed;
  const std::string cmd = "/usr/bin/python3 " + SourceDir() + "/tests/scripting/data/objpaths_peer.py " +
                          File("truth.txt") + " " + File("printed.txt") + " >" + File("peer.txt") + " 2>&1";
  const int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << ReadBytes(File("peer.txt"));
  // The count is required as well as the exit status, so a peer that compared only part of the
  // lines does not pass.
  EXPECT_NE(ReadBytes(File("peer.txt")).find("120 lines checked, 0 differ"), std::string::npos)
      << ReadBytes(File("peer.txt"));
}

TEST_F(ObjPaths, ImporterWritingBackTheReadValuesChangesNoByteAndUndoTakesARunBack) {
  const std::string before = Bytes("before.zvj");
  // Comparing bytes proves something only if saving an unchanged scene twice gives the same file,
  // so that is established first.
  ASSERT_TRUE(Bytes("again.zvj") == before);
  const int32_t steps = doc.undolist.Count();
  // Each write-back alone, then all of them in one run.
  const char* const writes[] = {"o.pos = o.pos", "o.orient = o.orient", "o.fov = o.fov", "o.fovIsKeyed = o.fovIsKeyed",
                                "o.lensparam1 = o.lensparam1", "o.lensparam1IsKeyed = o.lensparam1IsKeyed",
                                "if (o.isCamera) o.solvetrans = o.solvetrans else o.seedtrans = o.seedtrans end",
                                "if (o.isCamera) o.solvetransIsKeyed = 1 else o.seedtransIsKeyed = 1 end",
                                "if (!o.isCamera) o.seedFOV = o.seedFOV end"};
  std::string all;
  // Each statement runs on both objects and all five frames. The fixture keyed every frame, so
  // even the statements that set an IsKeyed name to 1 have nothing to change. The isCamera
  // branches pick solve data for the camera and seeds for the object, which is how each was keyed.
  for (const char* w : writes) {
    RunScript(doc, std::string("for (o in Obj)\n for (f = 0; f < 5; f++)\n  frame = f\n  ") + w + "\n end\nend\n");
    ASSERT_TRUE(host.errors.empty()) << w << ": " << host.errors[0];
    EXPECT_TRUE(Bytes("written.zvj") == before) << w;
    all += std::string("  ") + w + "\n";
  }
  // Running all the statements together shows that none of them disturbs what a later one reads in
  // the same frame.
  RunScript(doc, "for (o in Obj)\n for (f = 0; f < 5; f++)\n  frame = f\n" + all + " end\nend\n");
  EXPECT_TRUE(Bytes("written.zvj") == before);
  // A run that changes every frame is one step, and one Undo restores the bytes.
  const int32_t runs = doc.undolist.Count();
  // Nine single runs and the combined one make ten. A run adds its undo step even when the saved
  // scene stays the same.
  EXPECT_EQ(runs, steps + 10);
  RunScript(doc, "for (o in Obj)\n for (f = 0; f < 5; f++)\n  frame = f\n  o.X = o.X + 1\n  o.fov = 50\n end\nend\n");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  EXPECT_TRUE(Bytes("changed.zvj") != before);
  EXPECT_EQ(doc.undolist.Count(), runs + 1);
  // The script changed position and field of view on two objects over five frames, 20 assignments
  // in all, and this single call has to take all of them back.
  doc.UndoStep();
  EXPECT_TRUE(Bytes("undone.zvj") == before);
}

class ObjAttrs : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    doc.BeginUndo();
    object = NewObject(doc, true);
    // The samples are SAMPLE_VALID and not keys, so a test can see a write turn one into a key.
    // Values follow the frame, x = f and y = 2f, which is where expected reads such as y = 4 at
    // frame 2 come from. The added object gets no path at all.
    for (int32_t f = 0; f < 4; ++f) {
      HexKey k;
      k.x = f, k.y = 2.0 * f, k.z = 0.5, k.tilt = 0.1 * f, k.pan = 0.2, k.roll = -0.3;
      k.valid = SAMPLE_VALID;
      SetObjPathKey(doc, 0, f, k, HEX_SOLVE);
    }
    doc.AcceptUndo("fixture");
  }
  std::string Run(const std::string& body) { return RunScript(doc, body); }
  // Reads the camera's solved sample straight from the scene, so a write by script is not judged
  // by the script's own read.
  HexKey Solved(int32_t f) {
    HexKey k;
    GetObjPathKey(doc, 0, f, k, HEX_SOLVE);
    return k;
  }
  std::string Bytes(const char* name) {
    const std::string p = File(name);
    EXPECT_EQ(WriteScene(doc, p.c_str()), 1);
    return ReadBytes(p);
  }

  SceneHost host;
  SceneDoc doc;
  int32_t object = -1;
};

TEST_F(ObjAttrs, CameraZupTransWrittenWithTheValueReadStoresTheSamePose) {
  KeyedTransform before;
  GetObjTransform(doc, 0, 2, before, HEX_SOLVE);
  Run("frame = 2\nc = Obj[1]\nt = c.zuptrans\nc.zuptrans = t");
  EXPECT_TRUE(host.errors.empty());
  KeyedTransform after;
  GetObjTransform(doc, 0, 2, after, HEX_SOLVE);
  // The pose passes through the fixed rotation and back through angles, so a small rounding error
  // is allowed where a byte test would not fit.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(after.xf.m[r][c], before.xf.m[r][c], 1e-12);
  // The sample was only SAMPLE_VALID before, so this shows that the assignment went through and
  // made a key.
  EXPECT_EQ(after.valid, SAMPLE_KEY);
  // The camera's zuptrans is its pose after the fixed rotation: its second
  // row is the pose's third row negated, its third row the pose's second.
  EXPECT_EQ(Run("frame = 2\nc = Obj[1]\nc.zuptrans.by == -c.solvetrans.cy && c.zuptrans.cz == c.solvetrans.bz"), "1");
  // The counterpart to the check above: an element that should have moved must differ. If zuptrans
  // were simply the solved pose, this would print 1.
  EXPECT_EQ(Run("frame = 2\nc = Obj[1]\nc.zuptrans.bz == c.solvetrans.bz"), "0");
}

TEST_F(ObjAttrs, KeyBitsOfSingleChannelWrites) {
  // On a sample that was not a key: every skip bit set, then the written
  // channels' bits cleared (x bit 8; orient: tilt 11, pan 12, roll 13).
  struct Case {
    const char* write;
    // The cases use frames 1, 2 and 3, so each one starts from a sample no other case has keyed.
    int32_t frame;
    int32_t skipBits;
  } cases[] = {
      {"X = 7", 1, PATH_KEY_SKIP_ALL & ~(1 << 8)},
      {"orient = Vector(10, 20, 30)", 2, PATH_KEY_SKIP_ALL & ~((1 << 11) | (1 << 12) | (1 << 13))},
      {"pos = Vector(1, 2, 3)", 3, PATH_KEY_SKIP_ALL & ~((1 << 8) | (1 << 9) | (1 << 10))},
  };
  for (const Case& c : cases) {
    Run("frame = " + std::to_string(c.frame) + "\nObj[1]." + c.write);
    ASSERT_TRUE(host.errors.empty()) << c.write << ": " << host.errors[0];
    const HexKey k = Solved(c.frame);
    EXPECT_EQ(k.valid, SAMPLE_KEY) << c.write;
    EXPECT_EQ(k.keytypes & PATH_KEY_SKIP_ALL, c.skipBits) << c.write;
  }
  // A later write to a key keeps the bits it had and clears its own.
  Run("frame = 1\nObj[1].roll = 5");
  // Frame 1 became a key through X = 7 in the table, which cleared bit 8. The roll write clears
  // bit 13 and must not set bit 8 again.
  EXPECT_EQ(Solved(1).keytypes & PATH_KEY_SKIP_ALL, PATH_KEY_SKIP_ALL & ~((1 << 8) | (1 << 13)));
  EXPECT_NEAR(Solved(1).roll, 5 * kRadPerDeg, 1e-15);
  // "orient" is (pan, tilt, roll) in degrees.
  const HexKey o = Solved(2);
  EXPECT_NEAR(o.pan, 10 * kRadPerDeg, 1e-15);
  EXPECT_NEAR(o.tilt, 20 * kRadPerDeg, 1e-15);
  EXPECT_NEAR(o.roll, 30 * kRadPerDeg, 1e-15);
  // "X" past the last sample starts from the last sample and keys the frame itself.
  Run("frame = 9\nObj[1].X = 4");
  const HexKey far = Solved(9);
  // Samples end at frame 3, so frame 9 takes everything but x from there: y is 6, from 2 * 3.
  EXPECT_EQ(far.x, 4);
  EXPECT_EQ(far.y, Solved(3).y);
  EXPECT_EQ(far.valid, SAMPLE_KEY);
}

TEST_F(ObjAttrs, ReadsOfSettingsAndPaths) {
  // Some expected texts follow from the fixture: pan 0.2 radians is 11.4591559 degrees, and frame
  // 20 reads x = 3 from the last sample. Unknown names, and lens numbers 0 and 129, give an empty
  // text without an error.
  struct Case {
    const char* expr;
    const char* printed;
  } cases[] = {
      {"Obj[1].parent == Obj[1]", "1"},
      {"Obj[1].cam == Obj[1]", "1"},
      {"Obj[2].cam == Obj[1]", "1"},
      {"Obj[1].isCamera", "1"},
      {"Obj[2].isCamera", "0"},
      {"Obj[1].isSolved", "1"},
      {"Obj[2].isSolved", "0"},
      {"frame = 2\nObj[1].orient.x", "11.4591559"},
      {"frame = 2\nObj[1].pos.y", "4"},
      {"frame = 20\nObj[1].pos.x", "3"},
      {"frame = 2\nObj[1].solveX", "2"},
      {"Obj[1].mode", "Automatic"},
      {"Obj[1].distortion == Obj[1].quadratic", "1"},
      {"Obj[1].lensparam0", ""},
      {"Obj[1].lensparam129", ""},
      {"Obj[1].lensmode0", ""},
      {"Obj[1].nosuchname", ""},
      {"frame = 2\nObj[1].valid", "1"},
      {"frame = 7\nObj[1].valid", "1"},
  };
  for (const Case& c : cases) {
    host.errors.clear();
    EXPECT_EQ(Run(c.expr), c.printed) << c.expr;
    EXPECT_TRUE(host.errors.empty()) << c.expr << ": " << host.errors[0];
  }
  Str id;
  // The id is compared as text after 64-bit formatting, which is how the script prints it.
  id.Format("%lld", static_cast<long long>(doc.GetLongId(A_OBJECT, 0, OBJ_RUID)));
  EXPECT_EQ(Run("Obj[1].uniqueID"), id.Text());
}

TEST_F(ObjAttrs, GrowthSettingsWriteTheSettingOfTheirName) {
  const struct {
    const char* name;
    int32_t attr;
    // All the values differ, so a name that wrote to another row's setting would leave its own
    // without the expected number.
    double value;
  } cases[] = {
      {"maxifrm", OBJ_MAXIFRM, 7},          {"maxipnt", OBJ_MAXIPNT, 3},
      {"pntJiggle", OBJ_PNTJIGGLE, 0.25},   {"fpathJiggle", OBJ_FPATHJIGGLE, 0.5},
      {"rpathJiggle", OBJ_RPATHJIGGLE, 1.5}, {"pntpathJiggle", OBJ_PNTPATHJIGGLE, 2.5},
      {"refineJiggle", OBJ_REFINEJIGGLE, 3.5}, {"tripodJiggle", OBJ_TRIPODJIGGLE, 4.5},
      {"startingNormalThres", OBJ_STARTNORMAL, 5.5}, {"startingTripodThres", OBJ_STARTTRIPOD, 6.5},
      {"starting360VRThres", OBJ_START360VR, 8.5},
  };
  for (const auto& c : cases) {
    host.errors.clear();
    // std::to_string prints six decimals, 0.25 as "0.250000". That is exact for the values in this
    // table; one with more digits would be cut and fail the comparison.
    Run("Obj[1]." + std::string(c.name) + " = " + std::to_string(c.value));
    EXPECT_TRUE(host.errors.empty()) << c.name << ": " << host.errors[0];
    // Some of these settings are stored as integers and the others as doubles, so the stored type
    // decides which getter is used.
    const double stored = doc.GetSafeType(A_OBJECT, 0, c.attr) == DT_INT ? doc.GetInt(A_OBJECT, 0, c.attr)
                                                                           : doc.GetDouble(A_OBJECT, 0, c.attr);
    EXPECT_EQ(stored, c.value) << c.name;
  }
}

TEST_F(ObjAttrs, WritesOfModesShotsAndLens) {
  // An error ends the run, so those cases print nothing, even where another line follows. Setting
  // lensparam0 is ignored without an error, and the printed "ok" proves that the script went on,
  // whereas lensmode0 reports one. Mode names match in any letter case and read back in their own
  // spelling.
  struct Case {
    const char* body;
    const char* printed;
    const char* error;
  } cases[] = {
      {"Obj[2].mode = \"refine tripod\"\nObj[2].mode", "Refine Tripod", ""},
      {"Obj[2].mode = \"DISABLED\"\nObj[2].mode", "Disabled", ""},
      {"Obj[2].mode = \"nothing\"", "", "Can't assign to this object"},
      {"Obj[1].shot = Shot[1]\nObj[1].isCamera", "", "can't change shot of a camera"},
      {"Obj[1].lensmode0 = 1", "", "Bad parameter number"},
      {"Obj[1].lensparam0 = 1\n\"ok\"", "ok", ""},
      {"Obj[1].distortion = 0.125\nObj[1].quadratic", "0.125", ""},
      {"Obj[1].uniqueID = \"5\"", "", "Can't change attribute, or unknown attribute"},
      {"Obj[1].calcCubic = 1\nObj[1].calcBits", "2", ""},
      {"Obj[1].lenstype = 99", "", "Can't assign to this object"},
      {"frame = 1\nObj[1].fov = 30\nObj[1].fov", "30", ""},
  };
  for (const Case& c : cases) {
    host.errors.clear();
    // Saved anew for each case, because the cases share one scene and earlier ones have already
    // changed it.
    const std::string before = Bytes("before.zvj");
    EXPECT_EQ(Run(c.body), c.printed) << c.body;
    // An empty error text marks a case that must run without errors.
    if (*c.error) {
      ASSERT_FALSE(host.errors.empty()) << c.body;
      EXPECT_EQ(host.errors[0], c.error) << c.body;
    } else {
      EXPECT_TRUE(host.errors.empty()) << c.body << ": " << host.errors[0];
    }
    if (std::string(c.body).find("nothing") != std::string::npos || std::string(c.body).find("Bad") != std::string::npos)
      EXPECT_TRUE(Bytes("after.zvj") == before) << c.body;
  }
}

TEST_F(ObjAttrs, HierarchyChannelsOnTheObjectRows) {
  doc.BeginUndo();
  // Serves as the default entry for all seven channel lists made below.
  const GenKey dflt{{0, 0, 0}, -1, 0};
  // Each of the seven channels has a value list and a lock list, found by adding k to the first
  // attribute. Scripts number them from 1, so geoLock5 is k = 4.
  for (int32_t k = 0; k < 7; ++k) {
    doc.MakeList(DT_GENKEY, &dflt, sizeof dflt, A_OBJECT, object, OBJ_GEOHCHAN + k);
    doc.MakeList(DT_ENAKEY, nullptr, 4, A_OBJECT, object, OBJ_GEOHLOCKS + k);
  }
  // Channel 5 enabled from frame 4 on.
  const uint32_t on4 = 4u | 0x80000000u;
  doc.SetValue(DT_ENAKEY, &on4, 4, A_OBJECT, object, OBJ_GEOHLOCKS + 4, 0);
  doc.AcceptUndo("channels");
  // The cases run in order on one scene and build on each other: geoLockIsKeyed1 reads 1 at frame
  // 3 only because the first case wrote there, and a later case takes that key away again.
  struct Case {
    const char* body;
    const char* printed;
  } cases[] = {
      {"frame = 3\nObj[2].geoLock = 2.5\nObj[2].geoLock1", "2.5"},  // no digit: channel 1
      {"frame = 3\nObj[2].geoLock1IsKeyed", ""},                      // not a channel name: null
      {"frame = 3\nObj[2].geoLockIsKeyed1", "1"},
      {"frame = 4\nObj[2].geoLockIsKeyed1", "0"},
      {"frame = 6\nObj[2].geoLock5 = 90\nObj[2].geoLock5", "90"},
      {"frame = 6\nObj[2].geoActual5", "90"},
      {"frame = 6\nObj[2].geoLockKeyType5 = 1\nObj[2].geoLockKeyType5", "1"},
      {"frame = 3\nObj[2].geoLocked5", "1"},
      {"frame = 4\nObj[2].geoLocked5", "0"},
      {"frame = 4\nObj[2].geoLockedIsKeyed5", "1"},
      {"frame = 4\nObj[2].geoLocked7", "0"},
      {"frame = 2\nObj[2].geoMin4 = 30\nObj[2].geoMin4", "30"},
      {"frame = 8\nObj[2].geoKeyFrame = 1\nObj[2].geoKeyFrame", "1"},
      {"frame = 7\nObj[2].geoKeyFrame", "0"},
      {"frame = 8\nObj[2].geoKeyFrame = 0\nObj[2].geoKeyFrame", "0"},
      {"frame = 3\nObj[2].geoLockIsKeyed = 0\nObj[2].geoLockIsKeyed1", "0"},
      {"Obj[1].geoLock3", "0"},  // every row carries the channels: the camera's read 0
  };
  for (const Case& c : cases) {
    host.errors.clear();
    EXPECT_EQ(Run(c.body), c.printed) << c.body;
    EXPECT_TRUE(host.errors.empty()) << c.body << ": " << host.errors[0];
  }
  // Scripts gave 90 and 30 degrees to channels 5 and 4. Read directly from the scene they are pi /
  // 2 and pi / 6 radians at offsets 4 and 3, which checks the unit and the numbering without the
  // script's own reader.
  EXPECT_NEAR(GenKeyCurve(&doc, 1, A_OBJECT, object, OBJ_GEOHCHAN + 4).Eval1(6), M_PI / 2, 1e-15);
  EXPECT_NEAR(doc.GetDouble(A_OBJECT, object, OBJ_GEOHMIN + 3), M_PI / 6, 1e-15);
  // A locked object changes nothing.
  doc.BeginUndo();
  doc.SetInt(1, A_OBJECT, object, OBJ_GEOHLOCK);
  doc.AcceptUndo("lock");
  // Taken after the lock is set, so that the lock itself is not counted as a difference.
  const std::string before = Bytes("locked.zvj");
  Run("frame = 2\nObj[2].geoLock2 = 7\nObj[2].geoKeyFrame = 1\nObj[2].geoMax1 = 3");
  EXPECT_TRUE(Bytes("after.zvj") == before);
}

TEST_F(ObjAttrs, EveryNameReadsAndWritesAtAnyFrameWithoutAnInternalError) {
  // Every table name and every name the reader answers itself, on a camera
  // and a moving object, at a negative frame, a frame with data and one far
  // past the end; then a number written to each. Values may be null; no
  // access may trip an internal check.
  std::vector<std::string> names;
  // The table ends with an entry whose name is null. Walking it here brings a newly added
  // attribute into the sweep without a change to the test.
  for (const AttrDesc* d = kObjAttrs; d->name; ++d) names.push_back(d->name);
  const char* const special[] = {
      "trk", "shot", "geoChildren", "parent", "geoParent", "geoMesh", "geoBaseMesh", "geoConfirmMesh", "cam",
      "other", "opposite", "line", "isSelected", "zuptrans", "zupseedtrans", "zupsolvetrans", "pos", "seedpos",
      "solvepos", "orient", "seedorient", "solveorient", "X", "seedY", "solveZ", "pan", "seedtilt", "solveroll",
      "valid", "trans", "rowA", "vec", "ang", "rx", "cz", "pz", "seedtrans", "seedtransIsKeyed", "seedtransIsValid",
      "seedKeyType", "seedrx", "seedFOV", "seedFOVIsKeyed", "seedFOVIsValid", "seedFOVKeyType", "solvetrans",
      "solveKeyType", "solveFOV", "solveFOVKeyType", "geoPivotW", "geoPivot", "geoPartial", "geoActual",
      "geoPartialW", "geoActualW", "isGeo", "fov", "fovIsKeyed", "vfov", "fl", "pscnDistance", "lensUCenterChan",
      "isCamera", "isRenderCamera", "isSolved", "isFOVSolved", "mode", "softAnyLock", "softLocked", "softKeyed",
      "geoKeyFrame", "geoVertexWeightCount", "geoDontTrackCount", "vertScale", "zoomQuadratic", "zoomCubic",
      "zoomQuartic", "calcDistortion", "calcRolling", "zoomAffectsDistortion", "lensHasDistortion", "lensAtDefaults",
      "lensAnyAnimated", "lenstype", "lensmode1", "lensmode128", "lensparam1", "lensparam3IsKeyed",
      "lensparam2Animated", "lensparam99999999999", "hasAnamorphicDistance", "willDelete", "weightIsKeyed",
      "anamorphicDistanceAnimated", "anamorphicDistanceKeyType", "geoFrameErrorIsKeyed", "geoLock1", "geoLock",
      "geoLockIsKeyed7", "geoLockKeyType4", "geoLocked2", "geoLockedIsKeyed6", "geoActual5", "geoActualW1",
      "geoPivot3", "geoPivotW2", "geoMin6", "geoMax7", "geoKeyFrame"};
  for (const char* n : special) names.push_back(n);
  // The interpreter is driven directly instead of through RunScript, so each single access has its
  // own no-throw check and a failure names the attribute.
  KdvInterp in(&doc, false);
  KdvRef* list = in.LookupGlobal("Obj")->Eval();
  // SetAttr is called here outside any script run, so the test opens the undo step itself and
  // closes it after the last write.
  doc.BeginUndo();
  for (int32_t row : {1, 2}) {
    KdvHold obj(list->GetElem(row, 1));
    ASSERT_TRUE(obj);
    for (double f : {-3.0, 2.0, 5000.0}) {
      in.LookupGlobal("frame")->Assign(KdvHold(NewDoubleThing(&in, f, 1)).Get());
      for (const std::string& n : names) EXPECT_NO_THROW(KdvHold(obj->GetAttr(n.c_str(), 1))) << n << " at " << f;
    }
    // The read loop leaves frame at 5000. It is set back to 1 so that the writes land on a frame
    // near the data.
    in.LookupGlobal("frame")->Assign(KdvHold(NewDoubleThing(&in, 1, 1)).Get());
    const double v3[3] = {1, 2, 3};
    Transform t;
    t.RotFromAnglesZXY(Vector(0.1, 0.2, 0.3));
    // Each name is given a number, a string, a vector, a transform, an object and a shot, so most
    // writes offer a type the attribute does not expect. Such a write may be refused, but it must
    // not throw.
    KdvHold values[] = {KdvHold(NewDoubleThing(&in, 1, 1)), KdvHold(NewStringThing(&in, "x", 1)),
                        KdvHold(NewVectorThing(&in, v3, 1)), KdvHold(new TransformThing(&in, t, 1)),
                        KdvHold(list->GetElem(2, 1)), KdvHold(in.LookupGlobal("Shot")->Eval()->GetElem(1, 1))};
    for (const KdvHold& v : values)
      for (const std::string& n : names) {
        // This name takes part in the reads above and is left out of the writes only.
        if (n == "willDelete") continue;
        EXPECT_NO_THROW(obj->SetAttr(n.c_str(), v.Get(), nullptr)) << n << " = " << v->TypeName();
      }
  }
  doc.AcceptUndo("sweep");
}

}  // namespace

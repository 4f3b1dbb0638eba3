/*
 * Checks the FBX import by writing small FBX documents into a temporary folder, importing them
 * into a fresh scene and comparing the resulting rows, path keys and log lines with values worked
 * out by hand. The usual path is FileScene, which builds and writes a document, then
 * ImportScene::Import with an option string, then reads of is.doc and is.Log(). Some tests go
 * without a file and call FbxConvertMatrix, FbxCameraFov or FbxImportNode on a job they fill
 * themselves. The later tests add a round trip through ExportFBX, damaged files that must leave
 * the scene unchanged after an undo, and a Blender file compared with a text file of Blender's own
 * values. An import replaces the log of the one before, so a log has to be read before the next
 * import runs.
 */
#include "exchange/filmimp.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/filmbox.h"
#include "exportkit.h"
#include "importkit.h"
#include "fbx/fbxsample.h"
#include "foundation/folders.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/newscene.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "support/tempdir.h"
#include "support/testpaths.h"

using namespace zv::fbx;

namespace {

using importtest::ImportScene;
using importtest::ReadText;
using exporttest::AngleBetween;
using exporttest::kDeg;
using exporttest::OriginGap;

// A final newline adds no empty entry: "a\nb\n" gives two lines, and empty text gives an empty
// vector. The log tests compare whole vectors and depend on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) out.push_back(line);
  return out;
}

// The search goes on one character after the last hit, so overlapping hits count too: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A document of our own written to a file, with a take from first to last + 1.
struct FileScene {
  // Members are initialised in the order they are declared, and the scene is created from the
  // manager, so manager has to stay first.
  FbxManager* manager = FbxManager::Create();
  FbxScene* scene = FbxScene::Create(manager, "test");
  FbxAnimStack* stack = nullptr;
  FbxAnimLayer* layer = nullptr;
  // Key turns frame numbers into times with this mode, so keys are counted at the same rate as the
  // span set in the constructor.
  FbxTime::EMode mode;

  // last is the stop time of the span, not its last frame: 0 to 100 is read back as frames 0 to 99
  // when no key lies on 100. Without a stack, stack and layer stay null, so such a scene has no
  // layer for Key to put a curve on.
  explicit FileScene(FbxTime::EMode m = FbxTime::eFrames24, int first = 0, int last = 100, bool withStack = true)
      : mode(m) {
    FbxGlobalSettings& gs = scene->GetGlobalSettings();
    gs.SetTimeMode(m);
    FbxTime a, b;
    a.SetFrame(first, m);
    b.SetFrame(last, m);
    // The default span is set before the early return, so a file without a take still carries a
    // range. The case of frames 5 to 15 without a stack relies on it.
    gs.SetTimelineDefaultTimeSpan(FbxTimeSpan(a, b));
    if (!withStack) return;
    stack = FbxAnimStack::Create(scene, "Take 001");
    layer = FbxAnimLayer::Create(scene, "Base Layer");
    stack->AddMember(layer);
    stack->SetLocalTimeSpan(FbxTimeSpan(a, b));
    // This has to be the same string as the name of the stack created above, as the active take is
    // given by name.
    scene->ActiveAnimStackName.Set("Take 001");
  }
  ~FileScene() { scene->Destroy(); }
  // A null parent hangs the node under the root, and a null attr leaves it without an attribute,
  // which the chain test uses on purpose. The scene owns the node, so callers keep the pointer
  // only while the FileScene lives.
  FbxNode* Node(const char* name, FbxNodeAttribute* attr, FbxNode* parent = nullptr) {
    FbxNode* n = FbxNode::Create(scene, name);
    if (attr) n->SetNodeAttribute(attr);
    (parent ? parent : scene->GetRootNode())->AddChild(n);
    return n;
  }
  // Adds one linear key on the take's layer. A null channel is passed for properties of a single
  // value, such as FieldOfView; vectors name theirs, such as "X". Values are stored as floats,
  // which is why checks on keyed values allow about 1e-6 where static ones allow 1e-12.
  void Key(FbxProperty& p, const char* channel, int frame, double v) {
    // The last argument creates the curve if there is none, so the first call for a property makes
    // it and later calls add keys to the same one.
    FbxAnimCurve* c = p.GetCurve(layer, p.GetName(), channel, true);
    FbxTime t;
    t.SetFrame(frame, mode);
    // KeyAdd gives the index of the key at that time, and KeySet needs this index to fill in value
    // and interpolation.
    const int k = c->KeyAdd(t);
    c->KeySet(k, t, float(v), FbxAnimCurveDef::eInterpolationLinear);
  }
  bool Write(const std::string& path) {
    FbxExporter* e = FbxExporter::Create(manager, "");
    // Export runs only when Initialize succeeded, and the exporter is destroyed in both cases
    // before the result is returned.
    const bool ok = e->Initialize(path.c_str(), -1, nullptr) && e->Export(scene);
    e->Destroy();
    return ok;
  }
};

// ---------------------------------------------------------------- options

TEST(FbxImportOptions, TableOfCases) {
  struct Case {
    const char* options;
    // A predicate instead of a full set of expected fields, so that a case names just the fields
    // it is about.
    std::function<bool(const FbxImportJob&)> holds;
    const char* what;
  };
  // A $ starts a text that runs to the next semicolon, and the letters after it use that text. In
  // "$3;k$17;c" the text is first 3, which k stores as rigKeyMode, then 17, which c stores as
  // rigKeyFrame.
  const Case cases[] = {
      {"", [](const FbxImportJob& j) {
         // Not every default is zero: importScale starts at 1 and targetMesh at -1, so a job
         // merely filled with zeros would fail this case.
         return j.importWhat == 0 && j.importScale == 1 && j.reportLevel == 0 && j.rigKeyMode == 0 &&
                j.rigKeyFrame == 0 && j.zeroBaseFrames == 0 && j.useActiveCamera == 0 && j.singleMesh == 0 &&
                j.targetMesh == -1;
       }, "every default"},
      {"$39;wrr", [](const FbxImportJob& j) { return j.importWhat == 1 + 2 + 4 + 32 && j.reportLevel == 2; },
       "cameras, objects, meshes and the time line, detailed and shown"},
      {"$0.01;s$3;k", [](const FbxImportJob& j) {
         // Exact equality works here because the text 0.01 and the literal 0.01 both give the
         // double nearest to that number.
         return j.importScale == 0.01 && j.rigKeyMode == 3 && j.rigKeyFrame == 0;
       }, "scale and rig key mode"},
      {"$3;k$17;c", [](const FbxImportJob& j) { return j.rigKeyMode == 3 && j.rigKeyFrame == 17; }, "rig key frame"},
      {"$39;w$12", [](const FbxImportJob& j) { return j.importWhat == 39 && j.rigKeyMode == 0; },
       "an unclosed $ runs to the end"},
      {"$9;wk", [](const FbxImportJob& j) { return j.importWhat == 9 && j.rigKeyMode == 9; }, "text stays in force"},
      {"$;w", [](const FbxImportJob& j) { return j.importWhat == 0; }, "empty text gives 0"},
      {"qTFz?zxKKBbS", [](const FbxImportJob& j) {
         // Repeated letters count up: z and K occur twice and their fields reach 2, while x occurs
         // once and gives 1. There is no w in the string, so importWhat stays 0.
         return j.zeroBaseFrames == 2 && j.useActiveCamera == 1 && j.keepFaceNormals == 2 && j.bakeScale == 1 &&
                j.backFaces == 1 && j.readShadows == 1 && j.importWhat == 0;
       }, "counters; other letters skipped"},
  };
  for (const Case& c : cases) {
    // A new job for each case, since the counting letters would otherwise add to what the case
    // before left.
    FbxImportJob job;
    FbxImportApplyOptions(job, c.options);
    EXPECT_TRUE(c.holds(job)) << c.options << ": " << c.what;
  }
  FbxImportJob job;
  // Null options must behave like an empty string and leave the defaults in place.
  FbxImportApplyOptions(job, nullptr);
  EXPECT_EQ(job.importWhat, 0);
}

// ---------------------------------------------------------------- log

TEST(FbxImportLog, FrameOfTheLog) {
  // The whole log is compared, not searched, so an extra line, or one left from the import before,
  // fails the case. The take stops at 100 and no key lies there, so the last frame logged is 99.
  ImportScene is;
  FileScene fs(FbxTime::eFrames24, 0, 100);
  fs.Node("Empty", FbxNull::Create(fs.scene, "Empty"));
  const std::string file = is.dir.File("take.fbx");
  ASSERT_TRUE(fs.Write(file));

  struct Case {
    const char* options;
    int32_t result;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", 1, {"Reading '" + file + "'", "Success!"}},
      {"$32;w", 1, {"Reading '" + file + "'", "Frame rate 24", "Frames [0,99]", "Success!"}},
      {"$32;wrr", 1,
       {"Reading '" + file + "'", "Frame rate 24", "Frames [0,99]", "Examining node Empty", "Finished reading take",
        "Success!"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is.Import(file, c.options), c.result) << c.options;
    EXPECT_EQ(Lines(is.Log()), c.lines) << c.options;
  }
  // Files that cannot be read: 0, and no final line.
  const std::string missing = is.dir.File("missing.fbx");
  // The line with the file name is written even when the file cannot be opened, so a failed import
  // still leaves a log that says which file was meant.
  EXPECT_EQ(is.Import(missing, "$39;w"), 0);
  EXPECT_EQ(Lines(is.Log()), std::vector<std::string>{"Reading '" + missing + "'"});
  const std::string junk = is.dir.File("junk.fbx");
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the
  // import below sees the full text.
  std::ofstream(junk) << "not an FBX file";
  EXPECT_EQ(is.Import(junk, "$39;w"), 0);
  const std::vector<std::string> lines = Lines(is.Log());
  // ASSERT, because lines[1] is read next and would be out of bounds in a shorter log.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 4), "*** ") << "the reader's reason";
}

// Shows the log through the hook when reportLevel asks, never otherwise.
struct OpenRecorder : FbxImportHooks {
  std::vector<std::string> opened;
  // The path is copied into a string, so the later checks do not depend on how long the caller
  // keeps its buffer.
  void OpenDocument(const char* path) override { opened.emplace_back(path); }
};

TEST(FbxImportLog, ShownThroughTheHookWhenAsked) {
  ImportScene is;
  FileScene fs;
  const std::string file = is.dir.File("plain.fbx");
  ASSERT_TRUE(fs.Write(file));
  OpenRecorder rec;
  // The hooks are set for the whole process and rec is a local of this test, so the previous ones
  // are kept in prev and put back in the last line.
  FbxImportHooks* prev = SetFbxImportHooks(&rec);
  is.Import(file, "");
  EXPECT_TRUE(rec.opened.empty());
  // There is no w here, so importWhat is 0: the log is shown because of the r alone, whether or
  // not anything is imported.
  is.Import(file, "r");
  ASSERT_EQ(rec.opened.size(), 1u);
  EXPECT_EQ(rec.opened[0], is.LogPath());
  // A log that cannot be made: the import goes on, nothing is shown.
  const std::string noFolder = is.dir.File("gone/deeper");
  // The folder "gone/deeper" is never created, so there is no place for the log file. The import
  // must still return 1.
  UserFolder = noFolder.c_str();
  EXPECT_EQ(is.Import(file, "r$3;w"), 1);
  // Still the one entry from the import before: the r asked for the log again, but there was none
  // to show.
  EXPECT_EQ(rec.opened.size(), 1u);
  // Log files go under UserFolder, so it is pointed back at the scene's own folder once the
  // missing one has been tried.
  UserFolder = is.user.c_str();
  SetFbxImportHooks(prev);
}

// ---------------------------------------------------------------- time line

TEST(FbxImportTimeLine, RangesAndRates) {
  struct Case {
    FbxTime::EMode mode;
    int first, last;
    bool stack;
    const char* options;
    int32_t wantFirst, wantLast, wantShift;
    double rate;
    const char* logged;
  };
  // The stop frame is left out and the first frame becomes 0: 1001 to 1101 is logged as
  // [1001,1100] and lands on 0 to 99, and 5 to 15 lands on 0 to 9. For the reversed span 50 to 10
  // the same step gives the logged [50,9].
  const Case cases[] = {
      {FbxTime::eFrames24, 0, 100, true, "$32;w", 0, 99, 0, 24, "Frames [0,99]"},
      {FbxTime::eNTSCFullFrame, 1001, 1101, true, "$32;wz", 0, 99, 1001, 30000.0 / 1001, "Frames [1001,1100]"},
      // A shot of its own starts at the file's first frame.
      {FbxTime::eNTSCFullFrame, 1001, 1101, true, "$32;w", 0, 99, 1001, 30000.0 / 1001, "Frames [1001,1100]"},
      {FbxTime::eFrames24, 5, 15, false, "$32;w", 0, 9, 5, 24, "Error: no animation stack found, will use global"},
      // Hostile spans fall back to the default span.
      {FbxTime::eFrames24, 50, 10, true, "$32;w", 0, 0, 0, 24, "*** Frames [50,9] cannot be imported"},
      {FbxTime::eFrames24, 0, 3000000, true, "$32;w", 0, 0, 0, 24, "*** Frames [0,2999999] cannot be imported"},
  };
  for (const Case& c : cases) {
    // A fresh scene for each case, because the import writes the range into the shot that is
    // already there, and a later case could pass on values left by an earlier one.
    ImportScene is;
    FileScene fs(c.mode, c.first, c.last, c.stack);
    if (c.first > c.last || c.last > 1000000) {
      // The take is hostile, the default span is not.
      FbxTime a, b;
      a.SetFrame(0, c.mode);
      b.SetFrame(1, c.mode);
      // Replaces the default span that the constructor set along with the take; the take keeps its
      // bad one. Frames 0 to 1 hold the single frame 0, hence the expected 0, 0 and a frame count
      // of 1.
      fs.scene->GetGlobalSettings().SetTimelineDefaultTimeSpan(FbxTimeSpan(a, b));
    }
    const std::string file = is.dir.File("t.fbx");
    ASSERT_TRUE(fs.Write(file));
    ASSERT_EQ(is.Import(file, c.options), 1);
    // These files hold no camera, so the range must arrive in the shot of the scene's active
    // camera.
    const int32_t shot = is.doc.GetInt(A_OBJECT, is.camera, OBJ_SHOT);
    EXPECT_EQ(is.doc.GetInt(A_SHOT, shot, SHOT_START), c.wantFirst) << c.logged;
    EXPECT_EQ(is.doc.GetInt(A_SHOT, shot, SHOT_END), c.wantLast) << c.logged;
    // The count is last + 1 because the shot always starts at 0 in these cases: 0 to 99 is 100
    // frames.
    EXPECT_EQ(is.doc.GetInt(A_SHOT, shot, SHOT_FRAMECNT), c.wantLast + 1) << c.logged;
    EXPECT_NEAR(is.doc.GetDouble(A_SHOT, shot, SHOT_RATE), c.rate, 1e-12) << c.logged;
    EXPECT_NE(is.Log().find(c.logged), std::string::npos) << is.Log();
  }
}

TEST(FbxImportTimeLine, CamerasWantedButNoneInTheFileGiveTheActiveShotTheRange) {
  ImportScene is;
  FileScene fs(FbxTime::eFrames50, 10, 60);
  const std::string file = is.dir.File("none.fbx");
  ASSERT_TRUE(fs.Write(file));
  // 33 is 32 + 1, the time line and cameras. Frames 10 to 59 of the file move down by 10 and
  // become 0 to 49.
  ASSERT_EQ(is.Import(file, "$33;w"), 1);
  const int32_t shot = is.doc.GetInt(A_OBJECT, is.camera, OBJ_SHOT);
  EXPECT_EQ(is.doc.GetInt(A_SHOT, shot, SHOT_START), 0);
  EXPECT_EQ(is.doc.GetInt(A_SHOT, shot, SHOT_END), 49);
  EXPECT_EQ(is.doc.GetDouble(A_SHOT, shot, SHOT_RATE), 50);
}

TEST(FbxImportTimeLine, AmbientColourAndUpAxis) {
  ImportScene is;
  FileScene fs;
  // The colour is packed with red in the low byte, then green, then blue. The channels come to
  // 255, 127.5 and 51, so green also tests the rounding of a half: 255 + 256 * 128 + 65536 * 51 =
  // 3375359.
  fs.scene->GetGlobalSettings().SetAmbientColor(FbxColor(1, 0.5, 0.2));
  fs.scene->GetGlobalSettings().UpAxis.Set(2);
  fs.scene->GetGlobalSettings().OriginalUpAxis.Set(2);
  FbxNode* n = fs.Node("Box", FbxNull::Create(fs.scene, "Box"));
  n->LclTranslation.Set(FbxDouble3(1, 2, 3));
  const std::string file = is.dir.File("zup.fbx");
  ASSERT_TRUE(fs.Write(file));
  ASSERT_EQ(is.Import(file, "$34;w"), 1);
  // rint(127.5) = 128 (to even), rint(51) = 51.
  EXPECT_EQ(is.doc.GetInt(A_SCENE, SCENE_AMBIENTCOLOR), 255 + 256 * 128 + 65536 * 51);
  // Z up: positions as they stand.
  const Transform t = is.Seed(is.ObjectNamed("Box"), 0);
  // Exact comparison is possible because no axis change and no scale touches the numbers on the
  // way.
  EXPECT_EQ(t.Origin(), Vector(1, 2, 3));
}

// ---------------------------------------------------------------- matrices

TEST(FbxConvertMatrix, YUpObjectsAndCameras) {
  // No import runs here to fill the job, so the test sets both axis changes and the scale itself.
  // toFile has to undo toInternal.
  FbxImportJob job;
  job.toInternal = exporttest::ToInternal();
  job.toFile = exporttest::ToExport();
  job.importScale = 2;
  // Three different angles and three different offsets, so that a swapped axis, a lost sign or a
  // wrong order of rotations cannot give the right answer by chance.
  const FbxAMatrix m(FbxVector4(1, 2, 3), FbxVector4(30, -20, 70), FbxVector4(1, 1, 1));
  Transform obj, cam;
  // The same matrix is converted as an object (0) and as a camera (1), as their local axes follow
  // different rules. Both share the place: (1, 2, 3) becomes (1, -3, 2) and, times importScale 2,
  // (2, -6, 4).
  FbxConvertMatrix(job, m, 0, obj, nullptr);
  FbxConvertMatrix(job, m, 1, cam, nullptr);
  // File (x, y, z) is internal (x, -z, y); the translation scaled.
  EXPECT_NEAR(obj.m[3][0], 2, 1e-12);
  EXPECT_NEAR(obj.m[3][1], -6, 1e-12);
  EXPECT_NEAR(obj.m[3][2], 4, 1e-12);
  // Rotation: the file's axes through the axis change.
  const FbxAMatrix r(FbxVector4(0, 0, 0), FbxVector4(30, -20, 70), FbxVector4(1, 1, 1));
  // r has the same rotation but no translation, so MultT turns the axes without moving them. The
  // three axes together settle the whole rotation.
  for (int a = 0; a < 3; ++a) {
    FbxVector4 axis(a == 0, a == 1, a == 2, 0);
    const FbxVector4 fileAxis = r.MultT(axis);  // the node's axis a in the file's world
    // The node's file axis a is internal e_a * toInternal, turned by the result.
    const Vector in = RotateVector(job.toInternal.Row(a), obj);
    // With row vectors the two sides agree when obj's rotation is toFile * R * toInternal: row a
    // of toInternal times that is e_a * R * toInternal, as toInternal * toFile cancels. An axis
    // change applied on one side only would fail here.
    const Vector expect = RotateVector(Vector(fileAxis[0], fileAxis[1], fileAxis[2]), job.toInternal);
    EXPECT_NEAR(in.x, expect.x, 1e-12) << a;
    EXPECT_NEAR(in.y, expect.y, 1e-12) << a;
    EXPECT_NEAR(in.z, expect.z, 1e-12) << a;
  }
  // A camera looks down the file's +X with +Y up: internally down its -Z with +Y up.
  const FbxVector4 look = r.MultT(FbxVector4(1, 0, 0, 0)), up = r.MultT(FbxVector4(0, 1, 0, 0));
  const Vector wantLook = RotateVector(Vector(look[0], look[1], look[2]), job.toInternal);
  const Vector wantUp = RotateVector(Vector(up[0], up[1], up[2]), job.toInternal);
  // A camera has fixed axes of its own in the scene, so look and up are compared instead of three
  // rows. For a pure rotation these two directions determine the third.
  const Vector gotLook = RotateVector(Vector(0, 0, -1), cam), gotUp = RotateVector(Vector(0, 1, 0), cam);
  EXPECT_NEAR(gotLook.x, wantLook.x, 1e-12);
  EXPECT_NEAR(gotLook.y, wantLook.y, 1e-12);
  EXPECT_NEAR(gotLook.z, wantLook.z, 1e-12);
  EXPECT_NEAR(gotUp.x, wantUp.x, 1e-12);
  EXPECT_NEAR(gotUp.y, wantUp.y, 1e-12);
  EXPECT_NEAR(gotUp.z, wantUp.z, 1e-12);
}

TEST(FbxConvertMatrix, ScalingReportedOnceButCountedPerMatrix) {
  ImportScene is;
  FileScene fs(FbxTime::eFrames24, 0, 10);
  FbxNode* big = fs.Node("Big", FbxNull::Create(fs.scene, "Big"));
  big->LclScaling.Set(FbxDouble3(2, 2, 2));
  FbxNode* tall = fs.Node("Tall", FbxNull::Create(fs.scene, "Tall"));
  // With X at 1 this node gives neither a message nor a count. If its ten matrices were counted,
  // the total below would be 20 instead of 10.
  tall->LclScaling.Set(FbxDouble3(1, 3, 1));
  const std::string file = is.dir.File("scaled.fbx");
  ASSERT_TRUE(fs.Write(file));
  ASSERT_EQ(is.Import(file, "$34;w"), 1);
  const std::string log = is.Log();
  // One line in the log for ten scaled matrices: the message is held back after the first, while
  // the error count goes on.
  EXPECT_EQ(Count(log, "*** Scaling present! 2.000000000000 2.000000000000 2.000000000000 ignored"), 1u) << log;
  // Ten frames of Big, one matrix each; Tall (scaled in Y only) is not reported.
  EXPECT_NE(log.find("Errors: 10 encountered!"), std::string::npos) << log;
}

// ---------------------------------------------------------------- cameras

TEST(FbxCameraFov, ApertureModes) {
  FileScene fs;
  FbxCamera* cam = FbxCamera::Create(fs.scene, "c");
  FbxImportJob job;
  job.timeMode = FbxTime::eFrames24;
  struct Case {
    FbxCamera::EApertureMode mode;
    // Film sizes are in inches and the focal length in millimetres, hence the 25.4 in the last
    // case. The wanted angle is the horizontal one in each mode.
    double w, h, fovDeg, focal, wantDeg;
  };
  const Case cases[] = {
      {FbxCamera::eHorizAndVert, 1.417, 0.945, 40, 35, 40},
      {FbxCamera::eHorizontal, 1.417, 0.945, 40, 35, 40},
      // 2 atan(1.5 tan 20 degrees)
      {FbxCamera::eVertical, 1.5, 1.0, 40, 35, 2 * std::atan(1.5 * std::tan(20 * kDeg)) / kDeg},
      // 2 atan(17.996 / 35)
      {FbxCamera::eFocalLength, 1.417, 0.945, 40, 35, 2 * std::atan(1.417 * 25.4 / 2 / 35) / kDeg},
  };
  // One camera serves all cases. Each pass sets all five properties, so nothing carries over from
  // the mode before.
  for (const Case& c : cases) {
    cam->SetApertureMode(c.mode);
    cam->FilmWidth.Set(c.w);
    cam->FilmHeight.Set(c.h);
    cam->FieldOfView.Set(c.fovDeg);
    cam->FocalLength.Set(c.focal);
    // FbxCameraFov returns radians and the table holds degrees, so the result is divided by kDeg.
    EXPECT_NEAR(FbxCameraFov(job, cam, 0) / kDeg, c.wantDeg, 1e-9) << int(c.mode);
  }
  // The wanted values above are formulas, so these two lines compare them with plain numbers: 40
  // degrees vertical on a film 1.5 times as wide as high is about 57.27 degrees horizontal, and 35
  // mm on 1.417 inches about 54.42.
  EXPECT_NEAR(2 * std::atan(1.5 * std::tan(20 * kDeg)) / kDeg, 57.27, 0.005);
  EXPECT_NEAR(2 * std::atan(1.417 * 25.4 / 2 / 35) / kDeg, 54.42, 0.005);
  // Set through the property, as a value outside the listed modes is wanted. Such a mode must give
  // 0 and not an angle of some other mode.
  cam->ApertureMode.Set(7);
  EXPECT_EQ(FbxCameraFov(job, cam, 0), 0);
}

// The mode is eHorizontal, so fovDeg comes back from the import unchanged. The camera is not on a
// node yet: the caller passes it to FileScene::Node.
FbxCamera* FilmCamera(FileScene& fs, const char* name, double w, double h, double fovDeg) {
  FbxCamera* cam = FbxCamera::Create(fs.scene, name);
  cam->SetApertureMode(FbxCamera::eHorizontal);
  cam->FilmWidth.Set(w);
  cam->FilmHeight.Set(h);
  cam->FieldOfView.Set(fovDeg);
  return cam;
}

TEST(FbxImportCamera, StaticAndMovingCamerasAndTheirShots) {
  ImportScene is;
  FileScene fs(FbxTime::ePAL, 0, 20);
  FbxNode* still = fs.Node("Still", FilmCamera(fs, "Still", 1.417, 0.945, 40));
  still->LclTranslation.Set(FbxDouble3(1, 2, 3));
  FbxCamera* zoom = FilmCamera(fs, "Moving", 1.0, 0.5, 30);
  FbxNode* moving = fs.Node("Moving", zoom);
  // Both curves run straight from frame 0 to 20, so at frame 10 they are halfway: X = 5 and a
  // field of view of 40 degrees. The checks at frame 10 below use these numbers.
  fs.Key(moving->LclTranslation, "X", 0, 0);
  fs.Key(moving->LclTranslation, "X", 20, 10);
  fs.Key(zoom->FieldOfView, nullptr, 0, 30);
  fs.Key(zoom->FieldOfView, nullptr, 20, 50);
  const std::string file = is.dir.File("cams.fbx");
  ASSERT_TRUE(fs.Write(file));
  ASSERT_EQ(is.Import(file, "$33;wrr"), 1);

  const int32_t a = is.ObjectNamed("Still"), b = is.ObjectNamed("Moving");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  for (int32_t c : {a, b}) {
    // A camera's OBJ_PARENT is its own row, while a moving object has its camera's row there. This
    // is how the two are told apart.
    EXPECT_EQ(is.doc.GetInt(A_OBJECT, c, OBJ_PARENT), c) << "a camera";
    const int32_t shot = is.doc.GetInt(A_OBJECT, c, OBJ_SHOT);
    EXPECT_EQ(is.doc.GetInt(A_SHOT, shot, SHOT_START), 0);
    // The take stops at 20, where keys lie: frame 20 is kept.
    EXPECT_EQ(is.doc.GetInt(A_SHOT, shot, SHOT_END), 20);
    EXPECT_EQ(is.doc.GetDouble(A_SHOT, shot, SHOT_RATE), 25);
  }
  EXPECT_NEAR(is.doc.GetDouble(A_SHOT, is.doc.GetInt(A_OBJECT, a, OBJ_SHOT), SHOT_REFASP), 1.417 / 0.945, 1e-12);
  EXPECT_NEAR(is.doc.GetDouble(A_SHOT, is.doc.GetInt(A_OBJECT, b, OBJ_SHOT), SHOT_REFASP), 2.0, 1e-12);
  // Keys: one for the still camera, every frame for the moving one.
  auto keys = [&](int32_t o) {
    // Counts the frames that have a key of their own. A frame whose pose merely follows from other
    // keys gives a result other than SAMPLE_KEY and adds 0.
    int32_t n = 0;
    for (int32_t f = 0; f <= 20; ++f) {
      HexKey k;
      n += GetObjPathKey(is.doc, o, f, k, 1) == SAMPLE_KEY;
    }
    return n;
  };
  // A camera that does not move gets a single key, while the moving one is keyed on all of frames
  // 0 to 20, which is 21.
  EXPECT_EQ(keys(a), 1);
  EXPECT_EQ(keys(b), 21);
  // File (1, 2, 3) is internal (1, -3, 2).
  EXPECT_NEAR(is.Seed(a, 10).m[3][0], 1, 1e-12);
  EXPECT_NEAR(is.Seed(a, 10).m[3][1], -3, 1e-12);
  EXPECT_NEAR(is.Seed(a, 10).m[3][2], 2, 1e-12);
  // A wider tolerance than for the still camera, because this place is worked out from
  // single-precision curve keys.
  EXPECT_NEAR(is.Seed(b, 10).m[3][0], 5, 1e-6);
  EXPECT_NEAR(is.SeedFov(a, 10), 40 * kDeg, 1e-12);
  EXPECT_NEAR(is.SeedFov(b, 10), 40 * kDeg, 1e-6);
  const std::string log = is.Log();
  EXPECT_NE(log.find("Reading camera Still"), std::string::npos);
  EXPECT_NE(log.find("First FOV is 40, not animated"), std::string::npos) << log;
  EXPECT_NE(log.find("First FOV is 30, is animated"), std::string::npos) << log;
  EXPECT_NE(log.find("Aspect ratio 2, originally"), std::string::npos) << log;
}

// A camera looks down its node's +X with +Y up in any file; the file's axis
// change carries those axes and its place into the scene: Y-up files through
// the Y-up change, Z-up files and files named .dxf (whatever their up axis)
// unchanged, so the camera looks along its file axes as they stand.
TEST(FbxImportCamera, ZUpAndDxfCamerasLookAlongTheirFileAxes) {
  struct Case {
    const char* name;
    int up;
    // Whether the Y-up change is expected. The file name decides before the up axis does:
    // "shot.DXF" says Y up and is still left unchanged, and its capitals show that the extension
    // is matched in any case.
    bool converted;
  } cases[] = {{"yup.fbx", 1, true}, {"zup.fbx", 2, false}, {"shot.DXF", 1, false}, {"zshot.dxf", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportScene is;
    FileScene fs(FbxTime::ePAL, 0, 5);
    fs.scene->GetGlobalSettings().UpAxis.Set(c.up);
    fs.scene->GetGlobalSettings().OriginalUpAxis.Set(c.up);
    FbxNode* n = fs.Node("Cam", FilmCamera(fs, "Cam", 1.417, 0.945, 40));
    n->LclTranslation.Set(FbxDouble3(1, 2, 3));
    n->LclRotation.Set(FbxDouble3(30, -20, 70));
    const std::string file = is.dir.File(c.name);
    ASSERT_TRUE(fs.Write(file));
    ASSERT_EQ(is.Import(file, "$33;wrr"), 1) << is.Log();
    const int32_t cam = is.ObjectNamed("Cam");
    ASSERT_GE(cam, 0);
    const Transform got = is.Seed(cam, 0);
    // A default Transform changes nothing, so one set of formulas serves both kinds of file.
    const Transform change = c.converted ? exporttest::ToInternal() : Transform();
    const FbxAMatrix r(FbxVector4(0, 0, 0), FbxVector4(30, -20, 70), FbxVector4(1, 1, 1));
    const FbxVector4 look = r.MultT(FbxVector4(1, 0, 0, 0)), up = r.MultT(FbxVector4(0, 1, 0, 0));
    const Vector wantLook = RotateVector(Vector(look[0], look[1], look[2]), change);
    const Vector wantUp = RotateVector(Vector(up[0], up[1], up[2]), change);
    // For "yup.fbx" the place (1, 2, 3) becomes (1, -3, 2); in the other three cases it stays (1,
    // 2, 3).
    const Vector wantAt = Vector(1, 2, 3) * change;
    const Vector gotLook = RotateVector(Vector(0, 0, -1), got), gotUp = RotateVector(Vector(0, 1, 0), got);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR((&gotLook.x)[k], (&wantLook.x)[k], 1e-9) << "look " << k;
      EXPECT_NEAR((&gotUp.x)[k], (&wantUp.x)[k], 1e-9) << "up " << k;
      EXPECT_NEAR(got.m[3][k], (&wantAt.x)[k], 1e-9) << "place " << k;
    }
  }
}

TEST(FbxImportCamera, UseActiveCameraTakesOnlyTheFirst) {
  ImportScene is;
  FileScene fs;
  fs.Node("First", FilmCamera(fs, "First", 1.417, 0.945, 40));
  fs.Node("Second", FilmCamera(fs, "Second", 1.417, 0.945, 50));
  const std::string file = is.dir.File("two.fbx");
  ASSERT_TRUE(fs.Write(file));
  // The counts are taken before the import, so the checks below hold whatever rows a new scene
  // starts with.
  const int32_t objects = is.doc.GetCount(A_OBJECT), shots = is.doc.GetCount(A_SHOT);
  ASSERT_EQ(is.Import(file, "$1;wx"), 1);
  // With x in the options the file's first camera goes into the scene's active camera, which takes
  // over its name. Two cameras in the file therefore add one object and one shot, not two.
  EXPECT_EQ(is.ObjectNamed("First"), is.camera);
  EXPECT_EQ(is.doc.GetCount(A_OBJECT), objects + 1);
  EXPECT_EQ(is.doc.GetCount(A_SHOT), shots + 1);
  const int32_t second = is.ObjectNamed("Second");
  ASSERT_GE(second, 0);
  // The second camera must get a shot of its own: sharing one would give both cameras the same
  // range, rate and aspect.
  EXPECT_NE(is.doc.GetInt(A_OBJECT, second, OBJ_SHOT), is.doc.GetInt(A_OBJECT, is.camera, OBJ_SHOT));
}

TEST(FbxImportCamera, UnusableFilmAndFieldOfViewAreLoggedAndCounted) {
  ImportScene is;
  FileScene fs(FbxTime::eFrames24, 0, 4);
  // A film width of 0 makes the aspect 0, which is no use to a shot. This is the first of the two
  // errors counted below.
  FbxCamera* bad = FilmCamera(fs, "Bad", 0, 0.945, 40);
  FbxNode* n = fs.Node("Bad", bad);
  fs.Key(bad->FieldOfView, nullptr, 0, 40);
  fs.Key(bad->FieldOfView, nullptr, 2, 40);
  // Between frames 2 and 3 the angle falls from 40 to -5, so frame 3 is the one frame with a value
  // that cannot be used. The take stops at 4, past the last key.
  fs.Key(bad->FieldOfView, nullptr, 3, -5);
  (void)n;
  const std::string file = is.dir.File("bad.fbx");
  ASSERT_TRUE(fs.Write(file));
  // Read before the import, while this shot still has the default aspect that a new shot is
  // expected to start with.
  const int32_t shot0 = is.doc.GetInt(A_OBJECT, is.camera, OBJ_SHOT);
  const double aspect = is.doc.GetDouble(A_SHOT, shot0, SHOT_ASPECT);
  ASSERT_EQ(is.Import(file, "$33;w"), 1);
  const int32_t cam = is.ObjectNamed("Bad");
  const int32_t shot = is.doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  EXPECT_EQ(is.doc.GetDouble(A_SHOT, shot, SHOT_ASPECT), aspect) << "a new shot keeps its default aspect";
  const std::string log = is.Log();
  EXPECT_NE(log.find("*** Camera Bad: film 0 by 0.945 gives no aspect"), std::string::npos) << log;
  // Frames 2.5 .. 3 fall below zero: frame 3 is left unkeyed.
  EXPECT_NE(log.find("*** Camera Bad: 1 frames whose field of view cannot be used"), std::string::npos) << log;
  EXPECT_NE(log.find("Errors: 2 encountered!"), std::string::npos) << log;
  // Frames 0 to 2 hold 40 degrees: one key, at the first frame.
  double v = 0;
  EXPECT_EQ(GetObjFovSeedKey(is.doc, cam, 0, v), SAMPLE_KEY);
  EXPECT_EQ(GetObjFovSeedKey(is.doc, cam, 2, v), SAMPLE_VALID);
  // Frame 3 has no key but still a valid value, held from the key at frame 0. The check of v below
  // depends on this being the last call that writes it.
  EXPECT_EQ(GetObjFovSeedKey(is.doc, cam, 3, v), SAMPLE_VALID);
  EXPECT_NEAR(v, 40 * kDeg, 1e-12);
}

// ---------------------------------------------------------------- objects and the walk

TEST(FbxImportObject, ChainBecomesALockedHierarchy) {
  ImportScene is;
  FileScene fs(FbxTime::eFrames24, 0, 5);
  FbxNode* top = fs.Node("Top", FbxNull::Create(fs.scene, "Top"));
  FbxNode* mid = fs.Node("Mid", FbxSkeleton::Create(fs.scene, "Mid"), top);
  FbxNode* leaf = fs.Node("Leaf", nullptr, mid);
  // None of the nodes is turned, so the offsets simply add up: (0, 1, 0) + (0, 0, 2) + (3, 0, 0) =
  // (3, 1, 2) for Leaf in the file's world.
  top->LclTranslation.Set(FbxDouble3(0, 1, 0));
  mid->LclTranslation.Set(FbxDouble3(0, 0, 2));
  leaf->LclTranslation.Set(FbxDouble3(3, 0, 0));
  const std::string file = is.dir.File("chain.fbx");
  ASSERT_TRUE(fs.Write(file));
  ASSERT_EQ(is.Import(file, "$34;w"), 1);
  const int32_t t = is.ObjectNamed("Top"), m = is.ObjectNamed("Mid"), l = is.ObjectNamed("Leaf");
  ASSERT_GE(t, 0);
  ASSERT_GE(m, 0);
  ASSERT_GE(l, 0);
  EXPECT_NE(is.Log().find("   Leaf has no attribute, treated as a null"), std::string::npos);
  // OBJ_PARENT is the camera for all three, whatever their depth in the file. The chain itself is
  // kept in OBJ_PARENTRUID, which holds the OBJ_RUID of the object above.
  for (int32_t o : {t, m, l}) EXPECT_EQ(is.doc.GetInt(A_OBJECT, o, OBJ_PARENT), is.camera);
  // Top hangs under the file's root, which becomes no object, so it has neither solve mode 10 nor
  // a parent id. Mid and Leaf have both, and the lock as well.
  EXPECT_NE(is.doc.GetInt(A_OBJECT, t, OBJ_SOLVEMD), 10);
  EXPECT_EQ(is.doc.GetLongId(A_OBJECT, t, OBJ_PARENTRUID), 0);
  EXPECT_EQ(is.doc.GetInt(A_OBJECT, m, OBJ_SOLVEMD), 10);
  EXPECT_EQ(is.doc.GetInt(A_OBJECT, l, OBJ_SOLVEMD), 10);
  EXPECT_EQ(is.doc.GetLongId(A_OBJECT, m, OBJ_PARENTRUID), is.doc.GetLongId(A_OBJECT, t, OBJ_RUID));
  EXPECT_EQ(is.doc.GetLongId(A_OBJECT, l, OBJ_PARENTRUID), is.doc.GetLongId(A_OBJECT, m, OBJ_RUID));
  EXPECT_EQ(is.doc.GetInt(A_OBJECT, m, OBJ_GEOHLOCK), 1);
  EXPECT_EQ(is.doc.GetInt(A_OBJECT, l, OBJ_GEOHLOCK), 1);
  // World positions: file (3, 1, 2) is internal (3, -2, 1).
  EXPECT_EQ(is.Seed(l, 3).Origin(), Vector(3, -2, 1));
}

// The message is held back for the rest of the process once it was given. Round 0 expects it, so
// nothing that runs earlier in the same process may have reported a NURBS surface.
TEST(FbxImportNode, UnreadableTypesReportedOncePerProcessAndChildrenWalked) {
  FileScene fs;
  FbxNode* nurbs =
      fs.Node("Surface", FbxTypedAttribute::Create(fs.scene, "Surface", FbxNodeAttribute::eNurbsSurface, "NurbsSurface"));
  fs.Node("Under", FbxNull::Create(fs.scene, "Under"), nurbs);
  ImportScene is;
  for (int round = 0; round < 2; ++round) {
    // Does by hand what a full import would do around the walk: open the log, set what to read,
    // walk inside an undo step, then close the log. The log is read after it is closed. Level 2 is
    // needed for the "Examining node" lines.
    FbxImportJob job;
    FbxImportOpenLog(job, is.doc);
    job.importWhat = FBXIMP_OBJECTS;
    job.reportLevel = 2;
    is.doc.BeginUndo();
    FbxImportNode(job, nurbs);
    is.doc.AcceptUndo("walk");
    FbxImportCloseLog(job);
    const std::string log = is.Log();
    EXPECT_EQ(Count(log, "   Nurbs Surface cannot be read, ignored"), round == 0 ? 1u : 0u) << log;
    EXPECT_NE(log.find("Examining node Under"), std::string::npos);
  }
  EXPECT_GE(is.ObjectNamed("Under"), 0);
}

TEST(FbxImportNode, KindsTheReaderKeepsByNameOnlyAreNamedFromAFile) {
  ImportScene is;
  FileScene fs;
  FbxNode* lod = fs.Node("Levels", FbxTypedAttribute::Create(fs.scene, "Levels", FbxNodeAttribute::eLODGroup, "LodGroup"));
  fs.Node("Inside", FbxNull::Create(fs.scene, "Inside"), lod);
  const std::string file = is.dir.File("lod.fbx");
  ASSERT_TRUE(fs.Write(file));
  ASSERT_EQ(is.Import(file, "$2;w"), 1);
  EXPECT_NE(is.Log().find("   LOD Group cannot be read, ignored"), std::string::npos) << is.Log();
  // The group itself gets no row, yet its child does: an unreadable kind must not cut off the
  // nodes below it.
  EXPECT_EQ(is.ObjectNamed("Levels"), -1);
  EXPECT_GE(is.ObjectNamed("Inside"), 0);
}

TEST(FbxImportNode, DeepChainsAreWalkedWithoutRecursion) {
  FileScene fs;
  // Linked from the bottom up, so that each link's cycle check is short.
  constexpr int kDepth = 50000;
  std::vector<FbxNode*> chain;
  for (int k = 0; k < kDepth; ++k) {
    chain.push_back(FbxNode::Create(fs.scene, "n"));
    chain.back()->SetNodeAttribute(FbxMarker::Create(fs.scene, "m"));
  }
  FbxNode* last = FbxNode::Create(fs.scene, "last");
  last->SetNodeAttribute(FbxNull::Create(fs.scene, "last"));
  chain.back()->AddChild(last);
  // Linked from the top down, link k would have k nodes above it to check, some 1.25 billion steps
  // for 50000 links. From the bottom up the node that takes the child has no parent yet.
  for (int k = kDepth - 1; k > 0; --k) chain[k - 1]->AddChild(chain[k]);
  fs.scene->GetRootNode()->AddChild(chain[0]);
  ImportScene is;
  FbxImportJob job;
  FbxImportOpenLog(job, is.doc);
  job.importWhat = FBXIMP_OBJECTS;
  job.reportLevel = 2;
  is.doc.BeginUndo();
  // On a thread with a small stack: a walk that recursed per level would overflow it.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KB over 50000 levels is about 5 bytes a level, less than a single return address, so a
  // recursive walk has no chance of passing.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  // A thread function takes one pointer, so both arguments travel in this struct. It points at
  // locals of the test, which outlive the thread because of the join below.
  struct Walk {
    FbxImportJob* job;
    FbxNode* top;
  } walk{&job, chain[0]};
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr,
                           [](void* p) -> void* {
                             auto* w = static_cast<Walk*>(p);
                             FbxImportNode(*w->job, w->top);
                             return nullptr;
                           },
                           &walk),
            0);
  // The walk writes to the scene and the log, so the thread must be done before the undo step is
  // accepted and the log is closed.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  is.doc.AcceptUndo("walk");
  FbxImportCloseLog(job);
  const std::string log = is.Log();
  // One line for each of the markers in the chain and one for the null at the end, so no level was
  // skipped or visited twice.
  EXPECT_EQ(Count(log, "Examining node"), size_t(kDepth) + 1);
  EXPECT_GE(is.ObjectNamed("last"), 0);
}

// ---------------------------------------------------------------- lights

TEST(FbxImportLight, KindsPositionsAndColours) {
  ImportScene is;
  FileScene fs;
  // Returns the node, not the light, because the place and the rotation are set on the node.
  auto light = [&](const char* name, int type, FbxDouble3 color, double intensity, bool shadows) {
    FbxLight* l = FbxLight::Create(fs.scene, name);
    l->LightType.Set(type);
    l->Color.Set(color);
    l->Intensity.Set(intensity);
    l->CastShadows.Set(shadows);
    return fs.Node(name, l);
  };
  // Intensity is in percent and scales the colour: (1, 0.5, 0) at 50 gives 127.5, 63.75 and 0,
  // rounded to 128, 64 and 0. With red in the low byte this is 0x00004080.
  light("Bulb", FbxLight::ePoint, FbxDouble3(1, 0.5, 0), 50, true)->LclTranslation.Set(FbxDouble3(1, 2, 3));
  // Lights shine down their local -Y: turned -90 degrees about Z it shines
  // down the file's -X, which is the internal -X.
  FbxNode* sun = light("Sun", FbxLight::eDirectional, FbxDouble3(1, 1, 1), 200, false);
  sun->LclRotation.Set(FbxDouble3(0, 0, -90));
  light("Spot", FbxLight::eSpot, FbxDouble3(0, 0, 1), 100, true)->LclTranslation.Set(FbxDouble3(0, 5, 0));
  light("Panel", FbxLight::eArea, FbxDouble3(1, 1, 1), 100, true);
  light("Fog", FbxLight::eVolume, FbxDouble3(1, 1, 1), 100, true);
  const std::string file = is.dir.File("lights.fbx");
  ASSERT_TRUE(fs.Write(file));
  // The safe count is used because the scene may have no light list before the import.
  const int32_t before = is.doc.GetSafeCount(A_LITE);
  ASSERT_EQ(is.Import(file, "$8;w"), 1);
  ASSERT_EQ(is.doc.GetSafeCount(A_LITE), before + 3) << "area and volume lights add no row";
  auto row = [&](const char* name) {
    for (int32_t l = 0; l < is.doc.GetSafeCount(A_LITE); ++l) {
      Str n;
      is.doc.GetString(n, A_LITE, l, LITE_NAME);
      // The text is tested first, as building a std::string from a null pointer is undefined.
      if (n.Text() && std::string(n.Text()) == name) return l;
    }
    return -1;
  };
  auto pos = [&](int32_t l) {
    Vector p;
    is.doc.GetValue(DT_VEC, &p, sizeof p, A_LITE, l, LITE_POS);
    return p;
  };
  const int32_t bulb = row("Bulb"), s = row("Sun"), spot = row("Spot");
  ASSERT_GE(bulb, 0);
  ASSERT_GE(s, 0);
  ASSERT_GE(spot, 0);
  // 127.5 rounds to 128.
  EXPECT_EQ(is.doc.GetInt(A_LITE, bulb, LITE_COLOR), 0x00004080);
  // White at 200 percent would be 510 in each channel. Without the clamp the excess would run into
  // the neighbouring bytes.
  EXPECT_EQ(is.doc.GetInt(A_LITE, s, LITE_COLOR), 0x00FFFFFF) << "clamped";
  EXPECT_EQ(is.doc.GetInt(A_LITE, spot, LITE_COLOR), 0x00FF0000);
  EXPECT_EQ(is.doc.GetInt(A_LITE, bulb, LITE_SHOWN), 1);
  EXPECT_EQ(is.doc.GetInt(A_LITE, s, LITE_SHOWN), 0);
  // The sun and the spot end up with the same kind as the bulb: all three are stored as point
  // lights, so a direction can survive only as a position.
  for (int32_t l : {bulb, s, spot}) EXPECT_EQ(is.doc.GetInt(A_LITE, l, LITE_KIND), 0);
  // The sun has no place in the file that matters. It shines along -X, so it must stand at 100 on
  // +X, far enough to act like a light from that direction.
  const Vector b = pos(bulb), p = pos(spot), d = pos(s);
  EXPECT_NEAR(b.x, 1, 1e-12);
  EXPECT_NEAR(b.y, -3, 1e-12);
  EXPECT_NEAR(b.z, 2, 1e-12);
  EXPECT_NEAR(p.z, 5, 1e-12);
  // The world size away, opposite to where it shines.
  EXPECT_NEAR(d.x, 100, 1e-9);
  EXPECT_NEAR(d.y, 0, 1e-9);
  EXPECT_NEAR(d.z, 0, 1e-9);
  const std::string log = is.Log();
  EXPECT_NE(log.find("Spot light Spot converted to point"), std::string::npos);
  EXPECT_NE(log.find("*** Area light Panel not supported, ignored"), std::string::npos);
  EXPECT_NE(log.find("*** Volumetric light Fog not supported, ignored"), std::string::npos);
  EXPECT_NE(log.find("Success!"), std::string::npos) << "none of these counts";
}

// ---------------------------------------------------------------- round trip

TEST(FbxImportRoundTrip, OurExportReadBack) {
  using namespace exporttest;
  ImportScene is;
  Scene& sc = is.sc;
  const int32_t shot = sc.Shot(24, 0, 30);
  const int32_t cam = sc.Object(shot, "Shooter");
  const int32_t cam2 = sc.Object(shot, "Witness");
  sc.Active(cam);
  is.doc.activeObject = cam;
  for (int32_t f = 0; f <= 30; ++f) {
    // The path bends and the angles run at different speeds, so a shift by one frame would show: X
    // alone moves 0.25 a frame, against a limit of 1e-5.
    sc.Pose(cam, f, Vector(2 + 0.25 * f, -5 + 0.02 * f * f, 1.6 + 0.01 * f),
            Vector(1.2 + 0.015 * f, (120 + 3.0 * (f - 10)) * kDeg, 0.1 - 0.004 * f));
    sc.Fov(cam, f, (40 + 0.5 * f) * kDeg);
    sc.Pose(cam2, f, Vector(1 - 0.1 * f, 3, 0.5 * std::sin(0.2 * f)), Vector(1.3 + 0.3 * f * kDeg, 0.2, -0.1));
    sc.Fov(cam2, f, 0.7);
  }
  const std::string file = is.dir.File("round.fbx");
  ASSERT_EQ(ExportFBX(is.doc, file.c_str(), "$2;w"), 1);
  // Into a fresh scene.
  ImportScene back;
  // 35 is 32 + 2 + 1, the time line, objects and cameras. Row numbers may differ between the two
  // scenes, so the cameras are found by name.
  ASSERT_EQ(back.Import(file, "$35;w"), 1);
  const int32_t c2 = back.ObjectNamed("Shooter"), w2 = back.ObjectNamed("Witness");
  ASSERT_GE(c2, 0);
  ASSERT_GE(w2, 0);
  double worst = 0, worstDeg = 0, worstFov = 0;
  for (int32_t f = 0; f <= 30; ++f) {
    // Pairs each row of the first scene with the row of the same name in the second; the same two
    // pairs serve for the lens below.
    for (auto [a, b] : {std::pair(cam, c2), std::pair(cam2, w2)}) {
      const Transform want = sc.PoseOf(a, f), got = back.Seed(b, f);
      worst = std::max(worst, OriginGap(want, got));
      worstDeg = std::max(worstDeg, AngleBetween(want, got));
    }
    for (auto [a, b] : {std::pair(cam, c2), std::pair(cam2, w2)}) {
      double v = 0;
      // The source scene has its lens values in the history keys, while the import fills the seed
      // keys, hence two different readers for the two sides.
      GetObjFovHistKey(is.doc, a, f, v);
      worstFov = std::max(worstFov, std::fabs(back.SeedFov(b, f) - v));
    }
  }
  // Printed even when the test passes, so that a slow loss of precision can be seen before a limit
  // is reached.
  std::printf("  round trip: position %.3g, %.3g degrees, fov %.3g rad\n", worst, worstDeg, worstFov);
  // Curve keys are single precision: a few units in the last place of floats.
  EXPECT_LT(worst, 1e-5);
  EXPECT_LT(worstDeg, 1e-4);
  EXPECT_LT(worstFov, 1e-6);
}

// ---------------------------------------------------------------- hostile files

// Bytes of the sample document, and files made from it: cut short, with bytes
// changed, or crafted with hostile values.
std::vector<std::string> HostileFiles(const TempDir& dir) {
  std::vector<std::string> out;
  FbxManager* m = FbxManager::Create();
  const std::string base = dir.File("sample.fbx");
  {
    FbxScene* s = FbxScene::Create(m, "sample");
    fbxtest::BuildSample(s, dir.File("tex.png"));
    FbxExporter* e = FbxExporter::Create(m, "");
    e->Initialize(base.c_str(), -1, nullptr);
    e->Export(s);
    e->Destroy();
    s->Destroy();
  }
  const std::string bytes = ReadText(base);
  // The stream is closed at the end of its statement, so a file is complete before its path is
  // handed out.
  auto write = [&](const std::string& name, const std::string& b) {
    const std::string p = dir.File(name.c_str());
    std::ofstream(p, std::ios::binary) << b;
    out.push_back(p);
  };
  // The casts give the list one element type, as bytes.size() / 3 is a size_t as well. The cuts
  // run from an empty file to one that lacks just its last 13 bytes.
  for (size_t cut : {size_t(0), size_t(20), size_t(27), bytes.size() / 3, bytes.size() / 2, bytes.size() - 13})
    write("cut" + std::to_string(cut) + ".fbx", bytes.substr(0, cut));
  // A fixed start value gives the same damaged files on each run, so a failure can be repeated.
  // The multiplication wraps, which is well defined for uint32_t.
  uint32_t state = 12345;
  for (int k = 0; k < 24; ++k) {
    std::string b = bytes;
    for (int j = 0; j < 8; ++j) {
      state = state * 1103515245u + 12345u;
      // The position stays between 27 and the last byte, so the start of the file is left intact
      // and the damage falls behind it. The shift drops the low bits, which repeat quickly in this
      // kind of generator.
      b[27 + (state >> 8) % (b.size() - 27)] = char(state >> 24);
    }
    write("flip" + std::to_string(k) + ".fbx", b);
  }
  // Crafted: non-finite matrices, film and rates; a far-off take.
  FileScene fs(FbxTime::eCustom, 0, 40);
  fs.scene->GetGlobalSettings().SetCustomFrameRate(std::nan(""));
  FbxNode* c = fs.Node("NaNCam", FilmCamera(fs, "NaNCam", std::nan(""), 1, std::nan("")));
  c->LclTranslation.Set(FbxDouble3(std::nan(""), 0, 0));
  // 1e308 is still finite, but adding two of them already overflows to infinity. The value passes
  // a plain check for finite input and fails in the arithmetic after it.
  fs.Node("HugeObj", FbxNull::Create(fs.scene, "HugeObj"))->LclScaling.Set(FbxDouble3(1e308, 1e308, 1e308));
  FbxLight* l = FbxLight::Create(fs.scene, "NaNLight");
  l->Intensity.Set(std::nan(""));
  fs.Node("NaNLight", l)->LclRotation.Set(FbxDouble3(INFINITY, 0, 0));
  const std::string crafted = dir.File("crafted.fbx");
  fs.Write(crafted);
  out.push_back(crafted);
  // Just 100 frames long but starting at 900000000, so the length alone would not give the range
  // away.
  FileScene far(FbxTime::eFrames24, 900000000, 900000100);
  far.Node("FarObj", FbxNull::Create(far.scene, "FarObj"));
  const std::string farFile = dir.File("far.fbx");
  far.Write(farFile);
  out.push_back(farFile);
  return out;
}

// Gives the scene as the text of its saved file, so two scenes can be compared as a whole and not
// field by field.
std::string SavedScene(SceneDoc& doc, const std::string& path) {
  // EXPECT and not ASSERT, as an ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_EQ(WriteScene(doc, path.c_str(), false), 1) << SceneIoErrorText();
  return ReadText(path);
}

TEST(FbxImportHostile, AnsweredOrCountedAndUndoneToTheSameScene) {
  ImportScene is;
  const std::vector<std::string> files = HostileFiles(is.dir);
  // Saved once, before the loop: each pass must come back to this text, so each file also starts
  // from the same scene.
  const std::string before = SavedScene(is.doc, is.dir.File("before.zvj"));
  int32_t read = 0;
  for (const std::string& f : files) {
    // The undo step is opened and accepted here, around ImportFBX itself, so that a single
    // UndoStep takes back all that the import did.
    is.doc.BeginUndo();
    const int32_t r = ImportFBX(is.doc, f.c_str(), "$127;w");
    is.doc.AcceptUndo("Import FBX");
    read += r;
    const std::vector<std::string> lines = Lines(is.Log());
    ASSERT_FALSE(lines.empty()) << f;
    if (r) {
      // A file that was read ends its log with success or an error count. One that was refused
      // must have neither a count nor an empty log.
      const std::string& last = lines.back();
      EXPECT_TRUE(last == "Success!" || (last.rfind("Errors: ", 0) == 0 && last.find(" encountered!") != std::string::npos))
          << f << ": " << last;
    } else {
      EXPECT_EQ(lines.back().find("Errors:"), std::string::npos) << f;
    }
    is.doc.UndoStep();
    EXPECT_EQ(SavedScene(is.doc, is.dir.File("after.zvj")), before) << f;
  }
  // Without this the test could pass with all files refused, and the undo would never have been
  // tried on a real import.
  EXPECT_GT(read, 0) << "some of them are read";
  // The crafted file's problems are each counted.
  is.doc.BeginUndo();
  // Read again with 47, which is 32 + 8 + 4 + 2 + 1, to look at single messages. The loop has
  // undone its import of this file, so the scene is unchanged at this point.
  ASSERT_EQ(ImportFBX(is.doc, is.dir.File("crafted.fbx").c_str(), "$47;w"), 1);
  is.doc.AcceptUndo("Import FBX");
  const std::string log = is.Log();
  EXPECT_NE(log.find("*** Frame rate nan cannot be used"), std::string::npos) << log;
  EXPECT_NE(log.find("*** Camera NaNCam: film nan by 1 gives no aspect"), std::string::npos) << log;
  EXPECT_NE(log.find("*** NaNCam: "), std::string::npos) << log;
  EXPECT_NE(log.find("*** Light NaNLight: its matrix is not finite"), std::string::npos) << log;
  EXPECT_NE(log.find("Errors: "), std::string::npos) << log;
  is.doc.BeginUndo();
  // The stop frame 900000100 is left out as usual, so the log names 900000099 as the last frame.
  ASSERT_EQ(ImportFBX(is.doc, is.dir.File("far.fbx").c_str(), "$34;w"), 1);
  is.doc.AcceptUndo("Import FBX");
  EXPECT_NE(is.Log().find("*** Frames [900000000,900000099] cannot be imported"), std::string::npos) << is.Log();
}

}  // namespace

// ---------------------------------------------------------------- a file written by Blender

namespace {

// Blender's values of tests/exchange/fbx/blender48.fbx (blender_fixture.py).
struct BlenderValues {
  int start = 0, end = 0, width = 0, height = 0;
  double fps = 0, sensor = 0;
  // Keyed by Blender's own frame number, which starts at start and not at 0, and by the object's
  // name.
  std::map<std::pair<int, std::string>, Transform> matrix;
  std::map<int, double> lens;
  std::vector<Vector> boxVertices;
};

// Each line starts with a word that says what follows; lines with other words are skipped. A file
// that cannot be opened leaves start and end at 0, which the caller notices because 0 - 0 + 1 is
// not 48.
BlenderValues ReadBlenderValues(const std::string& path) {
  BlenderValues b;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind, name;
    s >> kind;
    if (kind == "range") {
      s >> b.start >> b.end >> b.fps;
    } else if (kind == "render") {
      s >> b.width >> b.height;
    } else if (kind == "sensor") {
      // Read to get past it and then dropped: the field of view is worked out from the sensor's
      // width.
      double h;
      s >> name >> b.sensor >> h;
    } else if (kind == "matrix") {
      int f;
      double m[16];
      s >> f >> name;
      for (double& v : m) s >> v;
      Transform t;  // Blender's matrix_world (column vectors) as rows: axes, origin
      // Transposes the matrix, as vectors are rows here. Blender's x offset is the fourth number
      // of its first row, m[3], and goes to t.m[3][0]. The last row of m is never read, since c
      // stops at 2.
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) t.m[r][c] = m[c * 4 + r];
      b.matrix[{f, name}] = t;
    } else if (kind == "lens") {
      int f;
      double mm;
      s >> f >> name >> mm;
      b.lens[f] = mm;
    } else if (kind == "vertex") {
      Vector v;
      s >> name >> v.x >> v.y >> v.z;
      b.boxVertices.push_back(v);
    }
  }
  return b;
}

// The active camera's shot made frames 0 to last.
void ShotFrames(ImportScene& is, int32_t last) {
  const int32_t shot = is.doc.GetInt(A_OBJECT, is.camera, OBJ_SHOT);
  is.doc.BeginUndo();
  is.doc.SetInt(0, A_SHOT, shot, SHOT_START);
  is.doc.SetInt(last, A_SHOT, shot, SHOT_END);
  is.doc.SetInt(last + 1, A_SHOT, shot, SHOT_FRAMECNT);
  is.doc.AcceptUndo("frames");
}

// Returns the first mesh of that name, or -1, so callers have to test the row before they use it.
int32_t MeshNamed(const SceneDoc& doc, const char* name) {
  for (int32_t m = 0; m < doc.GetSafeCount(A_MESH); ++m) {
    Str n;
    doc.GetString(n, A_MESH, m, MESH_NAME);
    if (n.Text() && std::string(n.Text()) == name) return m;
  }
  return -1;
}

}  // namespace

// Blender's frames 1 to 48 become the shot's 0 to 47, every one of them keyed
// from the file and none before; the camera's path and lens, the empty's
// path, the box's scaled vertices and the render's aspect as Blender has them.
TEST(FbxImportBlender, FramesPathsScaleAndAspectAsBlenderHasThem) {
  const std::string dir = SourceDir() + "/tests/exchange/fbx/";
  const BlenderValues b = ReadBlenderValues(dir + "blender48.txt");
  // Checked first, because the loop over frames below would run hardly at all, and pass, if the
  // values had not been read.
  ASSERT_EQ(b.end - b.start + 1, 48);
  ImportScene is;
  ASSERT_EQ(is.Import(dir + "blender48.fbx", "$47;w"), 1) << is.Log();
  const int32_t cam = is.ObjectNamed("Shot"), mover = is.ObjectNamed("Mover");
  ASSERT_GE(cam, 0) << is.Log();
  ASSERT_GE(mover, 0) << is.Log();
  const int32_t shot = is.doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  EXPECT_EQ(is.doc.GetInt(A_SHOT, shot, SHOT_START), 0);
  EXPECT_EQ(is.doc.GetInt(A_SHOT, shot, SHOT_END), 47);
  EXPECT_NEAR(is.doc.GetDouble(A_SHOT, shot, SHOT_RATE), b.fps, 1e-12);
  EXPECT_NEAR(is.doc.GetDouble(A_SHOT, shot, SHOT_REFASP), double(b.width) / b.height, 1e-12);

  // Every frame's pose and lens: frame f of the shot is Blender's frame f + 1.
  double gap = 0, turn = 0, fov = 0;
  // f counts as Blender does and g as the shot does: Blender's frame 1 is frame 0 and 48 is 47.
  for (int f = b.start; f <= b.end; ++f) {
    const int32_t g = f - b.start;
    HexKey k;
    EXPECT_EQ(GetObjPathKey(is.doc, cam, g, k, 1), SAMPLE_KEY) << "frame " << g;
    // The camera's matrix is compared as it stands, because in Blender and in the scene alike a
    // camera looks down its own -Z with +Y up. at() throws for a frame missing from the values,
    // which fails the test instead of comparing with an empty matrix.
    const Transform& c = b.matrix.at({f, "Shot"});
    gap = std::max(gap, OriginGap(c, is.Seed(cam, g)));
    turn = std::max(turn, AngleBetween(c, is.Seed(cam, g)));
    // Moving objects' own axes go through the file's axis change.
    const Transform m = exporttest::ToExport() * b.matrix.at({f, "Mover"});
    gap = std::max(gap, OriginGap(m, is.Seed(mover, g)));
    turn = std::max(turn, AngleBetween(m, is.Seed(mover, g)));
    // Lens and sensor are both in millimetres, so the units cancel: a 36 mm sensor with a 50 mm
    // lens would give 2 atan(0.36), about 39.6 degrees.
    fov = std::max(fov, std::fabs(is.SeedFov(cam, g) - 2 * std::atan(b.sensor / (2 * b.lens.at(f)))));
  }
  EXPECT_LT(gap, 1e-5);
  EXPECT_LT(turn, 1e-4);  // the file's angles are single-precision keys
  EXPECT_LT(fov, 1e-6);

  // The box's world vertices: its non-uniform scale on Blender's own axes.
  const int32_t box = MeshNamed(is.doc, "Box");
  ASSERT_GE(box, 0) << is.Log();
  Transform xf;
  is.doc.GetValue(DT_XFORM, &xf, sizeof xf, A_MESH, box, MESH_TRANSFORM);
  Vector scale;
  is.doc.GetValue(DT_VEC, &scale, sizeof scale, A_MESH, box, MESH_SCALE);
  const ListHdr* vl = static_cast<const ListHdr*>(is.doc.GetNode(A_MESH, box, MESH_VTX));
  ASSERT_TRUE(vl);
  const Vector* vtx = static_cast<const Vector*>(vl->Data());
  double worst = 0;
  for (int32_t i = 0; i < vl->Count(); ++i) {
    // The scale is stored apart from the transform and is applied first, on the mesh's own axes.
    // After the rotation an uneven scale would stretch the box in the wrong directions.
    const Vector w = Vector(vtx[i].x * scale.x, vtx[i].y * scale.y, vtx[i].z * scale.z) * xf;
    double best = 1e300;
    // Looks for the nearest of Blender's vertices instead of the one with the same index, as the
    // order need not be the same in both.
    for (const Vector& want : b.boxVertices) best = std::min(best, std::hypot(w.x - want.x, w.y - want.y, w.z - want.z));
    worst = std::max(worst, best);
  }
  EXPECT_LT(worst, 1e-6) << "scale " << scale.x << " " << scale.y << " " << scale.z;
}

// Moving objects hang under the active camera: a shot without images shorter
// than the file is lengthened to hold every frame of the file.
TEST(FbxImportBlender, AShortShotIsLengthenedForTheFile) {
  const std::string dir = SourceDir() + "/tests/exchange/fbx/";
  ImportScene is;
  // Ten frames against the 48 of the file, so 38 of them would have no room in the shot as it was.
  ShotFrames(is, 9);
  const int32_t shot = is.doc.GetInt(A_OBJECT, is.camera, OBJ_SHOT);
  ASSERT_EQ(is.Import(dir + "blender48.fbx", "$47;w"), 1) << is.Log();
  const int32_t mover = is.ObjectNamed("Mover");
  ASSERT_GE(mover, 0);
  // The object joins the shot that was there before; the shot is lengthened in place and not
  // replaced by a new one.
  EXPECT_EQ(is.doc.GetInt(A_OBJECT, mover, OBJ_SHOT), shot);
  EXPECT_EQ(is.doc.GetInt(A_SHOT, shot, SHOT_END), 47);
  EXPECT_NE(is.Log().find("The shot of Mover lengthened to frames 0 to 47"), std::string::npos) << is.Log();
  HexKey k;
  // The last frame must have a key from the file: a longer range alone would not prove that the
  // added frames were filled.
  EXPECT_EQ(GetObjPathKey(is.doc, mover, 47, k, 1), SAMPLE_KEY);
}

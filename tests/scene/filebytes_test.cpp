// A scene and the factory preference file come out byte for byte as the
// fixtures in data/, which an earlier build of the program wrote from the same
// steps: the layout of what files store has not moved.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <zlib.h>

#include "foundation/folders.h"
#include "foundation/str.h"
#include "numeric/xform.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/keysel.h"
#include "scene/newscene.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/tempdir.h"
#include "support/testpaths.h"

namespace {

// ---- the fixture's steps (the fixtures were written from these) ----

// Row identities from a clock that stands still, so they count up from it.
constexpr int64_t kFixtureClock = 133485408000000000LL;  // 2024-01-01 00:00 UTC
constexpr int64_t kFixtureToken = 0x0123456789abcdefLL;
constexpr const char* kFixtureTime = "2024-01-01T00:00:00 (2024-01-01T00:00:00GMT)";
constexpr int64_t kFixtureMemory = int64_t{16} << 30;

int64_t FixtureClock() { return kFixtureClock; }

// A machine with 16 GiB and a primary screen of that width (0: none).
class FixtureMachine : public PrefHooks {
 public:
  int64_t PhysicalMemoryBytes() override { return kFixtureMemory; }
  int32_t PrimaryScreenWidth() override { return screenWidth; }
  int32_t screenWidth = 0;
};

// The machine token file of the user folder: the token, then its check value.
bool WriteFixtureToken(const std::string& folder) {
  const std::string path = folder + "machtoken.dat";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  unsigned char b[16];
  const uint64_t v[2] = {static_cast<uint64_t>(kFixtureToken), MachineTokenCheck(kFixtureToken)};
  for (int i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(v[i / 8] >> (8 * (i % 8)));
  const bool ok = std::fwrite(b, 1, 16, f) == 16;
  return std::fclose(f) == 0 && ok;
}

int32_t AddFixtureTracker(SceneDoc& doc, int32_t obj, const char* name, int32_t frames) {
  const int32_t t = doc.GetCount(A_TRACKER);
  doc.MakeNode(A_TRACKER, t);
  doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
  doc.SetInt(t % 2, A_TRACKER, t, TRACKER_ISSEL);
  doc.SetInt(obj, A_TRACKER, t, TRACKER_OBJ);
  doc.SetLongId(NewRuid(), A_TRACKER, t, TRACKER_RUID);
  doc.SetInt(0, A_TRACKER, t, TRACKER_AXLOCK);
  doc.SetInt(-1, A_TRACKER, t, TRACKER_LINK);
  doc.SetInt(-1, A_TRACKER, t, TRACKER_BLIP);
  doc.SetDouble(0.015 + t * 0.005, A_TRACKER, t, TRACKER_SIZE);
  doc.SetDouble(1.0, A_TRACKER, t, TRACKER_ASPECT);
  doc.SetVector(Vector(t, -2.5 * t, 0.125), A_TRACKER, t, TRACKER_SEED);
  doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEED);
  doc.SetDouble(0.25 * t, A_TRACKER, t, TRACKER_ERR);
  doc.SetInt(t, A_OBJECT, obj, OBJ_TRACKERS, doc.GetCount(A_OBJECT, obj, OBJ_TRACKERS));
  // Per-frame 2-d positions.
  doc.MakeList(DT_FVEC, nullptr, 12, A_TRACKER, t, TRACKER_KEY);
  for (int32_t e = 0; e < frames; ++e) {
    const FVector v(0.01f * static_cast<float>(e), -0.5f + 0.02f * static_cast<float>(t), 1.0f);
    doc.SetValue(DT_FVEC, &v, 12, A_TRACKER, t, TRACKER_KEY, e);
  }
  return t;
}

// A new scene with a second camera and shot, a moving object, trackers on
// both objects, path and field-of-view keys, an extra point and its copy, a
// note and a key selection.
void BuildFixtureScene(SceneDoc& doc) {
  int32_t cam = -1;
  NewScene(doc, &cam);
  doc.BeginUndo();
  // The time stamps of the new scene, as of the fixture clock.
  doc.SetString(kFixtureTime, A_SCENE, SCENE_CTIME);
  doc.SetString(kFixtureTime, A_SCENE, SCENE_WTIME);
  SetSceneInfo(doc, "harbour, take 3");
  SetObjName(doc, cam, "Harbour");
  doc.SetString("plates/harbour.0001.dpx", A_SHOT, 0, SHOT_NAME);
  doc.SetDouble(23.976, A_SHOT, 0, SHOT_RATE);
  doc.SetInt(48, A_SHOT, 0, SHOT_FRAMECNT);
  doc.SetInt(0, A_SHOT, 0, SHOT_START);
  doc.SetInt(47, A_SHOT, 0, SHOT_END);
  doc.SetDouble(1.7777777777777777, A_SHOT, 0, SHOT_ASPECT);
  doc.SetDouble(36.0, A_SHOT, 0, SHOT_PLATEW);

  const int32_t cam2 = NewCamera(doc);
  SetObjName(doc, cam2, "Witness");
  SetObjColor(doc, cam2, 0x00336699);
  doc.SetString("plates/witness.0001.exr", A_SHOT, 1, SHOT_NAME);
  doc.SetInt(24, A_SHOT, 1, SHOT_FRAMECNT);
  doc.SetInt(23, A_SHOT, 1, SHOT_END);

  SetActiveObject(doc, cam);
  const int32_t boat = NewObject(doc, true);
  SetObjName(doc, boat, "Boat");
  SetObjStartF(doc, boat, 2);
  SetObjEndF(doc, boat, 40);

  for (int32_t f = 0; f < 6; ++f) {
    HexKey k;
    k.x = 0.5 * f;
    k.y = -10.0 + f;
    k.z = 1.75;
    k.tilt = 0.01 * f;
    k.pan = -0.02 * f;
    k.roll = 0.001;
    k.valid = f % 3 == 0 ? SAMPLE_KEY : SAMPLE_VALID;
    k.keytypes = PATH_KEY_LINEAR_ALL;
    SetObjPathKey(doc, cam, f, k, 1);
    SetObjFovSeed(doc, cam, f, 0.8 + 0.01 * f, f == 0 ? SAMPLE_KEY : SAMPLE_VALID);
  }
  SetObjFovHist(doc, cam2, 3, 1.1, SAMPLE_VALID);

  AddFixtureTracker(doc, cam, "Tracker0001", 8);
  AddFixtureTracker(doc, cam, "Tracker0002", 5);
  AddFixtureTracker(doc, boat, "Bow", 3);

  const int32_t p = NewExtraPoint(doc);
  doc.SetString("Point_12", A_EXTRA, p, EXTRA_NAME);
  SetExtraPointPos(doc, p, Vector(1, 2, 3));
  DuplicateExtraPoint(doc, p);

  const int32_t n = NewNote(doc);
  doc.SetString("check the horizon", A_NOTE, n, NOTE_TEXT);
  SetNoteBegin(doc, n, 4);
  SetNoteEnd(doc, n, 12);

  Tab<int32_t> frames;
  for (int32_t f : {3, 4, 5, 9}) frames.Append(f);
  const int32_t key[5] = {2, 1, 0, 0, 0};
  ChangeKeySelection(doc, key, frames, true);
  doc.AcceptUndo("fixture");
}

// ---- the comparison ----

// The bytes of a file as they are; with unzip, of the gzip stream inside it.
bool ReadAll(const std::string& path, bool unzip, std::string& out) {
  out.clear();
  char buf[65536];
  if (unzip) {
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz) return false;
    int n;
    while ((n = gzread(gz, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return gzclose(gz) == Z_OK && n == 0;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

// Where two byte strings first differ (their length when one is a prefix).
size_t FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

class FileBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.Path().empty());
    savedUser_ = UserFolder;
    savedPrefs_ = AppPrefs;
    savedPath_ = PrefsFilePath;
    prevHooks_ = SetPrefHooks(&machine_);
    prevClock_ = SetRuidClock(FixtureClock);
    savedRuid_ = LastRuid.load();
    LastRuid.store(0);
    ForgetMachineToken();
    AppPrefs = nullptr;
  }
  void TearDown() override {
    delete AppPrefs;
    AppPrefs = savedPrefs_;
    PrefsFilePath = savedPath_;
    UserFolder = savedUser_;
    ForgetMachineToken();
    RaiseLastRuid(savedRuid_);
    SetRuidClock(prevClock_);
    SetPrefHooks(prevHooks_);
  }

  void ExpectSameBytes(const std::string& written, const char* fixture) {
    std::string mine, theirs;
    ASSERT_TRUE(ReadAll(written, false, mine)) << written;
    const std::string path = SourceDir() + "/tests/scene/data/" + fixture;
    ASSERT_TRUE(ReadAll(path, true, theirs)) << path;
    EXPECT_EQ(mine.size(), theirs.size()) << fixture;
    EXPECT_TRUE(mine == theirs) << fixture << ": first difference at byte " << FirstDifference(mine, theirs);
  }

  TempDir tmp;
  FixtureMachine machine_;

 private:
  PrefHooks* prevHooks_ = nullptr;
  RuidClockFn prevClock_ = nullptr;
  RUID savedRuid_ = 0;
  const char* savedUser_ = nullptr;
  SceneDb* savedPrefs_ = nullptr;
  std::string savedPath_;
};

TEST_F(FileBytesTest, FactoryPreferenceFilesAreUnchanged) {
  // Without a screen, and on one wide enough for every screen-dependent default.
  const struct {
    int32_t screenWidth;
    const char* fixture;
  } cases[] = {{0, "factory_prefs14.dat.gz"}, {3840, "factory_prefs14_wide.dat.gz"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    machine_.screenWidth = c.screenWidth;
    // Without a user folder the folder presets are bare names and no folder is made.
    UserFolder = nullptr;
    delete AppPrefs;
    AppPrefs = nullptr;
    InitPrefs(1);
    PrefsFilePath = tmp.File("prefs14.dat");
    ASSERT_TRUE(SavePrefsFile()) << SceneIoErrorText();
    ExpectSameBytes(PrefsFilePath, c.fixture);
  }
}

TEST_F(FileBytesTest, SceneFileIsUnchanged) {
  const std::string user = tmp.Path() + "/";
  UserFolder = user.c_str();
  ASSERT_TRUE(WriteFixtureToken(user));
  InitPrefs(1);
  SceneDoc doc;
  BuildFixtureScene(doc);
  const std::string f = tmp.File("fixture.zvj");
  ASSERT_EQ(WriteScene(doc, f.c_str(), false), 1) << SceneIoErrorText();
  ExpectSameBytes(f, "fixture_scene.zvj.gz");
}

}  // namespace

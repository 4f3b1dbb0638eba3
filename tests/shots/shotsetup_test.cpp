/*
 * Opens small real footage through OpenShot, RunShotSetup and AddShot and checks what ends up in
 * the shot. The footage is made with ffmpeg in a folder that the tests share, while file dialogs,
 * message boxes and the shot dialog are answered by scripted hooks. The results are read back as
 * shot attributes, recorded questions and undo steps. Where nothing may change, or undo must
 * restore everything, the whole scene is written to a file and its bytes are compared.
 */
#include "shots/shotsetup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "imageio/rdrpool.h"
#include "movie/proreswr.h"
#include "prefs/prefids.h"
#include "scene/objects.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "shots/shotcache.h"
#include "shots/testkit.h"
#include "support/tempdir.h"

namespace {

// OpenShot and AddShot can fill in the name they are given, so the tests make a named Str with
// this and pass that.
Str S(const std::string& t) {
  Str s;
  s.Assign(t.c_str());
  return s;
}

// Returns what the command prints, read in blocks until the pipe ends. Error output is dropped,
// and a command that cannot be started gives an empty string.
std::string RunText(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Small footage made once per run with ffmpeg.
class Footage {
 public:
  // The one instance is created on first use and lives until the program ends, so its folder
  // outlasts the single tests.
  static Footage& Get() {
    static Footage f;
    return f;
  }
  // An existing file is returned whatever args says, so one name must stand for one set of
  // arguments. An empty result means that ffmpeg failed.
  std::string Make(const std::string& name, const std::string& args) {
    const std::string path = dir.File(name.c_str());
    if (!std::filesystem::exists(path)) {
      // -y lets ffmpeg overwrite, which a repeated Dpx call relies on: its path still holds the
      // %04d, so the check above does not find it. The quotes keep the shell from splitting the
      // path.
      const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " '" + path + "' >/dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) return "";
    }
    return path;
  }
  // A numbered DPX sequence of w x h, n frames; the path of its first file.
  std::string Dpx(const char* stem, int w, int h, int n) {
    char args[300];
    std::snprintf(args, sizeof args,
                  "-f lavfi -i color=c=gray:size=%dx%d:rate=24 -frames:v %d -pix_fmt rgb48le -start_number 1", w, h, n);
    // The %04d is joined on as plain text, outside snprintf, because ffmpeg has to fill it in.
    // Numbering starts at 1, so the first file ends in .0001.dpx.
    const std::string pattern = Make(std::string(stem) + ".%04d.dpx", args);
    if (pattern.empty()) return "";
    return dir.File((std::string(stem) + ".0001.dpx").c_str());
  }
  // The rate is passed as text so that a fraction such as 30000/1001 reaches ffmpeg exactly. A
  // null timecode turns the last three %s into nothing and the option disappears.
  std::string Prores(const char* name, int w, int h, const char* rate, int n, const char* timecode = nullptr) {
    char args[400];
    std::snprintf(args, sizeof args, "-f lavfi -i color=c=gray:size=%dx%d:rate=%s -frames:v %d -c:v prores_ks %s%s%s",
                  w, h, rate, n, timecode ? "-timecode '" : "", timecode ? timecode : "", timecode ? "'" : "");
    return Make(name, args);
  }
  TempDir dir;
};

class ScriptedDocHooks : public DocHooks {
 public:
  bool AskFileName(SceneDoc&, bool, Str& path, const char* filter, const char* title, const char*) override {
    // Title and filter are recorded even when the dialog is then cancelled.
    titles.emplace_back(title);
    filters.emplace_back(filter);
    // An empty queue and an empty pick both act as Cancel and leave path as it was.
    if (picks.empty()) return false;
    const std::string p = picks.front();
    picks.pop_front();
    if (p.empty()) return false;
    path.Assign(p.c_str());
    return true;
  }
  std::deque<std::string> picks;
  std::vector<std::string> titles, filters;
};

// Answers message boxes from a queue and keeps their texts. When the queue is empty, yes/no
// questions get Yes and the others OK.
class ScriptedUi : public UiHooks {
 public:
  int32_t MessageBox(const char*, const char* text, int32_t type) override {
    texts.emplace_back(text);
    if (answers.empty()) return (type & 15) == UIB_YESNO ? UIA_YES : UIA_OK;
    const int32_t a = answers.front();
    answers.pop_front();
    return a;
  }
  // Counts the messages that contain the given part, so a test need not repeat the whole wording.
  int Asked(const char* part) const {
    int n = 0;
    for (const std::string& t : texts) n += t.find(part) != std::string::npos;
    return n;
  }
  std::deque<int32_t> answers;
  std::vector<std::string> texts;
};

// Plays the user in the shot dialog. A result of 0 is Cancel, 1 is OK and 2 asks for the full
// dialog; with nothing queued it answers OK.
class ScriptedSetup : public ShotSetupHooks {
 public:
  int32_t ShowShotInfo(ShotSetupRecord& rec) override {
    // Both values are copied at the moment the dialog would open, since the record may change
    // afterwards.
    shown.push_back(rec.full);
    frameCounts.push_back(rec.frameCount);
    if (results.empty()) return 1;
    const int32_t r = results.front();
    results.pop_front();
    return r;
  }
  std::deque<int32_t> results;
  std::vector<int32_t> shown, frameCounts;
};

// Writes the scene and returns the file's bytes. Two equal results mean that everything the scene
// file stores is the same, without a list of attributes to compare.
std::vector<char> SceneBytes(const SceneDb& db, const std::string& path) {
  EXPECT_EQ(WriteScene(db, path.c_str()), 1);
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class ShotSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The movie reader has to be registered before a test opens one of the .mov files.
    RegisterQtMovies();
    prevDoc = SetDocHooks(&docHooks);
    prevUi = SetUiHooks(&ui);
    prevSetup = SetShotSetupHooks(&setup);
  }
  void TearDown() override {
    SetShotSetupHooks(prevSetup);
    SetUiHooks(prevUi);
    SetDocHooks(prevDoc);
    // Readers kept in the pool are dropped, so that none is carried over from one test to the
    // next.
    FlushReaderPool();
  }
  // A camera with its own shot; answers the shot.
  int32_t NewShotWithCamera() {
    scope.doc.BeginUndo();
    const int32_t cam = NewCamera(scope.doc);
    scope.doc.AcceptUndo("New camera");
    return scope.doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  }
  int32_t I(int32_t shot, int32_t a) { return scope.doc.GetInt(A_SHOT, shot, a); }
  double D(int32_t shot, int32_t a) { return scope.doc.GetDouble(A_SHOT, shot, a); }
  // True when no undo group is open and no change is waiting in one. A flow that fails must get
  // back to this state.
  bool NothingPending() { return scope.doc.holding == 0 && scope.doc.pending.Count() == 0; }

  ShotDocScope scope;
  ScriptedDocHooks docHooks;
  ScriptedUi ui;
  ScriptedSetup setup;
  DocHooks* prevDoc = nullptr;
  UiHooks* prevUi = nullptr;
  ShotSetupHooks* prevSetup = nullptr;
};

TEST_F(ShotSetup, FootageGetsAspectsRatesCountsAndQuestionsByItsSize) {
  Footage& f = Footage::Get();
  struct Case {
    std::string file;
    int interlace;
    double refAspect, rate, squeeze;
    int frameCount, end, vr;
    const char* question;  // asked once, answered Yes
  };
  // In the first row 1440 by 1080 is 4:3 in pixels but shown as 16:9, so the squeeze is (16/9) /
  // (4/3) = 4/3. With interlace the last frame counts fields: 3 images give 6 fields and end at 5,
  // 5 movie frames end at 9. The interlaced movie also runs at twice its rate, 60000/1001, while
  // the image sequence stays at 24.
  const std::vector<Case> cases = {
      {f.Dpx("wide", 1440, 1080, 3), 0, 16.0 / 9.0, 24, 4.0 / 3.0, 3, 2, 0, "pixel aspect ratio is 1.33"},
      {f.Dpx("pal", 720, 576, 3), 0, 4.0 / 3.0, 24, 1, 3, 2, 0, nullptr},
      {f.Dpx("pal", 720, 576, 3), 1, 4.0 / 3.0, 24, 1, 3, 5, 0, nullptr},
      {f.Prores("vr.mov", 4096, 2048, "24", 2), 0, 2.0, 24, 1, 2, 1, 1, "Is this a 360VR shot?"},
      {f.Prores("ntsc.mov", 64, 48, "30000/1001", 5), 0, 4.0 / 3.0, 30000.0 / 1001, 1, 5, 4, 0, nullptr},
      {f.Prores("ntsc.mov", 64, 48, "30000/1001", 5), 2, 4.0 / 3.0, 60000.0 / 1001, 1, 5, 9, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " interlace " + std::to_string(c.interlace));
    ASSERT_FALSE(c.file.empty());
    ui.texts.clear();
    int32_t shot = NewShotWithCamera();
    // Interlace is set before the footage is opened because the end frame, and for the movie the
    // rate, are worked out from it.
    scope.Edit([&] { scope.doc.SetInt(c.interlace, A_SHOT, shot, SHOT_INTLC); });
    Str name = S(c.file);
    ASSERT_EQ(OpenShot(scope.doc, shot, nullptr, name, false), 1);
    EXPECT_NEAR(D(shot, SHOT_REFASP), c.refAspect, 1e-9);
    EXPECT_NEAR(D(shot, SHOT_RATE), c.rate, 1e-9);
    EXPECT_NEAR(D(shot, SHOT_SQEZ), c.squeeze, 1e-9);
    EXPECT_EQ(I(shot, SHOT_FRAMECNT), c.frameCount);
    EXPECT_EQ(I(shot, SHOT_START), 0);
    EXPECT_EQ(I(shot, SHOT_END), c.end);
    EXPECT_EQ(I(shot, SHOT_360VR), c.vr);
    Str stored;
    scope.doc.GetString(stored, A_SHOT, shot, SHOT_NAME);
    EXPECT_EQ(std::string(stored.Text()), c.file);
    // Counts all messages, so an unexpected extra question fails the case as well.
    EXPECT_EQ(ui.texts.size(), c.question ? 1u : 0u);
    if (c.question) EXPECT_EQ(ui.Asked(c.question), 1);
    EXPECT_TRUE(NothingPending());
    // asked once per preference: the same footage again asks nothing
    ui.texts.clear();
    // A new shot has no squeeze or VR setting of its own from the first one; the same values
    // without a question must come from the preferences stored by the first answer.
    int32_t again = NewShotWithCamera();
    Str same = S(c.file);
    ASSERT_EQ(OpenShot(scope.doc, again, nullptr, same, true), 1);
    EXPECT_TRUE(ui.texts.empty());
    EXPECT_EQ(I(again, SHOT_360VR), c.vr);
    EXPECT_NEAR(D(again, SHOT_SQEZ), c.squeeze, 1e-9);
  }
  // The Yes answers are kept as 1 in the preferences.
  EXPECT_EQ(PrefInt(PREF_autoSqueeze), 1);
  EXPECT_EQ(PrefInt(PREF_autoVR), 1);
}

TEST_F(ShotSetup, MovieRateAndCountAgreeWithFfprobe) {
  const std::string mov = Footage::Get().Prores("ntsc.mov", 64, 48, "30000/1001", 5);
  ASSERT_FALSE(mov.empty());
  // -count_frames makes ffprobe decode and count the frames. The output format prints bare values,
  // one to a line, so the rate and the count can be read one after the other.
  std::istringstream probe(RunText("ffprobe -v error -select_streams v -count_frames -show_entries "
                               "stream=r_frame_rate,nb_read_frames -of default=nw=1:nk=1 '" + mov + "'"));
  std::string rate;
  int frames = 0;
  probe >> rate >> frames;
  int num = 0, den = 1;
  // The rate comes as a fraction such as 30000/1001 and is divided only at the comparison, so no
  // digits are lost.
  ASSERT_EQ(std::sscanf(rate.c_str(), "%d/%d", &num, &den), 2);
  int32_t shot = NewShotWithCamera();
  Str name = S(mov);
  ASSERT_EQ(OpenShot(scope.doc, shot, nullptr, name, true), 1);
  EXPECT_NEAR(D(shot, SHOT_RATE), static_cast<double>(num) / den, 1e-9);
  EXPECT_EQ(I(shot, SHOT_FRAMECNT), frames);
}

TEST_F(ShotSetup, ChoosingAFileAndTheFilterLists) {
  // no name: the file dialog with the shot filters; a negative shot only chooses
  const std::string dpx = Footage::Get().Dpx("pal", 720, 576, 3);
  docHooks.picks = {dpx};
  Str name;
  // With a negative shot the chosen path comes back in name and no shot is created, as the count
  // of 0 further down confirms.
  int32_t none = -1;
  EXPECT_EQ(OpenShot(scope.doc, none, nullptr, name, false), 1);
  EXPECT_EQ(std::string(name.Text()), dpx);
  EXPECT_EQ(docHooks.titles.back(), "Select Image File");
  // A position of 0 from rfind means that the filter list begins with this entry.
  EXPECT_EQ(docHooks.filters.back().rfind(std::string("Shot Files|*.avi;*.ifl;*.mov;"), 0), 0u);
  EXPECT_NE(docHooks.filters.back().find("*.vozu;*.ari;*.bmp;"), std::string::npos);
  EXPECT_NE(docHooks.filters.back().find("|Movie Files|*.avi;"), std::string::npos);
  EXPECT_NE(docHooks.filters.back().find("|Just Open It|*.*|ARRI Files|*.ari|"), std::string::npos);
  EXPECT_EQ(scope.doc.GetSafeCount(A_SHOT), 0);

  struct Case {
    std::string pick;
    int32_t result;
  };
  // The paths under /nowhere do not exist, so a scene (2) or a .wdl file (3) is told by its
  // extension alone, in either case for the scene. An empty pick is a cancelled dialog and gives
  // 0, an image gives 1.
  const std::vector<Case> cases = {
      {"/nowhere/scene.zvj", 2}, {"/nowhere/SCENE.ZVJ", 2}, {"/nowhere/x.wdl", 3}, {"", 0}, {dpx, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pick);
    docHooks.picks = {c.pick};
    Str out;
    EXPECT_EQ(OpenSceneOrImage(scope.doc, out, nullptr), c.result);
    EXPECT_EQ(docHooks.titles.back(), "Select Scene or Image File");
    EXPECT_EQ(docHooks.filters.back().rfind("Image or Zentrovue Files|*.zvj;*.avi;", 0), 0u);
    EXPECT_NE(docHooks.filters.back().find("|Zentrovue Files|*.zvj|Movie Files|"), std::string::npos);
  }
}

TEST_F(ShotSetup, FailedOrCancelledFlowsLeaveNothingAndUndoRestoresTheScene) {
  TempDir d;
  const std::string dpx = Footage::Get().Dpx("pal", 720, 576, 3);
  int32_t shot = NewShotWithCamera();
  const std::vector<char> before = SceneBytes(scope.doc, d.File("before.zvj"));

  // a cancelled file dialog
  Str empty;
  // The name is empty and no pick is queued, so the file dialog opens and is cancelled at once.
  EXPECT_EQ(OpenShot(scope.doc, shot, nullptr, empty, false), 0);
  EXPECT_TRUE(NothingPending());
  // files nothing can open: the group is abandoned
  std::ofstream(d.File("frame.0100")) << "not really an image";
  // One path does not exist, the other exists but holds no image. Both must end the same way: one
  // message, no shot dialog and no open undo group.
  for (const std::string& bad : {d.File("missing.0001.dpx"), d.File("frame.0100")}) {
    Str name = S(bad);
    ui.texts.clear();
    EXPECT_EQ(OpenShot(scope.doc, shot, nullptr, name, false), 0) << bad;
    EXPECT_TRUE(NothingPending());
    EXPECT_TRUE(setup.shown.empty());
    EXPECT_EQ(ui.Asked("Cannot read the shot's images"), 1) << bad;
  }
  EXPECT_EQ(SceneBytes(scope.doc, d.File("after.zvj")), before);

  // a cancelled dialog inside the caller's dialog group
  setup.results = {0};
  scope.doc.BeginDialogUndo();
  Str name = S(dpx);
  // The group belongs to the caller here. OpenShot only reports the cancel, and CancelDialogUndo
  // then takes back what had been written to the shot.
  EXPECT_EQ(OpenShot(scope.doc, shot, nullptr, name, false), 0);
  scope.doc.CancelDialogUndo();
  EXPECT_TRUE(NothingPending());
  EXPECT_EQ(SceneBytes(scope.doc, d.File("cancel.zvj")), before);

  // a whole flow undone as one step, then redone
  scope.doc.BeginDialogUndo();
  Str again = S(dpx);
  ASSERT_EQ(OpenShot(scope.doc, shot, nullptr, again, false), 1);
  scope.doc.AcceptDialogUndo("opened shot");
  const std::vector<char> opened = SceneBytes(scope.doc, d.File("opened.zvj"));
  // Makes sure that opening did change the scene; otherwise the undo check below would pass
  // without proving anything.
  EXPECT_NE(opened, before);
  scope.doc.UndoStep();
  EXPECT_EQ(SceneBytes(scope.doc, d.File("undone.zvj")), before);
  scope.doc.RedoStep();
  EXPECT_EQ(SceneBytes(scope.doc, d.File("redone.zvj")), opened);
}

TEST_F(ShotSetup, SimplifiedDialogLeadsToTheFullOneAndTheStoredLengthFollowsTheImages) {
  const std::string dpx = Footage::Get().Dpx("pal", 720, 576, 3);
  int32_t shot = NewShotWithCamera();
  setup.results = {2, 1};  // "More..." then OK
  Str name = S(dpx);
  ASSERT_EQ(OpenShot(scope.doc, shot, nullptr, name, false), 1);
  // The simplified dialog comes first with full at 0, then the full one with 1. Both already know
  // the three frames.
  EXPECT_EQ(setup.shown, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(setup.frameCounts, (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(scope.doc.playFirst, 0);
  // The play range follows the footage: three frames run from 0 to 2.
  EXPECT_EQ(scope.doc.playLast, 2);
  // full only: the full dialog at once
  setup.shown.clear();
  EXPECT_TRUE(RunShotSetup(scope.doc, shot, nullptr, 0, 1));
  EXPECT_EQ(setup.shown, (std::vector<int32_t>{1}));
  // a stored length that differs from the images' is corrected without a question
  scope.Edit([&] { scope.doc.SetInt(9, A_SHOT, shot, SHOT_FRAMECNT); });
  ui.texts.clear();
  EXPECT_TRUE(RunShotSetup(scope.doc, shot, nullptr, 0, 1));
  EXPECT_TRUE(ui.texts.empty());
  EXPECT_EQ(I(shot, SHOT_FRAMECNT), 3);
  std::vector<std::string> names;
  // Undo texts are numbered from the newest, and the first number without a text ends the list.
  for (int32_t n = 0;; ++n) {
    Str t;
    if (!scope.doc.GetUndoText(t, n)) break;
    names.emplace_back(t.Text());
  }
  ASSERT_GE(names.size(), 3u);  // newest first; the empty aspect step leaves no unit
  // The length is corrected before the dialog is accepted, so its step lies below the newest
  // validation.
  EXPECT_EQ(names[0], "Validate shot");
  EXPECT_EQ(names[1], "Change shot length");
  EXPECT_EQ(names[2], "Validate shot");
}

// Edit Shot cancelled on a shot whose images are as stored changes nothing:
// the scene stays unchanged for the save question and no undo step is left;
// cancelled after a real change (the stored length corrected) that step stays.
TEST_F(ShotSetup, CancelledEditShotLeavesTheSceneUnchanged) {
  const std::string dpx = Footage::Get().Dpx("pal", 720, 576, 3);
  int32_t shot = NewShotWithCamera();
  Str name = S(dpx);
  ASSERT_EQ(OpenShot(scope.doc, shot, nullptr, name, false), 1);
  auto undoNames = [&] {
    std::vector<std::string> names;
    for (int32_t n = 0;; ++n) {
      Str t;
      if (!scope.doc.GetUndoText(t, n)) break;
      names.emplace_back(t.Text());
    }
    return names;
  };
  const std::vector<std::string> kept = undoNames();
  // Tried on an unchanged scene and on one with changes already counted. A cancel has to bring
  // back the earlier count; simply setting it to 0 would lose the 4.
  for (const int32_t before : {0, 4}) {
    scope.doc.changed = before;
    setup.results = {0};  // Cancel
    EXPECT_FALSE(RunShotSetup(scope.doc, shot, nullptr, 0, 1));
    EXPECT_EQ(scope.doc.changed, before);
    EXPECT_EQ(undoNames(), kept);
  }
  scope.Edit([&] { scope.doc.SetInt(9, A_SHOT, shot, SHOT_FRAMECNT); });
  // The edit above counts as a change too. The count is cleared so that a value above 0 can only
  // come from RunShotSetup.
  scope.doc.changed = 0;
  setup.results = {0};
  EXPECT_FALSE(RunShotSetup(scope.doc, shot, nullptr, 0, 1));
  // The dialog was cancelled, yet the corrected length stays as a step of its own.
  EXPECT_EQ(I(shot, SHOT_FRAMECNT), 3);
  EXPECT_GT(scope.doc.changed, 0);
  ASSERT_FALSE(undoNames().empty());
  EXPECT_EQ(undoNames()[0], "Change shot length");
}

// Earlier scene files hold backslashed names; a name nothing can read is said, not passed over.
TEST_F(ShotSetup, EditShotReadsStoredFormsAndSaysWhenTheImagesCannotBeRead) {
  TempDir d;
  const std::string dpx = Footage::Get().Dpx("pal", 720, 576, 3);
  int32_t shot = NewShotWithCamera();
  Str name = S(dpx);
  ASSERT_EQ(OpenShot(scope.doc, shot, nullptr, name, true), 1);
  std::string back = dpx;
  // Turns the stored path into the backslashed form; on this platform such a path is found only if
  // the reader converts it back.
  for (char& c : back)
    if (c == '/') c = '\\';
  scope.Edit([&] { scope.doc.SetString(back.c_str(), A_SHOT, shot, SHOT_NAME); });
  setup.frameCounts.clear();
  ui.texts.clear();
  EXPECT_TRUE(RunShotSetup(scope.doc, shot, nullptr, 0, 1));
  // Three frames in the dialog show that the images were really found, and the next check that no
  // message was needed.
  EXPECT_EQ(setup.frameCounts, (std::vector<int32_t>{3}));
  EXPECT_TRUE(ui.texts.empty());

  std::ofstream(d.File("frame.0100")) << "not really an image";
  const std::string bad = d.File("frame.0100");
  scope.Edit([&] { scope.doc.SetString(bad.c_str(), A_SHOT, shot, SHOT_NAME); });
  ui.texts.clear();
  setup.shown.clear();
  // Nothing was cancelled here: the unreadable images stop the setup before the dialog is shown,
  // and the message names the file.
  EXPECT_FALSE(RunShotSetup(scope.doc, shot, nullptr, 0, 1));
  EXPECT_TRUE(setup.shown.empty());
  ASSERT_EQ(ui.texts.size(), 1u);
  EXPECT_EQ(ui.Asked("Cannot read the shot's images"), 1);
  EXPECT_NE(ui.texts[0].find(bad), std::string::npos);
}

TEST_F(ShotSetup, RightEyeCountsDifferingByOneAndByTwo) {
  Footage& f = Footage::Get();
  const std::string left = f.Dpx("pal", 720, 576, 3);
  struct Case {
    std::string right;
    int32_t answer;  // to the count question, when asked
    int32_t result, asked, end, rightCount;
  };
  // The left eye has 3 frames. A difference of one is accepted silently and the shorter eye sets
  // the end: 3 and 4 end at 2, 3 and 2 end at 1. From a difference of two the user is asked, and
  // OK again uses the shorter one, so 3 and 1 end at 0. Cancel gives -1.
  const std::vector<Case> cases = {
      {f.Dpx("eye4", 720, 576, 4), UIA_OK, 1, 0, 2, 4},
      {f.Dpx("eye2", 720, 576, 2), UIA_OK, 1, 0, 1, 2},
      {f.Dpx("eye5", 720, 576, 5), UIA_OK, 1, 1, 2, 5},
      {f.Dpx("eye1", 720, 576, 1), UIA_OK, 1, 1, 0, 1},
      {f.Dpx("eye5", 720, 576, 5), UIA_CANCEL, -1, 1, 2, 0},
      // A right file that cannot be read gives no eye (and no count question).
      {f.dir.File("missing.0001.dpx"), UIA_OK, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.right);
    ui.texts.clear();
    // Replaces the queue in each round, so an answer that went unused does not reach the next
    // case.
    ui.answers = {c.answer};
    int32_t shot = NewShotWithCamera();
    Str name = S(left);
    ASSERT_EQ(OpenShot(scope.doc, shot, nullptr, name, true), 1);
    const int32_t shots = scope.doc.GetSafeCount(A_SHOT);
    // A value AddShot would not return here, so the -1 expected after a failure must have been
    // written by the call.
    int32_t right = 99;
    Str rname = S(c.right);
    EXPECT_EQ(AddShot(scope.doc, nullptr, shot, right, rname), c.result);
    EXPECT_EQ(ui.Asked("Stereo frame counts are"), c.asked);
    // The left shot is marked as the left eye even when adding the right one fails.
    EXPECT_EQ(I(shot, SHOT_STEREO), 1);
    if (c.result < 0) {
      // The two failures are told apart by their messages: a cancelled count question adds no read
      // error, an unreadable file gives exactly one.
      EXPECT_EQ(ui.Asked("Cannot read the shot's images"), c.asked ? 0 : 1);
      EXPECT_EQ(right, -1);
      // A right shot that was begun must be gone again.
      EXPECT_EQ(scope.doc.GetSafeCount(A_SHOT), shots);
      continue;
    }
    if (c.asked) {
      char text[100];
      std::snprintf(text, sizeof text, "Stereo frame counts are L:3, R:%d. Will use %d.", c.rightCount,
                    std::min(3, c.rightCount));
      EXPECT_EQ(ui.texts.back(), text);
    }
    ASSERT_GE(right, 0);
    EXPECT_EQ(I(right, SHOT_STEREO), 2);
    EXPECT_EQ(I(right, SHOT_FRAMECNT), c.rightCount);
    EXPECT_EQ(I(right, SHOT_END), c.end);
    EXPECT_EQ(I(shot, SHOT_END), c.end);
    // The right shot needs its own id, even though it is set up as the partner of the left one.
    EXPECT_NE(scope.doc.GetLongId(A_SHOT, right, SHOT_RUID), scope.doc.GetLongId(A_SHOT, shot, SHOT_RUID));
    Str n;
    scope.doc.GetString(n, A_SHOT, right, SHOT_NAME);
    EXPECT_EQ(std::string(n.Text()), c.right);
    const int32_t cam = ShotCameraObject(scope.doc, right);
    ASSERT_GE(cam, 0);
    scope.doc.GetString(n, A_OBJECT, cam, OBJ_NAME);
    char want[32];
    // Both cameras are numbered after the left shot, counted from 1, so shot 0 gives RightCam01
    // and LeftCam01.
    std::snprintf(want, sizeof want, "RightCam%02d", shot + 1);
    EXPECT_EQ(std::string(n.Text()), want);
    scope.doc.GetString(n, A_OBJECT, ShotCameraObject(scope.doc, shot), OBJ_NAME);
    std::snprintf(want, sizeof want, "LeftCam%02d", shot + 1);
    EXPECT_EQ(std::string(n.Text()), want);
  }
  // without a name the left shot must already be a left eye
  int32_t plain = NewShotWithCamera();
  int32_t right = 0;
  Str none;
  EXPECT_EQ(AddShot(scope.doc, nullptr, plain, right, none), -1);
  EXPECT_EQ(right, -1);
}

}  // namespace

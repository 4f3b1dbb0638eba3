#include "listener/shotverbs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "commands/recent.h"
#include "foundation/crash.h"
#include "foundation/uihooks.h"
#include "imageio/rdrpool.h"
#include "listener/handoff.h"
#include "listener/server.h"
#include "movie/proreswr.h"
#include "movie/testkit.h"
#include "prefs/prefs.h"
#include "prefs/testkit.h"
#include "roto/rotoaxs.h"
#include "imaging/imgbuf.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/newscene.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "scenedb/testkit.h"
#include "support/moviereaders.h"
#include "support/tempdir.h"
#include "support/testpaths.h"
#include "testkit.h"
#include "tracking/trkaxs.h"

namespace {


// Answers every question with its first choice and every file dialog with
// nothing (a cancel).
class QuietUi : public UiHooks {
 public:
  int32_t MessageBox(const char*, const char* text, int32_t type) override {
    texts.emplace_back(text ? text : "");
    if (!answers.empty()) {
      const int32_t a = answers.front();
      answers.pop_front();
      return a;
    }
    return (type & 15) == UIB_YESNO || (type & 15) == UIB_YESNOCANCEL ? UIA_YES : UIA_OK;
  }
  std::deque<int32_t> answers;
  std::vector<std::string> texts;
};

// Footage written once per run with ffmpeg: PNG sequences, ProRes and MPEG-4 movies.
class Footage {
 public:
  static Footage& Get() {
    static Footage f;
    return f;
  }
  // n numbered PNG files of w x h; the first file's path.
  std::string Png(const char* stem, int w, int h, int n) {
    const std::string first = dir.File((std::string(stem) + ".0001.png").c_str());
    return Make(first, w, h, n, "-start_number 1 '" + dir.File(stem) + ".%04d.png'") ? first : "";
  }
  std::string Prores(const char* name, int w, int h, int n) {
    const std::string path = dir.File(name);
    return Make(path, w, h, n, "-c:v prores_ks '" + path + "'") ? path : "";
  }
  std::string Mpeg4(const char* name, int w, int h, int n) {
    const std::string path = dir.File(name);
    return Make(path, w, h, n, "-c:v mpeg4 -q:v 2 '" + path + "'") ? path : "";
  }
  TempDir dir;

 private:
  static bool Make(const std::string& made, int w, int h, int n, const std::string& out) {
    return std::filesystem::exists(made) ||
           Sh("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
              ":rate=24 -frames:v " + std::to_string(n) + " " + out);
  }
};

std::string Q(const std::string& s) { return "\"" + s + "\""; }

class ListenerShotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterQtMovies();
    savedPrefsPath_ = PrefsFilePath;
    PrefsFilePath = prefsDir_.File("prefs.dat");
    prevShots_ = SetShotHooks(&shots_);
    prevUi_ = SetUiHooks(&ui_);
    int32_t cam = 0;
    NewScene(doc_, &cam);
    ASSERT_TRUE(session_.Start(&doc_));
  }
  void TearDown() override {
    session_.Stop();
    SetUiHooks(prevUi_);
    doc_.Teardown();
    doc_.shot_caches.reset();
    SetShotHooks(prevShots_);
    FlushReaderPool();
    PrefsFilePath = savedPrefsPath_;
  }
  void Dialogue(const std::vector<std::pair<std::string, std::string>>& lines) { session_.Dialogue(lines); }
  std::string Ask(const std::string& line) { return session_.client.Ask(line, 20000); }
  // The frames the shot's cache holds, fetched on the user-interface thread.
  std::vector<int> Cached(int32_t shot) {
    std::vector<uint8_t> held;
    session_.host->Run([&] { CopyShotFramePresence(DocShotCacheTable(doc_), shot, held); });
    std::vector<int> frames;
    for (size_t f = 0; f < held.size(); ++f)
      if (held[f]) frames.push_back(static_cast<int>(f));
    return frames;
  }
  void Fetch(int32_t shot, int32_t frame) {
    session_.host->Run([&] { FetchShotFrameAt(DocShotCacheTable(doc_), shot, frame)->Release(); });
  }

  TempDir prefsDir_;
  std::string savedPrefsPath_;
  ScopedPrefs prefs_;
  SceneDoc doc_;
  PrepShotHooks resets_;
  ShotCacheHooks shots_{resets_};
  ShotHooks* prevShots_ = nullptr;
  QuietUi ui_;
  UiHooks* prevUi_ = nullptr;
  listener_test::Session session_;
};

TEST_F(ListenerShotTest, NewAndAddedShotsWithTheirUndoState) {
  const std::string seq = Footage::Get().Png("ten", 64, 48, 10);
  ASSERT_FALSE(seq.empty());
  const std::string missing = Footage::Get().dir.File("none.0001.png");
  Dialogue({
      // A new scene on the sequence: nothing to undo, the shot's size and frames.
      {Q(seq) + " 0.0 NEWSHOT2 UNDOCOUNT OBJECT COUNT1 SHOT COUNT1 ZVJFILENAME", "1 0 1 1 \"\" "},
      {"SHOT 0 SHOT_FRAMECNT GET3 0 SHOTWIDTH1 0 SHOTHEIGHT1 ACTIVEOBJ", "10 64 48 0 "},
      {"0 0 FRAMEIMAGENAME2 0 -1 FRAMEIMAGENAME2 0 10 FRAMEIMAGENAME2", Q(seq) + " \"\" \"\" "},
      // A shot that does not open leaves the scene as it was.
      {Q(missing) + " 0.0 ADDSHOT2 OBJECT COUNT1 SHOT COUNT1 UNDOCOUNT", "0 1 1 0 "},
      // An added shot is one "Add Shot" unit; one UNDO takes camera and shot back.
      {Q(seq) + " 0.0 ADDSHOT2 OBJECT COUNT1 SHOT COUNT1 UNDOCOUNT TOPUNDONAME ACTIVEOBJ",
       "1 2 2 1 \"Add Shot\" 1 "},
      {"UNDO OBJECT COUNT1 SHOT COUNT1 ACTIVEOBJ", "1 1 0 "},
      // A new scene whose shot does not open has one camera and nothing to undo.
      {Q(missing) + " 2.39 NEWSHOT2 OBJECT COUNT1 SHOT COUNT1 UNDOCOUNT SHOT 0 SHOT_NAME GET3", "0 1 1 0 \"\" "},
      // An aspect given: the reference aspect takes it.
      {Q(seq) + " 2.39 NEWSHOT2 SHOT 0 SHOT_REFASP GET3 UNDOCOUNT", "1 2.390000000000000e+00 0 "},
  });
}

// Sizes as ffprobe gives them for movies and exiftool for stills; a shot
// whose frames cannot be read answers 1920 by 1080.
TEST_F(ListenerShotTest, SizesFollowTheFile) {
  MovieReadersScope movies(MovieServerPath(), 1);
  const std::string mov = Footage::Get().Prores("clip.mov", 96, 54, 6);
  const std::string mp4 = Footage::Get().Mpeg4("clip.mp4", 80, 48, 5);
  const std::string png = Footage::Get().Png("still", 72, 40, 3);
  ASSERT_FALSE(mov.empty());
  ASSERT_FALSE(mp4.empty());
  ASSERT_FALSE(png.empty());
  const std::string broken = Footage::Get().dir.File("broken.0001.png");
  {
    std::FILE* f = std::fopen(broken.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("\x89PNG\r\n\x1a\nnot an image at all", f);
    std::fclose(f);
  }
  struct Case {
    std::string file;
    std::string probe;  // the peer's "width,height[,frames]"
    int32_t opened;
  } cases[] = {
      {mov, RunText("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,nb_frames -of csv=p=0 '" + mov + "'"), 1},
      {mp4, RunText("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,nb_frames -of csv=p=0 '" + mp4 + "'"), 1},
      {png, RunText("exiftool -s3 -ImageWidth -ImageHeight '" + png + "' | paste -sd, -"), 1},
  };
  for (const Case& k : cases) {
    int w = 0, h = 0, n = -1;
    ASSERT_GE(std::sscanf(k.probe.c_str(), "%d,%d,%d", &w, &h, &n), 2) << k.file << ": " << k.probe;
    const std::string frames = n >= 0 ? " " + std::to_string(n) : "";
    EXPECT_EQ(Ask(Q(k.file) + " 0.0 NEWSHOT2 0 SHOTWIDTH1 0 SHOTHEIGHT1" + (n >= 0 ? " SHOT 0 SHOT_FRAMECNT GET3" : "")),
              std::to_string(k.opened) + " " + std::to_string(w) + " " + std::to_string(h) + frames + " \r\n")
        << k.file;
  }
  // Opened by its name, its frames unreadable.
  EXPECT_EQ(Ask(Q(png) + " 0.0 NEWSHOT2 BEGIN 0 " + Q(broken) + " SETSHOTNAME2 \"broken\" ACCEPT1 0 FLUSHSHOT1 "
                "0 SHOTWIDTH1 0 SHOTHEIGHT1"),
            "1 1920 1080 \r\n");
}

// A stereo pair as a new scene and as added shots: both eyes with their
// cameras, the frame-count question through the user-interface hook, one
// "Add Shot" unit; a right eye that does not open.
TEST_F(ListenerShotTest, StereoPairs) {
  const std::string left = Footage::Get().Png("left", 40, 30, 8);
  const std::string right = Footage::Get().Png("right", 40, 30, 8);
  const std::string shortRight = Footage::Get().Png("rshort", 40, 30, 5);
  const std::string missing = Footage::Get().dir.File("none.0001.png");
  ASSERT_FALSE(left.empty() || right.empty() || shortRight.empty());
  Dialogue({
      {Q(left) + " " + Q(right) + " 0.0 NEWSTEREO3 OBJECT COUNT1 SHOT COUNT1 UNDOCOUNT", "1 2 2 0 "},
      {"SHOT 0 SHOT_STEREO GET3 SHOT 1 SHOT_STEREO GET3 SHOT 1 SHOT_NAME GET3 OBJECT 1 OBJ_NAME GET3",
       "1 2 " + Q(right) + " \"RightCam01\" "},
      {"SHOT 0 SHOT_END GET3 SHOT 1 SHOT_END GET3", "7 7 "},
      // A right eye that does not open: the left eye stays, the reply is 0.
      {Q(left) + " " + Q(missing) + " 0.0 NEWSTEREO3 SHOT COUNT1 UNDOCOUNT", "0 1 0 "},
      {Q(left) + " 0.0 NEWSHOT2 " + Q(left) + " " + Q(right) + " 0.0 ADDSTEREO3 OBJECT COUNT1 SHOT COUNT1 UNDOCOUNT "
       "TOPUNDONAME",
       "1 1 3 3 1 \"Add Shot\" "},
      {"UNDO OBJECT COUNT1 SHOT COUNT1", "1 1 "},
      // ADDSTEREO3 answers for its left eye.
      {Q(left) + " " + Q(missing) + " 0.0 ADDSTEREO3 SHOT COUNT1", "1 2 "},
      {"BEGIN " + Q(left) + " " + Q(right) + " 0.0 ADDSTEREO3 " + Q(left) + " " + Q(right) + " 0.0 NEWSTEREO3 CANCEL",
       "BADCMD BADCMD "},
  });
  // Counts three apart: the question, and the shorter count used.
  ui_.texts.clear();
  Dialogue({{Q(left) + " " + Q(shortRight) + " 0.0 NEWSTEREO3 SHOT 0 SHOT_END GET3", "1 4 "}});
  ASSERT_EQ(ui_.texts.size(), 1u) << ::testing::PrintToString(ui_.texts);
  EXPECT_EQ(ui_.texts[0], "Stereo frame counts are L:8, R:5. Will use 5.");
  // Cancelled: no right eye.
  ui_.answers.push_back(UIA_CANCEL);
  Dialogue({{Q(left) + " " + Q(shortRight) + " 0.0 NEWSTEREO3 SHOT COUNT1", "0 1 "}});
}

// Interlaced shots count two fields a frame.
TEST_F(ListenerShotTest, InterlacedShotsCountFields) {
  const std::string ten = Footage::Get().Png("fields", 32, 24, 10);
  const std::string fifty = Footage::Get().Png("long", 32, 24, 50);
  ASSERT_FALSE(ten.empty() || fifty.empty());
  Dialogue({
      {Q(ten) + " 0.0 NEWSHOT2 BEGIN SHOT 0 SHOT_INTLC 1 SET4 \"fields\" ACCEPT1", "1 "},
      {"BEGIN 0 " + Q(fifty) + " SETSHOTNAME2 \"rename shot\" ACCEPT1 SHOT 0 SHOT_FRAMECNT GET3 SHOT 0 SHOT_END GET3",
       "100 99 "},
  });
}

// Every value of a tree (its leaves, by path) is in the other, the same to
// the byte; paths only the other has are counted in added.
void ExpectValuesKept(const NodeHdr* a, const NodeHdr* b, const std::string& path, int& added) {
  if (!a) return;
  ASSERT_NE(b, nullptr) << path << " is gone";
  ASSERT_EQ(a->Type(), b->Type()) << path;
  if (a->Type() == DT_NOD) {
    const auto* ta = static_cast<const NodeTab*>(a);
    const auto* tb = static_cast<const NodeTab*>(b);
    ASSERT_GE(tb->Count(), ta->Count()) << path;
    for (int32_t i = 0; i < tb->Count(); ++i) {
      if (i >= ta->Count()) {
        ++added;
        continue;
      }
      ExpectValuesKept(ta->Get(i), tb->Get(i), path + "/" + std::to_string(i), added);
    }
    return;
  }
  std::string x, y;
  DumpNode(a, x);
  DumpNode(b, y);
  EXPECT_EQ(x, y) << path;
}

// A scene built remotely and saved comes back from "OPENZVJ1" with every value
// as it was: saved again, every attribute path of the first file reads the
// same (opening adds the attributes newer than the rows' own, at their
// defaults).
TEST_F(ListenerShotTest, SavedSceneReopensToTheSameValues) {
  const std::string seq = Footage::Get().Png("reopen", 32, 24, 6);
  ASSERT_FALSE(seq.empty());
  const std::string saved = Footage::Get().dir.File("reopen.zvj");
  const std::string again = Footage::Get().dir.File("reopen-again.zvj");
  Dialogue({
      {Q(seq) + " 0.0 NEWSHOT2 " + Q(seq) + " 2.0 ADDSHOT2", "1 1 "},
      {"BEGIN 0 \"TRK\" CREATENEWKDVvar 1 \"TRK\" CREATENEWKDVvar \"MESH\" CREATENEWKDVvar \"NOTE\" CREATENEWKDVvar "
       "TRACKER 1 TRACKER_NAME \"Far\" SET4 \"built\" ACCEPT1",
       "0 1 0 0 "},
      {Q(saved) + " SETZVJFILENAME1 SAVEFILENOW", "1 "},
      {Q(saved) + " OPENZVJ1 OBJECT COUNT1 SHOT COUNT1 TRACKER COUNT1 TRACKER 1 TRACKER_NAME GET3", "1 2 2 2 \"Far\" "},
  });
  session_.host->Run([&] { ASSERT_EQ(WriteScene(doc_, again.c_str()), 1); });
  SceneDb first, reopened;
  ASSERT_EQ(ReadScene(first, saved.c_str()), 1);
  ASSERT_EQ(ReadScene(reopened, again.c_str()), 1);
  int added = 0;
  ExpectValuesKept(first.Root(), reopened.Root(), "", added);
  std::printf("reopened: every value of the saved scene kept, %d attributes added\n", added);
}

TEST_F(ListenerShotTest, ShotNamesRefillFramesAndPaths) {
  const std::string ten = Footage::Get().Png("short", 32, 24, 10);
  const std::string fifty = Footage::Get().Png("long", 32, 24, 50);
  ASSERT_FALSE(ten.empty());
  ASSERT_FALSE(fifty.empty());
  Dialogue({
      {Q(ten) + " 0.0 NEWSHOT2 " + Q(ten) + " 0.0 ADDSHOT2", "1 1 "},
      // Outside a group the recording verbs refuse; a shot that is no row is BADARG.
      {"0 " + Q(fifty) + " SETSHOTNAME2 0 PREVALIDATE1 0 1.0 SETSHOTASPECT2 DEPTH", "BADCMD BADCMD BADCMD 0 "},
      {"BEGIN 7 " + Q(fifty) + " SETSHOTNAME2 7 POSTVALIDATE1 -1 0 ADJUSTTRACKERS2 DEPTH", "BADARG BADARG BADARG 0 "},
      {"0 " + Q(fifty) + " SETSHOTNAME2 \"rename shot\" ACCEPT1", ""},
      {"SHOT 0 SHOT_FRAMECNT GET3 SHOT 0 SHOT_END GET3 SHOT 1 SHOT_FRAMECNT GET3 SHOT 1 SHOT_END GET3",
       "50 49 10 9 "},
      {"0 49 FRAMEIMAGENAME2", Q(Footage::Get().dir.File("long.0050.png")) + " "},
      {"OBJECT 0 OBJ_PATHSEED COUNT3 OBJECT 1 OBJ_PATHSEED COUNT3", "50 10 "},
      {"UNDO SHOT 0 SHOT_FRAMECNT GET3 0 9 FRAMEIMAGENAME2 0 10 FRAMEIMAGENAME2",
       "10 " + Q(Footage::Get().dir.File("short.0010.png")) + " \"\" "},
      // Reading verbs of a shot that is no row: BADARG, then the neutral reply.
      {"9 SHOTWIDTH1 -1 SHOTHEIGHT1 9 0 FRAMEIMAGENAME2 9 VALIDATE1 9 FLUSHSHOT1 DEPTH",
       "BADARG 0 BADARG 0 BADARG \"\" BADARG BADARG 0 "},
      {"0 VALIDATE1 0 FLUSHSHOT1 0 SHOTWIDTH1", "32 "},
  });
}

TEST_F(ListenerShotTest, FileNamesSavesOpensAndMerges) {
  const std::string seq = Footage::Get().Png("scene", 32, 24, 5);
  ASSERT_FALSE(seq.empty());
  const std::string dir = Footage::Get().dir.File("");
  const std::string saved = Footage::Get().dir.File("built.zvj");
  const std::string longPath = "/" + std::string(300, 'a') + ".zvj";
  Dialogue({
      {Q(dir + "notes.txt") + " SETZVJFILENAME1 ZVJFILENAME", Q(dir + "notes.zvj") + " "},
      {Q(dir + "plate.0007") + " SETZVJFILENAME1 ZVJFILENAME", Q(dir + "plate.0007.zvj") + " "},
      {"-1 GETMRUFILE1 100000 GETMRUFILE1 DISCARDCHANGES DEPTH", "\"\" \"\" BADCMD 0 "},
      {Q(seq) + " 0.0 NEWSHOT2", "1 "},
      {"BEGIN 0 SETACTIVEOBJ1 5 SETACTIVEOBJ1 TRACKER COUNT1 \"t\" ACCEPT1", "BADARG 0 "},
      {"0 SETACTIVEOBJ1", "BADCMD "},
      {Q(saved) + " SETZVJFILENAME1 SAVEFILENOW ZVJFILENAME HASCHANGED 0 GETMRUFILE1",
       "1 " + Q(saved) + " 0 " + Q(saved) + " "},
      {"SAVEIFCHANGED", "1 "},
      // Paths too long, and a missing file, open nothing.
      {Q(longPath) + " OPENZVJ1 " + Q(longPath) + " 1 MERGEZVJ2 DEPTH ZVJFILENAME", "0 0 0 " + Q(saved) + " "},
      {Q(dir + "gone.zvj") + " OPENZVJ1 ZVJFILENAME", "0 " + Q(saved) + " "},
      {"BEGIN " + Q(saved) + " 0 MERGEZVJ2 " + Q(seq) + " 0.0 ADDSHOT2 " + Q(seq) + " 0.0 NEWSHOT2 CANCEL",
       "BADCMD BADCMD BADCMD "},
      // Nor is a scene saved while a group is open on it.
      {"BEGIN SAVEFILENOW SAVEIFCHANGED CANCEL", "BADCMD BADCMD "},
  });
  const std::vector<uint8_t> before = ReadAll(saved);
  ASSERT_FALSE(before.empty());
  Dialogue({
      {Q(saved) + " OPENZVJ1 ZVJFILENAME OBJECT COUNT1 SHOT 0 SHOT_NAME GET3 UNDOCOUNT",
       "1 " + Q(saved) + " 1 " + Q(seq) + " 0 "},
      {Q(saved) + " 0 MERGEZVJ2 OBJECT COUNT1 SHOT COUNT1 TOPUNDONAME", "1 2 2 \"File Merge\" "},
      {"UNDO OBJECT COUNT1", "1 "},
  });
  // Nothing above was to change the file.
  EXPECT_EQ(ReadAll(saved), before);
}

TEST_F(ListenerShotTest, MergeKeepsOrRaisesTrackerNames) {
  const std::string path = Footage::Get().dir.File("trackers.zvj");
  {
    SceneDoc other;
    int32_t cam = 0;
    NewScene(other, &cam);
    other.BeginUndo();
    TrkAxs axs(other);
    int32_t t = -1;
    axs.CreateTrk(t, cam);
    other.SetString("Corner", A_TRACKER, t, TRACKER_NAME);
    other.AcceptUndo("set-up");
    ASSERT_EQ(WriteScene(other, path.c_str()), 1);
    other.Teardown();
  }
  Dialogue({
      {Q(path) + " OPENZVJ1", "1 "},
      {Q(path) + " 0 MERGEZVJ2 TRACKER COUNT1 TRACKER 1 TRACKER_NAME GET3", "1 2 \"Corner\" "},
      {Q(path) + " 1 MERGEZVJ2 TRACKER COUNT1 TRACKER 2 TRACKER_NAME GET3", "1 3 \"Corner1\" "},
      {"UNDO UNDO TRACKER COUNT1", "1 "},
  });
  // The File menu's Merge on the same scene, the file chosen and the question
  // answered as the verb's flag: the same rows and names.
  struct ChosenFile : DocHooks {
    std::string path;
    bool AskFileName(SceneDoc&, bool, Str& out, const char*, const char*, const char*) override {
      out.Assign(path.c_str());
      return true;
    }
  } chosen;
  chosen.path = path;
  if (!HasMenuHandler(IDM_FILE_MERGE)) RegisterDocumentMenuCommands();
  // Row counts of every table, then the objects' and trackers' names.
  const auto rows = [&] {
    std::vector<std::string> out;
    session_.host->Run([&] {
      for (int32_t t = 0; t < 16; ++t) out.push_back(std::to_string(doc_.GetSafeCount(t)));
      for (int32_t r = 0; r < doc_.GetSafeCount(A_OBJECT); ++r) {
        Str name;
        GetObjName(doc_, r, name);
        out.emplace_back(name.Text());
      }
      for (int32_t r = 0; r < doc_.GetSafeCount(A_TRACKER); ++r) {
        Str name;
        doc_.GetString(name, A_TRACKER, r, TRACKER_NAME);
        out.emplace_back(name.Text());
      }
    });
    return out;
  };
  for (int unique : {0, 1}) {
    Dialogue({{Q(path) + " " + std::to_string(unique) + " MERGEZVJ2", "1 "}});
    const std::vector<std::string> verb = rows();
    Dialogue({{"UNDO TRACKER COUNT1", "1 "}});
    ui_.answers.push_back(unique ? UIA_YES : UIA_NO);
    DocHooks* before = SetDocHooks(&chosen);
    session_.host->Run([&] { DoMenuCommand(doc_, IDM_FILE_MERGE, 0); });
    SetDocHooks(before);
    EXPECT_EQ(rows(), verb) << "unique " << unique;
    Dialogue({{"TOPUNDONAME UNDO", "\"File Merge\" "}});
  }
}

TEST_F(ListenerShotTest, ValidationBracketsDropStaleFramesAfterUndoAndRedo) {
  const std::string seq = Footage::Get().Png("valid", 32, 24, 10);
  ASSERT_FALSE(seq.empty());
  Dialogue({
      {Q(seq) + " 0.0 NEWSHOT2 BEGIN SHOT 0 SHOT_START 2 SET4 \"range\" ACCEPT1", "1 "},
  });
  Fetch(0, 2);
  Fetch(0, 4);
  // The change: range 2-9 becomes 0-5; the brackets act only on undo and redo.
  Dialogue({
      {"BEGIN 0 PREVALIDATE1 SHOT 0 SHOT_START 0 SET4 SHOT 0 SHOT_END 5 SET4 0 POSTVALIDATE1 \"range\" ACCEPT1", ""},
      {"SHOT 0 SHOT_START GET3 SHOT 0 SHOT_END GET3 UNDOCOUNT TOPUNDONAME", "0 5 2 \"range\" "},
  });
  Fetch(0, 0);
  EXPECT_EQ(Cached(0), (std::vector<int>{0, 2, 4}));
  Dialogue({{"UNDO SHOT 0 SHOT_START GET3", "2 "}});
  EXPECT_EQ(Cached(0), (std::vector<int>{2, 4}));
  Fetch(0, 8);
  Dialogue({{"REDO SHOT 0 SHOT_END GET3", "5 "}});
  EXPECT_EQ(Cached(0), (std::vector<int>{2, 4}));
  // Without brackets a change keeps the stale frames until VALIDATE1.
  Dialogue({{"BEGIN SHOT 0 SHOT_END 3 SET4 \"end\" ACCEPT1", ""}});
  EXPECT_EQ(Cached(0), (std::vector<int>{2, 4}));
  Dialogue({{"0 VALIDATE1", ""}});
  EXPECT_EQ(Cached(0), (std::vector<int>{2}));
}

TEST_F(ListenerShotTest, AspectsRescaleSplinePoints) {
  const std::string seq = Footage::Get().Png("aspect", 64, 48, 4);
  ASSERT_FALSE(seq.empty());
  Dialogue({{Q(seq) + " 0.0 NEWSHOT2 SHOT 0 SHOT_REFASP GET3", "1 1.333333333333333e+00 "}});
  int32_t spline = -1;
  Point before;
  session_.host->Run([&] {
    doc_.BeginUndo();
    RotoAxs roto(doc_);
    spline = roto.NewSpline(0, 2, Point{-0.5, -0.25}, Point{0.5, 0.25});
    doc_.AcceptUndo("spline");
    before = roto.GetSplineTrackPos(spline, 2, 0);
  });
  ASSERT_GE(spline, 0);
  const auto X = [&] {
    Point p;
    session_.host->Run([&] { p = RotoAxs(doc_).GetSplineTrackPos(spline, 2, 0); });
    return p;
  };
  // The shot's own aspect changes nothing; the old aspect given rescales x.
  double aspect = 0;
  session_.host->Run([&] { aspect = doc_.GetDouble(A_SHOT, 0, SHOT_ASPECT); });
  char same[64];
  std::snprintf(same, sizeof same, "%.17g", aspect);
  Dialogue({{std::string("BEGIN 0 ") + same + " ASPECTCHANGING2 \"same\" ACCEPT1 UNDOCOUNT", "1 "}});
  EXPECT_DOUBLE_EQ(X().x, before.x);
  EXPECT_DOUBLE_EQ(X().y, before.y);
  Dialogue({{"BEGIN 0 2.39 SETSHOTASPECT2 \"aspect\" ACCEPT1 SHOT 0 SHOT_REFASP GET3", "2.390000000000000e+00 "}});
  double now = 0;
  session_.host->Run([&] { now = doc_.GetDouble(A_SHOT, 0, SHOT_ASPECT); });
  EXPECT_NEAR(X().x, before.x * now / (4.0 / 3.0), 1e-6);
  EXPECT_NEAR(X().y, before.y, 1e-6);
  Dialogue({{"UNDO SHOT 0 SHOT_REFASP GET3", "1.333333333333333e+00 "}});
  EXPECT_NEAR(X().x, before.x, 1e-6);
  // Outside a group, and for a shot that is no row.
  Dialogue({{"0 2.0 ASPECTCHANGING2 0 2.0 SETSHOTASPECT2 BEGIN 3 2.0 SETSHOTASPECT2 CANCEL DEPTH",
             "BADCMD BADCMD BADARG 0 "}});
}

}  // namespace

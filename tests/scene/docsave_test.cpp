// Saving: suggested names, version names and branches, pruning, the automatic
// increment, backups, and failures that leave the scene as it was.
#include <gtest/gtest.h>

#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "foundation/safefile.h"

#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scene/docfs.h"
#include "scene/docsave.h"
#include "scenedb/iosvc.h"
#include "scene/newscene.h"
#include "prefs/prefids.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/expect_assert.h"

namespace {

// Makes every file operation of a save with that name fail.
const char* g_failStep = nullptr;
// A false return makes the save treat that file operation as failed. While g_failStep is null
// every operation passes, and the null test has to come first because strcmp may not be given a
// null pointer.
bool FailNamedStep(int, const char* what) { return !g_failStep || std::strcmp(what, g_failStep) != 0; }

// Ends the process before the file operation with that number, not counting
// the removal of earlier saves' temporaries (their number varies); with
// g_crashAt 0, before the first such removal.
int g_crashAt = 0;
bool CrashAtStep(int, const char* what) {
  // The count lives as long as the process. The crash test installs this hook only in forked
  // children, so each child starts again from 0 and the operation numbers mean the same thing in
  // every try.
  static int done = 0;
  if (std::strcmp(what, "remove stale") == 0) {
    if (g_crashAt == 0) _exit(7);
    return true;
  }
  // Counts first, then compares: with g_crashAt 1 the process ends before the first counted
  // operation. With 0 this never matches, as the count is already 1 here. Exit code 7 tells a
  // planned crash from the child's own 0 and 3.
  if (++done == g_crashAt) _exit(7);
  return true;
}

// The tests rely on each Change adding exactly one to doc.changed, while edits made through
// Unrecorded add nothing.
class DocSaveTest : public DocTest {
 protected:
  // A named change: one accepted undo step.
  static void Change(SceneDoc& doc, int32_t v) {
    doc.BeginUndo();
    // SCENE_ONLYSEL doubles as a marker: the value given here can be read back from a saved file,
    // which tells which state of the scene that file holds.
    doc.SetInt(v, A_SCENE, SCENE_ONLYSEL);
    doc.AcceptUndo("Change");
  }
};

TEST_F(DocSaveTest, FirstSaveSuggestion) {
  struct Case {
    const char* shot;  // null: no shot at all
    const char* sceneFolder;
    const char* want;
  } cases[] = {
      {"C:\\plates\\shot_a.0001.jpg", "", "C:\\plates\\shot_a.0001.zvj"},
      {"C:\\plates\\shot_a.0001.jpg", "D:\\scenes\\", "shot_a.0001.zvj"},
      {"D:\\x\\take.0012", "", "D:\\x\\take.0012.zvj"},
      {"/mnt/plates/b.mov", "", "/mnt/plates/b.zvj"},
      {"", "", ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot ? c.shot : "(no shot)");
    SceneDoc doc;
    MakeScene(doc);
    // Set in every round, also to the empty text, or the folder of the second case would still
    // apply to the cases after it.
    SetPrefText(PREF_FOLDER, PREF_FOLDER_SCENE, c.sceneFolder);
    Unrecorded(doc, [&] {
      if (c.shot)
        doc.SetString(c.shot, A_SHOT, 0, SHOT_NAME);
      else
        doc.DeleteItems(doc.GetCount(A_SHOT), A_SHOT, 0);
    });
    EXPECT_EQ(FirstSaveName(doc), c.want);
  }
}

// No answer is queued in hooks.files, so the name question counts as cancelled. The save must then
// return false and leave the name empty, the change count at 1 and the scene data as dumped
// before.
TEST_F(DocSaveTest, FirstSaveAsksWithTheSuggestionAndCancelChangesNothing) {
  SceneDoc doc;
  MakeScene(doc);
  Unrecorded(doc, [&] { doc.SetString("C:\\plates\\shot_a.0001.jpg", A_SHOT, 0, SHOT_NAME); });
  Change(doc, 3);
  const std::string before = Dump(doc);
  EXPECT_FALSE(SaveScene(doc, SAVE_NORMAL));
  ASSERT_EQ(hooks.asked.size(), 1u);
  EXPECT_TRUE(hooks.asked[0].save);
  EXPECT_EQ(hooks.asked[0].start, "C:\\plates\\shot_a.0001.zvj");
  EXPECT_EQ(hooks.asked[0].title, "Zentrovue Save File Name");
  EXPECT_EQ(doc.file_name.Len(), 0);
  EXPECT_EQ(doc.changed, 1);
  EXPECT_EQ(Dump(doc), before);
}

TEST_F(DocSaveTest, NameNumbersAndBranchLetters) {
  // The last number in the file name goes up and keeps its padding while it fits: shot09 gives
  // shot10 and s099 gives s100. Digits in a folder name don't count, so C:\v2\take gets a new 1 at
  // its end.
  const char* inc[][2] = {{"shot9.zvj", "shot10.zvj"}, {"shot09.zvj", "shot10.zvj"}, {"shot.zvj", "shot1.zvj"},
                          {"C:\\a.b\\s099.zvj", "C:\\a.b\\s100.zvj"}, {"C:\\v2\\take", "C:\\v2\\take1"},
                          {"s3_A1.zvj", "s3_A2.zvj"}};
  for (auto& c : inc) EXPECT_EQ(IncrementFileNumber(c[0]), c[1]) << c[0];
  // The first letter runs fastest: it is the index modulo 26, and the second letter, present from
  // 26 on, is the index divided by 26. So 27 is 1 and 1, giving BB, and 52 is 0 and 2, giving AC.
  const std::pair<int32_t, const char*> br[] = {{0, "_A1"}, {25, "_Z1"}, {26, "_AB1"}, {27, "_BB1"}, {52, "_AC1"}};
  for (auto& c : br) EXPECT_EQ(BranchSuffix(c.first), c.second) << c.first;
}

TEST_F(DocSaveTest, NextVersionNameIncrementsBranchesAndLeavesTheRecentList) {
  WriteBytes(File("a1.zvj"), "");  // empty: free to use
  WriteBytes(File("shot4.zvj"), "x");
  WriteBytes(File("shot3_A1.zvj"), "x");
  SetPrefText(PREF_MRU, 0, "other.zvj");
  // Differs from the scene's name only in case, yet must leave the recent list once the scene
  // moves on to a1.zvj; the match therefore ignores case.
  SetPrefText(PREF_MRU, 1, File("A.ZVJ").c_str());

  SceneDoc doc;
  MakeScene(doc);
  doc.file_name.Assign(File("a.zvj").c_str());
  // Moves the clock so that a version timer still running from before would read 100 seconds; the
  // zero expected below needs a restart by NextVersionName.
  FakeSeconds() += 100;
  doc.NextVersionName();
  EXPECT_EQ(std::string(doc.file_name.Text()), File("a1.zvj"));
  EXPECT_DOUBLE_EQ(doc.version_timer.Elapsed(), 0.0);
  ASSERT_EQ(AppPrefs->GetCount(PREF_MRU), 1);
  Str left;
  AppPrefs->GetString(left, PREF_MRU, 0);
  EXPECT_STREQ(left.Text(), "other.zvj");

  // The plain increment shot4.zvj holds data, so the name branches from shot3 instead; the first
  // branch _A1 is taken as well, which leaves _B1.
  doc.file_name.Assign(File("shot3.zvj").c_str());
  doc.NextVersionName();
  EXPECT_EQ(std::string(doc.file_name.Text()), File("shot3_B1.zvj"));

  // A scene without a name has nothing to count up and must stay unnamed, so that its first save
  // still asks.
  SceneDoc unnamed;
  unnamed.NextVersionName();
  EXPECT_EQ(unnamed.file_name.Len(), 0);
}

TEST_F(DocSaveTest, PruningKeepsTheNewestVersions) {
  SetPrefInt(PREF_limitEna, 1);
  SetPrefInt(PREF_limitCnt, 3);
  for (const char* n : {"s2.zvj", "s3.zvj", "s4.zvj", "s5.zvj"}) WriteBytes(File(n), "x");
  SceneDoc doc;
  doc.file_name.Assign(File("s5.zvj").c_str());
  doc.NextVersionName();
  EXPECT_EQ(std::string(doc.file_name.Text()), File("s6.zvj"));
  // With a limit of 3 the new name s6 pushes out s3 (6 - 3). Only that one file goes: the older s2
  // stays, and s6 itself is not there because choosing a name writes no file.
  EXPECT_EQ(tmp.Names(), (std::vector<std::string>{"s2.zvj", "s4.zvj", "s5.zvj", "user"}));

  // Padded numbers are found once the plain one is missing.
  for (const char* n : {"p007.zvj", "p008.zvj", "p009.zvj"}) WriteBytes(File(n), "x");
  // Version 10 less the limit of 3 is 7. There is no p7.zvj, so the padded p007.zvj is the one
  // removed, while p008.zvj is still within the limit.
  doc.file_name.Assign(File("p010.zvj").c_str());
  PruneFileVersions(doc);
  EXPECT_FALSE(FileReadable(File("p007.zvj").c_str()));
  EXPECT_TRUE(FileReadable(File("p008.zvj").c_str()));

  // Off: nothing goes.
  SetPrefInt(PREF_limitEna, 0);
  doc.file_name.Assign(File("s6.zvj").c_str());
  PruneFileVersions(doc);
  EXPECT_TRUE(FileReadable(File("s2.zvj").c_str()));
}

// Each step's minutes are added to the clock before its save. At 5 minutes the name stays; the
// next save comes after the 10 minute limit and moves to take2, which restarts the timer. Another
// 9.9 minutes are too few, and the 10 after them lead to take3.
TEST_F(DocSaveTest, AutomaticIncrementFollowsTheClock) {
  SetPrefInt(PREF_autoinc, 1);
  SetPrefInt(PREF_autoincMin, 10);
  SceneDoc doc;
  MakeScene(doc);
  doc.file_name.Assign(File("take1.zvj").c_str());
  doc.version_timer.Start();
  struct Step {
    double minutes;
    const char* want;
  } steps[] = {{5, "take1.zvj"}, {10, "take2.zvj"}, {9.9, "take2.zvj"}, {10, "take3.zvj"}};
  for (const Step& s : steps) {
    FakeSeconds() += s.minutes * 60;
    ASSERT_TRUE(SaveScene(doc, SAVE_NORMAL));
    EXPECT_EQ(std::string(doc.file_name.Text()), File(s.want)) << s.minutes;
  }
  // An interval of 0 is always over, so this save moves to take4 although the clock has not
  // advanced since the last one.
  SetPrefInt(PREF_autoincMin, 0);
  ASSERT_TRUE(SaveScene(doc, SAVE_NORMAL));
  EXPECT_EQ(std::string(doc.file_name.Text()), File("take4.zvj"));
  EXPECT_TRUE(hooks.asked.empty());
}

TEST_F(DocSaveTest, SaveWritesStampsOnlyIntoTheFileAndMarksTheSceneSaved) {
  SceneDoc doc;
  MakeScene(doc);
  Change(doc, 5);
  doc.currentFrame = 0;
  doc.playFirst = 0;
  doc.playLast = 0;
  // Queues the answer to the name question that SAVE_AS asks.
  hooks.files.push_back(File("s.zvj"));
  const std::string before = Dump(doc);
  ASSERT_TRUE(SaveScene(doc, SAVE_AS));
  EXPECT_EQ(doc.changed, 0);
  // The file name stamp checked below is in the file only. The scene in memory must dump as
  // before, and its newest undo step must still be the user's own change, so a save can't leave a
  // step of its own behind.
  EXPECT_EQ(Dump(doc), before);
  Str undo;
  EXPECT_TRUE(doc.GetUndoText(undo, 0));
  EXPECT_STREQ(undo.Text(), "Change");

  SceneDb back;
  ASSERT_EQ(ReadScene(back, File("s.zvj").c_str()), 1);
  Str name;
  back.GetString(name, A_SCENE, SCENE_FILENAME);
  EXPECT_EQ(std::string(name.Text()), File("s.zvj"));
  EXPECT_EQ(back.GetInt(A_SCENE, SCENE_ONLYSEL), 5);
}

// A copy takes its name from the dialog but is no save of the scene: doc.file_name stays, the
// change stays unsaved, and nothing is written under the scene's own name.
TEST_F(DocSaveTest, SaveCopyKeepsNameAndChangedState) {
  SceneDoc doc;
  MakeScene(doc);
  doc.file_name.Assign(File("main.zvj").c_str());
  Change(doc, 1);
  hooks.files.push_back(File("copy.zvj"));
  ASSERT_TRUE(SaveSceneCopy(doc));
  EXPECT_EQ(std::string(doc.file_name.Text()), File("main.zvj"));
  EXPECT_EQ(doc.changed, 1);
  EXPECT_TRUE(FileReadable(File("copy.zvj").c_str()));
  EXPECT_FALSE(FileReadable(File("main.zvj").c_str()));
}

TEST_F(DocSaveTest, BackupRotatesOnlyAfterTheNewFileIsWritten) {
  SetPrefInt(PREF_savebackup, 1);
  SceneDoc doc;
  MakeScene(doc);
  doc.file_name.Assign(File("b.zvj").c_str());
  Change(doc, 1);
  ASSERT_TRUE(SaveScene(doc, SAVE_NORMAL));
  // The first save replaces nothing, so there is no earlier file to keep as a backup.
  EXPECT_FALSE(FileReadable(File("b.zvj.bac").c_str()));
  const std::string first = ReadBytes(File("b.zvj"));

  Change(doc, 2);
  ASSERT_TRUE(SaveScene(doc, SAVE_NORMAL));
  EXPECT_EQ(ReadBytes(File("b.zvj.bac")), first);
  EXPECT_NE(ReadBytes(File("b.zvj")), first);
  EXPECT_EQ(tmp.Names(), (std::vector<std::string>{"b.zvj", "b.zvj.bac", "user"}));

  // A failed write keeps both the file and its backup as they were.
  const std::string second = ReadBytes(File("b.zvj"));
  // "rename" has to stay last. Failing there comes after the backup has been rotated, so b.zvj.bac
  // then holds the second version; the steps before it compare the backup with the first version,
  // which would be gone by then.
  for (const char* step : {"create", "write", "finish", "sync", "rename"}) {
    SCOPED_TRACE(step);
    g_failStep = step;
    SafeSaveStepHook old = SetSafeSaveStepHook(FailNamedStep);
    Change(doc, 3);
    EXPECT_FALSE(SaveScene(doc, SAVE_NORMAL));
    // The hook is global, so the earlier one is put back before the checks; otherwise later saves
    // would fail at this step too.
    SetSafeSaveStepHook(old);
    EXPECT_EQ(ReadBytes(File("b.zvj")), second);
    EXPECT_EQ(ReadBytes(File("b.zvj.bac")), step == std::string("rename") ? second : first);
    EXPECT_EQ(tmp.Names(), (std::vector<std::string>{"b.zvj", "b.zvj.bac", "user"}));
  }
}

// Lists the whole folder, so a forgotten temporary shows up in a comparison. Directory iteration
// has no fixed order, hence the sort.
std::vector<std::string> TempDirNames(const std::string& folder) {
  std::vector<std::string> v;
  for (auto& e : std::filesystem::directory_iterator(folder)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// The value a scene file holds in SCENE_ONLYSEL; -1 when it does not read.
int32_t SavedMark(const std::string& path) {
  SceneDb db;
  // The tests mark scenes with 0 or more, so -1 can't be taken for a saved mark.
  if (!ReadScene(db, path.c_str())) return -1;
  return db.GetInt(A_SCENE, SCENE_ONLYSEL);
}

TEST_F(DocSaveTest, SavesThroughALinkReplaceTheFileItPointsAt) {
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with backup" : "without backup");
    SetPrefInt(PREF_savebackup, backup);
    const std::string real = File(backup ? "real-b" : "real-n");
    // A folder of its own for each pass keeps the link apart from its target, so the listing below
    // shows exactly what the saves made beside the target.
    std::filesystem::create_directory(real);
    const std::string link = File(backup ? "link-b.zvj" : "link-n.zvj");
    std::filesystem::create_symlink(real + "/scene.zvj", link);  // a link to a file not there yet
    SceneDoc doc;
    MakeScene(doc);
    doc.file_name.Assign(link.c_str());
    for (int32_t v : {1, 2, 3}) {
      Change(doc, v);
      ASSERT_TRUE(SaveScene(doc, SAVE_NORMAL));
      // Renaming the new file onto the link's own name would turn the link into a plain file and
      // leave the target stale; this and the next check catch both.
      EXPECT_TRUE(std::filesystem::is_symlink(link));
      EXPECT_EQ(SavedMark(real + "/scene.zvj"), v);
      EXPECT_EQ(SavedMark(link), v);
    }
    // The backup is kept beside the file the link points at.
    EXPECT_FALSE(std::filesystem::exists(link + ".bac"));
    if (backup) {
      // After saves 1, 2 and 3 the file holds 3 and its backup the one before, 2.
      EXPECT_EQ(SavedMark(real + "/scene.zvj.bac"), 2);
      EXPECT_EQ(TempDirNames(real), (std::vector<std::string>{"scene.zvj", "scene.zvj.bac"}));
    } else {
      EXPECT_EQ(TempDirNames(real), std::vector<std::string>{"scene.zvj"});
    }
  }
}

TEST_F(DocSaveTest, ACrashBetweenAnyTwoFileOperationsLeavesAWholeScene) {
  // Saves of scene 2 over scene 1 (whose backup holds scene 0), through a
  // link, crash before each file operation in turn; the scene's name then
  // holds scene 1 or scene 2, the backup scene 0 or scene 1. A later save
  // removes the temporaries that the crashed saves left.
  for (bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with backup" : "without backup");
    SetPrefInt(PREF_savebackup, backup);
    const std::string real = File(backup ? "crash-b" : "crash-n");
    std::filesystem::create_directory(real);
    const std::string target = real + "/c.zvj", link = File(backup ? "c-b.zvj" : "c-n.zvj");
    std::filesystem::create_symlink(target, link);
    SceneDoc doc;
    MakeScene(doc);
    doc.file_name.Assign(link.c_str());
    // Two saves set the starting point: the target holds scene 1 and, with backups on, its backup
    // holds scene 0.
    for (int32_t v : {0, 1}) {
      Change(doc, v);
      ASSERT_TRUE(SaveScene(doc, SAVE_NORMAL));
    }
    const std::string scene1 = ReadBytes(target), bac0 = backup ? ReadBytes(target + ".bac") : "";
    // Made in the parent and not saved there until the end, so every forked child inherits the
    // same unsaved scene 2.
    Change(doc, 2);

    int completedAt = 0, sawNew = 0, sawOld = 0;
    // Runs the save in a child that crashes at operation `at`; answers its exit code.
    auto tryCrash = [&](int at) {
      // Each try starts from scene 1 and backup 0; temporaries of the crashed tries stay.
      WriteBytes(real + "/restore", scene1);
      // Renaming gives the target a new file. Writing into the old one would also alter the backup
      // if both names shared one file after a crash.
      std::filesystem::rename(real + "/restore", target);
      if (backup) {
        WriteBytes(real + "/restore", bac0);
        std::filesystem::rename(real + "/restore", target + ".bac");
      }
      // The child gets a copy of all stdio buffers; emptied here, they hold no output that could
      // be written twice.
      std::fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) {
        g_crashAt = at;
        SetSafeSaveStepHook(CrashAtStep);
        // The child must not return into the test runner, so it leaves by _exit: 0 for a finished
        // save, 3 for one that reported failure.
        _exit(SaveScene(doc, SAVE_NORMAL) ? 0 : 3);
      }
      int status = 0;
      // -1 stands for a failed fork or wait, or a child ended by a signal. No planned exit code
      // equals it, so the caller's check fails.
      if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
      EXPECT_TRUE(std::filesystem::is_symlink(link));
      const int32_t now = SavedMark(link);
      EXPECT_TRUE(now == 1 || now == 2) << now;
      (now == 2 ? sawNew : sawOld)++;
      // The backup may be missing at some crash points, so it is judged only when present. Once
      // the name holds scene 2 the backup must hold scene 1, because rotation comes before the
      // final rename.
      if (backup && std::filesystem::exists(target + ".bac")) {
        const int32_t bac = SavedMark(target + ".bac");
        EXPECT_TRUE(bac == 0 || bac == 1) << bac;
        if (now == 2) {
          EXPECT_EQ(bac, 1);
        }
      }
      return WEXITSTATUS(status);
    };
    // The save has fewer than k counted operations once the child exits with 0, and the loop ends
    // there. The bound of 60 stops a save that never finishes.
    for (int k = 1; k < 60 && !completedAt; ++k) {
      SCOPED_TRACE(k);
      if (k == 3) {
        EXPECT_EQ(tryCrash(0), 7);  // a crash while removing what try 2 left
      }
      const int code = tryCrash(k);
      ASSERT_TRUE(code == 7 || code == 0) << code;
      if (code == 0) completedAt = k;
    }
    ASSERT_GT(completedAt, 0);
    EXPECT_GT(sawOld, 3);  // crashes before the new scene took the name
    EXPECT_GE(sawNew, 2);  // the last try, and a crash before syncing the folder
    // The temporaries of crashed saves go with the next save.
    ASSERT_TRUE(SaveScene(doc, SAVE_NORMAL));
    EXPECT_EQ(SavedMark(link), 2);
    const std::vector<std::string> left =
        backup ? std::vector<std::string>{"c.zvj", "c.zvj.bac"} : std::vector<std::string>{"c.zvj"};
    EXPECT_EQ(TempDirNames(real), left);
  }
}

TEST_F(DocSaveTest, FailedSaveLeavesSceneHistoryAndChangeCount) {
  SceneDoc doc;
  MakeScene(doc);
  Change(doc, 1);
  Change(doc, 2);
  // The folder doesn't exist, so the write fails without any hook.
  doc.file_name.Assign(File("no/such/folder/x.zvj").c_str());
  const std::string before = Dump(doc);
  const int32_t undoCount = doc.undolist.Count();
  EXPECT_FALSE(SaveScene(doc, SAVE_NORMAL));
  EXPECT_EQ(Dump(doc), before);
  EXPECT_EQ(doc.undolist.Count(), undoCount);
  EXPECT_EQ(doc.changed, 2);
  // The failed save must also close any undo group it opened, or the next save would stop on the
  // holding check.
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(std::string(doc.file_name.Text()), File("no/such/folder/x.zvj"));
  ASSERT_EQ(ui.boxes.size(), 1u);
  const std::string& text = ui.boxes[0].text;
  // rfind with position 0 tests only the start of the text, so this is a prefix check; the message
  // must also end with the reason that SceneIoErrorText still holds after the save.
  EXPECT_EQ(text.rfind("File could not be written(3x), please re-save!\r", 0), 0u);
  const std::string tail = std::string("Error: ") + SceneIoErrorText();
  EXPECT_GT(std::strlen(SceneIoErrorText()), 0u);
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(ui.boxes[0].type, UIB_OK | UII_WARNING);
}

TEST_F(DocSaveTest, AskSaveAnswers) {
  struct Case {
    int32_t answer;  // 0: no question expected
    int32_t autosaveEnable;
    bool result;
    bool saved;
    int32_t changedAfter;
  } cases[] = {
      {UIA_YES, 2, true, true, 0},
      {UIA_NO, 2, true, false, 0},
      {UIA_CANCEL, 2, false, false, 1},
      {0, 1, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    SetPrefInt(PREF_autosaveEnable, c.autosaveEnable);
    SetPrefInt(PREF_AUTOSAVE, 5);
    SceneDoc doc;
    MakeScene(doc);
    const std::string path = File("ask.zvj");
    // All cases share one path; without this the file saved for Yes would still be there when No
    // expects none.
    std::remove(path.c_str());
    doc.file_name.Assign(path.c_str());
    Change(doc, 1);
    ui.boxes.clear();
    // Queued only where a question is expected, since an unused answer would be taken by a later
    // case.
    if (c.answer) ui.answers.push_back(c.answer);
    EXPECT_EQ(doc.AskSave(), c.result);
    EXPECT_EQ(ui.boxes.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_EQ(ui.boxes[0].text, "Scene changed, save file?");
    }
    EXPECT_EQ(FileReadable(path.c_str()), c.saved);
    EXPECT_EQ(doc.changed, c.changedAfter);
  }
  // An unchanged scene needs no question: no answer is queued here, and AskSave still returns
  // true.
  SceneDoc clean;
  EXPECT_TRUE(clean.AskSave());
}

TEST_F(DocSaveTest, SaveInsideAnOpenGroupIsAnInternalError) {
  SceneDoc doc;
  MakeScene(doc);
  doc.file_name.Assign(File("g.zvj").c_str());
  doc.BeginUndo();
  // The check on holding has to stop the save before anything is written; the missing file below
  // confirms it.
  EXPECT_ZV_ASSERT(SaveScene(doc, SAVE_NORMAL), "!holding");
  doc.AbandonUndo();
  EXPECT_FALSE(FileReadable(File("g.zvj").c_str()));
}

}  // namespace

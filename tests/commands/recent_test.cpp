/*
 * Tests the recent-item lists kept in the preferences and the sound played after long tasks. The
 * fixture points the preference path, program folder, sound hooks and task clock at test versions
 * and puts the old ones back afterwards. List tests add items, then read them back through the
 * accessors or from the preference file on disk. Sound tests move gNow between a start and an end
 * call and look at what RecordingSound collected.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "scenedb/iosvc.h"
#include "prefs/prefs.h"
#include "commands/recent.h"
#include "prefs/testkit.h"
#include "support/tempdir.h"

namespace {

// Stands in for real playback by noting each request. The lists only grow, so a test clears played
// before the part it wants to count.
class RecordingSound : public SoundHooks {
 public:
  void PlayFile(const char* path) override { played.push_back(path); }
  void Beep(int32_t kind) override { beeps.push_back(kind); }
  std::vector<std::string> played;
  std::vector<int32_t> beeps;
};

// The clock's current time in seconds, set by hand so that a one-hour task takes no real time. It
// keeps its value between tests.
double gNow = 0;
double TestClock() { return gNow; }

class RecentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPath = PrefsFilePath;
    PrefsFilePath = dir.File("prefs14.dat");
    savedProgram = ProgramFolder;
    // ProgramFolder is a bare pointer into this string, so the string is a member and must not
    // change until TearDown restores the pointer. The trailing slash matters, since expected sound
    // paths are formed by plain joining.
    program = dir.Path() + "/prog/";
    ProgramFolder = program.c_str();
    savedSound = SetSoundHooks(&sound);
    savedClock = SetTaskClock(TestClock);
  }
  void TearDown() override {
    // Runs while the recorder and test clock are still installed, so a sound set off by ending a
    // leftover task goes to the recorder.
    TaskDoneSound(1);  // no task left timed
    SetTaskClock(savedClock);
    SetSoundHooks(savedSound);
    ProgramFolder = savedProgram;
    PrefsFilePath = savedPath;
  }

  // Reads the in-memory list, newest first.
  std::vector<std::string> Files() {
    std::vector<std::string> v;
    Str s;
    for (int32_t k = 0; k < RecentFileCount(); ++k) {
      RecentFile(k, s);
      v.push_back(s.Text());
    }
    return v;
  }

  // The recent files as the preference file holds them.
  std::vector<std::string> FilesOnDisk() {
    SceneDb db;
    std::vector<std::string> v;
    // The marker keeps a failed read from looking like an empty list in a comparison.
    if (!ReadScene(db, PrefsFilePath.c_str())) return {"<unreadable>"};
    Str s;
    for (int32_t k = 0; k < db.GetSafeCount(PREF_MRU); ++k) {
      db.GetString(s, PREF_MRU, k);
      v.push_back(s.Text());
    }
    return v;
  }

  ScopedPrefs prefs;
  TempDir dir;
  std::string savedPath, program;
  const char* savedProgram = nullptr;
  RecordingSound sound;
  SoundHooks* savedSound = nullptr;
  TaskClockFn savedClock = nullptr;
};

TEST_F(RecentTest, FilesGoFirstWithoutCaseDuplicatesAndReachTheFile) {
  EXPECT_EQ(RecentFileCount(), 0);
  for (const char* f : {"C:\\a.zvj", "C:\\b.zvj", "C:\\Scenes\\Shot.zvj", "C:\\c.zvj", "C:\\d.zvj"}) AddRecentFile(f);
  EXPECT_EQ(Files(), (std::vector<std::string>{"C:\\d.zvj", "C:\\c.zvj", "C:\\Scenes\\Shot.zvj", "C:\\b.zvj",
                                               "C:\\a.zvj"}));
  // The same path in other letter case at position 2: one item, as added, on top.
  AddRecentFile("c:\\scenes\\SHOT.zvj");
  const std::vector<std::string> expected = {"c:\\scenes\\SHOT.zvj", "C:\\d.zvj", "C:\\c.zvj", "C:\\b.zvj",
                                             "C:\\a.zvj"};
  EXPECT_EQ(Files(), expected);
  EXPECT_EQ(FilesOnDisk(), expected);
  // Adding a recent file leaves no undo step behind, and the suppress counter is back at zero, so
  // later preference edits are not affected.
  EXPECT_EQ(AppPrefs->undolist.Count(), 0);
  EXPECT_EQ(AppPrefs->suppress, 0);

  Str s = Str::FromCStr("x");
  // Five items occupy 0 to 4, so 5 is just past the end. An index outside the list empties the
  // string instead of leaving the old "x".
  RecentFile(5, s);
  EXPECT_STREQ(s.Text(), "");
  RecentFile(-1, s);
  EXPECT_STREQ(s.Text(), "");
}

TEST_F(RecentTest, LengthLimits) {
  struct Case {
    int32_t limit;
    int32_t added;
    int32_t kept;
  };
  // For {4, 12, 4}, f0 to f10 go in under limit 10, then the limit drops to 4 and "last" is added.
  // That leaves last, f10, f9, f8, and the oldest is f(12 - 4) = f8. A negative limit behaves like
  // zero.
  const Case cases[] = {{10, 12, 10}, {4, 12, 4}, {0, 3, 0}, {-2, 3, 0}};
  for (const Case& c : cases) {
    SetPrefInt(PREF_mrucount, 10);
    AppPrefs->suppress++;
    AppPrefs->MakeNode(PREF_MRU);
    AppPrefs->suppress--;
    for (int32_t i = 0; i < c.added - 1; ++i) AddRecentFile(("f" + std::to_string(i)).c_str());
    SetPrefInt(PREF_mrucount, c.limit);  // lowered: the next addition trims
    // Removed so that the file's existence at the end can only come from the final addition.
    std::filesystem::remove(PrefsFilePath);
    AddRecentFile("last");
    EXPECT_EQ(RecentFileCount(), c.kept) << c.limit;
    if (c.kept > 0) {
      Str s;
      RecentFile(0, s);
      EXPECT_STREQ(s.Text(), "last");
      RecentFile(c.kept - 1, s);
      EXPECT_EQ(std::string(s.Text()), "f" + std::to_string(c.added - c.kept)) << c.limit;
    }
    EXPECT_TRUE(std::filesystem::exists(PrefsFilePath)) << "written even when nothing is kept";
  }
}

TEST_F(RecentTest, ExportsAndScriptsStayInMemory) {
  // "maya" replaces "Maya" and moves to the front; FBX and Nuke then push it to index 2, and
  // Blender drops off the end.
  for (const char* e : {"Maya", "Blender", "maya", "FBX", "Nuke"}) AddRecentExport(e);
  ASSERT_EQ(RecentExportCount(), 3);  // mruexpcount 3
  Str s;
  RecentExport(0, s);
  EXPECT_STREQ(s.Text(), "Nuke");
  RecentExport(2, s);
  EXPECT_STREQ(s.Text(), "maya");

  SetPrefInt(PREF_mruruncount, 2);
  for (const char* e : {"a.py", "b.py", "A.PY"}) AddRecentScript(e);
  ASSERT_EQ(RecentScriptCount(), 2);
  RecentScript(0, s);
  EXPECT_STREQ(s.Text(), "A.PY");
  RecentScript(1, s);
  EXPECT_STREQ(s.Text(), "b.py");
  // Unlike AddRecentFile, these additions do not write the preference file.
  EXPECT_FALSE(std::filesystem::exists(PrefsFilePath));
}

TEST_F(RecentTest, ListsWithoutAStoreAreEmpty) {
  SceneDb* mine = AppPrefs;
  AppPrefs = nullptr;
  AddRecentFile("x");
  AddRecentExport("x");
  EXPECT_EQ(RecentFileCount(), 0);
  EXPECT_EQ(RecentScriptCount(), 0);
  // Put back before the test ends, because the fixture's teardown still works with the
  // preferences.
  AppPrefs = mine;
  EXPECT_FALSE(std::filesystem::exists(PrefsFilePath));
}

TEST_F(RecentTest, DoneSoundAfterLongTasks) {
  struct Case {
    double seconds;
    bool plays;
  };
  // The threshold is inclusive: 179 seconds is silent, 180 plays.
  const Case cases[] = {{0, false}, {179, false}, {180, true}, {3600, true}};
  for (const Case& c : cases) {
    sound.played.clear();
    gNow = 1000;
    TaskDoneSound(0);
    gNow = 1000 + c.seconds;
    TaskDoneSound(1);
    EXPECT_EQ(sound.played.size(), c.plays ? 1u : 0u) << c.seconds;
    if (c.plays) {
      EXPECT_EQ(sound.played[0], program + "hurrah.wav");
    }
  }

  // A second start keeps the first; an end without a start is silent.
  sound.played.clear();
  // Measured from the first start, the task lasts 181 seconds and plays; measured from the second
  // it would last 11 and stay silent. The end at 400 adds nothing because the task was already
  // closed. Starting at 0 also shows that a zero clock reading counts as a start.
  gNow = 0;
  TaskDoneSound(0);
  gNow = 170;
  TaskDoneSound(0);
  gNow = 181;
  TaskDoneSound(1);
  gNow = 400;
  TaskDoneSound(1);
  EXPECT_EQ(sound.played.size(), 1u);

  struct Name {
    const char* pref;
    std::string file;
  };
  const std::string longName(300, 'a');
  // A name containing a slash or backslash is used as it is, a bare name is looked up in the
  // program folder, and an empty one turns the sound off. The 300-character name must come through
  // uncut.
  const Name names[] = {{"C:/sounds/done.wav", "C:/sounds/done.wav"},
                        {"D:\\s\\x.wav", "D:\\s\\x.wav"},
                        {"ding.wav", program + "ding.wav"},
                        {longName.c_str(), program + longName},
                        {"", ""}};
  // With no minimum duration, a task that starts and ends at the same clock reading is long enough
  // to play.
  SetPrefDouble(PREF_sndafter, 0.0);
  for (const Name& n : names) {
    sound.played.clear();
    SetPrefString(PREF_doneSound, n.pref);
    TaskDoneSound(0);
    TaskDoneSound(1);
    if (n.file.empty()) {
      EXPECT_TRUE(sound.played.empty());
    } else {
      ASSERT_EQ(sound.played.size(), 1u);
      EXPECT_EQ(sound.played[0], n.file);
    }
  }
}

}  // namespace

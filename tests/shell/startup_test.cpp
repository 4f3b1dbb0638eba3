/*
 * Runs the program's start-up and shut-down in-process through RunProgram, with a fake platform in
 * place of the operating system. The fake logs the steps it is asked for, and its message loop
 * calls a test body while the document and preferences are live. What start-up leaves on disk is
 * read back afterwards or by a second run in the same user folder. The fixture saves and restores
 * the global preferences, path and step table around each test. Smaller tests call the decisions,
 * tables and memory relief directly, without a run.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cpufeat.h"
#include "foundation/folders.h"
#include "imageio/options.h"
#include "imaging/imgbuf.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "shell/cmdline.h"
#include "foundation/errlog.h"
#include "shell/imgprefs.h"
#include "shots/colormaps.h"
#include "planar/zsampler.h"
#include "scripting/scriptcmds.h"
#include "scenedb/iosvc.h"
#include "commands/keymap.h"
#include "scene/newscene.h"
#include "prefs/colors.h"
#include "prefs/prefdesc.h"
#include "prefs/prefs.h"
#include "prefs/settingdef.h"
#include "support/expect_assert.h"
#include "support/readfile.h"
#include "support/tempdir.h"
#include "support/ui_script.h"
#include "viewmodel/base/uistate.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& text) {
  // Binary mode keeps "\r\n" as given, which the crash marker test needs, and opening replaces
  // earlier content.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Message boxes other than the notice that an opened file was upgraded.
size_t Questions(const ScriptedUi& ui) {
  size_t n = 0;
  // rfind with position 0 matches only at the very start of the text, so the comparison adds 1 for
  // each box that does not begin with the notice.
  for (const auto& b : ui.boxes) n += b.text.rfind("File version updated", 0) != 0;
  return n;
}

// Records the steps start-up asks of the system; the message loop runs a test body.
class FakePlatform : public StartupPlatform {
 public:
  // Steps in the order they were asked for. Some entries also encode the state at that moment, so
  // one comparison of the list checks both.
  std::vector<std::string> calls;
  uint32_t features = CPU_AVX | CPU_SSE41;
  std::string userFolder;
  int32_t processors = 8;
  // Stays -1 until start-up asks for a pool, which keeps "not asked" apart from a request for 0
  // workers.
  int32_t poolRequest = -1;
  // Returned by the message loop and expected back as the result of RunProgram.
  int32_t loopCode = 0;
  std::function<void(SceneDoc&)> inLoop;
  std::string refusal;

  void (*languageDialog)() = nullptr;  // the language question's dialog; null: none
  bool HasLanguageDialog() override { return languageDialog != nullptr; }
  void RunLanguageDialog() override { languageDialog(); }

  void InitCom() override { calls.push_back("com"); }
  void RefuseProcessor(const char* text) override { refusal = text; }
  uint32_t ProcessorFeatures() override { return features; }
  std::string scriptPath;  // ZENTROVUE_SCRIPT_PATH when not empty
  bool driveLetters = false;  // "Q:\a\b" is the engine's "/a/b"
  // The user folder is returned even when empty, as "" and not null, while an empty script path
  // counts as an unset variable. The pointers lead into the member strings, so those must not
  // change while a caller still uses the result.
  const char* GetEnv(const char* name) override {
    if (std::strcmp(name, "ZENTROVUE_USER_FOLDER") == 0) return userFolder.c_str();
    if (std::strcmp(name, "ZENTROVUE_SCRIPT_PATH") == 0 && !scriptPath.empty()) return scriptPath.c_str();
    return nullptr;
  }
  std::string EnginePath(const char* path) override {
    std::string p = path ? path : "";
    // Paths without the drive prefix pass through unchanged. With the switch on, "Q:\abs\a.kdv"
    // loses two characters and has its slashes turned, giving "/abs/a.kdv".
    if (!driveLetters || p.rfind("Q:", 0) != 0) return p;
    p.erase(0, 2);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
  }
  void ShowVersion() override { calls.push_back("version"); }
  void RegisterWindowClasses() override { calls.push_back("classes"); }
  void RegisterSplashClass() override { calls.push_back("splash-class"); }
  void InstallOutOfMemoryHandler() override { calls.push_back("oom"); }
  // Logged under another name if the preferences are not there yet, so a wrong order shows up in
  // the list of calls.
  void InitDpiAwareness() override { calls.push_back(AppPrefs ? "dpi" : "dpi-without-prefs"); }
  int32_t ProcessorCount() override { return processors; }
  void StartWorkerPool(int32_t requested) override { poolRequest = requested; }
  bool CreateMainWindow(SceneDoc& doc) override {
    // The window may be made once the document is the global one and the preference file is on
    // disk; otherwise the log shows "window-too-early".
    calls.push_back(AppDoc == &doc && fs::exists(PrefsFilePath) ? "window" : "window-too-early");
    return true;
  }
  void MakeSplashLayout(SceneDoc&) override { calls.push_back("splash-layout"); }
  void StartUpdateCheck() override { calls.push_back("update-check"); }
  int32_t RunMessageLoop() override {
    calls.push_back("loop");
    if (inLoop) inLoop(*AppDoc);
    return loopCode;
  }
  // The main window must be forgotten after both globals have been cleared; if either remains, the
  // entry differs from the expected one.
  void ForgetMainWindow() override { calls.push_back(AppPrefs || AppDoc ? "forget-early" : "forget"); }
  void DeletePrefGdiObjects() override { calls.push_back("gdi"); }
};

// Test hooks of later subsystems, reset for each test.
// Start-up's jobs, logged; installed while it lives.
struct StepLog final : StartupJobHooks {
  // Keeps the hooks that were installed before and puts them back on destruction. Nested logs must
  // therefore end in reverse order, as scopes do.
  StepLog() { prev = SetStartupJobHooks(this); }
  ~StepLog() override { SetStartupJobHooks(prev); }
  void RunBatchJobs(SceneDoc&) override { calls.push_back("batch"); }
  bool StartListener(int32_t port, const char* pin) override {
    calls.push_back("listener " + std::to_string(port) + " " + pin);
    return true;
  }
  StartupJobHooks* prev = nullptr;
  std::vector<std::string> calls;
};

// The preference file of a run holds the descriptor table's defaults.
void ExpectFactoryPrefsFile(const std::string& path) {
  // Reads the file into a database of its own, so the check sees what is on disk and not the live
  // preferences.
  SceneDb db;
  ASSERT_NE(ReadScene(db, path.c_str()), 0) << path;
  int32_t checked = 0;
  for (int32_t r = 0; r < kPrefsGUIRows; ++r) {
    const SettingDef& d = prefsGUI[r];
    // Headings, buttons and rows without an attribute have no stored value to compare; the
    // SD_NNMODEL rows are left out as well.
    if (d.attr <= 0 || d.code == SD_HEADING || d.code == SD_BUTTON || d.code == SD_NNMODEL) continue;
    const PrefDef* def = FindPrefDef(d.attr);
    ASSERT_NE(def, nullptr) << d.key;
    ++checked;
    switch (d.code) {
      case SD_TEXT:
      case SD_COMPRESSION: {
        ASSERT_EQ(db.GetType(d.attr), DT_STR) << d.key;
        Str s;
        db.GetString(s, d.attr);
        EXPECT_STREQ(s.Text(), d.dflt) << d.key;
        break;
      }
      case SD_CHECK:
      case SD_CHOICE:
        ASSERT_EQ(db.GetType(d.attr), DT_INT) << d.key;
        // The table holds defaults as text, so the stored number is turned into decimal text for
        // the comparison.
        EXPECT_EQ(std::to_string(db.GetInt(d.attr)), d.dflt) << d.key;
        break;
      case SD_INT: {
        ASSERT_EQ(db.GetType(d.attr), DT_INT) << d.key;
        const int32_t v = db.GetInt(d.attr);
        // A row with a positive wideAbove has two valid defaults, number and wideNumber, and the
        // file may hold either.
        EXPECT_TRUE(v == static_cast<int32_t>(def->number) ||
                    (def->wideAbove > 0 && v == static_cast<int32_t>(def->wideNumber)))
            << d.key << " " << v;
        break;
      }
      default: {
        ASSERT_EQ(db.GetType(d.attr), DT_DBL) << d.key;
        const double v = db.GetDouble(d.attr);
        // This default depends on the machine, so no fixed number can be expected, just a positive
        // one.
        if (std::strcmp(d.key, "maxcache") == 0) {
          EXPECT_GT(v, 0) << d.key;  // from the machine's memory
        } else {
          EXPECT_TRUE(std::fabs(v - def->number) < 1e-9 || (def->wideAbove > 0 && std::fabs(v - def->wideNumber) < 1e-9))
              << d.key << " " << v;
        }
      }
    }
  }
  // Guards against a table or a filter that skips nearly everything, which would let the loop pass
  // without checking much.
  EXPECT_GT(checked, 350);
}

// The key file of a first run holds the factory bindings.
void ExpectFactoryKeyFile(const std::string& path, const std::string& scratch) {
  KeyMap factory;
  // Loading with a null path gives the built-in bindings. Saving them through the same writer
  // yields the expected bytes, so no copy of the key table is needed here.
  factory.Load(nullptr);
  const std::string factoryPath = scratch + "/factory.ini";
  ASSERT_TRUE(factory.Save(factoryPath.c_str()));
  const std::string got = ReadBytes(path);
  // Without this, two empty results would compare as equal.
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(got, ReadBytes(factoryPath));
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Neither this folder nor its parent exists yet, and the path contains a space, so start-up
    // has to create nested folders and handle the space.
    platform.userFolder = dir.Path() + "/user folder/Zentrovue";
    savedSteps = AppStartupSteps();
    savedPrefsPath = PrefsFilePath;
    PrefsFilePath.clear();
    savedPrefs = AppPrefs;
    // The earlier preferences are set aside, not deleted; a run starts from null and TearDown puts
    // them back.
    AppPrefs = nullptr;
  }
  void TearDown() override {
    AppStartupSteps() = savedSteps;
    PrefsFilePath = savedPrefsPath;
    // Frees preferences a test has left behind, as those calling InitPrefs may do, before the
    // saved pointer overwrites them. After a complete run the pointer is null and the delete does
    // nothing.
    delete AppPrefs;
    AppPrefs = savedPrefs;
    MemoryPrefDefaults();
  }
  int32_t Run(const char* line) {
    // Each run must work out the path itself; a second run in one test would otherwise start with
    // the path of the first.
    PrefsFilePath.clear();
    return RunProgram(line, platform);
  }
  std::string User(const char* name) const { return platform.userFolder + "/" + name; }
  // A new scene saved at path.
  static void SaveNewScene(const std::string& path) {
    SceneDoc doc;
    int32_t camera = 0;
    NewScene(doc, &camera);
    doc.file_name.Assign(path.c_str());
    // A failed ASSERT returns from this helper and not from the test, which is why callers wrap it
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(SaveScene(doc, SAVE_NORMAL));
  }

  TempDir dir;
  FakePlatform platform;
  ScriptedUi ui;
  StartupSteps savedSteps;
  std::string savedPrefsPath;
  SceneDb* savedPrefs = nullptr;
};

TEST_F(StartupTest, FirstStartMakesTheUserFilesAndASecondReadsThemBack) {
  std::string title;
  platform.inLoop = [&](SceneDoc& doc) {
    EXPECT_STREQ(doc.file_name.Text(), "");
    EXPECT_STREQ(UserFolder, platform.userFolder.c_str());
    // Changed while the program runs and not saved here, so the second start can see 1234 only if
    // shut-down wrote it.
    SetPrefInt(PREF_defwinw, 1234);  // written at shut-down
    UiState(*AppDoc).SetViewFlag(VIEW_SHADOWS, true);
  };
  platform.loopCode = 7;
  EXPECT_EQ(Run(""), 7);
  const std::vector<std::string> order = {"com",   "classes",      "oom",  "dpi",    "splash-class", "window",
                                          "splash-layout", "update-check", "loop", "forget", "gdi"};
  EXPECT_EQ(platform.calls, order);
  EXPECT_EQ(platform.poolRequest, 8);  // one worker per processor by default
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(fs::exists(User(ErrorLog::kFileName)));
  EXPECT_TRUE(fs::is_directory(User("Custom Meshes")));
  ExpectFactoryKeyFile(User("keybd14.ini"), dir.Path());
  // Shut-down has to leave the globals null; the next run and TearDown build on that.
  EXPECT_EQ(AppDoc, nullptr);
  EXPECT_EQ(AppPrefs, nullptr);
  EXPECT_EQ(AppErrorLog, nullptr);

  // The second start reads back what the first wrote.
  const auto keysWritten = fs::last_write_time(User("keybd14.ini"));
  platform.calls.clear();
  platform.inLoop = [&](SceneDoc&) {
    EXPECT_EQ(PrefInt(PREF_defwinw), 1234);
    // The shadow flag was set through the view state in the first run and comes back as a
    // preference, so the two are tied together across runs.
    EXPECT_EQ(PrefInt(PREF_shadowena), 1);
  };
  platform.loopCode = 0;
  EXPECT_EQ(Run("-mw"), 0);
  EXPECT_EQ(fs::last_write_time(User("keybd14.ini")), keysWritten);
  EXPECT_TRUE(ui.boxes.empty());
}

// The language dialog of a test: counts its showings and answers OK (the
// question off) or Cancel.
struct LanguageStep {
  // Static because languageDialog is a plain function pointer, which cannot carry an object along.
  // Each case sets both values again before its run.
  static int shown;
  static bool ok;
  static void Dialog() {
    ++shown;
    if (ok) SetPrefInt(PREF_ttAutoSet, 0);
  }
};
int LanguageStep::shown = 0;
bool LanguageStep::ok = true;

TEST_F(StartupTest, TheLanguageQuestionBelongsToTheFirstStartOfAUserFolder) {
  platform.languageDialog = &LanguageStep::Dialog;
  // Reads the file itself, not the live preferences, to tell a saved answer from one held in
  // memory. The -99 marks a file that could not be read.
  auto storedAutoSet = [this] {
    SceneDb db;
    return ReadScene(db, User(kPrefsFileName).c_str()) ? db.GetInt(PREF_ttAutoSet) : -99;
  };
  // The first case opens its lock file before start-up has had a chance to create the folder.
  fs::create_directories(platform.userFolder);
  struct Case {
    const char* name;
    bool answerOk, otherAsks;
    int shown;       // showings in this start
    int storedAfter;  // ttAutoSet in the file while the program runs
  };
  // The order of the cases matters, since they share one user folder. The stored value stays 1
  // until OK is answered, and the 0 saved then keeps the last case from asking.
  const Case cases[] = {
      {"another start asks: this one does not", true, true, 0, 1},
      {"first start, Cancel: asked again next time", false, false, 1, 1},
      {"first start, OK: saved at once", true, false, 1, 0},
      {"a later start", true, false, 0, 0},
  };
  for (const Case& c : cases) {
    LanguageStep::shown = 0;
    LanguageStep::ok = c.answerOk;
    // Another start of the folder holds the question's lock.
    int other = -1;
    if (c.otherAsks) {
      other = ::open(User("language.lock").c_str(), O_RDWR | O_CREAT, 0644);
      // A flock belongs to the opened file and not to the process, so a second open in this same
      // process is refused as another program's would be. Closing the descriptor after the run
      // releases it.
      ASSERT_GE(other, 0);
      ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    }
    int stored = -1;
    // The value is read inside the loop, so a 0 there proves the answer was saved before the loop
    // began and not at shut-down.
    platform.inLoop = [&](SceneDoc&) { stored = storedAutoSet(); };
    platform.loopCode = 0;
    EXPECT_EQ(Run(""), 0) << c.name;
    if (other >= 0) ::close(other);
    EXPECT_EQ(LanguageStep::shown, c.shown) << c.name;
    EXPECT_EQ(stored, c.storedAfter) << c.name;
  }
}

TEST_F(StartupTest, FreshPreferenceFileHoldsTheFactoryDefaults) {
  // With ZV_CHECK_USER_FOLDER the files of a run of the program are checked
  // instead (the user-interface smoke test does this).
  const char* other = std::getenv("ZV_CHECK_USER_FOLDER");
  std::string folder = other && *other ? other : platform.userFolder;
  if (!other || !*other) {
    // The files are checked while the program runs, as start-up wrote them, and again below after
    // shut-down has had its chance to rewrite them.
    platform.inLoop = [&](SceneDoc&) {
      ExpectFactoryPrefsFile(User("prefs14.dat"));
      ExpectFactoryKeyFile(User("keybd14.ini"), dir.Path());
    };
    EXPECT_EQ(Run(""), 0);
  }
  ExpectFactoryPrefsFile(folder + "/prefs14.dat");
  ExpectFactoryKeyFile(folder + "/keybd14.ini", dir.Path());
  EXPECT_TRUE(fs::exists(folder + "/" + ErrorLog::kFileName));
}

TEST_F(StartupTest, ImageLibrariesTakeTheLoadedPreferences) {
  const ImageIoOptions savedOptions = CurrentImageIoOptions();
  const int32_t savedColor = EmptyImageColor();
  platform.inLoop = [&](SceneDoc&) {
    SetPrefInt(PREF_writeIFL, 0);  // written at shut-down
    SetPrefDouble(PREF_defaultFPS, 30.0);
    SetPrefColor(PREFCOLOR_EMPTY_IMAGES, 0x102030);
  };
  EXPECT_EQ(Run(""), 0);
  // Both settings go back to neutral values, so what the second run finds can only have come from
  // the preference file.
  SetImageIoOptions(ImageIoOptions{});
  SetEmptyImageColor(0);
  platform.inLoop = [&](SceneDoc&) {
    const ImageIoOptions o = CurrentImageIoOptions();
    EXPECT_EQ(o.writeIflLists, 0);
    EXPECT_EQ(o.defaultFrameRate, 30.0);
    EXPECT_STREQ(o.versionText, VersionText());
    EXPECT_EQ(EmptyImageColor(), 0x102030);
  };
  EXPECT_EQ(Run(""), 0);
  // These settings outlive the run, so they are put back for the tests that follow.
  SetImageIoOptions(savedOptions);
  SetEmptyImageColor(savedColor);
}

TEST_F(StartupTest, EarlyEnds) {
  // Without AVX only the refusal is shown: no folder, no log.
  platform.features = CPU_SSE41 | CPU_SSE42;
  EXPECT_EQ(Run(""), 0);
  EXPECT_STREQ(platform.refusal.c_str(), kNoAvxText);
  EXPECT_FALSE(fs::exists(platform.userFolder));

  // The version after -b: the folder and the log exist, nothing else runs.
  platform.features = CPU_AVX;
  platform.calls.clear();
  EXPECT_EQ(Run("-b -v"), 0);
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"com", "version"}));
  EXPECT_TRUE(fs::exists(User(ErrorLog::kFileName)));
  EXPECT_FALSE(fs::exists(User("prefs14.dat")));

  // Batch mode: the batch processor runs, no window, preferences not written back.
  // Without a batch processor (the headless form) that is logged.
  EXPECT_EQ(Run("-b"), 0);
  EXPECT_NE(ReadBytes(User(ErrorLog::kFileName)).find("there is no batch processor"), std::string::npos);
  // Lives to the end of the test, so the later batch runs are recorded as well.
  StepLog jobs;
  platform.calls.clear();
  EXPECT_EQ(Run("-b"), 0);
  EXPECT_EQ(jobs.calls, std::vector<std::string>{"batch"});
  EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), "window"), 0);
  // The preference file exists after the earlier batch runs. Its unchanged write time after one
  // more shows that batch mode does not write it back.
  const auto written = fs::last_write_time(User("prefs14.dat"));
  platform.calls.clear();
  EXPECT_EQ(Run("-b"), 0);
  EXPECT_EQ(fs::last_write_time(User("prefs14.dat")), written);
  EXPECT_EQ(AppDoc, nullptr);
  EXPECT_EQ(AppPrefs, nullptr);

  // No application-data folder and no variable.
  platform.userFolder.clear();
  // Its own userFolder is empty and AppDataFolder fails, so neither source names a folder and the
  // run ends with -1. RunProgram is called directly because Run would pass the fixture's platform.
  struct NoAppData : FakePlatform {
    bool AppDataFolder(std::string&) override { return false; }
  } bare;
  EXPECT_EQ(RunProgram("", bare), -1);
}

TEST_F(StartupTest, FileNamedOnTheCommandLine) {
  // A scene to open.
  const std::string scene = dir.Path() + "/my shot.zvj";
  ASSERT_NO_FATAL_FAILURE(SaveNewScene(scene));
  // Relative paths are taken in the folder the program was started in.
  const std::string here = fs::current_path().string() + "/";
  struct Case {
    std::string line;
    std::string fileName;  // of the document in the loop
    std::string startFile;
    std::string meshFile;
    size_t boxes;
    bool splash;
  };
  // A file named on the line takes precedence over -start, so b.MWJ replaces a.kdv. The splash
  // layout appears just for the two lines with -start alone; even a missing scene or the
  // unrecognised shot.0001 suppresses it. The folder "sub" does not exist, so "sub/.." has to be
  // resolved from the text.
  const Case cases[] = {
      {"\"" + scene + "\"", scene, "", "", 0, false},
      {"\"" + dir.Path() + "/missing.zvj\"", "", "", "", 1, false},
      {"+mode fast run.py", "", here + "run.py", "", 0, false},
      {"-start a.kdv b.MWJ", "", here + "b.MWJ", "", 0, false},
      {"-start a.kdv", "", here + "a.kdv", "", 0, true},
      {"-start /abs/a.kdv", "", "/abs/a.kdv", "", 0, true},
      {"part.OBJ", "", "", here + "part.OBJ", 0, false},
      {"sub/../part.OBJ", "", "", here + "part.OBJ", 0, false},
      {"shot.0001", "", "", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ui.boxes.clear();
    platform.calls.clear();
    // The expectations in the loop body would vanish unnoticed if the loop were not reached, so
    // the run itself is checked.
    bool ran = false;
    platform.inLoop = [&](SceneDoc& doc) {
      ran = true;
      EXPECT_STREQ(doc.file_name.Text(), c.fileName.c_str());
      EXPECT_EQ(StartFile ? std::string(StartFile) : "", c.startFile);
      EXPECT_EQ(StartMeshFile ? std::string(StartMeshFile) : "", c.meshFile);
    };
    EXPECT_EQ(Run(c.line.c_str()), 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(Questions(ui), c.boxes);
    EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), "splash-layout"), c.splash ? 1 : 0);
  }
}

// Paths in the operating system's own form (drive letters under Wine) reach
// the engine in its form: the file to open, -start, -scripts and the
// script-path variable.
TEST_F(StartupTest, DriveLetterPathsAreTakenInTheEnginesForm) {
  const std::string scene = dir.Path() + "/my shot.zvj";
  ASSERT_NO_FATAL_FAILURE(SaveNewScene(scene));
  // Turns "/abs/a.kdv" into "Q:\abs\a.kdv", the reverse of the fake's EnginePath.
  auto dos = [](std::string p) {
    std::replace(p.begin(), p.end(), '/', '\\');
    return "Q:" + p;
  };
  platform.driveLetters = true;
  // One folder has the drive form and the other the engine's, so the list must be split at the
  // semicolon before each piece is converted.
  platform.scriptPath = dos("/env one") + ";/env two";
  std::string fileName, startFile;
  std::vector<std::string> folders;
  // Values are copied out during the loop, because the document is gone once Run returns.
  platform.inLoop = [&](SceneDoc& doc) {
    fileName = doc.file_name.Text();
    startFile = StartFile ? StartFile : "";
    folders = ScriptFolderList();
  };
  const std::string line = "-scripts \"" + dos("/cmd folder") + "\" -start " + dos("/abs/a.kdv") + " \"" + dos(scene) + "\"";
  EXPECT_EQ(Run(line.c_str()), 0);
  EXPECT_EQ(fileName, scene);
  EXPECT_EQ(startFile, "/abs/a.kdv");
  for (const char* want : {"/env one", "/env two", "/cmd folder"})
    EXPECT_NE(std::find(folders.begin(), folders.end(), want), folders.end()) << want;
  for (const std::string& f : folders) EXPECT_EQ(f.find("Q:"), std::string::npos) << f;
  EXPECT_EQ(Questions(ui), 0u);
  platform.scriptPath.clear();
}

TEST_F(StartupTest, CrashRecovery) {
  const std::string scene = dir.Path() + "/crashed_recovered.zvj";
  ASSERT_NO_FATAL_FAILURE(SaveNewScene(scene));
  fs::create_directories(platform.userFolder);
  const std::string marker = User("last_crash_file.txt");
  std::string opened;
  // Set on each run that reaches the loop, so an empty string afterwards means a new, unnamed
  // scene was shown.
  platform.inLoop = [&](SceneDoc& doc) { opened = doc.file_name.Text(); };

  // Yes opens it; the marker goes.
  WriteFile(marker, scene + "\r\n");
  ui.answers = {UIA_YES};
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(opened, scene);
  ASSERT_EQ(Questions(ui), 1u);
  EXPECT_EQ(ui.boxes[0].title, "Zentrovue Crash Recovery of crashed_recovered.zvj");
  EXPECT_FALSE(fs::exists(marker));

  // No keeps the new scene; the marker goes.
  WriteFile(marker, scene + "\n");
  ui.answers = {UIA_NO};
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(opened, "");
  EXPECT_FALSE(fs::exists(marker));

  // A marker whose scene is gone is removed without a question.
  ui.boxes.clear();
  WriteFile(marker, dir.Path() + "/gone.zvj\n");
  EXPECT_EQ(Run(""), 0);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_FALSE(fs::exists(marker));

  // With a file on the command line the marker is neither read nor deleted.
  WriteFile(marker, scene + "\n");
  EXPECT_EQ(Run("other.txt"), 0);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(fs::exists(marker));

  // An over-long marker is not used, but removed.
  WriteFile(marker, std::string(5000, 'x'));
  EXPECT_EQ(Run(""), 0);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(StartupTest, ListenersOnlyWithAPin) {
  platform.inLoop = [&](SceneDoc&) {};
  {
    StepLog jobs;
    EXPECT_EQ(Run("-pin secret -port 5001 -l 5002 -pin \"\" -port 5003"), 0);
    // Of the three ports one is started, with its PIN; 5002 and 5003 are just mentioned in the
    // log.
    EXPECT_EQ(jobs.calls, std::vector<std::string>{"listener 5001 secret"});
    const std::string log = ReadBytes(User(ErrorLog::kFileName));
    EXPECT_NE(log.find("5002"), std::string::npos);
    EXPECT_NE(log.find("5003"), std::string::npos);
  }

  // Without a listener (the headless form) the start is only logged.
  EXPECT_EQ(Run("-port 6001 -pin x"), 0);
  EXPECT_NE(ReadBytes(User(ErrorLog::kFileName)).find("port 6001 would start"), std::string::npos);
}

// The script folders' lens presets and lookup tables are scanned by start-up's own steps.
TEST(StartupSteps, ScanTheScriptFolders) {
  // Compares the function pointers in the table and does not call the steps, so no folder is
  // scanned here.
  EXPECT_EQ(AppStartupSteps().scanLensFiles, &ScanLensFilesStep);
  EXPECT_EQ(AppStartupSteps().scanLookupTables, &RescanColorMaps);
  EXPECT_EQ(AppStartupSteps().initPlanarKernels, &InitPlnKernels);
  EXPECT_NE(AppStartupSteps().scanScriptFolders, nullptr);
}

TEST(StartupDecisions, WorkersUserFolderScriptPathAndFileKinds) {
  struct W {
    int32_t pref, processors, want;
  };
  // Preference 0 gives none, 1 one per processor, 2 a single worker. The rows for 3 fit half the
  // processors and those for 4 one and a half times, both rounded down: with one processor they
  // give 0 and 1.
  for (const W& w : {W{0, 8, 0}, W{1, 8, 8}, W{2, 8, 1}, W{3, 8, 4}, W{3, 1, 0}, W{4, 8, 12}, W{4, 1, 1}})
    EXPECT_EQ(RequestedWorkers(w.pref, w.processors), w.want) << w.pref << " " << w.processors;

  TempDir dir;
  std::string out;
  EXPECT_TRUE(ChooseUserFolder((dir.Path() + "/a/b").c_str(), nullptr, out));
  EXPECT_EQ(out, dir.Path() + "/a/b");
  EXPECT_TRUE(fs::is_directory(out));
  // An empty first argument counts as not given. The second is a parent folder to which
  // "/Zentrovue" is added, while the first is used as it stands.
  EXPECT_TRUE(ChooseUserFolder("", dir.Path().c_str(), out));
  EXPECT_EQ(out, dir.Path() + "/Zentrovue");
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_FALSE(ChooseUserFolder(nullptr, nullptr, out));

  Tab<char*> folders;
  // Empty pieces between semicolons are dropped, spaces inside a name stay, and a null list adds
  // nothing to what is there.
  AddScriptPathFolders(";one;;two words;", folders);
  AddScriptPathFolders(nullptr, folders);
  ASSERT_EQ(folders.Count(), 2);
  EXPECT_STREQ(folders[0], "one");
  EXPECT_STREQ(folders[1], "two words");
  // The table's strings belong to the caller and are released with free, one by one.
  for (int32_t i = 0; i < folders.Count(); ++i) std::free(folders[i]);

  struct K {
    const char* path;
    StartFileKind kind;
  };
  // Case does not matter, and the ending is that of the last path component: in "dir.zvj/file" the
  // folder's ending is ignored.
  for (const K& k : {K{"a.zvj", StartFileKind::Scene}, K{"C:\\x\\A.ZVJ", StartFileKind::Scene},
                     K{"s.py", StartFileKind::Script}, K{"s.Kdv", StartFileKind::Script},
                     K{"m.fbx", StartFileKind::Mesh}, K{"m.xyz", StartFileKind::Mesh},
                     K{"shot.0001", StartFileKind::None}, K{"dir.zvj/file", StartFileKind::None},
                     K{"", StartFileKind::None}, K{"a.png", StartFileKind::None}})
    EXPECT_EQ(StartFileKindOf(k.path), k.kind) << k.path;
}

TEST_F(StartupTest, MainWindowPlacementIsKeptForTheNextStart) {
  InitPrefs(1);
  EXPECT_TRUE(MainWindowStartsMaximised());  // the factory setting
  struct P {
    int32_t dpi, w, h;
    bool maximised;
    int32_t prefW, prefH;  // kept
  };
  // From 168 DPI sizes are stored halved and rounded down, so 1921x1333 is kept as 960x666. A DPI
  // of 0 acts like 96. The last row shows the limits: 300 is raised to 600 and 12000 lowered to
  // 10000.
  for (const P& p : {P{96, 1000, 700, false, 1000, 700}, P{0, 1000, 700, true, 1000, 700},
                     P{192, 2400, 1600, false, 1200, 800}, P{168, 1921, 1333, false, 960, 666},
                     P{96, 300, 12000, false, 600, 10000}}) {
    StoreMainWindowPlacement(p.dpi, p.w, p.h, p.maximised);
    EXPECT_EQ(PrefInt(PREF_defwinw), p.prefW) << p.w << " at " << p.dpi;
    EXPECT_EQ(PrefInt(PREF_defwinh), p.prefH) << p.h << " at " << p.dpi;
    EXPECT_EQ(MainWindowStartsMaximised(), p.maximised);
    // The next start at the same DPI gets the kept size back (within the limits).
    int32_t w = 0, h = 0;
    MainWindowSize(p.dpi, w, h);
    // Doubling the kept value does not bring back an odd pixel: a width of 1921 returns as 1920.
    const int32_t scale = p.dpi >= 168 ? 2 : 1;
    EXPECT_EQ(w, p.prefW * scale);
    EXPECT_EQ(h, p.prefH * scale);
  }
}

TEST(StartupDecisions, UserGivenPathsAreTakenWhereTheProgramStarted) {
  const std::string here = fs::current_path().string();
  struct U {
    const char* given;
    std::string want;
  };
  // A drive-letter path counts as absolute and keeps its backslashes. An empty path stays empty
  // and does not turn into the starting folder, and a leading "./" is removed.
  for (const U& u : {U{"plain.zvj", here + "/plain.zvj"}, U{"./shots/a b.zvj", here + "/shots/a b.zvj"},
                     U{"/data/x.zvj", "/data/x.zvj"}, U{"Z:\\data\\x.zvj", "Z:\\data\\x.zvj"},
                     U{"", ""}})
    EXPECT_EQ(UserGivenPath(u.given), u.want) << u.given;
  EXPECT_EQ(UserGivenPath(nullptr), "");
}

TEST_F(StartupTest, MainWindowSizeFollowsThePreferencesAndTheMonitor) {
  InitPrefs(1);
  struct S {
    int32_t w, h, dpi, wantW, wantH;
  };
  // 167 and 168 DPI sit on either side of the step to double size. The limits apply to the stored
  // preferences too, so 100x20000 opens as 600x10000.
  for (const S& s : {S{960, 666, 96, 960, 666}, S{960, 666, 0, 960, 666}, S{960, 666, 167, 960, 666},
                     S{960, 666, 168, 1920, 1332}, S{100, 20000, 96, 600, 10000}, S{1200, 800, 192, 2400, 1600}}) {
    SetPrefInt(PREF_defwinw, s.w);
    SetPrefInt(PREF_defwinh, s.h);
    int32_t w = 0, h = 0;
    MainWindowSize(s.dpi, w, h);
    EXPECT_EQ(w, s.wantW) << s.w << " " << s.dpi;
    EXPECT_EQ(h, s.wantH) << s.h << " " << s.dpi;
  }
}

TEST(StartupTables, BilinearWeightsAndHalfToByte) {
  BuildBilinearWeights();
  for (int l : {0, 17, 63}) {
    for (int m : {0, 40, 63}) {
      // The indices are fractions in 64ths, so 63 means 63/64 and not 1. For l = 17 and m = 40,
      // w[3] is 0.265625 * 0.625, about 0.166, and w[1] is 0.734375 * 0.625, about 0.459.
      const float* w = BilinearWeights[l][m];
      EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-6f);
      EXPECT_FLOAT_EQ(w[3], (l / 64.0f) * (m / 64.0f));
      EXPECT_FLOAT_EQ(w[1], (1 - l / 64.0f) * (m / 64.0f));
    }
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(BilinearWeights) % 64, 0u);

  uint8_t* t = MakeHalfToByteTable(1.0);
  struct H {
    uint16_t half;
    uint8_t byte;
  };
  // The index is the bit pattern of a 16-bit float. 0x3800 is 0.5, and 127.5 rounds up to 128;
  // 0x1C00 is 1/256, and 0.996 rounds to 1. Negative numbers and the NaN 0x7E00 give 0, infinity
  // and 2.0 give 255.
  for (const H& h : {H{0x0000, 0}, H{0x8000, 0}, H{0x3C00, 255}, H{0x3800, 128}, H{0xBC00, 0}, H{0x7C00, 255},
                     H{0x7E00, 0}, H{0x4000, 255}, H{0x1C00, 1}, H{0x0001, 0}})
    EXPECT_EQ(t[h.half], h.byte) << std::hex << h.half;
  delete[] t;
  // The argument scales the result: 1.0 now maps to 0.5 * 255 = 127.5, rounded to 128. Each table
  // is a new array that the caller deletes.
  t = MakeHalfToByteTable(0.5);
  EXPECT_EQ(t[0x3C00], 128);
  delete[] t;
}

// Frames to evict, counted.
class EvictingHooks : public PrefHooks {
 public:
  std::recursive_mutex lock;
  int evictable = 0;
  std::recursive_mutex& ImageCacheLock() override { return lock; }
  bool PurgeOneFrame() override {
    // False tells the caller that nothing is left to evict.
    if (evictable <= 0) return false;
    --evictable;
    return true;
  }
};

TEST(StartupMemory, EvictsFirstAndReportsOnTheUserInterfaceThread) {
  ScriptedUi ui;
  EvictingHooks hooks;
  // The hooks object lives on this test's stack, so the earlier hooks must be put back before the
  // test returns.
  PrefHooks* saved = SetPrefHooks(&hooks);
  hooks.evictable = 20;
  // The counter is global and may already have counted events, so the test looks at the
  // difference.
  const int32_t events = OutOfMemoryEvents;
  EXPECT_TRUE(RelieveMemoryShortage());
  EXPECT_EQ(hooks.evictable, 8);  // at most 12 at a time
  // The 8 frames left are fewer than the limit of 12; freeing any of them still counts as relief,
  // so the result is true.
  EXPECT_TRUE(RelieveMemoryShortage());
  EXPECT_EQ(hooks.evictable, 0);
  EXPECT_EQ(OutOfMemoryEvents, events + 2);
  EXPECT_TRUE(ui.IsUiThread());

  // Nothing left: a worker thread gets no box, the report waits for this thread.
  bool relieved = true;
  std::thread worker([&] {
    relieved = RelieveMemoryShortage();
    RelieveMemoryShortage();  // reported once
  });
  // Joining first makes it sound to read the result here and ensures both reports were made before
  // the posted work runs.
  worker.join();
  EXPECT_FALSE(relieved);
  EXPECT_TRUE(ui.boxes.empty());
  // Running the posted work on this thread raises the assertion and shows the box that the worker
  // could not.
  EXPECT_ZV_ASSERT(RunPostedUiWork(), "ran_out_of_memory");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, kOutOfMemoryTitle);
  // The worker ran short twice but one report was queued, so after the first run nothing is left.
  EXPECT_EQ(RunPostedUiWork(), 0);
  SetPrefHooks(saved);
}

}  // namespace

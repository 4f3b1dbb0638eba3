/*
 * Runs small scripts against a temporary scene and checks what they leave behind: output text,
 * exported files, undo steps, message boxes and log lines. ScriptRuns writes the scripts into a
 * temporary user folder, points the global folder variables at it, installs TestHost and scans the
 * scripts into the program's lists. Tests then start scripts by menu id, title or setting and read
 * the results from script_output.txt, the scene's undo list and the recorders ui, hooks and host.
 * MultiExport adds a second working exporter for lists of exports run as one command. Folders,
 * host and script lists are global, so setup and teardown must bracket each fixture test, and a
 * script added later is found only after another scan.
 */
#include "scripting/scriptrun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "foundation/scriptscan.h"
#include "kodrel/builtin.h"
#include "kodrel/interp.h"
#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scene/objpath.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scripting/multiexp.h"
#include "scripting/scriptcmds.h"
#include "scripting/zvxwrap.h"

namespace {

// setonlysel(v): one scene change, the stand-in for the scene globals.
KDV_BUILTIN_CLASS(SetOnlySelThing, "SetOnlySel");
KdvRef* SetOnlySelThing::Call(const char*, Tab<KdvRef*>& args, int32_t) {
  // Without a scene, or with anything but one non-null argument, the call does nothing and raises
  // no error.
  if (interp->doc && args.Count() == 1 && args[0]) interp->doc->SetInt(static_cast<int32_t>(args[0]->ToDouble()), A_SCENE, SCENE_ONLYSEL);
  return nullptr;
}

// Stands in for the program around the interpreter: it forwards scene work to the real functions,
// but records errors and counts run events instead of showing a window.
class TestHost : public KdvHost {
 public:
  void RegisterSceneGlobals(KdvInterp& in, bool minimal) override {
    ::RegisterSceneGlobals(in, minimal);
    // The extra global is bound to the interpreter it is created for, so it is made anew at each
    // registration.
    in.DefineGlobal("setonlysel", new SetOnlySelThing(&in));
  }
  void ApplyDeletions(KdvInterp& in) override { ApplySceneDeletions(in); }
  int32_t ErrorBox(SceneDoc*, const char* title, const char* text) override {
    // Title and text are joined as "title: text", which is why the tests look for errors beginning
    // with "Kodrel Scripting: ".
    errors.push_back(std::string(title) + ": " + text);
    return 1;
  }
  // The program's side of a foreground run: asks it to stop at poll stopAt.
  void RunBegins(KdvInterp&) override { ++begins; }
  void Poll(KdvInterp& in) override {
    // Polls are counted only while stopAt is positive. With stopAt = 5, polls one to four do
    // nothing and the fifth stores the stop request. The test is for equality, so a second run
    // needs polls set back to 0 first.
    if (stopAt > 0 && ++polls == stopAt) in.stopRequest.store(1);
  }
  void RunEnds(KdvInterp&) override { ++ends; }
  std::vector<std::string> errors;
  int32_t begins = 0, ends = 0, polls = 0, stopAt = 0;
};

// Binary mode keeps line ends as written, so results can be compared byte for byte. A file that
// can't be opened reads as an empty string.
std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The stream is a temporary, so it is flushed and closed when this statement ends and the text
  // can be read back at once.
  std::ofstream(path, std::ios::binary) << text;
}

class ScriptRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    user = tmp.Path() + "/user/";
    program = tmp.Path() + "/prog/";
    // The old pointers must be kept before they are overwritten, since TearDown puts them back.
    savedUser = UserFolder, savedProgram = ProgramFolder;
    // The globals point into the strings user and program, so neither string may be changed or
    // destroyed until TearDown has restored the old pointers.
    UserFolder = user.c_str();
    ProgramFolder = program.c_str();
    const std::string s = user + "scripts/";
    // The first line of each script tells the scan what it is: KODRELT a tool, KODRELI an importer
    // and KODRELX an exporter, the last two with a file extension before the title. In tools a
    // bare string is written to the output; in exporters the text itself is.
    Write(s + "reader.kdv", "//KODRELT Reader\n\"read only\\n\"\n");
    Write(s + "changer.kdv", "//KODRELT Changer\nsetonlysel(1)\n\"changed\"\n");
    Write(s + "quiet.kdv", "//KODRELT Quiet\nx = 1\n");
    Write(s + "forever.kdv", "//KODRELT Forever\nwhile (1) ; end\n\"never\"\n");
    Write(s + "changeloop.kdv", "//KODRELT Change Then Loop\nsetonlysel(1)\nwhile (1) ; end\n\"never\"\n");
    Write(s + "dat.kdv", "//KODRELI .dat Dat Import\nl = getline()\n\"got \" l\n");
    Write(s + "txt.kdv", "//KODRELX .txt Text Export\nexported\n");
    // The failing call comes after literal text, so this exporter breaks down with part of its
    // output already produced.
    Write(s + "bad.kdv", "//KODRELX .bad Bad Export\npartial@[ x = nosuchfunction(1) ]@\n");
    prevHost = SetKdvHost(&host);
    // A full scan is steps 0, 1 and 2 in that order. It has to follow the folder assignments and
    // the writing of the scripts, or the lists would lack them.
    for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
    int32_t cam = 0;
    NewScene(doc, &cam);
    // Tests compare against this count, so whatever building the scene added to it is cleared.
    doc.changed = 0;
  }
  // The globals must let go of host, user and program here, because those members are destroyed
  // right after the test.
  void TearDown() override {
    ScanScriptFolders(0);
    SetKdvHost(prevHost);
    UserFolder = savedUser, ProgramFolder = savedProgram;
  }
  // A tool's menu id is the base plus its place in the scanned list. An unknown title gives -1 and
  // thus the id just below the base, so a misspelt title fails the run instead of starting another
  // script.
  int32_t Tool(const char* title) { return ID_SCRIPT_BASE + FindToolScript(title); }
  std::string Output() { return Read(user + "script_output.txt"); }
  // Saves the whole scene and returns the file's bytes, so equal results mean that nothing that
  // gets saved differs. This catches changes that a check of single attributes would miss.
  std::string SceneBytes(const char* name) {
    const std::string p = tmp.File(name);
    EXPECT_EQ(WriteScene(doc, p.c_str()), 1);
    return Read(p);
  }
  int32_t Steps() { return doc.undolist.Count(); }
  // The change is an undo step of its own, so a test that counts steps must take its starting
  // count after calling this.
  void SetText(const char* text, int32_t attr) {
    doc.BeginUndo();
    doc.SetString(text, A_SCENE, attr);
    doc.AcceptUndo("test");
  }

  // Members are destroyed in reverse order: doc goes before the host, hooks and preferences
  // declared above it, and the temporary folder goes last.
  TempDir tmp;
  ScopedPrefs prefs;
  ScriptedUi ui;
  ScriptedDocHooks hooks;
  TestHost host;
  KdvHost* prevHost = nullptr;
  SceneDoc doc;
  std::string user, program;
  const char *savedUser = nullptr, *savedProgram = nullptr;
};

TEST_F(ScriptRuns, ReadOnlyToolLeavesNoUndoStep) {
  const int32_t before = Steps();
  ASSERT_TRUE(RunScriptMenuCommand(doc, Tool("Reader")));
  EXPECT_EQ(Output(), "read only\n");
  // A run that changes nothing must not leave an empty entry for the user to undo.
  EXPECT_EQ(Steps(), before);
  // Zero means that the undo group opened for the run was closed again.
  EXPECT_EQ(doc.holding, 0);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ScriptRuns, OneChangeIsOneStepThatUndoTakesBack) {
  const std::string before = SceneBytes("before.zvj");
  const int32_t steps = Steps();
  ASSERT_TRUE(RunScriptMenuCommand(doc, Tool("Changer")));
  EXPECT_EQ(Output(), "changed");
  ASSERT_EQ(Steps(), steps + 1);
  Str name;
  // Index 0 is the newest step.
  ASSERT_TRUE(doc.GetUndoText(name, 0));
  EXPECT_STREQ(name.Text(), "Perform tool Changer");
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_ONLYSEL), 1);
  // Shows that the change does reach the saved file; otherwise the comparison after the undo would
  // prove nothing.
  EXPECT_NE(SceneBytes("changed.zvj"), before);
  doc.UndoStep();
  EXPECT_EQ(SceneBytes("after.zvj"), before);
  EXPECT_TRUE(host.errors.empty());
}

// A run the program stops ends with "Script cancelled" and its undo group is
// closed as after an error: nothing changed, no step; a change made before
// the stop, one step that Undo takes back.
TEST_F(ScriptRuns, ACancelledRunClosesItsUndoGroupAsAnErrorDoes) {
  const std::string before = SceneBytes("before.zvj");
  const int32_t steps = Steps();
  host.stopAt = 5;
  ASSERT_TRUE(RunScriptMenuCommand(doc, Tool("Forever")));
  EXPECT_EQ(host.begins, 1);
  EXPECT_EQ(host.ends, 1);
  ASSERT_EQ(host.errors.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a "begins with" test that leaves
  // the line number open.
  EXPECT_EQ(host.errors[0].rfind("Kodrel Scripting: Run-time error, line ", 0), 0u) << host.errors[0];
  EXPECT_NE(host.errors[0].find(", Script cancelled\n"), std::string::npos) << host.errors[0];
  // The script's string comes after its endless loop, so any output would mean that the loop had
  // been left and the script carried on.
  EXPECT_EQ(Output(), "");
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(SceneBytes("cancelled.zvj"), before);
  host.errors.clear();
  // Needed because polls already reached 5 in the first run. Counting on from there it would not
  // equal stopAt again, and the endless loop would not be stopped.
  host.polls = 0;
  ASSERT_TRUE(RunScriptMenuCommand(doc, Tool("Change Then Loop")));
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].rfind("Kodrel Scripting: Run-time error, line ", 0), 0u) << host.errors[0];
  EXPECT_NE(host.errors[0].find(", Script cancelled\n"), std::string::npos) << host.errors[0];
  ASSERT_EQ(Steps(), steps + 1);
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_ONLYSEL), 1);
  doc.UndoStep();
  EXPECT_EQ(SceneBytes("after.zvj"), before);
}

TEST_F(ScriptRuns, AnImporterRunThroughTheSceneGlobalsIsOneUndoStep) {
  // The script reads one input line for each of frames 0 to 2 and sets the camera's X and fov
  // there, so one run makes several changes on several frames.
  Write(user + "scripts/path.kdv",
        "//KODRELI .pth Path Import\nc = Cam[1]\nfor (i = 0; i < 3; i++)\n frame = i\n c.X = atof(getline())\n"
        "c.fov = 30 + i\nend\n");
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  const std::string before = SceneBytes("before.zvj");
  const int32_t steps = Steps();
  const std::string in = tmp.File("cam.pth");
  Write(in, "1.5\n2.5\n4\n");
  // Queues the answer for the next file question, so no dialog is needed.
  hooks.files.push_back(in);
  // Dat Import holds place 0 among the importers, so the newly scanned script is at 1.
  ASSERT_TRUE(RunScriptMenuCommand(doc, ID_IMPORTER_BASE + 1));
  EXPECT_TRUE(host.errors.empty()) << host.errors[0];
  ASSERT_EQ(Steps(), steps + 1);
  Str name;
  ASSERT_TRUE(doc.GetUndoText(name, 0));
  EXPECT_STREQ(name.Text(), "Import Path Import");
  for (int32_t f = 0; f < 3; ++f) {
    HexKey k;
    GetObjPathKey(doc, 0, f, k, HEX_SOLVE_ELSE_SEED);
    EXPECT_EQ(k.x, f == 0 ? 1.5 : f == 1 ? 2.5 : 4) << f;
    EXPECT_EQ(k.valid, SAMPLE_KEY) << f;
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole scene files.
  EXPECT_TRUE(SceneBytes("imported.zvj") != before);
  doc.UndoStep();
  EXPECT_TRUE(SceneBytes("undone.zvj") == before);
}

TEST_F(ScriptRuns, OutputIsEmptiedOnEveryRun) {
  Write(user + "script_output.txt", "left over from before");
  // Quiet writes nothing, so the old text can vanish only if the run itself empties the file.
  RunScriptMenuCommand(doc, Tool("Quiet"));
  EXPECT_EQ(Output(), "");
}

TEST_F(ScriptRuns, ImporterReadsItsInputAndLogs) {
  const std::string in = tmp.File("points.dat");
  Write(in, "hello\n");
  hooks.files.push_back(in);
  ASSERT_TRUE(RunScriptMenuCommand(doc, ID_IMPORTER_BASE + 0));
  ASSERT_EQ(hooks.asked.size(), 1u);
  EXPECT_FALSE(hooks.asked[0].save);
  EXPECT_EQ(hooks.asked[0].title, "Select Dat Import File Name");
  EXPECT_EQ(hooks.asked[0].filter, "Dat Import|*.dat|All Files|*.*");
  // The script adds no line end of its own: the one here belongs to the line that getline()
  // returned.
  EXPECT_EQ(Output(), "got hello\n");
  ASSERT_EQ(hooks.logged.size(), 1u);
  // The message is the title followed by " Import Complete: ", so a title that itself ends in
  // "Import" shows the word twice.
  EXPECT_EQ(hooks.logged[0], "Dat Import Import Complete: " + in);
}

TEST_F(ScriptRuns, ExportAgainAsksNothingTheSecondTime) {
  const int32_t txt = FindToolScript("x");  // none
  EXPECT_EQ(txt, -1);
  const std::string out = tmp.File("scene.txt");
  hooks.files.push_back(out);
  ExportCommand(doc, "text export");  // any case
  ASSERT_EQ(hooks.asked.size(), 1u);
  EXPECT_TRUE(hooks.asked[0].save);
  EXPECT_EQ(hooks.asked[0].title, "Export File Name");
  // The scene has no file name yet, so the proposal is "Unnamed" plus the exporter's extension.
  EXPECT_EQ(hooks.asked[0].start, "Unnamed.txt");
  EXPECT_EQ(hooks.asked[0].filter, "Text Export|*.txt");
  EXPECT_EQ(Read(out), "exported\n");
  Str type, file;
  doc.GetString(type, A_SCENE, SCENE_EXPTYPE);
  doc.GetString(file, A_SCENE, SCENE_EXPFIL);
  EXPECT_STREQ(type.Text(), "Text Export");
  EXPECT_EQ(file.Text(), out);
  // With the file gone, finding its text again proves that the repeated export wrote it.
  std::remove(out.c_str());
  // A null name repeats the last export from the type and file kept in the scene, SCENE_EXPTYPE
  // and SCENE_EXPFIL.
  ExportCommand(doc, nullptr);
  EXPECT_EQ(hooks.asked.size(), 1u);
  EXPECT_EQ(Read(out), "exported\n");
  // From the menu the last file is proposed again.
  hooks.files.push_back(out);
  ASSERT_TRUE(RunScriptMenuCommand(doc, ID_EXPORTER_BASE + 1));
  ASSERT_EQ(hooks.asked.size(), 2u);
  EXPECT_EQ(hooks.asked[1].start, out);
  ASSERT_TRUE(hooks.logged.size() >= 2u);
  EXPECT_EQ(hooks.logged.back().rfind("Text Export Export Complete (", 0), 0u) << hooks.logged.back();
}

// An export writes a file: the scene's own changed count stays as it was,
// whether the export's file is new or the same again.
TEST_F(ScriptRuns, ExportLeavesTheSavedStateAlone) {
  const std::string out = tmp.File("scene.txt");
  // The first round creates the file, the second writes over it, and the third starts from a count
  // other than 0, so a reset to 0 would show as well.
  for (const int32_t before : {0, 0, 2}) {
    hooks.files.push_back(out);
    doc.changed = before;
    ASSERT_TRUE(ExportCommand(doc, "Text Export"));
    EXPECT_EQ(Read(out), "exported\n");
    EXPECT_EQ(doc.changed, before);
  }
}

TEST_F(ScriptRuns, DefaultExportNames) {
  // The extension is replaced at the last dot only, so "shot.final.zvj" keeps ".final". A numeric
  // ending such as ".001" counts as part of the name, and the new extension is added after it.
  const struct {
    const char *scene, *want;
  } rows[] = {
      {"", "Unnamed.fbx"},
      {"/x/shot.final.zvj", "/x/shot.final.fbx"},
      {"/x/take.001", "/x/take.001.fbx"},
  };
  for (const auto& r : rows) {
    doc.file_name.Assign(r.scene);
    EXPECT_STREQ(DefaultExportFile(doc, ".fbx", false).Text(), r.want) << r.scene;
  }
  // With false as last argument the previous export's file is the model for the name. With true it
  // is passed over for the scene's own name, still "/x/take.001" from the last row.
  SetText("/y/last.abc", SCENE_EXPFIL);
  EXPECT_STREQ(DefaultExportFile(doc, ".fbx", false).Text(), "/y/last.fbx");
  EXPECT_STREQ(DefaultExportFile(doc, ".fbx", true).Text(), "/x/take.001.fbx");
}

TEST_F(ScriptRuns, TitlesOfFiles) {
  EXPECT_STREQ(ScriptTitleOfFile("C:\\x\\shot.final.kdv").Text(), "shot.final");
  EXPECT_STREQ(ScriptTitleOfFile("C:\\x\\take.001").Text(), "take.001");
}

// Each case must give exactly one box, with the reason as its text and the offending file or name
// as its caption.
TEST_F(ScriptRuns, FailureBoxes) {
  const std::string missingIn = tmp.File("gone.dat");
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string text, caption;
  };
  // This folder is not created, so an output file inside it can't be opened. The string is kept in
  // a variable because UserFolder will point into it.
  const std::string nobody = tmp.File("nobody/");
  std::vector<Case> cases = {
      {"script", [&] { RunToolScript(doc, tmp.File("none.kdv").c_str(), "none"); }, "Couldn't open script",
       tmp.File("none.kdv")},
      {"output",
       [&] {
         // The script was scanned earlier and is still found; only the output path, built from
         // UserFolder, changes. The pointer has to go back before the next case runs.
         UserFolder = nobody.c_str();
         RunScriptMenuCommand(doc, Tool("Reader"));
         UserFolder = user.c_str();
       },
       "Couldn't open output file", nobody + "script_output.txt"},
      {"input",
       [&] {
         hooks.files.push_back(missingIn);
         RunImporter(doc, 0);
       },
       "Couldn't open input", missingIn},
      {"export",
       [&] {
         SetText("Bogus", SCENE_EXPTYPE);
         ExportCommand(doc, nullptr);
       },
       "Unknown kind of export?", "Bogus"},
  };
  for (Case& c : cases) {
    ui.boxes.clear();
    c.run();
    ASSERT_EQ(ui.boxes.size(), 1u) << c.what;
    EXPECT_EQ(ui.boxes[0].text, c.text) << c.what;
    EXPECT_EQ(ui.boxes[0].title, c.caption) << c.what;
  }
  // "None" and an empty name are not reported.
  ui.boxes.clear();
  for (const char* name : {"none", ""}) {
    SetText(name, SCENE_EXPTYPE);
    ExportCommand(doc, nullptr);
  }
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ScriptRuns, FailedExportLeavesTheEarlierFile) {
  const std::string out = tmp.File("scene.bad");
  Write(out, "OLD");
  hooks.files.push_back(out);
  ExportCommand(doc, "Bad Export");
  // The error must be reported as well, since an untouched file alone could also mean that the
  // export never ran.
  EXPECT_FALSE(host.errors.empty());
  EXPECT_EQ(Read(out), "OLD");
}

TEST_F(ScriptRuns, StaleIdsAreIgnoredWithANote) {
  EXPECT_FALSE(RunScriptMenuCommand(doc, ID_SCRIPT_BASE + 999));
  EXPECT_FALSE(RunScriptMenuCommand(doc, ID_IMPORTER_BASE + 5));
  EXPECT_FALSE(RunScriptMenuCommand(doc, 40001));
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ScriptRuns, RunByTitleAndBySetting) {
  // The result tells whether a script of that title was found and queued.
  EXPECT_EQ(PostRunScript(doc, "reader"), 0);  // exact titles only
  EXPECT_EQ(PostRunScript(doc, "Reader"), 1);
  // A posted script runs only when the queued work is carried out, so the output can't be checked
  // before this call.
  RunPostedUiWork();
  EXPECT_EQ(Output(), "read only\n");
  SetPrefString(PREF_fileNewScript, "Quiet");
  RunScriptSetting(doc, PREF_fileNewScript);
  RunPostedUiWork();
  // Quiet leaves the file empty, so the disappearance of Reader's text shows that the setting's
  // script ran.
  EXPECT_EQ(Output(), "");
  // The setting also takes a path. The script is then named after its file, so the undo text has
  // "changer" and not the "Changer" of its first line, and it runs at once without posted work.
  SetPrefString(PREF_fileNewScript, (user + "scripts/changer.kdv").c_str());
  RunScriptSetting(doc, PREF_fileNewScript);
  Str name;
  ASSERT_TRUE(doc.GetUndoText(name, 0));
  EXPECT_STREQ(name.Text(), "Perform tool changer");
}

// The menu commands: the script ranges run their scripts, "Find new scripts"
// lists a script added since and marks the menus for building again.
TEST_F(ScriptRuns, MenuCommandsAndRescan) {
  RegisterScriptMenuCommands();
  // The id at base + 999 belongs to no script, yet it has a handler, because handlers cover whole
  // id ranges. Scripts found later therefore need no new registration.
  for (int32_t id : {IDM_EXPORT_AGAIN, IDM_FILE_LOOKSCRIPT, IDM_FILE_TIDYSCRIPTS, IDM_SCRIPT_USERSCR, IDM_SCRIPT_SYSSCR,
                     IDM_FILE_USERAPP, ID_SCRIPTBAR_BASE, ID_EXPORTER_BASE, ID_IMPORTER_BASE, ID_SCRIPT_BASE + 999})
    EXPECT_TRUE(HasMenuHandler(id)) << id;
  DoMenuCommand(doc, Tool("Reader"), 0);
  EXPECT_EQ(Output(), "read only\n");
  Write(user + "scripts/late.kdv", "//KODRELT Late Comer\n\"late\"\n");
  EXPECT_EQ(FindToolScript("Late Comer"), -1);
  // Cleared first, so that only the command below can account for the flag being set.
  ScriptMenusStale = false;
  DoMenuCommand(doc, IDM_FILE_LOOKSCRIPT, 0);
  EXPECT_TRUE(ScriptMenusStale);
  ASSERT_GE(FindToolScript("Late Comer"), 0);
  DoMenuCommand(doc, Tool("Late Comer"), 0);
  EXPECT_EQ(Output(), "late");
  const ScriptMenuNames names = CurrentScriptMenuNames();
  EXPECT_EQ(names.scripts.size(), static_cast<size_t>(ToolScriptList.Count()));
  EXPECT_EQ(names.exporters, (std::vector<std::string>{"Bad Export", "Text Export"}));
  EXPECT_EQ(names.importers, (std::vector<std::string>{"Dat Import"}));
  ClearMenuCommands();
}

// ---- multi-export

TEST(MultiExportEntries, TitlesSuffixesAndFolderPrefixes) {
  // An entry is a title, then optionally ";" and a tail. A tail ending in a slash of either kind
  // names a folder and loses that slash; any other tail is a suffix for the file name. So "B;
  // _cam" gives the title "B" and the suffix "_cam".
  struct Case {
    const char* entry;
    const char* title;
    const char* suffix;
    const char* prefix;
    bool hasPrefix;
  } cases[] = {
      {"A", "A", "", "", false},
      {"B; _cam", "B", "_cam", "", false},
      {"C; out/", "C", "", "out", true},
      {"C; ..\\final\\", "C", "", "..\\final", true},
      {"D;", "D", "", "", false},
      {"D; ", "D", "", "", false},
      {"E;x_y", "E", "_y", "", false},  // the character after ";" is skipped
  };
  for (const Case& c : cases) {
    const MultiExportEntry e = ParseMultiExportEntry(c.entry);
    EXPECT_EQ(e.title, c.title) << c.entry;
    EXPECT_EQ(e.suffix, c.suffix) << c.entry;
    EXPECT_EQ(e.prefix, c.prefix) << c.entry;
    EXPECT_EQ(e.hasPrefix, c.hasPrefix) << c.entry;
  }
  // A plain prefix is appended to the export folder, while one starting with "./" or "../" is
  // resolved from the scene file's folder. For "./../../up" and a scene in /p/s, the two steps up
  // lead to /p and then /, which gives "/up". Backslashes work like slashes.
  struct Folder {
    const char *folder, *scene, *prefix, *want;
  } folders[] = {
      {"/x/exp", "/p/s/shot1.zvj", "out", "/x/exp/out"},
      {"/x/exp", "/p/s/shot1.zvj", "../final", "/p/final"},
      {"/x/exp", "/p/s/shot1.zvj", "./here", "/p/s/here"},
      {"/x/exp", "/p/s/shot1.zvj", "./../../up", "/up"},
      {"/x/exp", "/p/s/shot1.zvj", "..\\win", "/p/win"},
      {"/x/exp", "", "../final", "/x/exp/../final"},  // no scene file: appended
  };
  for (const Folder& f : folders)
    EXPECT_EQ(MultiExportPrefixFolder(f.folder, f.scene, f.prefix), f.want) << f.prefix << " " << f.scene;
}

class MultiExport : public ScriptRuns {
 protected:
  void SetUp() override {
    ScriptRuns::SetUp();
    Write(user + "scripts/csv.kdv", "//KODRELX .csv CSV Export\ncsv\n");
    // The base SetUp scanned before the CSV script existed, so the scan is repeated.
    for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
    // Starts without a preferred export folder, so tests that want one must set it themselves.
    ExportFolder("");
  }
  void ExportFolder(const std::string& f) {
    // The suppress count has to be raised and lowered in equal measure around the write.
    ++AppPrefs->suppress;
    AppPrefs->SetString(f.c_str(), PREF_FOLDER, PREF_FOLDER_EXPORT);
    --AppPrefs->suppress;
  }
  // Stores the entries from index 0 upwards as a single undo step. It removes nothing, so it is
  // meant for a scene whose list is empty.
  void List(const std::vector<std::string>& entries) {
    doc.BeginUndo();
    for (size_t i = 0; i < entries.size(); ++i)
      doc.SetString(entries[i].c_str(), A_SCENE, SCENE_EXPORTERS, static_cast<int32_t>(i));
    doc.AcceptUndo("list");
  }
  std::string ExportFile() {
    Str f;
    doc.GetString(f, A_SCENE, SCENE_EXPFIL);
    // Text() may be null for an unset string, and a std::string can't be built from null.
    return f.Text() ? f.Text() : "";
  }
};

TEST_F(MultiExport, EachEntryToItsFileAsOneStep) {
  const std::string p = tmp.Path() + "/p";
  std::filesystem::create_directories(p);
  doc.file_name.Assign((p + "/shot1.zvj").c_str());
  List({"Text Export", "CSV Export; _cam", "Text Export; out/", "Gone Export"});
  // Taken after List, whose own step must not be counted.
  const int32_t before = Steps();
  // The result counts the entries gone through, including the one whose exporter doesn't exist.
  EXPECT_EQ(RunMultiExport(doc, nullptr), 4);
  EXPECT_EQ(Read(p + "/shot1.txt"), "exported\n");
  EXPECT_EQ(Read(p + "/shot1_cam.csv"), "csv\n");
  EXPECT_EQ(Read(p + "/out/shot1.txt"), "exported\n");  // the sub-folder made
  // If the third entry's file were kept, the next run would start from p/out and put its own "out"
  // inside that.
  EXPECT_EQ(ExportFile(), p + "/shot1_cam.csv");  // the prefixed entry's file is not kept
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Couldn't locate exporter Gone Export, ignored. ");
  EXPECT_EQ(Steps(), before + 1);
  Str name;
  ASSERT_TRUE(doc.GetUndoText(name, 0));
  EXPECT_STREQ(name.Text(), "Multi-export");
  EXPECT_EQ(hooks.logged.back(), "Ran 4 exporters: Text Export; CSV Export; Text Export; Gone Export; ");
  // The same list from the menu command, into the last export's folder.
  const std::string q = tmp.Path() + "/q";
  std::filesystem::create_directories(q);
  // Only the folder of this file matters: the exports below land in q, but are still named after
  // the scene, "shot1".
  SetText((q + "/old.abc").c_str(), SCENE_EXPFIL);
  RegisterScriptMenuCommands();
  DoMenuCommand(doc, IDM_EXPORT_MULTIPLE, 0);
  EXPECT_EQ(Read(q + "/shot1.txt"), "exported\n");
  EXPECT_EQ(Read(q + "/shot1_cam.csv"), "csv\n");
  EXPECT_EQ(Read(q + "/out/shot1.txt"), "exported\n");
}

TEST_F(MultiExport, TheExportFolderWhenNoExportWasMade) {
  const std::string e = tmp.Path() + "/exports";
  std::filesystem::create_directories(e);
  // The trailing slash is given on purpose: the files must still land directly in the folder. The
  // scene lies elsewhere, so this also shows that the preference wins over the scene's folder.
  ExportFolder(e + "/");
  doc.file_name.Assign((tmp.Path() + "/shot1.zvj").c_str());
  List({"CSV Export; _a", "CSV Export; sub\\"});
  EXPECT_EQ(RunMultiExport(doc, nullptr), 2);
  EXPECT_EQ(Read(e + "/shot1_a.csv"), "csv\n");
  EXPECT_EQ(Read(e + "/sub/shot1.csv"), "csv\n");
}

TEST_F(MultiExport, RelativePrefixFollowsTheSceneFile) {
  const std::string s = tmp.Path() + "/p/s";
  std::filesystem::create_directories(s);
  doc.file_name.Assign((s + "/shot1.zvj").c_str());
  List({"Text Export; ../final/"});
  EXPECT_EQ(RunMultiExport(doc, nullptr), 1);
  // From /p/s one step up is /p, so the file belongs in /p/final, a folder that the export has to
  // create.
  EXPECT_EQ(Read(tmp.Path() + "/p/final/shot1.txt"), "exported\n");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(MultiExport, NoFolderStopsBeforeAnyExporter) {
  List({"Text Export", "CSV Export"});
  // With no earlier export, no preferred folder and no scene file there is nowhere to write. The
  // result is -1, which can't be mistaken for a count of entries.
  EXPECT_EQ(RunMultiExport(doc, nullptr), -1);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "No save folder available, abort");
  EXPECT_FALSE(std::filesystem::exists(tmp.Path() + "/Unnamed.txt"));
  EXPECT_EQ(ExportFile(), "");
}

TEST_F(MultiExport, BatchMessagesGoToTheLog) {
  const std::string p = tmp.Path() + "/p";
  std::filesystem::create_directories(p);
  doc.file_name.Assign((p + "/shot1.zvj").c_str());
  List({"Gone Export", "Text Export"});
  doc.batch_job = 1;
  Str log;
  // In a batch job the message goes into the string passed in, and the entry after the missing
  // exporter still runs.
  EXPECT_EQ(RunMultiExport(doc, &log), 2);
  doc.batch_job = 0;
  EXPECT_STREQ(log.Text(), "Couldn't locate exporter Gone Export, ignored. ");
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(Read(p + "/shot1.txt"), "exported\n");
}

TEST_F(MultiExport, TheListEditedAsTheDialogDoes) {
  // Gives the newest step's name, or an empty string when there is nothing to undo.
  auto undoName = [&] {
    Str n;
    return doc.GetUndoText(n, 0) ? std::string(n.Text()) : std::string();
  };
  const int32_t before = Steps();
  AddMultiExport(doc, "Text Export");
  AddMultiExport(doc, "CSV Export");
  EXPECT_EQ(undoName(), "Add multi-export");
  ASSERT_TRUE(SetMultiExportTail(doc, 1, "out/"));
  EXPECT_EQ(undoName(), "Set export filename suffix");
  EXPECT_EQ(MultiExportList(doc), (std::vector<std::string>{"Text Export", "CSV Export; out/"}));
  EXPECT_EQ(MultiExportTailOf("CSV Export; out/"), "out/");
  EXPECT_EQ(MultiExportTailOf("CSV Export"), "");
  // The separator stays when the tail is emptied: the entry becomes "CSV Export; ", which must
  // parse the same as an entry with no suffix.
  ASSERT_TRUE(SetMultiExportTail(doc, 1, ""));  // an empty tail names no suffix
  EXPECT_EQ(MultiExportList(doc)[1], "CSV Export; ");
  EXPECT_TRUE(ParseMultiExportEntry(MultiExportList(doc)[1]).suffix.empty());
  // The list has two entries, so index 2 is just past the end. A refused edit returns false and
  // leaves no step.
  EXPECT_FALSE(RemoveMultiExport(doc, 2));
  EXPECT_FALSE(SetMultiExportTail(doc, -1, "x"));
  // Two additions and two tail changes make four; the refused calls add none.
  EXPECT_EQ(Steps(), before + 4);
  ASSERT_TRUE(RemoveMultiExport(doc, 0));
  EXPECT_EQ(undoName(), "Remove multi-export");
  EXPECT_EQ(MultiExportList(doc), (std::vector<std::string>{"CSV Export; "}));
  // The preferences' copy is no step; the list back from it is one.
  SaveMultiExportAsPrefs(doc);
  EXPECT_EQ(Steps(), before + 5);
  // The list is emptied first, so the entry found afterwards can only have come from the
  // preferences.
  SetMultiExportList(doc, {}, "test");
  ResetMultiExportFromPrefs(doc);
  EXPECT_EQ(undoName(), "Set exports from prefs");
  EXPECT_EQ(MultiExportList(doc), (std::vector<std::string>{"CSV Export; "}));
}

}  // namespace

/*
 * Each fixture test builds throwaway system and user script folders, verifies them against the
 * list in scriptlist.txt, and checks what the tidy-up code reports, hides and deletes. The code
 * under test works on process-wide state: the folder pointers, the scripts folder setting and the
 * record returned by CurrentScriptVerification(). Order therefore matters: the tree is written
 * first, then VerifyScriptFolders or TidyUpScripts fills the record, and the dialog lines,
 * descriptions and deletions draw on it. A separate table test checks how single files are given a
 * kind and a title.
 */
#include "foundation/scriptverify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/scriptscan.h"
#include "support/tempdir.h"
#include "support/ui_script.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" and "\n" exactly as the tests spell them. Missing parent folders are
// made first, and an empty text still leaves an empty file behind.
void Put(const std::string& path, const char* text) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs(text, f);
  std::fclose(f);
}

// Stands in for the dialog as long as the object lives. The destructor sets the hooks to null
// instead of restoring earlier ones, so two of these must not be nested.
class CountingDialog : public ScriptTidyUpHooks {
 public:
  CountingDialog() { SetScriptTidyUpHooks(this); }
  ~CountingDialog() override { SetScriptTidyUpHooks(nullptr); }
  void ShowTidyUpDialog() override { shown.push_back(CurrentScriptVerification().includeNovel); }
  std::vector<int32_t> shown;  // the check box at each opening
};

// A system folder with its list of shipped files and a user script folder.
class ScriptVerifyTree : public ::testing::Test {
 protected:
  void SetUp() override {
    program = root.Path() + "/prog/";
    user = root.Path() + "/user";
    sys = program + "scripts/";
    us = user + "/scripts/";
    savedProgram = ProgramFolder, savedUser = UserFolder;
    // The globals point into the fixture's own strings, so program and user must not change until
    // TearDown has put the old pointers back. Note that program ends in a slash and user does not.
    ProgramFolder = program.c_str();
    UserFolder = user.c_str();
    ScriptsFolderSetting.Clear();
  }
  void TearDown() override {
    // The saved pointers go back before the scan step runs and before the fixture's strings are
    // destroyed. Resetting the verification record keeps one test's ignored files from reaching
    // the next.
    ProgramFolder = savedProgram, UserFolder = savedUser;
    ScanScriptFolders(0);
    CurrentScriptVerification() = ScriptVerification();
  }
  // Every file here stands for one case, and the tests below depend on the exact set, so adding a
  // file changes the expected indexes and counts. The list itself mixes "\r\n", "\n", a blank line
  // and both kinds of slash.
  void MakeTree() {
    Put(sys + "scriptlist.txt",
        "Ab.kdv\r\nExp\\fbxexp.kdv\n\ngone.kdv\nghost.kdv\nTools/hammer.kdv\nm.kdv\nmover.kdv\nover.kdv\n"
        "lens/wide.lni\n");
    Put(sys + "Ab.kdv", "//KODRELT Ab Tool\n");
    Put(sys + "Old/Ab.kdv", "//KODRELT Ab Tool\n");
    Put(sys + "Exp/fbxexp.kdv", "//KODRELX .fbx FBX Export\n");
    // Listed as Tools/hammer.kdv but placed at the top, so it is misplaced while its official
    // version is missing. Old/Ab.kdv is the other case: misplaced with the official file in place.
    Put(sys + "hammer.kdv", "//KODRELT Hammer\n");
    Put(sys + "extra.kdv", "//KODRELT Extra\n");
    Put(sys + "m.kdv", "//KODRELT M\n");
    Put(sys + "mover.kdv", "//KODRELT Mover\n");
    Put(sys + "over.kdv", "//KODRELT Over\n");
    Put(sys + "lens/wide.lni", "//LENS Wide 24\n");
    // Sorts after wide.lni, the last file name of the list, so verification leaves it out of
    // systemFiles. The user folder has no such cut-off: zzz2.kdv below is reported.
    Put(sys + "zzz.kdv", "//KODRELT After The List\n");
    Put(sys + ".hidden.kdv", "//KODRELT Hidden\n");
    // Has the same relative path as the official file, which makes it an override. Sub/mover.kdv
    // below shares only the file name with its official file, which makes it misplaced.
    Put(us + "over.kdv", "//KODRELT Over Mine\n");
    Put(us + "Sub/mover.kdv", "//KODRELX .mov Mover Export\n");
    Put(us + "Sub/ghost.kdv", "//KODRELT Ghost\n");
    Put(us + "mine.kdv", "//KODRELT Mine\n");
    Put(us + "zzz2.kdv", "//KODRELT Late\n");
  }
  static std::vector<std::string> Titles(const ScriptList& l) {
    std::vector<std::string> v;
    for (int32_t i = 0; i < l.Count(); ++i) v.push_back(l[i]->title);
    return v;
  }
  TempDir root;
  std::string program, user, sys, us;
  const char *savedProgram = nullptr, *savedUser = nullptr;
};

TEST_F(ScriptVerifyTree, ClassesListsAndTheIgnoredFiles) {
  MakeTree();
  VerifyScriptFolders();
  const ScriptVerification& v = CurrentScriptVerification();
  // Sorted by file name, one entry per name, "\" read as "/".
  EXPECT_EQ(v.official, (std::vector<std::string>{"Ab.kdv", "Exp/fbxexp.kdv", "ghost.kdv", "gone.kdv",
                                                  "Tools/hammer.kdv", "m.kdv", "mover.kdv", "over.kdv",
                                                  "lens/wide.lni"}));
  // Runs parallel to official. Tools/hammer.kdv at index 4 is 0 although a hammer.kdv exists at
  // the top, because only the listed place counts.
  EXPECT_EQ(v.officialPresent, (std::vector<int32_t>{1, 1, 0, 0, 0, 1, 1, 1, 1}));
  // In their places and after the list's last name: dropped; dot files passed over.
  EXPECT_EQ(v.systemFiles, (std::vector<std::string>{"Old/Ab.kdv", "extra.kdv", "hammer.kdv"}));
  // Runs parallel to systemFiles. A value of 0 or more is the index in official of the file with
  // the same name, so hammer.kdv gets 4 for Tools/hammer.kdv; -1 marks a novel file.
  EXPECT_EQ(v.systemClasses, (std::vector<int32_t>{0, -1, 4}));
  EXPECT_EQ(v.userFiles,
            (std::vector<std::string>{"Sub/ghost.kdv", "mine.kdv", "Sub/mover.kdv", "over.kdv", "zzz2.kdv"}));
  // Here -2 also appears: over.kdv overrides the official file at the same relative path.
  // Sub/ghost.kdv gets 2 even though the official ghost.kdv is missing.
  EXPECT_EQ(v.userClasses, (std::vector<int32_t>{2, -1, 6, -2, -1}));
  // Only files with a class of 0 or more land here, as full paths. They are ordered by path
  // without regard to case, so hammer.kdv precedes Old/Ab.kdv, the reverse of systemFiles, which
  // goes by file name.
  EXPECT_EQ(v.ignored, (std::vector<std::string>{sys + "hammer.kdv", sys + "Old/Ab.kdv", us + "Sub/ghost.kdv",
                                                 us + "Sub/mover.kdv"}));
  // The stored path is Old/Ab.kdv, so the lookup has to disregard case.
  EXPECT_TRUE(IsScriptIgnored((sys + "OLD/ab.KDV").c_str()));
  EXPECT_FALSE(IsScriptIgnored((us + "over.kdv").c_str())) << "an override is listed, not ignored";
  EXPECT_FALSE(IsScriptIgnored((sys + "zzz.kdv").c_str()));
  EXPECT_FALSE(IsScriptIgnored((sys + "extra.kdv").c_str())) << "novel files stay in the menus";

  // The scan leaves the ignored files out of the menus.
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  const std::vector<std::string> tools = Titles(ToolScriptList);
  for (const char* gone : {"Hammer", "Ghost"}) EXPECT_EQ(std::count(tools.begin(), tools.end(), gone), 0) << gone;
  // Two files carry the title "Ab Tool"; a count of exactly 1 shows that the copy in Old was
  // dropped and the official one kept.
  for (const char* kept : {"Ab Tool", "Extra", "Over Mine", "After The List", "Mine"})
    EXPECT_EQ(std::count(tools.begin(), tools.end(), kept), 1) << kept;
  // The one exporter is fbxexp.kdv. Sub/mover.kdv also declares itself an exporter and would make
  // the count 2 if it were scanned.
  EXPECT_EQ(ExporterScriptList.Count(), 1) << "the misplaced override of mover.kdv is not offered";
}

TEST_F(ScriptVerifyTree, DialogLinesWithAndWithoutNovelFiles) {
  MakeTree();
  VerifyScriptFolders();
  const TidyUpLists hidden = FillTidyUpLists(false);
  // Lines for files that were found come first, then one for each missing official file. The novel
  // extra.kdv is left out, which gives 2 + 3 = 5 lines.
  EXPECT_EQ(hidden.system, (std::vector<std::string>{
                               "Old/Ab.kdv - misplaced, official version is at Ab.kdv",
                               "hammer.kdv - misplaced, official version should be at Tools/hammer.kdv but is missing",
                               "Official file ghost.kdv is missing!",
                               "Official file gone.kdv is missing!",
                               "Official file Tools/hammer.kdv is missing!",
                           }));
  EXPECT_EQ(hidden.user, (std::vector<std::string>{
                             "Sub/ghost.kdv - misplaced override of missing(!) system file ghost.kdv",
                             "Sub/mover.kdv - misplaced override of system file mover.kdv",
                             "over.kdv - overrides the system script",
                         }));
  // Novel files take their sorted places among the others, so line numbers shift: hammer.kdv moves
  // from 1 to 2. The totals become 5 + 1 = 6 for the system and 3 + 2 = 5 for the user.
  const TidyUpLists all = FillTidyUpLists(true);
  ASSERT_EQ(all.system.size(), 6u);
  EXPECT_EQ(all.system[1], "extra.kdv - not from this Zentrovue distribution");
  ASSERT_EQ(all.user.size(), 5u);
  EXPECT_EQ(all.user[1], "mine.kdv - novel user script");
  EXPECT_EQ(all.user[4], "zzz2.kdv - novel user script");
  // For a missing official file the entry holds the bare listed name. Index 5 follows three found
  // files and the missing ghost.kdv and gone.kdv.
  EXPECT_EQ(CurrentScriptVerification().systemLines[5], "Tools/hammer.kdv");

  // Descriptions: the file, then how the official one compares.
  struct Row {
    // Picks the user list or the system list; line then counts within that list as filled with
    // novel files included.
    bool user;
    int32_t line;
    const char* text;
  } const rows[] = {
      {false, 0,
       "Old/Ab.kdv in the system script folder is a Tool script titled 'Ab Tool'. The official file Ab.kdv is the "
       "same type and title."},
      {false, 1, "extra.kdv in the system script folder is a Tool script titled 'Extra'. "},
      {false, 3, "No further information is available."},
      {true, 3,
       "over.kdv in your user script folder is a Tool script titled 'Over Mine'. The official file over.kdv has a "
       "different title, 'Over'."},
      {true, 2,
       "Sub/mover.kdv in your user script folder is a Exporter titled 'Mover Export'. The official file mover.kdv "
       "has a Tool script titled 'Mover'."},
      {true, 0,
       "Sub/ghost.kdv in your user script folder is a Tool script titled 'Ghost'. The official file ghost.kdv has "
       "a Kodrel script titled '(file is missing!)'."},
  };
  // The rows cover each outcome of the comparison: same kind and title, different title, different
  // kind, and official file missing. A novel file gets no second sentence, so its text ends in a
  // space, and a missing-file line has nothing to describe.
  for (const Row& r : rows) EXPECT_EQ(DescribeTidyUpLine(r.user, r.line), r.text) << r.user << " " << r.line;

  // Each path is written in full and ends in "\r\n", the last one too. hammer.kdv appears once,
  // for the misplaced file; the line about the missing Tools/hammer.kdv adds nothing.
  EXPECT_EQ(TidyUpClipboardText(false, TidyUpPick::Misplaced), sys + "Old/Ab.kdv\r\n" + sys + "hammer.kdv\r\n");
  EXPECT_EQ(TidyUpClipboardText(true, TidyUpPick::Overrides), us + "over.kdv\r\n");
  EXPECT_EQ(TidyUpClipboardText(false, TidyUpPick::Overrides), "");
}

TEST_F(ScriptVerifyTree, DeletionsAskCountAndRefuse) {
  MakeTree();
  VerifyScriptFolders();
  FillTidyUpLists(false);
  ScriptedUi ui;

  // Nothing picked; novel files while they are hidden.
  EXPECT_EQ(DeleteListedScripts(false, TidyUpPick::Overrides, -1, false), 0);
  // A line of -1 asks for the whole class. Novel and All would take in files the user cannot see
  // at the moment, so both are refused with an explanation instead of a question.
  EXPECT_EQ(DeleteListedScripts(false, TidyUpPick::Novel, -1, false), 0);
  EXPECT_EQ(DeleteListedScripts(true, TidyUpPick::All, -1, false), 0);
  ASSERT_EQ(ui.boxes.size(), 3u);
  EXPECT_EQ(ui.boxes[0].text, "Nothing to delete.");
  for (int i : {1, 2})
    EXPECT_EQ(ui.boxes[i].text,
              "You're possibly deleting files that aren't currently listed. Turn on the 'Include novel "
              "(user-supplied) files' checkbox and verify the listed files before re-trying this option.");
  EXPECT_TRUE(fs::exists(sys + "extra.kdv"));

  // Asked with the count; No keeps the files, Yes deletes them.
  ui.answers = {UIA_NO, UIA_YES};
  EXPECT_EQ(DeleteListedScripts(false, TidyUpPick::Misplaced, -1, false), 0);
  EXPECT_TRUE(fs::exists(sys + "hammer.kdv"));
  EXPECT_EQ(DeleteListedScripts(false, TidyUpPick::Misplaced, -1, false), 2);
  EXPECT_EQ(ui.boxes[3].text, "Delete 2 misplaced system scripts? This cannot be undone.");
  EXPECT_EQ(ui.boxes[3].type, UIB_YESNO | UII_QUESTION);
  EXPECT_FALSE(fs::exists(sys + "hammer.kdv"));
  EXPECT_FALSE(fs::exists(sys + "Old/Ab.kdv"));
  EXPECT_TRUE(fs::exists(sys + "Ab.kdv"));
  // Deleting runs the verification again. Of the four ignored files the two in the system folder
  // are gone, leaving Sub/ghost.kdv and Sub/mover.kdv.
  EXPECT_EQ(CurrentScriptVerification().ignored.size(), 2u) << "verified again";

  // One line's file; a line about a missing official file has none.
  FillTidyUpLists(true);
  ui.answers = {UIA_YES};
  EXPECT_EQ(DeleteListedScripts(true, TidyUpPick::All, 1, false), 1);
  EXPECT_EQ(ui.boxes.back().text, "Delete the mine.kdv script from the user script folder? This cannot be undone.");
  EXPECT_FALSE(fs::exists(us + "mine.kdv"));
  // The deletion changed the folders, so the lists are filled again before a line number is used.
  // The system list now holds extra.kdv at 0 and the missing ghost.kdv at 1.
  FillTidyUpLists(true);
  EXPECT_EQ(DeleteListedScripts(false, TidyUpPick::All, 1, true), 0);
  EXPECT_EQ(ui.boxes.back().text, "Nothing to delete.");

  // Counts of the other questions.
  ui.answers = {UIA_NO, UIA_NO, UIA_NO, UIA_NO};
  // Five user files less the deleted mine.kdv makes 4.
  DeleteListedScripts(true, TidyUpPick::All, -1, true);
  EXPECT_EQ(ui.boxes.back().text, "Delete all (4) user-folder scripts? This cannot be undone.");
  DeleteListedScripts(true, TidyUpPick::Overrides, -1, true);
  EXPECT_EQ(ui.boxes.back().text, "Delete 1 user scripts that override system scripts? This cannot be undone.");
  DeleteListedScripts(true, TidyUpPick::Misplaced, -1, true);
  EXPECT_EQ(ui.boxes.back().text,
            "Delete 2 mis-placed system scripts in the user folder? This cannot be undone.");
  // Only extra.kdv is left to delete. The three lines about missing official files are not
  // counted, as they have no file.
  DeleteListedScripts(false, TidyUpPick::All, -1, true);
  EXPECT_EQ(ui.boxes.back().text, "Delete all (1) suspect scripts? This cannot be undone.");
}

TEST_F(ScriptVerifyTree, AFileThatStaysIsCountedAndLinksAreNotFollowed) {
  MakeTree();
  const std::string outside = root.Path() + "/outside.kdv";
  Put(outside, "//KODRELT Outside\n");
  fs::create_directories(sys + "Links");
  ASSERT_EQ(symlink(outside.c_str(), (sys + "Links/m.kdv").c_str()), 0);
  // This link leads back to the system folder itself, so a walk that followed folder links would
  // list the same files again or not end.
  ASSERT_EQ(symlink(sys.c_str(), (sys + "Links/loop").c_str()), 0);
  VerifyScriptFolders();
  const ScriptVerification& v = CurrentScriptVerification();
  // The link to a file is listed like a file and is misplaced, since m.kdv belongs at the top.
  // Nothing below Links/loop appears.
  EXPECT_EQ(v.systemFiles, (std::vector<std::string>{"Old/Ab.kdv", "extra.kdv", "hammer.kdv", "Links/m.kdv"}));

  // hammer.kdv becomes a folder between the listing and the deletion: it cannot
  // be deleted but can be opened, so it is counted and stays.
  fs::remove(sys + "hammer.kdv");
  // A folder with something in it cannot be removed by a plain file deletion, even by a privileged
  // user, so the failure does not depend on permissions.
  Put(sys + "hammer.kdv/inside.txt", "x");
  ScriptedUi ui;
  ui.answers = {UIA_YES};
  // Three files are misplaced: Old/Ab.kdv, hammer.kdv and Links/m.kdv. One stays, so the result
  // counts the 2 that went, and a second box reports the 1 that did not.
  EXPECT_EQ(DeleteListedScripts(false, TidyUpPick::Misplaced, -1, false), 2);
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].title, "Couldn't Delete All Files!");
  EXPECT_EQ(ui.boxes[1].text,
            "Zentrovue wasn't able to delete 1 of the files, due to system security limitations. You'll need to "
            "delete them manually using your system's file explorer. Click the System Script Files or User Script "
            "Files buttons to open those folders.");
  // is_symlink looks at the link itself, whereas exists would follow it to the target.
  EXPECT_FALSE(fs::is_symlink(sys + "Links/m.kdv")) << "the link is removed";
  EXPECT_TRUE(fs::exists(outside)) << "its target is not";
  EXPECT_TRUE(fs::exists(sys + "Links/loop"));
}

TEST_F(ScriptVerifyTree, WithoutAListNothingIsMisplaced) {
  Put(sys + "Old/Ab.kdv", "//KODRELT Ab\n");
  Put(us + "mine.kdv", "//KODRELT Mine\n");
  CountingDialog dialog;
  EXPECT_EQ(TidyUpScripts(0), 0);
  EXPECT_TRUE(dialog.shown.empty()) << "Find new scripts with nothing misplaced shows no dialog";
  const ScriptVerification& v = CurrentScriptVerification();
  // With no list even Old/Ab.kdv goes unreported in the system folder, while the user's file is
  // still classed as novel.
  EXPECT_TRUE(v.systemFiles.empty());
  EXPECT_EQ(v.userClasses, (std::vector<int32_t>{-1}));
  EXPECT_TRUE(v.ignored.empty());
  // With 1 the dialog opens although nothing is misplaced, and the novel files' check box is
  // already on. With 0 it opens only for misplaced files, with the box off.
  EXPECT_EQ(TidyUpScripts(1), 0);
  EXPECT_EQ(dialog.shown, (std::vector<int32_t>{1}));
}

TEST_F(ScriptVerifyTree, TheDialogOpensForMisplacedFilesAndTheCloseWarns) {
  MakeTree();
  CountingDialog dialog;
  // The result is the number of misplaced files, two in each folder.
  EXPECT_EQ(TidyUpScripts(0), 4);
  EXPECT_EQ(dialog.shown, (std::vector<int32_t>{0}));
  ScriptedUi ui;
  ui.answers = {UIA_CANCEL, UIA_OK};
  // Cancel keeps the dialog open and OK lets it close. The second call warns again, so an earlier
  // answer is not remembered.
  EXPECT_FALSE(TidyUpMayClose());
  EXPECT_TRUE(TidyUpMayClose());
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].text,
            "A total of 4 scripts are misplaced and will be suppressed and unavailable in Zentrovue. We highly "
            "recommend you fix this, typically by deleting or renaming the listed extraneous scripts. Please see the "
            "section Script Tidy Up in the manual for more information. This message cannot be suppressed.");
  EXPECT_EQ(ui.boxes[0].type, UIB_OKCANCEL | UII_WARNING);
}

TEST_F(ScriptVerifyTree, TheSettingsFolderIsTheSystemFolder) {
  const std::string elsewhere = root.Path() + "/elsewhere";
  Put(elsewhere + "/scriptlist.txt", "a.kdv\n");
  Put(elsewhere + "/Sub/a.kdv", "//KODRELT A\n");
  // The setting takes the place of the scripts folder under ProgramFolder. It is given without a
  // closing slash, and the ignored path still comes out with one.
  ScriptsFolderSetting.Assign(elsewhere.c_str());
  VerifyScriptFolders();
  EXPECT_EQ(CurrentScriptVerification().ignored, (std::vector<std::string>{elsewhere + "/Sub/a.kdv"}));
  // TearDown does not touch this setting, so it is cleared here. The check above is an EXPECT, so
  // this line is reached even when it fails.
  ScriptsFolderSetting.Clear();
}

// The extension chooses how a file is read, and for the text formats its first lines supply kind
// and title. A file whose text is not recognized is mostly "Unknown?" and titled by its name
// without extension. An all-digit ending is not taken as an extension, so x.kdv.123 keeps its full
// name. Extensions match in either case (map.EXR), but the motionX name must match exactly and be
// a .png.
TEST(ClassifyScriptFile, KindsAndTitles) {
  TempDir dir;
  struct Row {
    const char* name;
    const char* text;  // null: no file
    const char *kind, *title;
  } const rows[] = {
      {"imp.kdv", "//KODRELI .obj OBJ Scene Import\r\n", "Importer", "OBJ Scene Import"},
      {"exp.kdv", "//KODRELX .fbx FBX Export\n", "Exporter", "FBX Export"},
      {"tool.kdv", "//KODRELT  My Tool \n", "Tool script", "My Tool"},
      {"plain.kdv", "// a script\n", "Unknown?", "plain"},
      {"empty.kdv", "", "Kodrel script", "(no title!)"},
      {"gone.kdv", nullptr, "Kodrel script", "(file is missing!)"},
      {"x.kdv.123", "//KODRELT Numbered\n", "Unknown?", "x.kdv.123"},
      {"semi.py", "#!python ;  Py Tool \t\r\n", "Python script", "Py Tool"},
      {"nosemi.py", "#!python\n", "Python script", "(non-user support file)"},
      {"gone.py", nullptr, "Python script", "(file is missing!)"},
      {"flow.mwj", "/// \tFlow\n", "Morwena script", "Flow"},
      {"noflow.mwj", "flow\n", "Morwena script", "(non-user support file)"},
      {"new.lni", "<Lens name=\"Wide 24\" squeeze=\"1\">\n", "Lens preset (XML)", "Wide 24"},
      {"old.lni", "//LENS Tele 85\n", "Lens preset (older)", "Tele 85"},
      {"junk.lni", "junk\n", "Unknown?", "junk"},
      {"gone.lni", nullptr, "Lens preset", "(file is missing!)"},
      {"motionX.png", "", "Motion support file", "motionX"},
      {"motionx.png", "", "Image (distortion map?)", "motionx"},
      {"motionX.tif", "", "Image (distortion map?)", "motionX"},
      {"map.EXR", "", "Image (distortion map?)", "map"},
      {"warm.cube", "", "Color map (distortion map?)", "warm"},
      {"grade.3dl", "", "Color map (distortion map?)", "grade"},
      {"fr.xml", "<VOVLanguage language=\"Francais\"/>\n", "Language definition", "Francais"},
      {"decl.xml", "<?xml version=\"1.0\"?>\n<VOVLanguage language=\"Deutsch\"/>\n", "Language definition",
       "Deutsch"},
      {"nolang.xml", "<VOVLanguage language=\"\"/>\n", "Miscellaneous XML?", "nolang"},
      {"gone.xml", nullptr, "XML file", "(file is missing!)"},
      {"tips.csv", "", "CSV Tooltip translation", "tips"},
      {"bar.tbi", "//TOOLBAR My Bar\n", "Toolbar", "My Bar"},
      {"nobar.tbi", "//TOOLBAR \n", "Unknown?", "nobar"},
      {"gone.tbi", nullptr, "Toolbar file", "(file is missing!)"},
      {"notes.txt", "x", "Unknown?", "notes"},
      {"gone.txt", nullptr, "Unknown?", "(file is missing!)"},
  };
  for (const Row& r : rows) {
    const std::string path = dir.Path() + "/" + r.name;
    // Rows share one folder, so a null text relies on no other row having written that name.
    if (r.text) Put(path, r.text);
    const ScriptFileClass c = ClassifyScriptFile(path);
    EXPECT_EQ(c.kind, r.kind) << r.name;
    EXPECT_EQ(c.title, r.title) << r.name;
  }
}

}  // namespace

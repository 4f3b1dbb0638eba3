/*
 * Checks the folder scan that fills the global script, lens, colour map, language and toolbar
 * lists from files on disk. The fixture writes a tree of small files, points the global folder
 * names and path list at it, and runs scan steps 0, 1 and 2 in order; the tests then read the
 * lists by position. This state outlives a test, so TearDown empties the lists and puts the old
 * folders back.
 */
#include "foundation/scriptscan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "support/tempdir.h"

namespace {

void Put(const std::string& path, const char* text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs(text, f);
  std::fclose(f);
}

// A system folder, two script-path folders and the user's script folder.
class ScriptFolderTree : public ::testing::Test {
 protected:
  void SetUp() override {
    program = root.Path() + "/prog/";
    user = root.Path() + "/user";
    const std::string sys = program + "scripts/", p0 = root.Path() + "/p0/", p1 = root.Path() + "/p1/",
                      us = user + "/scripts/";
    Put(sys + "Ab.kdv", "//KODRELT Ab\n");
    Put(sys + "A/inner.kdv", "//KODRELT Inner\n");
    Put(sys + "Tools/hammer.kdv", "//KODRELT Hammer\r\n");
    Put(sys + "toolbox.kdv", "//KODRELT Toolbox\n");
    Put(sys + "tracker.kdv", "//KODRELT Tracker\n");
    Put(sys + "Sub/shared.kdv", "//KODRELT Shared Tool\n");
    Put(sys + "x.123.kdv", "//KODRELT Dotted\n");
    // An all-digit tail is no extension, so this file is not a script although .kdv is in its
    // name.
    Put(sys + "x.kdv.123", "//KODRELT Not A Script\n");
    Put(sys + ".hidden/h.kdv", "//KODRELT Hidden\n");
    Put(sys + "Exp/fbxexp.kdv", "//KODRELX .fbx FBX Export\n");
    Put(sys + "objimp.kdv", "//KODRELI .obj OBJ Scene Import\n");
    Put(sys + "abc.kdv", "//KODRELI .abc\n");
    Put(sys + "plain.kdv", "// just a script\n");
    // One stem with two extensions, and once more in another case. The expected lists tell motionX
    // from motionx, so the temporary folder must be on a case-sensitive file system.
    Put(sys + "motionX.png", "");
    Put(sys + "motionx.png", "");
    Put(sys + "motionX.tif", "");
    Put(sys + "lens1.lni", "<Lens name=\"Wide 24\" squeeze=\"1\">\n");
    Put(sys + "lens2.lni", "//LENS Tele 85\n");
    // Files without a usable title, such as this one, nolang.xml, nobar.tbi, nosemi.py and
    // plain.kdv, must leave no entry.
    Put(sys + "bad.lni", "junk\n");
    Put(sys + "warm.cube", "");
    Put(sys + "grade.3dl", "");
    Put(sys + "francais.xml", "<VOVLanguage language=\"Francais\"/>\n");
    Put(sys + "nolang.xml", "<VOVLanguage language=\"\"/>\n");
    Put(sys + "de.csv", "");
    Put(sys + "bar.tbi", "//TOOLBAR My Bar\n");
    Put(sys + "nobar.tbi", "//TOOLBAR \n");
    Put(sys + "tool.py", "#!python ; My Tool  \r\n");
    Put(sys + "nosemi.py", "#!python\n");
    Put(sys + "helper.mwj", "// \tHelper Flow\n");
    // A directory link back to the folder itself is not followed.
    ASSERT_EQ(symlink(sys.c_str(), (sys + "loop").c_str()), 0);
    Put(p0 + "pathtool.kdv", "//KODRELT Path Tool\n");
    Put(p0 + "bar2.tbi", "//TOOLBAR my bar\n");
    Put(p1 + "Sub/why.kdv", "//KODRELT Why\n");
    // Differs from the system's Shared Tool in case and folder, and still merges with it.
    Put(us + "shared.kdv", "//KODRELT shared tool\n");
    Put(us + "mine.kdv", "//KODRELT Mine\n");
    savedProgram = ProgramFolder, savedUser = UserFolder;
    // The globals point into the fixture's own strings, so these must stay unchanged until
    // TearDown.
    ProgramFolder = program.c_str();
    UserFolder = user.c_str();
    savedPath = ScriptPathList.Count();
    ScriptPathList.Append(strdup(p0.c_str()));
    ScriptPathList.Append(strdup(p1.c_str()));
    // Step 0 empties the lists, so it has to come before the steps that fill them.
    for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  }
  void TearDown() override {
    ScanScriptFolders(0);
    // Frees just the strings SetUp added, and does so before SetCount, after which Count no longer
    // reaches them.
    for (int32_t i = savedPath; i < ScriptPathList.Count(); ++i) std::free(ScriptPathList[i]);
    ScriptPathList.SetCount(savedPath);
    ProgramFolder = savedProgram, UserFolder = savedUser;
  }
  static std::vector<std::string> Titles(const ScriptList& l) {
    std::vector<std::string> v;
    for (int32_t i = 0; i < l.Count(); ++i) v.push_back(l[i]->title);
    return v;
  }
  TempDir root;
  std::string program, user;
  const char *savedProgram = nullptr, *savedUser = nullptr;
  int32_t savedPath = 0;
};

TEST_F(ScriptFolderTree, ToolScriptsMergedAndOrdered) {
  // title, menu path, mark, kind
  struct Row {
    const char *title, *menuPath;
    // 1 for the program and script-path folders, 2 for the user's, 3 when both supplied the title.
    // The merged entry keeps the system's Sub| but takes the user's spelling and path.
    int32_t mark;
    const char* kind;
  } const want[] = {
      {"Ab", "", 1, nullptr},         {"Inner", "A|", 1, nullptr},       {"Dotted", "", 1, nullptr},
      {"Helper Flow", "", 1, ".mwj"}, {"Mine", "", 2, nullptr},          {"My Tool", "", 1, ".py"},
      {"Path Tool", "", 1, nullptr},  {"shared tool", "Sub|", 3, nullptr}, {"Why", "Sub|", 1, nullptr},
      {"Toolbox", "", 1, nullptr},    {"Hammer", "Tools|", 1, nullptr},  {"Tracker", "", 1, nullptr},
  };
  // The order is that of menu path and title joined, ignoring case: Ab precedes A|Inner because b
  // sorts below the bar character, and Toolbox precedes Tools|Hammer because b sorts below s.
  ASSERT_EQ(ToolScriptList.Count(), static_cast<int32_t>(std::size(want)));
  for (int32_t i = 0; i < ToolScriptList.Count(); ++i) {
    const ScriptEntry& e = *ToolScriptList[i];
    SCOPED_TRACE(want[i].title);
    EXPECT_STREQ(e.title, want[i].title);
    EXPECT_STREQ(e.menuPath.Text(), want[i].menuPath);
    EXPECT_EQ(e.origin, want[i].mark);
    if (want[i].kind)
      EXPECT_STREQ(e.kind, want[i].kind);
    else
      EXPECT_EQ(e.kind, nullptr);
    for (char c : e.filter) ASSERT_EQ(c, 0);
  }
  // The user's copy replaced the system one, in the user's folder.
  EXPECT_EQ(ToolScriptList[7]->path.Text(), user + "/scripts/shared.kdv");
  EXPECT_EQ(ToolScriptList[2]->path.Text(), program + "scripts/x.123.kdv");
}

TEST_F(ScriptFolderTree, ImportersAndExportersWithTheirFilters) {
  ASSERT_EQ(ImporterScriptList.Count(), 2);
  const ScriptEntry& abc = *ImporterScriptList[0];
  EXPECT_STREQ(abc.title, "");
  EXPECT_STREQ(abc.kind, ".abc");
  const char abcFilter[] = "\0*.abc\0All Files\0*.*\0\0";
  // A filter is a row of zero-ended strings, so its whole length is compared as bytes; a string
  // compare would stop at the first zero.
  EXPECT_EQ(std::memcmp(abc.filter, abcFilter, sizeof abcFilter), 0);
  const ScriptEntry& obj = *ImporterScriptList[1];
  EXPECT_STREQ(obj.title, "OBJ Scene Import");
  EXPECT_STREQ(obj.kind, ".obj");
  const char objFilter[] = "OBJ Scene Import\0*.obj\0All Files\0*.*\0\0";
  EXPECT_EQ(std::memcmp(obj.filter, objFilter, sizeof objFilter), 0);
  for (size_t i = sizeof objFilter; i < sizeof obj.filter; ++i) ASSERT_EQ(obj.filter[i], 0);
  ASSERT_EQ(ExporterScriptList.Count(), 1);
  const ScriptEntry& fbx = *ExporterScriptList[0];
  EXPECT_STREQ(fbx.title, "FBX Export");
  EXPECT_STREQ(fbx.kind, ".fbx");
  EXPECT_STREQ(fbx.menuPath.Text(), "Exp|");
  // Unlike the importers' filters, an exporter's has no All Files pair.
  const char fbxFilter[] = "FBX Export\0*.fbx\0\0";
  EXPECT_EQ(std::memcmp(fbx.filter, fbxFilter, sizeof fbxFilter), 0);
  EXPECT_EQ(fbx.origin, 1);
}

TEST_F(ScriptFolderTree, DataFilesInFolderOrder) {
  // Lens files and images share this list, and file names set the order: lens1 comes before lens2
  // although Tele would sort before Wide.
  EXPECT_EQ(Titles(LensFileList), (std::vector<std::string>{"Wide 24", "Tele 85", "motionX", "motionx"}));
  // motionX.png and motionX.tif have the same title and leave one entry, which holds the .tif
  // path.
  EXPECT_EQ(std::string(LensFileList[2]->path.Text()), program + "scripts/motionX.tif");
  EXPECT_EQ(Titles(ColorMapFileList), (std::vector<std::string>{"grade", "warm"}));
  EXPECT_EQ(Titles(LanguageFileList), (std::vector<std::string>{"Francais"}));
  EXPECT_EQ(Titles(TranslationFileList), (std::vector<std::string>{"de"}));
  // Script bars merge like scripts: the script path's bar of the same title wins.
  ASSERT_EQ(Titles(ScriptBarList), (std::vector<std::string>{"my bar"}));
  // Neither bar came from the user's folder, so the merged origin stays 1.
  EXPECT_EQ(ScriptBarList[0]->origin, 1);
}

TEST_F(ScriptFolderTree, RescanEmptiesTheListsFirst) {
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  EXPECT_EQ(ToolScriptList.Count(), 12);
  // Step 0 alone must leave the lists empty, which TearDown relies on.
  ScanScriptFolders(0);
  EXPECT_EQ(ToolScriptList.Count() + ImporterScriptList.Count() + LensFileList.Count() + ScriptBarList.Count(), 0);
}

TEST(ScriptFileNames, StemAndExtension) {
  // Both slash kinds end the folder part, and a dot inside a folder name is ignored. Digits after
  // the last dot stay in the stem: take.001 has no extension, while x.123.kdv splits at .kdv.
  struct {
    const char *path, *stem, *ext;
  } const rows[] = {
      {"C:\\x\\shot.final.kdv", "shot.final", ".kdv"},
      {"C:\\x\\take.001", "take.001", ""},
      {"/a/x.123.kdv", "x.123", ".kdv"},
      {"/a/x.kdv.123", "x.kdv.123", ""},
      {"/a.b/noext", "noext", ""},
  };
  for (const auto& r : rows) {
    EXPECT_STREQ(ScriptFileStem(r.path).Text(), r.stem) << r.path;
    EXPECT_STREQ(ScriptFileExtension(r.path).Text(), r.ext) << r.path;
  }
}

TEST(ScriptFolders, NoFolderGivesEmptyLists) {
  TempDir root;
  const char *p = ProgramFolder, *u = UserFolder;
  // This folder is never created. The string must live until the globals are restored, since they
  // point into it.
  const std::string none = root.Path() + "/none/";
  ProgramFolder = none.c_str();
  UserFolder = none.c_str();
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  EXPECT_EQ(ToolScriptList.Count() + ImporterScriptList.Count() + ExporterScriptList.Count() + LensFileList.Count(), 0);
  ProgramFolder = p, UserFolder = u;
}

}  // namespace

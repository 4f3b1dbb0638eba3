/*
 * Checks how a language is chosen and applied: cutting labels into sentences, building keys for
 * dialog texts, matching titles against language files, the import at start-up and the folder
 * scan. Dialog and menu texts go through the shared UiTextTable, so the tests that fill it clear
 * it again at their end. The scan works on global folder names and a global path list, which are
 * put back before its results are checked.
 */
#include "uitext/translate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/folders.h"
#include "foundation/scriptscan.h"
#include "foundation/statreg.h"
#include "prefs/prefs.h"
#include "uitext/uitext.h"
#include "support/menutext.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace {

// A key is the dialog number, class, control id and English text, joined by "::"; a title takes
// the class "(title)" and id 0. These strings have to match what DialogTitleKey and
// DialogControlKey build, since the look-up goes by their hash.
const NamedString kDialogTexts[] = {{"244::(title)::0::Language", "Language"},
                                    {"244::Butt::1::OK", "OK"},
                                    {nullptr, nullptr}};
NamedStringTable kDialogTable = {"dialog_translations", kDialogTexts, nullptr};
StaticRegistration<NamedStringTable> kDialogReg(NamedStringTableList, kDialogTable);

}  // namespace

TEST(Translate, SplitFirstSentence) {
  // The call cuts the first sentence off text itself and drops the blanks before the next one. The
  // Chinese full stop and the danda end a sentence too. The Thai text has no mark and is cut after
  // its blank, which stays with the first part.
  const struct {
    const char* text;
    const char* first;
    const char* rest;
  } cases[] = {
      {"One. Two. Three.", "One.", "Two. Three."},
      {"NoMarkAtAll", "NoMarkAtAll", ""},
      {"翻译界面。翻译菜单。", "翻译界面。", "翻译菜单。"},
      {"क। ख।", "क।", "ख।"},
      {"แปล เมนู", "แปล ", "เมนู"},
      {"a.   b", "a.", "b"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    Str text, first;
    text.Assign(c.text);
    SplitFirstSentence(text, first);
    EXPECT_STREQ(first.Text(), c.first) << c.text;
    EXPECT_STREQ(text.Text(), c.rest) << c.text;
  }
  // Three short sentences give one each; a text without end marks gives the
  // whole text to the first and empty captions to the others.
  Str labels[3];
  LanguageLabels("English", labels);
  EXPECT_STREQ(labels[0].Text(), "Translate much of the user interface.");
  EXPECT_STREQ(labels[1].Text(), "Translate menus.");
  EXPECT_STREQ(labels[2].Text(), "Translate script names.");
  Str t, s;
  t.Assign("Whole");
  SplitFirstSentence(t, s);
  Str second;
  SplitFirstSentence(t, second);
  EXPECT_STREQ(s.Text(), "Whole");
  EXPECT_STREQ(second.Text(), "");
}

TEST(Translate, NoteTables) {
  int32_t n = 0;
  const LanguageNote* notes = LanguageNotes(n);
  ASSERT_EQ(n, 26);
  EXPECT_STREQ(notes[0].code, "en");
  for (int32_t i = 0; i < n; ++i) {
    // Every row's labels cut into three non-empty sentences with nothing left.
    Str text, sent;
    text.Assign(notes[i].labels);
    for (int k = 0; k < 3; ++k) {
      SplitFirstSentence(text, sent);
      EXPECT_GT(sent.Len(), 0) << notes[i].name << " " << k;
    }
    EXPECT_EQ(text.Len(), 0) << notes[i].name;
    EXPECT_GT(std::strlen(notes[i].note), 100u) << notes[i].name;
    EXPECT_EQ(FindLanguageNoteByCode(notes[i].code), &notes[i]);
  }
  // For English the region decides: US gives es, CH gives de and SG gives zh, while GB stays en.
  // In the other rows the part before the dash is the answer, and an encoding after a dot is
  // ignored. Null is answered like en-US.
  const struct {
    const char* display;
    const char* code;
  } cases[] = {{"en-US", "es"}, {"en-GB", "en"}, {"de-AT", "de"}, {"en-CH.UTF-8", "de"}, {nullptr, "es"},
               {"en-SG", "zh"}, {"fr", "fr"}};
  for (const auto& c : cases) EXPECT_EQ(NoteCodeForDisplayLanguage(c.display), c.code) << c.code;
  EXPECT_EQ(FindLanguageNoteByName("german"), nullptr);  // exact names only
  EXPECT_STREQ(FindLanguageNoteByName("German")->code, "de");
}

TEST(Translate, DialogKeysAndLookups) {
  Str key;
  DialogTitleKey(244, "Language", key);
  EXPECT_STREQ(key.Text(), "244::(title)::0::Language");
  DialogControlKey(244, "Textr", -1, "Language", key);
  EXPECT_STREQ(key.Text(), "244::Textr::-1::Language");

  ClearUiTextTable();
  CollectUiTexts();
  SortUiTextByOwner();
  SortUiTextByKey();
  SetUiTextReplacement(FindUiTextByKey(UiTextHash("dialog_translations"), UiTextHash("244::Butt::1::OK")), "Gut");
  SortUiTextByOwner();
  Str out;
  DialogControlKey(244, "Butt", 1, "OK", key);
  EXPECT_TRUE(LookupDialogText(key.Text(), out));
  EXPECT_STREQ(out.Text(), "Gut");
  DialogTitleKey(244, "Language", key);
  EXPECT_TRUE(LookupDialogText(key.Text(), out));
  EXPECT_STREQ(out.Text(), "Language");
  DialogControlKey(244, "Butt", 2, "Cancel", key);
  EXPECT_FALSE(LookupDialogText(key.Text(), out));

  // A dialog: the title and direct children with texts; empty texts, other
  // classes and other dialogs are not translated.
  std::string title = "Language";
  bool titleChanged = false;
  std::vector<DialogChildText> kids = {{"Butt", 1, "OK"}, {"Butt", 1, ""}, {"Chekr", 1, "OK"}, {"Butt", 2, "Cancel"}};
  TranslateDialogTexts(244, title, titleChanged, kids);
  // The flag tells that a text was found, not that it differs: the title reads the same as before.
  EXPECT_TRUE(titleChanged);
  EXPECT_EQ(title, "Language");
  EXPECT_EQ(kids[0].text, "Gut");
  EXPECT_TRUE(kids[0].changed);
  for (int i : {1, 2, 3}) EXPECT_FALSE(kids[i].changed) << i;
  std::vector<DialogChildText> other = {{"Butt", 1, "OK"}};
  title.clear();
  // titleChanged is still true from the call above, so this also shows that it is reset.
  TranslateDialogTexts(245, title, titleChanged, other);
  EXPECT_FALSE(titleChanged);
  EXPECT_FALSE(other[0].changed);
  // The number counts with its sign, so -244 doesn't find the texts of 244. The assignment also
  // gives kids fresh flags.
  TranslateDialogTexts(-244, title, titleChanged, kids = {{"Butt", 1, "OK"}});
  EXPECT_FALSE(kids[0].changed);
  ClearUiTextTable();
}

TEST(Translate, LanguageChoices) {
  // Titles match without regard to case. FindLanguageFile gives the first match, 0, while the list
  // selection gives the last, index 2 plus 1, because entry 0 of the list stands for no language
  // file.
  std::vector<LanguageFileRef> files = {{"Deutsch", "/a/Deutsch.csv"}, {"english", "/b/english.csv"},
                                        {"DEUTSCH", "/c/DEUTSCH.csv"}};
  EXPECT_EQ(FindLanguageFile(files, "deutsch"), 0);
  EXPECT_EQ(FindLanguageFile(files, ""), -1);
  EXPECT_EQ(FindLanguageFile(files, "Klingon"), -1);
  EXPECT_EQ(LanguageListSelection(files, "deutsch"), 3);  // the last equal title
  EXPECT_EQ(LanguageListSelection(files, ""), 0);
  // The exact spelling "English" means the built-in texts, stored as an empty value; "english" is
  // kept, as it can be the title of a file.
  EXPECT_EQ(LanguageChoiceValue("English"), "");
  EXPECT_EQ(LanguageChoiceValue("english"), "english");
}

TEST(Translate, StartUpImport) {
  InitPrefs(0);
  TempDir dir;
  std::string path = dir.File("Deutsch.csv");
  ClearUiTextTable();
  AddMenuText("zentrovue_main_menu", 40001, "New");
  SortUiTextByOwner();
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "%d,40001,\"Neu\"\r\n", UiTextHash("zentrovue_main_menu"));
    std::fclose(f);
  }
  std::vector<LanguageFileRef> files = {{"Deutsch", path}};
  std::string s;
  SetPrefString(PREF_ttlanguage, "");
  EXPECT_EQ(ImportTipLanguage(files), -1);
  LookupMenuText(UiTextHash("zentrovue_main_menu"), 40001, s);
  EXPECT_EQ(s, "New");
  SetPrefString(PREF_ttlanguage, "deutsch");
  EXPECT_EQ(ImportTipLanguage(files), 0);
  LookupMenuText(UiTextHash("zentrovue_main_menu"), 40001, s);
  EXPECT_EQ(s, "Neu");
  ClearUiTextTable();
}

TEST(Translate, ScriptFolderScan) {
  TempDir user, prog, extra;
  for (const TempDir* d : {&user, &prog}) ASSERT_EQ(mkdir((d->Path() + "/scripts").c_str(), 0777), 0);
  const char* files[] = {"/scripts/Deutsch.csv", "/scripts/Castellano.CSV", "/scripts/notes.txt", "/scripts/broken.xml"};
  for (const char* f : files) std::fclose(std::fopen((user.Path() + f).c_str(), "wb"));
  {
    FILE* f = std::fopen((user.Path() + "/scripts/tlh.xml").c_str(), "wb");
    std::fputs("<VOVLanguage language=\"Klingon\"/>\n", f);
    std::fclose(f);
  }
  std::fclose(std::fopen((prog.Path() + "/scripts/Deutsch.csv").c_str(), "wb"));
  std::fclose(std::fopen((extra.Path() + "/Zulu.csv").c_str(), "wb"));
  // A folder with a fitting name must not be listed as a language file.
  ASSERT_EQ(mkdir((extra.Path() + "/folder.csv").c_str(), 0777), 0);
  const char* su = UserFolder;
  const char* sp = ProgramFolder;
  // The globals take bare pointers, so u and p have to outlive the scans.
  std::string u = user.Path() + "/", p = prog.Path() + "/";
  UserFolder = u.c_str();
  ProgramFolder = p.c_str();
  char* extraCopy = strdup(extra.Path().c_str());
  ScriptPathList.Append(extraCopy);
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  std::vector<LanguageFileRef> csv = ScanLanguageFiles(".csv");
  std::vector<LanguageFileRef> xml = ScanLanguageFiles(".xml");
  // The entry is taken off the list before its copy is freed, so the list isn't left with a dead
  // pointer.
  ScriptPathList.SetCount(ScriptPathList.Count() - 1);
  ScanScriptFolders(0);
  std::free(extraCopy);
  UserFolder = su;
  ProgramFolder = sp;
  // The order is user folder, extra path, program folder, and by name within a folder; a title
  // found in two folders is listed twice. The globals are already restored here, so a failing
  // ASSERT can't leave them pointing at this test's strings.
  ASSERT_EQ(csv.size(), 4u);
  EXPECT_EQ(csv[0].title, "Castellano");
  EXPECT_EQ(csv[1].title, "Deutsch");
  EXPECT_EQ(csv[1].path, u + "scripts/Deutsch.csv");
  EXPECT_EQ(csv[2].title, "Zulu");
  EXPECT_EQ(csv[3].path, p + "scripts/Deutsch.csv");
  ASSERT_EQ(xml.size(), 1u);  // the empty file is no language file
  // An xml file takes its title from the language attribute, a csv file from its name.
  EXPECT_EQ(xml[0].title, "Klingon");
  EXPECT_EQ(xml[0].path, u + "scripts/tlh.xml");
}

/*
 * Writes small XML language files into temporary directories, loads them and checks the entries,
 * the lookups and the translated dialog texts. In the other direction, a generated template is
 * parsed by Python as an independent reader and then loaded again. The start-up test works through
 * the global preferences and CurrentLangFile, which it resets at its end. The last test feeds
 * randomly damaged copies of the sample file to the loader.
 */
#include "uitext/langfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "prefs/prefs.h"
#include "uitext/translate.h"
#include "support/pyrun.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace {

// Binary mode keeps every byte as given, including line ends and NULs. A failed ASSERT_TRUE leaves
// only this helper, and the calling test goes on.
void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The menu ids descend, so the order after loading cannot simply be that of the file. The literal
// is split after \x96 because the letters "ff" would otherwise be read as part of the hex escape.
const char* kGood =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<VOVLanguage language=\"Deutsch\" lastChange=\"x\" codePageNo=\"65001\" codePageName=\"utf8\" notes=\"n\">\n"
    " <MenuItems>\n"
    "  <menuitem id=\"40002\" from=\"Open\" to=\"\xC3\x96" "ffnen\"/>\n"
    "  <menuitem id=\"40001\" from=\"New\" to=\"Neu\"/>\n"
    "  <menuitem id=\"0\" from=\"File\" to=\"Datei\"/>\n"
    " </MenuItems>\n"
    " <Dialogs>\n"
    "  <Dialog id=\"244\" from=\"Language\" to=\"Sprache\">\n"
    "   <dlgitem id=\"1\" class=\"Butt\" from=\"OK\" to=\"Gut\"/>\n"
    "   <dlgitem id=\"-1\" class=\"Textr\" from=\"Language\" to=\"Sprache:\"/>\n"
    "  </Dialog>\n"
    "  <Dialog id=\"0\" from=\"Untitled &amp; odd\" to=\"Ohne\"/>\n"
    " </Dialogs>\n"
    "</VOVLanguage>\n";

}  // namespace

TEST(LangFile, LoadingCases) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // The counts matter only where ok is true. A file without a single menu item or dialog is
  // refused, although its XML is well formed, and an id too large for 32 bits does not stop the
  // load.
  const struct {
    const char* name;
    std::string text;
    bool ok;
    size_t menu, dialogs;
  } cases[] = {
      {"whole", kGood, true, 3, 2},
      {"dialog only", decl + "<VOVLanguage><Dialogs><Dialog id=\"5\" from=\"A\" to=\"B\"/></Dialogs></VOVLanguage>",
       true, 0, 1},
      {"empty sections", decl + "<VOVLanguage><MenuItems/><Dialogs/></VOVLanguage>", false, 0, 0},
      {"no declaration", "<VOVLanguage><Dialogs><Dialog id=\"5\"/></Dialogs></VOVLanguage>", false, 0, 0},
      {"other root", decl + "<Language><Dialogs><Dialog id=\"5\"/></Dialogs></Language>", false, 0, 0},
      {"truncated", std::string(kGood).substr(0, 300), false, 0, 0},
      {"unclosed attribute", decl + "<VOVLanguage><MenuItems><menuitem id=\"1 from=\"A\"/></MenuItems>", false, 0, 0},
      {"garbage", "\xFF\xFE<\x01\x02>>", false, 0, 0},
      {"empty file", "", false, 0, 0},
      {"deep nesting", decl + "<VOVLanguage>" + std::string(100000, '<'), false, 0, 0},
      {"huge id", decl + "<VOVLanguage><MenuItems><menuitem id=\"99999999999999\" from=\"A\"/></MenuItems></VOVLanguage>",
       true, 1, 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir.File("l.xml");
    WriteFile(path, c.text);
    LangFile doc;
    EXPECT_EQ(ReadLangFile(doc, path.c_str()), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(doc.menuItems.size(), c.menu) << c.name;
    EXPECT_EQ(doc.dialogs.size(), c.dialogs) << c.name;
  }
  LangFile missing;
  EXPECT_FALSE(ReadLangFile(missing, "/nonexistent/zv/l.xml"));
}

TEST(LangFile, LookupsAndDialogTranslation) {
  TempDir dir;
  std::string path = dir.File("l.xml");
  WriteFile(path, kGood);
  LangFile doc;
  ASSERT_TRUE(ReadLangFile(doc, path.c_str()));
  EXPECT_EQ(doc.language, "Deutsch");
  EXPECT_EQ(doc.codePageNo, 65001);
  ASSERT_EQ(doc.menuItems.size(), 3u);
  // The file lists 40002, 40001, 0; loading sorts them by ascending id.
  EXPECT_EQ(doc.menuItems[0].id, 0);  // lookup order
  EXPECT_EQ(doc.menuItems[2].id, 40002);

  // Menu items: by id, else by English text ignoring case.
  EXPECT_EQ(FindLangMenuItemFor(doc, 40001, "x")->to, "Neu");
  // No item has id 40999, so the English text decides.
  EXPECT_EQ(FindLangMenuItemFor(doc, 40999, "OPEN")->to, "\xC3\x96" "ffnen");
  EXPECT_EQ(FindLangMenuItemFor(doc, 0, "file")->to, "Datei");
  EXPECT_EQ(FindLangMenuItemFor(doc, 40999, ""), nullptr);

  // Dialogs: by id, else by title ignoring case.
  EXPECT_EQ(FindLangDialogFor(doc, 244, "whatever"), FindLangDialog(doc, 244));
  // Id 0 does not identify a dialog by itself: the title finds it here, and the same id with an
  // empty title finds nothing below. The file's &amp; has become a plain ampersand.
  int32_t d = FindLangDialogFor(doc, 0, "untitled & ODD");
  ASSERT_GE(d, 0);
  EXPECT_EQ(doc.dialogs[d].to, "Ohne");
  EXPECT_EQ(FindLangDialogFor(doc, 0, ""), -1);
  EXPECT_EQ(FindLangDialogFor(doc, 77, "nothing"), -1);

  LangDialog& lang = doc.dialogs[FindLangDialog(doc, 244)];
  std::vector<LangChild> kids = {{"Butt", 1, "OK"}, {"Textr", -1, "language"}, {"Textr", -1, "Language"}};
  std::vector<int32_t> changed = ApplyLangDialog(lang, kids);
  // The result lists indexes into kids in the order of the dialog's items, so the static text at
  // index 1 comes before the button at index 0.
  EXPECT_EQ(changed, (std::vector<int32_t>{1, 0}));  // items in lookup order: id -1 first
  EXPECT_EQ(kids[0].text, "Gut");
  EXPECT_EQ(kids[1].text, "Sprache:");
  EXPECT_EQ(kids[2].text, "Language");  // only the first of two equal static texts
  EXPECT_EQ(lang.applied, 1);

  // A dialog whose items matched nothing is not tried again.
  LangDialog once;
  once.items.push_back({5, "Butt", "Go", "Los"});
  std::vector<LangChild> none = {{"Chekr", 6, "Other"}};
  EXPECT_TRUE(ApplyLangDialog(once, none).empty());
  EXPECT_EQ(once.applied, 0);
  std::vector<LangChild> later = {{"Butt", 5, "Go"}};
  // This child would match the item, so its unchanged text shows that the earlier attempt is
  // remembered.
  EXPECT_TRUE(ApplyLangDialog(once, later).empty());
  EXPECT_EQ(later[0].text, "Go");
}

// The template read by Python's ElementTree under a time zone two hours
// ahead of UTC.
TEST(LangFile, TemplateThroughElementTree) {
  // The value is copied because setenv may invalidate the pointer from getenv. The pointer itself
  // still tells an unset variable from an empty one.
  const char* oldTz = std::getenv("TZ");
  std::string saved = oldTz ? oldTz : "";
  // POSIX counts offsets westward, so -2 means two hours ahead of UTC.
  setenv("TZ", "XXX-2", 1);
  tzset();

  // Entries are the same when id and text agree, ignoring case. "OPEN" and the second "File" are
  // therefore dropped, while both texts of 40001 stay. The blank text and the ids 50001 and 60000
  // go too, which leaves 5 of 10.
  std::vector<LangMenuItem> menu = {
      {40002, "Open", ""}, {40001, "New", ""},     {40002, "OPEN", ""}, {0, "File", ""},  {0, "File", ""},
      {50001, "Script A", ""}, {40010, "Zoom", ""}, {0, "", ""},        {60000, "B", ""}, {40001, "Neu & \"x\"", ""},
  };
  const DialogTitleRow titles[] = {{244, "Language"}, {126, "Viewport Layout Manager"}, {154, "Set Name"}};
  // Dialog 999 has no title row, so its control is left out and 4 of 5 remain. Dialog 154 has no
  // controls but is still written.
  const DialogControlRow controls[] = {{244, "OK", 1, "Butt"},        {244, "Cancel", 2, "Butt"},
                                       {244, "Language", -1, "Textr"}, {126, "Save All", 1201, "Butt"},
                                       {999, "Orphan", 3, "Butt"}};
  TempDir dir;
  LangFile doc;
  doc.language = "Klingon";
  doc.path = dir.File("Klingon.xml");
  doc.codePageNo = 65001;
  std::time_t before = std::time(nullptr);
  ASSERT_TRUE(WriteLangTemplate(doc, menu, titles, 3, controls, 5));
  std::time_t after = std::time(nullptr);
  EXPECT_EQ(doc.menuItems.front().id, 0);  // back in the lookup order

  // A failed assert in the script shows up as a nonzero status. On success it prints the counts,
  // the menu texts, the offset from UTC in seconds and the time stamp, one per line.
  const char* script = R"PY(
import sys, datetime
import xml.etree.ElementTree as ET
t = ET.parse(sys.argv[1])
r = t.getroot()
assert r.tag == 'VOVLanguage', r.tag
assert r.get('language') == 'Klingon' and r.get('codePageNo') == '65001'
items = r.find('MenuItems').findall('menuitem')
keys = [(int(e.get('id')), e.get('from').lower()) for e in items]
assert len(keys) == len(set(keys)), keys
assert all(k[0] <= 49999 for k in keys), keys
assert [e.get('from') for e in items] == sorted([e.get('from') for e in items], key=lambda s: s.encode())
texts = []
for e in r.iter():
    if e.tag in ('menuitem', 'Dialog', 'dlgitem'):
        assert e.get('to') == '', e.attrib
        texts.append(e.get('from'))
dl = r.find('Dialogs').findall('Dialog')
print(len(items), len(dl), sum(len(d.findall('dlgitem')) for d in dl))
print('|'.join(sorted(k[1] for k in keys)))
lc = r.get('lastChange')
loc, utc = lc.split(' (')
assert utc.endswith('GMT)')
a = datetime.datetime.strptime(loc, '%Y-%m-%dT%H:%M:%S')
b = datetime.datetime.strptime(utc[:-4], '%Y-%m-%dT%H:%M:%S')
print(int((a - b).total_seconds()))
print(int(b.replace(tzinfo=datetime.timezone.utc).timestamp()))
)PY";
  int status = -1;
  std::string out = RunPython(script, "'" + doc.path + "'", &status);
  // The time zone is put back before the checks below, since a failed ASSERT returns from the test
  // at once.
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  ASSERT_EQ(status, 0) << out;
  int items = 0, dialogs = 0, dlgitems = 0, offset = 0;
  long long stamp = 0;
  char names[512] = {};
  // The width 511 leaves room for the terminator, and the set reads up to the line end because the
  // texts contain blanks.
  ASSERT_EQ(std::sscanf(out.c_str(), "%d %d %d\n%511[^\n]\n%d\n%lld", &items, &dialogs, &dlgitems, names, &offset,
                        &stamp),
            6)
      << out;
  // Menu: File (0), New, Neu (40001), Open (40002 once), Zoom; the script
  // entries from the first id above 49999 on are gone.
  EXPECT_EQ(items, 5);
  EXPECT_STREQ(names, "file|neu & \"x\"|new|open|zoom");
  EXPECT_EQ(dialogs, 3);
  EXPECT_EQ(dlgitems, 4);
  EXPECT_EQ(offset, 2 * 3600);
  EXPECT_GE(stamp, static_cast<long long>(before));
  EXPECT_LE(stamp, static_cast<long long>(after));

  // The template reads back.
  LangFile back;
  ASSERT_TRUE(ReadLangFile(back, doc.path.c_str()));
  EXPECT_EQ(back.menuItems.size(), 5u);
  // A lookup that fails gives -1, which must not be used as the index in the next line.
  ASSERT_GE(FindLangDialog(back, 244), 0);
  EXPECT_EQ(back.dialogs[FindLangDialog(back, 244)].items.size(), 3u);

  LangFile nowhere;
  EXPECT_FALSE(WriteLangFile(nowhere));
}

TEST(LangFile, StartUpLoad) {
  InitPrefs(0);
  TempDir dir;
  std::string good = dir.File("Deutsch.xml"), bad = dir.File("Broken.xml");
  WriteFile(good, kGood);
  // The first 100 bytes end inside the root element, so this file is found by name but cannot be
  // loaded.
  WriteFile(bad, std::string(kGood).substr(0, 100));
  std::vector<LanguageFileRef> files = {{"Broken", bad}, {"Deutsch", good}};
  const struct {
    const char* language;
    int32_t ttMenus;
    bool loaded, menus;
  } cases[] = {{"", 0, false, false},        {"Klingon", 0, false, false}, {"broken", 0, false, false},
               {"DEUTSCH", 1, true, false},  {"deutsch", 0, true, true}};
  // The cases share CurrentLangFile, so their order counts: those that load nothing run before the
  // first that does. With ttMenus at 1 the file is loaded, yet the result is false.
  for (const auto& c : cases) {
    SetPrefString(PREF_language, c.language);
    SetPrefInt(PREF_ttMenus, c.ttMenus);
    EXPECT_EQ(ApplyLangFile(files), c.menus) << c.language;
    EXPECT_EQ(CurrentLangFile != nullptr, c.loaded) << c.language;
  }
  CurrentLangFile.reset();
}

// Damaged copies of a language file are refused or read, never harmful.
TEST(LangFile, DamagedFilesAreHandled) {
  std::mt19937 rng(43);
  TempDir dir;
  std::string path = dir.File("d.xml");
  const std::string good = kGood;
  int read = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bad = good;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = rng() % bad.size();
      switch (rng() % 3) {
        // The literal spells out a NUL as its eleventh character, so that byte is among the
        // choices too.
        case 0: bad[at] = "<>\"=/&;?!x\0"[rng() % 11]; break;
        case 1: bad.resize(at); break;
        // Repeats up to 59 bytes in place, which can double attributes or whole tags.
        default: bad.insert(at, bad.substr(at, rng() % 60)); break;
      }
      // Cutting at 0 empties the text, and the next round's remainder by its size would divide by
      // zero.
      if (bad.empty()) bad = "<";
    }
    WriteFile(path, bad);
    LangFile doc;
    if (ReadLangFile(doc, path.c_str())) {
      ++read;
      EXPECT_TRUE(!doc.menuItems.empty() || !doc.dialogs.empty());
      for (const LangDialog& d : doc.dialogs) {
        std::vector<LangChild> kids = {{"Butt", 1, "OK"}, {"Textr", -1, "Language"}};
        // Applying a translation records its outcome in the dialog, and d is const, so a copy is
        // used.
        LangDialog copy = d;
        ApplyLangDialog(copy, kids);
      }
    }
  }
  // Both outcomes must occur, or one of the two paths would have gone untested.
  EXPECT_GT(read, 0);
  EXPECT_LT(read, 300);
}

// Menus and prepared dialogs in another language: a machine-translated menu
// read back (translated items, untranslated ones cleaned, ids outside the
// range left alone), a prepared dialog's title and direct children
// translated but not a grandchild, only while a language is chosen and
// dialogs are to be translated, and a loaded hand-made file used instead.
#include "controls/gui.h"

#include <memory>
#include <string>

#include "controls/dialog.h"
#include "controls/dlgtrans.h"
#include "controls/uimenu.h"
#include "foundation/statreg.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "uitext/langfile.h"
#include "uitext/uitext.h"
#include "tests/controls/hostkit.h"

namespace {

constexpr int32_t kDialog = 9901;

const NamedString kTexts[] = {{"9901::(title)::0::Host", "Host"},
                              {"9901::Button::1::OK", "OK"},
                              {"9901::Static::-1::Language", "Language"},
                              {"9901::Button::3::Untranslated", "Untranslated"},
                              {nullptr, nullptr}};
NamedStringTable kTextTable = {"dialog_translations", kTexts, nullptr};
StaticRegistration<NamedStringTable> kTextReg(NamedStringTableList, kTextTable);

std::string TextOf(HWND w) {
  char buf[256] = "";
  GetWindowTextA(w, buf, sizeof buf);
  return buf;
}

std::string MenuText(HMENU menu, UINT pos) {
  char buf[256] = "";
  GetMenuStringA(menu, pos, buf, sizeof buf, MF_BYPOSITION);
  return buf;
}

void Translate(int32_t nameHash, int32_t subKey, const char* text) {
  SortUiTextByKey();
  const int32_t i = FindUiTextByKey(nameHash, subKey);
  CHECK(i >= 0);
  if (i >= 0) SetUiTextReplacement(i, text);
  SortUiTextByOwner();
}

// A dialog with a title, three direct children and a grandchild.
struct TestDialog {
  HWND dlg, ok, label, other, inner, innerOk;
  TestDialog() {
    dlg = HostWindow(30, 30, 300, 200);
    SetWindowTextA(dlg, "Host");
    ok = Child(dlg, "Button", "OK", 1, 0, 10, 10, 60, 14);
    label = Child(dlg, "Static", "Language", -1, 0, 10, 30, 60, 14);
    other = Child(dlg, "Button", "Untranslated", 3, 0, 10, 50, 80, 14);
    inner = Child(dlg, "Static", "", 4, 0, 10, 80, 200, 60);
    innerOk = Child(inner, "Button", "OK", 1, 0, 5, 5, 60, 14);
  }
};

struct Scope {
  Scope() { ClearUiTextTable(); }
  ~Scope() {
    CurrentLangFile.reset();
    ClearUiTextTable();
    SetPrefString(PREF_ttlanguage, "");
    SetPrefInt(PREF_ttDialogs, 0);
  }
};

}  // namespace

HOST_CASE(MenuTranslatedFromGatheredTexts) {
  Scope scope;
  HMENU bar = CreateMenu(), file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 40001, "&New\tCtrl+N");
  AppendMenuA(file, MF_STRING, 40002, "&Open...\tCtrl+O");
  AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(file, MF_STRING, 39999, "&Low\tL");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  AppendMenuA(bar, MF_STRING, 40003, "&Help");
  CollectMenuTextsOf(bar, "host_menu");
  SortUiTextByOwner();
  Translate(UiTextHash("host_menu"), UiTextHash("File"), "&Datei");
  Translate(UiTextHash("host_menu.File"), 40001, "Neu\tStrg+N");
  TranslateMenu(bar, "host_menu");
  CHECK_EQ(MenuText(bar, 0), std::string("&Datei"));
  CHECK_EQ(MenuText(file, 0), std::string("Neu\tStrg+N"));
  CHECK_EQ(MenuText(file, 1), std::string("Open..."));  // no translation: cleaned
  CHECK_EQ(MenuText(file, 3), std::string("&Low\tL"));  // outside the command range
  CHECK_EQ(MenuText(bar, 1), std::string("Help"));
  CHECK_EQ(GetMenuItemID(file, 1), 40002u);

  // A language file translates by id, else by English text.
  LangFile doc;
  doc.menuItems = {{40002, "Open...", "Ouvrir..."}, {0, "DATEI", "Fichier"}};
  SortLangFile(doc);
  TranslateMenuFromFile(bar, doc);
  CHECK_EQ(MenuText(file, 1), std::string("Ouvrir..."));
  CHECK_EQ(MenuText(bar, 0), std::string("Fichier"));
  CHECK_EQ(MenuText(bar, 1), std::string("Help"));
  DestroyMenu(bar);
}

HOST_CASE(PreparedDialogTranslatesTitleAndDirectChildren) {
  Scope scope;
  CollectUiTexts();
  SortUiTextByOwner();
  const int32_t table = UiTextHash("dialog_translations");
  Translate(table, UiTextHash("9901::(title)::0::Host"), "Gastgeber");
  Translate(table, UiTextHash("9901::Button::1::OK"), "Gut");
  Translate(table, UiTextHash("9901::Static::-1::Language"), "Sprache");

  // No language chosen, or dialogs not to be translated: nothing changes.
  const struct {
    const char* language;
    int32_t dialogs;
  } off[] = {{"", 1}, {"Deutsch", 0}};
  for (const auto& c : off) {
    SetPrefString(PREF_ttlanguage, c.language);
    SetPrefInt(PREF_ttDialogs, c.dialogs);
    TestDialog t;
    PrepareDialog(t.dlg, kDialog);
    CHECK_EQ(TextOf(t.dlg), std::string("Host"));
    CHECK_EQ(TextOf(t.ok), std::string("OK"));
  }

  SetPrefString(PREF_ttlanguage, "Deutsch");
  SetPrefInt(PREF_ttDialogs, 1);
  {
    TestDialog t;
    PrepareDialog(t.dlg, kDialog);
    CHECK_EQ(TextOf(t.dlg), std::string("Gastgeber"));
    CHECK_EQ(TextOf(t.ok), std::string("Gut"));
    CHECK_EQ(TextOf(t.label), std::string("Sprache"));
    CHECK_EQ(TextOf(t.other), std::string("Untranslated"));  // no translation imported
    CHECK_EQ(TextOf(t.innerOk), std::string("OK"));          // a grandchild
  }
  {
    TestDialog t;  // a negative id is never translated
    PrepareDialog(t.dlg, -1);
    CHECK_EQ(TextOf(t.dlg), std::string("Host"));
  }

  // A loaded hand-made file is used instead of the machine translation.
  auto doc = std::make_unique<LangFile>();
  LangDialog d;
  d.id = kDialog;
  d.from = "Host";
  d.to = "H\xC3\xB4te";
  d.items = {{1, "Button", "OK", "D'accord"}, {-1, "Static", "language", "Langue"}, {3, "Button", "Untranslated", ""}};
  doc->dialogs.push_back(d);
  SortLangFile(*doc);
  CurrentLangFile = std::move(doc);
  {
    TestDialog t;
    PrepareDialog(t.dlg, kDialog);
    CHECK_EQ(TextOf(t.dlg), std::string("H\xC3\xB4te"));
    CHECK_EQ(TextOf(t.ok), std::string("D'accord"));
    CHECK_EQ(TextOf(t.label), std::string("Langue"));
    CHECK_EQ(TextOf(t.other), std::string("Untranslated"));
    CHECK_EQ(TextOf(t.innerOk), std::string("OK"));
  }
  {
    TestDialog t;  // found by its title when its id is 0
    PrepareDialog(t.dlg, 0);
    CHECK_EQ(TextOf(t.dlg), std::string("H\xC3\xB4te"));
  }
}

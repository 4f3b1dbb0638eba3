// Hand-made language files: XML documents (root element VOVLanguage) that
// pair the English texts of the main menu and of the dialogs with their
// translations. The program writes an empty template and loads a filled-in
// file at start-up; a loaded file translates the main menu and every dialog.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

struct LangMenuItem {
  int32_t id = 0;
  std::string from, to;
};

struct LangDlgItem {
  int32_t id = 0;  // -1 for static texts without an id
  std::string cls, from, to;
};

struct LangDialog {
  int32_t id = 0;
  std::string from, to;
  std::vector<LangDlgItem> items;
  int32_t applied = -1;  // -1 not tried, 0 nothing matched, 1 something matched
};

struct LangFile {
  std::string encoding = "UTF-8";
  std::string language, lastChange, path;
  int32_t codePageNo = 0;
  std::string codePageName, notes;
  std::vector<LangMenuItem> menuItems;
  std::vector<LangDialog> dialogs;
};

// The dialog tables that follow the program's dialog resources.
struct DialogTitleRow {
  int32_t dialogId;
  const char* title;
};
struct DialogControlRow {
  int32_t dialogId;
  const char* text;
  int32_t controlId;
  const char* className;
};

// The file loaded at start-up, or null.
extern std::unique_ptr<LangFile> CurrentLangFile;

// Lookup order: by id, then by English text (bytes compared unsigned).
void SortLangFile(LangFile& doc);
// Writing order: by English text, then id.
void SortLangFileByText(LangFile& doc);
// Drops every menu item from the first with an id above 49999 on, and one of
// neighbours with the same id and the same text ignoring case. Needs the
// lookup order.
void DedupeLangMenuItems(LangFile& doc);

// Reads a file; false when it does not load, is not a VOVLanguage document
// or holds neither a menu item nor a dialog. Sorted into the lookup order.
bool ReadLangFile(LangFile& doc, const char* path);
// Writes the document to its path with lastChange set to now (local time,
// then UTC); false when the path is empty or the file cannot be written.
bool WriteLangFile(LangFile& doc);
// The lastChange text of a moment.
std::string LangFileStamp(std::time_t when);

// Index of the dialog with that id (lookup order), -1 when none.
int32_t FindLangDialog(const LangFile& doc, int32_t id);
// The dialog for a window: by id when above 0, else (or when none has it) the
// first whose English title equals title ignoring case; -1 when none.
int32_t FindLangDialogFor(const LangFile& doc, int32_t id, const char* title);
// The menu entry for an item: by id when not 0, else (or when none has it)
// the first whose English text equals text ignoring case; null when none.
const LangMenuItem* FindLangMenuItemFor(const LangFile& doc, int32_t id, const char* text);

// A direct child window of a dialog as the translation sees it.
struct LangChild {
  std::string cls;
  int32_t id;
  std::string text;
};
// Sets the texts of the children that the dialog's items name (by control id
// when above 0; else, or when no child has it, the first child of that class
// and English text, ignoring case) and updates applied; answers the indexes of the children changed.
// Nothing is done when applied is 0.
std::vector<int32_t> ApplyLangDialog(LangDialog& dialog, std::vector<LangChild>& children);

struct LanguageFileRef;
// Start-up: discards CurrentLangFile and loads the file titled by the
// language preference, when one is found and reads; answers whether the main
// menu is to be translated from it (ttMenus off).
bool ApplyLangFile(const std::vector<LanguageFileRef>& files);

// Builds and writes the template: the menu items given (id, cleaned text,
// pop-ups with id 0), one dialog per title row with its control rows. The
// document is left in the lookup order.
bool WriteLangTemplate(LangFile& doc, const std::vector<LangMenuItem>& menuItems, const DialogTitleRow* titles,
                       int32_t titleCount, const DialogControlRow* controls, int32_t controlCount);

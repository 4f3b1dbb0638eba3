// Machine translations of the user interface: the language notes of the
// language dialog, the display languages that are shown another language's
// note, the keys of dialog texts, and the start-up step that imports the
// chosen tool-tip translation file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"

struct LanguageNote {
  const char* code;    // two letters
  const char* name;    // English name
  const char* note;    // the dialog's explanation in that language
  const char* labels;  // three sentences: user interface, menus, script names
};

// The 26 languages of the language dialog; English first.
const LanguageNote* LanguageNotes(int32_t& count);
// The row whose English name equals name exactly, else null.
const LanguageNote* FindLanguageNoteByName(const char* name);
const LanguageNote* FindLanguageNoteByCode(const char* code);

// The note code for a Windows display-language name ("en-US" gives "es",
// "de-AT" gives "de"): cut at the first ".", then the region table, else the
// first two letters. Null or empty stands for "en-US".
std::string NoteCodeForDisplayLanguage(const char* displayLanguage);

// Cuts the first sentence off text (up to and with the first ".", else "。",
// else "।", else the first space; else the whole text) into sentence; the
// spaces after it are skipped and the rest stays in text.
void SplitFirstSentence(Str& text, Str& sentence);

// The three check-box captions for a language name, in the order user
// interface, menus, script names; a name without a row gives the English ones.
void LanguageLabels(const char* name, Str out[3]);

// Keys of the "dialog_translations" texts.
void DialogTitleKey(int32_t dialogId, const char* title, Str& out);
void DialogControlKey(int32_t dialogId, const char* className, int32_t controlId, const char* text, Str& out);
// The translated text for a key; false when the table has none.
bool LookupDialogText(const char* key, Str& out);

// A direct child window of a dialog as the translation sees it.
struct DialogChildText {
  std::string cls;
  int32_t id;
  std::string text;
  bool changed = false;
};
// Machine translation of a dialog: the title and each direct child with a
// text get the translated text where the "dialog_translations" texts have
// one. Nothing happens for a negative dialog id.
void TranslateDialogTexts(int32_t dialogId, std::string& title, bool& titleChanged,
                          std::vector<DialogChildText>& children);

// A translation or language file found in the script folders.
struct LanguageFileRef {
  std::string title;
  std::string path;
};
// The translation (".csv") or language (".xml") files of the last
// script-folder scan: the user's script folder's first, then the script
// path's from its last folder, then the system folder's; each folder's in the
// order found. The title is the file stem, or the language a language file names.
std::vector<LanguageFileRef> ScanLanguageFiles(const char* extension);
// Index of the first file whose title equals title ignoring case; -1 when
// none or title is empty.
int32_t FindLanguageFile(const std::vector<LanguageFileRef>& files, const char* title);
// The entry of the language list to select: the last title equal to
// language ignoring case (1 + its index), else 0 for "English".
int32_t LanguageListSelection(const std::vector<LanguageFileRef>& files, const char* language);
// The ttlanguage value stored for a list text: empty for exactly "English".
std::string LanguageChoiceValue(const char* listText);

// Start-up: imports the file titled by the ttlanguage preference; answers its
// index in files (the menus are then translated), or -1 when no file has that
// title.
int32_t ImportTipLanguage(const std::vector<LanguageFileRef>& files);

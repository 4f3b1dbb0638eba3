/*
 * Finds translated dialog texts, lists the scanned language files and imports the one named by the
 * language preference. A dialog text is found by building a key from its dialog, control and
 * current text, then hashing that key for the dialog table. Files are matched by title, and the
 * indexes answered refer to the list that was passed in, so a caller must keep using that same
 * list.
 */
#include "uitext/translate.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/folders.h"
#include "foundation/scriptscan.h"
#include "foundation/statreg.h"
#include "prefs/prefs.h"
#include "uitext/tipfile.h"
#include "uitext/uitext.h"

namespace {

struct RegionNote {
  const char* display;
  const char* code;
};

const RegionNote kRegions[] = {
    {"en-US", "es"}, {"en-BE", "fr"}, {"en-CA", "fr"}, {"en-DK", "da"}, {"en-FI", "fi"},
    {"en-DE", "de"}, {"en-HK", "zh"}, {"en-IN", "hi"}, {"en-NL", "nl"}, {"en-PR", "es"},
    {"en-SG", "zh"}, {"en-SE", "sv"}, {"en-CH", "de"},
};

// Sentence ends in the order they are tried.
const char* const kSentenceEnds[] = {".", "\xE3\x80\x82", "\xE0\xA5\xA4", " "};

}  // namespace

std::string NoteCodeForDisplayLanguage(const char* displayLanguage) {
  std::string name = displayLanguage && *displayLanguage ? displayLanguage : "en-US";
  // "en-US.UTF-8" is cut to "en-US" and gives "es"; "en-GB" has no row and gives "en".
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  for (const RegionNote& r : kRegions)
    if (name == r.display) return r.code;
  return name.substr(0, 2);
}

void SplitFirstSentence(Str& text, Str& sentence) {
  const char* t = text.Text();
  const char* end = nullptr;
  // The order of the marks decides, not their place in the text: a full stop near the end wins
  // over an earlier space.
  for (const char* mark : kSentenceEnds) {
    const char* at = std::strstr(t, mark);
    if (at) {
      // Steps over the whole mark, which takes three bytes for the two non-Latin ones. "One. Two."
      // gives "One." and leaves "Two.".
      end = at + std::strlen(mark);
      break;
    }
  }
  if (!end) {
    sentence.AssignStr(text);
    text.Clear();
    return;
  }
  sentence.AssignMidCStr(t, 0, static_cast<int32_t>(end - t));
  while (*end == ' ') ++end;
  // end points into text's own buffer, so the rest is copied out before text is overwritten.
  Str rest;
  rest.Assign(end);
  text = rest;
}

void LanguageLabels(const char* name, Str out[3]) {
  const LanguageNote* n = FindLanguageNoteByName(name);
  // A row with code "en" must exist, since its labels are read without a further check.
  if (!n) n = FindLanguageNoteByCode("en");
  Str text;
  text.Assign(n->labels);
  // Each call removes the sentence it returns, so the next one starts at the following caption.
  // With fewer than three sentences the last captions are empty.
  for (int i = 0; i < 3; ++i) SplitFirstSentence(text, out[i]);
}

void DialogTitleKey(int32_t dialogId, const char* title, Str& out) {
  // Has the shape of a control key with class "(title)" and id 0: dialog 12 titled "Open" gives
  // "12::(title)::0::Open".
  out.Format("%d::(title)::0::%s", dialogId, title ? title : "");
}

void DialogControlKey(int32_t dialogId, const char* className, int32_t controlId, const char* text, Str& out) {
  out.Format("%d::%s::%d::%s", dialogId, className ? className : "", controlId, text ? text : "");
}

bool LookupDialogText(const char* key, Str& out) {
  const NamedStringTable* t = FindNamedStringTable("dialog_translations");
  if (!t) return false;
  std::string text;
  const bool found = LookupUiText(t, UiTextHash(key), text) != 0;
  // out is overwritten even when nothing was found, so it counts only when the answer is true.
  out.Assign(text.c_str());
  return found;
}

void TranslateDialogTexts(int32_t dialogId, std::string& title, bool& titleChanged,
                          std::vector<DialogChildText>& children) {
  titleChanged = false;
  if (dialogId < 0) return;
  Str key, found;
  if (!title.empty()) {
    DialogTitleKey(dialogId, title.c_str(), key);
    if (LookupDialogText(key.Text(), found)) {
      title = found.Text();
      titleChanged = true;
    }
  }
  for (DialogChildText& c : children) {
    if (c.text.empty()) continue;
    // The current text is part of the key, so it must still be the untranslated one; a text that
    // was already replaced gives a different key.
    DialogControlKey(dialogId, c.cls.c_str(), c.id, c.text.c_str(), key);
    if (LookupDialogText(key.Text(), found)) {
      c.text = found.Text();
      c.changed = true;
    }
  }
}

std::vector<LanguageFileRef> ScanLanguageFiles(const char* extension) {
  const ScriptList& list = strcasecmp(extension, ".xml") == 0 ? LanguageFileList : TranslationFileList;
  std::vector<const ScriptEntry*> found;
  for (int32_t i = 0; i < list.Count(); ++i) found.push_back(list[i]);
  // The user's folder first, then the script path from its last folder, then the system folder.
  std::stable_sort(found.begin(), found.end(),
                   [](const ScriptEntry* a, const ScriptEntry* b) { return a->origin > b->origin; });
  std::vector<LanguageFileRef> out;
  for (const ScriptEntry* e : found) out.push_back({e->title, e->path.Text()});
  return out;
}

int32_t FindLanguageFile(const std::vector<LanguageFileRef>& files, const char* title) {
  if (!title || !*title) return -1;
  for (size_t i = 0; i < files.size(); ++i)
    if (strcasecmp(files[i].title.c_str(), title) == 0) return static_cast<int32_t>(i);
  return -1;
}

int32_t LanguageListSelection(const std::vector<LanguageFileRef>& files, const char* language) {
  int32_t sel = 0;
  if (language && *language)
    for (size_t i = 0; i < files.size(); ++i)
      if (strcasecmp(files[i].title.c_str(), language) == 0) sel = static_cast<int32_t>(i) + 1;
  return sel;
}

std::string LanguageChoiceValue(const char* listText) {
  // The comparison is exact: "english" is stored as it stands.
  if (!listText || std::strcmp(listText, "English") == 0) return "";
  return listText;
}

int32_t ImportTipLanguage(const std::vector<LanguageFileRef>& files) {
  Str lang;
  PrefString(PREF_ttlanguage, lang, "");
  int32_t i = FindLanguageFile(files, lang.Text());
  // An empty preference, as stored for English, also ends here without an import.
  if (i < 0) return -1;
  ImportTipTexts(files[i].path.c_str());
  // Tells which file was chosen, not whether its import succeeded.
  return i;
}

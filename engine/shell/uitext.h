// The gathered table of user-interface texts: every registered tooltip,
// setting tooltip, named text and named string, plus the menu texts the user
// interface adds, each under a key (hash of its record's name, sub-key) that
// does not depend on the build, so that translation files can name it. Look-ups
// answer the imported replacement when there is one, else the English text.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "foundation/tab.h"

struct SettingDef;

struct UiTextEntry {
  const void* owner;     // the record the text came from; null for menu texts
  const char* name;      // the record's name, or the menu path (pooled)
  int32_t nameHash;      // UiTextHash(name)
  int32_t subKey;        // key inside the record
  char* replacement;     // imported translation (C heap), or null
  const char* builtin;   // the English text (C heap copy for menu texts)
  bool ownsBuiltin;
};

extern Tab<UiTextEntry> UiTextTable;

// h = (h * 257 + byte) mod 2147483647 over the text's bytes; "" gives 0.
int32_t UiTextHash(const char* text);

// The setting's key inside its table (index selectors, dialog code, choices).
int32_t SettingSubKey(const SettingDef& def);

// Appends the texts of the four registries (tip tables, setting tables, named
// tips, named string tables).
void CollectUiTexts();
// Appends one menu text under a menu path; the text is copied.
void AddMenuText(const char* path, int32_t subKey, const char* text);
// The pooled copy of a menu path (the same pointer for equal texts).
const char* InternMenuName(const char* path);
// A menu item's text without "&" and up to its first tab.
void CleanMenuText(const char* text, Str& out);

void SortUiTextByOwner();
void SortUiTextByKey();
// Finds (name hash, sub-key) while the table is in key order; -1 when absent.
int32_t FindUiTextByKey(int32_t nameHash, int32_t subKey);
// Sets an entry's replacement (a copy; null clears it).
void SetUiTextReplacement(int32_t index, const char* text);

// Look-ups in owner order: index + 1 and the text (replacement, else the
// English text), or 0 and an empty text.
int32_t LookupUiText(const void* owner, int32_t subKey, Str& out);
int32_t LookupMenuText(int32_t nameHash, int32_t subKey, Str& out);
int32_t LookupSettingTip(const SettingDef* table, const SettingDef& def, Str& out);

// Logs hash conflicts and duplicate keys; answers the number of problems.
int32_t CheckUiTextKeys();

// Empties the table and frees what it owns (tests and shut-down).
void ClearUiTextTable();

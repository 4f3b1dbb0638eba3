// The gathered table of user-interface texts: every registered tool tip,
// setting tip, named tip and named string, and the menu texts, each under a
// key (hash of its record's name, sub-key inside the record) that does not
// depend on the build or the order of registration, so translation files can
// name any text by two integers. Look-ups answer the imported replacement
// where there is one, else the built-in English text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SettingDef;
struct NamedTip;

// The pointer value with which tool-tip controls ask their owner for a text;
// such texts are never gathered.
extern const char* const UiTextCallback;

// (h * 257 + byte) mod 2147483647 over the unsigned bytes, from 0.
int32_t UiTextHash(const char* text);
int32_t UiTextHash(const char* bytes, size_t length);

struct UiTextEntry {
  const void* owner = nullptr;  // identity of the record; null for menu texts
  const char* name = nullptr;   // the record's name, or the menu path (not owned)
  int32_t nameHash = 0;
  int32_t subKey = 0;
  std::unique_ptr<std::string> replacement;  // an imported translation
  const char* builtIn = nullptr;             // the English text
  std::unique_ptr<std::string> ownCopy;      // menu texts keep a copy
};

extern std::vector<UiTextEntry> UiTextTable;

// The sub-key of a setting row (or a control made from one).
int32_t SettingSubKey(const SettingDef& def);

// Appends the texts of the four registries (tool-tip tables, setting tables,
// named tips, named string tables, each from its head).
void CollectUiTexts();

// A menu as the collection reads it.
struct UiMenu {
  struct Item {
    bool popup = false;
    bool separator = false;
    int32_t id = 0;
    std::string text;  // UTF-8, with "&" and a tab before the shortcut
    std::unique_ptr<UiMenu> sub;
    bool changed = false;  // text replaced by a translation
  };
  std::vector<Item> items;
};
// Drops every "&" and NUL and stops at the first tab.
std::string CleanMenuText(const std::string& text);
// The pooled copy of a menu path (never freed).
const char* InternMenuName(const std::string& name);
// Appends the texts of a menu and its sub-menus under the menu's name.
void CollectMenuTexts(const UiMenu& menu, const char* name);

// Owner (as an unsigned address), name hash, sub-key.
void SortUiTextByOwner();
// Name hash, sub-key.
void SortUiTextByKey();

// Index of (name hash, sub-key) while the table is in key order; -1 when absent.
int32_t FindUiTextByKey(int32_t nameHash, int32_t subKey);
// Sets an entry's imported replacement (copied; null clears it).
void SetUiTextReplacement(int32_t index, const char* text);

// Index + 1 of the text of (owner, sub-key) and its text (the replacement
// when set); 0 and an empty text when none. The table is in owner order.
int32_t LookupUiText(const void* owner, int32_t subKey, std::string& out);
int32_t LookupMenuText(int32_t nameHash, int32_t subKey, std::string& out);
int32_t LookupSettingTip(const SettingDef* table, const SettingDef& control, std::string& out);
// The text of a named tip: the looked-up one, else the tip's own.
void GetNamedTipText(const NamedTip& tip, std::string& out);

// Reports hash conflicts between records and duplicate sub-keys inside one
// to the error log (and to lines when given); answers the number of problems.
// The table is left in owner order.
int32_t CheckUiTextKeys(std::vector<std::string>* lines = nullptr);

// Empties the table (tests and shut-down).
void ClearUiTextTable();

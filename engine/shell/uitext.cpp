/*
 * Gathers the interface texts from four linked registries and the menus into one table, then
 * answers look-ups by binary search. The table is shared state with two sort orders:
 * FindUiTextByKey needs key order, the three look-ups need owner order, and a search in the wrong
 * order can miss entries that exist. So the sequence is collect and add, sort by key to attach
 * replacements, then sort by owner before look-ups. Appending or sorting makes earlier indexes
 * stale.
 */
#include "shell/uitext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "foundation/statreg.h"
#include "prefs/settingdef.h"
#include "shell/errlog.h"

Tab<UiTextEntry> UiTextTable;

namespace {

// Tool-tip controls ask their owner for this text.
const char* const kTextCallback = reinterpret_cast<const char*>(~static_cast<uintptr_t>(0));

// The marker has to be compared before the first character is read, because it is an all-ones
// address and not a readable string.
bool Usable(const char* text) { return text && text != kTextCallback && *text; }

void Log(const char* line) {
  if (AppErrorLog) AppErrorLog->Add(line);
}

// Only the pointers are stored, so name and text must outlive the entry; owns makes
// ClearUiTextTable free the text.
void Add(const void* owner, const char* name, int32_t hash, int32_t subKey, const char* text, bool owns) {
  UiTextEntry e{owner, name, hash, subKey, nullptr, text, owns};
  UiTextTable.Append(e);
}

// Owners are compared as integers because ordering unrelated pointers with < is unspecified.
bool ByOwner(const UiTextEntry& a, const UiTextEntry& b) {
  auto pa = reinterpret_cast<uintptr_t>(a.owner), pb = reinterpret_cast<uintptr_t>(b.owner);
  if (pa != pb) return pa < pb;
  if (a.nameHash != b.nameHash) return a.nameHash < b.nameHash;
  return a.subKey < b.subKey;
}

bool ByKey(const UiTextEntry& a, const UiTextEntry& b) {
  if (a.nameHash != b.nameHash) return a.nameHash < b.nameHash;
  return a.subKey < b.subKey;
}

// Binary search in owner order on (owner, sub-key); with a null owner the
// name hash is compared too (menu texts share the null owner).
int32_t Search(const void* owner, bool withHash, int32_t hash, int32_t subKey) {
  auto key = reinterpret_cast<uintptr_t>(owner);
  int32_t lo = 0, hi = UiTextTable.Count() - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const UiTextEntry& e = UiTextTable[mid];
    auto eo = reinterpret_cast<uintptr_t>(e.owner);
    int c = eo < key ? -1 : eo > key ? 1 : 0;
    // Without the hash, the search relies on entries of one owner sharing one name hash, as
    // CollectUiTexts gives them.
    if (c == 0 && withHash) c = e.nameHash < hash ? -1 : e.nameHash > hash ? 1 : 0;
    if (c == 0) c = e.subKey < subKey ? -1 : e.subKey > subKey ? 1 : 0;
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// Turns an index into index + 1, so entry 0 answers 1 and 0 is free to mean absent. An empty
// replacement still counts; only a null one falls back to the English text.
int32_t Answer(int32_t i, Str& out) {
  if (i < 0) {
    out.Clear();
    return 0;
  }
  const UiTextEntry& e = UiTextTable[i];
  out.Assign(e.replacement ? e.replacement : e.builtin);
  return i + 1;
}

// Set nodes never move, so the pointers handed out stay valid as the pool grows.
std::set<std::string>& MenuNamePool() {
  static std::set<std::string> pool;
  return pool;
}

}  // namespace

// "AB" gives 65 * 257 + 66 = 16771. The 64-bit accumulator keeps the product from overflowing
// before the modulus, and the result fits int32_t.
int32_t UiTextHash(const char* text) {
  uint64_t h = 0;
  if (text)
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
      h = (h * 257 + *p) % 2147483647u;
  return static_cast<int32_t>(h);
}

int32_t SettingSubKey(const SettingDef& d) {
  int32_t index = d.index[2] >= 0 ? d.index[2] : d.index[1] >= 0 ? d.index[1] : d.index[0] >= 0 ? d.index[0] : d.attr;
  int32_t choice = d.choices ? std::atoi(d.choices) : 0;
  // Index 3 with choices starting "2" gives (3 + 11) * 1000 + 2 = 14002. Changing this formula
  // changes the keys that translations are matched by.
  if ((d.code == 8 || d.code == 9) && index >= 0) return (index + 11) * 1000 + choice;
  if (index >= 0) return index;
  if (d.code == 10) return 10000 + choice;
  return -1;
}

void CollectUiTexts() {
  for (const TipTable* t = TipTableList; t; t = t->next) {
    int32_t h = UiTextHash(t->name);
    // The list ends at control 0. The owner is the tips array, not the table record, so look-ups
    // must pass that array.
    for (const TipEntry* e = t->tips; e && e->control != 0; ++e)
      if (Usable(e->text)) Add(t->tips, t->name, h, static_cast<int32_t>(e->control), e->text, false);
  }
  for (const SettingDefTable* t = SettingDefTableList; t; t = t->next) {
    int32_t h = UiTextHash(t->name);
    for (int32_t i = 0; i < t->count; ++i)
      if (Usable(t->rows[i].tooltip)) Add(t->rows, t->name, h, SettingSubKey(t->rows[i]), t->rows[i].tooltip, false);
  }
  for (const NamedTip* t = NamedTipList; t; t = t->next)
    Add(t, t->name, UiTextHash(t->name), 0, t->text ? t->text : "", false);
  for (const NamedStringTable* t = NamedStringTableList; t; t = t->next) {
    int32_t h = UiTextHash(t->name);
    // Null texts become "", so the entry exists and its English text is never null.
    for (const NamedString* p = t->pairs; p && p->key; ++p)
      Add(t, t->name, h, UiTextHash(p->key), p->text ? p->text : "", false);
  }
}

const char* InternMenuName(const char* path) {
  return MenuNamePool().insert(path ? path : "").first->c_str();
}

// "&Save As\tCtrl+S" becomes "Save As"; null gives an empty text.
void CleanMenuText(const char* text, Str& out) {
  std::string s;
  for (const char* p = text; p && *p && *p != '\t'; ++p)
    if (*p != '&') s += *p;
  out.Assign(s.c_str());
}

void AddMenuText(const char* path, int32_t subKey, const char* text) {
  const char* name = InternMenuName(path);
  char* copy = strdup(text ? text : "");
  Add(nullptr, name, UiTextHash(name), subKey, copy, true);
}

void SortUiTextByOwner() { std::stable_sort(UiTextTable.Data(), UiTextTable.Data() + UiTextTable.Count(), ByOwner); }
void SortUiTextByKey() { std::stable_sort(UiTextTable.Data(), UiTextTable.Data() + UiTextTable.Count(), ByKey); }

// Returns a plain index, unlike the look-ups. Among duplicates it is the first in table order.
int32_t FindUiTextByKey(int32_t nameHash, int32_t subKey) {
  const UiTextEntry* b = UiTextTable.Data();
  const UiTextEntry* e = b + UiTextTable.Count();
  UiTextEntry probe{nullptr, nullptr, nameHash, subKey, nullptr, nullptr, false};
  const UiTextEntry* it = std::lower_bound(b, e, probe, ByKey);
  if (it == e || it->nameHash != nameHash || it->subKey != subKey) return -1;
  return static_cast<int32_t>(it - b);
}

// The old copy is freed first, so text must not point into this entry's own replacement.
void SetUiTextReplacement(int32_t index, const char* text) {
  UiTextEntry& e = UiTextTable[index];
  std::free(e.replacement);
  e.replacement = text ? strdup(text) : nullptr;
}

int32_t LookupUiText(const void* owner, int32_t subKey, Str& out) { return Answer(Search(owner, false, 0, subKey), out); }

int32_t LookupMenuText(int32_t nameHash, int32_t subKey, Str& out) {
  return Answer(Search(nullptr, true, nameHash, subKey), out);
}

int32_t LookupSettingTip(const SettingDef* table, const SettingDef& def, Str& out) {
  return Answer(Search(table, false, 0, SettingSubKey(def)), out);
}

int32_t CheckUiTextKeys() {
  int32_t problems = 0;
  Str line;
  SortUiTextByKey();
  for (int32_t i = 1; i < UiTextTable.Count(); ++i) {
    const UiTextEntry &a = UiTextTable[i - 1], &b = UiTextTable[i];
    // Each neighbouring pair counts: sub-keys 1 and 3 of one owner interleaved with 2 and 4 of
    // another give three problems.
    if (a.nameHash == b.nameHash && a.owner != b.owner) {
      line.Format("Hash conflict, %p %s %d vs %p %s %d", a.owner, a.name, a.nameHash, b.owner, b.name, b.nameHash);
      Log(line.Text());
      ++problems;
    }
  }
  // Leaves the table in owner order, ready for look-ups, and puts equal keys side by side for the
  // second pass.
  SortUiTextByOwner();
  for (int32_t i = 1; i < UiTextTable.Count(); ++i) {
    const UiTextEntry &a = UiTextTable[i - 1], &b = UiTextTable[i];
    if (a.owner == b.owner && a.nameHash == b.nameHash && a.subKey == b.subKey) {
      line.Format("Dupl tag, %s %d vs %s %d", a.name, a.subKey, b.name, b.subKey);
      Log(line.Text());
      line.Format("A: %s", a.builtin);
      Log(line.Text());
      line.Format("B: %s", b.builtin);
      Log(line.Text());
      ++problems;
    }
  }
  return problems;
}

void ClearUiTextTable() {
  for (int32_t i = 0; i < UiTextTable.Count(); ++i) {
    UiTextEntry& e = UiTextTable[i];
    std::free(e.replacement);
    if (e.ownsBuiltin) std::free(const_cast<char*>(e.builtin));
  }
  UiTextTable.SetCount(0);
}

/*
 * Builds one flat table of texts from the registries and the menus, then answers look-ups by
 * binary search, so the table's current order decides which calls work. Collect first and sort by
 * key, use FindUiTextByKey to get the index that SetUiTextReplacement takes, then sort by owner
 * before calling the Lookup functions. Each sort moves entries, so an index found earlier no
 * longer names the same text. Most entries only point at strings held by their registry record,
 * while menu entries carry their own copy. CheckUiTextKeys looks for colliding keys and goes
 * through both orders itself.
 */
#include "uitext/uitext.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "foundation/crash.h"
#include "foundation/statreg.h"
#include "prefs/settingdef.h"
#include "uitext/menutree.h"
#include "foundation/errlog.h"

// An address with every bit set, compared by value only; reading through it would be invalid.
const char* const UiTextCallback = reinterpret_cast<const char*>(~static_cast<uintptr_t>(0));

std::vector<UiTextEntry> UiTextTable;

// The remainder stays below 2^31 - 1, so the product fits 64 bits and the result is never negative
// as an int32_t. "AB" gives 65 * 257 + 66 = 16771.
int32_t UiTextHash(const char* bytes, size_t length) {
  uint64_t h = 0;
  for (size_t i = 0; i < length; ++i)
    h = (h * 257 + static_cast<unsigned char>(bytes[i])) % 2147483647u;
  return static_cast<int32_t>(h);
}

// Null and the empty string both hash to 0.
int32_t UiTextHash(const char* text) { return text ? UiTextHash(text, std::strlen(text)) : 0; }

namespace {

// The marker has to be ruled out before *text is read.
bool Usable(const char* text) { return text && text != UiTextCallback && *text; }

// Stores the pointers as given, so the name and text must outlive the entry.
void Add(const void* owner, const char* name, int32_t hash, int32_t subKey, const char* text) {
  UiTextEntry e;
  e.owner = owner;
  e.name = name;
  e.nameHash = hash;
  e.subKey = subKey;
  e.builtIn = text;
  UiTextTable.push_back(std::move(e));
}

// Comparing addresses as integers gives one total order even between unrelated objects, which the
// built-in < on pointers does not promise.
uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Find relies on this order. It may leave the hash out for a non-null owner because the collectors
// give one record's entries one name, so their sub-keys still ascend.
bool OwnerLess(const UiTextEntry& a, const UiTextEntry& b) {
  if (a.owner != b.owner) return Addr(a.owner) < Addr(b.owner);
  if (a.nameHash != b.nameHash) return a.nameHash < b.nameHash;
  return a.subKey < b.subKey;
}

bool KeyLess(const UiTextEntry& a, const UiTextEntry& b) {
  if (a.nameHash != b.nameHash) return a.nameHash < b.nameHash;
  return a.subKey < b.subKey;
}

// Binary search over the owner order by (owner, sub-key); the name hash is
// compared only for menu texts, whose owner is null.
int32_t Find(const void* owner, bool byHash, int32_t nameHash, int32_t subKey, std::string& out) {
  const auto less = [&](const UiTextEntry& e) {
    if (e.owner != owner) return Addr(e.owner) < Addr(owner);
    if (byHash && e.nameHash != nameHash) return e.nameHash < nameHash;
    return e.subKey < subKey;
  };
  // Lower bound: lo ends at the first entry not below the wanted key, which may be a different
  // entry or the end of the table, so equality is tested afterwards.
  size_t lo = 0, hi = UiTextTable.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (less(UiTextTable[mid]))
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < UiTextTable.size()) {
    const UiTextEntry& e = UiTextTable[lo];
    if (e.owner == owner && e.subKey == subKey && (!byHash || e.nameHash == nameHash)) {
      // A replacement wins as soon as it is set, even when it is an empty string.
      out = e.replacement ? *e.replacement : std::string(e.builtIn ? e.builtIn : "");
      return static_cast<int32_t>(lo) + 1;
    }
  }
  out.clear();
  return 0;
}

// Either destination may be missing; the text goes to whichever exists.
void Log(std::vector<std::string>* lines, const std::string& text) {
  if (lines) lines->push_back(text);
  if (AppErrorLog) AppErrorLog->Add(text.c_str());
}

std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The measuring call uses up ap, so the writing call needs its own copy.
  va_list ap2;
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is the string's own terminator, which vsnprintf overwrites with another zero.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap2);
  va_end(ap2);
  return out;
}

}  // namespace

// The last non-negative index wins, then attr. Codes 8 and 9 also mix in the number that starts
// choices, so rows sharing an index stay apart: index 3 with choices "2" gives (3 + 11) * 1000 + 2
// = 14002. Without an index, code 10 gives 10000 plus that number and the rest give -1.
int32_t SettingSubKey(const SettingDef& def) {
  int32_t index = def.index[2] >= 0   ? def.index[2]
                  : def.index[1] >= 0 ? def.index[1]
                  : def.index[0] >= 0 ? def.index[0]
                                      : def.attr;
  const int32_t number = def.choices ? std::atoi(def.choices) : 0;
  if ((def.code == 8 || def.code == 9) && index >= 0) return (index + 11) * 1000 + number;
  if (index >= 0) return index;
  if (def.code == 10) return 10000 + number;
  return -1;
}

// Appends without clearing or sorting, so a second call would enter every text twice.
void CollectUiTexts() {
  for (const TipTable* t = TipTableList; t; t = t->next) {
    const int32_t hash = UiTextHash(t->name);
    for (const TipEntry* e = t->tips; e && e->control != 0; ++e) {
      // The owner is the tips array, not the list node, so look-ups must pass that array.
      if (Usable(e->text)) Add(t->tips, t->name, hash, static_cast<int32_t>(e->control), e->text);
    }
  }
  for (const SettingDefTable* t = SettingDefTableList; t; t = t->next) {
    const int32_t hash = UiTextHash(t->name);
    for (int32_t i = 0; i < t->count; ++i) {
      const SettingDef& d = t->rows[i];
      if (Usable(d.tooltip)) Add(t->rows, t->name, hash, SettingSubKey(d), d.tooltip);
    }
  }
  for (const NamedTip* t = NamedTipList; t; t = t->next) {
    ZV_ASSERT(t->text != UiTextCallback);
    // The tip record itself is the owner and 0 its single sub-key. Unlike the tables above, an
    // empty text still gets an entry.
    Add(t, t->name, UiTextHash(t->name), 0, t->text ? t->text : "");
  }
  for (const NamedStringTable* t = NamedStringTableList; t; t = t->next) {
    const int32_t hash = UiTextHash(t->name);
    for (const NamedString* p = t->pairs; p && p->key; ++p)
      Add(t, t->name, hash, UiTextHash(p->key), p->text ? p->text : "");
  }
}

// "&Open\tCtrl+O" becomes "Open".
std::string CleanMenuText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') break;
    if (c == '&' || c == 0) continue;
    out += c;
  }
  return out;
}

// Set nodes do not move on later inserts, so a returned pointer stays valid and equal names share
// one.
const char* InternMenuName(const std::string& name) {
  static std::set<std::string>* pool = new std::set<std::string>;
  return pool->insert(name).first->c_str();
}

// Recurses with a dotted path, so "Recent" inside "Main.File" is collected as "Main.File.Recent".
// A popup is keyed by the hash of its title, a plain item by its command id.
void CollectMenuTexts(const UiMenu& menu, const char* name) {
  const char* pooled = InternMenuName(name ? name : "");
  const int32_t hash = UiTextHash(pooled);
  for (const UiMenu::Item& item : menu.items) {
    const std::string clean = CleanMenuText(item.text);
    int32_t subKey;
    if (item.popup) {
      if (item.sub) CollectMenuTexts(*item.sub, (std::string(pooled) + "." + clean).c_str());
      subKey = UiTextHash(clean.c_str());
    } else {
      if (item.separator || item.id < kMenuTextFirstId || item.id > kMenuTextLastId) continue;
      subKey = item.id;
    }
    // Tested after the recursion, so a popup without a title still has its sub-menu collected.
    if (clean.empty()) continue;
    UiTextEntry e;
    e.name = pooled;
    e.nameHash = hash;
    e.subKey = subKey;
    // The cleaned text is a local, so the entry owns a heap copy. builtIn points into that copy
    // and stays valid when sorting moves the entry.
    e.ownCopy = std::make_unique<std::string>(clean);
    e.builtIn = e.ownCopy->c_str();
    UiTextTable.push_back(std::move(e));
  }
}

void SortUiTextByOwner() { std::sort(UiTextTable.begin(), UiTextTable.end(), OwnerLess); }
void SortUiTextByKey() { std::sort(UiTextTable.begin(), UiTextTable.end(), KeyLess); }

int32_t FindUiTextByKey(int32_t nameHash, int32_t subKey) {
  UiTextEntry probe;
  probe.nameHash = nameHash;
  probe.subKey = subKey;
  const auto it = std::lower_bound(UiTextTable.begin(), UiTextTable.end(), probe, KeyLess);
  if (it == UiTextTable.end() || it->nameHash != nameHash || it->subKey != subKey) return -1;
  return static_cast<int32_t>(it - UiTextTable.begin());
}

// An index of -1 from a failed search makes at() throw std::out_of_range.
void SetUiTextReplacement(int32_t index, const char* text) {
  UiTextEntry& e = UiTextTable.at(static_cast<size_t>(index));
  if (text)
    e.replacement = std::make_unique<std::string>(text);
  else
    e.replacement.reset();
}

int32_t LookupUiText(const void* owner, int32_t subKey, std::string& out) {
  return Find(owner, false, 0, subKey, out);
}

int32_t LookupMenuText(int32_t nameHash, int32_t subKey, std::string& out) {
  return Find(nullptr, true, nameHash, subKey, out);
}

// The control's sub-key is computed as it was for its row, so both must agree in code, indices,
// attr and choices.
int32_t LookupSettingTip(const SettingDef* table, const SettingDef& control, std::string& out) {
  return Find(table, false, 0, SettingSubKey(control), out);
}

void GetNamedTipText(const NamedTip& tip, std::string& out) {
  ZV_ASSERT(tip.text != UiTextCallback);
  // The tip's own text serves when the table has no entry for it, for instance before collection.
  if (LookupUiText(&tip, 0, out) == 0) out = tip.text ? tip.text : "";
}

int32_t CheckUiTextKeys(std::vector<std::string>* lines) {
  int32_t problems = 0;
  SortUiTextByKey();
  for (size_t i = 1; i < UiTextTable.size(); ++i) {
    const UiTextEntry& a = UiTextTable[i - 1];
    const UiTextEntry& b = UiTextTable[i];
    // Equal hashes are neighbours in key order. Entries of two clashing records can alternate by
    // sub-key, so one clash may be counted several times. Menus share the null owner and are not
    // compared with each other here.
    if (a.nameHash == b.nameHash && a.owner != b.owner) {
      Log(lines, Printf("Hash conflict, %p %s %d vs %p %s %d", a.owner, a.name, a.nameHash, b.owner,
                        b.name, b.nameHash));
      ++problems;
    }
  }
  SortUiTextByOwner();
  for (size_t i = 1; i < UiTextTable.size(); ++i) {
    const UiTextEntry& a = UiTextTable[i - 1];
    const UiTextEntry& b = UiTextTable[i];
    if (a.owner == b.owner && a.subKey == b.subKey) {
      // Menu texts share the null owner: only the same menu is a duplicate.
      if (!a.owner && a.nameHash != b.nameHash) continue;
      Log(lines, Printf("Dupl tag, %s %d vs %s %d", a.name, a.subKey, b.name, b.subKey));
      Log(lines, Printf("A: %s", a.builtIn ? a.builtIn : ""));
      Log(lines, Printf("B: %s", b.builtIn ? b.builtIn : ""));
      ++problems;
    }
  }
  return problems;
}

void ClearUiTextTable() { UiTextTable.clear(); }

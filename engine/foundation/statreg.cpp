/*
 * Holds the heads of the three registries and searches or checks them by walking the links from
 * the newest record.
 */
#include "foundation/statreg.h"

#include <cstring>
#include <set>
#include <string>

// Constant-initialised, so they are null before any file registers.
constinit const TipTable* TipTableList = nullptr;
constinit const NamedTip* NamedTipList = nullptr;
constinit const NamedStringTable* NamedStringTableList = nullptr;

namespace {

// A null name, sought or stored, never matches. Of two records with the same name, the one
// registered later is found.
template <class T>
const T* FindRegistered(const T* head, const char* name) {
  for (; head; head = head->next)
    if (name && head->name && std::strcmp(head->name, name) == 0) return head;
  return nullptr;
}

}  // namespace

const TipTable* FindTipTable(const char* name) { return FindRegistered(TipTableList, name); }
const NamedTip* FindNamedTip(const char* name) { return FindRegistered(NamedTipList, name); }
const NamedStringTable* FindNamedStringTable(const char* name) {
  return FindRegistered(NamedStringTableList, name);
}

namespace {

// A null name counts as an empty text, so two unnamed records on one list give false.
template <class T>
bool NamesUnique(const T* head) {
  std::set<std::string> seen;
  for (; head; head = head->next)
    if (!seen.insert(head->name ? head->name : "").second) return false;
  return true;
}

}  // namespace

bool RegistryNamesUnique() {
  return NamesUnique(TipTableList) && NamesUnique(NamedTipList) && NamesUnique(NamedStringTableList);
}

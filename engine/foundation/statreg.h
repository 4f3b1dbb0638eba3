// Registries that source files fill by static initialisation before the
// program's entry point: tool-tip tables, named texts and string tables (the
// setting tables have their own list, scene/settingdef.h). Each registry is a singly linked list of constant records;
// registering puts the record at the head, so a list holds its records in the
// reverse order of registration. Records are never removed.
#pragma once

#include <cstdint>

struct TipEntry {
  int64_t control;   // control id; 0 ends the table
  const char* text;
};

struct TipTable {
  const char* name;
  const TipEntry* tips;
  const TipTable* next;
};

struct NamedTip {
  const char* name;
  const char* text;
  const NamedTip* next;
};

struct NamedString {
  const char* key;  // null ends the table
  const char* text;
};

struct NamedStringTable {
  const char* name;
  const NamedString* pairs;
  const NamedStringTable* next;
};

extern const TipTable* TipTableList;
extern const NamedTip* NamedTipList;
extern const NamedStringTable* NamedStringTableList;

// Puts the record at the head of its list.
template <class T>
void RegisterStatic(const T*& head, T& record) {
  record.next = head;
  head = &record;
}

// A file-level object whose construction registers a record:
//   static TipTable kTips = {"name", kEntries, nullptr};
//   static StaticRegistration<TipTable> kTipsReg(TipTableList, kTips);
template <class T>
struct StaticRegistration {
  StaticRegistration(const T*& head, T& record) { RegisterStatic(head, record); }
};

// Number of records on a list.
template <class T>
int32_t RegistryCount(const T* head) {
  int32_t n = 0;
  for (; head; head = head->next) ++n;
  return n;
}

// The first record of that name on its list, null when none.
const TipTable* FindTipTable(const char* name);
const NamedTip* FindNamedTip(const char* name);
const NamedStringTable* FindNamedStringTable(const char* name);

// True when no name occurs twice on each of the three lists.
bool RegistryNamesUnique();

// Fixed data of the keyboard map: the actions keys can be bound to, the old
// action names still read from the key file, the factory bindings, the
// keyboard contexts and the key names.
#pragma once

#include <cstdint>

// One action: what it is called, the command it runs and its keyboard context.
struct KeyActionRow {
  const char* name;
  int32_t command;  // -1 for the pseudo-action "NONE"
  int32_t context;
};

// An old action name and the name that replaced it.
struct KeyRenameRow {
  const char* oldName;
  const char* newName;
};

// A factory binding: key value and action name (its context is the action's).
struct KeyFactoryRow {
  int32_t key;
  const char* action;
};

struct KeyContextRow {
  int32_t id;
  const char* name;
};

struct KeyNameRow {
  int32_t code;  // virtual-key code
  const char* name;
};

extern const KeyActionRow kKeyActionTable[];
extern const int32_t kKeyActionCount;
extern const KeyRenameRow kKeyRenameTable[];
extern const int32_t kKeyRenameCount;
extern const KeyFactoryRow kKeyFactoryTable[];
extern const int32_t kKeyFactoryCount;
extern const KeyContextRow kKeyContextTable[];
extern const int32_t kKeyContextCount;
extern const KeyNameRow kKeyNameTable[];
extern const int32_t kKeyNameCount;

// The record the PrepSet Configuration dialog edits: a prepset's name,
// description and affected groups, checked before the caller writes them.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/str.h"

class SceneDoc;

struct PrepSetConfig {
  SceneDoc* doc = nullptr;  // null: no duplicate-name check
  int32_t shot = -1;
  Str name;
  Str description;
  int32_t affects = -1;  // bits 0-5 the groups; higher bits carried through
  int32_t row = -1;      // the row edited, -1 for a new prepset
  void* tooltips = nullptr;
};

// The groups' check boxes 2300-2305, bit i for box 2300 + i.
constexpr int32_t kPrepSetAffectBoxes = 6;
constexpr int32_t kPrepSetAffectMask = 0x3F;

// What OK does with the typed texts and the six boxes (bit i: box 2300 + i):
// empty when accepted (the record updated), else the message to show.
std::string PrepSetConfigAccept(PrepSetConfig& c, const char* name, const char* description, int32_t boxes);

// The dialog's tooltips, control and text; the table "psaff_ttips".
struct PrepSetTip {
  int32_t control;
  const char* text;
};
extern const PrepSetTip psaff_ttips[];
extern const int32_t psaff_ttips_count;

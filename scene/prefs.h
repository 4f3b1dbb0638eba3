// The preference store: a second scene database in which preference N is the
// datum in root slot N and slot 0 is the colour table (a list of int32
// colours 0x00BBGGRR, colour i at path (0, i)). Preferences are written with
// recording suppressed, so they never enter the undo history.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "scene/prefids.h"
#include "scene/scene.h"

// The program's preference store (null until start-up makes it).
extern SceneDb* AppPrefs;

// One preference with its factory default.
struct PrefDef {
  int32_t id;
  const char* key;
  int32_t type;       // DT_INT, DT_DBL or DT_STR
  double number;      // default of an int or double preference
  const char* text;   // default of a text preference
};

// One entry of the colour table with its factory colour.
struct PrefColorDef {
  int32_t index;
  const char* label;
  int32_t color;  // 0x00BBGGRR
};

// The factory tables, in id (index) order.
const PrefDef* PrefDefs(int32_t& count);
const PrefColorDef* PrefColorDefs(int32_t& count);
// The definition of a preference; null for an id without one.
const PrefDef* FindPrefDef(int32_t id);
const PrefColorDef* FindPrefColorDef(int32_t index);

// Sets every preference and colour of the factory tables to its default, the
// user's values included (flag 1; the only flag defined). Makes the store
// when there is none.
void InitPrefs(int32_t flag);

// Readers: the stored value when the store holds one of the right type and
// length, else dflt (or, without dflt, the factory default; 0 or empty for an
// id without one).
int32_t PrefInt(int32_t id, int32_t dflt);
int32_t PrefInt(int32_t id);
double PrefDouble(int32_t id, double dflt);
double PrefDouble(int32_t id);
void PrefString(int32_t id, Str& out, const char* dflt);
void PrefString(int32_t id, Str& out);
// Colour i of the colour table; dflt (or the factory colour) when the table
// is missing; 0 past the end of the table.
int32_t PrefColor(int32_t index, int32_t dflt);
int32_t PrefColor(int32_t index);

// Writers, never recorded for undo. A slot holding another type is replaced.
// Without a store they are internal errors.
void SetPrefInt(int32_t id, int32_t v);
void SetPrefDouble(int32_t id, double v);
void SetPrefString(int32_t id, const char* text);
void SetPrefColor(int32_t index, int32_t color);

// Scene attributes as script attributes: the table-driven reader and writer
// of plain scene values (descriptor rows with suffixes, flags and axis-mode
// conversion) and the user-defined attributes that scripts attach to rows.
// Nothing here reports an error: null or 0 goes back to the calling wrapper.
#pragma once

#include <cstdint>

#include "kodrel/interp.h"
#include "kodrel/kdvcore.h"

// One descriptor row; tables end with a row whose name is null. A path index
// of -2 stands for the current frame.
struct AttrDesc {
  const char* name;
  uint32_t flags;
  int32_t attribute;
  int32_t element;     // -1 none
  int32_t subElement;  // tables without rows only; -1 none
};

enum AttrFlags : uint32_t {
  ATTR_READONLY = 1,
  ATTR_POINT = 2,       // animated, two components
  ATTR_VECTOR = 4,      // animated, three components
  ATTR_POSITION = 8,    // converted between internal axes and the user's
  ATTR_ANGLE = 0x10,    // radians stored, degrees shown
  ATTR_SHOTFRAME = 0x20,  // frames of an interlaced shot are halved
  ATTR_TRKDONE = 0x40,  // writes to a finished tracker succeed unchanged
};

constexpr int32_t kAttrFrame = -2;
constexpr double kDegPerRad = 57.29577951308232;
constexpr double kRadPerDeg = 0.017453292519943295;

// The value of the named attribute at the script frame, or null (no row of
// that name, an unknown stored type, no document). Names may end in
// "IsKeyed", "KeyType" or "Animated" for animated values.
KdvRef* KdvGetTableAttr(KdvInterp& interp, const char* name, const AttrDesc* table, int32_t line, int32_t kind,
                        int32_t row);
// Stores the value (undoable); 1 stored, 0 not (unknown name, read-only, a
// missing value or one of the wrong kind). Suffixes "IsKeyed" and "KeyType".
int32_t KdvSetTableAttr(KdvInterp& interp, KdvRef* value, const char* name, const AttrDesc* table, int32_t kind,
                        int32_t row);

// ---- user attributes: definitions in SCENE_UATTR per table kind, a row's own
// values at its row attribute; names compare case-insensitively.
int32_t KdvFindUserAttrDef(KdvInterp& interp, int32_t kind, const char* name);
int32_t KdvFindUserAttr(KdvInterp& interp, int32_t kind, int32_t row, int32_t rowAttr, const char* name);
// The row's value, else the definition's default; 1 found, 0 not.
int32_t KdvGetUserAttr(KdvInterp& interp, const char* name, int32_t kind, int32_t row, int32_t rowAttr,
                       KdvHold& out);
int32_t KdvSetUserAttr(KdvInterp& interp, const char* name, KdvRef* value, int32_t kind, int32_t row,
                       int32_t rowAttr);
void KdvDefineUserAttr(KdvInterp& interp, int32_t kind, const char* name, KdvRef* value);
// "AddAttr"(name, default), "RemAttr"(name), "DefAttr"(name): 1 when the call
// was one of these with fitting arguments (out holds the result), else 0.
int32_t KdvUserAttrMethod(KdvInterp& interp, const char* method, int32_t kind, int32_t rowAttr, Tab<KdvRef*>& args,
                          KdvHold& out, int32_t line);

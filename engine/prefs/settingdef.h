// Setting descriptors: static tables that describe editable settings (the
// dialog code saying what kind of value and control, the path of the value in
// a database, key, label, choices or range, default, tooltip and category).
// Panel areas build one control per row; every table is registered on one
// list for the interface-text registry.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The system's window headers define DC_TEXT as a caption-drawing flag, which
// the program never uses; the dialog code takes the name where both are seen.
#ifdef DC_TEXT
#undef DC_TEXT
#endif

// Dialog codes: the kind of value and the control that edits it.
enum : int32_t {
  DC_NONE = 0,          // no value, no control: the row only takes a place
  DC_TEXT = 1,          // text in an edit field; default: the initial text
  DC_INT = 2,           // integer spinner; choices: numeric range
  DC_DOUBLE = 3,        // number spinner (plain or animated)
  DC_FRAME = 4,         // frame-number spinner
  DC_DISTANCE = 5,      // distance spinner in scene units
  DC_ANGLE = 6,         // angle spinner; range and default in degrees, stored in radians
  DC_CHECK = 7,         // check box; default "0" or "1"
  DC_RADIO_FIRST = 8,   // radio button starting a group; choices: the number it stores
  DC_RADIO = 9,         // radio button of the group above
  DC_BUTTON = 10,       // push button; choices: the button number sent to the owner
  DC_HEADING = 11,      // heading over the full width
  DC_CHOICE = 12,       // drop-down list; choices: "value=text|text|..."
  DC_REFERENCE = 13,    // drop-down list of scene items; choices: the item class
  DC_NNMODEL = 14,      // drop-down list of neural-net models; choices: kind mask
  DC_SHOW = 15,         // the value's text over the full width
  DC_FILENAME = 16,     // the label followed by the file name of the stored path
  DC_BUTTON_TEXT = 17,  // button with the value's text beside it
  DC_LAST = DC_BUTTON_TEXT
};

// Older spellings, still used by some tables.
enum : int32_t {
  SD_TEXT = DC_TEXT,
  SD_INT = DC_INT,
  SD_NUMBER = DC_DOUBLE,
  SD_ANGLE = DC_ANGLE,
  SD_CHECK = DC_CHECK,
  SD_BUTTON = DC_BUTTON,
  SD_HEADING = DC_HEADING,
  SD_CHOICE = DC_CHOICE,
  SD_NNMODEL = DC_NNMODEL,
  SD_COMPRESSION = DC_BUTTON_TEXT
};

// Degrees to radians, as angle rows convert their texts.
constexpr double kSettingDegToRad = 0.017453292519943295;
constexpr double kSettingRadToDeg = 57.29577951308232;

struct SettingDef {
  int32_t ctlId;     // 0: the panel area makes the control; else the dialog's own control
  int32_t code;      // dialog code
  int32_t attr;      // first path index (preference id or top-level table); -1 for none
  int32_t index[3];  // further path indexes; -1 ends the path, -2 and below take the index map
  const char* key;
  const char* label;
  const char* choices;
  const char* dflt;
  const char* tooltip;
  const char* category;
};

struct SettingDefTable {
  const char* name;
  const SettingDef* rows;
  int32_t count;
  SettingDefTable* next;
};

// The registered tables, newest first.
extern SettingDefTable* SettingDefTableList;
// Pushes a table on the list (static initialisers); a table already on it is
// not pushed again.
void RegisterSettingDefTable(SettingDefTable& table);
// The registered table of that name (null when none).
const SettingDefTable* FindSettingDefTable(const char* name);

inline bool IsValidDialogCode(int32_t code) { return code >= DC_NONE && code <= DC_LAST; }
// Codes 2 to 6 edit a number in a spinner.
inline bool IsSpinnerCode(int32_t code) { return code >= DC_INT && code <= DC_ANGLE; }
// The spinner kind of codes 2 to 6 (1 integer, 0 number, 2 frame, 3 distance,
// 4 angle); 0 for other codes.
int32_t SettingSpinnerKind(int32_t code);

// The entries of a choice list, split at every "|" (a "|" at the very end
// adds none; an empty text gives none). An entry starting with a digit or "-"
// with a "=" after its first character is number "=" text; any other entry
// is shown whole and takes the previous value plus 1 (the first 0).
void ParseSettingChoices(const char* choices, std::vector<std::pair<int32_t, std::string>>& out);

// A numeric range: up to five numbers separated by white space, minimum,
// maximum, step, display scale and decimals; missing ones keep the defaults.
struct SettingRange {
  double minimum = 0, maximum = 0, step = 1, scale = 1;
  int32_t digits = 3;
  int32_t fields = 0;  // numbers read
};
// Reads the range text as it stands; answers how many numbers were read.
int32_t ParseSettingRange(const char* text, SettingRange& out);

// The range and default of a spinner row: its range text read, integer and
// frame rows without decimals, the default text read as a number, and angle
// rows' minimum, maximum, step and default turned into radians (the display
// scale stays as written).
void SettingRowRange(const SettingDef& row, SettingRange& range, double& value);

// The factor from the stored value to the number the user sees: the row's
// display scale for codes 2 to 6, times degrees per radian for angles; 1 for
// every other code.
double SettingDisplayScale(const SettingDef& row);

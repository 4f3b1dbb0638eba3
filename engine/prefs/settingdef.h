// Setting descriptors: static tables that describe editable settings (kind of
// control, the datum it edits, key, label, range or choices, default,
// tooltip and category). Settings areas build one control per row; every
// table is registered on one list for the interface-text registry.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Kinds of control (dialog codes).
enum : int32_t {
  SD_TEXT = 1,         // text entry; default: the text
  SD_INT = 2,          // integer spinner; choices: minimum maximum [step]
  SD_NUMBER = 3,       // number spinner; choices: minimum maximum step [scale [digits]]
  SD_ANGLE = 6,        // angle spinner in degrees, stored in radians
  SD_CHECK = 7,        // check box; default 0, 1 or -1
  SD_BUTTON = 10,      // button; choices: the button's code
  SD_HEADING = 11,     // heading of a group
  SD_CHOICE = 12,      // choice list; choices: "value=text|text|..."
  SD_NNMODEL = 14,     // neural-network model choice; choices: the model family
  SD_COMPRESSION = 17  // compression-settings button; choices: the code, default: the settings text
};

struct SettingDef {
  int32_t zero;      // 0 in every row
  int32_t code;      // kind of control
  int32_t attr;      // the datum edited (-1 for headings and plain buttons)
  int32_t index[3];  // index selectors (-1: none)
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

// The entries of a choices text with their values: "n=text" gives text the
// value n, a plain entry the previous value plus 1 (the first plain entry 0).
// False when an entry's value is malformed.
bool ParseSettingChoices(const char* choices, std::vector<std::pair<int32_t, std::string>>& out);

// A spinner's number field: minimum, maximum, optionally step, scale and
// digits (scale defaults to 1, digits to 3). The spinner shows the stored
// value times scale; the field and the default text are in shown units.
struct SettingRange {
  double minimum = 0, maximum = 0, step = 1, scale = 1;
  int32_t digits = 3;
  int32_t fields = 0;  // numbers present
};
bool ParseSettingRange(const char* text, SettingRange& out);

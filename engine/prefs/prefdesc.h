// The descriptor table of the user-visible preferences: the Preferences
// dialog makes one control per row, and the keys are the names by which
// preferences are known outside their ids.
#pragma once

#include <cstdint>

#include "prefs/settingdef.h"

constexpr int32_t kPrefsGUIRows = 423;
extern SettingDef prefsGUI[kPrefsGUIRows];
// The registry record of the table (on SettingDefTableList from start-up).
// The Preferences dialog replaces the choices of the `threads` row at run time.
extern SettingDefTable prefsGUITable;

// The first row editing that preference id (null when none).
const SettingDef* FindPrefSetting(int32_t id);

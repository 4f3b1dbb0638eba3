// The scene settings dialog without its window: the rows it edits, the values
// and keyed marks it shows, its lists, and what its spinners and buttons do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SceneDoc;

struct SceneSettingRow {
  int32_t control;     // spinner id
  int32_t attribute;   // scene attribute
  int32_t pref;        // preference of "Load from prefs" and "Save to prefs"
  const char* undo;    // name of the step a drag makes
};
// The twelve spinner rows, in the dialog's order; null for another id.
const std::vector<SceneSettingRow>& SceneSettingRows();
const SceneSettingRow* FindSceneSettingRow(int32_t control);

struct SceneSettingShown {
  double value = 0;
  bool keyed = false;  // the scene holds a value of its own
};
// What a spinner shows for the active object's world size.
SceneSettingShown SceneSettingValue(const SceneDoc& doc, int32_t control);
double ActiveWorldSize(const SceneDoc& doc);
// What the lists and swatches show: the stored axes, de-duplication mode
// (stored value), ambient and shadow colours; 0 where the scene holds none.
struct SceneSettingsPicks {
  int32_t axes = 0, deDupe = 0, ambient = 0, shadow = 0;
};
SceneSettingsPicks SceneSettingsPicksOf(const SceneDoc& doc);

// The de-duplication list (stored value = position - 1), the entry equal to
// the preference marked with a leading "*".
std::vector<std::string> DeDupeEntries(int32_t prefValue);
// The stereo list's texts and values; the position of a value, -1 for none.
const std::vector<std::pair<const char*, int32_t>>& StereoModeEntries();
int32_t StereoModePosition(int32_t value);
// The axis list.
const std::vector<const char*>& AxisEntries();

// A spinner notification: flags 16 (right click on a keyed value: back to
// following the preferences), 1 begin, 2 change, 4 end, 8 cancel.
void SceneSettingsSpinner(SceneDoc& doc, int32_t control, int32_t flags, double value);
// "Save to prefs": asks first; true when saved.
bool SaveSceneSettingsAsked(SceneDoc& doc);
// The buttons and lists that change the scene, each one step.
void SceneSettingsLoadFromPrefs(SceneDoc& doc);
void SceneSettingsReset(SceneDoc& doc);
void SceneSettingsSetAxes(SceneDoc& doc, int32_t position);
void SceneSettingsSetDeDupe(SceneDoc& doc, int32_t position);
void SceneSettingsSetColor(SceneDoc& doc, bool shadow, int32_t color);
// The stereo list: a preference, no step; positions past the list are ignored.
void SceneSettingsSetStereo(int32_t position);

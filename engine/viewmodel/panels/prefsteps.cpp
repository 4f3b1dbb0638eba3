/*
 * Writes what the preference and language dialogs confirm into the store under labelled steps. A
 * session opens with BeginPrefsDialog, may run colour, folder and unit steps, and ends with either
 * AcceptPrefsDialog or CancelPrefsDialog, which close the group it opened. Current values are read
 * through the global preference functions. A colour also has a cached form, so the colour steps
 * pair their write with ResetPrefColor.
 */
#include "viewmodel/panels/prefsteps.h"

#include "foundation/str.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/scene.h"
#include "viewmodel/base/heldstep.h"

namespace {

std::string PrefText(int32_t id) {
  Str s;
  PrefString(id, s);
  return s.Text();
}

// RunStoreStep takes a callable that answers a bool; this wrapper always answers true, so changes
// can be written as plain void functions.
void StoreStep(SceneDb& store, const char* label, const std::function<void()>& change) {
  RunStoreStep(store, label, [&] {
    change();
    return true;
  });
}

}  // namespace

PrefsDialogValues PrefsDialogValuesOf() {
  PrefsDialogValues v;
  const double scale = PrefDouble(PREF_MMorIN, 1.0);
  v.plate = PrefDouble(PREF_PLATE) / (scale != 0 ? scale : 1.0);
  v.exporter = PrefText(PREF_defaultExport);
  v.language = PrefText(PREF_ttlanguage);
  v.menus = PrefInt(PREF_ttMenus) != 0;
  v.scripts = PrefInt(PREF_ttScripts) != 0;
  v.dialogs = PrefInt(PREF_ttDialogs) != 0;
  return v;
}

void BeginPrefsDialog(SceneDb& store) { store.BeginDialogUndo(); }

bool AcceptPrefsDialog(SceneDb& store, const PrefsDialogValues& v) {
  bool languageChanged = false;
  StoreStep(store, "Change Preferences", [&] {
    // Reverses the division in PrefsDialogValuesOf: 50.8 stored at scale 25.4 is shown as 2, and 2
    // x 25.4 is stored again.
    store.SetDouble(v.plate * PrefDouble(PREF_MMorIN, 1.0), PREF_PLATE);
    store.SetString(v.exporter.c_str(), PREF_defaultExport);
    if (v.language != PrefText(PREF_ttlanguage)) {
      store.SetString(v.language.c_str(), PREF_ttlanguage);
      languageChanged = true;
    }
    const struct {
      bool on;
      int32_t id;
    } checks[] = {{v.menus, PREF_ttMenus}, {v.scripts, PREF_ttScripts}, {v.dialogs, PREF_ttDialogs}};
    for (const auto& c : checks)
      if (c.on != (PrefInt(c.id) != 0)) {
        // Both sides are compared as on or off, so a stored 2 counts as on and is not rewritten to
        // 1.
        store.SetInt(c.on ? 1 : 0, c.id);
        languageChanged = true;
      }
    LoadPrefColors();
  });
  // Comes last so that the step above is still part of the dialog's group.
  store.AcceptDialogUndo("Change some preferences");
  return languageChanged;
}

void CancelPrefsDialog(SceneDb& store) {
  // Rolled back first, so the reload below works from the restored colours.
  store.CancelDialogUndo();
  // The cached pens and brushes of changed colours go.
  LoadPrefColors();
  int32_t n = 0;
  const PrefColorDef* defs = PrefColorDefs(n);
  // Which entries the dialog changed is not recorded here, so each defined one is reset.
  for (int32_t i = 0; i < n; ++i) ResetPrefColor(defs[i].index);
}

void SetPrefColorStep(SceneDb& store, int32_t index, int32_t colour) {
  StoreStep(store, "Set Color", [&] { store.SetInt(colour, PREF_COLOR, index); });
  ResetPrefColor(index);
}

void ResetPrefColorStep(SceneDb& store, const PrefColorDef& def) {
  StoreStep(store, "Reset one color", [&] { store.SetInt(def.color, PREF_COLOR, def.index); });
  ResetPrefColor(def.index);
}

void ResetAllPrefColorsStep(SceneDb& store) {
  int32_t n = 0;
  const PrefColorDef* defs = PrefColorDefs(n);
  StoreStep(store, "Reset all colors", [&] {
    for (int32_t i = 0; i < n; ++i) store.SetInt(defs[i].color, PREF_COLOR, defs[i].index);
  });
  for (int32_t i = 0; i < n; ++i) ResetPrefColor(defs[i].index);
}

void ShowPrefColorTrial(SceneDb& store, int32_t index, int32_t colour, const std::function<void()>& show) {
  RunTrialStep(
      store,
      [&] {
        store.SetInt(colour, PREF_COLOR, index);
        // Done inside the trial's change, so the cached form is fresh before show runs.
        ResetPrefColor(index);
      },
      show);
}

void SetPrefFolderStep(SceneDb& store, int32_t which, const std::string& folder) {
  StoreStep(store, "Set folder", [&] { store.SetString(folder.c_str(), PREF_FOLDER, which); });
}

void ClearPrefFolderStep(SceneDb& store, int32_t which) {
  StoreStep(store, "Clear folder", [&] { store.SetString("", PREF_FOLDER, which); });
}

void SetSensorUnitScaleStep(SceneDb& store, double scale) {
  // PREF_PLATE is left alone; only its shown width follows, 50.8 reading as 2 once the scale goes
  // from 1 to 25.4.
  StoreStep(store, "Set units", [&] { store.SetDouble(scale, PREF_MMorIN); });
}

LanguageChoice LanguageChoiceOf() {
  LanguageChoice c;
  c.language = PrefText(PREF_ttlanguage);
  c.menus = PrefInt(PREF_ttMenus) != 0;
  c.scripts = PrefInt(PREF_ttScripts) != 0;
  c.dialogs = PrefInt(PREF_ttDialogs) != 0;
  return c;
}

void StoreLanguageChoice(SceneDb* store, const LanguageChoice& c) {
  // Unlike AcceptPrefsDialog, this writes each value whether or not it differs.
  const auto writes = [&] {
    SetPrefString(PREF_ttlanguage, c.language.c_str());
    SetPrefInt(PREF_ttMenus, c.menus ? 1 : 0);
    SetPrefInt(PREF_ttScripts, c.scripts ? 1 : 0);
    SetPrefInt(PREF_ttDialogs, c.dialogs ? 1 : 0);
    SetPrefInt(PREF_ttAutoSet, 0);
  };
  if (store)
    StoreStep(*store, "Change Preferences", writes);
  else
    writes();
}

// The preference store's changes made by the Preferences and language
// dialogs, each an undo step of the store (the preferences' view model).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class SceneDb;
struct PrefColorDef;

// What the Preferences dialog shows and confirms outside its settings area.
struct PrefsDialogValues {
  double plate = 0;      // back-plate width in the units shown
  std::string exporter;  // the default export type's list text
  std::string language;  // tooltip language as stored ("" for English)
  bool menus = false, scripts = false, dialogs = false;  // translated as well
};

// The stored values as the dialog shows them: the plate width divided by the
// unit scale (by 1 for a zero scale).
PrefsDialogValues PrefsDialogValuesOf();

// The dialog's own group: its steps become one step on OK, or are rolled
// back with the colours reloaded on Cancel.
void BeginPrefsDialog(SceneDb& store);
// OK: the values as the step "Change Preferences" (the plate width times the
// stored unit scale; the language and the switches only where they differ),
// the colours reloaded, then the dialog's steps as "Change some preferences".
// Answers whether the language or a switch changed.
bool AcceptPrefsDialog(SceneDb& store, const PrefsDialogValues& values);
void CancelPrefsDialog(SceneDb& store);

// Colour entry def.index set to colour ("Set Color"), back to its factory
// colour ("Reset one color"), every entry back ("Reset all colors"); the
// entries' cached forms are refreshed after each.
void SetPrefColorStep(SceneDb& store, int32_t index, int32_t colour);
void ResetPrefColorStep(SceneDb& store, const PrefColorDef& def);
void ResetAllPrefColorsStep(SceneDb& store);
// The entry shown in colour while show runs, then back as it was, no step kept.
void ShowPrefColorTrial(SceneDb& store, int32_t index, int32_t colour, const std::function<void()>& show);

// Folder preset which set to folder ("Set folder") or cleared ("Clear folder").
void SetPrefFolderStep(SceneDb& store, int32_t which, const std::string& folder);
void ClearPrefFolderStep(SceneDb& store, int32_t which);
// The sensor width's unit scale ("Set units").
void SetSensorUnitScaleStep(SceneDb& store, double scale);

// The language dialog's choice: the tooltip language as stored and what is
// translated as well.
struct LanguageChoice {
  std::string language;
  bool menus = false, scripts = false, dialogs = false;
};
LanguageChoice LanguageChoiceOf();
// Stores the choice and turns the automatic language off, inside a group of
// store when there is one (the writes are never recorded for undo).
void StoreLanguageChoice(SceneDb* store, const LanguageChoice& choice);

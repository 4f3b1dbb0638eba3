// The Preferences dialog (dialog 113): the settings area over the preference
// store and the controls of its own on the right.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"

constexpr int kPrefsDialogId = 113;

// What the dialog asks of subsystems that are not always there. The base
// class is the form without them: no exporters, no languages, and the rows
// and buttons that need them disabled.
class PrefsDialogHooks {
 public:
  virtual ~PrefsDialogHooks() = default;
  // Names of the installed exporters.
  virtual std::vector<std::string> ExporterNames() { return {}; }
  // Runs the "Preferences as Script" exporter; false when there is none.
  virtual bool CanExportPrefs() { return false; }
  virtual void ExportPrefs(HWND owner) { (void)owner; }
  // Tooltip languages of the translation files.
  virtual std::vector<std::string> TooltipLanguages() { return {}; }
  // Settings-area button codes 0 to 9 (view configurations, calibration,
  // writer settings): whether the code is served, and running it.
  virtual bool ServesButton(int32_t code) { (void)code; return false; }
  virtual void AreaButton(HWND dialog, int32_t code) { (void)dialog, (void)code; }
  // After OK: the calibration script was asked for.
  virtual void RunSolverCalibration() {}
  // The shot caches are rebuilt for a new cache depth.
  virtual void ReloadShotCaches() {}
};
PrefsDialogHooks* SetPrefsDialogHooks(PrefsDialogHooks* hooks);
PrefsDialogHooks& CurrentPrefsDialogHooks();

// Runs the dialog over the parent; answers IDOK or IDCANCEL.
INT_PTR OpenPrefsDialog(HWND parent);

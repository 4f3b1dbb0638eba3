// The Features panel (panel 7, template 134).
#pragma once

#include "controls/gui.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "controls/guiarea.h"

class SceneDoc;

INT_PTR CALLBACK FeaturePanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Registers the panel's dialog with the panel table.
void RegisterFeaturePanel();
// Its Win32 hooks.
class CarrierHooks;
class FeatureHooks;
FeatureHooks& ProgramFeatureHooks(CarrierHooks& carrier);
// The panel's window (null when closed); its display settings area loads the
// preferences again.
HWND FeaturePanelWindow();
void RefreshFeatureDisplayArea();
// Tool-tips for a dialog's controls from {id, text} rows ended by id 0; the
// dialog destroys the window when it closes.
HWND AttachToolTips(HWND dialog, const int32_t* ids, const char* const* texts, int32_t count);
// The same from a table of rows.
template <size_t N>
HWND AttachToolTipRows(HWND dialog, const TipRow (&rows)[N]) {
  std::vector<int32_t> ids;
  std::vector<const char*> texts;
  for (const TipRow& t : rows) ids.push_back(t.id), texts.push_back(t.text);
  return AttachToolTips(dialog, ids.data(), texts.data(), static_cast<int32_t>(ids.size()));
}

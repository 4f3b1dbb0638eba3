// Panel carriers: the sixteen main panels of the panel table are modeless
// dialogs living in "Carrier" windows, docked at the main window's side or
// floating. The float mode of the document decides: 0 none floats, 1 the
// current panel floats in one carrier, 2 every opened panel floats in its own.
#pragma once

#include "controls/gui.h"

#include <cstdint>

#include "controls/control.h"
#include "controls/panels.h"

class SceneDoc;

constexpr int32_t FLOAT_MANY = 2;
constexpr int32_t kCarrierVucId = 40079;

HWND CreatePanelDialog(int32_t panel, HWND parent, int32_t* icon);
// secondary: -1 none, a panel stacked below, or -99 an extra floating carrier.
void ShowPanel(SceneDoc& doc, int32_t panel, int32_t secondary);
void HideAllPanels(SceneDoc& doc);
void SetFloatMode(SceneDoc& doc, int32_t mode);
void TogglePanel(SceneDoc& doc, int32_t panel);
void PickCurrentFloating(SceneDoc& doc);
void FitCarrier(HWND carrier, bool resize);

LRESULT CALLBACK CarrierProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Registers the "Carrier" class (the program registers it with its others).
bool RegisterCarrierClass(HINSTANCE instance);
// The stored placement of a floating carrier instance (its entry in the
// view-configuration cache); false when none.
bool CarrierPlacement(int32_t instance, RECT& out);
// Over the next moments, puts the visible windows OWNER owns back above it
// (in their order) while it is the active window: Wine can bring an owner back
// over them when a modal dialog of it ends.
void RaiseOwnedWindowsLater(HWND owner);
// The owner's part of that: true when MSG was its posted request (handled).
bool HandleRaiseOwned(HWND owner, UINT msg);

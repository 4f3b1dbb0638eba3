// Preparation of every dialog and panel: the preference font on all
// controls, the doubled layout on high-DPI screens when the system does not
// scale dialogs, texts in the user's language; rescaling after a move to a
// screen of the other DPI class; resize anchors; dialog colours.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>
#include <vector>

// Called first in every WM_INITDIALOG with the template's resource id.
void PrepareDialog(HWND dialog, int32_t resourceId);

// Window property PrepareDialog sets on a dialog it scaled itself for high
// DPI (its positions doubled, its dialog units still those of its font).
constexpr const char* kSelfScaledProp = "ZvSelfScaled";
// Re-fonts and rescales the window's children for the other DPI class.
void RescaleForDpi(HWND window, int32_t toHigh);

// One control that follows a resizable dialog.
struct ResizeAnchor {
  int32_t controlId = 0;  // 0 unused; below 0 the window itself in its parent
  int32_t flags = 0;      // ANCHOR_* of uikit/ctlgeom.h
  int32_t recordedDpi = -1;
  RECT recorded{};
  int32_t recordedWidth = 0, recordedHeight = 0;
  // Moves the control for the reference's client size, or (first time, or
  // after a DPI-class change) records it.
  void Apply(HWND window);
};

// A themed progress bar ignores its colours: draws the bar without the theme.
void PlainProgressBar(HWND bar);

class VucEntry;
// Moves a dialog, keeping its size, to the "placement" stored in its entry
// when one is stored whose right edge lies right of its left edge, else
// centres it on its owner window.
void PlaceDialogFromEntry(HWND dialog, const VucEntry* entry);

// The colours of a control-colour message: sets them on the device context
// and answers the background brush; false for other messages.
bool DialogColorMessage(UINT msg, WPARAM wparam, LRESULT& result);

// A drop-down list's rows, replaced only when they differ from its present ones
// (an open list is left alone when nothing changed).
void FillDropDownRows(HWND box, const std::vector<std::string>& rows);

// The "GUIArea" window: reserves a rectangle in a dialog and fills it with
// the controls of setting descriptor rows, created as children of the
// dialog so that the dialog receives their notifications.
#pragma once

#include "controls/gui.h"

#include <cstdint>

#include "uikit/guiarea.h"

// Control id of the area in every dialog template that has one.
constexpr int IDC_GUIAREA = 2109;

class GUIArea : public GuiAreaModel {
 public:
  HWND window = nullptr;
  HWND parent = nullptr;

  // Lays out and creates the controls of the shown items, then gives them
  // their tooltips.
  void CreateControls();
  // Destroys the windows the area made (items bound to dialog controls keep theirs).
  void DestroyControls();
  // Empties the item list, destroying the windows the area made.
  void ClearItems();
  void EnableControls(bool enable);
  // Rows of 17 dialog units that fit into the area's height.
  int32_t VisibleRows() const;
  // Recreates the controls from another first item and loads their values.
  void ScrollTo(int32_t first);
  // Loads values into the controls (every item for a negative index).
  virtual void Refresh(int32_t index);
  // The controls' notifications forwarded by the owner (see AreaValues).
  int32_t OnCommand(WPARAM wparam);
  int32_t OnSpinnerNotify(WPARAM wparam);
  bool OnEditCommit(WPARAM wparam);

  // The area's rectangle in the parent's client coordinates.
  AreaRect ParentRect() const;
  // Fills the list of a choice row (code 12) with its choice texts.
  void FillChoiceList(GuiItem& item);
};

// What the controls of other parts of the toolkit add to an area: set while
// those controls are registered, null until then.
struct GUIAreaServices {
  // Spinner::Setup (kind, minimum, value, maximum, step) and, when decimals
  // is not 0, SpinnerSetDecimals.
  void (*setupSpinner)(HWND spinner, const GuiItem& item) = nullptr;
  // The lists of scene items (code 13) and neural-net models (code 14).
  void (*fillRefList)(GUIArea& area, GuiItem& item) = nullptr;
  void (*fillModelList)(GUIArea& area, GuiItem& item) = nullptr;
  // Gives a control its tooltip (the row's, or its translation).
  void (*attachTooltip)(HWND control, const GuiItem& item) = nullptr;
  // Gives a control a tip that asks its parent for the text each time it
  // shows (WM_NOTIFY with TTN_GETDISPINFOA).
  void (*attachAskingTooltip)(HWND control) = nullptr;
};
extern GUIAreaServices AreaServices;

// A control of a dialog and its tooltip.
struct TipRow {
  int id;
  const char* text;
};

// Gives each control of a dialog's table of {id, text} rows its tooltip.
template <class Tips>
void AttachTipTable(HWND dlg, const Tips& tips) {
  if (!AreaServices.attachTooltip) return;
  for (const auto& t : tips) {
    GuiItem item;
    item.tooltip = t.text;
    AreaServices.attachTooltip(GetDlgItem(dlg, t.id), item);
  }
}

// The listed controls of a dialog get tips whose text the dialog gives.
template <class Ids>
void AttachAskingTips(HWND dlg, const Ids& ids) {
  if (!AreaServices.attachAskingTooltip) return;
  for (const int id : ids) AreaServices.attachAskingTooltip(GetDlgItem(dlg, id));
}

LRESULT CALLBACK GUIAreaProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The area object of the dialog's item id (IDC_GUIAREA by default), or null.
GUIArea* GetGUIArea(HWND dialog, int id = IDC_GUIAREA);

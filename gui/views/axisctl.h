// The constrained points view: the "AxisCtl" window, a table of the active
// object's constrained trackers with its header, column sizing, panning,
// time scrubbing, arrow keys and context menu; as a layout pane or as the
// floating "Constrained Points View".
#pragma once

#include "controls/gui.h"

#include <cstdint>

class SceneDoc;

// Window id of the view's configuration entries (instance 0 a layout pane,
// 1 the floating window) and of the main-menu command that floats it.
constexpr int32_t AXISCTL_WINDOW_ID = 40611;

// What the view needs of the main window; filled by the program. Missing
// services are skipped.
struct AxisCtlServices {
  // The "Axis Control" pop-up of the context-menu bar.
  HMENU (*contextMenu)() = nullptr;
  // Appends the keys bound in a keyboard context to a menu's items.
  void (*showMenuKeys)(HMENU menu, int32_t context) = nullptr;
  // Blinks a tracker in every view.
  void (*flashTracker)(SceneDoc& doc, int32_t tracker) = nullptr;
};
void SetAxisCtlServices(const AxisCtlServices& services);

// The class procedure of "AxisCtl" (creation data: the scene document).
LRESULT CALLBACK AxisCtlProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The main-menu command: opens the floating view, or closes the open one
// when only one floating window of its kind is wanted.
void OpenConstrainedPointsWindow(SceneDoc& doc);

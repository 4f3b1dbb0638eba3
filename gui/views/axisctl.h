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

// The class procedure of "AxisCtl" (creation data: the scene document).
LRESULT CALLBACK AxisCtlProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The main-menu command: opens the floating view, or closes the open one
// when only one floating window of its kind is wanted.
void OpenConstrainedPointsWindow(SceneDoc& doc);

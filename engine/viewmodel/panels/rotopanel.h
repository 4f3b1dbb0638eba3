// The Roto panel without its window: the list of the active shot's splines
// (frontmost first), the selected spline's settings, the exclusive mode
// buttons of the camera view's roto overlay, the enable keys, colour, object,
// order and deletion with their undo steps, and the alpha spinners' drags.
// The panel reaches the spline data only through RotoAxs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "viewmodel/camera/rotoovl.h"

class SceneDoc;

// The buttons' ids are the command table's; the other controls':
enum : int32_t {
  IDD_ROTO_PANEL = 137,
  IDC_ROTO_LIST = 1261,
  IDC_ROTO_ALFLEV = 1268,
  IDC_ROTO_ALFVAL = 1272,
  IDC_ROTO_OBJECT = 1273,
  IDC_ROTO_SHOW = 1353,
  IDC_ROTO_INVERT = 1354,
  IDC_ROTO_IGNORE = 1356,
  IDC_ROTO_KEYALL = 1428,
  IDC_ROTO_LOCK = 2259,
  IDC_ROTO_COLOR = 2260,
};

// The list's notifications as the panel passes them on.
enum : int32_t { ROTO_LIST_SELECT = 1, ROTO_LIST_DELETE = 30 };

struct RotoPanelView {
  std::vector<std::string> rows;  // frontmost first
  std::vector<int32_t> splines;   // the spline of each row
  int32_t chosen = -1;            // the selected spline's row, -1 none
  bool checksEnabled = false;
  bool show = false, invert = false, ignore = false, lock = false;
  bool keyAll = false;
  bool swatchEnabled = false;
  int32_t swatchColor = 0x818283;
  int32_t enableState = -1;  // -1 no state, 0 off, 1 on
  std::vector<std::string> objects;  // "Garbage", then the shot's objects
  int32_t objectChosen = -1;
  RotoTool tool = RotoTool::None;
  double alphaValue = 0;  // the active object's, times 255
  int32_t alphaLevels = 0;
};

RotoPanelView RotoPanelValues(SceneDoc& doc, const RotoEditState& st);
// A command: id; for the list its notification and row; for check boxes and
// toggles whether now ticked or pressed; for the swatch its colour (code
// non-zero: a right-click); for the enable button its notification (0 a
// click, else a key removal with the modifiers).
void RotoPanelCommand(SceneDoc& doc, RotoEditState& st, int32_t id, int32_t code, int32_t value, int32_t mods);
// Renames the row's spline (the text as it stands) in one step.
void RotoPanelRename(SceneDoc& doc, int32_t row, const std::string& name);
// The row's spline name, "" without one.
std::string RotoPanelRowName(SceneDoc& doc, int32_t row);
// The alpha spinners: flags 1 start, 2 change, 4 end, 8 cancel.
void RotoPanelSpinner(SceneDoc& doc, RotoEditState& st, int32_t id, int32_t flags, double value);
// The mouse help, translated unless asked for the original.
std::string RotoMouseHelp(bool original);

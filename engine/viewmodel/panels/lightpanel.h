// The Lights panel without its window: what each control shows for the
// current light and ray, the commands with their undo steps, the distance
// spinner's drag, and the tracker picks that set a ray's ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewmodel/persp/trktools.h"

class SceneDoc;

enum : int32_t {
  IDD_LIGHT_PANEL = 132,
  IDC_LIGHT_NEW = 1207,
  IDC_LIGHT_DELETE = 1208,
  IDC_LIGHT_SOURCE = 1209,
  IDC_LIGHT_TARGET = 1210,
  IDC_LIGHT_DIST = 1212,
  IDC_LIGHT_PREVRAY = 1213,
  IDC_LIGHT_NEXTRAY = 1214,
  IDC_LIGHT_RAYNUM = 1215,
  IDC_LIGHT_NEWRAY = 1216,
  IDC_LIGHT_DELRAY = 1217,
  IDC_LIGHT_LIST = 1218,
  IDC_LIGHT_FAR = 1219,
  IDC_LIGHT_THIS = 1437,
  IDC_LIGHT_ALL = 1438,
  IDC_LIGHT_LOCK = 1439,
  IDC_LIGHT_SWATCH = 2188,
};

// The list's notifications as the panel passes them on.
enum : int32_t { LIGHT_LIST_SELECT = 1, LIGHT_LIST_EDIT = 2, LIGHT_LIST_DROPDOWN = 3 };

struct LightPanelView {
  std::vector<std::string> names;
  int32_t chosen = -1;  // list entry, -1 none
  bool farEnabled = false, farChecked = false;
  bool swatchEnabled = false;
  int32_t swatchColor = 0x404040;
  bool timingEnabled = false;
  int32_t timing = -1;  // the pressed timing button: 0 This, 1 All, 2 Lock; -1 none
  std::string rayText = "None";
  bool rayEnabled = false;  // source, target and distance
  std::string sourceText = "None", targetText = "None";
  bool sourcePressed = false, targetPressed = false;
  double distance = 0;
  bool distanceShown = false;
};

LightPanelView LightPanelValues(SceneDoc& doc);
// A command of the panel: id, and for the list its notification with the text
// typed or chosen (the entry index for a selection); for the toggles, whether
// the button is now pressed; for the swatch its colour.
void LightPanelCommand(SceneDoc& doc, int32_t id, int32_t code, const std::string& text, int32_t value);
// The distance spinner: flags 1 start, 2 change, 4 end, 8 cancel.
void LightPanelSpinner(SceneDoc& doc, int32_t flags, double value);
// The control being dragged (IDC_LIGHT_DIST during a spinner drag), else 0.
int32_t LightSpinnerDrag();
// The panel closed: the ray pick ends, a drag's group is dropped.
void LightPanelClosed(SceneDoc& doc);

// A view's click on a tracker: with the ray-pick mode on, the pick in its own
// undo step "Set ray to tracker" and everything redrawn; false otherwise.
bool LightRayViewClick(SceneDoc& doc, int32_t tracker);

// The portable half of the GeoHTrack panel: which channel each of the seven
// value controls stands for, the spinners' set-up, what every control shows
// and whether it is enabled for the current object and view mode, the undo
// names, and the value spinners' edits. The window half draws and routes.
#pragma once

#include <cstdint>
#include <string>

#include "commands/cmdids.h"
#include "viewmodel/persp/geohdraw.h"

class SceneDoc;

// The templates and the controls without a command-table id.
enum : int32_t {
  IDD_GEOH_PANEL = 227,
  IDD_VTX_WEIGHT_MAP = 228,
  IDC_GEOH_COLOR = 2199,
  IDC_GEOH_AFFECT = 2202,
  IDC_GEOH_MODE = 2203,
  IDC_GEOH_VALUE_FIRST = 2214,  // X .. Dist. are 2214 .. 2220
  IDC_GEOH_ALPHA = 2232,
  IDC_GEOH_KEYEVERY = 2241,
  IDC_VWM_CHANNEL = 2201,
  IDC_VWM_FILE = 2227,
  IDC_VWM_SET = 2228,
  IDC_VWM_CLEAR = 2229,
  IDC_VWM_UNWRAP = 2230,
};
// Modifier keys of a command.
constexpr int32_t kGeoHShift = 1, kGeoHCtrl = 2;

// The seven value controls in panel order: X, Y, Z, Pan, Tilt, Roll, Dist.
constexpr int32_t kGeoHPanelValues = 7;
// The channel control i stands for in the scene's axis mode (SCENE_AXES 0:
// 0, 1, 2, 5, 3, 4, 6; otherwise Y and Z swap).
int32_t GeoHPanelChannel(const SceneDoc& doc, int32_t control);
int32_t GeoHPanelChannelForAxes(int32_t sceneAxes, int32_t control);

// Spinner set-up: kind 1 integer, 3 real, 4 angle (radians, shown in degrees).
struct GeoHSpinnerSetup {
  int32_t kind;
  double minimum, defaultValue, maximum, step;
};
// Value control i (0..6) with the camera's world size; control 7 is the key
// interval.
GeoHSpinnerSetup GeoHPanelSpinnerSetup(int32_t control, double worldSize);
// The world size of the active object's camera (the OBJ_PARENT climb).
double GeoHPanelWorldSize(const SceneDoc& doc);

// What the panel shows for an object (-1: none) at the frame in a view mode.
struct GeoHPanelState {
  bool haveObject = false;
  bool modeEnabled = false;
  bool lockEnabled[kGeoHPanelValues] = {};
  bool lockChecked[kGeoHPanelValues] = {};
  bool keyEnabled = false, keyChecked = false;
  bool keyEveryEnabled = false;
  int32_t keyEvery = 0;
  double value[kGeoHPanelValues] = {};  // by control, clamped to the spinner
  bool valueEnabled[kGeoHPanelValues] = {};
  bool valueGreyed[kGeoHPanelValues] = {};  // Dist. in modes 4-7
  bool valueKeyed[kGeoHPanelValues] = {};
  bool swatchEnabled = false;
  int32_t swatchColor = 0x404040;
  bool doneEnabled = false, doneChecked = false;
  bool affectEnabled = false, affectChecked = false;
  bool advancedEnabled = false, advancedLit = false;
  bool vtxMapsEnabled = false;
};
GeoHPanelState GeoHPanelRefreshState(SceneDoc& doc, int32_t object, int32_t frame, int32_t mode);
// What the panel shows of the scene and the active shot: the scene's
// direction, the shot's channel and alpha polarity (0 without a shot or value).
struct GeoHShotShown {
  bool backwards = false;
  int32_t channel = 0, alphaPolarity = 0;
};
GeoHShotShown GeoHPanelShotShown(const SceneDoc& doc);

// "Set key on geo X" ... "Set key on geo distance", by control.
const char* GeoHPanelValueUndoName(int32_t control);

// A value spinner's change: applies value to control's channel in the mode
// and re-tracks the object's tree at the frame; the status line text ("Could
// NOT " and the undo name) when the mode refused it, else empty.
std::string GeoHPanelApplyValue(SceneDoc& doc, int32_t control, int32_t object, int32_t frame, int32_t mode,
                                double value);

// The program-wide view mode of the value controls and the selector's texts.
int32_t GeoHPanelViewMode();
int32_t GeoHPanelViewModeCount();
const char* GeoHPanelViewModeName(int32_t mode);

// What the window half does after a panel command.
struct GeoHPanelOutcome {
  bool beep = false;
  bool popupAdvanced = false;  // the "GeoHAdvanced" menu below the button
  bool openVtxMaps = false;    // dialog 228 inside one dialog undo group
  std::string toolbar;         // ToggleViewToolbars with this name
};
// One control of the panel (not the play bar) for the current object (-1:
// none) at the document's frame: value is the button state, the selector's
// item or the swatch's colour; rightClick the control's right-click
// notification. Each change is one undo step with its name, followed by the
// common tail (mesh caches flushed, views redrawn, panels refreshed).
GeoHPanelOutcome GeoHPanelCommand(SceneDoc& doc, int32_t object, int32_t id, int32_t value, bool rightClick,
                                  int32_t mods);

// A drag of one of the panel's spinners in progress (the id, -1 none).
struct GeoHPanelDrag {
  int32_t id = -1;
};
// A spinner notification (flags: 1 begin, 2 value, 4 end, 8 cancel, 0x10
// right click on a keyed value): the value spinners 2214-2220 and the key
// interval. A drag is one undo step; a cancel leaves the scene as it was.
// The status line text, empty when none.
std::string GeoHPanelSpinnerNotify(SceneDoc& doc, GeoHPanelDrag& drag, int32_t object, int32_t id, int32_t flags,
                                   double value, int32_t mods);

// The "GeoHAdvanced" menu's check marks for the object at the frame, in the
// order 40573 .. 40577.
void GeoHAdvancedChecks(const SceneDoc& doc, int32_t object, int32_t frame, bool checks[5]);

// The Backwards and Done buttons' tooltip names and texts by state (-1 undetermined).
const char* GeoHBackwardsTip(int32_t state);
const char* GeoHDoneTip(int32_t state);

// The Vertex Weight Map dialog's commands for the object; each changes the
// scene in its own step inside the dialog's group.
struct VtxWeightMapOutcome {
  bool beep = false;
  bool close = false;  // end the dialog with OK
  std::string warning, caption;
  std::string fileText;  // what the file-name text shows now
};
VtxWeightMapOutcome VtxWeightMapImport(SceneDoc& doc, int32_t object);
VtxWeightMapOutcome VtxWeightMapChannel(SceneDoc& doc, int32_t object, int32_t channel);
VtxWeightMapOutcome VtxWeightMapSetFile(SceneDoc& doc, int32_t object, const std::string& name);
VtxWeightMapOutcome VtxWeightMapClear(SceneDoc& doc, int32_t object);
// Unwrap: the mesh it writes (-1: the warning is set instead), then the write.
int32_t VtxWeightMapUnwrapMesh(const SceneDoc& doc, int32_t object, VtxWeightMapOutcome& out);
VtxWeightMapOutcome VtxWeightMapUnwrap(SceneDoc& doc, int32_t object, const std::string& path);
// The dialog's title with the object's name, the file text and channel state.
std::string VtxWeightMapTitle(const SceneDoc& doc, int32_t object, const std::string& title);
std::string VtxWeightMapFileText(const SceneDoc& doc, int32_t object);
int32_t VtxWeightMapChannelState(const SceneDoc& doc, int32_t object);

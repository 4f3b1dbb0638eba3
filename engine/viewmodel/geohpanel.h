// The portable half of the GeoHTrack panel: which channel each of the seven
// value controls stands for, the spinners' set-up, what every control shows
// and whether it is enabled for the current object and view mode, the undo
// names, and the value spinners' edits. The window half draws and routes.
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;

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

// "Set key on geo X" ... "Set key on geo distance", by control.
const char* GeoHPanelValueUndoName(int32_t control);

// A value spinner's change: applies value to control's channel in the mode
// and re-tracks the object's tree at the frame; the status line text ("Could
// NOT " and the undo name) when the mode refused it, else empty.
std::string GeoHPanelApplyValue(SceneDoc& doc, int32_t control, int32_t object, int32_t frame, int32_t mode,
                                double value);

// The lens pages' model: the lens-model rows, the advanced pages' parameter
// slots and spinner set-ups, the Lens page's focal length and the default
// name of a written .cube colour map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SceneDoc;

// A text attribute of the shot; empty when it holds none.
std::string PrepShotText(const SceneDoc& doc, int32_t shot, int32_t attr);

// The model a lens-model row stands for (1 for a row outside the list), and back.
int32_t PrepLensModelOfRow(int32_t row);
int32_t PrepLensRowOfModel(int32_t model);
std::vector<std::string> PrepLensModelRows();

// The advanced lens page of a model: its dialog, its window text and the
// number it announces itself under (236 for every model page but Classic).
struct PrepAdvLensPage {
  int32_t dialog = 252;
  const char* text = "Classic Lens";
  int32_t announce = 252;
};
PrepAdvLensPage PrepAdvLensPageOf(int32_t model);
// The Lens page's sensor text for a padded plate width in millimetres, and the shot's.
std::string PrepSensorText(double plateWidth);
std::string PrepShotSensorText(SceneDoc& doc, int32_t shot);
// The shot's preprocessor lens model (1 when unset).
int32_t PrepShotLensModel(const SceneDoc& doc, int32_t shot);
// The lens is applied to the images rather than removed ("Apply distortion").
bool PrepShotApplyDistortion(const SceneDoc& doc, int32_t shot);
// A model parameter's name as its slot label shows it.
std::string PrepAdvLensParmName(int32_t model, int32_t param);
// The nominal focal length and back-plate width texts of a lens file (empty for 0).
std::string PrepNominalText(const char* format, double v);

// The parameter group a model's page shows: 0-2 on Ana6, 0-1 on Ana6M, else 0.
int32_t PrepAdvLensGroup(int32_t model, int32_t group);
// The group kept after showing a model's page: an Ana6 or Ana6M page brings it
// into its range, the other pages leave it as it is.
int32_t PrepKeptAdvLensGroup(int32_t model, int32_t group);
// The parameters shown in the slots (label 2415 + s, spinner 2447 + s); the count.
int32_t PrepAdvLensSlots(int32_t model, int32_t group, int32_t params[9]);
struct PrepAdvSpinSetup {
  int32_t kind = 0;  // 4: an angle shown in degrees
  double lo = -25, dflt = 0, hi = 25, softLo = -0.5, softHi = 0.5;
  int32_t decimals = 6;
};
PrepAdvSpinSetup PrepAdvLensSpinSetup(int32_t model, int32_t param);

// The focal length the Lens page shows at the frame (millimetres).
double PrepFocalLength(SceneDoc& doc, int32_t shot, int32_t frame);
// The lens-preset row of the shot's lens name (0: none).
int32_t PrepLensPresetRow(SceneDoc& doc, int32_t shot);
// The lens-preset rows: "- lens not set -", then each cached entry's file name.
std::vector<std::string> PrepLensPresetRows();
// The selected preset's nominal focal length and back-plate width (0 without one).
void PrepLensPresetNominals(SceneDoc& doc, int32_t shot, double& focal, double& plate);
// The file name a shot's colour map is offered under (no folder, no extension
// unless only digits follow the last dot).
std::string PrepCubeDefaultName(const std::string& shotName);

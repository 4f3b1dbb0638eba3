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

// The parameter group a model's page shows: 0-2 on Ana6, 0-1 on Ana6M, else 0.
int32_t PrepAdvLensGroup(int32_t model, int32_t group);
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
// The file name a shot's colour map is offered under (no folder, no extension
// unless only digits follow the last dot).
std::string PrepCubeDefaultName(const std::string& shotName);

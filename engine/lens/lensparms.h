// Lens models of the preprocessor and of cameras: how many advanced parameters
// each model has, their names and identity values, and the reset of a row's
// advanced parameter key lists to those identity values.
//
// Models: 1 Classic (no advanced parameters), 2 and 6 radial 4th order, 3 and
// 7 anamorphic 6th order, 4 radial with squash, 5 and 8 merged anamorphic
// 6th order, 9 to 12 fisheye.
#pragma once

#include <cstdint>

class SceneDb;

constexpr int32_t LENS_TYPE_MIN = 1;
constexpr int32_t LENS_TYPE_MAX = 12;
// Advanced parameter slots of a row, from its first parameter attribute on.
constexpr int32_t LENS_PARM_SLOTS = 128;
// Most parameters any model has.
constexpr int32_t LENS_PARM_MAX = 23;

// Parameter count of a model; a model outside 1..12 is an internal error
// (assertion "0") and counts 0.
int32_t ShotLensParmCount(int32_t type);
int32_t ObjLensParmCount(int32_t type);

// Identity value of parameter i of a model: 1.0 for the scale parameters,
// 0.0 for every other (and for indexes outside the model).
double LensParmDefault(int32_t type, int32_t i);

// Display name of parameter i of a model; "" outside the model.
const char* LensParmName(int32_t type, int32_t i);

// Whether the model is one of the anamorphic ones (3, 5, 7, 8).
inline bool IsAnamorphicLensType(int32_t type) {
  return type >= 0 && type < 32 && ((424u >> type) & 1u) != 0;
}

// Row kinds of ResetLensParms.
constexpr int32_t LENS_ROW_SHOT = 1;
constexpr int32_t LENS_ROW_OBJECT = 3;

// Reset modes of ResetLensParms.
enum LensResetMode : int32_t {
  LENS_RESET_CHANGED = 0,  // only lists missing or whose default value is not the identity
  LENS_RESET_ALL = 1,      // every list
  LENS_RESET_SOLVED = 2,   // objects: only parameters whose mode byte is 1 to 3
};

// Installs at attribute first + i of row `row` of table `kind` (1 shots, 3
// objects), for each parameter i of the model, a new key list without keys
// whose default element is {identity, 0, 0; frame -1; break key}, as the mode
// selects; then removes every existing slot from first + count up to
// first + 127. Undoable; answers the number of slots changed.
int32_t ResetLensParms(SceneDb& db, int32_t type, int32_t kind, int32_t row, int32_t first, int32_t mode);

// The lens record the lens engine of one camera at one frame is built from.
struct SolverLensParms {
  double quadratic = 0.0;
  double cubic = 0.0;
  double quartic = 0.0;
  double centerU = 0.0, centerV = 0.0;  // centre offset
  double squash = 1.0;                  // squash term
  double focal = 0.0;                   // focal factor, 1/tan(fov/2) of the squash field of view
  double scale = 1.0;
  int32_t flags = 0;                    // 1: zoom affects distortion
  int32_t type = 1;                     // lens model
  double adv[LENS_PARM_MAX] = {};       // advanced parameter values in index order
  double squeeze = 1.0;                 // the shot's anamorphic squeeze
};

// Lens models of the preprocessor and of cameras: their list order, parameter
// counts, names, identity values, spinner limits, rescale factors, and the
// reset of a row's advanced parameter key lists to those identity values.
//
// Models: 1 Classic (no advanced parameters), 2 and 6 radial 4th order, 3 and
// 7 anamorphic 6th order, 4 radial with squash, 5 and 8 merged anamorphic
// 6th order, 9 to 12 fisheye.
#pragma once

#include <cstdint>

class SceneDb;

constexpr int32_t LENS_TYPE_MIN = 1;
constexpr int32_t LENS_TYPE_MAX = 12;
constexpr int32_t LENS_MODEL_COUNT = 12;
// Advanced parameter slots of a row, from its first parameter attribute on.
constexpr int32_t LENS_PARM_SLOTS = 128;
// Most parameters any model has.
constexpr int32_t LENS_PARM_MAX = 23;

// Model numbers by list position.
extern const int32_t LensModelMenuOrder[LENS_MODEL_COUNT];
// List text of a model; "" outside 1..12.
const char* LensModelListText(int32_t model);
// List position of a model; 0 for a model not in the list.
int32_t LensModelListPos(int32_t model);
// Model at a list position; 1 outside 0..11.
int32_t LensModelAtListPos(int32_t pos);
// Number of the solver-control dialog of a model; 0 outside 1..12.
int32_t LensModelDialog(int32_t model);

// Parameter count of a model; a model outside 1..12 is an internal error
// (assertion "0") and counts 0.
int32_t ShotLensParmCount(int32_t type);
int32_t ObjLensParmCount(int32_t type);
// Index of the horizontal centre parameter (the vertical one follows); -1 for
// Classic; outside 1..12 an assertion and 0.
int32_t LensModelCenterIndex(int32_t type);
// The parameter the single distortion spinner edits: -1 Classic, else 0;
// outside 1..12 an assertion and 0.
int32_t LensModelMainParm(int32_t type);

// Identity value of parameter i of a model (0 for indexes outside the model).
double LensParmDefault(int32_t type, int32_t i);
// Spinner limits.
double LensParmMin(int32_t type, int32_t i);
double LensParmMax(int32_t type, int32_t i);
// Factor by which parameter i changes when every normalised image distance is
// multiplied by x.
double LensParmRescaleFactor(int32_t type, int32_t i, double x);
// Whether only "Manual" and "Calculate" may be offered for the parameter.
bool LensParmNoAnimation(int32_t type, int32_t i);
// Display name of parameter i of a model; null outside the model.
const char* LensParmName(int32_t type, int32_t i);

// Exact identity tests of a model 4 (7 values), models 3/7 (23) and models
// 5/8 (14) parameter array.
bool RadialSquashIsIdentity(const double* p);
bool Anamorphic6IsIdentity(const double* p);
bool Merged6IsIdentity(const double* p);

// Whether the model is one of the anamorphic ones (3, 5, 7, 8).
inline bool IsAnamorphicLensType(int32_t type) {
  return type >= 0 && type < 32 && ((424u >> type) & 1u) != 0;
}

// Row kinds of ResetLensParms.
constexpr int32_t LENS_ROW_SHOT = 1;
constexpr int32_t LENS_ROW_OBJECT = 3;
constexpr int32_t LENS_ROW_PREPSET = 10;

// Reset modes of ResetLensParms.
enum LensResetMode : int32_t {
  LENS_RESET_CHANGED = 0,  // only lists missing or whose default value is not the identity
  LENS_RESET_ALL = 1,      // every list
  LENS_RESET_SOLVED = 2,   // objects: only parameters whose mode byte is 1 to 3
};

// Unless force, nothing when the attribute is a list whose default value is
// already `value` (answers 0); else it becomes an empty key list whose default
// key is {value, 0, 0; frame -1; break key} (answers 1). Undoable.
int32_t SetLensParmConstant(bool force, SceneDb& db, double value, int32_t kind, int32_t row, int32_t attr);

// Installs at attribute first + i of row `row` of table `kind` the identity
// constant of each parameter i of the model, as the mode selects, then empties
// every slot first + count .. first + 127 that holds a node (slots past the
// row's end stay missing). Undoable; answers the number of slots changed.
int32_t ResetLensParms(SceneDb& db, int32_t type, int32_t kind, int32_t row, int32_t first, int32_t mode);

// Resets advanced parameter i of a camera to its identity constant.
void ResetObjLensParm(SceneDb& db, int32_t i, int32_t obj);

// The lens record the lens engine of one camera at one frame is built from.
struct SolverLensParms {
  double quadratic = 0.0;
  double cubic = 0.0;
  double quartic = 0.0;
  double centerU = 0.0, centerV = 0.0;    // Classic lens centre, image units
  double squash = 1.0;                    // e |e| of the eccentricity e
  double refFocal = 1.7320508075688772;   // 1/tan(r/2) of the squash reference field of view
  double squashSlope = 1.0;               // anamorphic squash slope
  int32_t zoomDistortion = 0;             // terms in units of the focal length
  int32_t model = 1;                      // lens model 1..12
  double adv[LENS_PARM_MAX] = {};         // advanced parameter values in index order
  double squeeze = 1.0;                   // the shot's anamorphic squeeze
};

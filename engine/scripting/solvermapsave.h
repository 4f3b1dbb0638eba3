// A lens solver's results as files: map images (360-degree and linearisation
// maps) through the image writers, and lens files. Each file written is loaded
// again into the lens-calibration cache so the program uses it at once.
#pragma once

#include <cstdint>
#include <string>

#include "kodrel/interp.h"

class ParallelTaskPool;
class QyLensSolver;
class SceneDb;

// The shot's preprocessor settings written into a lens file.
struct LensFileShotSettings {
  double fov = 0.0;
  double quadratic = 0.0, cubic = 0.0, quartic = 0.0;
  double bpw = 0.0;  // plate width
  double scale = 1.0;
  int32_t resample = 0;  // 0 or 128
  int32_t outhres = 0, outvres = 0;
  double outaspect = 0.0;
  double padding[4] = {0, 0, 0, 0};  // left, top, right, bottom
};
LensFileShotSettings ShotLensFileSettings(const SceneDb& db, int32_t shot, int32_t frame);

// Maps are written beside their path and renamed into place; maps of more than
// 16384 x 16384 pixels are refused.
// Writes the 360-degree map of the solver's lens (direction as VRMapPixel).
// Answers 1 when the map was made and written, else 0 with the reason in error.
int32_t SaveVRMap(const QyLensSolver& s, const char* path, int32_t width, int32_t height, int32_t direction,
                  const char* settings, std::string& error, ParallelTaskPool* pool = nullptr);
// Writes the linearisation map (direction as LinMapPixel); otherW x otherH is
// the size of the image mapped to. Answers "outfov" in radians, or 0 with the
// reason in error when the map could not be made or written.
double SaveLinMap(const QyLensSolver& s, const char* path, int32_t width, int32_t height, int32_t direction,
                  const char* settings, double pixelAspect, int32_t otherW, int32_t otherH, std::string& error,
                  ParallelTaskPool* pool = nullptr);
// Writes the lens file: a temporary file beside path that replaces it only
// once written and closed without error. Answers 1, or 0 with the reason in error.
int32_t WriteLNI(QyLensSolver& s, const char* title, const char* path, const LensFileShotSettings& shot,
                 std::string& error);

// The script methods "SaveVRMap", "SaveLinMap" and "WriteLNI" of a solver
// whose shot settings are shot. False when the name and argument count are
// none of them; a file that cannot be written is the script's run-time error.
bool CallSolverFileMethod(QyLensSolver& s, const LensFileShotSettings& shot, KdvInterp* interp, const char* name,
                          KdvRef* const* args, int32_t argc, int32_t line, KdvHold& result);

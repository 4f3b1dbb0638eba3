// A camera's lens engine at a frame, as the scripts and overlays use it: the
// image domain and range of a rectangle, the Classic vertical scale, and the
// advanced parameter curves of a camera evaluated frame by frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "lens/lensparms.h"
#include "scenedb/genkey.h"

class SceneDoc;

// Bounding box {min u, min v, max u, max v} of the border of rect {x0, y0,
// x1, y1} (null: the whole image) undistorted (Domain) or distorted (Range)
// by the camera's lens at the frame; the nIgnore advanced parameters listed
// in `ignore` are taken at their identity. (1e30, 1e30, -1e30, -1e30) when no sample maps.
void ObjLensImageDomain(SceneDoc& doc, double box[4], int32_t camera, int32_t frame, const int32_t* ignore,
                        int32_t nIgnore, const double* rect);
void ObjLensImageRange(SceneDoc& doc, double box[4], int32_t camera, int32_t frame, const int32_t* ignore,
                       int32_t nIgnore, const double* rect);

// Factor by which the Classic model stretches the vertical coordinate from
// the image to the undistorted side: ((R - F) s + F) / R.
double ClassicVertScale(SceneDoc& doc, int32_t camera, int32_t frame);

// The advanced parameter key lists of a camera, splined once.
struct AdvParmCurves {
  AdvParmCurves(SceneDoc& doc, int32_t model, int32_t camera);
  // Fills adv[0 .. count - 1] at the frame.
  void Eval(int32_t frame, double* adv);

  SceneDoc* doc;
  int32_t model;
  int32_t count;
  std::vector<std::unique_ptr<GenKeyCurve>> curves;
};

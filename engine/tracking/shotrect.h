// Grid rectification of a shot: the shot camera's calibration-grid trackers
// ("Grid%dx%d") at one frame become an undistort and a redistort map file.
#pragma once

#include <cstdint>
#include <string>

#include "lens/gridrect.h"

class SceneDoc;

class ShotRectifier {
 public:
  // progress may be null; it is asked whether to cancel while the maps are made.
  ShotRectifier(SceneDoc& doc, int32_t shot, RectifyProgress* progress = nullptr);

  // Rectifies at the frame: the undistort map file, the redistort map file and
  // the option string of the grid rectifier. True when both maps were written;
  // message holds the report or what went wrong.
  bool Run(int32_t frame, const std::string& undistortPath, const std::string& redistortPath,
           const std::string& options);

  int32_t outWidth = 0, outHeight = 0;  // the undistorted image's size
  double plateWidth = 0;                // its back-plate width in mm
  std::string message;

 private:
  SceneDoc& doc_;
  int32_t shot_;
  RectifyProgress* progress_;
};

// Conversion of the image coordinates of scenes written before 2023.01, whose
// normalised coordinates were scaled by (W - 1) / W and (H - 1) / H.
#pragma once

#include <cstdint>
#include <vector>

class SceneDoc;

// Files older than this are converted when opened.
constexpr double kUvConventionVersion = 2023.01;

// Image size and factors of one shot; known is false when its size can not be
// found (the factors then stay 1 and nothing of the shot is converted).
struct ShotUvScale {
  int32_t w = 0, h = 0;
  double fx = 1.0, fy = 1.0;
  bool known = false;
};

// The size from the image of the shot's first frame, else the stored size.
ShotUvScale FindShotUvScale(SceneDoc& doc, int32_t shot);

// Converts every image position, image-space size, distortion coefficient and
// field of view of the scene. Edits the freshly opened scene in place and
// keeps no undo records. Answers the number of shots converted; 0 when
// nothing was converted (no shots, none known, or the user declined, which
// the document remembers for this scene).
int32_t UpgradeUvCoordinates(SceneDoc& doc);
// Multiplies the first value of every 32-byte key of a key list by a and the
// second by b.
void ScaleKeyPairs(SceneDoc& doc, int32_t table, int32_t row, int32_t attr, double a, double b);
// A stored field of view for a lens scaled by f.
double ConvertFov(double v, double f);

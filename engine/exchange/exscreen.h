// What the FBX and Alembic distortion screens share: which distortion a
// camera's screen follows (asking through the user-interface hook when the
// scene and the setting disagree), whether it sits in the texture
// coordinates, the field of a shot frame, the two point mappings of each
// basis, and the grid walk with its lens modes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "lens/lenseng.h"

class SceneDoc;
class PrepWarpPlan;

// Whether the screen of camera c follows the image preprocessor (true) or the
// solver's lens, starting from the setting usePrep. The questions go through
// the user-interface hook; unattended answers keep the setting.
bool ScreenBasedOnPrep(const SceneDoc& doc, int32_t c, bool usePrep);

// Whether the distortion goes into the texture coordinates for uvScreenMode
// (0 and -99 no, 2 yes, 1 when the shot's preprocessor lens file is an image
// map). Other values count as no with an error-log line naming who.
bool ScreenInTextureCoords(const SceneDoc& doc, int32_t shot, int32_t uvScreenMode, const char* who);

// The plan's field of frame f from the shot's interlace mode; an unknown
// mode gives field 0 with an error-log line naming who.
int32_t ScreenFieldOf(const SceneDoc& doc, int32_t shot, int32_t f, const char* who);

// A mapping between normalised image positions: to the source image
// (toSource) or to the camera's undistorted image; false when the point
// cannot be mapped.
using ScreenMap = std::function<bool(bool toSource, const double in[2], double out[2])>;

// The preprocessor's plan of shot frame f, both stages.
class ScreenPrepMapping {
 public:
  ScreenPrepMapping(SceneDoc& doc, int32_t shot, int32_t f, const char* who);
  ~ScreenPrepMapping();
  bool Map(bool toSource, const double in[2], double out[2]) const;

 private:
  std::unique_ptr<PrepWarpPlan> plan_;
};

// The solver's lens of camera c at lensFrame, with the focal factor of the
// field of view at fovFrame; never fails.
class ScreenLensMapping {
 public:
  ScreenLensMapping(const SceneDoc& doc, int32_t c, int32_t lensFrame, int32_t fovFrame, double aspect);
  bool Map(bool toSource, const double in[2], double out[2]) const;

 private:
  SolverLensEng eng_;
  double focal_ = 1;
};

// Walks the (R + 1) x (C + 1) grid rows top to bottom, columns left to right,
// giving every point its position (x, y) in normalised image coordinates and
// its texture coordinate (u, v). lmode 1 shows the source undistorted, 2 the
// reverse, 0 (and any other value) leaves the grid regular; inTexture puts the
// distortion into the texture coordinates instead of the positions. A failed
// mapping gives the position (0, 0) or the coordinate (0.5, 0.5).
void ScreenGridWalk(int32_t lmode, bool inTexture, int32_t C, int32_t R, const ScreenMap& map,
                    const std::function<void(double x, double y, double u, double v)>& point);

// The camera's field of view at f (radians) as the exports read it.
double ScreenFovAt(const SceneDoc& doc, int32_t c, int32_t f);

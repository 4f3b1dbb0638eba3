// The stereo geometry of an object's stereo pair from the scene's solved paths.
#pragma once

#include <cstdint>

#include "bundle/phase.h"

class SceneDoc;

// Six zeros and 0 when o is not part of a matched stereo pair or either
// camera has no valid solved pose at frame.
int32_t StereoGeometryAt(SceneDoc& doc, int32_t o, int32_t frame, StereoGeometry& out);

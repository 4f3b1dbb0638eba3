// The stereo geometry of an object's stereo pair from the scene's solved paths.
#pragma once

#include <cstdint>

#include "bundle/solvescene.h"

class SceneDoc;

// Six zeros and 0 when o is not part of a matched stereo pair or either
// camera has no valid solved pose at frame.
int32_t StereoGeometryAt(SceneDoc& doc, int32_t o, int32_t frame, StereoGeometry& out);

// Recomputes the poses of the matched stereo pair of the shot's camera at the
// frames first..last from the shot's stereo geometry. direction > 0 places the
// right camera from the left one, < 0 the left from the right, 0 both about
// their middle (the dominant camera keeps its turn); with the left eye
// dominant the first moves the secondary camera, with the right (dominance 1
// or 3) the dominant one. channels: -1 takes every channel from the shot's
// keys; 0 those whose mode is not 0; otherwise those of mode 1; the others
// keep the pair's present relation. The poses are read solved else seed and
// written to the solved paths (a frame without a solved sample gets a key);
// frames where either camera has no pose are skipped. Answers the frames
// written; 0 when the shot is not part of a matched pair.
int32_t SetStereoCamsViaStereo(SceneDoc& doc, int32_t shot, int32_t first, int32_t last, int32_t direction,
                               int32_t channels);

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

// Places the cameras of the shot's matched pair at frames first..last so that
// their relation is the pair's stereo geometry. side -1 moves the left camera,
// +1 the right one, 0 both about the midpoint of the cameras as they stand.
// write: 1 the seed paths, 2 the solved paths (both bits: both). select -1
// takes every channel's lock-to value, 0 those not As-Is, 1 the Known ones; the
// others keep the actual value. Poses are read solved else seed; a frame
// where a camera that is read has no valid pose is skipped. New poses are
// keys (valid 2, key types 63); the written paths are filled between keys.
// Answers the frames written.
int32_t ApplyStereoGeometry(SceneDoc& doc, int32_t shot, int32_t first, int32_t last, int32_t side, int32_t write,
                            int32_t select);

// Get: for frames first..last, keys the actual geometry of the active
// object's pair into the lock-to values of every channel not As-Is of the
// current shot's left eye (zeros where a pose is missing). Answers the
// frames keyed; 0 when the current shot is not in a matched pair.
int32_t StereoGetValues(SceneDoc& doc, int32_t first, int32_t last);

// Live update at the document's current frame of its current shot: live 1
// moves the left camera, 2 both, 3 the right, 0 nothing; write as for
// ApplyStereoGeometry, select 0. Answers the frames written.
int32_t StereoLiveUpdate(SceneDoc& doc, int32_t live, int32_t write);

// Linking blips of consecutive frames into chains: mutual nearest neighbours
// after the earlier frame's blips are moved by a prediction (none, the coarse
// model or the areal map), with the frame's trimmed average motion and, for
// stereo pairs, the cross-eye index.
#pragma once

#include <cstdint>
#include <vector>

#include "features/blipgrid.h"

class SceneDoc;
class ParallelTaskPool;
struct AutoTrackStatus;

// Per-worker buffers kept across frames.
struct LinkScratch {
  std::vector<int32_t> fwd, bwd;
  std::vector<float> pu, pv;  // predicted positions of the earlier blips
  std::vector<float> du, dv;  // motions of the links made
  std::vector<int16_t> qobj;  // the later blips' objects, as the left eye's
  BlipGridStore gp, gq;
  BlipGridStore ca, cb;  // the coarse model's grids
};

// The prediction mode of a shot: 1 coarse model, 2 or 3 areal map, else none.
int32_t LinkPredictionMode(const SceneDoc& doc, int32_t shot);

// Links one frame (shot a = b: to the previous unskipped frame; else the left
// eye a to the right eye b at the frame). Answers the number of links.
// Called from workers, the writes into the scene are made under lock.
int32_t LinkFramePair(SceneDoc& doc, int32_t a, int32_t f, int32_t b, LinkScratch* scratch = nullptr,
                      bool locked = false);

// Links frames first .. last; on pool (null: the process-wide one) in two
// phases of non-adjacent frames, serially when serial is set or there is no
// pool. 0 when cancelled on the serial path.
int32_t LinkBlipRange(SceneDoc& doc, int32_t a, int32_t b, int32_t first, int32_t last,
                      AutoTrackStatus* status = nullptr, ParallelTaskPool* pool = nullptr, bool serial = false);

// Links a shot, or both eyes and then across the eyes for a matched stereo
// pair. Multi-frame callers run it inside a whole-scene undo step.
int32_t LinkBlips(SceneDoc& doc, int32_t shot, int32_t first, int32_t last, AutoTrackStatus* status = nullptr,
                  ParallelTaskPool* pool = nullptr, bool serial = false);

// Which frames of an object's path a solve placed.
#pragma once

#include <cstdint>

class SceneDoc;

// True when o's solved path is valid at f and, when the path holds keys (as
// every solve writes them), holds a key there: the frames a solve left out
// carry interpolated or held plain samples.
bool ObjFrameSolved(const SceneDoc& doc, int32_t o, int32_t f);
// The number of frames of o's shot range that are solved; total gets the
// range's length.
int32_t ObjSolvedFrameCount(const SceneDoc& doc, int32_t o, int32_t* total);

// UV distortion maps: images whose pixels hold the coordinates of the matching
// point in another image (red across from the left, green up from the bottom),
// made from a shot's preprocessing plan and written as stills or sequences.
#pragma once

#include <cstdint>

#include "foundation/str.h"

class ImgBuffer;
class PrepWarpPlan;
class SceneDoc;
class ShotCacheTable;

// Directions: undistortion maps the output image to the source, redistortion the
// source to the output.
enum : int32_t { UVMAP_UNDISTORT = 0, UVMAP_REDISTORT = 1 };
// Alpha kinds: none, straight, premultiplied (invalid pixels 0).
enum : int32_t { UVALPHA_NONE = 0, UVALPHA_STRAIGHT = 1, UVALPHA_PMA = 2 };

// How a map is written for a file extension (no dot), from the preferences.
struct UVMapFormat {
  bool isFloat = false;
  int32_t alphaKind = UVALPHA_NONE;
  Str settings;       // the writer's settings text
  bool clip = true;   // float maps only
};
// clip is the caller's wish; ".exr" replaces it by the unclipped-EXR preference.
UVMapFormat UVMapFormatFor(const char* ext, bool clip);

// Fills a new map from a plan: 16-bit or float, with a mask plane for alpha
// kinds 1 and 2; margin in pixels of the other image. Null when out of memory.
ImgBuffer* MakeUVMapFromPlan(const PrepWarpPlan& plan, int32_t direction, bool isFloat, int32_t alphaKind,
                             bool clip, double margin, double* pixelAspect);

// The map of a shot frame with the shot's plan; pixelAspect may be null.
ImgBuffer* MakeUVMap16(ShotCacheTable& t, int32_t shot, int32_t frame, int32_t direction, int32_t alphaKind,
                       double* pixelAspect);
ImgBuffer* MakeUVMapFloat(ShotCacheTable& t, int32_t shot, int32_t frame, int32_t direction, int32_t alphaKind,
                          bool clip, double* pixelAspect);

// Writes the map of a frame to path in the format its extension selects; true
// when the file was written and closed.
bool WriteUVMapFile(ShotCacheTable& t, int32_t shot, int32_t frame, const char* path, int32_t direction,
                    bool clip);

// The redistortion map's name beside an undistortion map's name: the suffix is
// appended to the base name, before the extension.
Str RedistortMapName(const char* path, const char* suffix);

// Writes one map per frame of the shot from SHOT_START to SHOT_END, the first to
// firstName and each next one with its number stepped, while the progress
// dialog shows. Answers 1 when every file was written, 0 when cancelled or a
// file failed, -1 when the extension has no writer (nothing is generated).
int32_t RunUVMapSequence(ShotCacheTable& t, void* parent, int32_t shot, const char* firstName,
                         const char* settings, int32_t direction, bool isFloat, int32_t alphaKind, bool clip);

// The menu commands on the document's active shot.
void WriteDistortionMaps(SceneDoc& doc);
void WriteUVMapSequence(SceneDoc& doc, void* parent, int32_t direction);

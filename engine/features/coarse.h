// The coarse frame-to-frame motion of an object: from its shown trackers, or
// by matching small constellations of the strongest blips of two frames. The
// linker moves the earlier frame's blips by it before matching.
#pragma once

#include <cstdint>
#include <vector>

#include "features/blip.h"
#include "features/blipgrid.h"

class SceneDoc;

constexpr int32_t MAX_ADJACENT = 32;

// Scene-file layout of DT_COARSE (168 bytes, little-endian). All zero is the
// identity.
struct CoarseCoef {
  int32_t mode = 0;  // 0 identity, 1 shift, 2 affine, 3 quadratic
  int32_t pad = 0;
  double c[20] = {};  // u row c0..c5, v row c6..c11, the rest reserved

  void Clear() { *this = CoarseCoef{}; }
  // The mapped point, as floats.
  void Map(float x, float y, float& ox, float& oy) const;
};
static_assert(sizeof(CoarseCoef) == 168, "CoarseCoef is a file format");

// The pixel size of a shot's images: the document's answer, else the shot's
// stored size, else 1920 x 1080.
void AutoTrackImageSize(SceneDoc& doc, int32_t shot, int32_t& w, int32_t& h);

// One frame's strongest blips of an object with their neighbours.
struct CoarseBlipSet {
  struct Entry {
    int32_t index;
    Blip blip;
  };
  std::vector<Entry> e;
  int32_t g1 = 0, g = 0;
  std::vector<std::vector<int32_t>> adj;
};

class CoarseEstimator {
 public:
  // The model mapping frame fa into frame fb for the object of the shot;
  // stores (may be null) lend the grids their storage.
  static CoarseCoef Estimate(SceneDoc& doc, int32_t shot, int32_t object, int32_t fa, int32_t fb,
                             BlipGridStore* storeA = nullptr, BlipGridStore* storeB = nullptr);

  // Steps, exposed for tests. FromTrackers: false when no shown tracker is
  // valid at both frames.
  static bool FromTrackers(SceneDoc& doc, int32_t object, int32_t fa, int32_t fb, CoarseCoef& out);
};

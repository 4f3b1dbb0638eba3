// Matte adjustment of a rendered frame: "pull in" blends the matte in over
// that many pixels inside its edge, "push out" grows it that many pixels
// outwards with the colour found at the edge. Per pixel from the distance to
// the nearest edge pixel; tiles of 32 x 32 on the worker pool.
#pragma once

#include <cstdint>

#include "foundation/parallel.h"
#include "foundation/tab.h"
#include "reproject/vedgecache.h"

class ImgBuffer;

// The edge pixels of the output's alpha: those whose 3 x 3 neighbourhood
// (edges replicated) holds between 1 and 8 non-zero alphas, row-major, each
// packed as (row << 32) | column.
void FindEdges(ImgBuffer& output, PagedTab<int64_t>& edges);

class VSMatteAdj {
 public:
  // Reads come from copy, writes go to output; the edge pixels with alpha enter the cache.
  void Setup(ImgBuffer* copy, ImgBuffer* output, double pullIn, double pushOut, const PagedTab<int64_t>& edges);
  void AdjustTile(int32_t tile);
  void AdjustPixel(int x, int y);
  void Free();

  ImgBuffer* copy = nullptr;
  ImgBuffer* output = nullptr;
  int width = 0, height = 0;
  double pullIn = 0, pushOut = 0, total = 0, inverse = 0;
  VEdgeCache* cache = nullptr;
  int32_t tilesAcross = 0, tilesDown = 0, tileCount = 0;
};

class VSMatteAdjTiles final : public ParallelTask {
 public:
  explicit VSMatteAdjTiles(VSMatteAdj& a) : adj(a) {}
  void Run(int first, int count, int worker) override;
  VSMatteAdj& adj;
};

// The whole adjustment of one frame over its edge list (negative distances
// count as 0; nothing is done when both are 0). False when the copy of the
// frame could not be made (the frame is then left as it was).
bool AdjustMatte(ImgBuffer& output, const PagedTab<int64_t>& edges, double pullIn, double pushOut,
                 ParallelTaskPool* pool = nullptr);

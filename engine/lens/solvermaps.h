// Map images of a lens solver: for every pixel of one image, where it lies in
// another. The 360-degree map relates the source image to an equirectangular
// 360 x 180 degree image, the linearisation map relates it to the solver's
// rectilinear output camera. Pixels are computed in rows over the worker pool
// straight into the caller's float RGB block and mask plane.
#pragma once

#include <cstdint>

#include "foundation/parallel.h"

class QyLensSolver;

// A float image in memory: rows top first, three floats (red, green, blue) a
// pixel, and one mask byte a pixel (0 outside, 255 mapped).
struct SolverMapPixels {
  int32_t width = 0, height = 0;
  float* rgb = nullptr;
  int64_t rowFloats = 0;  // stride between rows, in floats
  uint8_t* mask = nullptr;
  int64_t maskRowBytes = 0;
};

// One pixel of the 360-degree map. direction 0: the map is the 360-degree
// image and holds source positions; otherwise the map is the source image and
// holds 360-degree positions. Answers 1 when the pixel was mapped (the pixel
// and its mask byte are written only then).
int32_t VRMapPixel(const QyLensSolver& s, int32_t col, int32_t row, SolverMapPixels& image, int32_t direction);
// One pixel of the linearisation map. direction 0: the map is the output
// image and holds source positions; otherwise the map is the source image and
// holds output positions. otherW x otherH is the size of the image mapped to.
int32_t LinMapPixel(const QyLensSolver& s, int32_t col, int32_t row, SolverMapPixels& image, int32_t direction,
                    int32_t otherW, int32_t otherH);

// Rows of a map: each row is cleared to (1, 1, 1) with mask 0, then its
// columns are mapped from left to right.
class QyLensSolverSaveVRTask : public ParallelTask {
 public:
  const QyLensSolver* solver = nullptr;
  int32_t mapWidth = 0;
  SolverMapPixels* image = nullptr;
  int32_t direction = 0;
  void Run(int first, int count, int worker) override;
};

class QyLensSolverSaveLinTask : public ParallelTask {
 public:
  const QyLensSolver* solver = nullptr;
  int32_t mapWidth = 0;
  SolverMapPixels* image = nullptr;
  int32_t direction = 0;
  int32_t otherW = 0, otherH = 0;
  void Run(int first, int count, int worker) override;
};

// Computes the whole map, four rows a chunk over pool (null: the process-wide
// pool, or inline when there is none). The solver must have a lens model and
// must not change meanwhile.
void FillVRMap(const QyLensSolver& s, SolverMapPixels& image, int32_t direction, ParallelTaskPool* pool = nullptr);
void FillLinMap(const QyLensSolver& s, SolverMapPixels& image, int32_t direction, int32_t otherW, int32_t otherH,
                ParallelTaskPool* pool = nullptr);

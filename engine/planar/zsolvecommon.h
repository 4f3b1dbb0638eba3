// What the 2-D and 3-D planar solves share: the pool they run on, the comparison box
// as a warp rectangle and their scratch patches.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/parallel.h"
#include "planar/zfomrow.h"
#include "planar/zmaskgen.h"
#include "planar/zpimage.h"
#include "planar/zpwarp.h"
#include "planar/zsampler.h"

namespace zplnsolve {

constexpr double kNone = 1e10;

inline int32_t WorkersOf(ParallelTaskPool* pool) { return std::max(pool ? pool->Workers() : ParallelWorkerCount(), 1); }

inline void RunOn(ParallelTaskPool* pool, ParallelTask& task, int first, int count, int quantum) {
  if (pool)
    pool->Run(task, first, count, quantum);
  else
    RunParallel(task, first, count, quantum);
}

inline ZPWarpRect RectOf(const PlnBBox& b) { return ZPWarpRect{b.x0, b.y0, b.x1, b.y1}; }

// A patch of the reference's width and rows rows, 2 planes for sources of fewer than
// 3 planes else 4, white and ceiling 1.
inline ZPImage* ScratchFor(const ZSampSource* src, const ZPImage* ref, int32_t rows) {
  ZPImage* z = NewZPImage(ref->wid, rows, src->planes < 3 ? 2 : 4);
  return z;
}

// The bilinear source over img (the caller owns it).
inline ZSampSource* BilinearSource(const ZPImage* img) {
  ZSampSource* src = MakeSampSource(img);
  src->SelectKernel(SAMPK_BILINEAR);
  ZPackSampSource(src);  // without it colour scores by the plain row
  return src;
}

// The figure of one point of a refinement with lighting "None": its bands over the
// pool (ZPWarpFOMTogether, zgridsearch.h), the same bits on any worker count.
double RefineFom(const ZPImage* ref, ZPImage* scratch, const ZSampSource* src, const double* corners, int32_t homog,
                 const ZPWarpRect& r, ParallelTaskPool* pool);

// Every candidate of the grid: in parallel when there are two or more and workers to
// run them, else on the calling thread as worker 0.
inline void RunGrid(ParallelTaskPool* pool, ParallelTask& task, int32_t n) {
  if (n >= 2 && (pool ? pool->Workers() : ParallelWorkerCount()) > 0)
    RunOn(pool, task, 0, n, 1);
  else
    task.Run(0, n, 0);
}

}  // namespace zplnsolve

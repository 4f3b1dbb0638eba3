// The preprocessing pipeline: one source frame of a shot, field by field,
// through the whole stage order into the frame that tracking, solving, the
// views and the exporters use.
#pragma once

#include <cstdint>

#include "prep/fetchreq.h"

class ImgBuffer;
class PrepWarpPlan;

struct PrepJob {
  explicit PrepJob(const FetchRequest& r) : request(r) {}
  const FetchRequest& request;
  PrepWarpPlan* plan = nullptr;  // the current run's, null outside one
};

// The two stage orders on a frame or a field (0 even or progressive, 1 odd):
// removal (lens removed, then stabilised and resampled) and application
// (geometry first, back to the frame as shot). The input is kept by the caller
// when retained is set; the result may be the input itself.
ImgBuffer* RunPrepChain(PrepJob& job, int32_t parallel, ImgBuffer* img, int32_t retained, int32_t flags, int32_t field);
ImgBuffer* RunPrepChainApply(PrepJob& job, int32_t parallel, ImgBuffer* img, int32_t retained, int32_t flags,
                             int32_t field);

// The preprocessed frame, field handling included. parallel: the stages may
// split rows over the worker pool. retained: the caller keeps its reference to
// source, which is then never changed. flags: PREP_GEOMONLY, PREP_LENSONLY,
// PREP_NOCURVES. The result may be source itself when nothing applies.
ImgBuffer* PreprocessFrame(PrepJob& job, int32_t parallel, ImgBuffer* source, int32_t retained, int32_t flags);

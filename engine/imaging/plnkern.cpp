/*
 * Gives the planar sampler its float weight tables, building all three behind one once flag, so
 * each getter works without an earlier InitPlnKernels call.
 */
#include "imaging/plnkern.h"

#include <mutex>

#include "imaging/resample.h"

namespace {
std::once_flag gOnce;
}

void InitPlnKernels() {
  std::call_once(gOnce, [] {
    BuildLanczos2Taps();
    BuildMitchell2Taps();
    BuildLanczos3Taps();
  });
}

const float* PlnLanczos2Table() {
  InitPlnKernels();
  return ResampleTapsF(RK_LANCZOS2);
}
const float* PlnMitchell2Table() {
  InitPlnKernels();
  return ResampleTapsF(RK_MITCHELL2);
}
const float* PlnLanczos3Table() {
  InitPlnKernels();
  return ResampleTapsF(RK_LANCZOS3);
}

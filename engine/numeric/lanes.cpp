/*
 * Picks the widest lane count the processor's feature flags allow.
 */
#include "numeric/lanes.h"

#include "foundation/cpufeat.h"

int32_t LaneWidth() { return (CpuFeatures & CPU_AVX512F) ? 8 : (CpuFeatures & CPU_AVX) ? 4 : 1; }

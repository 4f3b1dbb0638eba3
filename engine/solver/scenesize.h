// Scene size upkeep during growth: each object's world size follows the
// extent of its solution on the 1-2-5 table, stereo camera pairs and the
// moving objects seen by both eyes are rescaled to agree, and a fixed lens
// estimated per frame folds back into one focal value. The Crank and
// CrankObj members are declared with their records (bundle/crank.h).
#pragma once

#include <cstdint>

class CrankLens;

// The values of ranks a and b (0-based) of the first n values of v, which
// are reordered.
void SelectTwoQuantiles(double* v, int32_t n, int32_t a, int32_t b, double* va, double* vb);
// The nice size nearest to l on the table's geometric scale.
double RoundToNiceSize(const double* table, int32_t n, double l);
// The mean field of view of the solved frames of a fixed lens, as one focal
// scale with every such frame's focal at 1.
void AverageFixedFocal(CrankLens& lens);

// Seeding as the solve run calls it. Until the seeding pass is part of the
// Crank, the modes that start from an existing path (Refine, Refine Tripod,
// From Path) and those with nothing to seed are served here, followed by the
// growth of the solution; any other mode fails its stage with a log line.
#pragma once

#include <cstdint>

class Crank;

bool BridgeCreateInitialSolution(Crank& c);
int32_t BridgeSeedObject(Crank& c, int32_t objRow);

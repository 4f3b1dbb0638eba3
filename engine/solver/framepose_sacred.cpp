// The start from the protected subset of trackers. Until that start is built
// it declines, and the linear resection starts the frame instead.
#include "solver/framepose.h"

bool RefineSacred(Crank&, int32_t, int32_t, bool) { return false; }

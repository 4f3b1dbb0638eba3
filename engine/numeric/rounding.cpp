/*
 * Rounds under FE_TONEAREST, so 2.5 gives 2 and 3.5 gives 4, then restores the caller's mode.
 */
#include "numeric/rounding.h"

#include <cfenv>
#include <cmath>

double RoundHalfEven(double v) {
  const int saved = std::fegetround();
  if (saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(v);
  if (saved != FE_TONEAREST) std::fesetround(saved);
  return r;
}

// Rounding that does not depend on the floating-point environment.
#pragma once

// Nearest integer, halves to even, whatever the current rounding mode.
double RoundHalfEven(double v);

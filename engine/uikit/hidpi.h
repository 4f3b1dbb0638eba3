// Whether the doubled (high-DPI) layout applies.
#pragma once

#include <cstdint>

#include "prefs/prefs.h"  // HighDpiMode: 0 automatic, -2 DPI-unaware, -1 low, 1 high

// The high-DPI answer for a window of the given DPI (0 when unknown) under
// HighDpiMode: forced by the mode, else above 168 DPI.
int32_t HighDpiForDpi(int32_t dpi);

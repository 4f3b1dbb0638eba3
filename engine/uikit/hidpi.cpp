/*
 * A forced mode wins over the DPI; otherwise 168 itself still answers 0.
 */
#include "uikit/hidpi.h"

int32_t HighDpiForDpi(int32_t dpi) {
  const int32_t mode = HighDpiMode.load();
  if (mode == -2 || mode == -1) return 0;
  if (mode == 1) return 1;
  return dpi > 168 ? 1 : 0;
}

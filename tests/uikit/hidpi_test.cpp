/*
 * Checks that mode 0 switches high DPI on from 169 dpi upward, while negative modes force it off
 * and positive ones force it on.
 */
#include "uikit/hidpi.h"

#include <gtest/gtest.h>

namespace {

TEST(HighDpiTest, ModeAndDpi) {
  const int32_t saved = HighDpiMode;
  struct Case {
    int32_t mode, dpi, high;
  } cases[] = {
      {0, 168, 0}, {0, 169, 1}, {0, 192, 1}, {0, 96, 0}, {0, 0, 0},  // automatic
      {-2, 192, 0}, {-1, 192, 0}, {1, 96, 1}, {1, 0, 1},            // forced
  };
  for (const Case& k : cases) {
    HighDpiMode = k.mode;
    EXPECT_EQ(HighDpiForDpi(k.dpi), k.high) << k.mode << " " << k.dpi;
  }
  HighDpiMode = saved;
}

}  // namespace

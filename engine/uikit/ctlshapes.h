// Painted shapes of the scrolling controls and drop-down lists: the round
// end of a scroll-bar thumb and the drop-down chevron.
#pragma once

#include "uikit/dingbat.h"

// One disc filling the cell; hot: the highlight colour. size: the DPI flag.
class ScrollCap final : public Dingbat {
 public:
  ScrollCap(int32_t hot, int32_t highDpi) : Dingbat(hot, highDpi), hot(hot) {}
  int32_t ColorAt(double x, double y) const override;
  void Layout() override;
  int32_t Colors(const int32_t** indexes) const override;

  const int32_t hot;
  double radius2 = 0;
};

// A down-pointing chevron; variant 1 is the disabled colour, size the DPI flag.
class DropArr final : public Dingbat {
 public:
  DropArr(int32_t disabled, int32_t highDpi) : Dingbat(disabled, highDpi), disabled(disabled) {}
  int32_t ColorAt(double x, double y) const override;
  void Layout() override;
  int32_t Colors(const int32_t** indexes) const override;

  const int32_t disabled;
  double unit = 1;
};

// The program's four of each: [hot or disabled][high DPI].
ScrollCap& ScrollCapFor(int32_t hot, int32_t highDpi);
DropArr& DropArrFor(int32_t disabled, int32_t highDpi);

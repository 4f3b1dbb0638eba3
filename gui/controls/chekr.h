// The program's check box and radio button: the Windows button styles and
// messages, painted with anti-aliased shapes.
#pragma once

#include "controls/gui.h"

#include <cstdint>

#include "foundation/str.h"

class Dingbat;

class Chekr {
 public:
  HWND window = nullptr, parent = nullptr;
  int32_t highDpi = 0;
  int32_t check = 0;  // 0, 1, or 2 (third state)
  Str text;
  LONG style = 0;

  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);

 private:
  void Paint();
  void Click();
};

LRESULT CALLBACK ChekrWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The shared shape of a box or disc: radio or box, its variant, and size.
Dingbat& ChekrDingbat(bool radio, int32_t variant, int32_t highDpi);
// Box size and gap of a check box at a DPI flag.
inline int32_t ChekrBoxSize(int32_t highDpi) { return (13 << highDpi) + highDpi; }
inline int32_t ChekrGap(int32_t highDpi) { return 6 << highDpi; }

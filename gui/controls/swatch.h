// A colour shown as a filled rectangle; a left click opens the colour
// dialog, a right click is reported to the parent.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class Swatch {
 public:
  COLORREF colour = RGB(128, 128, 224);
  HWND window = nullptr, parent = nullptr;
  HWND owner = nullptr;  // owner of the colour dialog, set by the panel
  int32_t id = 0;
  int32_t pressed = 0;
  int32_t locked = 0;

  LRESULT HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam);

 private:
  void Notify(int32_t code);
};

// The custom colours of every colour dialog of the program, kept while it runs.
extern COLORREF CustomColors[16];

LRESULT CALLBACK SwatchWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// A fixed grid of icon buttons drawn with OpenGL inside a view and handled
// from its window procedure: clicks send WM_COMMAND to the owner, tooltips
// come through WM_TIP_TEXT.
#pragma once

#include "controls/gui.h"

#include <cstdint>

#include "viewmodel/base/glwidgets.h"

class GLIconSheet;

// wParam the Str to fill, lParam the client point; answers 1 when it holds a text.
constexpr UINT WM_TIP_TEXT = 3851;

class GLButtonGrid : public ButtonGridModel {
 public:
  // Draws every button that is not hidden (the owner's context current with a
  // pixel-aligned projection).
  void Draw() const;
  // The owner passes mouse messages, capture changes and WM_TIP_TEXT; answers
  // 0, or for WM_TIP_TEXT 1 when a text was filled in.
  LRESULT Message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  HWND owner = nullptr;
  const GLIconSheet* sheet = nullptr;

 private:
  void Apply(HWND hwnd, const Effect& e);
};

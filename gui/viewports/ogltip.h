// Hover tooltips of the OpenGL views: a 100 ms poll counts how long the cursor
// rests and after eight ticks asks the view for the text under it, then opens
// the shared "myToolTips" pop-up beside the cursor.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>

#include "viewmodel/base/glwidgets.h"

class GLFont;

class OGLTip {
 public:
  OGLTip() = default;
  OGLTip(const OGLTip&) = delete;
  OGLTip& operator=(const OGLTip&) = delete;
  virtual ~OGLTip();

  // The text under a client point; false when nothing there has a tip.
  virtual bool TipText(HWND hwnd, int32_t x, int32_t y, std::string& text) = 0;
  // Makes the owning view repaint at once.
  virtual void Redraw() = 0;

  // Called by the view for every message; answers 0.
  LRESULT TipMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void SetFont(GLFont* font) { font_ = font; }
  void SetViewSize(int32_t w, int32_t h) {
    viewW_ = w;
    viewH_ = h;
  }
  // Destroys the pop-up, frees the text, back to idle.
  void Hide();

  HWND Popup() const { return popup_; }
  const std::string& Text() const { return text_; }
  const TipTracker& Tracker() const { return tracker_; }
  // Preference colour of the tip's background.
  int32_t colour = 73;

 private:
  void Open(HWND hwnd, POINT cursor);

  std::string text_;
  TipTracker tracker_;
  GLFont* font_ = nullptr;
  int32_t viewW_ = 1280, viewH_ = 1024;
  HWND popup_ = nullptr;
};

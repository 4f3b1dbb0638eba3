// The OpenGL layer under every view: a view's context lives on a hidden window
// of its own and draws into a framebuffer object of the view's client size;
// Present reads the frame back and copies it into the view's ordinary window.
// (A child window's own GL drawable stays black under Wine on X.) When
// framebuffer objects cannot be made the surface reports it once in the log
// and the view paints with GDI instead.
#pragma once

#include "controls/gui.h"

#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

class GLSurface {
 public:
  GLSurface() = default;
  GLSurface(const GLSurface&) = delete;
  GLSurface& operator=(const GLSurface&) = delete;
  ~GLSurface() { Detach(); }

  // Makes the context for the view window; false when OpenGL cannot serve it
  // (the view paints with GDI; Why() tells the reason).
  bool Attach(HWND view);
  // Frees the framebuffer, the context and the hidden window.
  void Detach();
  bool Ready() const { return rc_ != nullptr && fbo_ != 0; }
  const std::string& Why() const { return why_; }

  // Makes the context current with the view's framebuffer bound at its client
  // size (resized when the window was) and the viewport set; false when the
  // surface is not ready.
  bool Begin();
  // Copies the drawn frame into the view's window through dc (null: the window's own).
  void Present(HDC dc = nullptr);
  // Leaves the context (not needed between frames of one view).
  void End();

  int32_t Width() const { return w_; }
  int32_t Height() const { return h_; }
  HGLRC Context() const { return rc_; }
  HWND View() const { return view_; }
  // The last frame read back by Present: bottom-up BGRA rows of Width() x Height().
  const std::vector<uint8_t>& Pixels() const { return pixels_; }

 private:
  bool Fail(const std::string& why);
  bool Resize(int32_t w, int32_t h);

  HWND view_ = nullptr, helper_ = nullptr;
  HDC helperDc_ = nullptr;
  HGLRC rc_ = nullptr;
  GLuint fbo_ = 0, color_ = 0, depth_ = 0;
  int32_t w_ = 0, h_ = 0;
  std::vector<uint8_t> pixels_;
  std::string why_;
};

// The box text for a view without a surface, by the set-up call that failed:
// the call named in the reason, or the surface's own words for the
// pixel-format and context calls.
const char* GLSetupFailure(const std::string& why);

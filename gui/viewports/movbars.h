// Movable toolbars over a view: the window half of viewmodel/movbars. Text
// measured with the view's OpenGL font or through GDI, the mouse and key
// messages handed to the portable handling, drawing with GDI and with
// OpenGL, tooltips and the toolbar entries of the view's context menu.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>

#include "commands/cmdids.h"
#include "viewmodel/base/movbars.h"

class GLFont;
class GLIconSheet;

// Command ids IDM_MOVBAR_FIRST + bar number toggle that bar (the view's handler).
constexpr int32_t kMovBarCommandFirst = IDM_MOVBAR_FIRST;

class OGLMovableBars : public MovableBarSet, private MovMeasurer {
 public:
  explicit OGLMovableBars(HWND window);
  ~OGLMovableBars() override = default;

  // The description file; font null measures and draws with GDI.
  bool ReadXml(const char* path, GLFont* font, GLIconSheet* sheet, const char* prefix);
  // The user folder's copy of the file, else the program folder's.
  bool ReadXmlText(const std::string& text, GLFont* font, const char* prefix);
  bool ReadXmlFrom(const char* userFolder, const char* programFolder, const char* file, GLFont* font,
                   const char* prefix);
  void Deserialize(const std::string& text) { MovableBarSet::Deserialize(text, *this); }
  // The edge rules for the window's client size and DPI now.
  void Layout(int32_t w, int32_t h);
  void Layout();
  void SetButtonText(int32_t id, const std::string& text) { MovableBarSet::SetButtonText(id, text, *this); }
  void Relayout(OGLMovableBar& bar) { bar.Relayout(*this); }

  // Every mouse and key message before the view's own handling; true (result
  // 0) when a bar took it. Each bar's CamMouse, or PerspMouse when perspView.
  bool HandleMouse(HWND window, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);
  bool CamMouse(OGLMovableBar& bar, HWND window, UINT msg, WPARAM wparam, LPARAM lparam);
  // The perspective view's variant: the middle button too (high word 2), and
  // closing a bar returns the view to navigation.
  bool PerspMouse(OGLMovableBar& bar, HWND window, UINT msg, WPARAM wparam, LPARAM lparam);

  // Every visible bar, back to front, in pixel coordinates with y down.
  void DrawGL(int32_t lineScale);
  void DrawGL(OGLMovableBar& bar, int32_t lineScale);
  void DrawGDI(HDC dc);
  void DrawGDI(OGLMovableBar& bar, HDC dc);

  // Tooltip at a client point; false when no visible bar answers.
  bool TipAt(int32_t x, int32_t y, std::string& out) const;
  // Refills the toolbar submenu of the view's context menu.
  void FillToolbarMenu(HMENU menu) const;
  // A toolbar command (51300 + bar number): toggles the bar; false for other ids.
  bool ToggleCommand(int32_t id);
  // Repaints the window at once.
  void Redraw();

  HWND window;
  GLFont* font = nullptr;
  GLIconSheet* iconSheet = nullptr;
  bool perspView = false;  // owned by the perspective view, else the camera view

 private:
  bool UsesFont() const override;
  void Measure(const std::string& text, int32_t& w, int32_t& h) override;
  // The message as a bar event for the portable handling.
  bool Mouse(OGLMovableBar& bar, HWND window, UINT msg, WPARAM wparam, LPARAM lparam, bool persp);
};

// A view's bars: the description file (the user folder's copy first, else
// the program folder's; none read leaves the set empty), the saved placement,
// then the layout for the window's size.
OGLMovableBars* MakeViewBars(HWND window, const char* file, const char* prefix, const std::string& settings,
                             GLFont* font = nullptr);

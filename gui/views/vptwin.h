// The orthographic viewport window's record: its document and kind, the
// mapping state, the mouse and drag, and the OpenGL context, font and hover
// tip while it paints with OpenGL. The window procedure and GDI path are in
// viewport.cpp, the OpenGL path in glvpt.cpp.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>
#include <vector>

#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "controls/dpi.h"
#include "controls/spinner.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/persp/vptgeom.h"
#include "views/viewmenus.h"

class GLFont;
class GLSurface;
class OGLTip;
class Thing;

class Viewport {
 public:
  Viewport(HWND hwnd, SceneDoc* doc, int32_t kind) : hwnd_(hwnd), kind_(kind) {
    ctx_.doc = doc;
    ctx_.highDpi = IsHighDpi(hwnd) ? 1 : 0;
  }
  ~Viewport();

  LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam);

  // OpenGL (glvpt.cpp): the context made once with the window; without one
  // the GDI path paints.
  void CreateGLContext();
  void ReleaseGL();
  void PaintGL();
  double DrawGridGL();
  void DrawLassoGL();
  void DrawLabelsGL(double spacing);
  void DrawTriadAxisGL(int32_t ox, int32_t oy, int32_t tx, int32_t ty, bool toward, const float colour[3],
                       char letter);
  void DrawObjectPathGL(int32_t object);
  void DrawTrackersGL(int32_t frame);
  void DrawTrackerGL(int32_t tracker, int32_t frame);
  void DrawExtraPointGL(int32_t extra);
  void DrawObjectGL(int32_t frame, int32_t object);
  void DrawMovingObjectGL(int32_t frame, int32_t object);
  void DrawPivotMarkGL(const Thing& item, const Vector& world);
  bool TipText(int32_t x, int32_t y, std::string& text);
  // The configuration entry: attached once the window exists.
  void AttachEntry();
  HWND Window() const { return hwnd_; }

 private:
  SceneDoc& Doc() { return *ctx_.doc; }
  // The services the viewport uses, bound when it is made.
  ViewMenuHooks& menus_ = CurrentViewMenuHooks();
  MenuHooks& menuHooks_ = CurrentMenuHooks();
  ScrubHooks& scrubHooks_ = CurrentScrubHooks();
  ControlHooks& control_ = CurrentControlHooks();
  CursorWrapHooks& wrap_ = CurrentCursorWrapHooks();
  void SetViewAxes();
  void Paint();
  void DrawRuns(HDC dc, const std::vector<VptRun>& runs);
  // GDI frame: the grid (answers the minor spacing), title, spacing label and triad.
  double DrawGridGDI(HDC dc);
  void DrawLabelsGDI(HDC dc, double spacing);
  void DrawAxisArrow(HDC dc, int32_t ox, int32_t oy, int32_t ex, int32_t ey, bool toward, COLORREF colour,
                     char letter);
  void Press(int32_t x, int32_t y, bool ctrl);
  void Move(int32_t x, int32_t y, bool ctrl);
  void Release(int32_t x, int32_t y);
  void EndCreating();
  void SelectionClick(int32_t x, int32_t y);
  // The lasso (states 8 plain, 9 Ctrl): begun by a drag from an empty spot.
  void LassoBegin(int32_t x, int32_t y, bool ctrl);
  void LassoStep(int32_t x, int32_t y);
  void LassoEnd();
  void DrawLassoGDI(HDC dc);
  void Cancel();
  void ContextMenu(int32_t x, int32_t y);
  // The mouse besides the left button's press and release.
  void MouseMoved(int32_t x, int32_t y, WPARAM wparam);
  void MiddlePress(int32_t x, int32_t y, WPARAM wparam);
  void RightPress(int32_t x, int32_t y);
  void RightRelease(int32_t x, int32_t y);
  // The stored view, the wheel and the middle-button pan.
  void SaveState();
  void Resized(int32_t w, int32_t h);
  void ZoomAt(int32_t delta, int32_t x, int32_t y);
  void PanBegin(int32_t x, int32_t y);
  void PanMove(int32_t x, int32_t y);
  void PanEnd();
  HMENU RebuildMenus();
  void Command(int32_t id);
  void RedrawAll() {
    menuHooks_.RedrawAll(Doc());
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
  // OpenGL helpers: the suspended paint, the meshes and the scene's items.
  void PaintSuspendedGL();
  void DrawMeshesGL(int32_t frame);
  void DrawSceneGL(int32_t frame);
  void AaLinesOn();
  void AaLinesOff();
  void EndGLText();
  void Colour(int32_t entry);
  void PenColour(const VptPen& pen);
  void Segments(const std::vector<VptSeg>& segs);
  void Text(double x, double y, const char* text);

  HWND hwnd_;
  int32_t kind_;
  VptContext ctx_;
  const char* title_ = "";
  bool fitted_ = false;
  int32_t createdWidth_ = 0;  // the client width at creation (the test door answers it)
  // 0 idle, 1 pressed, 2 dragging, kCreating while a creation takes its clicks.
  static constexpr int32_t kCreating = 3;
  int32_t mouse_ = 0;
  int32_t pressX_ = 0, pressY_ = 0;
  HCURSOR savedCursor_ = nullptr;
  VptDrag drag_;
  bool panning_ = false;
  bool pressHit_ = false;
  // Right button held: a vertical drag zooms about the press point, else a click opens the menu.
  bool rightHeld_ = false, rightZoomed_ = false;
  int32_t rightY_ = 0, zoomAnchorX_ = 0, zoomAnchorY_ = 0;
  TimeScrub scrub_;  // Ctrl + middle button
  int32_t panX_ = 0, panY_ = 0;
  double panCenterX_ = 0, panCenterY_ = 0;
  HMENU menu_ = nullptr;

  GLSurface* gl_ = nullptr;
  GLFont* font_ = nullptr;
  OGLTip* tip_ = nullptr;
  float aa_ = 0.0f;         // anti-aliased line width, 0 off
  float lineScale_ = 1.0f;  // 2 on a high-DPI screen
  std::vector<PickPoint> lasso_;  // window points
};

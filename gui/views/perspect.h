// The perspective window: class "Perspect", its record (the portable
// Perspect plus the window's OpenGL surface, tooltip holder and menu), the
// window procedure and the "Floating Perspective" command.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>

#include "viewmodel/perspview.h"
#include "viewports/glsurface.h"
#include "viewports/ogltip.h"

class SceneDoc;
class PerspectWindow;

// Creation data of a perspective window: {document, instance + 13} (the
// layout's panes pass the same).
struct PerspectCreate {
  SceneDoc* doc;
  int32_t param;
};

// What the view asks of the main window: its context-menu pop-up (a copy the
// view owns) and the keys bound to each command appended to a menu.
struct PerspectServices {
  HMENU (*contextMenu)() = nullptr;
  void (*showMenuKeys)(HMENU menu, int32_t context) = nullptr;
};
void SetPerspectServices(const PerspectServices& s);

class PerttipHolder final : public OGLTip {
 public:
  explicit PerttipHolder(PerspectWindow& view) : view_(view) {}
  bool TipText(HWND hwnd, int32_t x, int32_t y, std::string& text) override;
  void Redraw() override;

 private:
  PerspectWindow& view_;
};

class PerspectWindow final : public Perspect {
 public:
  PerspectWindow(HWND window, SceneDoc* doc, int32_t param);
  ~PerspectWindow() override;

  HWND Wnd() const { return static_cast<HWND>(hwnd); }
  LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam);
  void RedrawNow();

  HMENU menu = nullptr;
  GLSurface surface;
  bool glContext = false;
  PerttipHolder* tipHolder = nullptr;

 private:
  void OnCreate();
  void OnDestroy();
  void OnSize();
  void OnTimer(UINT_PTR id);
  void Paint();
  void SaveState();
  void SetupView();
  HMENU RebuildMenus();
  void Command(int32_t id, int32_t source);
  bool CreateGLContext();
  void ReleaseGL();
  void DropAllMeshGL();
  LRESULT Mouse(UINT msg, WPARAM wparam, LPARAM lparam, bool& handled);
  void EndDrag(bool cancel);
};

LRESULT CALLBACK PerspectClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The main-menu command "Floating Perspective".
void OpenFloatingPerspective(SceneDoc& doc);

// The "Simul" window: the tile view of the selected trackers, as a pane of
// the view layouts (instances 0-3) or a floating window (4-9), painted with
// OpenGL through the off-screen surface, with a background prefetch thread.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/ctlcmd.h"
#include "controls/spinner.h"
#include "viewmodel/camera/eaglei.h"
#include "viewmodel/base/timescrub.h"
#include "viewports/glsurface.h"
#include "viewports/ogltip.h"
#include "views/viewmenus.h"

class GLFont;
class GLIconSheet;
class SceneDoc;

// Posted by the prefetch thread when a frame arrived.
constexpr UINT WM_FRAME_FETCHED = 3857;
constexpr UINT WM_RELEASE_GL_MESHES = 3849;

// Creation data of a "Simul" window (the layout of the panes' creation data).
struct EagleICreate {
  SceneDoc* doc;
  int32_t instance;
};

class EagleI final : public OGLTip, public TimeScrub {
 public:
  EagleI(HWND window, SceneDoc& doc, int32_t instance);
  ~EagleI() override;

  bool TipText(HWND hwnd, int32_t x, int32_t y, std::string& text) override;
  void Redraw() override;
  int32_t GetFrame() override;
  void SetFrame(int32_t frame) override;
  void Refresh() override;

  void InitGL(HWND window);
  void SetupViewport();
  void OnSize();
  void SaveSettings();
  void Paint();
  void PaintEntry();
  void SnapWindowWidth(HWND window, RECT& r);
  void RedrawAllViews();

  // Drawing steps.
  struct Tile {
    int32_t x, y, frame;
  };
  void PaintRow(int32_t r);
  void DrawRowGraphs(int32_t t, const std::vector<Tile>& tiles, const std::vector<int32_t>& list);
  void DrawRowOverlays(int32_t t, const std::vector<Tile>& tiles);
  void DrawTileImage(int32_t t, int32_t f, const Tile& at);
  void DrawTileRim(int32_t t, const Tile& at);
  void DrawTileMarks(int32_t t, const Tile& at);
  void DrawGraph(int32_t t, const Tile& at, int32_t end, double scale, bool fom);
  void DrawLabelBoxes(int32_t t, const Tile& at);
  void DrawNameUnderline(int32_t t, const Tile& at);
  void DrawLabels(int32_t t, const Tile& at);
  void DrawEmptyHint();
  void DrawScrollBar();
  // Label rectangles relative to the tile: frame number 1, "S" 3, name 2.
  void LabelRects(int32_t t, int32_t f, RECT out[3]);
  void EnsureTileTexture(int32_t w, int32_t h);
  void Upload(const EagleIBitmap& b);

  HWND wnd;
  SceneDoc& doc;
  // What the view asks of the main window, bound when it is made.
  ViewMenuHooks& menus = CurrentViewMenuHooks();
  ControlHooks& control = CurrentControlHooks();
  CursorWrapHooks& wrap = CurrentCursorWrapHooks();
  EagleIModel m;
  bool floating;
  float unit = 1.0f;
  GLSurface surface;
  bool glReady = false;
  GLFont* font = nullptr;
  GLuint tileTex = 0;
  int32_t texW = 0, texH = 0;
  float maxPoint = 1.0f;
  GLIconSheet* dots = nullptr;
  HMENU menu = nullptr;
  int32_t strobing = 0;
  std::vector<float> points;  // x, y, r, g, b of the name underlines' ends
  RECT knob{};
  bool knobHover = false;
  EagleIBitmap waiting, noData, unavailable;
  EagleIPrefetchQueue prefetch;

  // Input: the edits and the window's side of a drag.
  EagleIEdit edit{m};
  POINT restore{};
  bool cursorHidden = false;
  void HideCursor();
  void ShowCursorAgain(bool restorePoint);
  // The label rectangles of the tile under a client point.
  EagleILabels LabelsAt(int32_t x, int32_t y);
  void ShowContextMenu(HWND window, POINT client);
  void DoCommand(int32_t command, int32_t code);
  LRESULT ScrollBarMouse(HWND window, UINT msg, WPARAM wparam, int32_t x, int32_t y);
  void MouseWheel(WPARAM wparam, LPARAM lparam);
  // Ends any drag (capture loss, closing).
  void EndDrag(bool captureLoss);
};

// The window-class procedure of "Simul".
LRESULT CALLBACK EagleIClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT EagleIWndProc(EagleI& v, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The "Floating DozovEvidu" command: opens a floating view, or closes the
// open one when only one floating view is allowed.
void LaunchDozovEvidu(SceneDoc& doc);

// Whether a floating view is open; closes it (true when one was found).
bool HasEagleIWindow();
bool CloseEagleIWindow();

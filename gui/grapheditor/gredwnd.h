// The graph editor window: class "Gredit", as a pane of the view layout
// (instance 0) or as a floating "Graph Editor" window (instances 1 and up).
// The portable half (settings, layout, axes, what is drawn where) is
// viewmodel/gredit and viewmodel/gredpaint; this file holds the window
// procedure, the OpenGL surface and the playing of the draw lists.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>

#include "commands/ctlcmd.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/graph/gredpaint.h"
#include "viewmodel/base/timescrub.h"
#include "viewports/glbuttons.h"
#include "viewports/glsurface.h"
#include "viewports/ogltip.h"
#include "views/viewmenus.h"
#include "viewmodel/base/viewhooks.h"

class GLFont;
class GLIconSheet;
class SceneDoc;

// Private messages of the graph editor.
constexpr UINT WM_GREDIT_RELEASE_GL_MESHES = 0x0F09;

// Creation parameter of a "Gredit" window.
struct GreditCreate {
  SceneDoc* doc;
  int32_t instance;
};

class GreditWnd : public OGLTip, public TimeScrub {
 public:
  GreditWnd(HWND hwnd, SceneDoc* doc, int32_t instance);
  ~GreditWnd() override;

  bool TipText(HWND hwnd, int32_t x, int32_t y, std::string& text) override;
  void Redraw() override;
  int32_t GetFrame() override;
  void SetFrame(int32_t frame) override;
  void Refresh() override;

  LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam);
  void Create();
  void Destroy();
  void OnSize();
  void OnPaint();
  void OnForwardedWheel(WPARAM wparam, LPARAM lparam);
  void SaveViewState();
  // The OpenGL context; false (after its box, once) when it cannot be made.
  bool SetupGL();
  // Font and the rest of the drawing resources, with the context current.
  void CreateResources();
  // Regions over the client and the window's pixel grid.
  void Layout();
  // Plays the draw list with the context current.
  void Play(const GreditDrawList& list);

  HWND hwnd;
  SceneDoc* doc;
  // What the editor asks of the main window and the views, bound when it is made.
  ViewMenuHooks& menus = CurrentViewMenuHooks();
  ViewHooks& views = CurrentViewHooks();
  GreditHooks& greditHooks = CurrentGreditHooks();
  ControlHooks& control = CurrentControlHooks();
  Gredit ed;
  GLSurface surface;
  bool glReady = false;
  bool glRefused = false;
  GLFont* font = nullptr;
  // The icon sheets of 16, 32 and 48 pixels and the knob caps (null: none).
  GLIconSheet* sheets[4] = {nullptr, nullptr, nullptr, nullptr};
  float maxPointSize = 1;
  void FreeResources();
  GreditDrawList list;
  GreditPaintState paint;
  int32_t hiddenCursor = 0;  // ShowCursor(FALSE) calls not yet balanced
  // The toolbox: view, tool and display bars.
  GLButtonGrid bars[3];
  void BuildToolbars();
  // The bar a message goes to (its press holds it), or null.
  GLButtonGrid* BarAt(int32_t x, int32_t y);
  // The node-list (kind 0) or canvas (1) context menu at a client point.
  void ShowContextMenu(int32_t kind, int32_t x, int32_t y);
  // A mouse message through the editor's machine; false when it is not one.
  bool OnMouseMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);
  // The Ctrl + middle time scrub; true when it took the message.
  bool OnScrubMessage(UINT msg, WPARAM wparam, LPARAM lparam);
  // A message for the toolbox bar under the pointer (or holding the press).
  bool OnBarMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);
  // The machine's event of a message; false when it is none.
  bool MouseEventOf(UINT msg, WPARAM wparam, LPARAM lparam, GreditEvent& e);
  // The window's side of the machine's answer: capture, cursor, timers, redraws.
  void ApplyMouseAction(const GreditAction& a, const GreditEvent& e);
  // The context menu or Set Key Value(s) dialog the answer asks for.
  void OpenAfterMouse(const GreditAction& a, const GreditEvent& e);
  // The test door's read-only codes and its pane and node settings.
  LRESULT OnDoorMessage(WPARAM wparam);
  void OnCommand(WPARAM wparam);
  void OnTimer(WPARAM wparam);
};

// The "Gredit" class procedure.
LRESULT CALLBACK GreditClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Menu command 40268: opens a floating graph editor (or, with "only1Misc",
// closes the open one).
void OpenGraphEditor(SceneDoc& doc);
// The editor pressed in (or opened) last; null when none is open.
GreditWnd* LastActiveGredit();
// Menu command 40288: the Approximate Keys dialog over the last active editor
// (a beep when there is none).
void ApproximateKeysCommand(SceneDoc& doc);

// The panel table: the sixteen main panels' dialogs as their subsystems
// register them, the document's panel windows, and what the carriers that
// host the panels ask of the main window.
#pragma once

#include "controls/gui.h"

#include <cstdint>

#include "controls/control.h"

class SceneDoc;

constexpr UINT WM_MAKE_OVERLAY = 3855;

// A panel's dialog, registered by the subsystem that owns it: a template from
// the resources (with a wide variant, 0 none) or one built in memory.
struct PanelDialogDef {
  int32_t templ = 0;
  int32_t wide_templ = 0;  // when the preference "widetrkvu" is on
  DLGPROC proc = nullptr;
  const DLGTEMPLATE* memory = nullptr;
};
void RegisterPanelDialog(int32_t panel, const PanelDialogDef& def);
void ClearPanelDialogs();
// The registered dialog of a panel (0 to 15).
const PanelDialogDef& PanelDialog(int32_t panel);
// Group-icon resource of each panel (0 none).
extern const int32_t kPanelIconIds[16];

// The document's panel windows.
struct PanelState {
  HWND wnd[16] = {};
  HWND tips[16] = {};
  POINT float_pos[16] = {};  // screen position of each panel's last floating carrier
  HWND current_wnd = nullptr;
};
PanelState& Panels();

// What the carriers ask of the main window; the base class does nothing.
class CarrierHooks {
 public:
  virtual ~CarrierHooks() = default;
  virtual void LayoutMainWindow(SceneDoc& doc) { (void)doc; }
  virtual void RebuildRoomBar(SceneDoc& doc) { (void)doc; }
  virtual void RedrawAll(SceneDoc& doc) { (void)doc; }
  // Repaints the view area (update, erase, invalidate).
  virtual void RedrawViewArea(SceneDoc& doc) { (void)doc; }
  // The owner of floating carriers: the last floating camera view, else the main window.
  virtual HWND CarrierOwner() { return AppMainWnd; }
  // The current panel's camera-view overlay goes.
  virtual void DropOverlay(SceneDoc& doc) { (void)doc; }
};
CarrierHooks* SetCarrierHooks(CarrierHooks* hooks);
CarrierHooks& CurrentCarrierHooks();

// The program's side of a panel's runs: the wait cursor, the views redrawn
// through the carrier's form it is made with, the main window restored from
// the task bar.
template <class Hooks>
class PanelRunHooks : public Hooks {
 public:
  explicit PanelRunHooks(CarrierHooks& carrier) : carrier_(carrier) {}
  void SetWaitCursor(bool on) override {
    if (on)
      saved_ = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
    else if (saved_)
      SetCursor(saved_);
  }
  void RedrawAll(SceneDoc& doc) override { carrier_.RedrawAll(doc); }
  void RestoreMainWindow() override {
    if (AppMainWnd && IsIconic(AppMainWnd)) ShowWindow(AppMainWnd, SW_RESTORE);
  }

 private:
  CarrierHooks& carrier_;
  HCURSOR saved_ = nullptr;
};

// A panel's window is going: its floating position is kept, its tooltips go
// and its slot is freed.
void OnPanelDestroyed(int32_t panel, HWND window);

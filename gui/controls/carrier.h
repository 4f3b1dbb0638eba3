// Panel carriers and the panel table: the sixteen main panels are modeless
// dialogs living in "Carrier" windows, docked at the main window's side or
// floating. The float mode of the document decides: 0 none floats, 1 the
// current panel floats in one carrier, 2 every opened panel floats in its own.
#pragma once

#include "controls/gui.h"

#include <cstdint>

#include "controls/control.h"

class SceneDoc;

constexpr UINT WM_MAKE_OVERLAY = 3855;
constexpr int32_t FLOAT_MANY = 2;
constexpr int32_t kCarrierVucId = 40079;
// The panel command of "No Floating Panels".
constexpr int32_t kCmdNoFloatingPanels = 40329;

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

HWND CreatePanelDialog(int32_t panel, HWND parent, int32_t* icon);
// secondary: -1 none, a panel stacked below, or -99 an extra floating carrier.
void ShowPanel(SceneDoc& doc, int32_t panel, int32_t secondary);
void HideAllPanels(SceneDoc& doc);
void SetFloatMode(SceneDoc& doc, int32_t mode);
void TogglePanel(SceneDoc& doc, int32_t panel);
void PickCurrentFloating(SceneDoc& doc);
void FitCarrier(HWND carrier, bool resize);
void OnPanelDestroyed(int32_t panel, HWND window);

LRESULT CALLBACK CarrierProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Registers the "Carrier" class (the program registers it with its others).
bool RegisterCarrierClass(HINSTANCE instance);
// The saved placement of a floating carrier instance (while the program
// runs); false when none.
bool CarrierPlacement(int32_t instance, RECT& out);

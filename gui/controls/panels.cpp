/*
 * Keeps the panels' shared state in file-scope objects: registered dialogs, panel windows with
 * their tooltips and floating positions, and the carrier hooks in force. Carriers reach the main
 * window through CurrentCarrierHooks, which answers with the built-in base object until
 * SetCarrierHooks installs another. OnPanelDestroyed tidies a panel's slot when its window goes.
 */
#include "controls/panels.h"

const int32_t kPanelIconIds[16] = {190, 0, 193, 196, 191, 192, 197, 189, 199, 200, 194, 223, 224, 225, 226, 241};

namespace {

PanelDialogDef g_defs[16];
PanelState g_panels;
CarrierHooks g_headless;
CarrierHooks* g_hooks = &g_headless;

bool IsTopLevel(HWND w) { return w && !(GetWindowLongPtrA(w, GWL_STYLE) & WS_CHILD); }

}  // namespace

void RegisterPanelDialog(int32_t panel, const PanelDialogDef& def) {
  if (panel >= 0 && panel < 16) g_defs[panel] = def;
}
void ClearPanelDialogs() {
  for (PanelDialogDef& d : g_defs) d = PanelDialogDef();
}
const PanelDialogDef& PanelDialog(int32_t panel) { return g_defs[panel]; }

PanelState& Panels() { return g_panels; }

CarrierHooks* SetCarrierHooks(CarrierHooks* hooks) {
  // The built-in object is reported as null, so handing the result back later restores it too.
  CarrierHooks* old = g_hooks == &g_headless ? nullptr : g_hooks;
  g_hooks = hooks ? hooks : &g_headless;
  return old;
}
CarrierHooks& CurrentCarrierHooks() { return *g_hooks; }

void OnPanelDestroyed(int32_t panel, HWND window) {
  HWND carrier = window ? GetParent(window) : nullptr;
  if (panel >= 0 && panel < 16) {
    if (carrier && IsTopLevel(carrier)) {
      RECT r{};
      GetWindowRect(carrier, &r);
      g_panels.float_pos[panel] = {r.left, r.top};
    }
    if (g_panels.tips[panel]) DestroyWindow(g_panels.tips[panel]);
    g_panels.tips[panel] = nullptr;
    // A slot that already holds a different window is left as it is.
    if (g_panels.wnd[panel] == window) g_panels.wnd[panel] = nullptr;
  }
  if (window && g_panels.current_wnd == window) g_panels.current_wnd = nullptr;
}

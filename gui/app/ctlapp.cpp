/*
 * Connects the control commands' two hook interfaces to the program's own play bar, time bar,
 * panel carriers and layouts. Most methods pass straight on to a global function of the same name,
 * while the time bar's scale and offset are read and written in the document's MenuStateOf record.
 * Button states take one more step, through a second ControlPlayHooks object that g_play wraps.
 */
#include "app/ctlapp.h"

#include "app/carrier.h"
#include "app/playback.h"
#include "app/timebar.h"
#include "app/toolstrip.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "controls/execglue.h"
#include "scene/doc.h"
#include "shell/layouts.h"
#include "viewmodel/base/uistate.h"

namespace {

// The time bar, the play bar's refresh, Play and the play buttons' looks;
// the buttons' states go to the controls' form.
class AppControlPlayHooks final : public ControlPlayHooks {
 public:
  explicit AppControlPlayHooks(ControlPlayHooks& buttons) : buttons_(buttons) {}
  // The leading :: is needed here and in the methods like it: without it the name would find the
  // member itself, which would call itself without end.
  void FitTimeBar(SceneDoc& doc) override { ::FitTimeBar(doc); }
  void GetTimeBar(SceneDoc& doc, double& scale, double& offset) override {
    const MenuDocState& st = MenuStateOf(doc);
    scale = st.tbarScale;
    offset = st.tbarOffset;
  }
  // Stores the pair only; nothing is redrawn here.
  void SetTimeBar(SceneDoc& doc, double scale, double offset) override {
    MenuDocState& st = MenuStateOf(doc);
    st.tbarScale = scale;
    st.tbarOffset = offset;
  }
  void RefreshPlayBar(SceneDoc& doc, bool refill) override { ::RefreshPlayBar(doc, refill ? 1 : 0); }
  int32_t PlayBarButtonState(SceneDoc& doc, int32_t id) override { return buttons_.PlayBarButtonState(doc, id); }
  void SetPlayBarButtonState(SceneDoc& doc, int32_t id, int32_t state) override {
    buttons_.SetPlayBarButtonState(doc, id, state);
  }
  void UpdatePlayButtons(SceneDoc& doc) override { ::UpdatePlayButtons(doc); }
  void StartPlayback(SceneDoc& doc) override { ::StartPlayback(doc); }

 private:
  // Not owned; the object must outlive this one.
  ControlPlayHooks& buttons_;
};

// The panel carriers and the shell's layout table.
class Win32ControlPanelHooks final : public ControlPanelHooks {
 public:
  void TogglePanel(SceneDoc& doc, int32_t panel) override { ::TogglePanel(doc, panel); }
  void HideAllPanels(SceneDoc& doc) override { ::HideAllPanels(doc); }
  // The tracker, planar and hierarchy panels hold the tracking switch while open.
  bool TrackingPanelOpen(SceneDoc& doc) override { return MenuStateOf(doc).tracking_on.load() != 0; }
  int32_t FindLayout(SceneDoc&, const char* name) override { return ::FindLayout(name); }
  void StoreCurrentPanes(SceneDoc& doc) override { ::StoreCurrentPanes(doc); }
  void ShowLayout(SceneDoc& doc, int32_t layout) override {
    // CreateLayoutViews takes no layout number, so the choice has to be stored in the document's
    // UI state before the call.
    UiState(doc).currentLayout = layout;
    ::CreateLayoutViews(doc);
  }
};

// Defined before g_play, which keeps a reference to it: objects in one source file are constructed
// in order of definition and destroyed in reverse.
Win32ControlPlayHooks g_buttons;
AppControlPlayHooks g_play(g_buttons);
Win32ControlPanelHooks g_panels;

}  // namespace

ControlPlayHooks& ProgramControlPlayHooks() { return g_play; }
ControlPanelHooks& ProgramControlPanelHooks() { return g_panels; }

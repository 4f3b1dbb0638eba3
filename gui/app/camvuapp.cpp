/*
 * Connects the camera view to the rest of the program. TrackerPanelSettings reads the tracker
 * panel's live controls into the settings the view passes in, and the other methods hand requests
 * on to the panel, menu, tracker and note code. The view gets all of this through the single
 * object returned at the end.
 */
#include "app/camvuapp.h"

#include "app/carrier.h"
#include "app/menus.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/execglue.h"
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "scene/doc.h"
#include "tools/finetune.h"
#include "tools/notesdlg.h"
#include "viewmodel/panels/trkpanel.h"
#include "views/camvu.h"

namespace {

constexpr int32_t kTrackerPanel = 0;

HWND TrackerPanel() {
  HWND p = Panels().wnd[kTrackerPanel];
  // A panel that was destroyed or is hidden counts as not open, so its controls are not read.
  return p && IsWindow(p) && IsWindowVisible(p) ? p : nullptr;
}

bool SpinValue(HWND panel, int id, double& out) {
  Spinner* s = ControlOf<Spinner>(GetDlgItem(panel, id));
  // A missing control leaves out untouched, so the caller's setting keeps its value.
  if (!s) return false;
  out = s->m.value;
  return true;
}

class ProgramCamViewHooks final : public CamViewAppHooks {
 public:
  bool TrackerPanelSettings(SceneDoc&, CamTrkCreate& s) override {
    HWND p = TrackerPanel();
    if (!p) return false;
    if (Butt* b = ControlOf<Butt>(GetDlgItem(p, TPC_TYPE))) s.type = b->state;
    if (Butt* b = ControlOf<Butt>(GetDlgItem(p, TPC_CHANNEL))) s.channel = b->state;
    // Zero and negative check values both read as 0.
    if (Butt* b = ControlOf<Butt>(GetDlgItem(p, TPC_ZWT))) s.zwt = b->check > 0 ? 1 : 0;
    double v = 0;
    if (SpinValue(p, TPC_SIZE, v)) s.size = v;
    if (SpinValue(p, TPC_ASPECT, v)) s.aspect = v;
    if (SpinValue(p, TPC_SRCHU, v)) s.searchU = v;
    if (SpinValue(p, TPC_SRCHV, v)) s.searchV = v;
    if (SpinValue(p, TPC_GAIN, v)) s.gainStops = v;
    if (SpinValue(p, TPC_BRIGHT, v)) s.brite = v;
    // The cast drops the fraction, so half is added away from zero first: 2.5 becomes 3, -2.5
    // becomes -3 and 2.4 becomes 2.
    if (SpinValue(p, TPC_AUTOKEY, v)) s.autoKey = static_cast<int32_t>(v + (v < 0 ? -0.5 : 0.5));
    if (SpinValue(p, TPC_MIX, v)) s.mix = static_cast<int32_t>(v + (v < 0 ? -0.5 : 0.5));
    if (SpinValue(p, TPC_WEIGHT, v)) s.weight = v;
    if (Swatch* w = ControlOf<Swatch>(GetDlgItem(p, TPC_COLOR))) s.colour = static_cast<int32_t>(w->colour);
    return true;
  }
  bool TrackerPanelOpen(SceneDoc&) override { return TrackerPanel() != nullptr; }
  void OpenTrackerPanel(SceneDoc& doc) override { ShowPanel(doc, kTrackerPanel, -1); }
  // The leading :: is needed because the method hides the free function of the same name; the same
  // holds for OpenNoteSettings below.
  void ShowMenuKeys(HMENU menu, int32_t context) override { ::ShowMenuKeys(menu, context, -1); }
  void FinalizeSelected(SceneDoc& doc) override { FinalizeTrackers(doc); }
  void OpenNoteSettings(SceneDoc& doc, int32_t row) override { ::OpenNoteSettings(doc, AppMainWnd, row); }
  void ShowNote(SceneDoc& doc, int32_t row) override { ShowNoteSettings(doc, row); }
};

}  // namespace

CamViewAppHooks& ProgramCamViewAppHooks() {
  // Built on the first call and kept until the program ends, so the reference may be held.
  static ProgramCamViewHooks hooks;
  return hooks;
}

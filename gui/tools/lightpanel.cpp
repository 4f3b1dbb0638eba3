/*
 * Connects the controls of the lights dialog to the panel logic of the view model. Refresh takes
 * one LightPanelView snapshot and writes it to the controls, while list, button, swatch and
 * spinner events travel the other way through LightPanelCommand and LightPanelSpinner. No light
 * data is kept here; kHost binds these functions to the shared panel host, and registration puts
 * its window procedure in the panel table.
 */
#include "controls/gui.h"

#include "tools/lightpanel.h"

#include <cstdint>
#include <string>

#include "controls/butt.h"
#include "controls/chekr.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/panelset.h"
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "scene/doc.h"
#include "viewmodel/panels/lightpanel.h"
#include "viewmodel/base/docvalues.h"

namespace {

// Used both by kHost and by the registration, which must name the same panel.
constexpr int32_t kPanel = 6;
constexpr int kToggles[] = {IDC_LIGHT_SOURCE, IDC_LIGHT_TARGET, IDC_LIGHT_THIS, IDC_LIGHT_ALL, IDC_LIGHT_LOCK};

const TipRow kTips[] = {
    {1207, "Add new light"},
    {1208, "Delete light"},
    {1218, "Select a light"},
    {2188,
     "Light's animated illuminating color, if present, or static color. Use the Hierarchy View to see/change static "
     "color regardless."},
    {1219, "Light is far-away, a sun light"},
    {1437, "Each frame is analyzed individually, the light will be animated"},
    {1438, "All frames are continuously combined to determine one location."},
    {1439, "All frames are combined to one location, which is then saved."},
    {1216, "Add new ray to light"},
    {1217, "Delete ray from light"},
    {1213, "Go to previous ray on light"},
    {1214, "Go to next ray on light"},
    {1215, "Displayed ray on this light"},
    {1209, "Source tracker for light"},
    {1210, "Destination tracker for light"},
    {1212, "Distance to light"},
};

Butt* ButtOf(HWND dlg, int id) { return PanelButt(dlg, id); }
Spinner* SpinnerOf(HWND dlg, int id) { return PanelSpinner(dlg, id); }
void SetEnabled(HWND dlg, int id, bool on) { PanelSetEnabled(dlg, id, on); }
void SetText(HWND dlg, int id, const std::string& text) { PanelSetText(dlg, id, text); }
// SetCheck is called only when the pressed state differs, so a refresh that changes nothing leaves
// the button alone. Any check above 0 counts as pressed.
void SetPressed(HWND dlg, int id, bool on) {
  if (Butt* b = ButtOf(dlg, id))
    if ((b->check > 0) != on) b->SetCheck(on ? 1 : 0);
}

// Empties and refills the list on each call, then selects by index; an index of -1 leaves nothing
// selected.
void FillList(HWND dlg, const LightPanelView& v) {
  HWND list = GetDlgItem(dlg, IDC_LIGHT_LIST);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  for (const std::string& n : v.names) SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
  SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(v.chosen), 0);
}

void Refresh(SceneDoc& doc, HWND dlg) {
  const LightPanelView v = LightPanelValues(doc);
  FillList(dlg, v);
  SendDlgItemMessageA(dlg, IDC_LIGHT_FAR, BM_SETCHECK, v.farChecked ? BST_CHECKED : BST_UNCHECKED, 0);
  SetEnabled(dlg, IDC_LIGHT_FAR, v.farEnabled);
  PanelSetSwatch(dlg, IDC_LIGHT_SWATCH, static_cast<COLORREF>(v.swatchColor));
  SetEnabled(dlg, IDC_LIGHT_SWATCH, v.swatchEnabled);
  // The position in this array is the timing value: 1 presses IDC_LIGHT_ALL and releases the other
  // two, so the three behave as one choice.
  const int timing[3] = {IDC_LIGHT_THIS, IDC_LIGHT_ALL, IDC_LIGHT_LOCK};
  for (int k = 0; k < 3; ++k) {
    SetPressed(dlg, timing[k], v.timing == k);
    SetEnabled(dlg, timing[k], v.timingEnabled);
  }
  SetText(dlg, IDC_LIGHT_RAYNUM, v.rayText);
  SetText(dlg, IDC_LIGHT_SOURCE, v.sourceText);
  SetText(dlg, IDC_LIGHT_TARGET, v.targetText);
  SetPressed(dlg, IDC_LIGHT_SOURCE, v.sourcePressed);
  SetPressed(dlg, IDC_LIGHT_TARGET, v.targetPressed);
  SetEnabled(dlg, IDC_LIGHT_SOURCE, v.rayEnabled);
  SetEnabled(dlg, IDC_LIGHT_TARGET, v.rayEnabled);
  if (Spinner* s = SpinnerOf(dlg, IDC_LIGHT_DIST)) {
    const int32_t blank = v.distanceShown ? 0 : 1;
    // Compared before noValue is overwritten, since afterwards the change could no longer be seen.
    // When a shown distance becomes hidden, the flag goes from 0 to 1, Store is skipped and the
    // spinner is repainted blank.
    bool repaint = s->m.noValue != blank;
    s->m.noValue = blank;
    if (v.distanceShown && s->m.Store(v.distance)) repaint = true;
    if (repaint) RedrawNow(GetDlgItem(dlg, IDC_LIGHT_DIST));
  }
  SetEnabled(dlg, IDC_LIGHT_DIST, v.rayEnabled);
}

// The buffer holds 255 characters and the terminator, so a longer text is cut. It starts empty,
// which is also the result when nothing is read.
std::string ListText(HWND dlg) {
  char text[256] = "";
  GetDlgItemTextA(dlg, IDC_LIGHT_LIST, text, sizeof text);
  return text;
}

void Setup(HWND dlg, SceneDoc* doc) {
  for (int id : kToggles)
    if (Butt* b = ButtOf(dlg, id)) b->toggle = 1;
  // Without a document there is no object to take a scale from, and the distance spinner is left
  // without its setup.
  if (doc) {
    const double size = ObjectWorldSize(*doc, doc->activeObject);
    // The step follows the active object's world size, half a percent of it: a size of 100 gives
    // steps of 0.5. The range is practically unlimited and the reset value is 0.
    SpinnerSetup(GetDlgItem(dlg, IDC_LIGHT_DIST), SPK_PLAIN, -1e30, 0, 1e30, 0.005 * size);
  }
  if (HWND w = GetDlgItem(dlg, IDC_LIGHT_SWATCH))
    if (Swatch* s = ControlOf<Swatch>(w)) s->owner = AppMainWnd;
  AttachTipTable(dlg, kTips);
}

// Picking a row sends its index with no text, and typing sends the text with index 0; the code
// argument tells the two apart.
void ListSelect(SceneDoc& doc, const PanelEvent& e) { LightPanelCommand(doc, e.id, LIGHT_LIST_SELECT, "", e.sel); }
void ListEdit(SceneDoc& doc, const PanelEvent& e) { LightPanelCommand(doc, e.id, LIGHT_LIST_EDIT, ListText(e.dlg), 0); }

// Serves the controls without a handler of their own and reads the value by kind: the swatch gives
// its colour, the checkbox its state, a button 1 when pressed and 0 otherwise. Whatever is none of
// these sends 0.
void OtherControl(SceneDoc& doc, const PanelEvent& e) {
  int32_t value = 0;
  if (e.id == IDC_LIGHT_SWATCH) {
    Swatch* s = ControlOf<Swatch>(GetDlgItem(e.dlg, e.id));
    value = s ? static_cast<int32_t>(s->colour) : 0;
  } else if (e.id == IDC_LIGHT_FAR) {
    value = e.checked;
  } else if (Butt* b = ButtOf(e.dlg, e.id)) {
    value = b->check > 0 ? 1 : 0;
  }
  LightPanelCommand(doc, e.id, 0, "", value);
}

const PanelCommandRow kCommands[] = {
    {IDC_LIGHT_LIST, ListSelect, CBN_SELCHANGE},
    {IDC_LIGHT_LIST, ListEdit, CBN_EDITCHANGE, CBN_EDITCHANGE},  // a name being typed is left as it is
    {0, OtherControl},
};

// The list is filled afresh when it drops down, outside the command events.
bool Message(HWND dlg, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  // Returning false leaves every other message to the host; just the list's drop-down notification
  // is taken here.
  if (msg != WM_COMMAND || LOWORD(wparam) != IDC_LIGHT_LIST || HIWORD(wparam) != CBN_DROPDOWN) return false;
  SceneDoc* doc = PanelDoc(dlg);
  // Filling at this moment makes the opened list show the names the document has now.
  if (doc) FillList(dlg, LightPanelValues(*doc));
  *result = doc ? 1 : 0;
  return true;
}

const PanelHostDef kHost = {
    .name = "Lights",
    .dialog = IDD_LIGHT_PANEL,
    .panel = kPanel,
    .setup = Setup,
    .refresh = PanelRefresh<Refresh>,
    .commands = kCommands,
    .spinner = [](SceneDoc& doc, HWND dlg, int, int flags) {
      const Spinner* s = SpinnerOf(dlg, IDC_LIGHT_DIST);
      LightPanelSpinner(doc, flags, s ? s->m.value : 0.0);
      // The drag state is read after the event has been passed on, so the result reflects the
      // state that event left behind. The quiet handler tests the same state.
      return !LightSpinnerDrag();
    },
    .quiet = [](SceneDoc&, HWND, WPARAM flags) { return (flags & 1) != 0 || LightSpinnerDrag() != 0; },
    .message = Message,
    .closed = [](HWND, SceneDoc* doc) {
      // The panel can close without a document, and then there is nothing to tell the panel logic.
      if (doc) LightPanelClosed(*doc);
    },
};

INT_PTR CALLBACK LightPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

}  // namespace

void RegisterLightsPanel() {
  PanelDialogDef def;
  def.templ = IDD_LIGHT_PANEL;
  def.proc = LightPanelProc;
  RegisterPanelDialog(kPanel, def);
}

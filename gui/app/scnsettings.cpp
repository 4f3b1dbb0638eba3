#include "controls/gui.h"

#include "app/scnsettings.h"

#include <string>

#include "app/carrier.h"
#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/panelhost.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "commands/menucmd.h"
#include "viewmodel/panels/scnsettings.h"
#include "viewmodel/base/dlgstep.h"

namespace {

constexpr int kDialog = 125;
constexpr int kAxes = 1121, kDeDupe = 2244, kAmbient = 2189, kShadow = 2258, kStereo = 1881;
constexpr int kLoad = 1645, kSave = 1646, kReset = 1647;

void Redraw(SceneDoc& doc) { CurrentCarrierHooks().RedrawAll(doc); }

void Fill(HWND dlg, SceneDoc& doc) {
  const SceneSettingsPicks picks = SceneSettingsPicksOf(doc);
  SendDlgItemMessageA(dlg, kAxes, CB_SETCURSEL, static_cast<WPARAM>(picks.axes), 0);
  SendDlgItemMessageA(dlg, kDeDupe, CB_SETCURSEL, static_cast<WPARAM>(picks.deDupe + 1), 0);
  if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, kAmbient))) {
    s->colour = static_cast<COLORREF>(picks.ambient);
    InvalidateRect(s->window, nullptr, FALSE);
  }
  if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, kShadow))) {
    s->colour = static_cast<COLORREF>(picks.shadow);
    InvalidateRect(s->window, nullptr, FALSE);
  }
  SendDlgItemMessageA(dlg, kStereo, CB_SETCURSEL,
                      static_cast<WPARAM>(StereoModePosition(PrefInt(PREF_perStereoMode))), 0);
  for (const SceneSettingRow& row : SceneSettingRows()) {
    HWND w = GetDlgItem(dlg, row.control);
    const SceneSettingShown shown = SceneSettingValue(doc, row.control);
    SpinnerStore(w, shown.value);
    if (Spinner* sp = ControlOf<Spinner>(w)) {
      sp->m.keyed = shown.keyed;
      InvalidateRect(w, nullptr, FALSE);
    }
  }
}

void Init(HWND dlg, SceneDoc& doc) {
  for (const char* a : AxisEntries()) SendDlgItemMessageA(dlg, kAxes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(a));
  for (const std::string& e : DeDupeEntries(PrefInt(PREF_meshDeDupeMode)))
    SendDlgItemMessageA(dlg, kDeDupe, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
  for (const auto& e : StereoModeEntries())
    SendDlgItemMessageA(dlg, kStereo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.first));
  const double w = ActiveWorldSize(doc);
  for (int id : {1628, 1630, 1632}) SpinnerSetup(GetDlgItem(dlg, id), 0, 0, 0, 1e30, w * 0.005);
  for (int id : {1634, 1636, 1638, 1640, 1642}) SpinnerSetup(GetDlgItem(dlg, id), 0, 0, 0, 1e30, w * 0.0005);
  SpinnerSetup(GetDlgItem(dlg, 1644), 0, 0, 5, 30, 0.1);
  SpinnerSetup(GetDlgItem(dlg, 2413), 0, 0, 1, 30, 0.1);
  SpinnerSetup(GetDlgItem(dlg, 1878), 0, 0, 0.2, 1e30, 0.002);
  SpinnerSetup(GetDlgItem(dlg, 1880), 0, 0, 10, 1e30, 0.1);
  for (int id : {kAmbient, kShadow})
    if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, id))) s->owner = AppMainWnd;
  Fill(dlg, doc);
  // Centred on the parent.
  RECT p, r;
  GetWindowRect(GetParent(dlg) ? GetParent(dlg) : GetDesktopWindow(), &p);
  GetWindowRect(dlg, &r);
  SetWindowPos(dlg, nullptr, (p.left + p.right - (r.right - r.left)) / 2, (p.top + p.bottom - (r.bottom - r.top)) / 2, 0,
               0, SWP_NOSIZE | SWP_NOZORDER);
}

int Picked(HWND dlg, int id) { return static_cast<int32_t>(SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0)); }

void Axes(HWND dlg, SceneDoc& doc, const PanelEvent& e) {
  SceneSettingsSetAxes(doc, Picked(dlg, e.id));
  Redraw(doc);
}

void DeDupe(HWND dlg, SceneDoc& doc, const PanelEvent& e) {
  SceneSettingsSetDeDupe(doc, Picked(dlg, e.id));
  Redraw(doc);
}

void Stereo(HWND dlg, SceneDoc& doc, const PanelEvent& e) {
  SceneSettingsSetStereo(Picked(dlg, e.id));
  Redraw(doc);
}

// The ambient and shadow swatches.
void Colour(HWND dlg, SceneDoc& doc, const PanelEvent& e) {
  if (Swatch* s = ControlOf<Swatch>(GetDlgItem(dlg, e.id))) {
    SceneSettingsSetColor(doc, e.id == kShadow, static_cast<int32_t>(s->colour));
    Redraw(doc);
  }
}

void Load(HWND dlg, SceneDoc& doc, const PanelEvent&) {
  SceneSettingsLoadFromPrefs(doc);
  Fill(dlg, doc);
  Redraw(doc);
}

void Save(HWND, SceneDoc& doc, const PanelEvent&) { SaveSceneSettingsAsked(doc); }

void Reset(HWND dlg, SceneDoc& doc, const PanelEvent&) {
  SceneSettingsReset(doc);
  Fill(dlg, doc);
  Redraw(doc);
}

bool Spun(HWND dlg, SceneDoc& doc, int id, int flags) {
  Spinner* sp = ControlOf<Spinner>(GetDlgItem(dlg, id));
  SceneSettingsSpinner(doc, id, flags, sp ? sp->m.value : 0);
  Redraw(doc);
  Fill(dlg, doc);
  return false;
}

constexpr ModalCommandRow kCommands[] = {
    {kAxes, ModalFn<Axes>, CBN_SELCHANGE},
    {kDeDupe, ModalFn<DeDupe>, CBN_SELCHANGE},
    {kStereo, ModalFn<Stereo>, CBN_SELCHANGE},
    {kAmbient, ModalFn<Colour>},
    {kShadow, ModalFn<Colour>},
    {kLoad, ModalFn<Load>},
    {kSave, ModalFn<Save>},
    {kReset, ModalFn<Reset>},
    {0, nullptr},
};

const ModalHostDef kHost = {
    .name = "Scene settings",
    .dialog = kDialog,
    .setup = ModalFn<Init>,
    .commands = kCommands,
    .spinner = ModalFn<Spun>,
};

}  // namespace

void OpenSceneSettings(SceneDoc& doc) {
  RunDialogStep(doc, "Scene settings dialog", [&] {
    return RunModalDialog(kHost, AppMainWnd, &doc) == IDOK;
  });
  Redraw(doc);
}

void RegisterSceneSettings() {
  RegisterMenuCommand(IDM_EDIT_SETTINGS, [](SceneDoc& doc, int32_t) { OpenSceneSettings(doc); });
}
